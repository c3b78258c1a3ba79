// Terminal front end of the download dialog: on a terminal the dialog is redrawn in place and
// keys are read raw (c, Esc or Ctrl-C cancel, a opens About); otherwise every change is one
// line of output and message boxes take their answers from a list or the safe default.
#include "Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "WideText.h"

namespace platform {

namespace {

int g_signalPipe[2] = {-1, -1};
struct termios g_savedTermios;
bool g_termiosSaved = false;

void onInterrupt(int)
{
    int saved = errno;
    char b = 'i';
    ssize_t n = write(g_signalPipe[1], &b, 1);
    (void)n;
    errno = saved;
}

void restoreTerminal()
{
    if (g_termiosSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
}

uint64_t nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

int answerFor(const std::string &word)
{
    std::string w = lower(word);
    if (w == "ok")
        return mb::IDOK;
    if (w == "cancel")
        return mb::IDCANCEL;
    if (w == "retry")
        return mb::IDRETRY;
    if (w == "yes")
        return mb::IDYES;
    if (w == "no")
        return mb::IDNO;
    return 0;
}

int safeDefault(unsigned buttons)
{
    switch (buttons) {
    case mb::RETRYCANCEL: return mb::IDCANCEL;
    case mb::YESNO: return mb::IDNO;
    default: return mb::IDOK;
    }
}

bool fits(unsigned buttons, int answer)
{
    switch (buttons) {
    case mb::RETRYCANCEL: return answer == mb::IDRETRY || answer == mb::IDCANCEL;
    case mb::YESNO: return answer == mb::IDYES || answer == mb::IDNO;
    default: return answer == mb::IDOK;
    }
}

const char *answerName(int answer)
{
    switch (answer) {
    case mb::IDOK: return "OK";
    case mb::IDCANCEL: return "Cancel";
    case mb::IDRETRY: return "Retry";
    case mb::IDYES: return "Yes";
    case mb::IDNO: return "No";
    default: return "?";
    }
}

// Columns of the terminal, 80 when it does not say.
size_t terminalWidth()
{
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// Rows the cursor moves down while s is printed from `column` on a terminal `width` wide;
// column is updated. Escape sequences take no room, a character is one column.
size_t rowsAdvanced(const std::string &s, size_t &column, size_t width)
{
    size_t rows = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            while (i + 1 < s.size() && !((s[i + 1] >= 'A' && s[i + 1] <= 'Z') || (s[i + 1] >= 'a' && s[i + 1] <= 'z')))
                ++i;
            ++i;
            continue;
        }
        if (c == '\n') {
            ++rows;
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c >= 0x20 && (c & 0xC0) != 0x80) {
            if (column == width) {  // the terminal wraps before the next character
                ++rows;
                column = 0;
            }
            ++column;
        }
    }
    return rows;
}

std::string withoutMnemonic(const std::u16string &s)
{
    std::u16string out;
    for (char16_t c : s)
        if (c != u'&')
            out += c;
    return wtext::toUtf8(out);
}

}  // namespace

TerminalOptions terminalOptionsFromEnvironment()
{
    TerminalOptions o;
    o.interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (const char *list = std::getenv("DOWNLOADER_ANSWERS")) {
        std::string word;
        for (const char *p = list;; ++p) {
            if (*p == 0 || *p == ',' || *p == ' ') {
                if (!word.empty())
                    o.answers.push_back(word);
                word.clear();
                if (*p == 0)
                    break;
            } else {
                word += *p;
            }
        }
    }
    return o;
}

TerminalUi::TerminalUi(TerminalOptions options) : m_opt(std::move(options)) {}

TerminalUi::~TerminalUi()
{
    setWindowProperty(std::u16string(), false);
    leaveRawMode();
}

void TerminalUi::print(const std::string &s)
{
    std::fwrite(s.data(), 1, s.size(), m_opt.out);
    std::fflush(m_opt.out);
}

void TerminalUi::printCounted(const std::string &s)
{
    if (m_opt.interactive)
        m_drawnLines += rowsAdvanced(s, m_column, terminalWidth());
    print(s);
}

void TerminalUi::enterRawMode()
{
    if (!m_opt.interactive || m_raw)
        return;
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) != 0)
        return;
    if (!g_termiosSaved) {
        g_savedTermios = t;
        g_termiosSaved = true;
        std::atexit(restoreTerminal);
    }
    // Keys arrive one by one without echo; Ctrl-C still raises SIGINT.
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    m_raw = true;
}

