// The request engine against a real nginx started here on 127.0.0.1 (and 127.0.0.2) with its
// own prefix: downloads through 301/302/307/308, the redirect limit and FollowRedirects off as
// failures, credentials kept on their origin, resume with 206 and with a server that ignores
// Range, error answers that leave an existing file alone, gzip undone on disk and in memory.
// nginx's access log (Authorization, Range) proves what was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/client/ClsCache.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeText(const fs::path &p, const std::string &s) { testsupport::writeFileBytes(p, s.data(), s.size()); }

// One nginx for the whole suite, on 127.0.0.1 and 127.0.0.2 with the one port.
class Nginx {
public:
    Nginx() : server(config())
    {
        if (!server.up())
            return;
        root = server.root();
        fs::create_directories(root / "norange");
        const auto big = testsupport::randomBytes(300000, 21);
        bigData.assign(big.begin(), big.end());
        writeText(root / "big.bin", bigData);
        writeText(root / "norange" / "big.bin", bigData);
        smallData = std::string(1000, 's') + "end\n";
        writeText(root / "small.txt", smallData);
        for (int i = 0; i < 400; ++i)
            textData += "line " + std::to_string(i) + " of a compressible text\n";
        writeText(root / "text.txt", textData);
        gzData = testsupport::runCommand("gzip -c", textData).out;
        writeText(root / "archive.gz", gzData);
        up = true;
    }
    static testsupport::NginxConfig config()
    {
        testsupport::NginxConfig c;
        c.logFormat = "$server_addr $request_method $uri |$http_authorization|$http_range|$status";
        c.hosts = {"127.0.0.1", "127.0.0.2"};
        c.httpLines = " types { text/plain txt; application/octet-stream bin; application/x-gzip gz; }";
        // The host-changing redirect names the port nginx is given, hence $server_port.
        c.serverLines = "  gzip on; gzip_types text/plain; gzip_min_length 0;\n"
                        "  location = /r301 { return 301 /small.txt; }\n"
                        "  location = /r302 { return 302 /small.txt; }\n"
                        "  location = /r307 { return 307 /small.txt; }\n"
                        "  location = /r308 { return 308 /small.txt; }\n"
                        "  location = /loop { return 301 /loop; }\n"
                        "  location = /tohost2 { return 302 http://127.0.0.2:$server_port/small.txt; }\n"
                        "  location /norange/ { max_ranges 0; }";
        return c;
    }
    std::string url(const std::string &path, const char *host = "127.0.0.1") const { return server.url(path, host); }
    std::string accessLog() const { return server.accessLog(); }
    bool logHas(const std::string &needle, size_t from = 0) const { return server.waitForLog(needle, from); }

    testsupport::NginxServer server;
    fs::path root;
    bool up = false;
    std::string bigData, smallData, textData, gzData;
};

Nginx &nginx()
{
    static Nginx n;
    return n;
}

// One HTTP object's worth of engine state.
struct Engine {
    HttpControl opts;
    _clsTls settings;
    HttpConnPool pool;
    HttpResult result;
    DataBuffer errorBody;
    int64_t added = 0;
    LogNull log;

    bool download(const std::string &url, const fs::path &local, bool append = false, bool resume = false)
    {
        SocketParams sp(nullptr);
        result.clear();
        return retryAfterLostConnectionDiscovered1(url.c_str(), pool, opts, settings, local.string().c_str(), append,
                                                   resume, result, errorBody, added, sp, log);
    }
    bool get(const std::string &url, DataBuffer &body)
    {
        SocketParams sp(nullptr);
        result.clear();
        return retryAfterLostConnectionDiscovered3(url.c_str(), pool, "GET", opts, settings, body, result, sp, log);
    }
};

class HttpEngineNginx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!nginx().up)
            GTEST_SKIP() << nginx().server.failure();
    }
    testsupport::TempDir out;
};

}  // namespace

