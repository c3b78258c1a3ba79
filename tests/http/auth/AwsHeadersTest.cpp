// AWS signatures over request header lists: the Version 4 test suite, the S3 documentation's
// Version 4 and Version 2 examples, and the required-header failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthPeer.h"
#include "http/auth/AwsSigner.h"
#include "http/message/MimeHeader.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kDocKeyId = "AKIAIOSFODNN7EXAMPLE";
constexpr const char *kDocSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

void docSigner(_ovAwsS3 &s)
{
    s.m_accessKeyId.setString(kDocKeyId);
    s.m_secretAccessKey.setString(kDocSecret);
}

// S3 documentation, Version 4 header examples (bucket examplebucket, 2013-05-24 00:00:00 UTC).
TEST(AwsHeaders, Version4S3DocumentationExamples)
{
    const struct {
        const char *query, *signature;
    } cases[] = {
        {"lifecycle", "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"max-keys=2&prefix=J", "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    _ovAwsS3 signer;
    docSigner(signer);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        MimeHeader hdr;
        hdr.addField("Host", "examplebucket.s3.amazonaws.com");
        orvane::StringBuffer payload, auth("unchanged");
        _ovLogger log;
        authClockPin(1369353600);
        const bool ok = awsAuthHeaderV4(signer, "GET", "/", c.query, hdr, nullptr, 0, payload, auth, log);
        authClockPin(-1);
        ASSERT_TRUE(ok);
        EXPECT_EQ(std::string(auth.getString()),
                  std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                              "SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature=") +
                      c.signature);
        orvane::StringBuffer v;
        EXPECT_TRUE(hdr.getFieldValue("x-amz-date", v));
        EXPECT_STREQ(v.getString(), "20130524T000000Z");
        v.clear();
        EXPECT_TRUE(hdr.getFieldValue("x-amz-content-sha256", v));
        EXPECT_STREQ(v.getString(), kAwsEmptyPayloadHash);
        EXPECT_STREQ(payload.getString(), kAwsEmptyPayloadHash);
        // The signature would authorise the request again: the log shows it masked.
        const std::string logged = testsupport::logText(log);
        EXPECT_EQ(logged.find(c.signature), std::string::npos) << logged;
        EXPECT_NE(logged.find("Signature=****"), std::string::npos) << logged;
    }
}

TEST(AwsHeaders, Version4RequiresHostAndContentSha)
{
    _ovAwsS3 signer;
    docSigner(signer);
    MimeHeader hdr;
    hdr.addField("Content-Type", "text/plain");
    orvane::StringBuffer payload, auth("unchanged");
    _ovLogger log;
    EXPECT_FALSE(awsAuthHeaderV4(signer, "PUT", "/k", "", hdr, nullptr, 0, payload, auth, log));
    EXPECT_STREQ(auth.getString(), "unchanged");
    EXPECT_NE(
        testsupport::logText(log).find("The AWS Signature Version 4 algorithm requires the HOST header to be present."),
        std::string::npos);
    EXPECT_TRUE(hdr.hasField("x-amz-date"));  // set before the check, and left in place

    MimeHeader noSha;
    noSha.addField("HOST", "h");
    orvane::StringBuffer canon, list;
    _ovLogger log2;
    EXPECT_FALSE(constructAmzHeadersV4(noSha, canon, list, log2));
    EXPECT_NE(testsupport::logText(log2).find(
                  "The AWS Signature Version 4 algorithm requires the x-amz-content-sha256 header to be present."),
              std::string::npos);
}

