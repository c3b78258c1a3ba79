// The built downloader against nginx over HTTPS on 127.0.0.1, pointed there by
// DOWNLOADER_BASE_URL and trusting the test CA through SSL_CERT_FILE, as a user meets it:
// cancelled on a terminal halfway through a rate-limited file, it stops the transfer at once
// (nginx's access log says how much it sent) and exits 3; on a terminal of tmux it draws no row
// the terminal has to wrap, ends at 100% and redraws on a resize; a refused connection says why
// on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "ExitCode.h"
#include "ProgramDriver.h"
#include "ReleasePki.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kName = "download_jtf_cs_full_2505";
const std::string kBox108 = "[Error] The downloader was unable to reach the server.\n";

// nginx over HTTPS with a certificate of the test set; the release lies at /rel/jtf/cs/full/2505/.
// The access log line is "$uri $status $bytes_sent $request_completion".
class HttpsRelease {
public:
    HttpsRelease(const fs::path &root, const std::string &cert, const std::string &serverLines = "")
        : nginx(config(root, cert, serverLines)), folder(root / "rel" / "jtf" / "cs" / "full" / "2505")
    {
        fs::create_directories(folder);
    }
    static testsupport::NginxConfig config(const fs::path &root, const std::string &cert, const std::string &lines)
    {
        testsupport::TestPki pki(releasePkiDir());
        testsupport::NginxConfig c;
        c.root = root;
        c.logFormat = "$uri $status $bytes_sent $request_completion";
        c.tlsCert = pki.pem(cert);
        c.tlsKey = pki.key(cert);
        c.serverLines = lines;
        return c;
    }
    std::string base() const { return nginx.url("/rel/"); }

    // A manifest listing the files written before it, with their sizes and checksums.
    void addFile(const std::string &name, const std::string &bytes)
    {
        testsupport::writeFileBytes(folder / name, bytes.data(), bytes.size());
        add(name, bytes.size(), checksumOf(bytes));
    }
    // A file of n zero bytes, written sparse: its checksum is the sum of its offsets.
    void addZeros(const std::string &name, uint64_t n)
    {
        std::ofstream(folder / name, std::ios::binary).close();
        fs::resize_file(folder / name, n);
        add(name, n, static_cast<uint32_t>(n * (n - 1) / 2));
    }

    testsupport::NginxServer nginx;
    fs::path folder;

private:
    void add(const std::string &name, uint64_t size, uint32_t sum)
    {
        m_lines += name + "=" + std::to_string(size) + "," + std::to_string(sum) + "\r\n";
        ++m_count;
        // UTF-16LE after its byte-order mark, so that any name can be listed.
        std::string manifest = "\xFF\xFE";
        for (char16_t c : u16("Files=" + std::to_string(m_count) + "\r\n" + m_lines)) {
            manifest += static_cast<char>(c & 0xFF);
            manifest += static_cast<char>(c >> 8);
        }
        testsupport::writeFileBytes(folder / "manifest.dat", manifest.data(), manifest.size());
    }
    std::string m_lines;
    int m_count = 0;
};

class DownloaderOnATerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kDownloaderBinary)) << kDownloaderBinary;
        if (releasePkiDir().empty())
            GTEST_SKIP() << "openssl could not make the test certificates";
        if (testsupport::nginxProgram().empty())
            GTEST_SKIP() << "nginx missing";
        opener = box.tmp.path() / "opener.sh";
        opened = box.tmp.path() / "opened.txt";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
    }

    // The program's environment for a server at base, trusting the test CA only.
    std::string environment(const std::string &base) const
    {
        return box.environment() + " SSL_CERT_FILE='" + (releasePkiDir() / "ca.pem").string() + "' SSL_CERT_DIR='" +
               (box.tmp.path() / "no-certs").string() + "' DOWNLOADER_BASE_URL='" + base +
               "' DOWNLOADER_OPEN_COMMAND='" + opener.string() + "'";
    }

    ProgramSandbox box;
    fs::path opener, opened;
};

// The access-log entry of a request whose uri ends in `uri`, once nginx has written it.
struct Served {
    bool logged = false;
    uint64_t bytesSent = 0;
    std::string completion;
};
Served servedOf(const testsupport::NginxServer &nginx, const std::string &uri)
{
    Served s;
    std::istringstream log(nginx.accessLog());
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex("(\\S+) (\\d+) (\\d+) ?(\\S*)")) &&
            m[1].str().size() >= uri.size() && m[1].str().compare(m[1].str().size() - uri.size(), uri.size(), uri) == 0) {
            s.logged = true;
            s.bytesSent = std::stoull(m[3].str());
            s.completion = m[4].str();
        }
    }
    return s;
}

