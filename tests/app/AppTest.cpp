// The application object: the log's exact bytes, start-up checks that end before the dialog,
// and the honest HTTP wrappers the program links until the HTTP client exists.
#include <gtest/gtest.h>

#include <sstream>

#include "App.h"
#include "AppTestDoubles.h"
#include "Resources.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

TEST(DownloaderLog, ExactBytes)
{
    if (!testsupport::haveProgram("iconv"))
        GTEST_SKIP() << "iconv not found";
    testsupport::TempDir tmp;
    FakeSystem sys;
    FakeUi ui(sys);
    App app(ui, sys, nullptr);
    fs::path log = tmp.path() / "downloader.log";

    app.writeLog(u"before the log exists");  // no path yet: nothing written
    app.setLogPath(u16(log.string()));
    sys.hours = 9, sys.minutes = 5, sys.seconds = 7;
    app.writeLog(u"%s (%s %s)", {u"Varnel Software Downloader", u"23.13", u"Oct 26 2024"});
    sys.hours = 23, sys.minutes = 59, sys.seconds = 0;
    app.writeLog(u"Dest=%s, url=%s", {u"/h/Downloads/né €/", u"https://x/\U0001F600/"});
    app.writeLog(u"");
    app.writeLog(nullptr);
    app.writeLog(u"100%% %d", {5});

    std::string expectedUtf8 = "09:05:07 Varnel Software Downloader (23.13 Oct 26 2024)\r\n"
                               "23:59:00 Dest=/h/Downloads/n\xC3\xA9 \xE2\x82\xAC/, url=https://x/\xF0\x9F\x98\x80/\r\n"
                               "23:59:00 100% 5\r\n";
    auto oracle = testsupport::runCommand("iconv -f UTF-8 -t UTF-16LE", expectedUtf8);
    ASSERT_EQ(oracle.exitCode, 0);
    auto bytes = testsupport::readFileBytes(log);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), oracle.out);
    EXPECT_NE(bytes.at(0), 0xFF);  // no byte-order mark
}

TEST(DownloaderStartup, ChecksBeforeTheDialog)
{
    struct Case {
        const char *label;
        const char *program;
        bool freeKnown;
        uint64_t freeBytes;
        int exitCode;  // from exitProcess, or from ExitInstance when start-up returns
        std::string box;
        std::vector<std::string> logTail;  // the log's last lines, after their time stamps
        bool usage = false;  // a usage line follows the box
    } cases[] = {
        {"unknown product", "/x/download_jtf", true, UINT64_MAX, 1, "Unknown Product", {}, true},
        {"empty name", "", true, UINT64_MAX, 1, "Unknown Product", {}, true},
        {"no part", "download_jtf_.exe", true, UINT64_MAX, 1, "Invalid downloader filename", {}, true},
        {"too little space",
         "download_jtf_cs_2505",
         true,
         kRequiredFreeBytes - 1,
         int(ExitCode::DownloadFailed),
         "Drive /mnt/small does not have enough disk space to run this program. Please ensure /mnt/small has at "
         "least 10 GB of free space and try again.",
         {"<Dest line>",  // names the test's folder: filled in below
          "Drive /mnt/small does not have enough disk space to run this program. Please ensure /mnt/small has at "
          "least 10 GB of free space and try again."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir tmp;
        fs::create_directories(tmp.path() / "Downloads");
        FakeSystem sys;
        sys.downloads = u16((tmp.path() / "Downloads").string());
        sys.freeKnown = c.freeKnown;
        sys.freeBytes = c.freeBytes;
        FakeUi ui(sys);
        bool dialogMade = false;
        App app(ui, sys, [&] {
            dialogMade = true;
            return std::unique_ptr<HttpPort>();
        });
        int exitCode = -1;
        try {
            EXPECT_FALSE(app.InitInstance(u16(c.program)));
            exitCode = app.ExitInstance();
        } catch (const ExitCalled &e) {
            exitCode = e.code;
        }
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_FALSE(dialogMade);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.box);
        EXPECT_EQ(ui.boxes[0].caption, "Error");
        EXPECT_EQ(ui.notes, c.usage ? std::vector<std::string>{
                                          "Usage: downloader download_<product>_<release>, or a program file of that name"}
                                    : std::vector<std::string>{});
        const fs::path folder = tmp.path() / "Downloads" / "Varnel Terrafolio 2025 Version 25.05";
        const fs::path log = folder / "downloader.log";
        ASSERT_EQ(fs::exists(log), !c.logTail.empty());
        if (c.logTail.empty())
            continue;
        std::vector<std::string> want = c.logTail;
        std::string base = u8(res::loadString(res::IDS_BASE_ADDRESS));
        if (!base.empty() && base.back() != '/')
            base += '/';
        for (std::string &w : want)
            if (w == "<Dest line>")
                w = "Dest=" + folder.string() + "/, url=" + base + "jtf/cs/2505/";
        auto bytes = testsupport::readFileBytes(log);
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        std::vector<std::string> lines;
        std::istringstream in(u8(text));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l.substr(0, l.size() - (l.empty() || l.back() != '\r' ? 0 : 1)).substr(9));
        ASSERT_GE(lines.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - want.size(), lines.end()), want);
    }
}

TEST(DownloaderStartup, SecondStartSaysTheDownloadIsRunning)
{
    struct Case {
        bool reached;  // the first copy could be asked to come forward
        std::string note;
    } cases[] = {
        {true, "The download of this release is already running; its window was brought forward."},
        {false, "The download of this release is already running."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        testsupport::TempDir tmp;
        FakeSystem sys;
        sys.downloads = u16(tmp.path().string());
        sys.claimed = false;
        sys.forwardReached = c.reached;
        FakeUi ui(sys);
        bool dialogMade = false;
        App app(ui, sys, [&] {
            dialogMade = true;
            return std::unique_ptr<HttpPort>();
        });
        EXPECT_FALSE(app.InitInstance(u16("download_jtf_cs_full_2505")));
        EXPECT_EQ(app.ExitInstance(), int(ExitCode::Done));
        EXPECT_FALSE(dialogMade);
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(sys.forwardRequests, 1);
        EXPECT_EQ(ui.notes, std::vector<std::string>{c.note});
        EXPECT_TRUE(fs::is_empty(tmp.path()));  // not even a log: the first copy owns it
    }
}

TEST(DownloaderStartup, UnknownFreeSpaceIsLoggedAndTheDialogRuns)
{
    testsupport::TempDir tmp;
    fs::path dl = tmp.path() / "Downloads";
    fs::create_directories(dl);
    fs::path folder = dl / "Varnel Terrafolio 2025 Version 25.05";
    fs::create_directories(folder);
    testsupport::writeFileBytes(folder / "downloader.log", "old", 3);  // replaced: every run starts a new log
    FakeSystem sys;
    sys.downloads = u16(dl.string());
    sys.freeKnown = false;
    FakeUi ui(sys);
    App app(ui, sys, [] { return std::make_unique<FixtureHttp>("/nonexistent", u""); });
    EXPECT_FALSE(app.InitInstance(u16("download_jtf_cs_full_2505")));
    auto bytes = testsupport::readFileBytes(folder / "downloader.log");
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    std::string log = u8(text);
    EXPECT_EQ(log.rfind("01:02:03 Varnel Software Downloader (23.13 Oct 26 2024)\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("01:02:03 Unable to determine free disk space. Continuing...\r\n"), std::string::npos);
    // The fixture has no manifest: the retry box appears and its default answer ends the dialog.
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].text.rfind("The downloader was unable to reach the server.", 0), 0u);
}
