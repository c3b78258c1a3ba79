// Answers that bend the HTTP/1.1 rules, sent byte for byte by the scripted python3 peer, through
// the public object: header blocks with a NUL, interim answers, framing that curl refuses,
// partial answers for another range, stray bytes after a 204, redirects to other schemes, gzip
// members, trailing garbage and bombs, bad ports, long file names and the session log's masks.
// Where curl runs here, it is asked the same and must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>

#include "HttpConnectionRcPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "http/message/ClsHttpResponse.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Http {
    ClsHttp *h = ClsHttp::createNew();
    ~Http() { h->decRefCount(); }
    std::string log() const { return testsupport::logText(h->m_log); }
};

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeText(const fs::path &p, const std::string &s) { testsupport::writeFileBytes(p, s.data(), s.size()); }

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class WireFaults : public ::testing::Test {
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
    static std::string url(const std::string &path) { return "http://127.0.0.1:" + std::to_string(s_peer->port()) + path; }

    static bool quickGet(Http &o, const std::string &address, std::string &body)
    {
        XString u;
        u.setFromUtf8(address.c_str());
        DataBuffer b;
        const bool ok = o.h->QuickGet(u, b, nullptr);
        body.assign(reinterpret_cast<const char *>(b.getData()), b.getSize());
        return ok;
    }
    static bool download(Http &o, const std::string &address, const fs::path &local, bool resume = false)
    {
        XString u, p;
        u.setFromUtf8(address.c_str());
        p.setFromUtf8(local.string().c_str());
        return resume ? o.h->ResumeDownload(u, p, nullptr) : o.h->Download(u, p, nullptr);
    }

    static httpwire::ChildPeer *s_peer;
    testsupport::TempDir m_dir;
};
httpwire::ChildPeer *WireFaults::s_peer = nullptr;

TEST_F(WireFaults, HeaderAndFramingFaultsAgreeWithCurl)
{
    // Framing curl reads but RFC 9112 calls invalid (a sign before the digits, two different
    // lengths): refused here, since either reading may take the wrong bytes as the body.
    const char *const kRefusedWhereCurlReads[] = {"/cl_plus", "/cl_two"};
    struct Case {
        const char *path;
        bool ok;
        const char *body;  // when ok
        const char *logPart;  // when not ok
    };
    const Case cases[] = {
        // The Content-Length after the NUL must not be lost (the body would run to the close).
        {"/nul_header", false, "", "HTTP response header contains a NUL byte."},
        // Interim answers are read past; the final one is the answer.
        {"/early_hints", true, "hello", ""},
        {"/interim_split", true, "ok", ""},
        {"/chunk_zz", false, "", "Chunk-size line does not begin with a hex digit."},
        {"/chunk_neg", false, "", "Chunk-size line does not begin with a hex digit."},
        {"/cl_neg", false, "", "Invalid Content-Length in the HTTP response header."},
        {"/cl_plus", false, "", "Invalid Content-Length in the HTTP response header."},
        {"/cl_two", false, "", "Invalid Content-Length in the HTTP response header."},
        {"/cl_same_twice", true, "hello", ""},
        {"/http19", false, "", "Unsupported HTTP version in the response status line."},
        {"/status20", false, "", "The HTTP status code is not three digits from 100 to 999."},
        {"/status099", false, "", "The HTTP status code is not three digits from 100 to 999."},
    };
    const bool curl = testsupport::haveProgram("curl");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        Http o;
        std::string body;
        const bool ok = quickGet(o, url(k.path), body);
        EXPECT_EQ(k.ok, ok) << o.log();
        if (k.ok) {
            EXPECT_EQ(k.body, body);
        } else {
            EXPECT_TRUE(has(o.log(), k.logPart)) << o.log();
        }
        if (curl) {
            const fs::path copy = m_dir.path() / "curl.out";
            fs::remove(copy);
            const auto r = testsupport::runCommand("curl -s -m 10 -o " + copy.string() + " " + url(k.path));
            const bool tolerated = std::find_if(std::begin(kRefusedWhereCurlReads), std::end(kRefusedWhereCurlReads),
                                                [&](const char *p) { return std::string(p) == k.path; }) !=
                                   std::end(kRefusedWhereCurlReads);
            EXPECT_EQ(k.ok || tolerated, r.exitCode == 0) << "curl exit " << r.exitCode;
            if (k.ok && r.exitCode == 0) {
                EXPECT_EQ(readText(copy), body);
            }
        }
    }
}

