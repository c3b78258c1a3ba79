// curl as the reference client on the same nginx: for every download case (plain files from
// 0 B to a large one, the four redirect statuses, chunked gzip, a resumed partial file with 206,
// a server that ignores Range, a connection closed after every answer) the bytes our download
// leaves on disk equal the bytes curl leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeText(const fs::path &p, const std::string &s) { testsupport::writeFileBytes(p, s.data(), s.size()); }

constexpr size_t kLarge = 48u << 20;

class Server {
public:
    Server() : nginx(config())
    {
        if (!nginx.up())
            return;
        const fs::path r = nginx.root();
        fs::create_directories(r / "norange");
        fs::create_directories(r / "once");
        writeText(r / "empty.bin", "");
        writeText(r / "one.bin", "1");
        const auto mid = testsupport::randomBytes(65537, 51);
        writeText(r / "mid.bin", std::string(mid.begin(), mid.end()));
        writeText(r / "norange" / "mid.bin", std::string(mid.begin(), mid.end()));
        for (int i = 0; i < 3; ++i)
            writeText(r / "once" / ("f" + std::to_string(i) + ".bin"), std::string(mid.begin() + i, mid.end()));
        // A period that is no power of two: a chunk out of place or twice shows.
        const auto block = testsupport::randomBytes((1u << 20) + 7, 52);
        std::ofstream big(r / "large.bin", std::ios::binary);
        for (size_t done = 0; done < kLarge; done += block.size())
            big.write(reinterpret_cast<const char *>(block.data()),
                      static_cast<std::streamsize>(std::min(block.size(), kLarge - done)));
        big.close();
        std::string text;
        for (int i = 0; i < 30000; ++i)
            text += "line " + std::to_string(i) + " of a text nginx compresses on the fly\n";
        writeText(r / "text.txt", text);
    }
    static testsupport::NginxConfig config()
    {
        testsupport::NginxConfig c;
        c.logFormat = "$connection $uri|$http_range|$http_accept_encoding|$sent_http_content_encoding|$status";
        c.httpLines = "  types { text/plain txt; application/octet-stream bin; }";
        c.serverLines = "  gzip on; gzip_types text/plain; gzip_min_length 1;\n"
                        "  location = /r301 { return 301 /mid.bin; }\n"
                        "  location = /r302 { return 302 /mid.bin; }\n"
                        "  location = /r307 { return 307 /mid.bin; }\n"
                        "  location = /r308 { return 308 /mid.bin; }\n"
                        "  location /norange/ { max_ranges 0; }\n"
                        "  location /once/ { keepalive_requests 1; }";
        return c;
    }
    testsupport::NginxServer nginx;
};

Server &server()
{
    static Server s;
    return s;
}

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
    std::string log() { return testsupport::logText(h->m_log); }
};

// curl's copy: redirects followed, a compressed answer decoded as ours is.
std::string curlCopy(const std::string &path, const fs::path &to, const std::string &extra = "")
{
    const auto r = testsupport::runCommand("curl -s -L --compressed " + extra + " -o " + to.string() + " " +
                                           server().nginx.url(path));
    EXPECT_EQ(r.exitCode, 0) << path;
    return readText(to);
}

class CurlAgrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server().nginx.up())
            GTEST_SKIP() << server().nginx.failure();
        if (!testsupport::haveProgram("curl"))
            GTEST_SKIP() << "curl is not installed (add it to PACKAGES)";
    }
    bool download(ClsHttp &h, const std::string &path, const fs::path &local, bool resume = false)
    {
        XString u, p;
        u.setFromUtf8(server().nginx.url(path).c_str());
        p.setFromUtf8(local.string().c_str());
        return resume ? h.ResumeDownload(u, p, nullptr) : h.Download(u, p, nullptr);
    }
    testsupport::TempDir out;
};

TEST_F(CurlAgrees, PlainRedirectedAndGzippedDownloads)
{
    const char *const paths[] = {"/empty.bin", "/one.bin", "/mid.bin", "/large.bin", "/r301",
                                 "/r302",      "/r307",    "/r308",    "/text.txt"};
    HttpHolder o;
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        const fs::path ours = out.path() / "ours", theirs = out.path() / "curl";
        ASSERT_TRUE(download(*o.h, path, ours)) << o.log();
        const std::string mine = readText(ours);
        EXPECT_TRUE(mine == curlCopy(path, theirs)) << mine.size() << " bytes";
        fs::remove(ours);
        fs::remove(theirs);
    }
    // The text really came compressed and chunked: nginx noted the encoding it sent us.
    const std::string log = server().nginx.accessLog();
    EXPECT_NE(log.find("/text.txt|-|gzip|gzip|200"), std::string::npos) << log;
}

TEST_F(CurlAgrees, ResumedPartialFiles)
{
    const std::string whole = readText(server().nginx.root() / "mid.bin");
    struct Case {
        const char *path;
        const char *status;  // what nginx answered our resumed request
    };
    for (const Case c : {Case{"/mid.bin", "206"}, Case{"/norange/mid.bin", "200"}}) {
        SCOPED_TRACE(c.path);
        const fs::path ours = out.path() / "ours", theirs = out.path() / "curl";
        writeText(ours, whole.substr(0, 4000));
        const size_t mark = server().nginx.accessLog().size();
        HttpHolder o;
        ASSERT_TRUE(download(*o.h, c.path, ours, true)) << o.log();
        EXPECT_TRUE(server().nginx.waitForLog(std::string(c.path) + "|bytes=4000-|", mark));
        EXPECT_NE(server().nginx.accessLog().find(std::string("|") + c.status + "\n", mark), std::string::npos)
            << server().nginx.accessLog().substr(mark);
        // curl resumes the same partial copy where Range works; where it is ignored curl refuses
        // to resume, and its whole copy is the reference.
        writeText(theirs, whole.substr(0, 4000));
        const bool ranged = std::string(c.status) == "206";
        const std::string reference = ranged ? curlCopy(c.path, theirs, "-C -") : curlCopy(c.path, theirs);
        EXPECT_TRUE(readText(ours) == reference);
        EXPECT_EQ(readText(ours).size(), whole.size());
        fs::remove(ours);
        fs::remove(theirs);
    }
}

TEST_F(CurlAgrees, ServerClosingAfterEveryAnswer)
{
    HttpHolder o;
    const size_t mark = server().nginx.accessLog().size();
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/once/f" + std::to_string(i) + ".bin";
        SCOPED_TRACE(path);
        const fs::path ours = out.path() / "ours", theirs = out.path() / "curl";
        ASSERT_TRUE(download(*o.h, path, ours)) << o.log();
        EXPECT_TRUE(readText(ours) == curlCopy(path, theirs));
    }
    // Each request came on a connection of its own (the first field is nginx's number).
    ASSERT_TRUE(server().nginx.waitForLog("/once/f2.bin", mark));
    std::istringstream lines(server().nginx.accessLog().substr(mark));
    std::string line, lastConn;
    int requests = 0;
    while (std::getline(lines, line)) {
        // Ours and curl's alternate; no two requests in a row share a connection.
        const std::string conn = line.substr(0, line.find(' '));
        EXPECT_NE(conn, lastConn) << line;
        lastConn = conn;
        ++requests;
    }
    EXPECT_EQ(requests, 6);
}

}  // namespace
