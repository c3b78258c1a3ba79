// The HTTP object's S3 methods against a python3 fake S3 that re-verifies every Version 2 and
// Version 4 signature with botocore: every method under both versions with the default request
// header unchanged by each call, an upload redirected to another host, the clock-skew answer
// followed by a good request; and the skew rule and multi-delete document on their own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AwsSigner.h"
#include "http/client/ClsHttp.h"
#include "http/client/S3Client.h"
#include "http/message/ClsHttpResponse.h"
#include "services/ClsBinData.h"
#include "services/ClsStringArray.h"
#include "services/ClsTask.h"
#include "services/OrvaneSysTime.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kEndpoint = "s3.test";
constexpr const char *kAccessKey = "AKIDEXAMPLE";
constexpr const char *kSecretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// The fake S3 on a free port, stopped by the destructor; port 0 when it could not start.
class FakeS3 {
public:
    FakeS3()
    {
        if (testsupport::runCommand("/usr/bin/python3 -c 'import botocore' 2>/dev/null").exitCode != 0)
            return;
        const fs::path script = fs::path(ORVANE_SOURCE_DIR) / "tests/http/client/FakeS3.py";
        if (server.startFile(script,
                             {server.portFile().string(), server.logFile().string(), kEndpoint, kAccessKey, kSecretKey},
                             "/usr/bin/python3"))
            port = server.port();
    }
    // One JSON line per request received so far.
    std::vector<std::string> requests() const
    {
        std::istringstream f(server.log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);)
            lines.push_back(line);
        return lines;
    }
    testsupport::ScriptServer server;
    int port = 0;
};

FakeS3 &fake()
{
    static FakeS3 f;
    return f;
}

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
};

// An HTTP object that reaches the fake S3 through its plain HTTP proxy setting: virtual-hosted
// names need no name service, the fake takes the host from the request.
void pointAtFake(ClsHttp &h, int port, int version)
{
    h.m_httpProxyHost.setString("127.0.0.1");
    h.m_httpProxyPort = (uint32_t)port;
    XString endpoint(kEndpoint), key(kAccessKey), secret(kSecretKey);
    h.SetS3Endpoint(endpoint);
    h.SetS3Tls(false);
    h.SetAwsAccessKey(key);
    h.SetAwsSecretKey(secret);
    ASSERT_TRUE(h.SetAwsSignatureVersion(version));
}

// The default request header and the flags an S3 call may touch, as one text.
std::string defaultsOf(ClsHttp &h)
{
    std::string out;
    MimeHeader &hdr = h.m_options.m_requestHeader;
    for (int i = 0; i < hdr.getNumFields(); ++i) {
        orvane::StringBuffer n, v;
        hdr.getFieldNameByIndex(i, n);
        hdr.getFieldValueByIndex(i, v);
        out += std::string(n.getString()) + ": " + v.getString() + "\n";
    }
    out += "AddHostHeader=" + std::to_string(h.m_options.m_addHostHeader);
    out += " FollowRedirects=" + std::to_string(h.m_options.m_followRedirects);
    out += " strict=" + std::to_string(h.m_options.m_strictUrlEncoding);
    return out;
}

std::string lastLog(ClsHttp &h) { return testsupport::logText(h.m_log); }

std::string lastBody(ClsHttp &h) { return h.m_lastResponseBody.getUtf8(); }

int lastStatus(ClsHttp &h) { return h.m_lastResult.m_header.getStatusCode(); }

#define S3_PEER_OR_SKIP()                                                                                              \
    if (fake().port == 0)                                                                                              \
        GTEST_SKIP() << "fake S3 did not start (needs /usr/bin/python3 with Debian python3-botocore)";

