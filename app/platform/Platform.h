// The Linux side of the downloader: system services and a terminal front end that stands in for
// the dialog window and its message boxes. Only main() and tests construct these.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Host.h"

struct sockaddr_un;

namespace platform {

// argv[0]'s path, or, when arguments follow, the whole command-line text after the program name.
std::u16string programPath(int argc, char **argv);

// Where a release's single-instance marker and its bring-forward socket live, without suffix:
// in the user's runtime folder, else in a folder of the user's own (mode 0700) in the temporary
// folder. Empty when no such folder can be had.
std::string instanceMarkerBase(const std::u16string &name);
// The bring-forward socket's path and address; false when the path does not fit the address.
bool instanceSocketAddress(const std::u16string &name, std::string &path, ::sockaddr_un &addr);

// Writes all n bytes to a socket; a peer that has closed its end fails the call and never
// raises SIGPIPE. Every socket write of the downloader goes through here.
bool sendWithoutSignal(int fd, const void *data, size_t n);

// The release server named by DOWNLOADER_BASE_URL for this run, or empty when it is unset. Only
// an https:// address is taken: a release is then vouched for by nothing but the server's
// certificate. Another value is refused with a line on standard error.
std::u16string baseAddressFromEnvironment();

struct PosixOptions {
    std::string openCommand = "xdg-open";  // run with the file as its one argument
};

// Reads DOWNLOADER_OPEN_COMMAND.
PosixOptions posixOptionsFromEnvironment();

class PosixSystem : public SystemServices {
public:
    explicit PosixSystem(PosixOptions options = PosixOptions());
    ~PosixSystem() override;
    uint32_t tickCount() override;
    void localTimeOfDay(int &hours, int &minutes, int &seconds) override;
    std::u16string downloadsFolder() override;
    bool freeBytesAvailable(const std::u16string &folder, uint64_t &bytes) override;
    std::u16string driveOf(const std::u16string &folder) override;
    bool claimInstance(const std::u16string &name) override;
    void releaseInstance() override;
    bool bringRunningInstanceForward(const std::u16string &name) override;
    int shellOpen(const std::u16string &file, const std::u16string &folder) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    PosixOptions m_options;
    int m_lockFd = -1;
    std::string m_lockPath;
};

struct TerminalOptions {
    std::FILE *out = stdout;
    std::FILE *err = stderr;  // notes and complaints
    // Standard error is the terminal too: a note is drawn as one more row of the dialog.
    bool errorsOnTerminal = false;
    // Answered on the terminal: keys are read from standard input and the dialog is redrawn in place.
    bool interactive = false;
    // Answers for message boxes when not interactive ("ok", "cancel", "retry", "yes", "no"), used
    // in order; a box with none left, or whose buttons do not include the answer, gets the safe one.
    std::vector<std::string> answers;
};

// Interactive when standard input and output are terminals; answers from DOWNLOADER_ANSWERS
// (separated by commas or blanks).
TerminalOptions terminalOptionsFromEnvironment();

class TerminalUi : public UiHost {
public:
    explicit TerminalUi(TerminalOptions options);
    ~TerminalUi() override;
    TerminalUi(const TerminalUi &) = delete;
    TerminalUi &operator=(const TerminalUi &) = delete;

    int messageBox(const std::u16string &text, const std::u16string &caption, unsigned type) override;
    int runModal(DialogEvents &dialog, const std::u16string &caption) override;
    bool hasWindow() const override { return m_dialog != nullptr; }
    void endDialog(int result) override;
    unsigned setTimer(unsigned id, unsigned periodMs) override;
    void killTimer(unsigned id) override;
    void appendSystemMenu(unsigned commandId, const std::u16string &text) override;
    void setItemText(int controlId, const std::u16string &text) override;
    void setProgressPos(int percent) override;
    void setPanel(const std::vector<std::u16string> &lines, uint32_t colour) override;
    void setWindowProperty(const std::u16string &name, bool present) override;
    void showNote(const std::u16string &line) override;

    // Number of times a second start asked this dialog to come forward.
    unsigned broughtForward() const { return m_broughtForward; }

private:
    struct Timer {
        unsigned id;
        unsigned period;
        uint64_t due;
    };
    enum { kNoKey = -1, kInterrupt = -2 };
    enum : size_t { kBarColumns = 40 };

    // Waits for the next timer, key, interrupt or bring-forward request and handles it. Inside a
    // message box keys and interrupts are returned to the box instead of going to the dialog.
    int pump(bool inBox);
    void fireDueTimers();
    void acceptForwardRequests();
    void comeForward();
    // Draws the dialog over its last copy; while a box is open only when forced, and then the
    // box's text follows it again.
    void draw(bool force = false);
    // Clears the screen and draws the dialog (and an open box) from its top row.
    void redrawWhole();
    void print(const std::string &s);
    void printNote(const std::u16string &note);
    // The open box as printed: on a terminal its text broken into rows that fit width.
    std::string boxShown(size_t width) const;
    // Prints s on a terminal and counts the rows it moves the cursor down, wrapped rows
    // included, so that the next draw starts where the dialog began.
    void printCounted(const std::string &s);
    std::u16string text(int controlId) const;
    int answerFromList(unsigned buttons);
    void enterRawMode();
    void leaveRawMode();

    TerminalOptions m_opt;
    DialogEvents *m_dialog = nullptr;
    bool m_ended = false;
    int m_result = 0;
    std::u16string m_caption;
    std::vector<Timer> m_timers;
    std::vector<std::pair<int, std::u16string>> m_texts;
    int m_progress = 0;
    std::vector<std::u16string> m_panel;
    uint32_t m_colour = 0;
    std::vector<std::pair<unsigned, std::u16string>> m_menu;
    size_t m_drawnLines = 0;  // rows from the top of the drawn dialog down to the cursor
    size_t m_column = 0;  // the cursor's column on its row
    std::u16string m_boxCaption, m_boxBody;  // the open box
    std::string m_boxPrompt;
    std::u16string m_note;  // drawn below the dialog while it runs
    std::string m_complaint;  // about a listed answer that could not be used, for standard error
    size_t m_nextAnswer = 0;
    int m_listenFd = -1;
    std::string m_socketPath;
    unsigned m_broughtForward = 0;
    bool m_raw = false;
    int m_boxDepth = 0;
};

}  // namespace platform
