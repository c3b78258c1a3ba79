// Header lists: editing and look-up by name, the stored-order and request-order writers, the
// Content-Type record, and that caller text can never add a line to a written header.
#include <gtest/gtest.h>

#include <string>

#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "http/message/MimeHeader.h"
#include "support/TestSupport.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

std::string value(const MimeHeader &h, const char *name)
{
    StringBuffer sb;
    return h.getFieldValue(name, sb) ? str(sb) : "<none>";
}

std::string names(const MimeHeader &h)
{
    std::string out;
    for (int i = 0; i < h.getNumFields(); ++i) {
        StringBuffer n, v;
        h.getFieldNameByIndex(i, n);
        h.getFieldValueByIndex(i, v);
        out += str(n) + "=" + str(v) + ";";
    }
    return out;
}

MimeHeader &plain(MimeHeader &h)
{
    h.control().m_plainFields = true;
    return h;
}

}  // namespace

TEST(MimeHeader, NamesMatchByLengthAndAsciiCase)
{
    MimeHeader h;
    h.addField("Content-Type", "text/plain");
    h.addField("X-A", "1");
    EXPECT_TRUE(h.hasField("content-TYPE"));
    EXPECT_FALSE(h.hasField("Content-Typ"));
    EXPECT_FALSE(h.hasField("Content-Types"));
    EXPECT_FALSE(h.hasField(""));
    EXPECT_FALSE(h.hasField(nullptr));
    EXPECT_TRUE(h.hasFieldWithValue("x-a", "1"));
    EXPECT_TRUE(h.fieldValueContains("CONTENT-type", "TEXT/*", true));
    EXPECT_FALSE(h.fieldValueContains("content-type", "TEXT/*", false));
    EXPECT_EQ(h.getFieldByIndex(2), nullptr);
    EXPECT_EQ(h.getFieldByIndex(-1), nullptr);
}

TEST(MimeHeader, ReplaceRemoveAndAdd)
{
    MimeHeader h;
    h.addField("A", "1");
    h.addField("B", "2");
    h.addField("a", "3");
    h.addField("First", "0", true);
    h.addField("Null", nullptr);
    EXPECT_EQ(names(h), "First=0;A=1;B=2;a=3;");

    // In place, later duplicates removed, at-front ignored.
    LogNull log;
    h.replaceFieldEx("A", "  new  ", true, false, log);
    EXPECT_EQ(names(h), "First=0;A=new;B=2;");

    h.replaceField("B", " \t\r\n ");
    EXPECT_EQ(names(h), "First=0;A=new;");
    h.replaceFieldEx("A", "   ", false, true, log);
    EXPECT_EQ(names(h), "First=0;A=;");
    h.replaceFieldEx("New", "x", true, false, log);
    EXPECT_EQ(names(h), "New=x;First=0;A=;");
    h.replaceField("New", nullptr);
    EXPECT_EQ(names(h), "First=0;A=;");

    h.addField("D", "1");
    h.addField("d", "2");
    h.removeField("D", false);
    EXPECT_EQ(value(h, "d"), "2");
    h.addField("D", "3");
    h.removeField("d", true);
    EXPECT_FALSE(h.hasField("D"));
}

TEST(MimeHeader, CopyFromClearsCodePageKeepsFieldSettings)
{
    MimeHeader src;
    src.setHeaderCodePage(1252);
    src.addField("User-Agent", "agent");
    src.addField("Subject", "s");
    MimeHeader dst;
    dst.setHeaderCodePage(932);
    dst.addField("Old", "x");
    dst.copyFrom(src);
    EXPECT_EQ(dst.getHeaderCodePage(), 0);
    EXPECT_EQ(names(dst), "User-Agent=agent;Subject=s;");
    EXPECT_FALSE(dst.findField("user-agent")->getAllowFolding());
}

TEST(MimeHeader, StoredOrderWriterEndsWithoutLineBreak)
{
    LogNull log;
    MimeHeader h;
    StringBuffer out;
    h.getMimeHeader(out, nullptr, 0, false, log);
    EXPECT_EQ(str(out), "");

    h.addField("Content-Type", "text/plain; charset=utf-8");
    h.addField("X-Skip", "1");
    h.addField("Content-Disposition", "inline");
    h.addField("Subject", "hi");
    h.getMimeHeader(out, nullptr, 0, false, log);
    EXPECT_EQ(str(out), "Content-Type: text/plain; charset=utf-8\r\nX-Skip: 1\r\nContent-Disposition: inline\r\n"
                        "Subject: hi");
    out.clear();
    h.getMimeHeader(out, "x-", 0, false, log);
    EXPECT_EQ(str(out), "Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: inline\r\nSubject: hi");
    out.clear();
    h.getMimeHeader(out, nullptr, 0, true, log);
    EXPECT_EQ(str(out), "Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: inline");
}