void TerminalUi::leaveRawMode()
{
    if (!m_raw)
        return;
    restoreTerminal();
    m_raw = false;
}

std::string TerminalUi::line(int controlId) const
{
    for (const auto &t : m_texts)
        if (t.first == controlId)
            return wtext::toUtf8(t.second);
    return std::string();
}

void TerminalUi::draw(bool force)
{
    // While a box is open its text sits below the dialog; the dialog is drawn again after it.
    if (!m_dialog || !m_opt.interactive || (m_boxDepth > 0 && !force))
        return;
    std::vector<std::string> rows;
    rows.push_back("\x1b[1m" + wtext::toUtf8(m_caption) + "\x1b[0m");
    char colour[48];
    std::snprintf(colour, sizeof colour, "\x1b[38;2;%u;%u;%um", m_colour & 0xFF, (m_colour >> 8) & 0xFF,
                  (m_colour >> 16) & 0xFF);
    for (const auto &p : m_panel)
        rows.push_back(std::string("  ") + colour + wtext::toUtf8(p) + "\x1b[0m");
    rows.push_back(line(ctl::Title));
    rows.push_back(line(ctl::FileLine));
    rows.push_back(line(ctl::OverallLine));
    int filled = m_progress < 0 ? 0 : (m_progress > 100 ? 100 : m_progress);
    std::string bar = "[" + std::string(filled * 40 / 100, '#') + std::string(40 - filled * 40 / 100, '.') + "] " +
                      std::to_string(filled) + "%";
    rows.push_back(bar);
    std::string keys = "(c or Esc: Cancel";
    for (const auto &m : m_menu)
        keys += ", a: " + withoutMnemonic(m.second);
    rows.push_back(line(ctl::Contact) + "  " + keys + ")");

    // Back to the dialog's first row, every row rewritten, and whatever was below (a box that
    // has been answered) cleared.
    std::string body;
    for (const std::string &r : rows)
        body += "\x1b[2K" + r + "\n";
    std::string out;
    if (m_drawnLines)
        out += "\x1b[" + std::to_string(m_drawnLines) + "F";
    else if (m_column)
        out += "\n";
    out += body + "\x1b[J";
    m_column = 0;
    m_drawnLines = rowsAdvanced(body, m_column, terminalWidth());
    print(out);
    if (m_boxDepth > 0)
        printCounted(m_boxText);
}

int TerminalUi::runModal(DialogEvents &dialog, const std::u16string &caption)
{
    m_dialog = &dialog;
    m_caption = caption;
    m_ended = false;
    m_result = 0;
    m_drawnLines = 0;

    bool ownPipe = false;
    struct sigaction oldAction;
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        ownPipe = true;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldAction);
    }
    enterRawMode();
    if (!m_opt.interactive)
        print("== " + wtext::toUtf8(caption) + " ==\n");

    dialog.OnInitDialog();
    draw();
    while (!m_ended)
        pump(false);
    dialog.OnDestroy();

    m_dialog = nullptr;
    m_timers.clear();
    leaveRawMode();
    if (ownPipe) {
        sigaction(SIGINT, &oldAction, nullptr);
        close(g_signalPipe[0]);
        close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    return m_result;
}

void TerminalUi::endDialog(int result)
{
    m_ended = true;
    m_result = result;
}

