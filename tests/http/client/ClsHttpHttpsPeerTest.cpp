// The HTTP object over TLS against real servers, with certificate verification on and a local
// CA that the system roots take from SSL_CERT_FILE: downloads from nginx over https, redirects
// between a plain and a TLS nginx, the connection pool keyed by the TLS settings (nginx logs
// its connection numbers), CONNECT through tinyproxy then TLS, the retry without TLS 1.3 when
// a server drops or cuts a TLS 1.3 hello, and OcspCheck against a live `openssl ocsp` responder.
// The certificates are made once per test process: the OCSP ones name the responder's port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/ScriptServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TestPki;

namespace {

std::string readText(const fs::path &p)
{
    const auto bytes = testsupport::readFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct X {
    explicit X(const std::string &utf8) { s.setFromUtf8(utf8.c_str()); }
    operator XString &() { return s; }
    XString s;
};

struct Http {
    ClsHttp *h = ClsHttp::createNew();
    Http() { h->m_requireSslCertVerify = 1; }
    ~Http() { h->decRefCount(); }
    ClsHttp *operator->() { return h; }
    std::string log() { return testsupport::logText(h->m_log); }
    bool download(const std::string &url, const fs::path &local) { return h->Download(X(url), X(local.string()), nullptr); }
    bool get(const std::string &url, std::string &body)
    {
        DataBuffer b;
        const bool ok = h->QuickGet(X(url), b, nullptr);
        body.assign(reinterpret_cast<const char *>(b.getData()), b.getSize());
        return ok;
    }
};

// One CA for the process: a server certificate for localhost and 127.0.0.1, and three leaves
// whose OCSP address is the responder's port (good, revoked, unknown to the responder).
struct Pki {
    testsupport::TempDir dir;
    TestPki pki{dir.path()};
    uint32_t ocspPort = testsupport::freeLoopbackPort();
    bool ok = false;
    Pki()
    {
        if (!testsupport::haveProgram("openssl") || ocspPort == 0)
            return;
        const std::string aia = "\nauthorityInfoAccess=OCSP;URI:http://127.0.0.1:" + std::to_string(ocspPort);
        const std::string server = TestPki::serverExt("DNS:localhost,IP:127.0.0.1");
        ok = pki.selfSigned("ca", {"/CN=Https Test CA", TestPki::caExt()}) &&
             pki.issue("server", "ca", {"/CN=localhost", server}) &&
             pki.issue("good", "ca", {"/CN=localhost", server + aia}) &&
             pki.issue("revoked", "ca", {"/CN=localhost", server + aia}) && pki.revoke("revoked", "ca") &&
             pki.issueOutsideIndex("unknown", "ca", {"/CN=localhost", server + aia});
    }
};

Pki &pki()
{
    static Pki p;
    return p;
}

// A plain and a TLS nginx over one folder; /hop answers 302 to big.bin on the scheme and port
// its query names. The log shows the scheme, the request, nginx's connection number and the
// TLS version of each request.
struct Servers {
    testsupport::TempDir root;
    std::string big;
    std::unique_ptr<testsupport::NginxServer> tls, plain;
    Servers()
    {
        const auto bytes = testsupport::randomBytes(2 * 1024 * 1024 + 3, 77);
        big.assign(bytes.begin(), bytes.end());
        testsupport::writeFileBytes(root.path() / "big.bin", big.data(), big.size());
        testsupport::writeFileBytes(root.path() / "small.txt", "small\n", 6);
        testsupport::NginxConfig c;
        c.root = root.path();
        c.logFormat = "$scheme|$request|$connection|$ssl_protocol|$status";
        c.serverLines = "    ssl_protocols TLSv1.2 TLSv1.3;\n"
                        "    location = /hop { return 302 $arg_scheme://127.0.0.1:$arg_port/big.bin; }\n";
        plain = std::make_unique<testsupport::NginxServer>(c);
        c.tlsCert = pki().pki.pem("server");
        c.tlsKey = pki().pki.key("server");
        tls = std::make_unique<testsupport::NginxServer>(c);
    }
};

Servers &servers()
{
    static Servers s;
    return s;
}

class HttpsPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pki().ok)
            GTEST_SKIP() << "openssl could not make the test certificates";
        if (testsupport::nginxProgram().empty())
            GTEST_SKIP() << "nginx missing";
        // Read once, at the first use of the system roots in this process.
        setenv("SSL_CERT_FILE", pki().pki.pem("ca").string().c_str(), 1);
        setenv("SSL_CERT_DIR", (out.path() / "no-dir").string().c_str(), 1);
        ASSERT_TRUE(servers().tls->up() && servers().plain->up()) << servers().tls->failure();
    }
    // The access-log lines written since `mark`, waiting for the one that names `needle`.
    static std::vector<std::string> logLines(testsupport::NginxServer &n, size_t mark, const std::string &needle)
    {
        n.waitForLog(needle, mark);
        std::vector<std::string> lines;
        std::istringstream in(n.accessLog().substr(mark));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    testsupport::TempDir out;
};

}  // namespace