TEST_F(DownloaderOnATerminal, CancelHalfwayStopsTheTransferAtOnce)
{
    // 100 MiB at 10 MiB/s: ten seconds, cancelled after about five.
    constexpr uint64_t kSize = 100ull << 20, kRate = 10ull << 20;
    HttpsRelease server(box.tmp.path() / "www", "good", "    location /rel/ { limit_rate 10m; }");
    ASSERT_TRUE(server.nginx.up()) << server.nginx.failure();
    server.addZeros("data.bin", kSize);
    server.addFile("setup.exe", "#!/bin/sh\n");

    PtyProgram program(box.install(kName), kName, environment(server.base()) + " TERM=xterm");
    ASSERT_TRUE(program.started());
    const std::smatch half =
        program.readUntilMatch(std::regex("Downloading: data\\.bin \\((4[5-9]|[5-9][0-9])%\\)"), 0, std::chrono::seconds(40));
    ASSERT_FALSE(half.empty()) << program.screen.substr(program.screen.size() > 2000 ? program.screen.size() - 2000 : 0);
    const int percent = std::stoi(half[1].str());
    const auto cancelled = Clock::now();
    program.type("c");

    // The client closes the connection, and only then does nginx log the request.
    Served served;
    while (!(served = servedOf(server.nginx, "/data.bin")).logged && Clock::now() - cancelled < std::chrono::seconds(5))
        program.drain(std::chrono::milliseconds(50));
    const auto stopped = Clock::now() - cancelled;
    ASSERT_TRUE(served.logged) << server.nginx.accessLog();
    EXPECT_LT(stopped, std::chrono::milliseconds(2500));
    EXPECT_NE(served.completion, "OK");
    // What was sent beyond the screen's percent: what the socket buffers hold and a second at
    // the limited rate, far from the rest of the file.
    EXPECT_LT(served.bytesSent, kSize * uint64_t(percent) / 100 + kRate + (12ull << 20))
        << percent << "% shown at the cancel";

    // The box waits for its answer; the transfer has not gone on meanwhile.
    ASSERT_TRUE(program.readUntil("[Varnel Software Downloader] Download canceled")) << program.screen;
    ASSERT_TRUE(program.readUntil("[O]K: "));
    program.drain(std::chrono::milliseconds(1000));
    EXPECT_EQ(occurrencesOf(server.nginx.accessLog(), "/data.bin "), 1u) << server.nginx.accessLog();
    program.type("\r");
    EXPECT_EQ(program.exitCode(), int(ExitCode::Canceled));
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_EQ(server.nginx.accessLog().find("setup.exe"), std::string::npos);
}

