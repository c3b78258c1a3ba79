// The exchange against a scripted python3 peer (exact framing bytes, stalls, resets, a huge
// header) and against nginx (files up to 8 MiB, keep-alive, keepalive_requests 1, gzip).
#include <gtest/gtest.h>

#include <string>

#include "HttpConnectionRcPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpResult.h"
#include "http/message/HttpRequestData.h"
#include "net/SocketParams.h"
#include "services/Output.h"
#include "support/TestSupport.h"

namespace {

struct Exchange {
    bool ok = false;  // header and body both read
    bool headerOk = false;
    int status = 0;
    std::string body;
    std::string log;
};

class Client {
public:
    explicit Client(uint32_t port) : m_port(port) {}

    Exchange get(const std::string &path, int readTimeoutMs = 60000, const std::string &extraHeader = "")
    {
        Exchange ex;
        _ovLogger log;
        log.m_verbose = true;
        m_options.m_readTimeoutMs = readTimeoutMs;
        SocketParams params(nullptr);
        orvane::StringBuffer host("127.0.0.1");
        if (!openHttpConnection(m_conn, m_options, m_settings, host, static_cast<int32_t>(m_port), false, false, params,
                                log)) {
            ex.log = testsupport::logText(log);
            return ex;
        }
        orvane::StringBuffer req;
        req.append(("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeader + "\r\n").c_str());
        DataBuffer headerBytes;
        if (sendRequestHeader(m_conn, req, 5000, params, m_settings, log) &&
            readResponseHeader(m_conn, m_options, nullptr, headerBytes, params, log) &&
            m_result.m_header.setFromBytes(headerBytes, log)) {
            ex.headerOk = true;
            ex.status = m_result.m_header.getStatusCode();
            DataBuffer body;
            OutputDataBuffer out(&body);
            ex.ok = readResponseBody(m_conn, m_options, m_result, nullptr, out, false, params, log);
            ex.body.assign(reinterpret_cast<const char *>(body.getData()), body.getSize());
            if (ex.ok)
                checkCloseConnection(m_conn, false, m_options, m_result, nullptr, log);
        }
        ex.log = testsupport::logText(log);
        return ex;
    }

    HttpConnectionRc m_conn;
    HttpControl m_options;
    _clsTls m_settings;
    HttpResult m_result;

private:
    uint32_t m_port;
};

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 251);
    return s;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class HttpWirePeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new httpwire::ChildPeer();
        if (!s_peer->startPython(std::string(ORVANE_SOURCE_DIR) + "/tests/http/client/HttpWirePeer.py")) {
            delete s_peer;
            s_peer = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_peer)
            GTEST_SKIP() << "python3 peer did not start";
    }
    static uint32_t port() { return s_peer->port(); }
    static httpwire::ChildPeer *s_peer;
};
httpwire::ChildPeer *HttpWirePeerTest::s_peer = nullptr;

TEST_F(HttpWirePeerTest, BodiesByEachFramingAndKeepAlive)
{
    struct Case {
        const char *path;
        int status;
        std::string body;
        bool staysOpen;
    };
    const Case cases[] = {
        {"/cl", 200, "hello", true},
        // Chunk extension ignored; trailer fields read and dropped, so the connection stays usable.
        {"/chunked_ext", 200, std::string(26, 'a') + "xyz", true},
        // The last coding decides: "gzip, chunked" is chunked (the gzip coding is the caller's).
        {"/gzip_chunked", 200, "abcdefg", true},
        {"/chunked_lf", 200, "abc", true},
        {"/lf_only", 200, "abc", true},
        {"/big_header", 200, "ok", true},
        // 204 never has a body even with a Content-Length.
        {"/s204", 204, "", true},
        // A 404 without length and without "close" has no body.
        {"/s404_nolen", 404, "", true},
        // An HTTP/1.0 answer without a connection field leaves the connection open.
        {"/http10", 200, "hi", true},
        {"/conn_close_cl", 200, "hi", false},
        {"/s404_close", 404, "not here", false},
        {"/close_nolen", 200, pattern(300000), false},
    };
    // One client for the whole table: a response that left bytes behind would break the next.
    Client c(port());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        const Exchange ex = c.get(k.path);
        ASSERT_TRUE(ex.ok) << ex.log;
        EXPECT_EQ(k.status, ex.status);
        EXPECT_EQ(k.body, ex.body);
        EXPECT_EQ(k.staysOpen, !c.m_conn.isClosed()) << ex.log;
    }
}