TEST(AwsHeaders, Version4CanonicalHeaders)
{
    MimeHeader hdr;
    hdr.addField("X-Amz-Meta-Color", "blue");
    hdr.addField("HOST", "bucket.s3.amazonaws.com");
    hdr.addField("User-Agent", "not signed");
    hdr.addField("x-amz-meta-color", "red");
    hdr.addField("Content-MD5", "XUFAKrxLKna5cZ2REBfFkg==");
    hdr.addField("x-amz-content-sha256", "UNSIGNED-PAYLOAD");
    hdr.addField("x-amz-meta-note", "a   b \t c");
    const bool userAgentFolding = hdr.findField("User-Agent")->getAllowFolding();
    ASSERT_TRUE(hdr.findField("host")->getAllowFolding());
    orvane::StringBuffer canon, list;
    LogNull log;
    ASSERT_TRUE(constructAmzHeadersV4(hdr, canon, list, log));
    EXPECT_STREQ(canon.getString(),
                 "content-md5:XUFAKrxLKna5cZ2REBfFkg==\nhost:bucket.s3.amazonaws.com\n"
                 "x-amz-content-sha256:UNSIGNED-PAYLOAD\nx-amz-meta-color:blue,red\nx-amz-meta-note:a b c\n");
    EXPECT_STREQ(list.getString(), "content-md5;host;x-amz-content-sha256;x-amz-meta-color;x-amz-meta-note");
    EXPECT_FALSE(hdr.findField("host")->getAllowFolding());
    EXPECT_EQ(hdr.findField("User-Agent")->getAllowFolding(), userAgentFolding);
}

