// The asynchronous table of the HTTP object: its order and completeness, and real tasks run on
// the pool against the echo peer (argument positions and kinds, results by kind, refused
// object arguments, a destroyed object, a failed text result).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpEchoPeer.h"
#include "doc/json/ClsJsonObject.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "services/ClsBinData.h"
#include "services/ClsStringBuilder.h"
#include "services/ClsTask.h"

using echopeer::has;
using echopeer::Http;
using echopeer::url;
using echopeer::X;

namespace {

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One argument as the public wrapper pushes it.
struct Arg {
    enum Kind { Text, Int, Bool, Bytes, Object } kind;
    std::string text;
    int value = 0;
    ClsBase *obj = nullptr;
};
Arg text(const std::string &s) { return {Arg::Text, s}; }
Arg integer(int v) { return {Arg::Int, {}, v}; }
Arg object(ClsBase *o) { return {Arg::Object, {}, 0, o}; }
Arg flag(bool b) { return {Arg::Bool, {}, b ? 1 : 0}; }
Arg bytes(const std::string &s) { return {Arg::Bytes, s}; }

// A loaded task for the method's entry (not yet run); the caller releases it.
ClsTask *makeTask(ClsHttp &h, const char *method, const std::vector<Arg> &args)
{
    ClsTask *task = ClsTask::createNewTask();
    for (const Arg &a : args) {
        switch (a.kind) {
        case Arg::Text: task->pushStringArg(X(a.text).s.getUtf16()); break;
        case Arg::Int: task->pushIntArg(a.value); break;
        case Arg::Bool: task->pushBoolArg(a.value != 0); break;
        case Arg::Bytes: task->pushBinaryArg(a.text.data(), static_cast<uint32_t>(a.text.size())); break;
        case Arg::Object: task->pushObjectArg(a.obj); break;
        }
    }
    auto fn = ClsHttp::findTaskFunction(method);
    EXPECT_NE(fn, nullptr) << method;
    task->setTaskFunction(static_cast<ClsBase *>(&h), fn);
    return task;
}

// Runs the task on the pool and waits for it to finish.
void runOnPool(ClsTask *task)
{
    ASSERT_TRUE(task->runTask());
    for (int i = 0; i < 800 && !task->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(task->isFinished());
}

// The status turns final before the run stores its success flag, so a poller waits for the flag.
bool succeedsSoon(ClsTask *task)
{
    for (int i = 0; i < 400 && !task->taskSuccess(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return task->taskSuccess();
}

std::string readFile(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ClsHttpTaskTable, AlphabeticalWithCaseIgnoredAndFindable)
{
    // Every public method but SetRequestHeader, in the order the wrapper indexes them.
    const std::vector<std::string> expected = {"CloseAllConnections",
                                               "Download",
                                               "DownloadAppend",
                                               "DownloadBd",
                                               "DownloadHash",
                                               "DownloadSb",
                                               "G_SvcOauthAccessToken",
                                               "G_SvcOauthAccessToken2",
                                               "GetHead",
                                               "GetServerSslCert",
                                               "OcspCheck",
                                               "PBinary",
                                               "PBinaryBd",
                                               "PFile",
                                               "PostBinary",
                                               "PostJson",
                                               "PostJson2",
                                               "PostJson3",
                                               "PostUrlEncoded",
                                               "PostXml",
                                               "PText",
                                               "PTextSb",
                                               "PutBinary",
                                               "PutText",
                                               "QuickDeleteStr",
                                               "QuickGet",
                                               "QuickGetBd",
                                               "QuickGetObj",
                                               "QuickGetSb",
                                               "QuickGetStr",
                                               "QuickPutStr",
                                               "QuickRequest",
                                               "QuickRequestParams",
                                               "ResumeDownload",
                                               "ResumeDownloadBd",
                                               "S3_CreateBucket",
                                               "S3_DeleteBucket",
                                               "S3_DeleteMultipleObjects",
                                               "S3_DeleteObject",
                                               "S3_DownloadBd",
                                               "S3_DownloadBytes",
                                               "S3_DownloadFile",
                                               "S3_DownloadString",
                                               "S3_FileExists",
                                               "S3_ListBucketObjects",
                                               "S3_ListBuckets",
                                               "S3_UploadBd",
                                               "S3_UploadBytes",
                                               "S3_UploadFile",
                                               "S3_UploadString",
                                               "SharePointOnlineAuth",
                                               "SynchronousRequest",
                                               "XmlRpcPost",
                                               "XmlRpcPut"};
    const int n = ClsHttp::numTaskFunctions();
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(ClsHttp::taskMethodAt(i));
    EXPECT_EQ(names, expected);
    // Distinct functions: no entry runs another entry's method.
    std::vector<bool (*)(ClsBase *, ClsTask *)> fns;
    for (const std::string &name : names)
        fns.push_back(ClsHttp::findTaskFunction(name.c_str()));
    std::sort(fns.begin(), fns.end());
    EXPECT_EQ(std::unique(fns.begin(), fns.end()), fns.end());
    EXPECT_EQ(ClsHttp::taskMethodAt(n), nullptr);
    for (int i = 1; i < n; ++i)
        EXPECT_LT(lower(names[i - 1]), lower(names[i])) << names[i - 1] << " / " << names[i];
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(ClsHttp::findTaskFunction(name.c_str()), nullptr);
        EXPECT_EQ(ClsHttp::findTaskFunction(lower(name).c_str()), ClsHttp::findTaskFunction(name.c_str()));
    }
    // The one public method without an asynchronous form, and names that are not methods.
    for (const char *none : {"SetRequestHeader", "DownloadAsync", "", "Downloa"})
        EXPECT_EQ(ClsHttp::findTaskFunction(none), nullptr) << none;
    EXPECT_EQ(ClsHttp::findTaskFunction(nullptr), nullptr);
}

class ClsHttpTaskRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (echopeer::port() == 0)
            GTEST_SKIP() << "python3 echo peer did not start";
    }
    testsupport::TempDir dir;
};

TEST_F(ClsHttpTaskRuns, DownloadTaskEqualsDownload)
{
    Http sync, async;
    const auto a = dir.path() / "sync.bin", b = dir.path() / "async.bin";
    const bool syncOk = sync->Download(X(url("/file")), X(a.string()), nullptr);
    ClsTask *t = makeTask(*async.h, "Download", {text(url("/file")), text(b.string())});
    runOnPool(t);
    EXPECT_TRUE(syncOk);
    EXPECT_EQ(t->GetResultBool(), syncOk);
    EXPECT_EQ(readFile(b), readFile(a));
    EXPECT_EQ(readFile(b), echopeer::fileBytes());
    EXPECT_EQ(async->m_lastResult.m_header.getStatusCode(), sync->m_lastResult.m_header.getStatusCode());
    t->decRefCount();

    // The failure is the same too: a 404 stores false.
    t = makeTask(*async.h, "Download", {text(url("/status/404")), text(b.string())});
    runOnPool(t);
    EXPECT_FALSE(t->GetResultBool());
    EXPECT_FALSE(sync->Download(X(url("/status/404")), X(a.string()), nullptr));
    t->decRefCount();
}

TEST_F(ClsHttpTaskRuns, ObjectArgumentsByPosition)
{
    Http o;
    ClsBinData *bd = ClsBinData::create();
    ClsTask *t = makeTask(*o.h, "DownloadBd", {text(url("/file")), object(bd)});
    runOnPool(t);
    EXPECT_TRUE(t->GetResultBool()) << o.log();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bd->m_data.getData()), bd->m_data.getSize()),
              echopeer::fileBytes());
    t->decRefCount();

    // The builder is argument 2, after the charset at 1.
    ClsStringBuilder *sb = ClsStringBuilder::create();
    sb->m_str.setFromUtf8(">");
    t = makeTask(*o.h, "DownloadSb", {text(url("/latin1")), text("iso-8859-1"), object(sb)});
    runOnPool(t);
    EXPECT_TRUE(t->GetResultBool()) << o.log();
    EXPECT_STREQ(sb->m_str.getUtf8(), ">caf\xC3\xA9 cr\xC3\xA8me");
    t->decRefCount();

    t = makeTask(*o.h, "QuickGetSb", {text(url("/sbtask")), object(sb)});
    runOnPool(t);
    EXPECT_TRUE(t->GetResultBool()) << o.log();
    EXPECT_TRUE(has(sb->m_str.getUtf8(), "GET /sbtask HTTP/1.1")) << sb->m_str.getUtf8();
    t->decRefCount();

    bd->m_data.clear();
    bd->m_data.append(echopeer::fileBytes().data(), 10);
    t = makeTask(*o.h, "ResumeDownloadBd", {text(url("/file")), object(bd)});
    runOnPool(t);
    EXPECT_TRUE(t->GetResultBool()) << o.log();
    EXPECT_EQ(bd->m_data.getSize(), 1000u);
    t->decRefCount();

    // Integer argument at position 1, integer result.
    t = makeTask(*o.h, "OcspCheck", {text("example.com"), integer(443)});
    runOnPool(t);
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kInt);
    EXPECT_EQ(t->m_result.m_int, -1);
    EXPECT_TRUE(has(o.log(), "port: 443")) << o.log();
    t->decRefCount();
    bd->decRefCount();
    sb->decRefCount();
}

