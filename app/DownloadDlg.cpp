// The download dialog and its timer-driven loop.
#include "DownloadDlg.h"

#include <algorithm>

#include <cstdio>

#include "App.h"
#include "FailureReason.h"
#include "Manifest.h"
#include "Resources.h"
#include "StartupName.h"
#include "WideText.h"

namespace {

std::u16string resText(unsigned id)
{
    const char16_t *s = res::loadString(id);
    return s ? s : u"";
}

constexpr int kStatusCompleted = 7;
constexpr int kShellAccessDenied = 5;

}  // namespace

DownloadDlg::DownloadDlg(App &app, std::unique_ptr<HttpPort> http, const std::u16string &downloadFolder,
                         const std::u16string &releaseAddress, const std::u16string &productText, uint32_t textColour)
    : m_app(app), m_ui(app.ui()), m_http(std::move(http)), m_downloadFolder(downloadFolder),
      m_releaseAddress(releaseAddress), m_productText(productText), m_textColour(textColour)
{
}

DownloadDlg::~DownloadDlg() = default;

int DownloadDlg::DoModal() { return m_ui.runModal(*this, res::kDialogCaption); }

void DownloadDlg::setClosing()
{
    m_closing = true;
    m_finished = false;
}

void DownloadDlg::logLastError() { m_app.writeLog(u"%s", {m_http->LastErrorText()}); }

void DownloadDlg::deleteTask()
{
    if (m_task) {
        m_task->Cancel();
        m_task.reset();
    }
}

bool DownloadDlg::OnInitDialog()
{
    std::u16string about = resText(res::IDS_ABOUTBOX);
    if (!about.empty())
        m_ui.appendSystemMenu(kAboutCommand, about);

    m_panel.setText(m_productText);
    m_panel.setColour(m_textColour);
    m_panel.draw(m_ui);

    // The controls' initial texts from the dialog template.
    m_ui.setItemText(ctl::FileLine, res::kConnectingText);
    m_ui.setItemText(ctl::Contact, res::kContactLine);

    m_ui.setItemText(ctl::Title, wtext::format(resText(res::IDS_TITLE_FORMAT), {m_productText}));
    m_ui.setWindowProperty(m_releaseAddress, true);
    m_http->SetServeFromCache(false);
    m_timerId = m_ui.setTimer(kTimerId, kTimerPeriodMs);
    return true;
}

void DownloadDlg::OnTimer(unsigned)
{
    if (m_closing || m_finished)
        return;
    if (m_startTick == 0) {
        if (m_manifestDelayMs != 0 && m_app.sys().tickCount() - m_manifestRefusedTick < m_manifestDelayMs)
            return;
        m_startTick = m_app.sys().tickCount();
        m_rate.setTick(m_startTick);
        loadManifest();
        if (m_files.empty())
            m_startTick = 0;
    }
    if (!m_closing && !m_files.empty())
        stepDownload();
}

void DownloadDlg::loadManifest()
{
    std::u16string address = m_releaseAddress + u"manifest.dat";
    std::u16string local = m_downloadFolder + u"manifest.dat";
    if (m_http->Download(address.c_str(), local.c_str()))
        parseManifest(local);
    else
        askRetryOnFailure();
}