TEST_F(HttpWirePeerTest, ReusedConnectionIsNotReopened)
{
    Client c(port());
    ASSERT_TRUE(c.get("/cl").ok);
    EXPECT_TRUE(c.m_conn.m_newlyConnected);
    const Exchange second = c.get("/chunked_ext");
    ASSERT_TRUE(second.ok) << second.log;
    EXPECT_FALSE(c.m_conn.m_newlyConnected);
    EXPECT_TRUE(has(second.log, "Using existing connection."));
}

TEST_F(HttpWirePeerTest, CutOrStalledBodiesFail)
{
    struct Case {
        const char *path;
        const char *message;
    };
    const Case cases[] = {
        // No length: only a real close ends the body; a time-out or a reset is a failure.
        {"/stall_nolen", "The server neither closed the connection nor sent more data"},
        {"/reset_nolen", "The connection failed before the server closed it"},
        {"/reset_cl", "Failed to read response body to output."},
        {"/stall_cl", "Failed to read response body to output."},
        {"/chunk_bad_crlf", "chunk response error 2"},
        {"/chunk_cut", "Failed to read chunk data."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        Client c(port());
        const Exchange ex = c.get(k.path, 400);
        ASSERT_TRUE(ex.headerOk) << ex.log;
        EXPECT_FALSE(ex.ok);
        EXPECT_TRUE(has(ex.log, k.message)) << ex.log;
        EXPECT_TRUE(c.m_conn.isClosed());
    }
}

TEST_F(HttpWirePeerTest, PartialBodyBeforeStallIsDeliveredButFails)
{
    Client c(port());
    const Exchange ex = c.get("/stall_nolen", 300);
    EXPECT_FALSE(ex.ok);
    EXPECT_EQ("partial", ex.body);
}

TEST_F(HttpWirePeerTest, HugeHeaderIsRefusedWithAClearError)
{
    Client c(port());
    const Exchange ex = c.get("/huge_header", 5000);
    EXPECT_FALSE(ex.headerOk);
    EXPECT_TRUE(has(ex.log, "Response header exceeds the maximum size.")) << ex.log.substr(0, 2000);
    EXPECT_TRUE(c.m_conn.m_readFailed);
    EXPECT_TRUE(c.m_conn.isClosed());
}

TEST_F(HttpWirePeerTest, MaxResponseSizeRefusesBeforeReading)
{
    Client c(port());
    c.m_options.m_maxResponseSize = 4;
    Exchange ex = c.get("/cl");
    EXPECT_FALSE(ex.ok);
    EXPECT_TRUE(has(ex.log, "Response body larger than MaxResponseSize property set by application."));
    Client d(port());
    d.m_options.m_maxResponseSize = 20;
    ex = d.get("/chunked_ext");
    EXPECT_FALSE(ex.ok);
    EXPECT_TRUE(has(ex.log, "Chunked response is too large."));
}

TEST_F(HttpWirePeerTest, RequestBodiesOfEachKindReachThePeer)
{
    testsupport::TempDir dir;
    const std::string fileData = pattern(100000);
    const std::filesystem::path file = dir.path() / "body.bin";
    testsupport::writeFileBytes(file, fileData.data(), fileData.size());
    struct Case {
        int kind;
        std::string expected;
    };
    const Case cases[] = {{4, pattern(70000)}, {3, fileData}, {2, "a=1&b=two"}, {5, "raw multipart bytes"}};
    Client c(port());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        HttpRequestData body;
        body.m_body.append(k.expected.data(), static_cast<uint32_t>(k.expected.size()));
        body.m_bodyFile.setFromUtf8(file.string().c_str());
        body.m_length = static_cast<int64_t>(fileData.size());
        body.m_encodedItems.setString(k.expected.c_str());
        _ovLogger log;
        SocketParams params(nullptr);
        orvane::StringBuffer host("127.0.0.1");
        ASSERT_TRUE(openHttpConnection(c.m_conn, c.m_options, c.m_settings, host, static_cast<int32_t>(port()), false,
                                       false, params, log));
        orvane::StringBuffer req;
        req.append(
            ("POST /echo_body HTTP/1.1\r\nContent-Length: " + std::to_string(k.expected.size()) + "\r\n\r\n").c_str());
        ASSERT_TRUE(sendRequestHeader(c.m_conn, req, 5000, params, c.m_settings, log));
        ASSERT_TRUE(sendRequestBody(c.m_conn, false, k.kind, &body, 5000, params, c.m_settings, log))
            << testsupport::logText(log);
        DataBuffer headerBytes;
        ASSERT_TRUE(readResponseHeader(c.m_conn, c.m_options, &c.m_conn.m_received, headerBytes, params, log));
        ASSERT_TRUE(c.m_result.m_header.setFromBytes(headerBytes, log));
        DataBuffer echoed;
        OutputDataBuffer out(&echoed);
        ASSERT_TRUE(readResponseBody(c.m_conn, c.m_options, c.m_result, &c.m_conn.m_received, out, false, params, log));
        EXPECT_TRUE(k.expected == std::string(reinterpret_cast<const char *>(echoed.getData()), echoed.getSize()));
    }
    // Nothing is sent for kind 0 or when skipping.
    HttpRequestData none;
    _ovLogger log;
    SocketParams params(nullptr);
    EXPECT_TRUE(sendRequestBody(c.m_conn, false, 0, &none, 5000, params, c.m_settings, log));
    EXPECT_TRUE(sendRequestBody(c.m_conn, true, 4, &none, 5000, params, c.m_settings, log));
}

