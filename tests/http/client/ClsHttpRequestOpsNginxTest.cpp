// Request operations against a real server: nginx with its own prefix on 127.0.0.1 takes PUT
// uploads (a streamed file, with and without 100-continue; a text body in its charset) and
// answers HEAD; what lands on its disk and in its access log proves what we sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "http/client/HttpConnectionRcPeers.h"
#include "http/message/ClsHttpResponse.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct ReleaseResponse {
    void operator()(ClsHttpResponse *p) const { p->decRefCount(); }
};
using ResponsePtr = std::unique_ptr<ClsHttpResponse, ReleaseResponse>;

struct HttpRef {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpRef() { h->decRefCount(); }
    ClsHttp *operator->() { return h; }
};

class RequestOpsNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::haveProgram("nginx"))
            return;
        s_dir = new testsupport::TempDir();
        fs::create_directories(s_dir->path() / "root");
        s_nginx = new httpwire::NginxPeer(s_dir->path() / "prefix", s_dir->path() / "root",
                                          "    client_max_body_size 64m;\n"
                                          "    location /up/ { dav_methods PUT; create_full_put_path on; }\n");
    }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        s_nginx = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_nginx || !s_nginx->ok())
            GTEST_SKIP() << "nginx is not installed or did not start";
    }
    static XString url(const std::string &path)
    {
        return XString(("http://127.0.0.1:" + std::to_string(s_nginx->port()) + path).c_str());
    }
    static fs::path root() { return s_dir->path() / "root"; }
    static std::string fileText(const fs::path &p)
    {
        const auto b = testsupport::readFileBytes(p);
        return std::string(b.begin(), b.end());
    }
    static testsupport::TempDir *s_dir;
    static httpwire::NginxPeer *s_nginx;
};
testsupport::TempDir *RequestOpsNginx::s_dir = nullptr;
httpwire::NginxPeer *RequestOpsNginx::s_nginx = nullptr;

}  // namespace

TEST_F(RequestOpsNginx, StreamedFilePutArrivesWhole)
{
    const auto data = testsupport::randomBytes(3 * 1024 * 1024 + 17, 21);
    const fs::path local = s_dir->path() / "upload.bin";
    testsupport::writeFileBytes(local, data.data(), data.size());

    for (bool expectContinue : {false, true}) {
        SCOPED_TRACE(expectContinue ? "with 100-continue" : "plain");
        HttpRef h;
        if (expectContinue) {
            ASSERT_TRUE(h->setRequestHeader("Expect", "100-continue", h->m_log));
        }
        const std::string name = expectContinue ? "/up/dir/c.bin" : "/up/p.bin";
        XString u = url(name);
        DataBuffer none, answer;
        ASSERT_TRUE(h->binaryRequest("PUT", u, local.string().c_str(), none, "application/octet-stream", false, false,
                                     h->m_lastResult, answer, nullptr, h->m_log))
            << testsupport::logText(h->m_log);
        EXPECT_EQ(h->m_lastResult.m_header.getStatusCode(), 201);
        EXPECT_EQ(testsupport::readFileBytes(root() / name.substr(1)), data) << "seed 21";
    }
    EXPECT_TRUE(s_nginx->waitForLog("PUT /up/dir/c.bin HTTP/1.1|-|-|-|201"));
}

TEST_F(RequestOpsNginx, MissingUploadFileSendsNothing)
{
    HttpRef h;
    XString u = url("/up/never.bin");
    DataBuffer none, answer;
    const std::string missing = (s_dir->path() / "no-such-file").string();
    EXPECT_FALSE(h->binaryRequest("PUT", u, missing.c_str(), none, "application/octet-stream", false, false,
                                  h->m_lastResult, answer, nullptr, h->m_log));
    EXPECT_TRUE(has(testsupport::logText(h->m_log), "Local file does not exist."));
    EXPECT_FALSE(has(s_nginx->accessLog(), "never.bin"));
    EXPECT_FALSE(fs::exists(root() / "up/never.bin"));
}

TEST_F(RequestOpsNginx, TextPutStoredInItsCharsetAndHeadAnswered)
{
    HttpRef h;
    XString u = url("/up/text.txt");
    XString text("Gr\xc3\xbc\xc3\x9f"
                 "e");
    ResponsePtr r(
        h->textBodyRequest("PText", "PUT", u, text, "iso-8859-1", "text/plain", true, false, nullptr, h->m_log));
    ASSERT_NE(r, nullptr) << testsupport::logText(h->m_log);
    EXPECT_EQ(r->statusCode(), 201);
    EXPECT_EQ(fileText(root() / "up/text.txt"), "Gr\xfc\xdf"
                                                "e");

    // A HEAD of what was stored: the length of the file, no body.
    ResponsePtr head(h->getHead(u, nullptr, h->m_log));
    ASSERT_NE(head, nullptr) << testsupport::logText(h->m_log);
    EXPECT_EQ(head->statusCode(), 200);
    orvane::StringBuffer length;
    EXPECT_TRUE(head->getHeaderField("Content-Length", length));
    EXPECT_STREQ(length.getString(), "5");
    DataBuffer body;
    head->copyBody(body);
    EXPECT_EQ(body.getSize(), 0u);
    EXPECT_TRUE(s_nginx->waitForLog("HEAD /up/text.txt HTTP/1.1|-|-|-|200"));
}
