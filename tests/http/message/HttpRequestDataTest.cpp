// Form bodies: url-encoded and name=value texts (python3 urllib.parse.parse_qsl reads ours back),
// the multipart writer byte for byte and through python3's email parser, its dry-run length,
// size estimates and the body bytes of each kind.
#include "http/message/HttpRequestData.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/_ovLogger.h"
#include "services/Output.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::string;

Bytes str(const DataBuffer &d) { return Bytes((const char *)d.getData(), d.getSize()); }

HttpRequestItem *addBytesItem(HttpRequestData &rd, const char *name, const Bytes &data, const char *contentType,
                              const char *filePath, bool streamFromFile)
{
    HttpRequestItem *it = HttpRequestItem::createNew();
    it->m_name.setFromUtf8(name);
    it->m_data.append(data.data(), (uint32_t)data.size());
    if (contentType)
        it->m_contentType.setString(contentType);
    if (filePath)
        it->m_filePath.setFromUtf8(filePath);
    it->m_streamFromFile = streamFromFile;
    rd.m_items.appendObject(it);
    return it;
}

Bytes writeMultipart(HttpRequestData &rd, const char *charset, const char *boundary, int64_t *dryLength = nullptr)
{
    _ovLogger log;
    if (dryLength) {
        EXPECT_TRUE(rd.genMultipartFormData(charset, boundary, nullptr, nullptr, log)) << testsupport::logText(log);
        *dryLength = rd.m_length;
    }
    DataBuffer out;
    OutputDataBuffer sink(&out);
    EXPECT_TRUE(rd.genMultipartFormData(charset, boundary, &sink, nullptr, log)) << testsupport::logText(log);
    EXPECT_EQ(rd.m_length, (int64_t)out.getSize());
    return str(out);
}

}  // namespace

TEST(HttpRequestData, FormTextsOfTheItems)
{
    HttpRequestData rd;
    rd.addParam("a", "x y", true, false);
    rd.addParam("b", "", true, true);
    rd.addParam("c", "", true, false);
    orvane::StringBuffer out;
    rd.genUrlEncoded(out, "utf-8");
    EXPECT_STREQ(out.getString(), "a=x%20y&b&c=");
    EXPECT_STREQ(rd.m_encodedItems.getString(), "a=x%20y&b&c=");
    rd.genNameValue(out, nullptr);
    EXPECT_STREQ(out.getString(), "a=x y&b=&c=");

    HttpRequestData rd2;
    rd2.addParam("", "skipped", true, false);
    rd2.addParam("my name", "1+1,~-._*", true, false);
    rd2.addParam("my name", "dup", true, false);
    rd2.genUrlEncoded(out, nullptr);
    EXPECT_STREQ(out.getString(), "&my+name=1%2B1,~-._%2A&my+name=dup");

    HttpRequestData rd3;  // without allow-duplicates the first item of the name is updated
    rd3.addParam("k", "1", false, false);
    rd3.addParam("k", "2", false, false);
    EXPECT_EQ(rd3.getNumParams(), 1);
    rd3.addParam("e", "\xc3\xa9", true, false);
    rd3.genUrlEncoded(out, "iso-8859-1");
    EXPECT_STREQ(out.getString(), "k=2&e=%E9");
    rd3.genUrlEncoded(out, "UTF-8");
    EXPECT_STREQ(out.getString(), "k=2&e=%C3%A9");
}

TEST(HttpRequestData, UrlEncodedBodiesParseBackWithPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const char *pairs[][2] = {
        {"q", "a b&c=d"}, {"name with spaces", "x+y/z?%"}, {"utf8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"empty", ""},    {"ctl", "\t\r\n\x01\x7f"},       {"sym", "!\"#$'()*,;:<>@[\\]^`{|}"}};
    HttpRequestData rd;
    for (auto &p : pairs)
        rd.addParam(p[0], p[1], true, false);
    orvane::StringBuffer body;
    rd.genUrlEncoded(body, "utf-8");
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys, urllib.parse
for k, v in urllib.parse.parse_qsl(sys.stdin.read().strip(), keep_blank_values=True, strict_parsing=True):
    print(k.encode().hex(), v.encode().hex())
)",
                                        std::string(body.getString()) + "\n", &ok);
    ASSERT_TRUE(ok) << body.getString();
    ASSERT_EQ(lines.size(), std::size(pairs));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(pairs[i][0]);
        EXPECT_EQ(lines[i], pypeer::toHex(pairs[i][0]) + " " + pypeer::toHex(pairs[i][1]));
    }
}