TEST(ClsHttpS3, EveryMethodUnderBothSignatureVersions)
{
    S3_PEER_OR_SKIP();
    testsupport::TempDir dir;
    const std::vector<unsigned char> random = testsupport::randomBytes(70000, 113);
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        const size_t before = fake().requests().size();
        HttpHolder o;
        ClsHttp &h = *o.h;
        pointAtFake(h, fake().port, version);
        // Defaults of the caller that must survive every call unchanged: a Host of its own,
        // a Content-Type, and a Content-MD5 that fits no body sent here.
        h.setDefaultHeader("X-Caller", "kept");
        h.setDefaultHeader("X-Amz-Meta-Note", "signed  too");
        h.setDefaultHeader("Content-Type", "text/caller");
        h.setDefaultHeader("Content-MD5", "AAAAAAAAAAAAAAAAAAAAAA==");
        const std::string defaults = defaultsOf(h);
        auto unchanged = [&](const char *what) { EXPECT_EQ(defaultsOf(h), defaults) << what; };

        const std::string bucketName = "MyBucket-v" + std::to_string(version);
        const std::string bucket = "mybucket-v" + std::to_string(version);
        XString b(bucketName.c_str());
        ASSERT_TRUE(h.S3_CreateBucket(b, nullptr)) << lastLog(h);
        unchanged("CreateBucket");
        // The Authorization value is logged with its signature masked.
        EXPECT_NE(lastLog(h).find(
                      version == 2 ? "Authorization: AWS AKIDEXAMPLE:****\r\n"
                                   : "aws4_request,SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-meta-note,"
                                     "Signature=****\r\n"),
                  std::string::npos)
            << lastLog(h);

        XString text("h\xC3\xA9llo, S3"), utf8("utf-8"), textType("text/plain"), spaced("/dir/a b.txt");
        ASSERT_TRUE(h.S3_UploadString(text, utf8, textType, b, spaced, nullptr)) << lastLog(h);
        unchanged("UploadString");

        DataBuffer bytes;
        bytes.append(random.data(), (uint32_t)random.size());
        XString binType("application/octet-stream"), binName("bin/x+\xC3\xA9"), bdName("bin/bd"), fileName("files/f");
        ASSERT_TRUE(h.S3_UploadBytes(bytes, binType, b, binName, nullptr)) << lastLog(h);
        unchanged("UploadBytes");
        ClsBinData *bd = ClsBinData::create();
        bd->m_data.append("bd-bytes", 8);
        ASSERT_TRUE(h.S3_UploadBd(bd, binType, b, bdName, nullptr)) << lastLog(h);
        unchanged("UploadBd");

        const fs::path local = dir.path() / ("up" + std::to_string(version));
        testsupport::writeFileBytes(local, random.data(), 50000);
        XString localPath(local.string().c_str());
        ASSERT_TRUE(h.S3_UploadFile(localPath, binType, b, fileName, nullptr)) << lastLog(h);
        unchanged("UploadFile");
        const fs::path empty = dir.path() / ("empty" + std::to_string(version));
        testsupport::writeFileBytes(empty, "", 0);
        XString emptyPath(empty.string().c_str()), emptyName("files/empty");
        ASSERT_TRUE(h.S3_UploadFile(emptyPath, binType, b, emptyName, nullptr)) << lastLog(h);

        XString missing("nope");
        EXPECT_EQ(h.S3_FileExists(b, spaced, nullptr), 1) << lastLog(h);
        EXPECT_EQ(h.S3_FileExists(b, missing, nullptr), 0);
        unchanged("FileExists");

        XString outText;
        ASSERT_TRUE(h.S3_DownloadString(b, spaced, utf8, outText, nullptr)) << lastLog(h);
        EXPECT_STREQ(outText.getUtf8(), "h\xC3\xA9llo, S3");
        DataBuffer got;
        ASSERT_TRUE(h.S3_DownloadBytes(b, binName, got, nullptr)) << lastLog(h);
        EXPECT_TRUE(got.getSize() == bytes.getSize() &&
                    std::memcmp(got.getData(), bytes.getData(), got.getSize()) == 0);
        ClsBinData *into = ClsBinData::create();
        ASSERT_TRUE(h.S3_DownloadBd(b, bdName, into, nullptr)) << lastLog(h);
        EXPECT_EQ(std::string((const char *)into->m_data.getData(), into->m_data.getSize()), "bd-bytes");
        const fs::path down = dir.path() / ("down" + std::to_string(version));
        XString downPath(down.string().c_str());
        ASSERT_TRUE(h.S3_DownloadFile(b, fileName, downPath, nullptr)) << lastLog(h);
        EXPECT_EQ(testsupport::readFileBytes(down), std::vector<unsigned char>(random.begin(), random.begin() + 50000));
        unchanged("downloads");

        // A missing object: false, the XML error kept as the last response body and logged.
        EXPECT_FALSE(h.S3_DownloadBytes(b, missing, got, nullptr));
        EXPECT_NE(lastBody(h).find("NoSuchKey"), std::string::npos);
        EXPECT_NE(lastLog(h).find("errResponseBody1"), std::string::npos);
        EXPECT_NE(lastLog(h).find("Failed because response status code is not 200"), std::string::npos);
        EXPECT_FALSE(h.S3_DownloadFile(b, missing, downPath, nullptr));
        EXPECT_NE(lastLog(h).find("S3 download directly to local file failed."), std::string::npos);
        unchanged("failed downloads");

        XString listing, withParams((bucketName + "?prefix=dir/").c_str());
        ASSERT_TRUE(h.S3_ListBucketObjects(withParams, listing, nullptr)) << lastLog(h);
        EXPECT_NE(std::string(listing.getUtf8()).find("<Key>dir/a b.txt</Key>"), std::string::npos);
        EXPECT_EQ(std::string(listing.getUtf8()).find("bin/x"), std::string::npos);
        ASSERT_TRUE(h.S3_ListBuckets(listing, nullptr)) << lastLog(h);
        EXPECT_NE(std::string(listing.getUtf8()).find("<Name>" + bucket + "</Name>"), std::string::npos);
        unchanged("listings");

        XString deleted("dir/a b.txt");
        EXPECT_TRUE(h.S3_DeleteObject(b, deleted, nullptr)) << lastLog(h);
        EXPECT_EQ(h.S3_FileExists(b, deleted, nullptr), 0);
        // A bucket that still holds objects cannot go.
        EXPECT_FALSE(h.S3_DeleteBucket(b, nullptr));
        ClsStringArray *names = ClsStringArray::create();
        for (const char *n : {"bin/x+\xC3\xA9", "bin/bd", "files/f", "files/empty;VersionId=3"})
            names->append(n);
        ClsHttpResponse *resp = h.S3_DeleteMultipleObjects(b, names, nullptr);
        ASSERT_NE(resp, nullptr) << lastLog(h);
        EXPECT_EQ(resp->statusCode(), 200);
        XString respBody;
        resp->BodyStr(respBody);
        EXPECT_NE(std::string(respBody.getUtf8()).find("<Key>files/empty</Key><VersionId>3</VersionId>"),
                  std::string::npos);
        resp->decRefCount();
        unchanged("DeleteMultipleObjects");
        EXPECT_TRUE(h.S3_DeleteBucket(b, nullptr)) << lastLog(h);
        unchanged("DeleteBucket");
        names->decRefCount();
        bd->decRefCount();
        into->decRefCount();

        // Every request arrived signed as botocore signs it, for the lower-cased host, and the
        // caller's Content-MD5 never reached the wire.
        const auto reqs = fake().requests();
        ASSERT_GT(reqs.size(), before + 20);
        for (size_t i = before; i < reqs.size(); ++i) {
            SCOPED_TRACE(reqs[i]);
            EXPECT_NE(reqs[i].find("\"sig\": \"ok\""), std::string::npos);
            EXPECT_EQ(reqs[i].find("AAAAAAAAAAAAAAAAAAAAAA=="), std::string::npos);
            EXPECT_EQ(reqs[i].find("MyBucket"), std::string::npos);
            EXPECT_EQ(reqs[i].find("text/caller"), std::string::npos);
        }
        // The object name lost its leading "/" and travelled percent-encoded.
        bool sawSpaced = false;
        for (size_t i = before; i < reqs.size(); ++i)
            sawSpaced = sawSpaced || reqs[i].find("/dir/a%20b.txt\"") != std::string::npos;
        EXPECT_TRUE(sawSpaced);
    }
}