TEST(AwsHeaders, Version4GivenPayloadHashAndBody)
{
    _ovAwsS3 signer;
    MimeHeader a, b;
    a.addField("host", "h");
    b.addField("host", "h");
    orvane::StringBuffer given("abc"), computed, authA, authB;
    LogNull log;
    const unsigned char body[] = "Welcome to Amazon S3.";
    ASSERT_TRUE(awsAuthHeaderV4(signer, "PUT", "/k", "", a, body, 21, given, authA, log));
    ASSERT_TRUE(awsAuthHeaderV4(signer, "PUT", "/k", "", b, body, 21, computed, authB, log));
    orvane::StringBuffer v;
    a.getFieldValue("x-amz-content-sha256", v);
    EXPECT_STREQ(v.getString(), "abc");
    EXPECT_STREQ(computed.getString(), "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
}

// S3 documentation, Version 2 examples that carry x-amz- fields: the upload with metadata
// (names in mixed case, sorted after lower-casing) and the delete whose x-amz-date replaces
// the date argument.
TEST(AwsHeaders, Version2DocumentationExamplesWithAmzFields)
{
    _ovAwsS3 signer;
    docSigner(signer);
    MimeHeader up;
    up.addField("X-Amz-Meta-ReviewedBy", "joe@johnsmith.net,jane@johnsmith.net");
    up.addField("X-Amz-Meta-FileChecksum", "0x02661779");
    up.addField("X-Amz-Meta-ChecksumAlgorithm", "crc32");
    up.addField("x-amz-acl", "public-read");
    up.addField("Content-Type", "application/x-download");
    orvane::StringBuffer md5, auth;
    LogNull log;
    ASSERT_TRUE(awsAuthHeaderV2(signer, "PUT", up, "/static.johnsmith.net/db-backup.dat.gz", nullptr, 0,
                                "4gJE4saaMU4BqNR0kLY+lw==", "application/x-download", "Tue, 27 Mar 2007 21:06:08 +0000",
                                md5, auth, log));
    EXPECT_STREQ(auth.getString(), "AWS AKIAIOSFODNN7EXAMPLE:ilyl83RwaSoYIEdixDQcA4OnAnc=");

    MimeHeader del;
    del.addField("X-Amz-Date", "Tue, 27 Mar 2007 21:20:26 +0000");
    ASSERT_TRUE(awsAuthHeaderV2(signer, "DELETE", del, "/johnsmith/photos/puppy.jpg", nullptr, 0, nullptr, nullptr,
                                "Tue, 27 Mar 2007 21:20:27 +0000", md5, auth, log));
    EXPECT_STREQ(auth.getString(), "AWS AKIAIOSFODNN7EXAMPLE:lx3byBScXR6KzyMaifNkardMwNk=");
}

// ---- The Version 4 test suite ----

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct SuiteRequest {
    std::string verb, path, query, body, date;
    MimeHeader header;
};

// "VERB target HTTP/1.1", header lines (a line starting with a blank continues the last
// value), an empty line, the body.
void parseRequest(const std::string &text, SuiteRequest &r)
{
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    r.verb = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos)
        r.query = target.substr(q + 1);
    std::vector<std::pair<std::string, std::string>> fields;
    while (std::getline(in, line) && !line.empty()) {
        if (line[0] == ' ' || line[0] == '\t') {
            fields.back().second += "," + line.substr(line.find_first_not_of(" \t"));
            continue;
        }
        const size_t colon = line.find(':');
        fields.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r.body = rest;
    for (auto &f : fields) {
        r.header.addField(f.first.c_str(), f.second.c_str());
        if (f.first == "X-Amz-Date")
            r.date = f.second;
    }
}

std::string line(const std::string &text, int n)
{
    std::istringstream in(text);
    std::string l;
    for (int i = 0; i <= n; ++i)
        std::getline(in, l);
    return l;
}

TEST(AwsHeaders, Version4TestSuite)
{
    const fs::path dir = testsupport::testdataDir() / "aws-sig-v4-test-suite";
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "test vectors not found at ../shared/testdata/aws-sig-v4-test-suite";
    _ovAwsS3 signer;
    signer.m_accessKeyId.setString("AKIDEXAMPLE");
    signer.m_secretAccessKey.setString("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
    signer.m_service.setString("service");

    int checked = 0;
    std::vector<std::string> skipped;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        const fs::path base = entry.path() / name;
        if (!fs::exists(base.string() + ".req"))
            continue;
        SCOPED_TRACE(name);
        const std::string creqWant = readText(base.string() + ".creq");
        const std::string stsWant = readText(base.string() + ".sts");
        const std::string authzWant = readText(base.string() + ".authz");

        SuiteRequest r;
        parseRequest(readText(base.string() + ".req"), r);
        orvane::StringBuffer canon, list, payload, creq, sts, sig, auth;
        bool sawHost = false, sawSha = false;
        LogNull log;
        ASSERT_TRUE(awsCanonicalHeadersV4(r.header, canon, list, sawHost, sawSha, log));
        // The signer takes only host, content-type, content-md5 and x-amz-* fields, and its caller's
        // canonical URI as it is (S3 object keys keep their dot segments and repeated slashes).
        const size_t lastLf = creqWant.rfind('\n');
        const size_t prevLf = creqWant.rfind('\n', lastLf - 1);
        const std::string signedWant = creqWant.substr(prevLf + 1, lastLf - prevLf - 1);
        orvane::StringBuffer uriWant(r.path.c_str());
        uriWant.percentEncodePath();
        if (line(creqWant, 1) != uriWant.getString()) {
            skipped.push_back(name + ": canonical URI " + line(creqWant, 1) + " is the normalised path");
            continue;
        }
        if (signedWant != list.getString()) {
            skipped.push_back(name + ": signs " + signedWant + ", the signer signs " + list.getString());
            continue;
        }
        ASSERT_TRUE(awsPayloadHashV4(reinterpret_cast<const unsigned char *>(r.body.data()), (uint32_t)r.body.size(),
                                     payload, log));
        ASSERT_TRUE(awsCanonicalRequestV4(r.verb.c_str(), r.path.c_str(), r.query.c_str(), "service", canon, list,
                                          payload.getString(), creq));
        EXPECT_EQ(std::string(creq.getString()), creqWant);
        ASSERT_TRUE(awsSignCanonicalRequestV4(signer, r.date.c_str(), creq, list, &sts, &sig, auth, log));
        EXPECT_EQ(std::string(sts.getString()), stsWant);
        EXPECT_EQ(authzWant.substr(authzWant.rfind('=') + 1), sig.getString());
        ++checked;
    }
    for (const std::string &s : skipped)
        std::cout << "[ skipped  ] " << s << "\n";
    std::cout << "[ checked  ] " << checked << " suite cases\n";
    EXPECT_GE(checked, 15);
}

}  // namespace