void DownloadDlg::stepDownload()
{
    if (m_closing || m_asking || m_files.empty())
        return;

    const FileEntry *verified = nullptr;  // the file that passed its check in this step
    if (m_task) {
        FileEntry &e = m_files[m_currentIndex];
        if (!m_task->IsFinished()) {
            uint32_t p = m_task->PercentDone();
            uint64_t current = m_bytesDone + static_cast<uint64_t>(e.size) * p / 100;
            if (p <= m_lastPercent)
                return;
            m_lastPercent = p;
            std::u16string fileLine = wtext::format(resText(res::IDS_FILE_PROGRESS), {e.name, p});
            m_app.writeLog(u"%s %s", {e.localPath, fileLine});
            showProgress(fileLine, current, m_rate.update(m_app.sys().tickCount(), current, m_bytesTotal));
            return;
        }
        if (m_task->StatusCode() != kStatusCompleted || !m_task->GetResultBool()) {
            askRetryOnFailure();
            return;
        }
        m_task.reset();
        uint32_t checksum = 0;
        uint32_t size = computeFileChecksum(e.localPath, checksum);
        if (size == e.size && checksum == e.checksum) {
            m_bytesDone += e.size;
            e.done = true;
            verified = &e;
        } else {
            std::remove(wtext::toUtf8(e.localPath).c_str());
            m_app.writeLog(u"%s: File size/crc mismatch. Received: (%u, %u), expected: (%u, %u)",
                           {e.name, size, checksum, e.size, e.checksum});
        }
    }

    int32_t next = -1;
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (!m_files[i].done) {
            next = static_cast<int32_t>(i);
            break;
        }
    }
    if (next < 0) {
        // The last frame shows the release complete, not the last percent a poll happened to see.
        showProgress(verified ? wtext::format(resText(res::IDS_FILE_PROGRESS), {verified->name, 100u})
                              : std::u16string(),
                     m_bytesDone, std::u16string());
        m_finished = true;
        launchInstaller();
        return;
    }
    m_currentIndex = next;

    FileEntry &e = m_files[m_currentIndex];
    int32_t n = e.attempts;
    e.attempts = n + 1;
    if (n >= 3) {
        setClosing();
        m_app.errorBox(res::loadString(res::IDS_ERROR_DOWNLOADING), {e.name});
        logLastError();
        OnCancel();
        return;
    }

    m_lastPercent = 0;
    m_rate.restart(m_app.sys().tickCount(), m_bytesDone);
    m_task.reset();
    m_task.reset(m_http->DownloadAsync(e.address.c_str(), e.localPath.c_str()));
    if (!m_task) {
        setClosing();
        logLastError();
        OnCancel();
        return;
    }
    if (!m_task->Run()) {
        setClosing();
        logLastError();
        OnCancel();
    }
}

void DownloadDlg::showProgress(const std::u16string &fileLine, uint64_t current, const std::u16string &suffix)
{
    if (m_bytesTotal)
        m_ui.setProgressPos(static_cast<int>(current * 100 / m_bytesTotal));
    if (!fileLine.empty())
        m_ui.setItemText(ctl::FileLine, fileLine);
    m_ui.setItemText(ctl::OverallLine,
                     wtext::format(resText(res::IDS_OVERALL_PROGRESS),
                                   {static_cast<int>(current >> 20), static_cast<int>(m_bytesTotal >> 20), suffix}));
}

void DownloadDlg::askRetryOnFailure()
{
    m_finished = false;
    m_asking = true;
    // The box's text is the same for every cause; the library's own reason goes beside it.
    m_ui.showNote(failureReason(m_http->LastErrorText()));
    bool retry = askRetry(m_files.empty() ? res::IDS_SERVER_UNREACHABLE : res::IDS_DOWNLOAD_FAILED);
    m_asking = false;
    if (retry) {
        m_ui.showNote(std::u16string());
        deleteTask();
        m_http->CloseAllConnections();
        if (m_currentIndex >= 0 && static_cast<size_t>(m_currentIndex) < m_files.size())
            m_files[m_currentIndex].attempts = 0;
        return;
    }
    setClosing();
    logLastError();
    OnCancel();
}

