// The downloader end to end over the library's HTTP client against a real nginx started here
// on 127.0.0.1 (own prefix): a generated release fetched, verified and its installer started;
// a second run fetches nothing; a file missing on the server is reported and no installer runs.
// nginx's access log proves what was requested.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "App.h"
#include "AppTestDoubles.h"
#include "DownloadDlg.h"
#include "HttpPort.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

uint32_t checksumOf(const std::string &bytes)
{
    uint32_t sum = 0;
    for (size_t k = 0; k < bytes.size(); ++k)
        sum += static_cast<unsigned char>(bytes[k]) ? static_cast<unsigned char>(bytes[k]) : static_cast<uint32_t>(k);
    return sum;
}

std::string randomText(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// The log line is "$uri $status".
class ReleaseServer {
public:
    ReleaseServer() : nginx(config()), root(nginx.root()), port(static_cast<int>(nginx.port())), up(nginx.up()) {}
    static testsupport::NginxConfig config()
    {
        testsupport::NginxConfig c;
        c.logFormat = "$uri $status";
        return c;
    }
    std::string accessLog() const { return nginx.accessLog(); }

    testsupport::NginxServer nginx;
    fs::path root;
    int port = 0;
    bool up = false;
};

ReleaseServer &server()
{
    static ReleaseServer s;
    return s;
}

class DownloaderOverNginx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server().up)
            GTEST_SKIP() << server().nginx.failure();
        release = "rel" + std::to_string(++s_release) + "/jtf/cs/2505/";
        served = server().root / release;
        fs::create_directories(served);
        folder = tmp.path() / "Downloads" / "P";
        fs::create_directories(folder);
        recorder = tmp.path() / "opener.sh";
        record = tmp.path() / "opened.txt";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
    }

    // Writes the files and a manifest listing them (extra lines name files that are not served).
    void serve(const std::vector<std::pair<std::string, std::string>> &files, const std::string &extraLine = "")
    {
        std::string manifest = "Files=" + std::to_string(files.size() + (extraLine.empty() ? 0 : 1)) + "\r\n";
        for (const auto &f : files) {
            testsupport::writeFileBytes(served / f.first, f.second.data(), f.second.size());
            manifest +=
                f.first + "=" + std::to_string(f.second.size()) + "," + std::to_string(checksumOf(f.second)) + "\r\n";
        }
        if (!extraLine.empty())
            manifest += extraLine + "\r\n";
        testsupport::writeFileBytes(served / "manifest.dat", manifest.data(), manifest.size());
    }

    struct Outcome {
        int result = 0;
        ExitCode exit = ExitCode::Done;
        std::vector<Box> boxes;
        std::vector<std::u16string> opened;
        std::string requests;  // access-log lines of this run
    };

    Outcome run()
    {
        const size_t mark = server().accessLog().size();
        FakeSystem sys;
        sys.openCommand = recorder.string();
        sys.downloads = u16((tmp.path() / "Downloads").string());
        FakeUi ui(sys);
        ui.maxTicks = 3000;
        // Real transfers take real time: each fake tick lets the wall clock move on a little.
        for (int i = 1; i <= ui.maxTicks; ++i)
            ui.atTick[i] = [](DialogEvents &) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
        App app(ui, sys, nullptr);
        app.makeCurrent();
        app.setLogPath(u16((folder / "downloader.log").string()));
        const std::u16string base = u16("http://127.0.0.1:" + std::to_string(server().port) + "/" + release);
        DownloadDlg dlg(app, makeLibraryHttp(), u16(folder.string() + "/"), base, u"P", 0);
        Outcome o;
        o.result = dlg.DoModal();
        o.exit = dlg.exitCode();
        o.boxes = ui.boxes;
        o.opened = sys.opened;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        o.requests = server().accessLog().substr(mark);
        return o;
    }

    size_t countOf(const std::string &hay, const std::string &needle) const
    {
        size_t n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
            ++n;
        return n;
    }

    static inline int s_release = 0;
    testsupport::TempDir tmp;
    std::string release;
    fs::path served, folder, recorder, record;
};

TEST_F(DownloaderOverNginx, FetchesVerifiesStartsInstallerAndSecondRunFetchesNothing)
{
    const std::string data = randomText(3 << 20, 11), setup = "#!/bin/sh\necho installer\n";
    serve({{"data.bin", data}, {"setup.exe", setup}});

    Outcome first = run();
    EXPECT_EQ(first.result, mb::IDOK);
    EXPECT_EQ(first.exit, ExitCode::Done);
    EXPECT_TRUE(readText(folder / "data.bin") == data);
    EXPECT_EQ(readText(folder / "setup.exe"), setup);
    ASSERT_FALSE(first.boxes.empty());
    EXPECT_EQ(first.boxes.back().text, "Download complete. Press OK to start installer.");
    ASSERT_EQ(first.opened.size(), 1u);
    EXPECT_EQ(u8(first.opened[0]), (folder / "setup.exe").string());
    EXPECT_EQ(countOf(first.requests, "/" + release + "manifest.dat 200"), 1u) << first.requests;
    EXPECT_EQ(countOf(first.requests, "/" + release + "data.bin 200"), 1u) << first.requests;
    EXPECT_EQ(countOf(first.requests, "/" + release + "setup.exe 200"), 1u) << first.requests;

    Outcome second = run();
    EXPECT_EQ(second.exit, ExitCode::Done);
    EXPECT_EQ(countOf(second.requests, "data.bin"), 0u) << second.requests;
    EXPECT_EQ(countOf(second.requests, "setup.exe"), 0u) << second.requests;
}

TEST_F(DownloaderOverNginx, FileMissingOnTheServerIsReportedAndNoInstallerRuns)
{
    serve({{"a.bin", randomText(1000, 3)}, {"setup.exe", "#!/bin/sh\n"}}, "gone.bin=5,100");
    Outcome o = run();
    EXPECT_TRUE(o.opened.empty());
    EXPECT_GE(countOf(o.requests, "gone.bin 404"), 1u) << o.requests;
    EXPECT_FALSE(fs::exists(folder / "gone.bin"));
    ASSERT_FALSE(o.boxes.empty());
    // The failed transfer asks Retry or Cancel; the test's answer is the safe Cancel.
    EXPECT_EQ(
        o.boxes.front().text.rfind(
            "The downloader was unable to reach the server. Please check your Internet connection and try again.", 0),
        0u)
        << o.boxes.front().text;
    EXPECT_EQ(o.exit, ExitCode::DownloadFailed);
}

}  // namespace
