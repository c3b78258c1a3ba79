// The downloader's string resources, compiled in. The same program is retargeted by its
// file name; texts, colour, product list and base address are fixed here at build time.
#pragma once
#include <string>

namespace res {

enum : unsigned {
    IDS_ABOUTBOX = 101,
    IDS_APP_TITLE = 104,
    IDS_ERROR_CAPTION = 106,
    IDS_SERVER_UNREACHABLE = 108,
    IDS_DOWNLOAD_FAILED = 109,
    IDS_TITLE_FORMAT = 111,
    IDS_ERROR_READING = 112,
    IDS_ERROR_OPENING = 113,
    IDS_OVERALL_PROGRESS = 114,
    IDS_FILE_PROGRESS = 115,
    IDS_INSTALLER_ERROR = 116,
    IDS_DOWNLOAD_CANCELED = 117,
    IDS_ERROR_DOWNLOADING = 118,
    IDS_DISK_SPACE = 120,
    IDS_UNKNOWN_PRODUCT = 129,
    IDS_TEXT_COLOUR = 131,
    IDS_INVALID_FILENAME = 132,
    IDS_BASE_ADDRESS = 133,
    IDS_VERSION_FORMAT = 134,
    IDS_INSTALL_AGAIN = 135,
    IDS_COMPLETE_CAPTION = 137,
    IDS_COMPLETE_TEXT = 138,
    IDS_PRODUCT_FIRST = 300,
    IDS_PRODUCT_LAST = 317,
    IDS_PRODUCT_SPARE = 318,
};

// The text of a string resource, or null when there is none with that id.
const char16_t *loadString(unsigned id);
// Points string 133 at another server for this run (the build setting stays the default).
void overrideBaseAddress(const std::u16string &address);

// Dialog and About-box texts that are part of the dialog templates rather than the string table.
extern const char16_t kDialogCaption[];
extern const char16_t kConnectingText[];
extern const char16_t kContactLine[];
extern const char16_t kAboutCaption[];
extern const char16_t kAboutProduct[];
extern const char16_t kAboutNotice[];

// Lines for whoever started the program from a shell: a name that names no release, and a
// second start of a release whose download is already running.
extern const char16_t kUsage[];
extern const char16_t kBroughtForward[];
extern const char16_t kAlreadyRunning[];

// Program version and build date written in the first log line.
extern const char16_t kProgramVersion[];
extern const char16_t kBuildDate[];

}  // namespace res