TEST(ClsHttpS3, UploadRedirectedToAnotherHostGoesWithoutAuthorization)
{
    S3_PEER_OR_SKIP();
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        HttpHolder o;
        ClsHttp &h = *o.h;
        pointAtFake(h, fake().port, version);
        const std::string defaults = defaultsOf(h);
        XString b(("redir" + std::to_string(version)).c_str());
        ASSERT_TRUE(h.S3_CreateBucket(b, nullptr)) << lastLog(h);
        const size_t before = fake().requests().size();
        XString data("payload"), utf8("utf-8"), type("text/plain"), once("redirect-once"), twice("redirect-twice");
        EXPECT_TRUE(h.S3_UploadString(data, utf8, type, b, once, nullptr)) << lastLog(h);
        auto reqs = fake().requests();
        ASSERT_EQ(reqs.size(), before + 2);
        EXPECT_NE(reqs[before].find("\"authorization\""), std::string::npos);
        EXPECT_NE(reqs[before + 1].find("\"host\": \"elsewhere.test\""), std::string::npos);
        EXPECT_EQ(reqs[before + 1].find("\"authorization\""), std::string::npos) << reqs[before + 1];
        EXPECT_EQ(defaultsOf(h), defaults);

        // The target redirects once more: the call fails after exactly one resend.
        EXPECT_FALSE(h.S3_UploadString(data, utf8, type, b, twice, nullptr));
        reqs = fake().requests();
        EXPECT_EQ(reqs.size(), before + 4);
        EXPECT_EQ(reqs.back().find("\"authorization\""), std::string::npos);
        EXPECT_EQ(defaultsOf(h), defaults);
    }
}