TEST_F(HttpEngineNginx, DownloadsFollowEveryRedirectStatus)
{
    for (const char *path : {"/r301", "/r302", "/r307", "/r308", "/small.txt"}) {
        SCOPED_TRACE(path);
        Engine e;
        const fs::path local = out.path() / "f.txt";
        ASSERT_TRUE(e.download(nginx().url(path), local));
        EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
        EXPECT_EQ(readText(local), nginx().smallData);
        EXPECT_EQ(e.result.m_redirected, std::string(path) != "/small.txt");
        EXPECT_FALSE(fs::exists(local.string() + ".download"));
    }
}

TEST_F(HttpEngineNginx, RedirectLimitAndUnfollowedRedirectFail)
{
    Engine e;
    const fs::path local = out.path() / "loop.txt";
    EXPECT_FALSE(e.download(nginx().url("/loop"), local));
    EXPECT_FALSE(fs::exists(local));

    Engine off;
    off.opts.m_followRedirects = false;
    EXPECT_FALSE(off.download(nginx().url("/r301"), local));
    EXPECT_EQ(off.result.m_header.getStatusCode(), 301);
    EXPECT_FALSE(fs::exists(local));
}

TEST_F(HttpEngineNginx, CredentialsDoNotFollowRedirectToAnotherHost)
{
    struct Case {
        const char *name;
        const char *sent;
    };
    const Case cases[] = {{"basic", "Basic dXNlcjpzZWNyZXQ="}, {"bearer", "Bearer tok-1"}, {"field", "Token t-2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        const std::string which = c.name;
        if (which == "basic") {
            e.opts.m_login.setFromUtf8("user");
            orvane::StringBuffer pw;
            pw.append("secret");
            e.opts.setPassword(pw, e.log);
            e.opts.m_authMethod.setString("basic");
        } else if (which == "bearer") {
            e.opts.m_bearerToken.setFromUtf8("tok-1");
        } else {
            e.opts.m_requestHeader.addField("Authorization", "Token t-2");
        }
        const fs::path local = out.path() / "h2.txt";
        const size_t before = nginx().accessLog().size();
        ASSERT_TRUE(e.download(nginx().url("/tohost2"), local));
        EXPECT_EQ(readText(local), nginx().smallData);
        // The first request carried the credentials; the one to 127.0.0.2 carried none.
        EXPECT_TRUE(nginx().logHas(std::string("127.0.0.1 GET /tohost2 |") + c.sent + "|", before))
            << nginx().accessLog().substr(before);
        EXPECT_TRUE(nginx().logHas("127.0.0.2 GET /small.txt |-|", before)) << nginx().accessLog().substr(before);
        // The object's own settings are untouched.
        if (which == "basic") {
            EXPECT_STREQ(e.opts.m_login.getUtf8(), "user");
        } else if (which == "bearer") {
            EXPECT_STREQ(e.opts.m_bearerToken.getUtf8(), "tok-1");
        } else {
            EXPECT_TRUE(e.opts.m_requestHeader.hasField("Authorization"));
        }
    }
}

TEST_F(HttpEngineNginx, ResumeAsksForTheRestAndClearsTheResumePoint)
{
    Engine e;
    const fs::path local = out.path() / "big.bin";
    writeText(local, nginx().bigData.substr(0, 1000));
    ASSERT_TRUE(e.download(nginx().url("/big.bin"), local, false, true));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 206);
    EXPECT_EQ(readText(local) == nginx().bigData, true);
    EXPECT_EQ(e.added, 299000);
    EXPECT_EQ(e.opts.m_resumePoint, 0);
    EXPECT_TRUE(nginx().logHas("GET /big.bin |-|bytes=1000-|206"));

    // A later plain download sends no Range.
    const fs::path other = out.path() / "again.bin";
    const size_t before = nginx().accessLog().size();
    ASSERT_TRUE(e.download(nginx().url("/small.txt"), other));
    EXPECT_TRUE(nginx().logHas("GET /small.txt |-|-|200", before)) << nginx().accessLog().substr(before);
}

TEST_F(HttpEngineNginx, ResumeAnsweredWholeStartsTheFileOver)
{
    Engine e;
    const fs::path local = out.path() / "nr.bin";
    writeText(local, std::string(1000, 'X'));
    ASSERT_TRUE(e.download(nginx().url("/norange/big.bin"), local, false, true));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    const std::string got = readText(local);
    EXPECT_EQ(got.size(), nginx().bigData.size());
    EXPECT_TRUE(got == nginx().bigData);
}