namespace {

// botocore (Debian python3-botocore) signs the same S3 requests at the same instant; the
// Authorization values must agree on the signed headers and the signature.
constexpr const char *kBotocoreScript = R"PY(
import datetime, json, sys
from unittest import mock
from botocore.auth import S3SigV4Auth
from botocore.credentials import Credentials
from botocore.awsrequest import AWSRequest
creds = Credentials('AKIAIOSFODNN7EXAMPLE', 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY')
for line in sys.stdin.read().split('\n'):
    if not line: continue
    c = json.loads(line)
    url = 'http://' + c['host'] + c['encodedPath'] + ('?' + c['query'] if c['query'] else '')
    req = AWSRequest(method=c['verb'], url=url, headers=c['headers'], data=c['body'].encode())
    with mock.patch('botocore.auth.datetime') as dt:
        dt.datetime.utcnow.return_value = datetime.datetime(2023, 11, 14, 22, 13, 20)
        S3SigV4Auth(creds, 's3', c['region']).add_auth(req)
    auth = req.headers['Authorization']
    print(auth.split('SignedHeaders=')[1].split(',')[0] + ' ' + auth.split('Signature=')[1])
)PY";

std::string jsonText(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\t') {
            out += "\\t";
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(AwsHeaders, BotocoreSignsTheSame)
{
    const std::string py = authpeer::interpreterFor("botocore");
    if (py.empty())
        GTEST_SKIP() << "python3 botocore not found (Debian python3-botocore)";
    struct Case {
        const char *verb, *host, *path, *encodedPath, *query, *region, *body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const std::vector<Case> cases = {
        {"PUT",
         "examplebucket.s3.amazonaws.com",
         "/photos/my photo.jpg",
         "/photos/my%20photo.jpg",
         "",
         "us-east-1",
         "hello",
         {{"Content-Type", "image/jpeg"}, {"X-Amz-Meta-Author", "A   B\tC"}, {"x-amz-acl", "public-read"}}},
        {"GET", "b.s3.eu-west-1.amazonaws.com", "/", "/", "list-type=2&prefix=a%2Fb&max-keys=10", "eu-west-1", "", {}},
        {"DELETE",
         "b.s3.amazonaws.com",
         "/caf\xc3\xa9/~x",
         "/caf%C3%A9/~x",
         "versionId=3HL4kqtJlcp%2Bxyz",
         "us-east-1",
         "",
         {{"X-Amz-Security-Token", "FQoGZXIvYXdzE//token=="}}},
        {"POST",
         "b.s3.amazonaws.com",
         "/big.bin",
         "/big.bin",
         "uploads",
         "us-west-2",
         "",
         {{"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="}, {"Content-Type", "application/octet-stream"}}},
    };
    _ovAwsS3 signer;
    docSigner(signer);
    std::string input;
    std::vector<std::string> ours;
    for (const Case &c : cases) {
        signer.m_region.setString(c.region);
        MimeHeader hdr;
        hdr.addField("Host", c.host);
        std::string headersJson = "{\"Host\": " + jsonText(c.host);
        for (const auto &h : c.headers) {
            hdr.addField(h.first.c_str(), h.second.c_str());
            headersJson += ", " + jsonText(h.first) + ": " + jsonText(h.second);
        }
        headersJson += "}";
        orvane::StringBuffer payload, auth;
        LogNull log;
        authClockPin(1700000000);
        const bool ok =
            awsAuthHeaderV4(signer, c.verb, c.path, c.query, hdr, reinterpret_cast<const unsigned char *>(c.body),
                            (uint32_t)std::strlen(c.body), payload, auth, log);
        authClockPin(-1);
        ASSERT_TRUE(ok) << c.path;
        const std::string a = auth.getString();
        const size_t sh = a.find("SignedHeaders=") + 14;
        ours.push_back(a.substr(sh, a.find(',', sh) - sh) + " " + a.substr(a.find("Signature=") + 10));
        input += "{\"verb\": " + jsonText(c.verb) + ", \"host\": " + jsonText(c.host) +
                 ", \"encodedPath\": " + jsonText(c.encodedPath) + ", \"query\": " + jsonText(c.query) +
                 ", \"region\": " + jsonText(c.region) + ", \"body\": " + jsonText(c.body) +
                 ", \"headers\": " + headersJson + "}\n";
    }
    bool ok = false;
    const auto lines = authpeer::run(py, kBotocoreScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ours[i], lines[i]) << cases[i].path;
}

}  // namespace