unsigned TerminalUi::setTimer(unsigned id, unsigned periodMs)
{
    if (id == 0)
        return 0;
    killTimer(id);
    m_timers.push_back({id, periodMs, nowMs() + periodMs});
    return id;
}

void TerminalUi::killTimer(unsigned id)
{
    for (size_t i = 0; i < m_timers.size(); ++i)
        if (m_timers[i].id == id) {
            m_timers.erase(m_timers.begin() + i);
            return;
        }
}

void TerminalUi::appendSystemMenu(unsigned commandId, const std::u16string &text)
{
    m_menu.emplace_back(commandId, text);
}

void TerminalUi::setItemText(int controlId, const std::u16string &text)
{
    for (auto &t : m_texts) {
        if (t.first == controlId) {
            if (t.second == text)
                return;
            t.second = text;
            if (m_opt.interactive)
                draw();
            else if (m_dialog && !text.empty())
                print(wtext::toUtf8(text) + "\n");
            return;
        }
    }
    m_texts.emplace_back(controlId, text);
    if (m_opt.interactive)
        draw();
    else if (m_dialog && !text.empty())
        print(wtext::toUtf8(text) + "\n");
}

void TerminalUi::setProgressPos(int percent)
{
    if (percent == m_progress)
        return;
    m_progress = percent;
    if (m_opt.interactive)
        draw();
    else if (m_dialog)
        print("Progress: " + std::to_string(percent) + "%\n");
}

void TerminalUi::setPanel(const std::vector<std::u16string> &lines, uint32_t colour)
{
    m_panel = lines;
    m_colour = colour;
    if (m_opt.interactive) {
        draw();
    } else if (m_dialog) {
        for (const auto &l : lines)
            print("  " + wtext::toUtf8(l) + "\n");
    }
}

void TerminalUi::setWindowProperty(const std::u16string &name, bool present)
{
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
        unlink(m_socketPath.c_str());
        m_socketPath.clear();
    }
    if (!present)
        return;
    std::string path;
    struct sockaddr_un addr;
    if (!instanceSocketAddress(name, path, addr))
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // A socket file left by a copy that died is stale: this process holds the instance marker.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return;
    }
    m_listenFd = fd;
    m_socketPath = path;
}

void TerminalUi::comeForward()
{
    ++m_broughtForward;
    if (m_opt.interactive) {
        print("\a");
        draw(true);
    } else {
        print("(another start of this download: this one keeps running)\n");
        for (const auto &l : m_panel)
            print("  " + wtext::toUtf8(l) + "\n");
    }
}

void TerminalUi::acceptForwardRequests()
{
    for (;;) {
        int c = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        close(c);
        comeForward();
    }
}

void TerminalUi::fireDueTimers()
{
    uint64_t now = nowMs();
    for (size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].due > now)
            continue;
        // The next tick is scheduled before this one runs, so a box opened inside it does not
        // fire the same tick again.
        m_timers[i].due = now + m_timers[i].period;
        unsigned id = m_timers[i].id;
        if (m_dialog)
            m_dialog->OnTimer(id);
        return;  // the list may have changed inside the handler
    }
}