// Download of an https address, and redirects both ways between http and https: the bytes on
// disk are the file's, and each server saw what it should.
TEST_F(HttpsPeer, DownloadsAndRedirectsBetweenHttpAndHttps)
{
    Servers &s = servers();
    const std::string tlsPort = std::to_string(s.tls->port()), plainPort = std::to_string(s.plain->port());
    struct Case {
        const char *name;
        std::string url;
        const char *plainSaw;  // in the plain server's log; empty: nothing
        const char *tlsSaw;
    } cases[] = {
        {"https", "https://127.0.0.1:" + tlsPort + "/big.bin", "", "https|GET /big.bin HTTP/1.1|"},
        {"http to https", "http://127.0.0.1:" + plainPort + "/hop?scheme=https&port=" + tlsPort,
         "http|GET /hop?scheme=https", "https|GET /big.bin HTTP/1.1|"},
        {"https to http", "https://127.0.0.1:" + tlsPort + "/hop?scheme=http&port=" + plainPort,
         "http|GET /big.bin HTTP/1.1|", "https|GET /hop?scheme=http"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t plainMark = s.plain->accessLog().size(), tlsMark = s.tls->accessLog().size();
        Http h;
        const fs::path local = out.path() / "big.bin";
        ASSERT_TRUE(h.download(c.url, local)) << h.log();
        EXPECT_TRUE(readText(local) == s.big);
        if (*c.plainSaw)
            EXPECT_TRUE(s.plain->waitForLog(c.plainSaw, plainMark)) << s.plain->accessLog().substr(plainMark);
        else
            EXPECT_EQ(s.plain->accessLog().size(), plainMark);
        EXPECT_TRUE(s.tls->waitForLog(c.tlsSaw, tlsMark)) << s.tls->accessLog().substr(tlsMark);
        fs::remove(local);
    }
}

// A pooled TLS connection carries the next request only when the TLS settings are the same:
// nginx's connection number repeats for equal settings and changes for a TLS 1.2-only request;
// the first connection is still there for the settings it was made under.
TEST_F(HttpsPeer, PoolReusesATlsConnectionOnlyUnderTheSameSettings)
{
    Servers &s = servers();
    const std::string url = "https://127.0.0.1:" + std::to_string(s.tls->port()) + "/small.txt";
    Http h;
    const size_t mark = s.tls->accessLog().size();
    for (const uint32_t protocol : {0u, 0u, 33u, 0u}) {
        h->m_tlsProtocol = protocol;
        std::string body;
        ASSERT_TRUE(h.get(url, body)) << h.log();
        EXPECT_EQ(body, "small\n");
    }
    std::vector<std::string> lines;
    // nginx writes a line after the response went out: the last one can lag behind our read.
    for (int wait = 0; wait < 100 && lines.size() < 4; ++wait) {
        if (wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lines = logLines(*s.tls, mark, "GET /small.txt");
    }
    ASSERT_EQ(lines.size(), 4u) << s.tls->accessLog().substr(mark);
    auto field = [](const std::string &line, int n) {
        std::istringstream in(line);
        std::string f;
        for (int i = 0; i <= n; ++i)
            std::getline(in, f, '|');
        return f;
    };
    EXPECT_EQ(field(lines[0], 2), field(lines[1], 2));
    EXPECT_NE(field(lines[0], 2), field(lines[2], 2));
    EXPECT_EQ(field(lines[0], 2), field(lines[3], 2));
    EXPECT_EQ(field(lines[0], 3), "TLSv1.3");
    EXPECT_EQ(field(lines[2], 3), "TLSv1.2");
}

// An https download through an HTTP proxy: CONNECT to the origin, then TLS inside the tunnel.
TEST_F(HttpsPeer, ProxyConnectThenTls)
{
    if (!testsupport::haveProgram("tinyproxy"))
        GTEST_SKIP() << "tinyproxy missing";
    testsupport::TempDir dir;
    testsupport::ChildProcess proxy;
    uint32_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const uint32_t p = testsupport::freeLoopbackPort();
        std::ofstream(dir.path() / "tinyproxy.conf") << "User nobody\nGroup nogroup\nPort " << p
                                                     << "\nListen 127.0.0.1\nTimeout 60\nLogLevel Connect\n"
                                                     << "MaxClients 20\nAllow 127.0.0.1\n";
        if (testsupport::startListening(proxy, {"tinyproxy", "-d", "-c", (dir.path() / "tinyproxy.conf").string()}, p,
                                        dir.path() / "stderr.log"))
            port = p;
    }
    ASSERT_NE(port, 0u) << readText(dir.path() / "stderr.log");

    Servers &s = servers();
    const size_t mark = s.tls->accessLog().size();
    Http h;
    h->m_httpProxyHost.setString("127.0.0.1");
    h->m_httpProxyPort = port;
    const fs::path local = out.path() / "big.bin";
    ASSERT_TRUE(h.download("https://127.0.0.1:" + std::to_string(s.tls->port()) + "/big.bin", local)) << h.log();
    EXPECT_TRUE(readText(local) == s.big);
    EXPECT_TRUE(has(readText(dir.path() / "stderr.log"), "CONNECT 127.0.0.1:" + std::to_string(s.tls->port())))
        << readText(dir.path() / "stderr.log");
    EXPECT_TRUE(s.tls->waitForLog("https|GET /big.bin HTTP/1.1|", mark)) << s.tls->accessLog().substr(mark);
}

// A relay in front of two openssl servers that, for a ClientHello offering TLS 1.3, either
// closes at once (no ServerHello: code 103) or passes the ServerHello and then cuts the flight
// (code 127); a hello without TLS 1.3 goes whole to a TLS 1.2 server. The client retries once
// without TLS 1.3, unless its settings allow nothing below it.
const char *kRelay = R"PY(
import os, socket, sys, threading
folder, mode, port13, port12 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def readn(c, k):
    b = b''
    while len(b) < k:
        x = c.recv(k - len(b))
        if not x:
            return None
        b += x
    return b
def offers13(hello):
    p = 9 + 2 + 32
    p += 1 + hello[p]
    p += 2 + (hello[p] << 8 | hello[p + 1])
    p += 1 + hello[p]
    end = p + 2 + (hello[p] << 8 | hello[p + 1])
    p += 2
    while p < end:
        t, n = hello[p] << 8 | hello[p + 1], hello[p + 2] << 8 | hello[p + 3]
        if t == 43 and b'\x03\x04' in hello[p + 5:p + 4 + n]:
            return True
        p += 4 + n
    return False
def pump(a, b):
    try:
        while True:
            x = a.recv(65536)
            if not x:
                break
            b.sendall(x)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def log(text):
    with open(os.path.join(folder, 'log'), 'a') as f:
        f.write(text + '\n')
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(8)
open(os.path.join(folder, 'port'), 'w').write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    h = readn(c, 5)
    hello = h + readn(c, h[3] << 8 | h[4]) if h else None
    if not hello:
        c.close()
        continue
    if offers13(hello):
        log('hello13')
        if mode == 'cut':
            b = socket.create_connection(('127.0.0.1', port13))
            b.sendall(hello)
            r = readn(b, 5)
            c.sendall(r + readn(b, r[3] << 8 | r[4]))
            b.close()
        c.close()
        continue
    log('hello12')
    b = socket.create_connection(('127.0.0.1', port12))
    b.sendall(hello)
    threading.Thread(target=pump, args=(c, b), daemon=True).start()
    threading.Thread(target=pump, args=(b, c), daemon=True).start()
)PY";

