// Charset names and numbers: normalisation, prefix entries, the fixed ANSI/OEM pages, canonical
// names and their exceptions, and charset selection with its byte-order-mark choice.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/StringBuffer.h"
#include "text/_ovCharset.h"

namespace {

int lookup(const char *name)
{
    orvane::StringBuffer sb(name);
    return charsetNameToCodePage(sb);
}

std::string canonical(int cp, bool *ok = nullptr)
{
    orvane::StringBuffer sb("stale");
    bool r = codePageToCharsetName(cp, sb);
    if (ok)
        *ok = r;
    return sb.getString();
}

TEST(CharsetNames, NameToCodePage)
{
    struct Case {
        const char *name;
        int cp;
    } cases[] = {
        {"UTF_8", 65001},
        {" Windows-1252 ", 1252},
        {"'iso-8859-1'", 28591},
        {"\"koi8-r\"", 20866},
        {"bom-utf-8", 65001},
        {"no-bom-utf-8", 65001},
        {"x-ms-cp932", 932},
        {"base64_mime", 24},
        {"base64-mime", 24},
        {"quoted-printable", 2},
        {"hexadecimal", 3},
        {"hex_lower", 25},
        {"hexlower", 25},
        {"utf-32le", 0},
        {"", 1252},
        {"x", 1252},
        {"ansi", 1252},
        {"ANSI", 1252},
        {"utf8", 65001},
        {"gb18030", 936},
        {"Shift-JIS", 932},
        {"shift_jis", 932},
        {"\tks_c_5601-1987\r\n", 949},
        {"iso-8859-8 visual", 28598},
        {"url_rfc3986", 13},
        {"ebcdic-latin9--euro", 20924},
        {"l1", 1252},
        {"us", 1252},
        {"nonsense", 0},
        {"oem", 0},
        {"cp037", 37},
        {"unicodefffe", 1201},
        {"utf-16", 1200},
        {"utf-32be", 12001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup(c.name), c.cp);
    }
}

TEST(CharsetNames, LookupLeavesNormalisedName)
{
    orvane::StringBuffer sb("  \"BOM-Shift_JIS\" ");
    EXPECT_EQ(charsetNameToCodePage(sb), 932);
    EXPECT_STREQ(sb.getString(), "shift-jis");
    orvane::StringBuffer known("ISO_8859-2"), unknown("latin-7");
    EXPECT_TRUE(isKnownCharsetName(known));
    EXPECT_STREQ(known.getString(), "iso-8859-2");
    EXPECT_FALSE(isKnownCharsetName(unknown));
}

TEST(CharsetNames, CanonicalNames)
{
    struct Case {
        int cp;
        bool ok;
        const char *name;
    } cases[] = {
        {37, true, "ibm037"},
        {1, true, "base64"},
        {5, true, "base64"},
        {2, true, "qp"},
        {10, true, "modBase64"},
        {709, false, ""},
        {932, true, "shift_jis"},
        {949, true, "ks_c_5601-1987"},
        {1200, true, "unicode"},
        {20932, true, "euc-jp"},
        {50221, true, "csiso2022jp"},
        {50222, true, "iso-2022-jp"},
        {54936, true, "gb18030"},
        {65005, true, "utf-32"},
        {65006, true, "utf-32be"},
        {50000, false, ""},
        {51950, false, ""},
        {12345, false, ""},
        {0, false, ""},
        {-5, false, ""},
        {65001, true, "utf-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cp);
        bool ok = false;
        EXPECT_EQ(canonical(c.cp, &ok), c.name);
        EXPECT_EQ(ok, c.ok);
    }
}

// Every canonical name leads back to its own number, except the names that other numbers share.
TEST(CharsetNames, CanonicalNamesRoundTrip)
{
    const std::map<int, int> sharedNames = {{20932, 51932}, {50221, 50220}, {50222, 50220},
                                            {54936, 936},   {65005, 12000}, {65006, 12001}};
    int checked = 0;
    for (int cp = 100; cp <= 65535; cp++) {
        bool ok = false;
        std::string name = canonical(cp, &ok);
        if (!ok)
            continue;
        SCOPED_TRACE(name);
        auto shared = sharedNames.find(cp);
        EXPECT_EQ(lookup(name.c_str()), shared == sharedNames.end() ? cp : shared->second);
        checked++;
    }
    EXPECT_EQ(checked, 146);
}

TEST(Charset, Selection)
{
    _ovCharset cs;
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_STREQ(cs.getName(), "");

    EXPECT_TRUE(cs.setByName("bom-utf-8"));
    EXPECT_EQ(cs.getCodePage(), 65001);
    EXPECT_STREQ(cs.getName(), "utf-8");
    EXPECT_EQ(cs.m_bomChoice, 1);
    EXPECT_TRUE(cs.wantsBom(false));

    EXPECT_TRUE(cs.setByName("utf-16"));  // no prefix: the choice stays
    EXPECT_EQ(cs.getCodePage(), 1200);
    EXPECT_STREQ(cs.getName(), "unicode");
    EXPECT_EQ(cs.m_bomChoice, 1);

    EXPECT_TRUE(cs.setByName("no-bom:gb18030"));
    EXPECT_EQ(cs.getCodePage(), 936);
    EXPECT_STREQ(cs.getName(), "gb2312");
    EXPECT_FALSE(cs.wantsBom(true));

    EXPECT_FALSE(cs.setByName("Default"));  // case-sensitive keyword: looked up as a name
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_TRUE(cs.setByName("default"));
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_TRUE(cs.setByName("x-user-defined"));
    EXPECT_EQ(cs.getCodePage(), 0);

    EXPECT_TRUE(cs.setByName(nullptr));
    EXPECT_EQ(cs.getCodePage(), 1252);
    EXPECT_STREQ(cs.getName(), "windows-1252");
    EXPECT_TRUE(cs.setByName("OEM"));
    EXPECT_EQ(cs.getCodePage(), 437);
    EXPECT_TRUE(cs.setByName("iso-2022-jp-1"));
    EXPECT_EQ(cs.getCodePage(), 50221);
    EXPECT_STREQ(cs.getName(), "csiso2022jp");
    EXPECT_TRUE(cs.setByName("x-ebcdic-japaneseanduscanada"));  // listed, without a canonical name
    EXPECT_EQ(cs.getCodePage(), 50931);
    EXPECT_STREQ(cs.getName(), "");

    cs.setByCodePage(28591);
    EXPECT_STREQ(cs.getName(), "iso-8859-1");
    cs.setByCodePage(12345);
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_STREQ(cs.getName(), "");
    cs.setByCodePage(1252);
    cs.clear();
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_EQ(cs.m_bomChoice, 2);  // clear keeps the choice
}

}  // namespace
