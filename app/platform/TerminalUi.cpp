// Terminal front end of the download dialog: on a terminal the dialog is redrawn in place and
// keys are read raw (c, Esc or Ctrl-C cancel, a opens About); otherwise every change is one
// line of output and message boxes take their answers from a list or the safe default.
#include "Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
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

// What the signal pipe carries: one byte per signal.
enum : char { kInterruptByte = 'i', kResizeByte = 'w' };

void onSignal(int sig)
{
    int saved = errno;
    char b = sig == SIGWINCH ? kResizeByte : kInterruptByte;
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

// Columns a character takes on a terminal: none for combining marks, two for East Asian wide
// and full-width forms and most emoji, one otherwise.
size_t columnsOf(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
        (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// The character of s at i (a surrogate pair read as one), i moved past it.
char32_t nextChar(const std::u16string &s, size_t &i)
{
    char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return c;
}

size_t columnsOf(const std::u16string &s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size();)
        n += columnsOf(nextChar(s, i));
    return n;
}

// s cut to at most width columns, an ellipsis marking the cut: a row never wraps.
std::u16string fitToWidth(const std::u16string &s, size_t width)
{
    if (columnsOf(s) <= width)
        return s;
    if (width == 0)
        return std::u16string();
    std::u16string out;
    size_t used = 0;
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        size_t w = columnsOf(nextChar(s, i));
        if (used + w > width - 1)
            break;
        out.append(s, start, i - start);
        used += w;
    }
    return out + u"\u2026";
}

// Each line of s broken at blanks into rows of at most width columns; a word longer than a
// row is cut. A box's text stays whole this way, where a dialog row is shortened.
std::vector<std::u16string> wrapToWidth(const std::u16string &s, size_t width)
{
    std::vector<std::u16string> rows;
    size_t lineStart = 0;
    for (;;) {
        size_t lineEnd = s.find(u'\n', lineStart);
        const std::u16string line = s.substr(lineStart, lineEnd == std::u16string::npos ? lineEnd : lineEnd - lineStart);
        std::u16string row;
        size_t rowColumns = 0;
        size_t i = 0;
        auto flush = [&] {
            rows.push_back(row);
            row.clear();
            rowColumns = 0;
        };
        while (i < line.size()) {
            size_t wordEnd = line.find(u' ', i);
            if (wordEnd == std::u16string::npos)
                wordEnd = line.size();
            std::u16string word = line.substr(i, wordEnd - i);
            size_t wordColumns = columnsOf(word);
            if (rowColumns > 0 && rowColumns + 1 + wordColumns > width)
                flush();
            if (rowColumns > 0) {
                row += u' ';
                ++rowColumns;
            }
            for (size_t k = 0; k < word.size();) {
                size_t start = k;
                size_t w = columnsOf(nextChar(word, k));
                if (rowColumns + w > width && rowColumns > 0)
                    flush();
                row.append(word, start, k - start);
                rowColumns += w;
            }
            i = wordEnd + 1;
        }
        flush();
        if (lineEnd == std::u16string::npos)
            break;
        lineStart = lineEnd + 1;
    }
    return rows;
}

// Rows the cursor moves down while s is printed from `column` on a terminal `width` wide;
// column is updated. Escape sequences take no room.
size_t rowsAdvanced(const std::string &s, size_t &column, size_t width)
{
    size_t rows = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            ++i;
            while (i < s.size() && !((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
                ++i;
            ++i;
            continue;
        }
        if (c == '\n') {
            ++rows;
            column = 0;
            ++i;
            continue;
        }
        if (c == '\r') {
            column = 0;
            ++i;
            continue;
        }
        if (c < 0x20) {
            ++i;
            continue;
        }
        // One UTF-8 sequence: our own output, so well formed.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::u16string ch = wtext::fromUtf8(std::string_view(s).substr(i, len));
        i += len;
        size_t k = 0;
        size_t w = ch.empty() ? 1 : columnsOf(nextChar(ch, k));
        if (w > 0 && column + w > width) {  // the terminal wraps before this character
            ++rows;
            column = 0;
        }
        column += w;
    }
    return rows;
}

std::u16string withoutMnemonic(const std::u16string &s)
{
    std::u16string out;
    for (char16_t c : s)
        if (c != u'&')
            out += c;
    return out;
}

// Text as printed: control characters (which a server could put into a file name to move the
// cursor or retitle the terminal) become U+FFFD; line breaks stay where keepBreaks.
std::string shown(std::u16string s, bool keepBreaks = false)
{
    for (char16_t &c : s)
        if ((c < 0x20 && !(keepBreaks && c == u'\n')) || (c >= 0x7F && c <= 0x9F))
            c = u'\uFFFD';
    return wtext::toUtf8(s);
}

}  // namespace

TerminalOptions terminalOptionsFromEnvironment()
{
    TerminalOptions o;
    o.interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    o.errorsOnTerminal = o.interactive && isatty(STDERR_FILENO);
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

std::u16string TerminalUi::text(int controlId) const
{
    for (const auto &t : m_texts)
        if (t.first == controlId)
            return t.second;
    return std::u16string();
}

void TerminalUi::printNote(const std::u16string &note)
{
    std::fflush(m_opt.out);
    std::fputs((shown(note) + "\n").c_str(), m_opt.err);
    std::fflush(m_opt.err);
}

std::string TerminalUi::boxShown(size_t width) const
{
    std::string out = "\n";
    const std::u16string text = u"[" + m_boxCaption + u"] " + m_boxBody;
    if (m_opt.interactive) {
        for (const std::u16string &row : wrapToWidth(text, width))
            out += shown(row) + "\n";
    } else {
        out += shown(text, true) + "\n";
    }
    return out + "  " + m_boxPrompt + ": ";
}

void TerminalUi::draw(bool force)
{
    // While a box is open its text sits below the dialog; the dialog is drawn again after it.
    if (!m_dialog || !m_opt.interactive || (m_boxDepth > 0 && !force))
        return;
    const size_t width = terminalWidth();
    std::string body;
    // Every row is cut to the terminal's width, so that no row wraps and the count of rows
    // to move up over stays exact.
    auto row = [&](const std::string &before, const std::u16string &text, const std::string &after) {
        body += "\x1b[2K" + before + shown(fitToWidth(text, width)) + after + "\n";
    };
    row("\x1b[1m", m_caption, "\x1b[0m");
    char colour[48];
    std::snprintf(colour, sizeof colour, "\x1b[38;2;%u;%u;%um", m_colour & 0xFF, (m_colour >> 8) & 0xFF,
                  (m_colour >> 16) & 0xFF);
    for (const auto &p : m_panel)
        row(colour, u"  " + p, "\x1b[0m");
    row("", text(ctl::Title), "");
    row("", text(ctl::FileLine), "");
    row("", text(ctl::OverallLine), "");
    const int filled = m_progress < 0 ? 0 : (m_progress > 100 ? 100 : m_progress);
    // The bar narrows on a narrow terminal; its percent stays.
    const size_t barWidth = std::max<size_t>(10, std::min<size_t>(kBarColumns, width > 8 ? width - 8 : 0));
    const size_t hashes = static_cast<size_t>(filled) * barWidth / 100;
    row("", wtext::fromUtf8("[" + std::string(hashes, '#') + std::string(barWidth - hashes, '.') + "] " +
                            std::to_string(filled) + "%"),
        "");
    row("", text(ctl::Contact), "");
    std::u16string keys = u"c or Esc: Cancel";
    for (const auto &m : m_menu)
        keys += u"  a: " + withoutMnemonic(m.second);
    row("", keys, "");

    // Back to the dialog's first row, every row rewritten, and whatever was below (a box that
    // has been answered) cleared.
    std::string out;
    if (m_drawnLines)
        out += "\x1b[" + std::to_string(m_drawnLines) + "F";
    else if (m_column)
        out += "\n";
    out += body + "\x1b[J";
    m_column = 0;
    m_drawnLines = rowsAdvanced(body, m_column, width);
    print(out);
    // The note goes to the error stream; on the same terminal it is one more row of the dialog.
    if (!m_note.empty() && m_opt.errorsOnTerminal) {
        const std::string note = "\x1b[2K" + shown(fitToWidth(m_note, width)) + "\n";
        std::fputs(note.c_str(), m_opt.err);
        std::fflush(m_opt.err);
        m_drawnLines += rowsAdvanced(note, m_column, width);
    }
    if (m_boxDepth > 0)
        printCounted(boxShown(width));
}

void TerminalUi::redrawWhole()
{
    // After a resize the terminal may have cut or rewrapped what was drawn, so the rows to
    // move up over are unknown: the screen is cleared and the dialog drawn at its top.
    if (!m_dialog || !m_opt.interactive)
        return;
    print("\x1b[H\x1b[2J");
    m_drawnLines = 0;
    m_column = 0;
    draw(true);
}

void TerminalUi::showNote(const std::u16string &line)
{
    if (m_dialog && m_opt.interactive && m_opt.errorsOnTerminal) {
        if (line == m_note)
            return;
        m_note = line;
        draw(true);
        return;
    }
    if (!line.empty())
        printNote(line);
}

int TerminalUi::runModal(DialogEvents &dialog, const std::u16string &caption)
{
    m_dialog = &dialog;
    m_caption = caption;
    m_ended = false;
    m_result = 0;
    m_drawnLines = 0;

    bool ownPipe = false;
    struct sigaction oldInterrupt, oldResize;
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        ownPipe = true;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInterrupt);
        sigaction(SIGWINCH, &sa, &oldResize);
    }
    enterRawMode();
    if (!m_opt.interactive)
        print("== " + shown(caption) + " ==\n");

    dialog.OnInitDialog();
    draw();
    while (!m_ended)
        pump(false);
    dialog.OnDestroy();

    m_dialog = nullptr;
    m_note.clear();
    m_timers.clear();
    leaveRawMode();
    if (ownPipe) {
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGWINCH, &oldResize, nullptr);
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
                print(shown(text) + "\n");
            return;
        }
    }
    m_texts.emplace_back(controlId, text);
    if (m_opt.interactive)
        draw();
    else if (m_dialog && !text.empty())
        print(shown(text) + "\n");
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
            print("  " + shown(l) + "\n");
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
            print("  " + shown(l) + "\n");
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
        bool interrupted = false, resized = false;
        char b[16];
        for (ssize_t got; (got = read(g_signalPipe[0], b, sizeof b)) > 0;) {
            for (ssize_t i = 0; i < got; ++i)
                (b[i] == kResizeByte ? resized : interrupted) = true;
        }
        if (resized)
            redrawWhole();
        if (!interrupted)
            return kNoKey;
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
    m_boxPrompt = buttons == mb::RETRYCANCEL ? "[R]etry / [C]ancel" : buttons == mb::YESNO ? "[Y]es / [N]o" : "[O]K";
    m_boxCaption = caption;
    m_boxBody = text;
    printCounted(boxShown(terminalWidth()));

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
        std::fputs(m_complaint.c_str(), m_opt.err);
        m_complaint.clear();
    }
    // On a terminal the dialog is drawn again in place, over the answered box.
    draw();
    return answer;
}

}  // namespace platform