int TerminalUi::pump(bool inBox)
{
    uint64_t now = nowMs();
    int timeout = -1;
    for (const Timer &t : m_timers) {
        int left = t.due > now ? static_cast<int>(t.due - now) : 0;
        if (timeout < 0 || left < timeout)
            timeout = left;
    }
    struct pollfd fds[3];
    int n = 0, keyIdx = -1, sigIdx = -1, sockIdx = -1;
    if (m_opt.interactive) {
        keyIdx = n;
        fds[n++] = {STDIN_FILENO, POLLIN, 0};
    }
    if (g_signalPipe[0] >= 0) {
        sigIdx = n;
        fds[n++] = {g_signalPipe[0], POLLIN, 0};
    }
    if (m_listenFd >= 0) {
        sockIdx = n;
        fds[n++] = {m_listenFd, POLLIN, 0};
    }
    if (n == 0 && timeout < 0)
        return kNoKey;  // nothing can ever happen
    int r = poll(fds, n, timeout);
    if (r < 0)
        return kNoKey;
    if (sigIdx >= 0 && (fds[sigIdx].revents & POLLIN)) {
        char b[16];
        while (read(g_signalPipe[0], b, sizeof b) > 0) {
        }
        if (inBox)
            return kInterrupt;
        if (m_dialog)
            m_dialog->OnCancel();
        return kNoKey;
    }
    if (keyIdx >= 0 && (fds[keyIdx].revents & (POLLIN | POLLHUP))) {
        unsigned char buf[8];
        ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got <= 0) {
            // The terminal went away: nobody can answer any more.
            m_opt.interactive = false;
            return inBox ? kInterrupt : kNoKey;
        }
        // A lone Esc is the Esc key; longer sequences starting with it are other keys.
        int key = (got == 1 || buf[0] != 0x1b) ? static_cast<int>(buf[0]) : static_cast<int>(kNoKey);
        if (inBox)
            return key;
        if (key == 'c' || key == 'C' || key == 0x1b) {
            if (m_dialog)
                m_dialog->OnCancel();
        } else if ((key == 'a' || key == 'A') && !m_menu.empty()) {
            if (m_dialog)
                m_dialog->OnSysCommand(m_menu.front().first);
        }
        return kNoKey;
    }
    if (sockIdx >= 0 && (fds[sockIdx].revents & POLLIN))
        acceptForwardRequests();
    fireDueTimers();
    return kNoKey;
}

int TerminalUi::answerFromList(unsigned buttons)
{
    const int safe = safeDefault(buttons);
    if (m_nextAnswer < m_opt.answers.size()) {
        const std::string &word = m_opt.answers[m_nextAnswer++];
        int a = answerFor(word);
        if (fits(buttons, a))
            return a;
        m_complaint = "DOWNLOADER_ANSWERS: \"" + word + "\" " +
                      (a ? "does not answer this box" : "is not an answer (ok, cancel, retry, yes, no)") +
                      "; the answer is " + answerName(safe) + ".\n";
    }
    return safe;
}

int TerminalUi::messageBox(const std::u16string &text, const std::u16string &caption, unsigned type)
{
    unsigned buttons = type & 0xF;
    const char *prompt = buttons == mb::RETRYCANCEL ? "[R]etry / [C]ancel"
                         : buttons == mb::YESNO     ? "[Y]es / [N]o"
                                                    : "[O]K";
    m_boxText = "\n[" + wtext::toUtf8(caption) + "] " + wtext::toUtf8(text) + "\n  " + prompt + ": ";
    printCounted(m_boxText);

    int answer = 0;
    ++m_boxDepth;
    if (m_opt.interactive) {
        while (answer == 0) {
            int key = pump(true);
            if (key == kNoKey)
                continue;
            if (key == kInterrupt || key == 0x1b || !m_opt.interactive) {
                answer = safeDefault(buttons);
                break;
            }
            int k = (key >= 'A' && key <= 'Z') ? key + 32 : key;
            if (buttons == mb::RETRYCANCEL) {
                answer = k == 'r' ? mb::IDRETRY : k == 'c' ? mb::IDCANCEL : 0;
            } else if (buttons == mb::YESNO) {
                answer = k == 'y' ? mb::IDYES : k == 'n' ? mb::IDNO : 0;
            } else if (k == 'o' || k == '\r' || k == '\n' || k == ' ') {
                answer = mb::IDOK;
            }
        }
    } else {
        answer = answerFromList(buttons);
    }
    --m_boxDepth;
    printCounted(std::string(answerName(answer)) + "\n");
    if (!m_complaint.empty()) {
        std::fputs(m_complaint.c_str(), stderr);
        m_complaint.clear();
    }
    // On a terminal the dialog is drawn again in place, over the answered box.
    draw();
    return answer;
}

}  // namespace platform