TEST(MimeHeader, Http1FixedOrderDefaultsAndContentLength)
{
    LogNull log;
    MimeHeader h;
    plain(h);
    h.addField("X-Other", "o");
    h.addField("accept", "first/*");
    h.addField("Accept", "second/*");
    h.addField("Content-Length", "12");
    h.addField("Content-Type", "text/plain");
    h.addField("User-Agent", "ua");
    MimeHttp1Settings settings;
    StringBuffer out;
    h.getMimeHeaderHttp1(out, "POST", 65001, settings, "Cookie: a=b\r\n", log);
    EXPECT_EQ(str(out), "User-Agent: ua\r\naccept: first/*\r\nAccept-Encoding: *\r\nCookie: a=b\r\n"
                        "X-Other: o\r\nContent-Length: 0\r\n");

    struct Case {
        const char *verb;
        bool gzip, contentType;
        const char *options;
        const char *expected;
    } cases[] = {
        {"post", false, false, "", "User-Agent: ua\r\naccept: first/*\r\nAccept-Encoding: *\r\nX-Other: o\r\n"},
        {"GET", true, false, "", "User-Agent: ua\r\naccept: first/*\r\nAccept-Encoding: gzip\r\nX-Other: o\r\n"},
        {"GET", false, false, "Foo,EmptyAcceptEncoding",
         "User-Agent: ua\r\naccept: first/*\r\nAccept-Encoding: \r\nX-Other: o\r\n"},
        {"PUT", false, true, "",
         "User-Agent: ua\r\naccept: first/*\r\nAccept-Encoding: *\r\nX-Other: o\r\nContent-Type: text/plain\r\n"
         "Content-Length: 0\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verb);
        LogNull l;
        l.m_options.setString(c.options);
        settings.allowGzip = c.gzip;
        settings.contentTypeSet = c.contentType;
        out.clear();
        h.getMimeHeaderHttp1(out, c.verb, 65001, settings, nullptr, l);
        EXPECT_EQ(str(out), c.expected);
    }
    h.addField("Accept-Encoding", "br");
    out.clear();
    h.getMimeHeaderHttp1(out, "GET", 65001, settings, nullptr, log);
    EXPECT_NE(str(out).find("Accept-Encoding: br\r\n"), std::string::npos);
    EXPECT_EQ(str(out).find("Accept-Encoding: gzip"), std::string::npos);
}

TEST(MimeHeader, VerboseLogsShowNoCredentialsOfAnyScheme)
{
    const struct {
        const char *name;
        const char *value;
        const char *logged;
    } cases[] = {
        {"Authorization", "Basic dXNlcjpzZWNyZXQx", "Authorization: Basic ***"},
        {"Authorization", "Digest username=\"u\", response=\"secret2\"", "Authorization: Digest ***"},
        {"authorization", "BPOSIDCRL t=secret3&p=", "authorization: BPOSIDCRL ***"},
        {"Proxy-Authorization", "NTLM secret4", "Proxy-Authorization: NTLM ***"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        _ovLogger log;
        log.m_verbose = true;
        MimeHeader h;
        plain(h);
        h.replaceFieldEx(c.name, c.value, false, false, log);
        h.addField("X-Other", "shown");
        MimeHttp1Settings settings;
        StringBuffer out1, out2, out3;
        h.getMimeHeaderHttp1(out1, "GET", 65001, settings, nullptr, log);
        h.getMimeHeaderHttp2(out2, 65001, false, false, false, false, false, false, log);
        h.getMimeHeaderHttp3(out3, 65001, nullptr, nullptr, nullptr, false, log);
        // The wire keeps the value; the log never does.
        const std::string line = std::string(c.name) + ": " + c.value + "\r\n";
        for (const StringBuffer *out : {&out1, &out2, &out3})
            EXPECT_NE(str(*out).find(line), std::string::npos) << str(*out);
        const std::string text = testsupport::logText(log);
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("dXNlcjpzZWNyZXQx"), std::string::npos) << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_NE(text.find("X-Other: shown"), std::string::npos) << text;
    }
}

TEST(MimeHeader, Http2PartHeaders)
{
    LogNull log;
    MimeHeader h;
    h.addField("Content-Disposition", "");
    h.addField("Referer", "r");
    h.addField("Content-Type", "text/plain");
    h.addField("Content-Transfer-Encoding", "binary");
    h.addField("Accept", "a");
    h.addField("accept", "b");
    StringBuffer out;
    h.getMimeHeaderHttp2(out, 0, true, true, true, true, false, false, log);
    EXPECT_EQ(str(out), "Accept: a\r\nReferer: r\r\nContent-Transfer-Encoding: binary\r\n");
    out.clear();
    h.replaceFieldEx("Content-Disposition", "form-data; name=\"f\"", false, true, log);
    h.getMimeHeaderHttp2(out, 0, false, true, true, true, false, true, log);
    EXPECT_EQ(str(out), "Accept: a\r\nContent-Disposition: form-data; name=f\r\nReferer: r\r\n"
                        "Content-Type: text/plain\r\n");
}

TEST(MimeHeader, Http3FullRequestOrder)
{
    LogNull log;
    MimeHeader h;
    plain(h);
    h.addField("Connection", "keep-alive");
    h.addField("X-Custom", "c");
    h.addField("Cookie", "jar=1");
    h.addField("Expect", "100-continue");
    h.addField("Content-Type", "ignored");
    h.addField("Referer", "ref");
    h.addField("Host", "h");
    StringBuffer out;
    h.getMimeHeaderHttp3(out, 0, "Cookie: third=3\r\n", "Content-Type: text/xml\r\n", "Content-Length: 5\r\n", false,
                         log);
    EXPECT_EQ(str(out), "Referer: ref\r\nContent-Type: text/xml\r\nContent-Length: 5\r\nCookie: third=3\r\n"
                        "Cookie: jar=1\r\nConnection: keep-alive\r\nX-Custom: c\r\nExpect: 100-continue\r\n"
                        "Host: h\r\n");
    out.clear();
    h.getMimeHeaderHttp3(out, 0, "", nullptr, "", true, log);
    EXPECT_EQ(str(out), "Referer: ref\r\nCookie: jar=1\r\nConnection: keep-alive\r\nExpect: 100-continue\r\n"
                        "X-Custom: c\r\nHost: h\r\n");
}

TEST(MimeHeader, EmittersEncodeAndFoldUnlessTurnedOff)
{
    LogNull log;
    MimeHeader h;
    h.addField("X-Name", "J\xC3\xB6rg");
    StringBuffer out;
    h.getMimeHeaderHttp3(out, 65001, nullptr, nullptr, nullptr, false, log);
    EXPECT_EQ(str(out), "X-Name: =?utf-8?B?SsO2cmc=?=\r\n");

    std::string words;
    for (int i = 0; i < 20; ++i)
        words += "word" + std::to_string(i) + " ";
    h.replaceField("X-Name", words.c_str());
    out.clear();
    h.getMimeHeaderHttp3(out, 0, nullptr, nullptr, nullptr, false, log);
    EXPECT_NE(str(out).find("\r\n word"), std::string::npos) << str(out);
    h.setFolding(false);
    out.clear();
    h.getMimeHeaderHttp3(out, 0, nullptr, nullptr, nullptr, false, log);
    EXPECT_EQ(str(out).find("\r\n "), std::string::npos);
}

TEST(MimeHeader, FieldAttributes)
{
    MimeHeader h;
    h.addField("Content-Type", "text/plain");
    h.addField("Content-Type", "text/html; charset=utf-8");
    StringBuffer out("stale");
    EXPECT_FALSE(h.getFieldAttribute("Content-Type", "charset", out));
    EXPECT_EQ(str(out), "");

    MimeHeader m;
    m.addField("Content-Type", "multipart/mixed; BOUNDARY = \"a;b \\\" c\"; charset=x");
    EXPECT_TRUE(m.getFieldAttribute("content-type", "boundary", out));
    EXPECT_EQ(str(out), "a;b \\\" c");
    EXPECT_TRUE(m.getFieldAttribute("content-type", "CHARSET", out));
    EXPECT_EQ(str(out), "x");
    EXPECT_FALSE(m.getFieldAttribute("content-type", "bound", out));

    MimeHeader w;
    w.addField("WWW-Authenticate", "Digest realm=\"r@x\", nonce=\"n\"");
    EXPECT_TRUE(w.getFieldAttribute("WWW-Authenticate", "Digest realm", out));
    EXPECT_EQ(str(out), "r@x\", nonce=\"n");
}

TEST(ContentTypeInfo, ParsesTypeAndAttributes)
{
    LogNull log;
    ContentTypeInfo ct;
    _ovCharset cs;
    ct.parseHeaderValue("Multipart/Report ; charset=ISO-8859-1; Report-Type=Delivery-Status; "
                        "boundary=\"a b;c\"; format=flowed; X-Extra=1; x-extra=2",
                        &cs, log);
    EXPECT_EQ(str(ct.getContentType()), "multipart/report");
    EXPECT_EQ(cs.getCodePage(), 28591);
    EXPECT_EQ(str(ct.getReportType()), "delivery-status");
    EXPECT_EQ(str(ct.getBoundary()), "a b;c");
    EXPECT_TRUE(ct.getFlowed());
    ASSERT_EQ(ct.getExtraParams().getNumParams(), 2);
    StringBuffer n, v;
    ct.getExtraParams().getParamByIndex(1, n, v);
    EXPECT_EQ(str(n) + "=" + str(v), "x-extra=2");

    ct.parseHeaderValue("application/octet-stream; name*0*=utf-8''J%C3%B6; name*1*=rg%20x.txt", &cs, log);
    EXPECT_EQ(str(ct.getName()), "J\xC3\xB6rg x.txt");
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_EQ(ct.getExtraParams().getNumParams(), 0);

    ct.parseHeaderValue("application/pkcs7-signature; Name=\" sig.p7s \"; smime-type=Signed-Data; "
                        "protocol=\"Application/X\"; micalg=SHA-256; type=Text/X",
                        nullptr, log);
    EXPECT_EQ(str(ct.getName()), "sig.p7s");
    EXPECT_EQ(str(ct.getSmimeType()), "signed-data");
    EXPECT_EQ(str(ct.getProtocol()), "application/x");
    EXPECT_EQ(str(ct.getMicalg()), "sha-256");
    EXPECT_EQ(str(ct.getType()), "text/x");
}

// Names and values from caller text can never end a header line early: a request header
// written from them holds exactly the lines the caller asked for.
TEST(HeaderInjection, CallerTextNeverBreaksALine)
{
    for (bool plainFields : {true, false}) {
        SCOPED_TRACE(plainFields ? "plain fields" : "MIME fields");
        LogNull log;
        MimeHeader h;
        h.control().m_plainFields = plainFields;
        h.addField("X-A\r\nInjected-Name", "v");
        h.addField("X-B", "a\r\nInjected-Value: 1");
        h.addField("To", "=?utf-8?Q?x?= <a@b.c>\r\nInjected-To: 1");
        h.addField("Content-Transfer-Encoding", "binary\r\n\r\n<html>");
        h.addField("X-Fold", "a\r\n \r\nInjected-Fold: 1");
        h.addField("Authorization", "Bearer tok\nInjected-Bearer: 1");
        StringBuffer out;
        h.getMimeHeaderHttp3(out, 0, "Cookie: c=1\nInjected-Cookie: 1\r\n\r\n", "Content-Type: x\r", nullptr, false,
                             log);
        h.getMimeHeaderHttp2(out, 0, false, false, false, false, false, false, log);
        MimeHttp1Settings settings;
        h.getMimeHeaderHttp1(out, "GET", 0, settings, nullptr, log);
        h.getMimeHeader(out, nullptr, 0, false, log);
        const std::string text = str(out);
        size_t lineStart = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n')
                continue;
            ASSERT_EQ(text.compare(i, 2, "\r\n"), 0) << "lone line break at " << i << " in:\n" << text;
            const std::string next = text.substr(i + 2, 9);
            EXPECT_NE(next, "Injected-") << text;
            EXPECT_NE(i, lineStart) << "empty line in:\n" << text;
            lineStart = i + 2;
            ++i;
        }
    }
}

TEST(HeaderInjection, HeaderLinesKeepOnlyCrLfBreaks)
{
    StringBuffer out;
    appendHeaderLines(out, "A: 1\r\n\r\nB: 2\nC: 3\rD\r\n \r\n");
    EXPECT_EQ(str(out), "A: 1\r\nB: 2 C: 3 D\r\n");
}
