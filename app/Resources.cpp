// The compiled-in string table of the downloader. String 133 comes from the build setting
// DOWNLOADER_BASE_URL unless start-up overrides it for the run; the product rows not in use
// hold the placeholder "code,Product name".
#include "Resources.h"

#include <string>

#include "BuildConfig.h"
#include "WideText.h"

namespace res {

const char16_t kDialogCaption[] = u"Varnel Software Downloader";
const char16_t kConnectingText[] = u"Connecting to server...";
const char16_t kContactLine[] = u"Questions? support@varnel-software.example";
const char16_t kAboutCaption[] = u"Info download";
const char16_t kAboutProduct[] = u"Varnel Software Downloader";
const char16_t kAboutNotice[] = u"Copyright (C) 2024 Varnel Software. All rights reserved.";
const char16_t kUsage[] = u"Usage: downloader download_<product>_<release>, or a program file of that name";
const char16_t kBroughtForward[] =
    u"The download of this release is already running; its window was brought forward.";
const char16_t kAlreadyRunning[] = u"The download of this release is already running.";
const char16_t kProgramVersion[] = u"23.13";
const char16_t kBuildDate[] = u"Oct 26 2024";

namespace {

struct Entry {
    unsigned id;
    const char16_t *text;
};

const char16_t kPlaceholderRow[] = u"code,Product name";

const Entry kTable[] = {
    {IDS_ABOUTBOX, u"&About Varnel Software Downloader..."},
    {IDS_APP_TITLE, u"Varnel Software Downloader"},
    {IDS_ERROR_CAPTION, u"Error"},
    {IDS_SERVER_UNREACHABLE,
     u"The downloader was unable to reach the server.\n\nThis is usually caused by an antivirus program or "
     u"firewall blocking Internet access to the downloader.\n\nIf you continue to experience this error, "
     u"please visit https://support.varnel-software.example and click Support"},
    {IDS_DOWNLOAD_FAILED,
     u"The downloader was unable to reach the server. Please check your Internet connection and try again."
     u"\n\nIf you continue to experience this error, please contact Varnel Software for Support"},
    {IDS_TITLE_FORMAT, u"Downloading %s"},
    {IDS_ERROR_READING, u"Error reading %s"},
    {IDS_ERROR_OPENING, u"Error opening %s"},
    {IDS_OVERALL_PROGRESS, u"Avanzamento tot.: %d/%d MB%s"},
    {IDS_FILE_PROGRESS, u"Downloading: %s (%d%%)"},
    {IDS_INSTALLER_ERROR, u"Errore %u avviando %s"},
    {IDS_DOWNLOAD_CANCELED, u"Download canceled"},
    {IDS_ERROR_DOWNLOADING, u"Error downloading %s. Please contact varnel-software.example for assistance."},
    {IDS_DISK_SPACE,
     u"Drive %s does not have enough disk space to run this program. Please ensure %s has at least %d GB "
     u"of free space and try again."},
    {IDS_UNKNOWN_PRODUCT, u"Unknown Product"},
    {IDS_TEXT_COLOUR, u"255,255,255"},
    {IDS_INVALID_FILENAME, u"Invalid downloader filename"},
    {IDS_VERSION_FORMAT, u"%04d Version %02d.%02d"},
    {IDS_INSTALL_AGAIN,
     u"Installation was canceled or timed out. Please click Yes when asked to allow this app to make "
     u"changes to your device.\n\nWould you like to try running the installer again?"},
    {IDS_COMPLETE_CAPTION, u"Download complete"},
    {IDS_COMPLETE_TEXT, u"Download complete. Press OK to start installer."},
    {300, u"jtf,Varnel Terrafolio"},
};

std::u16string &baseAddress()
{
    static std::u16string base = wtext::fromUtf8(DOWNLOADER_BASE_URL_UTF8);
    return base;
}

}  // namespace

void overrideBaseAddress(const std::u16string &address) { baseAddress() = address; }

const char16_t *loadString(unsigned id)
{
    if (id == IDS_BASE_ADDRESS)
        return baseAddress().c_str();
    for (const Entry &e : kTable)
        if (e.id == id)
            return e.text;
    if (id >= IDS_PRODUCT_FIRST && id <= IDS_PRODUCT_SPARE)
        return kPlaceholderRow;
    return nullptr;
}

}  // namespace res