TEST_F(HttpEngineNginx, ErrorAnswerKeepsExistingFileAndDeletesNewOne)
{
    Engine e;
    const fs::path local = out.path() / "keep.txt";
    writeText(local, "old content");
    ASSERT_TRUE(e.download(nginx().url("/missing.txt"), local));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 404);
    EXPECT_EQ(readText(local), "old content");

    ASSERT_TRUE(e.download(nginx().url("/missing.txt"), local, true));
    EXPECT_EQ(readText(local), "old content");

    const fs::path fresh = out.path() / "fresh.txt";
    ASSERT_TRUE(e.download(nginx().url("/missing.txt"), fresh));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_GT(e.errorBody.getSize(), 0u);  // nginx's error page, kept for the caller

    // A success replaces the old content.
    ASSERT_TRUE(e.download(nginx().url("/small.txt"), local));
    EXPECT_EQ(readText(local), nginx().smallData);
}

TEST_F(HttpEngineNginx, GzipUndoneOnDiskAndInMemory)
{
    Engine e;
    const fs::path local = out.path() / "text.txt";
    ASSERT_TRUE(e.download(nginx().url("/text.txt"), local));
    orvane::StringBuffer enc;
    e.result.m_header.getHeaderField("Content-Encoding", enc);
    EXPECT_STREQ(enc.getString(), "gzip");
    EXPECT_EQ(readText(local), nginx().textData);

    DataBuffer body;
    ASSERT_TRUE(e.get(nginx().url("/text.txt"), body));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), nginx().textData);

    // Same answer as curl's.
    const fs::path c = out.path() / "curl.txt";
    testsupport::runCommand("curl -s --compressed -o " + c.string() + " " + nginx().url("/text.txt"));
    EXPECT_EQ(readText(c), readText(local));
}

TEST_F(HttpEngineNginx, CacheServesFreshAndRevalidatesStaleWithETag)
{
    Engine e;
    ASSERT_TRUE(e.opts.m_cache->addRoot((out.path() / "cache").string().c_str()));
    e.opts.m_cacheControl.m_fetchFromCache = 1;
    e.opts.m_cacheControl.m_updateCache = 1;
    // Modified twelve seconds ago: a quarter of that age, three seconds, is its freshness, long
    // enough for the second request even on a loaded sanitizer run.
    writeText(nginx().root / "fresh.txt", "cached text");
    fs::last_write_time(nginx().root / "fresh.txt", fs::file_time_type::clock::now() - std::chrono::seconds(12));
    const size_t before = nginx().accessLog().size();
    DataBuffer body;
    ASSERT_TRUE(e.get(nginx().url("/fresh.txt"), body));
    EXPECT_FALSE(e.result.m_fromCache);
    body.clear();
    ASSERT_TRUE(e.get(nginx().url("/fresh.txt"), body));
    EXPECT_TRUE(e.result.m_fromCache);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), "cached text");
    ASSERT_TRUE(nginx().logHas("GET /fresh.txt", before));
    std::string log = nginx().accessLog().substr(before);
    EXPECT_EQ(log.find("GET /fresh.txt"), log.rfind("GET /fresh.txt")) << log;  // one request only

    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    body.clear();
    ASSERT_TRUE(e.get(nginx().url("/fresh.txt"), body));
    EXPECT_TRUE(e.result.m_fromCache);
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), "cached text");
    EXPECT_TRUE(nginx().logHas("GET /fresh.txt |-|-|304", before)) << nginx().accessLog().substr(before);
}

TEST_F(HttpEngineNginx, GzipResourceWithoutContentEncodingStaysCompressedInMemory)
{
    ASSERT_GT(nginx().gzData.size(), 20u);
    Engine e;
    DataBuffer body;
    ASSERT_TRUE(e.get(nginx().url("/archive.gz"), body));
    orvane::StringBuffer type;
    e.result.m_header.getHeaderField("Content-Type", type);
    EXPECT_STREQ(type.getString(), "application/x-gzip");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), nginx().gzData);
}