TEST(HttpRequestData, MultipartOfOneTextItemIsExact)
{
    HttpRequestData rd;
    rd.addParam("f", "v", true, false);
    int64_t dry = 0;
    const Bytes body = writeMultipart(rd, "utf-8", "B", &dry);
    EXPECT_EQ(body, "--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--B--\r\n");
    EXPECT_EQ(dry, (int64_t)body.size());
    EXPECT_EQ(rd.approxMultipartSize(), (int64_t)body.size());

    // Without items the memory body is the body.
    HttpRequestData raw;
    raw.m_body.appendStr("raw bytes");
    EXPECT_EQ(writeMultipart(raw, "utf-8", "B"), "raw bytes");
    EXPECT_EQ(raw.approxMultipartSize(), 9);
}

TEST(HttpRequestData, MultipartPartsParseBackWithPythonEmail)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    testsupport::TempDir dir;
    const auto filePath = dir.path() / "v1.2" / "report.final.pdf";
    std::filesystem::create_directories(filePath.parent_path());
    const auto fileBytes = testsupport::randomBytes(5000, 0x3117u);
    testsupport::writeFileBytes(filePath, fileBytes.data(), fileBytes.size());

    HttpRequestData rd;
    rd.addParam("title", "Caf\xc3\xa9 \xe2\x82\xac", true, false);
    rd.addParam("empty", "", true, false);
    const Bytes bin("\x00\r\n--B0undary\r\n\xff", 17);
    addBytesItem(rd, "blob", bin, "application/x-thing", nullptr, false);
    addBytesItem(rd, "upload", "", nullptr, filePath.string().c_str(), true);
    // Regression: quotes and line breaks in a name used to end the quoted string or start a
    // header line of the part.
    rd.addParam("evil\"\r\nX-Injected: 1", "z", true, false);
    int64_t dry = 0;
    const Bytes body = writeMultipart(rd, "utf-8", "B0undary-x", &dry);
    EXPECT_EQ(dry, (int64_t)body.size());
    EXPECT_EQ(rd.approxMultipartSize(), (int64_t)body.size());

    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys, email.parser, email.policy
body = bytes.fromhex(sys.stdin.read().strip())
msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b'Content-Type: multipart/form-data; boundary="B0undary-x"\r\n\r\n' + body)
assert msg.is_multipart() and not msg.defects, msg.defects
for p in msg.iter_parts():
    name = p.get_param('name', header='content-disposition')
    print(name.encode().hex(), (p.get_filename() or '').encode().hex(),
          p['content-type'] or '-', p.get_payload(decode=True).hex(), ','.join(sorted(p.keys())))
)",
                                        pypeer::toHex(body) + "\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 5u);
    const Bytes file(fileBytes.begin(), fileBytes.end());
    const std::string want[] = {
        pypeer::toHex("title") + "  - " + pypeer::toHex("Caf\xc3\xa9 \xe2\x82\xac") + " Content-Disposition",
        pypeer::toHex("empty") + "  -  Content-Disposition",
        pypeer::toHex("blob") + "  application/x-thing " + pypeer::toHex(bin) + " Content-Disposition,Content-Type",
        pypeer::toHex("upload") + " " + pypeer::toHex("report.final.pdf") + " application/pdf " + pypeer::toHex(file) +
            " Content-Disposition,Content-Type",
        pypeer::toHex("evil%22%0D%0AX-Injected: 1") + "  - " + pypeer::toHex("z") + " Content-Disposition",
    };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i], want[i]) << i;
}

TEST(HttpRequestData, TextItemsFollowTheMultipartCharset)
{
    HttpRequestData rd;
    rd.addParam("n", "\xc3\xa9", true, false);
    EXPECT_NE(writeMultipart(rd, "utf-8", "b").find("\r\n\r\n\xc3\xa9\r\n"), std::string::npos);
    EXPECT_NE(writeMultipart(rd, "", "b").find("\r\n\r\n\xe9\r\n"), std::string::npos);  // ANSI (1252)
    EXPECT_NE(writeMultipart(rd, "iso-8859-1", "b").find("\r\n\r\n\xe9\r\n"), std::string::npos);
    // Null keeps the charset and boundary of the last run.
    EXPECT_NE(writeMultipart(rd, nullptr, nullptr).find("--b--"), std::string::npos);
}