TEST_F(WireFaults, InterimAnswersKeepTheConnectionInStep)
{
    // On one kept-alive connection the final answer after an Early Hints belongs to its request,
    // and the next request gets its own answer.
    Http o;
    std::string body;
    ASSERT_TRUE(quickGet(o, url("/early_hints"), body)) << o.log();
    EXPECT_EQ("hello", body);
    EXPECT_EQ(200, o.h->m_lastResult.m_header.getStatusCode());
    ASSERT_TRUE(quickGet(o, url("/interim_split"), body)) << o.log();
    EXPECT_EQ("ok", body);
    ASSERT_TRUE(quickGet(o, url("/cl"), body)) << o.log();
    EXPECT_EQ("hello", body);
    EXPECT_EQ(1, o.h->m_pool.getNumConnections());

    // The downloader's road: the file holds the final answer's body.
    const fs::path local = m_dir.path() / "setup.exe";
    ASSERT_TRUE(download(o, url("/early_hints"), local)) << o.log();
    EXPECT_EQ("hello", readText(local));
}

TEST_F(WireFaults, ResumeTakesOnlyThePartAskedFor)
{
    struct Case {
        const char *path;
        bool ok;
        const char *file;
    };
    const Case cases[] = {
        // A 206 for bytes 0-4 while bytes from 5 were asked for must not be appended.
        {"/range_wrong", false, "hello"},
        // Without Content-Range the bytes cannot be placed.
        {"/range_none", false, "hello"},
        {"/range_right", true, "helloWORLD"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        Http o;
        const fs::path local = m_dir.path() / "partial.bin";
        writeText(local, "hello");
        EXPECT_EQ(k.ok, download(o, url(k.path), local, true)) << o.log();
        EXPECT_EQ(k.file, readText(local));
        if (!k.ok) {
            EXPECT_TRUE(has(o.log(), "The server's partial answer does not start where the download resumes."))
                << o.log();
        }
    }
}

TEST_F(WireFaults, StrayBytesAfterA204DoNotFailTheNextRequest)
{
    // Whether the stray bytes arrive with the 204 or after it, the next request is answered.
    for (const char *path : {"/s204_stray", "/s204_stray_late"}) {
        SCOPED_TRACE(path);
        Http o;
        std::string body;
        EXPECT_TRUE(quickGet(o, url(path), body)) << o.log();
        EXPECT_EQ(204, o.h->m_lastResult.m_header.getStatusCode());
        if (std::string(path) == "/s204_stray_late")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the junk is on its way
        ASSERT_TRUE(quickGet(o, url("/cl"), body)) << o.log();
        EXPECT_EQ("hello", body);
        EXPECT_EQ(200, o.h->m_lastResult.m_header.getStatusCode());
    }
}

TEST_F(WireFaults, RedirectsToOtherSchemesAreRefused)
{
    for (const char *path : {"/redirect_file", "/redirect_ftp"}) {
        SCOPED_TRACE(path);
        Http o;
        std::string body;
        EXPECT_FALSE(quickGet(o, url(path), body));
        EXPECT_TRUE(has(o.log(), "Redirect to a scheme other than http or https is refused.")) << o.log();
        const fs::path local = m_dir.path() / "redirected.bin";
        EXPECT_FALSE(download(o, url(path), local));
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST_F(WireFaults, GzipBodiesDecodeEveryMemberAndNothingElse)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 missing";
    // python's gzip module is the reference: every member decoded, trailing bytes refused.
    Http o;
    std::string body;
    ASSERT_TRUE(quickGet(o, url("/gz_two"), body)) << o.log();
    EXPECT_EQ("first member, second member", body);
    bool ok = false;
    const auto py = pypeer::runLines("import gzip\nprint(gzip.decompress(gzip.compress(b'first member, ') + "
                                     "gzip.compress(b'second member')).decode())\n",
                                     "", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(py.size(), 1u);
    EXPECT_EQ(py[0], body);

    EXPECT_FALSE(quickGet(o, url("/gz_trailing"), body));
    EXPECT_TRUE(has(o.log(), "Data after the gzip member is not another gzip member.")) << o.log();

    // A download whose coding fails to decode leaves nothing behind, and an old file as it was.
    const fs::path fresh = m_dir.path() / "fresh.bin";
    EXPECT_FALSE(download(o, url("/gz_bad"), fresh));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(fresh.string() + ".download"));
    const fs::path old = m_dir.path() / "old.bin";
    writeText(old, "previous");
    EXPECT_FALSE(download(o, url("/gz_bad"), old));
    EXPECT_EQ("previous", readText(old));
}

TEST_F(WireFaults, MaxResponseSizeBoundsTheDecodedBody)
{
    // 24 MiB of zeros in a 24 KB gzip body: the limit stops the decoder, in memory and on disk.
    Http o;
    o.h->m_options.m_maxResponseSize = 10000000;
    std::string body;
    EXPECT_FALSE(quickGet(o, url("/gz_bomb"), body));
    EXPECT_TRUE(has(o.log(), "Decompressed data is larger than the maximum allowed size.")) << o.log();
    const fs::path local = m_dir.path() / "bomb.bin";
    EXPECT_FALSE(download(o, url("/gz_bomb"), local));
    EXPECT_FALSE(fs::exists(local));

    // Without a limit the same body decodes whole.
    Http free;
    ASSERT_TRUE(quickGet(free, url("/gz_bomb"), body)) << free.log();
    EXPECT_EQ(24u << 20, body.size());
    EXPECT_EQ(std::string::npos, body.find_first_not_of('\0'));
}

TEST_F(WireFaults, PortsOutOfRangeOrWithJunkAreRefused)
{
    // port + 65536 once connected to port itself; junk after the port was ignored.
    for (const std::string &port :
         {std::to_string(s_peer->port() + 65536), std::to_string(s_peer->port()) + "x", std::string("0")}) {
        SCOPED_TRACE(port);
        Http o;
        std::string body;
        EXPECT_FALSE(quickGet(o, "http://127.0.0.1:" + port + "/cl", body));
        EXPECT_TRUE(has(o.log(), "Unable to parse URL")) << o.log();
    }
}

TEST_F(WireFaults, LongestFileNamesCanBeDownloaded)
{
    // 247 to 255 bytes: the name fits, "<name>.download" would not.
    for (size_t n : {246u, 247u, 250u, 255u}) {
        SCOPED_TRACE(n);
        Http o;
        const fs::path local = m_dir.path() / (std::string(n - 4, 'n') + ".bin");
        ASSERT_TRUE(download(o, url("/cl"), local)) << o.log();
        EXPECT_EQ("hello", readText(local));
        size_t files = 0;
        for (const auto &e : fs::directory_iterator(m_dir.path()))
            files += e.path().filename().string().find(".download") != std::string::npos;
        EXPECT_EQ(0u, files);
        fs::remove(local);
    }
}

TEST_F(WireFaults, SessionLogMasksTheCredentialsEverywhere)
{
    const std::string password = "Pa55-w0rd-in-a-body";
    const std::string token = "tok-3141592653";
    Http o;
    const fs::path sessionLog = m_dir.path() / "session.log";
    XString path;
    path.setFromUtf8(sessionLog.string().c_str());
    o.h->setSessionLogFilename(path);
    orvane::StringBuffer pw(password.c_str());
    o.h->m_options.setPassword(pw, o.h->m_log);
    o.h->m_options.m_bearerToken.setFromUtf8(token.c_str());
    o.h->m_httpProxyPassword.setString("proxy-secret-27");

    // The secrets go out in the body and come back in the echoed answer, split over pieces.
    const std::string text = "user=a&password=" + password + "&t=" + token + "&p=proxy-secret-27&" +
                             std::string(70000, 'x') + password;
    XString verb, u, body, charset, contentType;
    verb.setFromUtf8("POST");
    u.setFromUtf8(url("/echo_body").c_str());
    body.setFromUtf8(text.c_str());
    charset.setFromUtf8("utf-8");
    contentType.setFromUtf8("application/x-www-form-urlencoded");
    ClsHttpResponse *resp = o.h->PText(verb, u, body, charset, contentType, false, false, nullptr);
    ASSERT_NE(resp, nullptr) << o.log();
    resp->decRefCount();
    ASSERT_TRUE(o.h->CloseAllConnections(nullptr));

    const std::string logged = readText(sessionLog);
    ASSERT_TRUE(has(logged, "xxxxxxxxxx")) << logged.substr(0, 400);
    EXPECT_FALSE(has(logged, password));
    EXPECT_FALSE(has(logged, token));
    EXPECT_FALSE(has(logged, "proxy-secret-27"));
    // Sent once and echoed once, each secret leaves one mask each way.
    size_t masks = 0;
    for (size_t at = logged.find("****"); at != std::string::npos; at = logged.find("****", at + 4))
        ++masks;
    EXPECT_GE(masks, 8u);
}

}  // namespace