std::string readText(const fs::path &p)
{
    const auto bytes = testsupport::readFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// tmux run by the test with a socket and configuration of its own.
class Tmux {
public:
    explicit Tmux(const fs::path &dir) : m_socket((dir / "tmux.sock").string()), m_conf((dir / "tmux.conf").string())
    {
        std::ofstream(m_conf) << "set -g remain-on-exit on\nset -g history-limit 10000\nset -g status off\n";
    }
    ~Tmux() { run("kill-server"); }
    Tmux(const Tmux &) = delete;
    Tmux &operator=(const Tmux &) = delete;

    bool start(const std::string &command, int columns, int rows)
    {
        return testsupport::runCommand("tmux -u -S '" + m_socket + "' -f '" + m_conf + "' new-session -d -s dl -x " +
                                       std::to_string(columns) + " -y " + std::to_string(rows) + " \"" + command +
                                       "\" 2>&1")
                   .exitCode == 0;
    }
    std::string run(const std::string &args) const
    {
        return testsupport::runCommand("tmux -u -S '" + m_socket + "' " + args + " 2>/dev/null").out;
    }
    // The pane as shown (or with its history), each row without trailing blanks; joined: rows
    // the terminal wrapped are put together again.
    std::string capture(bool joined, bool history = false) const
    {
        std::string text = run(std::string("capture-pane -p -t dl") + (joined ? " -J" : "") + (history ? " -S -" : ""));
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += line + "\n";
        }
        return out;
    }
    bool waitFor(const std::string &text, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (capture(false).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string m_socket, m_conf;
};

TEST_F(DownloaderOnATerminal, RowsFitTheTerminalAndTheLastFrameReads100)
{
    if (!testsupport::haveProgram("tmux"))
        GTEST_SKIP() << "tmux missing";
    // Slow enough for a few frames, whose last percent a poll sees is below 100.
    HttpsRelease server(box.tmp.path() / "www", "good", "    location /rel/ { limit_rate 2m; }");
    ASSERT_TRUE(server.nginx.up()) << server.nginx.failure();
    server.addFile("data.bin", std::string(3 << 20, 'd'));
    server.addFile("setup.exe", "#!/bin/sh\n");
    // Last, a name of characters two columns wide each.
    std::string wide;
    for (int i = 0; i < 12; ++i)
        wide += "\u6F22\u5B57";
    server.addFile(wide + ".bin", "wide");

    Tmux tmux(box.tmp.path());
    const fs::path dir = box.install(kName), exitFile = box.tmp.path() / "exit.txt";
    ASSERT_TRUE(tmux.start("cd '" + dir.string() + "' && env -i " + environment(server.base()) +
                               " TERM=tmux-256color ./" + kName + "; echo \\$? >'" + exitFile.string() + "'",
                           80, 40));
    ASSERT_TRUE(tmux.waitFor("[O]K:")) << tmux.capture(false);
    std::string screen = tmux.capture(false);
    ASSERT_NE(screen.find("[Download complete] Download complete. Press OK to start installer."), std::string::npos)
        << screen;
    // One dialog, drawn over in place, its last frame the finished release.
    EXPECT_EQ(occurrencesOf(screen, "Downloading Varnel Terrafolio 2025 Version 25.05"), 1u) << screen;
    EXPECT_NE(screen.find("] 100%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Downloading: " + wide + ".bin (100%)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Avanzamento tot.: 3/3 MB"), std::string::npos) << screen;
    // Nothing the program ever printed needed the terminal to wrap it.
    EXPECT_EQ(tmux.capture(true, true), tmux.capture(false, true));

    // Narrower than the key row and the box's text: the rows are cut, the box's text broken
    // into rows, still without a wrap by the terminal.
    tmux.run("resize-window -t dl -x 50 -y 40");
    ASSERT_TRUE(tmux.waitFor("c or Esc: Cancel  a: About Varnel Software Downlo\u2026")) << tmux.capture(false);
    ASSERT_TRUE(tmux.waitFor("[O]K:")) << tmux.capture(false);
    screen = tmux.capture(false);
    EXPECT_EQ(occurrencesOf(screen, "Downloading Varnel Terrafolio 2025 Version 25.05"), 1u) << screen;
    // 13 columns of text and 18 wide characters leave the ellipsis the fiftieth column.
    EXPECT_NE(screen.find("Downloading: " + wide.substr(0, 18 * 3) + "\u2026\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[Download complete] Download complete. Press OK to\nstart installer."), std::string::npos)
        << screen;
    EXPECT_EQ(tmux.capture(true), screen);

    tmux.run("send-keys -t dl Enter");
    std::string status;
    for (int i = 0; i < 100 && (status = readText(exitFile)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(status, "0\n");
    std::ifstream in(opened);
    std::string started;
    std::getline(in, started);
    EXPECT_EQ(started, (box.downloads() / "setup.exe").string());
}

TEST_F(DownloaderOnATerminal, AFailureToConnectSaysWhyOnStandardError)
{
    struct Case {
        const char *cert;  // served by nginx; none: nothing listens
        const char *reason;
    } cases[] = {
        {"wronghost", "The server certificate does not name this IP address."},
        {"unknownroot", "Unable to build certificate chain to root.."},
        {nullptr, "Connection rejected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cert ? c.cert : "nothing listening");
        fs::remove_all(box.downloads());
        std::unique_ptr<HttpsRelease> server;
        std::string base = "https://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/rel/";
        if (c.cert) {
            server = std::make_unique<HttpsRelease>(box.tmp.path() / c.cert, c.cert);
            ASSERT_TRUE(server->nginx.up()) << server->nginx.failure();
            server->addFile("setup.exe", "#!/bin/sh\n");
            base = server->base();
        }
        const fs::path dir = box.install(kName), err = box.tmp.path() / "stderr.txt";
        auto r = testsupport::runCommand("cd '" + dir.string() + "' && env -i " + environment(base) + " ./" + kName +
                                         " </dev/null 2>'" + err.string() + "'");
        EXPECT_EQ(r.exitCode, int(ExitCode::DownloadFailed));
        // The box keeps its text; the reason is the one line on standard error.
        EXPECT_NE(r.out.find(kBox108), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_EQ(readText(err), std::string(c.reason) + "\n");
        // The log keeps the client's whole account.
        EXPECT_NE(box.log().find(c.reason), std::string::npos);
        EXPECT_NE(box.log().find("Failed."), std::string::npos);
        if (server) {  // refused before any request
            EXPECT_EQ(server->nginx.accessLog().find("/rel/"), std::string::npos);
        }
    }
}

}  // namespace