TEST_F(HttpWirePeerTest, HostKeyIsTheBareLowerCaseName)
{
    HttpConnectionRc conn;
    HttpControl options;
    _clsTls settings;
    SocketParams params(nullptr);
    _ovLogger log;
    ASSERT_TRUE(openHttpConnection(conn, options, settings, orvane::StringBuffer("HTTP://127.0.0.1:999/x/"),
                                   static_cast<int32_t>(port()), false, false, params, log));
    EXPECT_STREQ("127.0.0.1", conn.getHost().getString());
    EXPECT_TRUE(conn.m_newlyConnected);
    // A connection closed behind the pool's back reconnects at the next open.
    quickCloseHttpConnection(conn, nullptr, log, false);
    EXPECT_TRUE(conn.isClosed());
    ASSERT_TRUE(openHttpConnection(conn, options, settings, orvane::StringBuffer("127.0.0.1"),
                                   static_cast<int32_t>(port()), false, false, params, log));
    EXPECT_TRUE(conn.m_newlyConnected);
}

TEST_F(HttpWirePeerTest, PlainRequestThroughAnHttpProxyUsesNoTunnel)
{
    Client c(80);
    c.m_settings.m_httpProxyHost.setString("127.0.0.1");
    c.m_settings.m_httpProxyPort = port();
    _ovLogger log;
    SocketParams params(nullptr);
    // The target is unreachable on purpose: only the proxy (the peer) can answer.
    ASSERT_TRUE(openHttpConnection(c.m_conn, c.m_options, c.m_settings, orvane::StringBuffer("origin.invalid"), 80,
                                   false, false, params, log))
        << testsupport::logText(log);
    EXPECT_TRUE(has(testsupport::logText(log), "Connecting to the HTTP proxy without using a CONNECT tunnel."));
    EXPECT_FALSE(c.m_options.m_throughConnectTunnel);
    EXPECT_FALSE(c.m_conn.isTunnel());
    EXPECT_STREQ("origin.invalid", c.m_conn.getHost().getString());
    EXPECT_STREQ("127.0.0.1", c.m_conn.m_httpProxyHost.getString());
    orvane::StringBuffer req("GET http://origin.invalid/cl HTTP/1.1\r\nHost: origin.invalid\r\n\r\n");
    DataBuffer header;
    ASSERT_TRUE(sendRequestHeader(c.m_conn, req, 5000, params, c.m_settings, log));
    ASSERT_TRUE(readResponseHeader(c.m_conn, c.m_options, nullptr, header, params, log));
    ASSERT_TRUE(c.m_result.m_header.setFromBytes(header, log));
    DataBuffer body;
    OutputDataBuffer out(&body);
    ASSERT_TRUE(readResponseBody(c.m_conn, c.m_options, c.m_result, nullptr, out, false, params, log));
    EXPECT_EQ(5u, body.getSize());
}

TEST(HttpConnectionRcTest, PortWarningsAreLoggedBeforeConnecting)
{
    HttpConnectionRc conn;
    HttpControl options;
    _clsTls settings;
    SocketParams params(nullptr);
    _ovLogger log;
    openHttpConnection(conn, options, settings, orvane::StringBuffer("127.0.0.1"), 443, false, false, params, log);
    EXPECT_TRUE(has(testsupport::logText(log), "No SSL on port 443 is probably incorrect!  Normally HTTP on port 80 "
                                               "is non-SSL and port 443 is for SSL."));
}

