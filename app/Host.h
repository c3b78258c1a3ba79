// The narrow interface between the downloader and the system it runs on: the window side
// (UiHost) and the system services (SystemServices). The downloader's own code reaches the
// system only through these; app/platform/ implements them for a terminal on Linux.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mb {
// Message-box buttons, icons and answers, numbered as the dialog code expects them.
enum : unsigned { OK = 0x0, YESNO = 0x4, RETRYCANCEL = 0x5, ICONERROR = 0x10, ICONINFORMATION = 0x40 };
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };
}  // namespace mb

// Control ids of the download dialog.
namespace ctl {
enum : int { Progress = 123, FileLine = 124, OverallLine = 125, Title = 126, Panel = 127, Contact = -1 };
}

// What a modal dialog receives from its host.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    virtual bool OnInitDialog() = 0;
    virtual void OnTimer(unsigned id) = 0;
    virtual void OnCancel() = 0;
    virtual void OnSysCommand(unsigned id) = 0;
    virtual void OnDestroy() = 0;
};

class UiHost {
public:
    virtual ~UiHost() = default;
    // Shows a box and returns the answer. Timer ticks of a running dialog keep arriving meanwhile.
    virtual int messageBox(const std::u16string &text, const std::u16string &caption, unsigned type) = 0;
    // Runs a dialog until endDialog; calls OnInitDialog first and OnDestroy last.
    virtual int runModal(DialogEvents &dialog, const std::u16string &caption) = 0;
    virtual bool hasWindow() const = 0;
    virtual void endDialog(int result) = 0;
    // Returns the timer id, 0 on failure.
    virtual unsigned setTimer(unsigned id, unsigned periodMs) = 0;
    virtual void killTimer(unsigned id) = 0;
    virtual void appendSystemMenu(unsigned commandId, const std::u16string &text) = 0;
    virtual void setItemText(int controlId, const std::u16string &text) = 0;
    virtual void setProgressPos(int percent) = 0;
    // The banner: its lines already laid out, and the text colour as 0x00BBGGRR.
    virtual void setPanel(const std::vector<std::u16string> &lines, uint32_t colour) = 0;
    // The marker a second start of the same release looks for to bring this dialog forward.
    virtual void setWindowProperty(const std::u16string &name, bool present) = 0;
    // One line beside the window for whoever runs the program (on a terminal: standard error),
    // such as the reason of the last failure. While a dialog runs the line stays with it until
    // replaced; an empty line removes it.
    virtual void showNote(const std::u16string &line) = 0;
};

class SystemServices {
public:
    virtual ~SystemServices() = default;
    // Milliseconds since some fixed moment, wrapping at 2^32.
    virtual uint32_t tickCount() = 0;
    virtual void localTimeOfDay(int &hours, int &minutes, int &seconds) = 0;
    // The user's download folder, else desktop, else the temporary folder; no trailing '/'.
    virtual std::u16string downloadsFolder() = 0;
    virtual bool freeBytesAvailable(const std::u16string &folder, uint64_t &bytes) = 0;
    // The "drive" a folder lies on: its mount point.
    virtual std::u16string driveOf(const std::u16string &folder) = 0;
    // Claims the single-instance marker named by name; false when another process holds it.
    // The marker is held until releaseInstance or the process ends.
    virtual bool claimInstance(const std::u16string &name) = 0;
    virtual void releaseInstance() = 0;
    // Asks the process holding the marker to bring its dialog forward; true when it was asked.
    virtual bool bringRunningInstanceForward(const std::u16string &name) = 0;
    // Opens a file with the desktop's opener in folder, without waiting. Returns a value above 32
    // when it started, otherwise a shell result code (2 file not found, 3 path not found,
    // 5 access denied, 31 no application to open it).
    virtual int shellOpen(const std::u16string &file, const std::u16string &folder) = 0;
    [[noreturn]] virtual void exitProcess(int code) = 0;
};
