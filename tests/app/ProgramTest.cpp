// The built downloader run as a program: named after a release it writes its log in the
// download folder; badly named it shows the error and exits 1; a second copy of a running
// release calls the first forward and shows nothing. Without a terminal, stdin is /dev/null;
// the first copy of the bring-forward test runs on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "AppTestDoubles.h"
#include "BuildConfig.h"
#include "ExitCode.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

const fs::path kBinary = fs::path(ORVANE_BINARY_DIR) / "app" / "downloader";
const std::string kFolder = "Varnel Terrafolio 2025 Version 25.05";

struct Outcome {
    int exitCode;
    std::string out;
};

class DownloaderProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
        home = tmp.path() / "home";
        fs::create_directories(home / "Downloads");
        fs::create_directories(tmp.path() / "bin");
        runtime = tmp.path() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    std::string environment() const
    {
        return "PATH=/usr/bin:/bin HOME='" + home.string() + "' XDG_RUNTIME_DIR='" + runtime.string() + "' TMPDIR='" +
               tmp.path().string() + "'";
    }

    Outcome run(const std::string &name, const std::string &env = "", const std::string &args = "")
    {
        fs::path copy = tmp.path() / "bin" / name;
        fs::copy_file(kBinary, copy, fs::copy_options::overwrite_existing);
        auto r = testsupport::runCommand("cd '" + (tmp.path() / "bin").string() + "' && env -i " + environment() + " " +
                                         env + " './" + name + "' " + args + " </dev/null 2>&1");
        return {r.exitCode, r.out};
    }

    std::string log() const
    {
        auto bytes = testsupport::readFileBytes(home / "Downloads" / kFolder / "downloader.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        return u8(text);
    }

    testsupport::TempDir tmp;
    fs::path home, runtime;
};

// Reads what the terminal shows into screen until it holds `count` copies of `text` (true),
// or until the time is up or the program has gone (false).
bool readUntil(int master, std::string &screen, const std::string &text, size_t count = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    auto occurrences = [&] {
        size_t n = 0;
        for (size_t p = screen.find(text); p != std::string::npos; p = screen.find(text, p + 1))
            ++n;
        return n;
    };
    while (occurrences() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        screen.append(buf, size_t(n));
    }
    return true;
}

size_t countOf(const std::string &s, size_t from, size_t to, const std::string &what)
{
    size_t n = 0;
    for (size_t p = s.find(what, from); p != std::string::npos && p < to; p = s.find(what, p + 1))
        ++n;
    return n;
}

// The rows a redraw that starts at `from` moves up ("ESC [ n F"), and the rows it has to cover:
// the dialog rows it rewrites before clearing the rest, plus the rows of the box text printed
// below the dialog before `from` (each of its line ends, and the answer's).
struct Redraw {
    size_t movedUp = 0, covered = 0;
};
Redraw redrawAt(const std::string &screen, size_t from)
{
    Redraw r;
    const size_t up = screen.find("\x1b[", from);
    if (up == std::string::npos)
        return r;
    r.movedUp = std::strtoul(screen.c_str() + up + 2, nullptr, 10);
    const size_t clear = screen.find("\x1b[J", up);
    const size_t lastClear = screen.rfind("\x1b[J", from);
    if (clear == std::string::npos || lastClear == std::string::npos)
        return r;
    r.covered = countOf(screen, up, clear, "\x1b[2K") + countOf(screen, lastClear, from, "\n");
    return r;
}

}  // namespace

TEST_F(DownloaderProgram, NamedAfterAReleaseWritesItsLog)
{
    for (bool asArgument : {false, true}) {
        SCOPED_TRACE(asArgument ? "name as command-line text" : "program file name");
        fs::remove_all(home / "Downloads" / kFolder);
        Outcome r = asArgument ? run("downloader", "", "download_jtf_cs_full_2505") : run("download_jtf_cs_full_2505");
        // The test build's server cannot be reached: the failed-download code.
        EXPECT_EQ(r.exitCode, int(ExitCode::DownloadFailed)) << r.out;
        EXPECT_TRUE(fs::is_empty(runtime));  // the marker went with the program
        std::string folder = (home / "Downloads" / kFolder).string() + "/";
        std::string base = DOWNLOADER_BASE_URL_UTF8;
        if (!base.empty() && base.back() != '/')
            base += '/';
        std::smatch m;
        std::string text = log();
        std::regex first("^\\d\\d:\\d\\d:\\d\\d Varnel Software Downloader \\(23\\.13 Oct 26 2024\\)\r\n"
                         "\\d\\d:\\d\\d:\\d\\d Dest=([^\r]*), url=([^\r]*)\r\n");
        ASSERT_TRUE(std::regex_search(text, m, first)) << text;
        EXPECT_EQ(m[1].str(), folder);
        EXPECT_EQ(m[2].str(), base + "jtf/cs/full/2505/");
        // The manifest cannot be fetched, and the log says why.
        EXPECT_NE(text.find("The downloader was unable to reach the server."), std::string::npos);
        EXPECT_NE(text.find("Download:"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed."), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(home / "Downloads" / kFolder / "manifest.dat"));
        EXPECT_NE(r.out.find("Downloading Varnel Terrafolio 2025 Version 25.05"), std::string::npos) << r.out;
    }
}

TEST_F(DownloaderProgram, BadNamesEndWithTheirError)
{
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"download_jtf", "Unknown Product"},
        {"downloadjtf_cs", "Unknown Product"},
        {"download_xyz_cs_2505", "Unknown Product"},
        {"download_jtf_", "Invalid downloader filename"},
        {"download_jtf_cs_1912", "Invalid downloader filename"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.name);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(std::string("[Error] ") + c.text), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(home / "Downloads"));
    }
}