// What a finished task holds: a response's body, or the text of a text result.
std::string resultText(ClsTask *t)
{
    if (t->m_result.m_kind == _ovTaskArg::kString)
        return t->m_result.m_ptr ? static_cast<XString *>(t->m_result.m_ptr)->getUtf8() : "<no text>";
    if (t->m_result.m_kind != _ovTaskArg::kObject || !t->m_result.m_ptr)
        return "<no object>";
    auto *resp = dynamic_cast<ClsHttpResponse *>(static_cast<_clsBaseHolder *>(t->m_result.m_ptr)->getHeldPointer());
    if (!resp)
        return "<not a response>";
    DataBuffer body;
    resp->copyBody(body);
    return std::string(reinterpret_cast<const char *>(body.getData()), body.getSize());
}

TEST_F(ClsHttpTaskRuns, EachEntryReadsItsArgumentsByPositionAndKind)
{
    Http o;
    ClsBinData *bd = ClsBinData::create();
    bd->m_data.appendStr("from-bd");
    ClsStringBuilder *sb = ClsStringBuilder::create();
    sb->m_str.setFromUtf8("from-sb");
    ClsJsonObject *json = ClsJsonObject::createNew();
    json->Load(X(R"({"k":"from-json"})"));
    ClsHttpRequest *form = ClsHttpRequest::create();
    form->AddParam("field", "from-form");
    ClsHttpRequest *sync = ClsHttpRequest::create();
    sync->m_request.setPath("/sync-task");
    sync->m_request.setRequestVerb("GET");
    testsupport::TempDir files;
    const std::string upload = (files.path() / "up.bin").string();
    testsupport::writeFileBytes(upload, "from-file", 9);
    const std::string port = std::to_string(echopeer::port());

    struct Case {
        const char *method;
        std::vector<Arg> args;
        std::vector<std::string> expected;  // in the echoed request
    } cases[] = {
        {"GetHead", {text(url("/file"))}, {""}},
        {"PBinary",
         {text("PUT"), text(url("/pb")), bytes("from-bytes"), text("a/b"), flag(true), flag(false)},
         {"PUT /pb HTTP/1.1", "Content-MD5: ", "from-bytes"}},
        {"PBinaryBd",
         {text("POST"), text(url("/pbd")), object(bd), text("a/b"), flag(false), flag(true)},
         {"POST /pbd HTTP/1.1", "Content-Encoding: gzip"}},
        {"PFile",
         {text("PUT"), text(url("/pf")), text(upload), text("x/y"), flag(false), flag(false)},
         {"PUT /pf HTTP/1.1", "Content-Type: x/y", "from-file"}},
        {"PostBinary",
         {text(url("/post-bin")), bytes("bin-body"), text("a/b"), flag(false), flag(false)},
         {"POST /post-bin HTTP/1.1", "bin-body"}},
        {"PostJson", {text(url("/pj")), text("{\"j\":1}")}, {"Content-Type: application/json", "{\"j\":1}"}},
        {"PostJson2", {text(url("/pj2")), text("c/d"), text("{\"j\":2}")}, {"Content-Type: c/d", "{\"j\":2}"}},
        {"PostJson3", {text(url("/pj3")), text("e/f"), object(json)}, {"Content-Type: e/f", "from-json"}},
        {"PostUrlEncoded", {text(url("/form")), object(form)}, {"POST /form HTTP/1.1", "field=from-form"}},
        {"PostXml", {text(url("/px")), text("<x>from-xml</x>"), text("utf-8")}, {"POST /px HTTP/1.1", "from-xml"}},
        {"PText",
         {text("PATCH"), text(url("/pt")), text("from-text"), text("utf-8"), text("t/u"), flag(false), flag(false)},
         {"PATCH /pt HTTP/1.1", "Content-Type: t/u", "from-text"}},
        {"PTextSb",
         {text("POST"), text(url("/pts")), object(sb), text("utf-8"), text("t/v"), flag(false), flag(false)},
         {"POST /pts HTTP/1.1", "Content-Type: t/v", "from-sb"}},
        {"PutBinary",
         {text(url("/put-bin")), bytes("pb-body"), text("a/b"), flag(false), flag(false)},
         {"PUT /put-bin HTTP/1.1", "pb-body"}},
        {"PutText",
         {text(url("/put-text")), text("pt-body"), text("utf-8"), text("g/h"), flag(false), flag(false)},
         {"PUT /put-text HTTP/1.1", "Content-Type: g/h", "pt-body"}},
        {"QuickGetObj", {text(url("/qgo"))}, {"GET /qgo HTTP/1.1"}},
        {"QuickRequest", {text("OPTIONS"), text(url("/qr"))}, {"OPTIONS /qr HTTP/1.1"}},
        {"QuickRequestParams", {text("GET"), text(url("/qrp")), object(json)}, {"GET /qrp?k=from-json HTTP/1.1"}},
        {"SynchronousRequest",
         {text("127.0.0.1"), integer(static_cast<int>(echopeer::port())), flag(false), object(sync)},
         {"GET /sync-task HTTP/1.1", "Host: 127.0.0.1:" + port}},
        {"XmlRpcPost", {text(url("/rpc")), text("<m>post</m>")}, {"POST /rpc HTTP/1.1", "Content-Type: text/xml"}},
        {"XmlRpcPut", {text(url("/rpc")), text("<m>put</m>")}, {"PUT /rpc HTTP/1.1", "<m>put</m>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        ClsTask *t = makeTask(*o.h, c.method, c.args);
        runOnPool(t);
        EXPECT_TRUE(succeedsSoon(t));
        const std::string got = resultText(t);
        EXPECT_NE(got.rfind("<no", 0), 0u) << got << "\n" << o.log();
        for (const std::string &part : c.expected)
            EXPECT_TRUE(has(got, part)) << part << "\n" << got << "\n" << o.log();
        t->decRefCount();
    }
    for (ClsBase *obj : std::initializer_list<ClsBase *>{bd, sb, json, form, sync})
        obj->decRefCount();
}

TEST_F(ClsHttpTaskRuns, MissingOrWrongObjectArgumentRunsNothing)
{
    Http o;
    ClsStringBuilder *sb = ClsStringBuilder::create();
    struct Case {
        const char *method;
        std::vector<Arg> args;
    } cases[] = {
        {"DownloadBd", {text(url("/file"))}},
        {"QuickGetBd", {text(url("/file")), object(sb)}},  // a builder where a byte container belongs
        {"DownloadSb", {text(url("/file")), text("utf-8")}},
        {"ResumeDownloadBd", {text(url("/file")), text("not an object")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        o->m_log.clearLog();
        ClsTask *t = makeTask(*o.h, c.method, c.args);
        EXPECT_FALSE(ClsHttp::findTaskFunction(c.method)(static_cast<ClsBase *>(o.h), t));
        EXPECT_EQ(t->m_result.m_kind, _ovTaskArg::kNone);
        // The method did not run: nothing was requested, nothing logged.
        EXPECT_FALSE(has(o.log(), c.method)) << o.log();
        t->decRefCount();
    }
    sb->decRefCount();
}

TEST_F(ClsHttpTaskRuns, BrokenTagsRunNothing)
{
    Http o;
    ClsTask *t = makeTask(*o.h, "QuickGetStr", {text(url("/x"))});
    auto fn = ClsHttp::findTaskFunction("QuickGetStr");
    EXPECT_FALSE(fn(nullptr, t));
    EXPECT_FALSE(fn(static_cast<ClsBase *>(o.h), nullptr));
    // A destroyed object has its tag cleared.
    ClsBase &base = *o.h;
    base.m_clsTag = 0;
    EXPECT_FALSE(fn(&base, t));
    base.m_clsTag = kClsBaseTag;
    // So has a destroyed task.
    t->m_clsTag = 0;
    EXPECT_FALSE(fn(&base, t));
    t->m_clsTag = kClsBaseTag;
    EXPECT_EQ(t->m_result.m_kind, _ovTaskArg::kNone);
    t->decRefCount();
}

TEST_F(ClsHttpTaskRuns, TextResultsHoldTextOnlyOnSuccess)
{
    Http o;
    ClsTask *t = makeTask(*o.h, "DownloadHash", {text(url("/status/404")), text("sha256"), text("hex")});
    runOnPool(t);
    EXPECT_FALSE(t->GetResultBool());
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kString);
    EXPECT_EQ(t->m_result.m_ptr, nullptr);
    t->decRefCount();

    // Arguments trimmed by the method: a padded algorithm name still works.
    t = makeTask(*o.h, "DownloadHash", {text(url("/file")), text(" sha256 "), text("hex")});
    runOnPool(t);
    EXPECT_TRUE(t->GetResultBool()) << o.log();
    ASSERT_NE(t->m_result.m_ptr, nullptr);
    const std::string expected = testsupport::runCommand("sha256sum", echopeer::fileBytes()).out.substr(0, 64);
    EXPECT_EQ(lower(static_cast<XString *>(t->m_result.m_ptr)->getUtf8()), expected);
    t->decRefCount();

    for (const char *method : {"QuickDeleteStr", "QuickPutStr"}) {
        SCOPED_TRACE(method);
        t = makeTask(*o.h, method, {text(url("/verb"))});
        runOnPool(t);
        EXPECT_TRUE(t->GetResultBool()) << o.log();
        ASSERT_NE(t->m_result.m_ptr, nullptr);
        const std::string verb = std::string(method) == "QuickPutStr" ? "PUT" : "DELETE";
        EXPECT_TRUE(has(static_cast<XString *>(t->m_result.m_ptr)->getUtf8(), verb + " /verb HTTP/1.1"));
        t->decRefCount();
    }
}

}  // namespace
