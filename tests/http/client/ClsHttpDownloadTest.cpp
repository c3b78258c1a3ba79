// The HTTP object's download road against a real nginx started here on 127.0.0.1 with its own
// prefix: files of several sizes equal to curl's copy, a 404 that fails and keeps the old file,
// kept-alive reuse and CloseAllConnections (nginx's $connection proves which socket served),
// the asynchronous download of the public wrapper, and a masked Authorization in progress info.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "services/OvHttpW.h"
#include "services/ClsTask.h"
#include "services/OvTaskW.h"
#include "services/ProgressEvent.h"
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

void writeText(const fs::path &p, const std::string &data)
{
    std::ofstream f(p, std::ios::binary);
    f << data;
}

// One nginx for the whole suite; its log line starts with the connection number.
class Nginx {
public:
    Nginx() : server(config())
    {
        if (!server.up())
            return;
        files = {{"empty.bin", std::string()},
                 {"one.bin", std::string("x")},
                 {"mid.bin", std::string()},
                 {"large.bin", std::string()}};
        const auto mid = testsupport::randomBytes(65537, 7);
        files[2].second.assign(mid.begin(), mid.end());
        const auto large = testsupport::randomBytes(6 * 1024 * 1024 + 13, 8);
        files[3].second.assign(large.begin(), large.end());
        for (const auto &f : files)
            writeText(server.root() / f.first, f.second);
        root = server.root();
        up = true;
    }
    static testsupport::NginxConfig config()
    {
        testsupport::NginxConfig c;
        c.logFormat = "$connection $request_method $uri |$http_authorization|$status";
        return c;
    }
    std::string url(const std::string &path) const { return server.url(path); }
    // Access-log lines written since the given size.
    std::string accessLogSince(size_t from) const { return accessLog().substr(from); }
    std::string accessLog() const { return server.accessLog(); }

    testsupport::NginxServer server;
    fs::path root;
    std::vector<std::pair<std::string, std::string>> files;
    bool up = false;
};

Nginx &nginx()
{
    static Nginx n;
    return n;
}

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
};

bool download(ClsHttp &h, const std::string &url, const fs::path &local, ProgressEvent *sink = nullptr)
{
    XString u, p;
    u.setFromUtf8(url.c_str());
    p.setFromUtf8(local.string().c_str());
    return h.Download(u, p, sink);
}

std::string logOf(ClsHttp &h) { return testsupport::logText(h.m_log); }

// The $connection numbers of the log lines, in order.
std::vector<std::string> connectionsOf(const std::string &logPart)
{
    std::vector<std::string> out;
    std::istringstream in(logPart);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line.substr(0, line.find(' ')));
    return out;
}

class ClsHttpNginx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!nginx().up)
            GTEST_SKIP() << nginx().server.failure();
    }
    testsupport::TempDir out;
};

TEST_F(ClsHttpNginx, DownloadedFilesEqualCurlsCopy)
{
    HttpHolder o;
    for (const auto &f : nginx().files) {
        SCOPED_TRACE(f.first);
        const fs::path ours = out.path() / ("ours-" + f.first);
        const fs::path theirs = out.path() / ("curl-" + f.first);
        ASSERT_TRUE(download(*o.h, nginx().url("/" + f.first), ours)) << logOf(*o.h);
        ASSERT_EQ(testsupport::runCommand("curl -s -o " + theirs.string() + " " + nginx().url("/" + f.first)).exitCode,
                  0);
        const std::string got = readText(ours);
        EXPECT_EQ(got.size(), f.second.size());
        EXPECT_TRUE(got == f.second);
        EXPECT_TRUE(got == readText(theirs));
        const std::string text = logOf(*o.h);
        EXPECT_NE(text.find("ContentLength: " + std::to_string(f.second.size())), std::string::npos) << text;
        EXPECT_NE(text.find("Success."), std::string::npos);
    }
    // A URL written with backslashes after the scheme reaches the same file.
    const fs::path back = out.path() / "back.bin";
    std::string url = nginx().url("/one.bin");
    url.replace(0, 7, "http:\\\\");
    ASSERT_TRUE(download(*o.h, url, back)) << logOf(*o.h);
    EXPECT_EQ(readText(back), "x");
}

