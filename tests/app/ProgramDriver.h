// Running the built downloader as a user would: in a sandbox of its own (home, runtime folder,
// temporary folder), from a shell without a terminal or on a pseudo-terminal whose screen the
// test reads and whose keys it types.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sys/ioctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "AppTestDoubles.h"
#include "support/TestSupport.h"

namespace apptest {

inline const std::filesystem::path kDownloaderBinary = std::filesystem::path(ORVANE_BINARY_DIR) / "app" / "downloader";
inline const std::string kReleaseFolder = "Varnel Terrafolio 2025 Version 25.05";

// Copies of text in s.
inline size_t occurrencesOf(const std::string &s, const std::string &text)
{
    size_t n = 0;
    for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1))
        ++n;
    return n;
}

// The program started by `sh -c "exec env -i <env> ./<name>"` in dir, on a pseudo-terminal of
// `columns` columns. What it draws is kept in screen; the destructor kills what is left.
class PtyProgram {
public:
    PtyProgram(const std::filesystem::path &dir, const std::string &name, const std::string &env,
               unsigned short columns = 120)
    {
        struct winsize size {};
        size.ws_row = 40;
        size.ws_col = columns;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            execl("/bin/sh", "sh", "-c", ("exec env -i " + env + " ./" + name).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~PtyProgram()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            close(m_master);
    }
    PtyProgram(const PtyProgram &) = delete;
    PtyProgram &operator=(const PtyProgram &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Reads until the screen holds `count` copies of text (true), or until the time is up or
    // the program has gone (false).
    bool readUntil(const std::string &text, size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (occurrencesOf(screen, text) < count) {
            if (std::chrono::steady_clock::now() >= end || !readSome(std::chrono::milliseconds(100)))
                return false;
        }
        return true;
    }
    // Reads until what was drawn since `from` matches re; the match, or an empty one at the limit.
    std::smatch readUntilMatch(const std::regex &re, size_t from,
                               std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::smatch m;
        while (!std::regex_search(screen.cbegin() + std::ptrdiff_t(from), screen.cend(), m, re)) {
            if (std::chrono::steady_clock::now() >= end || !readSome(std::chrono::milliseconds(100)))
                return std::smatch();
        }
        return m;
    }
    // Keeps reading for a while, so that the program is never blocked on a full terminal.
    void drain(std::chrono::milliseconds period)
    {
        const auto end = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end && readSome(std::chrono::milliseconds(20))) {
        }
    }
    void type(const std::string &keys) { ASSERT_EQ(write(m_master, keys.data(), keys.size()), ssize_t(keys.size())); }
    void resize(unsigned short columns, unsigned short rows = 40)
    {
        struct winsize size {};
        size.ws_row = rows;
        size.ws_col = columns;
        ioctl(m_master, TIOCSWINSZ, &size);
    }
    // The exit code once the program has ended within limit; -1 (and the program killed) when
    // it is still running then, or ended by a signal.
    int exitCode(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (!m_ended && std::chrono::steady_clock::now() < end) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_ended = true;
            else
                readSome(std::chrono::milliseconds(20));
        }
        if (!m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_ended = true;
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Ends the program as kill -9 does: nothing of its own clean-up runs.
    void killHard()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_ended = true;
    }

    std::string screen;

private:
    // False when the terminal has closed (the program is gone).
    bool readSome(std::chrono::milliseconds wait)
    {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, int(wait.count())) <= 0)
            return true;
        char buf[4096];
        ssize_t n = read(m_master, buf, sizeof buf);
        if (n <= 0)
            return false;
        screen.append(buf, size_t(n));
        return true;
    }

    int m_master = -1;
    pid_t m_pid = -1;
    bool m_ended = false;
};

// A home, a private runtime folder and a temporary folder of the test's own, and copies of the
// program under the names a test gives them.
class ProgramSandbox {
public:
    ProgramSandbox()
    {
        home = tmp.path() / "home";
        std::filesystem::create_directories(home / "Downloads");
        std::filesystem::create_directories(tmp.path() / "bin");
        runtime = tmp.path() / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }

    // The environment the program runs with (after env -i).
    std::string environment() const
    {
        return "PATH=/usr/bin:/bin HOME='" + home.string() + "' XDG_RUNTIME_DIR='" + runtime.string() + "' TMPDIR='" +
               tmp.path().string() + "'";
    }
    // The folder holding a copy of the program named name.
    std::filesystem::path install(const std::string &name, const std::string &subfolder = "bin") const
    {
        const std::filesystem::path dir = tmp.path() / subfolder;
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(kDownloaderBinary, dir / name, std::filesystem::copy_options::overwrite_existing);
        return dir;
    }
    std::filesystem::path downloads() const { return home / "Downloads" / kReleaseFolder; }
    // The release's log, UTF-16LE read as UTF-8.
    std::string log() const
    {
        auto bytes = testsupport::readFileBytes(downloads() / "downloader.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        return u8(text);
    }

    testsupport::TempDir tmp;
    std::filesystem::path home, runtime;
};

}  // namespace apptest
