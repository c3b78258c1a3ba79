// The downloader's application object: start-up checks, the log writer and the message boxes
// that the dialog and the manifest reader report through.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "ExitCode.h"
#include "Host.h"
#include "HttpPort.h"
#include "WideText.h"

class App {
public:
    using HttpFactory = std::function<std::unique_ptr<HttpPort>()>;

    App(UiHost &ui, SystemServices &sys, HttpFactory makeHttp);

    // Start-up from the program path (or the command-line text standing in for it). Runs the
    // download dialog when every check passes; always returns false.
    bool InitInstance(const std::u16string &programPath);
    // The exit code for what start-up and the dialog ended with.
    int ExitInstance();

    // One time-stamped line in the log; nothing when fmt is null or empty or there is no log yet.
    void writeLog(const char16_t *fmt, std::initializer_list<wtext::FmtArg> args = {});
    // Formats, logs, shows an error box and ends the process with ExitCode::BadName (a null or
    // empty format does nothing).
    void fatalError(const char16_t *fmt, std::initializer_list<wtext::FmtArg> args = {});
    // Formats, logs and shows an error box.
    void errorBox(const char16_t *fmt, std::initializer_list<wtext::FmtArg> args = {});

    int messageBox(const std::u16string &text, const std::u16string &caption, unsigned type);

    static App *current();
    void makeCurrent();

    const std::u16string &logPath() const { return m_logPath; }
    void setLogPath(const std::u16string &path) { m_logPath = path; }
    UiHost &ui() { return m_ui; }
    SystemServices &sys() { return m_sys; }

private:
    // Logs text, shows it in an error box, shows note (when not empty) after the box and ends
    // the process with ExitCode::BadName.
    void endWithError(const std::u16string &text, const std::u16string &note);

    UiHost &m_ui;
    SystemServices &m_sys;
    HttpFactory m_makeHttp;
    std::u16string m_logPath;
    ExitCode m_exitCode = ExitCode::Done;
};

// Logs the text of string resource id and asks Retry or Cancel; true on Retry.
bool askRetry(unsigned id);

// Bytes that must be free in the download folder: 10,000 MiB.
constexpr uint64_t kRequiredFreeBytes = 10485760000ULL;
