// Application start-up, log writer and message boxes of the downloader.
#include "App.h"

#include <cstdio>
#include <filesystem>

#include "DownloadDlg.h"
#include "Resources.h"
#include "StartupName.h"
#include "services/OvSettings.h"

namespace {

App *g_app = nullptr;

std::u16string resText(unsigned id)
{
    const char16_t *s = res::loadString(id);
    return s ? s : u"";
}

}  // namespace

App::App(UiHost &ui, SystemServices &sys, HttpFactory makeHttp) : m_ui(ui), m_sys(sys), m_makeHttp(std::move(makeHttp))
{
}

App *App::current() { return g_app; }

void App::makeCurrent() { g_app = this; }

bool App::InitInstance(const std::u16string &programPath)
{
    makeCurrent();

    StartupValues v = parseProgramName(fileTitleOf(programPath), res::loadString);
    if (v.errorId) {
        // Whoever typed the name learns what a release name looks like.
        endWithError(resText(v.errorId), res::kUsage);
        return false;
    }

    // Held until start-up returns; a second start of the same release only calls the first forward.
    if (!m_sys.claimInstance(v.releaseAddress)) {
        const bool asked = m_sys.bringRunningInstanceForward(v.releaseAddress);
        m_ui.showNote(asked ? res::kBroughtForward : res::kAlreadyRunning);
        return false;
    }

    std::u16string folder = m_sys.downloadsFolder() + u"/" + v.productText + u"/";
    std::error_code ec;
    std::filesystem::create_directory(std::filesystem::path(wtext::toUtf8(folder)), ec);

    m_logPath = folder + u"downloader.log";
    std::remove(wtext::toUtf8(m_logPath).c_str());
    writeLog(u"%s (%s %s)", {resText(res::IDS_APP_TITLE), res::kProgramVersion, res::kBuildDate});
    writeLog(u"Dest=%s, url=%s", {folder, v.releaseAddress});

    uint64_t freeBytes = 0;
    if (!m_sys.freeBytesAvailable(folder, freeBytes)) {
        writeLog(u"Unable to determine free disk space. Continuing...");
    } else if (freeBytes < kRequiredFreeBytes) {
        std::u16string drive = m_sys.driveOf(folder);
        errorBox(res::loadString(res::IDS_DISK_SPACE), {drive, drive, 10});
        m_sys.releaseInstance();
        m_exitCode = ExitCode::DownloadFailed;
        return false;
    }

    uint32_t colour = parseTextColour(resText(res::IDS_TEXT_COLOUR));

    {
        DownloadDlg dlg(*this, m_makeHttp(), folder, v.releaseAddress, v.productText, colour);
        dlg.DoModal();
        m_exitCode = dlg.exitCode();
        OvSettings::cleanupMemory();
    }
    m_sys.releaseInstance();
    return false;
}

int App::ExitInstance() { return static_cast<int>(m_exitCode); }

void App::writeLog(const char16_t *fmt, std::initializer_list<wtext::FmtArg> args)
{
    if (!fmt || !*fmt || m_logPath.empty())
        return;
    std::u16string message = wtext::format(fmt, args);
    int h = 0, m = 0, s = 0;
    m_sys.localTimeOfDay(h, m, s);
    std::u16string line = wtext::format(u"%02d:%02d:%02d %s", {h, m, s, message}) + u"\r\n";

    // UTF-16LE units as they are, no byte-order mark; the file is opened for every line.
    std::string bytes;
    bytes.reserve(line.size() * 2);
    for (char16_t c : line) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::FILE *f = std::fopen(wtext::toUtf8(m_logPath).c_str(), "ab");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int App::messageBox(const std::u16string &text, const std::u16string &caption, unsigned type)
{
    return m_ui.messageBox(text, caption, type);
}

void App::fatalError(const char16_t *fmt, std::initializer_list<wtext::FmtArg> args)
{
    if (!fmt || !*fmt)
        return;
    endWithError(wtext::format(fmt, args), std::u16string());
}

void App::endWithError(const std::u16string &text, const std::u16string &note)
{
    writeLog(u"%s", {text});
    messageBox(text, resText(res::IDS_ERROR_CAPTION), mb::ICONERROR);
    if (!note.empty())
        m_ui.showNote(note);
    m_sys.exitProcess(static_cast<int>(ExitCode::BadName));
}

void App::errorBox(const char16_t *fmt, std::initializer_list<wtext::FmtArg> args)
{
    if (!fmt || !*fmt)
        return;
    std::u16string text = wtext::format(fmt, args);
    writeLog(u"%s", {text});
    messageBox(text, resText(res::IDS_ERROR_CAPTION), mb::ICONERROR);
}

bool askRetry(unsigned id)
{
    App *app = App::current();
    std::u16string text = id ? resText(id) : std::u16string();
    app->writeLog(u"%s", {text});
    int answer = app->messageBox(text, resText(res::IDS_ERROR_CAPTION), mb::RETRYCANCEL | mb::ICONERROR);
    if (answer != mb::IDRETRY)
        return false;
    app->writeLog(u"Retrying...");
    return true;
}