TEST_F(ClsHttpNginx, NotFoundFailsKeepsStatusAndTheOldFile)
{
    HttpHolder o;
    const fs::path local = out.path() / "keep.txt";
    writeText(local, "previous content");
    EXPECT_FALSE(download(*o.h, nginx().url("/missing.bin"), local));
    EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 404);
    const std::string text = logOf(*o.h);
    EXPECT_NE(text.find("ContentLength:"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed."), std::string::npos);
    EXPECT_EQ(readText(local), "previous content");

    // A missing file to a fresh path leaves nothing behind.
    const fs::path fresh = out.path() / "fresh.bin";
    EXPECT_FALSE(download(*o.h, nginx().url("/missing.bin"), fresh));
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ClsHttpNginx, KeptAliveUntilCloseAllConnections)
{
    HttpHolder o;
    const size_t mark = nginx().accessLog().size();
    ASSERT_TRUE(download(*o.h, nginx().url("/one.bin"), out.path() / "a"));
    ASSERT_TRUE(download(*o.h, nginx().url("/mid.bin"), out.path() / "b"));
    EXPECT_TRUE(o.h->CloseAllConnections(nullptr));
    EXPECT_EQ(o.h->m_pool.getNumConnections(), 0);
    ASSERT_TRUE(download(*o.h, nginx().url("/one.bin"), out.path() / "c"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto conns = connectionsOf(nginx().accessLogSince(mark));
    ASSERT_EQ(conns.size(), 3u) << nginx().accessLogSince(mark);
    EXPECT_EQ(conns[0], conns[1]);  // the second download reused the kept-alive connection
    EXPECT_NE(conns[1], conns[2]);  // closed: the third opened a new one
}

TEST_F(ClsHttpNginx, QuickGetStrReturnsTheTextAndFailsOnErrorStatus)
{
    writeText(nginx().root / "hello.txt", "h\xc3\xa9llo text\n");
    HttpHolder o;
    XString url, body;
    url.setFromUtf8(("  " + nginx().url("/hello.txt") + " ").c_str());
    ASSERT_TRUE(o.h->QuickGetStr(url, body, nullptr)) << logOf(*o.h);
    EXPECT_STREQ(body.getUtf8(), "h\xc3\xa9llo text\n");
    EXPECT_STREQ(o.h->m_lastResponseBody.getUtf8(), "h\xc3\xa9llo text\n");

    url.setFromUtf8(nginx().url("/nothing-here.txt").c_str());
    EXPECT_FALSE(o.h->QuickGetStr(url, body, nullptr));
    EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 404);
    EXPECT_NE(logOf(*o.h).find("Returning failed status because of HTTP response code."), std::string::npos);
    EXPECT_NE(std::string(body.getUtf8()).find("404"), std::string::npos);  // nginx's error page is kept
}

TEST_F(ClsHttpNginx, QuickGetAndDownloadHashMatchPeers)
{
    HttpHolder o;
    const std::string &mid = nginx().files[2].second;
    XString url, alg, enc, digest;
    url.setFromUtf8(nginx().url("/mid.bin").c_str());
    DataBuffer body;
    ASSERT_TRUE(o.h->QuickGet(url, body, nullptr)) << logOf(*o.h);
    ASSERT_EQ(body.getSize(), mid.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()) == mid);
    // A 200 answer that is not text stays out of the last response body.
    EXPECT_EQ(o.h->m_lastResponseBody.getSizeUtf8(), 0u);

    const auto sum = testsupport::runCommand("sha256sum " + (nginx().root / "mid.bin").string());
    url.setFromUtf8(nginx().url("/mid.bin").c_str());
    alg.setFromUtf8("sha256");
    enc.setFromUtf8("hex");
    ASSERT_TRUE(o.h->DownloadHash(url, alg, enc, digest, nullptr)) << logOf(*o.h);
    std::string hex = digest.getUtf8();
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex, sum.out.substr(0, 64));

    url.setFromUtf8(nginx().url("/none.bin").c_str());
    EXPECT_FALSE(o.h->DownloadHash(url, alg, enc, digest, nullptr));
    EXPECT_EQ(digest.getSizeUtf8(), 0u);
    EXPECT_NE(logOf(*o.h).find("responseStatus: 404"), std::string::npos);
    url.setFromUtf8(nginx().url("/none.bin").c_str());
    EXPECT_FALSE(o.h->QuickGet(url, body, nullptr));
    // An error answer of any type is kept as the last response body.
    EXPECT_NE(std::string(o.h->m_lastResponseBody.getUtf8()).find("404"), std::string::npos);
}