TEST_F(HttpsPeer, RetryWithoutTls13AfterNoServerHelloOrACutFlight)
{
    const std::string cert = pki().pki.pem("server").string(), key = pki().pki.key("server").string();
    testsupport::TempDir dir;
    testsupport::ChildProcess s13, s12;
    const uint32_t p13 = testsupport::freeLoopbackPort();
    ASSERT_TRUE(testsupport::startListening(s13, {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(p13),
                                                  "-www", "-tls1_3", "-cert", cert, "-key", key},
                                            p13, dir.path() / "s13.txt"));
    const uint32_t p12 = testsupport::freeLoopbackPort();
    ASSERT_TRUE(testsupport::startListening(s12, {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(p12),
                                                  "-www", "-tls1_2", "-cert", cert, "-key", key},
                                            p12, dir.path() / "s12.txt"));
    struct Case {
        const char *mode;
        uint32_t protocol;
        bool retried;
        const char *relaySaw;
    } cases[] = {
        {"drop", 0, true, "hello13\nhello12\n"},
        {"cut", 0, true, "hello13\nhello12\n"},
        {"drop", 34, false, "hello13\n"},  // TLS 1.3 only: nothing to fall back to
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.protocol);
        testsupport::ScriptServer relay;
        ASSERT_TRUE(relay.start(kRelay, {relay.dir().string(), c.mode, std::to_string(p13), std::to_string(p12)}));
        Http h;
        h->m_requireSslCertVerify = 0;
        h->m_tlsProtocol = c.protocol;
        std::string body;
        const bool ok = h.get("https://127.0.0.1:" + std::to_string(relay.port()) + "/", body);
        EXPECT_EQ(ok, c.retried) << h.log();
        EXPECT_EQ(has(h.log(), "Failed to read the TLS server hello.  Retry without TLS 1.3"), c.retried) << h.log();
        if (c.retried) {
            EXPECT_TRUE(has(body, "Protocol  : TLSv1.2")) << body;
        }
        EXPECT_EQ(relay.log(), c.relaySaw);
    }
}

