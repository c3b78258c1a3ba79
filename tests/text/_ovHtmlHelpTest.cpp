// Charset sniffing: meta charset and HTTP-EQUIV declarations, Unicode declarations passed over,
// the XML declaration, tag normal forms with their finish names, attribute lookup.
#include "text/_ovHtmlHelp.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {

std::string clean(const char *text, std::string *logged = nullptr)
{
    ParseEngine pe;
    pe.setString(text);
    orvane::StringBuffer out;
    _ovLogger log;
    _ovHtmlHelp::cleanTag(pe, out, &log);
    if (logged)
        *logged = testsupport::logText(log);
    return out.getString();
}

}  // namespace

TEST(HtmlHelp, DeclaredCharset)
{
    struct Case {
        const char *name, *doc, *charset;
        bool unicode;
    };
    const Case cases[] = {
        {"http-equiv", "<html><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">",
         "ISO-8859-1", false},
        {"charset attribute", "<head><meta charset=\"windows-1252\"></head>", "windows-1252", false},
        {"unquoted", "<meta charset=utf-8>", "utf-8", false},
        {"unicode passed over", "<meta charset=utf-16><meta charset=\"windows-1252\">", "windows-1252", true},
        {"charset before a semicolon", "<meta http-equiv='content-type' content='text/html;charset=koi8-r;x'>",
         "koi8-r", false},
        {"charset before a space", "<meta http-equiv=content-type content=\"text/html; charset=big5 x\">", "big5",
         false},
        {"other meta tags skipped", "<meta name=x content=y><meta http-equiv=refresh content=1><meta charset=gbk>",
         "gbk", false},
        {"empty content-type charset stops", "<meta http-equiv=content-type content=\"text/html\"><meta charset=x>", "",
         false},
        {"quoted '>' inside a value", "<meta content=\"a>b\" charset=\"euc-jp\">", "euc-jp", false},
        {"xml declaration", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", "Shift_JIS", false},
        {"xml utf-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "", true},
        {"nothing declared", "<html><body>plain</body></html>", "", false},
        {"empty", "", "", false},
        // The '>' added to close the captured tag ends up inside the unterminated value.
        {"unterminated meta", "<meta charset=\"iso-8859-2", "iso-8859-2>", false},
        {"backslash becomes slash and value is trimmed", "<meta charset=\" a\\b \">", "a/b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orvane::StringBuffer cs;
        cs.append("stale");
        bool unicode = !c.unicode;
        _ovHtmlHelp::findDeclaredCharset(c.doc, cs, unicode);
        EXPECT_EQ(std::string(cs.getString()), c.charset);
        EXPECT_EQ(unicode, c.unicode);
        orvane::StringBuffer doc, viaDoc;
        doc.append(c.doc);
        LogNull log;
        _ovHtmlHelp::getCharset(doc, viaDoc, log);
        EXPECT_EQ(std::string(viaDoc.getString()), c.charset);
    }
}

TEST(HtmlHelp, CleanTagNormalForms)
{
    struct Case {
        const char *in, *out, *finish;
    };
    const Case cases[] = {
        {"<a  href=x\ntitle=y>", "<a href=\"x\" title=\"y\">", "clean_tag_4"},
        {"<a title='say \"hi\"'>", "<a title='say \"hi\"'>", "clean_tag_4"},
        {"<br>", "<br>", "clean_tag_3"},
        {"< p >", "<p>", "clean_tag_2"},
        {"<input disabled value=1>", "<input disabled value=\"1\">", "clean_tag_4"},
        {"<input value=1 disabled>", "<input value=\"1\" disabled>", "clean_tag_6"},
        {"<img src=\"a\\\"b\" />", "<img src=\"a&quot;b\" />", "clean_tag_6"},
        {"<br/>", "<br/>", "clean_tag_3"},
        {"<x a=b\r\nc=d>", "<x a=\"b\" c=\"d\">", "clean_tag_4"},
        {"<x a=b\\>", "<x a=\"b\">", "clean_tag_4"},
        {"<x a=", "<x a=\"\">", "clean_tag_3"},
        {"no tag", "", "clean_tag_1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string logged;
        EXPECT_EQ(clean(c.in, &logged), c.out);
        EXPECT_NE(logged.find(c.finish), std::string::npos) << logged;
    }
    std::string many = "<x";
    for (int i = 0; i < 120; ++i)
        many += " a" + std::to_string(i) + "=1";
    std::string logged;
    const std::string out = clean(many.c_str(), &logged);
    EXPECT_NE(logged.find("clean_tag_5"), std::string::npos);
    EXPECT_NE(out.find("a100=\"1\""), std::string::npos);
    EXPECT_EQ(out.find("a101="), std::string::npos);
}

TEST(HtmlHelp, AttributeValues)
{
    orvane::StringBuffer v;
    _ovHtmlHelp::getAttributeValue("<m NAME=\"x\" b='y\"z'>", "name", v);
    EXPECT_STREQ(v.getString(), "x");
    _ovHtmlHelp::getAttributeValue("<m NAME=\"x\" b='y\"z'>", "B", v);
    EXPECT_STREQ(v.getString(), "y\"z");
    _ovHtmlHelp::getAttributeValue("<m a=\"open>", "a", v);
    EXPECT_STREQ(v.getString(), "");
    _ovHtmlHelp::getAttributeValue("<m a=\"x\">", "c", v);
    EXPECT_STREQ(v.getString(), "");
}
