// The download dialog: a 200 ms timer fetches the manifest, then each missing file in turn,
// verifies it, asks about retries and finally starts the installer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExitCode.h"
#include "FileEntry.h"
#include "Host.h"
#include "HttpPort.h"
#include "Panel.h"
#include "TransferRate.h"

class App;

class DownloadDlg : public DialogEvents {
public:
    DownloadDlg(App &app, std::unique_ptr<HttpPort> http, const std::u16string &downloadFolder,
                const std::u16string &releaseAddress, const std::u16string &productText, uint32_t textColour);
    ~DownloadDlg() override;
    DownloadDlg(const DownloadDlg &) = delete;
    DownloadDlg &operator=(const DownloadDlg &) = delete;

    int DoModal();

    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;
    void OnCancel() override;
    void OnSysCommand(unsigned id) override;
    void OnDestroy() override;

    void loadManifest();
    void stepDownload();
    void askRetryOnFailure();
    void launchInstaller();
    void parseManifest(const std::u16string &manifestPath);
    uint32_t computeFileChecksum(const std::u16string &path, uint32_t &checksum);

    const std::vector<FileEntry> &files() const { return m_files; }
    bool closing() const { return m_closing; }
    bool finished() const { return m_finished; }
    // What the dialog ended with, as the process's exit code.
    ExitCode exitCode() const { return m_exitCode; }
    uint64_t bytesDone() const { return m_bytesDone; }
    uint64_t bytesTotal() const { return m_bytesTotal; }

    static constexpr unsigned kTimerId = 100;
    static constexpr unsigned kTimerPeriodMs = 200;
    static constexpr unsigned kAboutCommand = 16;

private:
    void setClosing();
    void logLastError();
    void failManifest(unsigned stringId, const std::u16string &manifestPath);
    void deleteTask();
    // The bar, the file line (unless empty) and the overall line for current bytes done.
    void showProgress(const std::u16string &fileLine, uint64_t current, const std::u16string &suffix);

    App &m_app;
    UiHost &m_ui;
    std::unique_ptr<HttpPort> m_http;
    PanelCtrl m_panel;
    std::unique_ptr<DownloadTask> m_task;
    unsigned m_timerId = 0;
    std::u16string m_downloadFolder;
    std::u16string m_releaseAddress;
    std::u16string m_productText;
    uint32_t m_textColour;
    uint64_t m_bytesTotal = 0;
    uint64_t m_bytesDone = 0;
    int32_t m_currentIndex = 0;
    bool m_finished = false;
    bool m_closing = false;
    // The exit code was fixed by the first cancel; a later one (the dialog ending) keeps it.
    bool m_exitDecided = false;
    uint32_t m_lastPercent = 0;
    uint32_t m_startTick = 0;
    // A manifest without a file list (an error page served in its place) is fetched again
    // after this many ms, doubling up to a minute; 0 while none was refused.
    uint32_t m_manifestDelayMs = 0;
    uint32_t m_manifestRefusedTick = 0;
    TransferRate m_rate;
    bool m_asking = false;
    std::vector<FileEntry> m_files;
    ExitCode m_exitCode = ExitCode::DownloadFailed;
};