TEST(ClsHttpS3, ClockSkewAnswerCorrectsTheNextVersion4Request)
{
    S3_PEER_OR_SKIP();
    HttpHolder o;
    ClsHttp &h = *o.h;
    pointAtFake(h, fake().port, 4);
    XString b("SkewBucket");
    // The fake's clock for this bucket runs an hour behind: the first request is refused with
    // the skew answer, which sets the correction; the next one is accepted.
    EXPECT_FALSE(h.S3_CreateBucket(b, nullptr));
    EXPECT_NE(lastLog(h).find("amzClockSkew"), std::string::npos) << lastLog(h);
    const int32_t skew = amzClockSkew(h.m_log);
    EXPECT_NEAR(skew, 3600, 5);
    EXPECT_TRUE(h.S3_CreateBucket(b, nullptr)) << lastLog(h);
    EXPECT_EQ(amzClockSkew(h.m_log), skew);
    XString listing;
    EXPECT_TRUE(h.S3_ListBucketObjects(b, listing, nullptr)) << lastLog(h);
}

TEST(ClsHttpS3, SubResourceIsSignedAndSent)
{
    S3_PEER_OR_SKIP();
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        HttpHolder o;
        ClsHttp &h = *o.h;
        pointAtFake(h, fake().port, version);
        XString b(("subres" + std::to_string(version)).c_str()), key("k"), text("v"), utf8("utf-8"), type("text/plain");
        ASSERT_TRUE(h.S3_CreateBucket(b, nullptr)) << lastLog(h);
        const size_t before = fake().requests().size();
        XString acl("acl");
        h.SetS3SubResource(acl);
        EXPECT_TRUE(h.S3_UploadString(text, utf8, type, b, key, nullptr)) << lastLog(h);
        XString out;
        EXPECT_TRUE(h.S3_DownloadString(b, key, utf8, out, nullptr)) << lastLog(h);
        EXPECT_EQ(h.S3_FileExists(b, key, nullptr), 1);
        EXPECT_TRUE(h.S3_DeleteObject(b, key, nullptr)) << lastLog(h);
        EXPECT_TRUE(h.S3_ListBucketObjects(b, out, nullptr)) << lastLog(h);
        const auto reqs = fake().requests();
        ASSERT_EQ(reqs.size(), before + 5);
        for (size_t i = before; i < reqs.size(); ++i) {
            SCOPED_TRACE(reqs[i]);
            EXPECT_NE(reqs[i].find("?acl\""), std::string::npos);
            EXPECT_NE(reqs[i].find("\"sig\": \"ok\""), std::string::npos);
        }
    }
}

