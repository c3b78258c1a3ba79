// The downloader end to end over the library's HTTP client against a real nginx started here
// on 127.0.0.1 (own prefix): a generated release fetched, verified and its installer started;
// a second run fetches nothing; a file missing on the server is reported and no installer runs.
// nginx's access log proves what was requested.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "App.h"
#include "AppTestDoubles.h"
#include "DownloadDlg.h"
#include "HttpPort.h"
#include "support/ChildProcess.h"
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

std::string randomText(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// The log line is "$uri $status $request_completion" (OK once the whole answer went out).
class ReleaseServer {
public:
    ReleaseServer() : nginx(config()), root(nginx.root()), port(static_cast<int>(nginx.port())), up(nginx.up()) {}
    static testsupport::NginxConfig config()
    {
        testsupport::NginxConfig c;
        c.logFormat = "$uri $status $request_completion";
        // A slow corner, so that a transfer is still running when the user cancels.
        c.serverLines = "    location /slow/ { limit_rate 256k; }";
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
        // The opener keeps a copy of the folder as it was when the installer started.
        snapshot = tmp.path() / "at-open";
        std::ofstream(recorder) << "#!/bin/sh\nmkdir -p '" << snapshot.string() << "'\ncp \"$(dirname \"$1\")\"/*.* '"
                                << snapshot.string() << "'/\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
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

    Outcome run() { return run("http://127.0.0.1:" + std::to_string(server().port) + "/" + release); }

    // The dialog over the library's HTTP client against base; configure may add answers and
    // actions to the fake UI (the ticks already let the wall clock move on 5 ms each).
    Outcome run(const std::string &baseUrl, const std::function<void(FakeUi &)> &configure = nullptr)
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
        if (configure)
            configure(ui);
        App app(ui, sys, nullptr);
        app.makeCurrent();
        app.setLogPath(u16((folder / "downloader.log").string()));
        const std::u16string base = u16(baseUrl);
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
    fs::path served, folder, recorder, record, snapshot;

    // Waits for the opener to finish its copy; true when it ran.
    bool openerRan() const
    {
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(record))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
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

TEST_F(DownloaderOverNginx, InstallerStartsOnlyAfterEveryFileIsVerified)
{
    const std::string data = randomText(200000, 21), setup = "#!/bin/sh\necho installer\n";
    serve({{"data.bin", data}, {"setup.exe", setup}});
    // A damaged local copy of the right size is found by its checksum and fetched again.
    std::string damaged = data;
    damaged[1000] = static_cast<char>(damaged[1000] ^ 0x20);
    testsupport::writeFileBytes(folder / "data.bin", damaged.data(), damaged.size());

    Outcome o = run();
    EXPECT_EQ(o.exit, ExitCode::Done);
    EXPECT_EQ(countOf(o.requests, "data.bin 200 OK"), 1u) << o.requests;
    ASSERT_TRUE(openerRan());
    // What the installer found next to it: every file whole.
    EXPECT_TRUE(readText(snapshot / "data.bin") == data);
    EXPECT_EQ(readText(snapshot / "setup.exe"), setup);
}

TEST_F(DownloaderOverNginx, FileThatNeverMatchesItsChecksumStopsTheInstaller)
{
    const std::string setup = "#!/bin/sh\n", bad = randomText(5000, 22);
    // The manifest promises other bytes than the server has: three fetches, then the error.
    serve({{"setup.exe", setup}});
    std::string manifest = readText(served / "manifest.dat");
    manifest.replace(0, manifest.find("\r\n"), "Files=2");
    manifest += "bad.bin=" + std::to_string(bad.size()) + "," + std::to_string(checksumOf(bad) + 1) + "\r\n";
    testsupport::writeFileBytes(served / "manifest.dat", manifest.data(), manifest.size());
    testsupport::writeFileBytes(served / "bad.bin", bad.data(), bad.size());

    Outcome o = run();
    EXPECT_EQ(o.exit, ExitCode::DownloadFailed);
    EXPECT_EQ(countOf(o.requests, "bad.bin 200 OK"), 3u) << o.requests;
    EXPECT_EQ(readText(folder / "setup.exe"), setup);  // fetched and verified, yet not started
    EXPECT_TRUE(o.opened.empty());
    EXPECT_FALSE(fs::exists(folder / "bad.bin"));
    ASSERT_FALSE(o.boxes.empty());
    EXPECT_EQ(o.boxes.back().text.rfind("Error downloading bad.bin.", 0), 0u) << o.boxes.back().text;
}

TEST_F(DownloaderOverNginx, CancelMidFileStopsTheTransferAndStartsNothing)
{
    // At 256 KiB/s the file takes six seconds; the user cancels after a few hundred ms.
    release = "slow/" + release;
    served = server().root / release;
    fs::create_directories(served);
    serve({{"data.bin", randomText(1536 * 1024, 23)}, {"setup.exe", "#!/bin/sh\n"}});
    Outcome o = run("http://127.0.0.1:" + std::to_string(server().port) + "/" + release, [](FakeUi &ui) {
        ui.atTick[60] = [](DialogEvents &d) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            d.OnCancel();
        };
    });
    EXPECT_EQ(o.result, mb::IDCANCEL);
    EXPECT_EQ(o.exit, ExitCode::Canceled);
    EXPECT_TRUE(o.opened.empty());
    ASSERT_FALSE(o.boxes.empty());
    EXPECT_EQ(o.boxes.front().text, "Download canceled");
    // nginx never finished sending the file (its completion field stays empty) and the
    // installer was never asked for.
    ASSERT_TRUE(server().nginx.waitForLog(release + "data.bin 200 \n", 0)) << server().accessLog();
    EXPECT_EQ(countOf(server().accessLog(), release + "data.bin 200 OK"), 0u);
    EXPECT_EQ(countOf(server().accessLog(), release + "setup.exe"), 0u);
}

// A release server that cuts the connection halfway through the first delivery of the files
// named on its command line; it logs "<path> dropped" or "<path> 200" per request.
const char *const kDroppingServer = R"PY(
import os, socket, sys, threading
root, logpath, port, drop = sys.argv[1], sys.argv[2], int(sys.argv[3]), set(sys.argv[4].split(','))
log = open(logpath, 'a', buffering=1)
dropped = set()
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', port)); srv.listen(16)
def handle(c):
    buf = b''
    try:
        while True:
            while b'\r\n\r\n' not in buf:
                d = c.recv(65536)
                if not d: return
                buf += d
            head, buf = buf.split(b'\r\n\r\n', 1)
            path = head.split(b' ')[1].decode()
            full = os.path.join(root, path.lstrip('/'))
            if not os.path.isfile(full):
                log.write('%s 404\n' % path)
                c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'); continue
            data = open(full, 'rb').read()
            top = b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(data)
            name = os.path.basename(path)
            if name in drop and name not in dropped:
                dropped.add(name)
                log.write('%s dropped\n' % path)
                c.sendall(top + data[:len(data) // 2])
                c.shutdown(socket.SHUT_RDWR)
                return
            log.write('%s 200\n' % path)
            c.sendall(top + data)
    except OSError: pass
    finally: c.close()
while True:
    c, _ = srv.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)PY";

TEST_F(DownloaderOverNginx, ConnectionDroppedMidFileIsFetchedAgain)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string data = randomText(1 << 20, 24), setup = "#!/bin/sh\n";
    serve({{"data.bin", data}, {"setup.exe", setup}});
    const fs::path script = tmp.path() / "dropping.py", log = tmp.path() / "dropping.log";
    std::ofstream(script) << kDroppingServer;
    const uint32_t port = testsupport::freeLoopbackPort();
    testsupport::ChildProcess peer;
    ASSERT_TRUE(testsupport::startListening(
        peer, {"python3", script.string(), server().root.string(), log.string(), std::to_string(port), "data.bin"},
        port, tmp.path() / "dropping.err"))
        << readText(tmp.path() / "dropping.err");

    // Should the client give up on its own, the question is answered with Retry.
    Outcome o = run("http://127.0.0.1:" + std::to_string(port) + "/" + release, [](FakeUi &ui) {
        ui.answers = {mb::IDRETRY, mb::IDRETRY};
    });
    EXPECT_EQ(o.exit, ExitCode::Done);
    const std::string requests = readText(log);
    EXPECT_EQ(countOf(requests, release + "data.bin dropped"), 1u) << requests;
    EXPECT_EQ(countOf(requests, release + "data.bin 200"), 1u) << requests;
    EXPECT_TRUE(readText(folder / "data.bin") == data);
    ASSERT_EQ(o.opened.size(), 1u);
    ASSERT_TRUE(openerRan());
    EXPECT_TRUE(readText(snapshot / "data.bin") == data);
}

}  // namespace