void DownloadDlg::launchInstaller()
{
    m_app.messageBox(resText(res::IDS_COMPLETE_TEXT), resText(res::IDS_COMPLETE_CAPTION), mb::OK);
    bool started = false;
    for (size_t i = 0; i < m_files.size() && !started; ++i) {
        const FileEntry &e = m_files[i];
        if (wtext::compareNoCase(extensionOf(e.localPath), u".exe") != 0)
            continue;
        std::u16string folder = folderOf(e.localPath);
        for (;;) {
            int r = m_app.sys().shellOpen(e.localPath, folder);
            if (r > 32) {
                started = true;
                break;
            }
            if (r == kShellAccessDenied) {
                if (m_app.messageBox(resText(res::IDS_INSTALL_AGAIN), resText(res::IDS_APP_TITLE),
                                     mb::YESNO | mb::ICONINFORMATION) == mb::IDYES)
                    continue;
                break;
            }
            // The dialog ends here; later entries are not tried.
            setClosing();
            m_app.errorBox(res::loadString(res::IDS_INSTALLER_ERROR), {static_cast<unsigned>(r), e.localPath});
            logLastError();
            OnCancel();
            return;
        }
    }
    if (m_finished) {
        m_exitCode = ExitCode::Done;
        m_ui.endDialog(mb::IDOK);
    } else {
        OnCancel();
    }
}

void DownloadDlg::OnCancel()
{
    if (!m_ui.hasWindow())
        return;
    // Error paths mark the dialog as closing before they end it; otherwise the user cancelled.
    const bool userCancel = !m_closing;
    if (!m_exitDecided)
        m_exitCode = userCancel ? ExitCode::Canceled : ExitCode::DownloadFailed;
    m_exitDecided = true;
    // The user said stop: the transfer ends now, not when the box below is answered, and the
    // ticks that arrive while it is open do nothing.
    setClosing();
    deleteTask();
    if (userCancel)
        m_app.messageBox(resText(res::IDS_DOWNLOAD_CANCELED), resText(res::IDS_APP_TITLE), mb::ICONINFORMATION);
    m_ui.endDialog(mb::IDCANCEL);
}

void DownloadDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0) == kAboutCommand) {
        CAboutDlg about;
        about.DoModal(m_ui);
    }
}

void DownloadDlg::OnDestroy()
{
    deleteTask();
    if (m_timerId) {
        m_ui.killTimer(m_timerId);
        m_timerId = 0;
    }
    m_http->CloseAllConnections();
    m_ui.setWindowProperty(m_releaseAddress, false);
}

void DownloadDlg::failManifest(unsigned stringId, const std::u16string &manifestPath)
{
    setClosing();
    m_app.errorBox(res::loadString(stringId), {manifestPath});
    logLastError();
    OnCancel();
}

namespace {

// Waits between fetches of a manifest that lists no files.
enum class ManifestBackoff : uint32_t { FirstMs = 1000, MaxMs = 60000 };

}  // namespace

void DownloadDlg::parseManifest(const std::u16string &manifestPath)
{
    m_files.clear();
    switch (readManifest(manifestPath, m_releaseAddress, m_downloadFolder, m_files)) {
    case ManifestResult::CannotOpen: failManifest(res::IDS_ERROR_OPENING, manifestPath); return;
    case ManifestResult::Malformed: failManifest(res::IDS_ERROR_READING, manifestPath); return;
    case ManifestResult::NoList: {
        // Most often a server's error page in the manifest's place: say so and wait longer
        // each time, while the manifest is still fetched again as before.
        m_manifestDelayMs = m_manifestDelayMs == 0
                                ? static_cast<uint32_t>(ManifestBackoff::FirstMs)
                                : std::min(m_manifestDelayMs * 2, static_cast<uint32_t>(ManifestBackoff::MaxMs));
        m_manifestRefusedTick = m_app.sys().tickCount();
        m_app.writeLog(u"The manifest %s lists no files; fetching it again in %u ms.",
                       {manifestPath, m_manifestDelayMs});
        return;
    }
    case ManifestResult::Read: m_manifestDelayMs = 0; break;
    }
    for (FileEntry &e : m_files) {
        uint32_t checksum = 0;
        uint32_t size = computeFileChecksum(e.localPath, checksum);
        if (size != 0 && size == e.size && checksum == e.checksum) {
            e.done = true;
            m_bytesDone += e.size;
        }
        m_bytesTotal += e.size;
    }
}

uint32_t DownloadDlg::computeFileChecksum(const std::u16string &path, uint32_t &checksum)
{
    return fileChecksum(path, checksum, m_closing);
}