// Runs one task function with the given arguments and waits for it.
ClsTask *runS3Task(ClsHttp &h, bool (*fn)(ClsBase *, ClsTask *), const std::vector<std::string> &texts,
                   ClsBase *object = nullptr, int objectAt = -1, const std::string *bytes = nullptr)
{
    ClsTask *task = ClsTask::createNewTask();
    int pos = 0;
    auto pushObjectOrBytes = [&] {
        if (pos == objectAt && object)
            task->pushObjectArg(object), ++pos;
        if (pos == 0 && bytes)
            task->pushBinaryArg(bytes->data(), (uint32_t)bytes->size()), ++pos;
    };
    for (const std::string &t : texts) {
        pushObjectOrBytes();
        XString x(t.c_str());
        task->pushStringArg(x.getUtf16());
        ++pos;
    }
    pushObjectOrBytes();
    task->setTaskFunction(static_cast<ClsBase *>(&h), fn);
    EXPECT_TRUE(task->runTask());
    for (int i = 0; i < 400 && !task->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(task->isFinished());
    return task;
}

TEST(ClsHttpS3, TaskFunctionsReadTheirArgumentsByPosition)
{
    S3_PEER_OR_SKIP();
    HttpHolder o;
    ClsHttp &h = *o.h;
    pointAtFake(h, fake().port, 4);
    EXPECT_EQ(ClsHttp::findTaskFunction("s3_uploadbytes"), &ClsHttp::s3UploadBytesTask);
    ClsTask *t = runS3Task(h, &ClsHttp::s3CreateBucketTask, {"TaskBucket"});
    EXPECT_TRUE(t->GetResultBool()) << lastLog(h);
    t->decRefCount();
    const std::string payload("task\0bytes", 10);
    t = runS3Task(h, &ClsHttp::s3UploadBytesTask, {"application/octet-stream", "taskbucket", "obj"}, nullptr, -1,
                  &payload);
    EXPECT_TRUE(t->GetResultBool()) << lastLog(h);
    t->decRefCount();
    t = runS3Task(h, &ClsHttp::s3DownloadBytesTask, {"taskbucket", "obj"});
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kBinary);
    const DataBuffer *got = static_cast<DataBuffer *>(t->m_result.m_ptr);
    EXPECT_EQ(std::string((const char *)got->getData(), got->getSize()), payload);
    t->decRefCount();
    t = runS3Task(h, &ClsHttp::s3FileExistsTask, {"taskbucket", "obj"});
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kInt);
    EXPECT_EQ(t->m_result.m_int, 1);
    t->decRefCount();
    t = runS3Task(h, &ClsHttp::s3ListBucketsTask, {});
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kString);
    EXPECT_NE(std::string(static_cast<XString *>(t->m_result.m_ptr)->getUtf8()).find("taskbucket"), std::string::npos);
    t->decRefCount();
    ClsStringArray *names = ClsStringArray::create();
    names->append("obj");
    t = runS3Task(h, &ClsHttp::s3DeleteMultipleObjectsTask, {"taskbucket"}, names, 1);
    ASSERT_EQ(t->m_result.m_kind, _ovTaskArg::kObject);
    t->decRefCount();
    names->decRefCount();
    t = runS3Task(h, &ClsHttp::s3DeleteBucketTask, {"taskbucket"});
    EXPECT_TRUE(t->GetResultBool()) << lastLog(h);
    t->decRefCount();
}

