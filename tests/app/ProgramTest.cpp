// The built downloader run as a program: named after a release it writes its log in the
// download folder; badly named it shows the error and a usage line and exits 1; a second copy of
// a running release calls the first forward and says so; the marker of a copy that was killed
// never blocks the next start. Without a terminal, stdin is /dev/null; the first copies run on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <regex>
#include <thread>

#include "AppTestDoubles.h"
#include "BuildConfig.h"
#include "ExitCode.h"
#include "ProgramDriver.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string out;
};

class DownloaderProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(kDownloaderBinary)) << kDownloaderBinary; }

    // Runs a copy named name without a terminal; standard output and error together.
    Outcome run(const std::string &name, const std::string &env = "", const std::string &args = "")
    {
        const fs::path dir = box.install(name);
        auto r = testsupport::runCommand("cd '" + dir.string() + "' && env -i " + box.environment() + " " + env + " './" +
                                         name + "' " + args + " </dev/null 2>&1");
        return {r.exitCode, r.out};
    }

    std::string log() const { return box.log(); }

    ProgramSandbox box;
    const fs::path &home = box.home;
    const fs::path &runtime = box.runtime;
};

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
        fs::remove_all(box.downloads());
        Outcome r = asArgument ? run("downloader", "", "download_jtf_cs_full_2505") : run("download_jtf_cs_full_2505");
        // The test build's server cannot be reached: the failed-download code.
        EXPECT_EQ(r.exitCode, int(ExitCode::DownloadFailed)) << r.out;
        EXPECT_TRUE(fs::is_empty(runtime));  // the marker went with the program
        std::string folder = (box.downloads()).string() + "/";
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
        EXPECT_FALSE(fs::exists(box.downloads() / "manifest.dat"));
        EXPECT_NE(r.out.find("Downloading Varnel Terrafolio 2025 Version 25.05"), std::string::npos) << r.out;
    }
}

TEST_F(DownloaderProgram, BadNamesEndWithTheirError)
{
    struct Case {
        const char *name;
        const char *args;
        const char *text;
    } cases[] = {
        {"download_jtf", "", "Unknown Product"},
        {"downloadjtf_cs", "", "Unknown Product"},
        {"download_xyz_cs_2505", "", "Unknown Product"},
        {"downloader", "", "Unknown Product"},
        {"downloader", "''", "Unknown Product"},
        {"download_jtf_", "", "Invalid downloader filename"},
        {"download_jtf_cs_1912", "", "Invalid downloader filename"},
    };
    const std::string usage = "Usage: downloader download_<product>_<release>, or a program file of that name\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        Outcome r = run(c.name, "", c.args);
        EXPECT_EQ(r.exitCode, 1);
        // The box, its answer, then the usage line.
        const std::string box = std::string("[Error] ") + c.text + "\n  [O]K: OK\n";
        const size_t at = r.out.find(box);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + box.size()), usage);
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
// be fetched). Second copies exit 0 at once with one line saying so, never by SIGPIPE although
// the first closes each request unread; the first rings, redraws its dialog and the box in
// place, and on 'c' ends with the failed-download code, leaving neither marker nor socket behind.
TEST_F(DownloaderProgram, SecondCopyCallsARealFirstCopyForward)
{
    const std::string name = "download_jtf_cs_full_2505";
    PtyProgram first(box.install(name, "first"), name, box.environment() + " TERM=xterm");
    ASSERT_TRUE(first.started());
    const std::string prompt = "[R]etry / [C]ancel: ";
    std::string &screen = first.screen;
    ASSERT_TRUE(first.readUntil(prompt)) << screen;
    const size_t before = screen.size();

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Outcome r = run(name);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "The download of this release is already running; its window was brought forward.\n");
    }
    ASSERT_TRUE(first.readUntil(prompt, 6)) << screen.substr(before);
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
    first.type("r");
    ASSERT_TRUE(first.readUntil("Retry\r\n")) << screen.substr(answered);
    ASSERT_TRUE(first.readUntil(prompt, 7)) << screen.substr(answered);
    Redraw inPlace = redrawAt(screen, screen.find("Retry\r\n", answered) + 7);
    EXPECT_GT(inPlace.covered, 8u);
    EXPECT_EQ(inPlace.movedUp, inPlace.covered) << screen.substr(answered);

    first.type("c");
    EXPECT_EQ(first.exitCode(), int(ExitCode::DownloadFailed));
    EXPECT_TRUE(fs::is_empty(runtime));
}

// A copy killed with -9 leaves its marker and socket behind; the next start takes them over
// and runs (here: to the unreachable built-in server), then leaves nothing behind itself.
TEST_F(DownloaderProgram, MarkerOfAKilledCopyNeverBlocksAStart)
{
    const std::string name = "download_jtf_cs_full_2505";
    {
        PtyProgram killed(box.install(name, "first"), name, box.environment() + " TERM=xterm");
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(killed.readUntil("[R]etry / [C]ancel: ")) << killed.screen;
        killed.killHard();
    }
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(runtime))
        left.push_back(e.path().extension().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left, (std::vector<std::string>{".lock", ".sock"}));

    Outcome r = run(name);
    EXPECT_EQ(r.exitCode, int(ExitCode::DownloadFailed)) << r.out;
    EXPECT_EQ(r.out.find("already running"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[R]etry / [C]ancel: Cancel"), std::string::npos) << r.out;
    EXPECT_NE(log().find("Dest="), std::string::npos);
    EXPECT_TRUE(fs::is_empty(runtime));
}