// Runs one task function of the table on the pool and waits for it.
ClsTask *runTask(ClsHttp &h, const char *method, const std::vector<std::string> &args)
{
    ClsTask *task = ClsTask::createNewTask();
    for (const std::string &a : args) {
        XString x;
        x.setFromUtf8(a.c_str());
        task->pushStringArg(x.getUtf16());
    }
    auto fn = ClsHttp::findTaskFunction(method);
    EXPECT_NE(fn, nullptr) << method;
    task->setTaskFunction(static_cast<ClsBase *>(&h), fn);
    EXPECT_TRUE(task->runTask());
    for (int i = 0; i < 400 && !task->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(task->isFinished());
    return task;
}

TEST_F(ClsHttpNginx, AsynchronousTableRunsTheMethods)
{
    EXPECT_EQ(ClsHttp::findTaskFunction("download"), &ClsHttp::downloadTask);
    EXPECT_EQ(ClsHttp::findTaskFunction("SetRequestHeader"), nullptr);

    HttpHolder o;
    writeText(nginx().root / "task.txt", "task text");
    ClsTask *t = runTask(*o.h, "QuickGetStr", {nginx().url("/task.txt")});
    EXPECT_TRUE(t->GetResultBool());
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kString);
    EXPECT_STREQ(static_cast<XString *>(t->m_result.m_ptr)->getUtf8(), "task text");
    t->decRefCount();

    // A failed text request stores false and no text.
    t = runTask(*o.h, "QuickGetStr", {nginx().url("/absent.txt")});
    EXPECT_FALSE(t->GetResultBool());
    t->decRefCount();

    const fs::path local = out.path() / "appended.bin";
    writeText(local, "head:");
    t = runTask(*o.h, "DownloadAppend", {nginx().url("/one.bin"), local.string()});
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(readText(local), "head:x");
    t->decRefCount();

    // A partial copy is completed from where it stops.
    const std::string &mid = nginx().files[2].second;
    const fs::path partial = out.path() / "partial.bin";
    writeText(partial, mid.substr(0, 1000));
    const size_t mark = nginx().accessLog().size();
    t = runTask(*o.h, "ResumeDownload", {nginx().url("/mid.bin"), partial.string()});
    EXPECT_TRUE(t->GetResultBool()) << logOf(*o.h);
    EXPECT_TRUE(readText(partial) == mid);
    t->decRefCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(nginx().accessLogSince(mark).find("/mid.bin |-|206"), std::string::npos) << nginx().accessLogSince(mark);

    t = runTask(*o.h, "DownloadHash", {nginx().url("/one.bin"), "sha1", "hex"});
    EXPECT_TRUE(t->GetResultBool());
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kString);
    // SHA-1 of "x".
    std::string hex = static_cast<XString *>(t->m_result.m_ptr)->getUtf8();
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex, "11f6ad8ec52a2984abaafd7c3b516503785c2072");
    t->decRefCount();

    t = runTask(*o.h, "QuickGet", {nginx().url("/one.bin")});
    EXPECT_TRUE(t->GetResultBool());
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kBinary);
    EXPECT_EQ(static_cast<DataBuffer *>(t->m_result.m_ptr)->getSize(), 1u);
    t->decRefCount();

    t = runTask(*o.h, "CloseAllConnections", {});
    EXPECT_TRUE(t->GetResultBool());
    t->decRefCount();
    EXPECT_EQ(o.h->m_pool.getNumConnections(), 0);
}

TEST(ClsHttpTasks, BrokenCallerRunsNothing)
{
    ClsTask *task = ClsTask::createNewTask();
    EXPECT_FALSE(ClsHttp::downloadTask(nullptr, task));
    HttpHolder o;
    ClsBase &base = *o.h;
    base.m_clsTag = 0;
    EXPECT_FALSE(ClsHttp::downloadTask(&base, task));
    EXPECT_FALSE(ClsHttp::quickGetStrTask(&base, task));
    base.m_clsTag = kClsBaseTag;
    task->decRefCount();
}

class InfoSink : public ProgressEvent {
public:
    void ProgressInfo(const char *name, const char *value) override
    {
        if (std::string(name) == "RequestHeader")
            headers += std::string(value) + "\n";
    }
    void PercentDone(uint32_t percent, bool *abort) override
    {
        (void)abort;
        lastPercent = percent;
    }
    std::string headers;
    uint32_t lastPercent = 0;
};

TEST_F(ClsHttpNginx, RequestHeaderProgressInfoMasksCredentials)
{
    HttpHolder o;
    o.h->setDefaultHeader("Authorization", "Bearer very-secret-token");
    InfoSink sink;
    const size_t mark = nginx().accessLog().size();
    ASSERT_TRUE(download(*o.h, nginx().url("/mid.bin"), out.path() / "m", &sink)) << logOf(*o.h);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The server received the credentials; the progress info shows none of them.
    EXPECT_NE(nginx().accessLogSince(mark).find("|Bearer very-secret-token|"), std::string::npos);
    ASSERT_NE(sink.headers.find("Authorization"), std::string::npos) << sink.headers;
    EXPECT_EQ(sink.headers.find("very-secret-token"), std::string::npos) << sink.headers;
    EXPECT_EQ(sink.lastPercent, 100u);
}

TEST_F(ClsHttpNginx, WrapperDownloadsSynchronouslyAndAsTask)
{
    OvHttpW http;
    const fs::path sync = out.path() / "sync.bin";
    const fs::path async = out.path() / "async.bin";
    const std::string u1 = nginx().url("/mid.bin"), u2 = nginx().url("/large.bin");
    XString x1, x2, p1, p2;
    x1.setFromUtf8(u1.c_str());
    x2.setFromUtf8(u2.c_str());
    p1.setFromUtf8(sync.string().c_str());
    p2.setFromUtf8(async.string().c_str());
    EXPECT_TRUE(http.Download(x1.getUtf16(), p1.getUtf16()));
    EXPECT_EQ(readText(sync), nginx().files[2].second);

    std::unique_ptr<OvTaskW> task(http.DownloadAsync(x2.getUtf16(), p2.getUtf16()));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->Run());
    for (int i = 0; i < 400 && !task->IsFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(task->IsFinished());
    EXPECT_TRUE(task->GetResultBool());
    EXPECT_TRUE(readText(async) == nginx().files[3].second);
}

}  // namespace