TEST(ClsHttpS3, FileExistsAnswersByStatus)
{
    {
        HttpHolder o;
        ClsHttp &h = *o.h;
        // A proxy port nothing listens on: no status arrives.
        pointAtFake(h, 1, 4);
        XString b("bucket"), key("key");
        EXPECT_EQ(h.S3_FileExists(b, key, nullptr), -1);
        EXPECT_FALSE(h.m_options.m_requestHeader.hasField("Authorization"));
    }
    S3_PEER_OR_SKIP();
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        HttpHolder o;
        ClsHttp &h = *o.h;
        pointAtFake(h, fake().port, version);
        XString b(("exists" + std::to_string(version)).c_str()), key("k"), text("v"), utf8("utf-8"), type("text/plain");
        ASSERT_TRUE(h.S3_CreateBucket(b, nullptr)) << lastLog(h);
        ASSERT_TRUE(h.S3_UploadString(text, utf8, type, b, key, nullptr)) << lastLog(h);
        EXPECT_EQ(h.S3_FileExists(b, key, nullptr), 1);
        // A wrong secret: the fake's signature check refuses with 403.
        XString wrong("not-the-secret");
        h.SetAwsSecretKey(wrong);
        EXPECT_EQ(h.S3_FileExists(b, key, nullptr), 0);
        EXPECT_EQ(lastStatus(h), 403);
        // A file that is not there is refused before any request.
        const size_t before = fake().requests().size();
        XString missing("/nonexistent/dir/file.bin");
        EXPECT_FALSE(h.S3_UploadFile(missing, type, b, key, nullptr));
        EXPECT_EQ(fake().requests().size(), before);
    }
}

std::string awsError(const char *requestTime, const char *serverTime, size_t padding = 0)
{
    std::string body =
        "<?xml version=\"1.0\"?>" + std::string(padding, ' ') + "<Error><Code>RequestTimeTooSkewed</Code>";
    if (requestTime)
        body += std::string("<RequestTime>") + requestTime + "</RequestTime>";
    if (serverTime)
        body += std::string("<ServerTime>") + serverTime + "</ServerTime>";
    return body + "</Error>";
}

TEST(S3ClockSkew, RequestAndServerTimesSetTheCorrection)
{
    const struct {
        std::string body;
        int32_t before;
        bool corrected;
        bool set;
        int32_t after;
        const char *logged;
    } cases[] = {
        // Ten minutes ahead, basic and extended forms.
        {awsError("20261212T101000Z", "2026-12-12T10:00:00Z"), 0, true, true, 600, "amzClockSkew"},
        {awsError("2026-12-12T09:59:00+00:00", "20261212T100000Z"), 0, true, true, -60, "amzClockSkew"},
        // The failed request's date had 3600 s taken off already: what is left adds to it.
        {awsError("20261212T100200Z", "20261212T100000Z"), 3600, true, true, 3720, "amzClockSkew"},
        // A request whose date was not corrected measures the whole skew.
        {awsError("20261212T100200Z", "20261212T100000Z"), 3600, false, true, 120, "amzClockSkew"},
        {awsError("20261212T100200Z", nullptr), 5, true, false, 5, nullptr},
        {awsError("yesterday", "20261212T100000Z"), 5, true, false, 5,
         "Failed to parse AWS error response RequestTime."},
        {awsError("20261212T100000Z", "soon"), 5, true, false, 5, "Failed to parse AWS error response ServerTime."},
        // The code must appear in the first 2000 bytes.
        {awsError("20261212T101000Z", "20261212T100000Z", 2000), 0, true, false, 0, nullptr},
        {"<Error><Code>AccessDenied</Code><RequestTime>20261212T101000Z</RequestTime></Error>", 0, true, false, 0,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        _ovLogger log;
        setAmzClockSkew(log, c.before);
        DataBuffer body;
        body.append(c.body.data(), (uint32_t)c.body.size());
        EXPECT_EQ(RequestTimeTooSkewed(body, c.corrected, log), c.set);
        EXPECT_EQ(amzClockSkew(log), c.after);
        if (c.logged) {
            EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos);
        }
        XString text(c.body.c_str());
        setAmzClockSkew(log, c.before);
        EXPECT_EQ(RequestTimeTooSkewedX(text, c.corrected, log), c.set);
        EXPECT_EQ(amzClockSkew(log), c.after);
    }
}