TEST(HttpRequestData, SizesAndBodiesByKind)
{
    testsupport::TempDir dir;
    const auto path = dir.path() / "body.bin";
    testsupport::writeFileBytes(path, "0123456789", 10);
    HttpRequestData rd;
    rd.m_body.appendStr("memory");
    rd.m_bodyFile.setFromUtf8(path.string().c_str());
    rd.m_encodedItems.setString("a=1&b=2");
    _ovLogger log;
    EXPECT_EQ(rd.computeApproxRequestDataSize(kBodyMemory, log), 6);
    EXPECT_EQ(rd.computeApproxRequestDataSize(kBodyFile, log), 10);
    EXPECT_EQ(rd.computeApproxRequestDataSize(kBodyEncodedItems, log), 7);
    EXPECT_EQ(rd.computeApproxRequestDataSize(kBodyMultipartForm, log), 6);  // no items: the memory body
    struct Case {
        int kind;
        Bytes body;
    };
    for (const Case &c : {Case{kBodyNone, ""}, Case{kBodyMemory, "memory"}, Case{kBodyFile, "0123456789"},
                          Case{kBodyEncodedItems, "a=1&b=2"}}) {
        SCOPED_TRACE(c.kind);
        DataBuffer out;
        EXPECT_TRUE(rd.genRequestBody(c.kind, out, nullptr, log));
        EXPECT_EQ(str(out), c.body);
    }
    rd.addParam("f", "v", true, false);
    rd.m_boundary.setString("B");
    DataBuffer out;
    EXPECT_TRUE(rd.genRequestBody(kBodyMultipartForm, out, nullptr, log));
    EXPECT_EQ(str(out), "--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--B--\r\n");
}

TEST(HttpRequestData, PartHeaderFieldsAndTransferEncodings)
{
    HttpRequestData rd;
    const Bytes bin("\x00\x01\x02 binary \xfe\xff", 13);
    HttpRequestItem *b64 = addBytesItem(rd, "b64", bin, "application/octet-stream", nullptr, false);
    b64->m_header.addField("Content-Transfer-Encoding", "base64");
    b64->m_header.addField("Content-Length", "1");
    b64->m_header.addField("X-Part", "yes");
    HttpRequestItem *own = addBytesItem(rd, "ignored", "raw", nullptr, nullptr, false);
    own->m_header.addField("Content-Disposition", "attachment; filename=\"own.txt\"");
    rd.addParam("t", "text", true, false);
    rd.getParam(2)->m_header.addField("Content-Transfer-Encoding", "quoted-printable");
    int64_t dry = 0;
    const Bytes body = writeMultipart(rd, "utf-8", "zz", &dry);
    EXPECT_EQ(dry, (int64_t)body.size());
    EXPECT_NE(body.find("Content-Transfer-Encoding: base64\r\nX-Part: yes\r\nContent-Length: "
                        "22\r\n\r\nAAECIGJpbmFyeSD+/w==\r\n\r\n--zz"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("--zz\r\nContent-Disposition: attachment; filename=\"own.txt\"\r\n\r\nraw\r\n"),
              std::string::npos)
        << body;
    // A text parameter never carries a transfer encoding of its own.
    EXPECT_FALSE(rd.getParam(2)->m_header.hasField("Content-Transfer-Encoding"));
    EXPECT_NE(body.find("name=\"t\"\r\n\r\ntext\r\n"), std::string::npos) << body;
    if (!pypeer::available())
        return;
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys, email.parser, email.policy
body = bytes.fromhex(sys.stdin.read().strip())
msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b'Content-Type: multipart/form-data; boundary=zz\r\n\r\n' + body)
for p in msg.iter_parts():
    print(p.get_payload(decode=True).hex())
)",
                                        pypeer::toHex(body) + "\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], pypeer::toHex(bin));
    EXPECT_EQ(lines[1], pypeer::toHex("raw"));
}