TEST(HttpConnectionRcTest, ConnectRefusedFailsAndStaysClosed)
{
    HttpConnectionRc conn;
    HttpControl options;
    _clsTls settings;
    settings.m_connectTimeoutMs = 2000;
    SocketParams params(nullptr);
    _ovLogger log;
    orvane::StringBuffer host("HTTP://LocalHost:1234/x");
    EXPECT_FALSE(openHttpConnection(conn, options, settings, host, static_cast<int32_t>(httpwire::freePort()), false,
                                    false, params, log));
    EXPECT_TRUE(conn.isClosed());
    EXPECT_FALSE(conn.m_newlyConnected);
}

// ---------------------------------------------------------------- nginx

class HttpWireNginxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveProgram("nginx"))
            GTEST_SKIP() << "nginx is not installed";
        m_root = m_dir.path() / "root";
        std::filesystem::create_directories(m_root);
    }
    std::filesystem::path m_root;
    testsupport::TempDir m_dir;
};

TEST_F(HttpWireNginxTest, FilesKeepAliveAndCurlAgree)
{
    const size_t sizes[] = {0, 1, 4095, 4096, 65537, 8u << 20};
    for (size_t n : sizes) {
        const std::string data = pattern(n + 7).substr(7);
        testsupport::writeFileBytes(m_root / ("f" + std::to_string(n)), data.data(), data.size());
    }
    httpwire::NginxPeer nginx(m_dir.path() / "nginx", m_root, "");
    ASSERT_TRUE(nginx.ok());
    Client c(nginx.port());
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const Exchange ex = c.get("/f" + std::to_string(n));
        ASSERT_TRUE(ex.ok) << ex.log;
        EXPECT_EQ(200, ex.status);
        const std::string curl = testsupport::runCommand("curl -s http://127.0.0.1:" + std::to_string(nginx.port()) +
                                                         "/f" + std::to_string(n))
                                     .out;
        EXPECT_TRUE(ex.body == curl);
        EXPECT_EQ(n, ex.body.size());
        EXPECT_FALSE(c.m_conn.isClosed());
    }
    const Exchange missing = c.get("/nothing");
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(404, missing.status);
    // Every request went over the one connection that stayed open.
    EXPECT_FALSE(c.m_conn.m_newlyConnected);
}

TEST_F(HttpWireNginxTest, KeepaliveRequestsOneClosesAfterEachResponse)
{
    testsupport::writeFileBytes(m_root / "a", "abc", 3);
    httpwire::NginxPeer nginx(m_dir.path() / "nginx", m_root, "keepalive_requests 1;");
    ASSERT_TRUE(nginx.ok());
    Client c(nginx.port());
    for (int i = 0; i < 3; ++i) {
        const Exchange ex = c.get("/a");
        ASSERT_TRUE(ex.ok) << ex.log;
        EXPECT_EQ("abc", ex.body);
        EXPECT_TRUE(c.m_conn.isClosed());
        EXPECT_TRUE(c.m_conn.m_newlyConnected);
    }
}

TEST_F(HttpWireNginxTest, GzipChunkedBodyMatchesCurlRawBytes)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\n";
    testsupport::writeFileBytes(m_root / "t.txt", text.data(), text.size());
    httpwire::NginxPeer nginx(m_dir.path() / "nginx", m_root,
                              "gzip on; gzip_types text/plain; gzip_min_length 1; types { text/plain txt; }");
    ASSERT_TRUE(nginx.ok());
    Client c(nginx.port());
    const Exchange ex = c.get("/t.txt", 60000, "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(ex.ok) << ex.log;
    EXPECT_TRUE(c.m_result.m_header.hasFieldWithValue("Transfer-Encoding", "chunked"));
    const std::string curl = testsupport::runCommand("curl -s --raw -H 'Accept-Encoding: gzip' http://127.0.0.1:" +
                                                     std::to_string(nginx.port()) + "/t.txt")
                                 .out;
    // curl --raw keeps the chunk framing; python3 removes it to compare the payloads.
    const std::string dechunked =
        testsupport::runCommand("python3 -c \"import sys\nd=sys.stdin.buffer.read();o=b''\nwhile True:\n "
                                "l,d=d.split(b'\\r\\n',1);n=int(l.split(b';')[0],16)\n if n==0: break\n "
                                "o+=d[:n];d=d[n+2:]\nsys.stdout.buffer.write(o)\"",
                                curl)
            .out;
    ASSERT_FALSE(dechunked.empty());
    EXPECT_TRUE(ex.body == dechunked);
    const std::string plain =
        testsupport::runCommand(
            "python3 -c \"import sys,gzip;sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))\"", ex.body)
            .out;
    EXPECT_TRUE(plain == text);
}

}  // namespace