TEST(S3DeleteObjectsXml, KeysVersionsAndEscaping)
{
    ExtPtrArraySb names;
    names.m_ownsObjects = true;
    for (const char *n : {"a", "b;VersionId=3", "x&y<z>", "plain;semicolon"})
        names.appendSb(new orvane::StringBuffer(n));
    DataBuffer out;
    _ovLogger log;
    ASSERT_TRUE(s3_buildDeleteObjectsXml(names, out, log));
    const std::string xml((const char *)out.getData(), out.getSize());
    const std::string compact = [&] {
        std::string s;
        for (char ch : xml)
            if (ch != '\n' && ch != '\r' && ch != '\t')
                s += ch;
        return s;
    }();
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << xml;
    EXPECT_NE(compact.find("<Delete>    <Quiet>true</Quiet>"), std::string::npos) << xml;
    EXPECT_NE(compact.find("<Key>a</Key>"), std::string::npos);
    EXPECT_NE(compact.find("<Key>b</Key>        <VersionId>3</VersionId>"), std::string::npos) << xml;
    EXPECT_NE(compact.find("<Key>x&amp;y&lt;z&gt;</Key>"), std::string::npos) << xml;
    EXPECT_NE(compact.find("<Key>plain;semicolon</Key>"), std::string::npos);
    EXPECT_NE(testsupport::logText(log).find("xmlBody"), std::string::npos);
}

TEST(S3SaveRestore, PutsTheDefaultHeaderBackAsItWas)
{
    HttpHolder o;
    HttpControl &opts = o.h->m_options;
    const std::string fresh = defaultsOf(*o.h);
    {
        _s3SaveRestore never;
    }
    {
        _s3SaveRestore sr;
        sr.saveAndSetHost(opts, "b.s3.test");
        EXPECT_FALSE(opts.m_addHostHeader);
        orvane::StringBuffer host;
        EXPECT_TRUE(opts.m_requestHeader.getFieldValue("Host", host));
        EXPECT_STREQ(host.getString(), "b.s3.test");
        o.h->setDefaultHeader("Authorization", "AWS k:s");
        o.h->setDefaultHeader("x-amz-date", "20261212T100000Z");
        opts.m_followRedirects = false;
    }
    EXPECT_EQ(defaultsOf(*o.h), fresh);  // no Host left where there was none
    o.h->setDefaultHeader("Host", "mine.example");
    o.h->setDefaultHeader("Content-Type", "text/mine");
    opts.m_addHostHeader = false;
    const std::string mine = defaultsOf(*o.h);
    {
        _s3SaveRestore sr;
        sr.saveAndSetHost(opts, "b.s3.test");
        EXPECT_FALSE(opts.m_requestHeader.hasField("Content-Type"));
    }
    EXPECT_EQ(defaultsOf(*o.h), mine);
}

}  // namespace