// OcspCheck fetches the server's certificate, asks the responder its OCSP address names and
// believes the signed answer: 0 good, 1 revoked, 2 unknown.
TEST_F(HttpsPeer, OcspCheckAgainstALiveResponder)
{
    TestPki &p = pki().pki;
    testsupport::TempDir dir;
    testsupport::ChildProcess responder;
    const uint32_t port = pki().ocspPort;
    // Its readiness shows in its output: a connection that closes unheard (a probe) would leave
    // this responder waiting on it for good.
    ASSERT_TRUE(responder.start({"openssl", "ocsp", "-index", p.index("ca").string(), "-port", std::to_string(port),
                                 "-ignore_err", "-CA", p.pem("ca").string(), "-rsigner", p.pem("ca").string(), "-rkey",
                                 p.key("ca").string(), "-nmin", "5"},
                                dir.path() / "ocsp.txt"));
    for (int wait = 0; wait < 400 && !has(readText(dir.path() / "ocsp.txt"), "waiting for OCSP client"); ++wait) {
        ASSERT_TRUE(responder.running()) << readText(dir.path() / "ocsp.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(has(readText(dir.path() / "ocsp.txt"), "waiting for OCSP client")) << readText(dir.path() / "ocsp.txt");
    const std::map<std::string, int> cases = {{"good", 0}, {"revoked", 1}, {"unknown", 2}};
    for (const auto &[name, status] : cases) {
        SCOPED_TRACE(name);
        testsupport::ChildProcess server;
        const uint32_t sp = testsupport::freeLoopbackPort();
        ASSERT_TRUE(testsupport::startListening(server,
                                                {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(sp),
                                                 "-www", "-cert", p.pem(name).string(), "-key", p.key(name).string()},
                                                sp, dir.path() / (name + ".txt")));
        Http h;
        h->m_options.m_readTimeoutMs = 10000;
        EXPECT_EQ(h->OcspCheck(X("127.0.0.1"), static_cast<int>(sp), nullptr), status) << h.log();
    }
}