TEST_F(DownloaderProgram, AnswersComeFromTheEnvironment)
{
    Outcome r = run("download_jtf_cs_full_2505", "DOWNLOADER_ANSWERS=retry,retry,maybe");
    EXPECT_EQ(r.exitCode, int(ExitCode::DownloadFailed));
    std::string text = log();
    size_t retries = 0;
    for (size_t p = text.find("Retrying..."); p != std::string::npos; p = text.find("Retrying...", p + 1))
        ++retries;
    EXPECT_EQ(retries, 2u);
    EXPECT_NE(r.out.find("[R]etry / [C]ancel: Retry"), std::string::npos);
    EXPECT_NE(r.out.find("[R]etry / [C]ancel: Cancel"), std::string::npos);
    EXPECT_NE(r.out.find("DOWNLOADER_ANSWERS: \"maybe\" is not an answer (ok, cancel, retry, yes, no); the answer is "
                         "Cancel.\n"),
              std::string::npos)
        << r.out;
}

// A first copy on a terminal waits at its "retry?" box (no HTTP client: the manifest cannot
// be fetched). Second copies exit 0 at once and silently, never by SIGPIPE although the first
// closes each request unread; the first rings, redraws its dialog and the box in place, and on
// 'c' ends with the failed-download code, leaving neither marker nor socket behind.
TEST_F(DownloaderProgram, SecondCopyCallsARealFirstCopyForward)
{
    const std::string name = "download_jtf_cs_full_2505";
    fs::create_directories(tmp.path() / "first");
    fs::copy_file(kBinary, tmp.path() / "first" / name, fs::copy_options::overwrite_existing);
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = 120;
    int master = -1;
    const std::string env = environment() + " TERM=xterm";
    pid_t first = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(first, 0);
    if (first == 0) {
        if (chdir((tmp.path() / "first").c_str()) != 0)
            _exit(126);
        execl("/bin/sh", "sh", "-c", ("exec env -i " + env + " ./" + name).c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::string prompt = "[R]etry / [C]ancel: ";
    std::string screen;
    ASSERT_TRUE(readUntil(master, screen, prompt)) << screen;
    const size_t before = screen.size();

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Outcome r = run(name);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
    }
    ASSERT_TRUE(readUntil(master, screen, prompt, 6)) << screen.substr(before);
    const size_t bell = screen.find('\a', before);
    ASSERT_NE(bell, std::string::npos);
    EXPECT_NE(screen.find("Downloading Varnel Terrafolio 2025 Version 25.05", bell), std::string::npos);
    // The redraw starts at the dialog's first row: the cursor goes up over dialog and box.
    Redraw forward = redrawAt(screen, bell);
    EXPECT_GT(forward.covered, 8u);
    EXPECT_EQ(forward.movedUp, forward.covered) << screen.substr(bell);

    // Answered, the box is drawn over, not left above a new copy of the dialog (the terminal
    // shows each line end as CR LF).
    const size_t answered = screen.size();
    ASSERT_EQ(write(master, "r", 1), 1);
    ASSERT_TRUE(readUntil(master, screen, "Retry\r\n")) << screen.substr(answered);
    ASSERT_TRUE(readUntil(master, screen, prompt, 7)) << screen.substr(answered);
    Redraw inPlace = redrawAt(screen, screen.find("Retry\r\n", answered) + 7);
    EXPECT_GT(inPlace.covered, 8u);
    EXPECT_EQ(inPlace.movedUp, inPlace.covered) << screen.substr(answered);

    ASSERT_EQ(write(master, "c", 1), 1);
    int status = -1;
    for (int i = 0; i < 200 && waitpid(first, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!WIFEXITED(status)) {
        kill(first, SIGKILL);
        waitpid(first, &status, 0);
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(ExitCode::DownloadFailed));
    EXPECT_TRUE(fs::is_empty(runtime));
}
