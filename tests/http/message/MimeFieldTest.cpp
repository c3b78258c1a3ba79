// Single fields: normalising on set, encoding per code page (checked by python3's email
// package decoding what we write), attribute lists, folding, boundaries and quoted runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "http/message/MimeField.h"
#include "http/message/MimeHeader.h"
#include "support/PythonPeer.h"

using orvane::StringBuffer;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

struct Field {
    MimeField f;
    MimeControl ctrl;
    LogNull log;
    explicit Field(const char *name, const char *value, bool plain = false)
    {
        ctrl.m_plainFields = plain;
        f.mfSetContents(name, value, ctrl, log);
    }
    std::string line(int codePage = 65001)
    {
        StringBuffer out;
        f.emitMfEncoded(out, codePage, ctrl, log);
        return str(out);
    }
};

}  // namespace

TEST(MimeField, SettingContentNormalises)
{
    struct Case {
        const char *name, *value, *wantName, *wantValue;
        MimeFieldKind kind;
        bool folding, encoding;
    } cases[] = {
        {" Subject ", " =?utf-8?B?SsO2cmc=?= \r\n", "Subject", "J\xC3\xB6rg", MimeFieldKind::Text, true, true},
        {"X-A", "line1\r\n line2\n", "X-A", "line1 line2", MimeFieldKind::Text, true, true},
        // An apostrophe is a token byte and stays: only bytes no name may hold become '-'.
        {"bad <name>\"'", "v", "bad--name--'", "v", MimeFieldKind::Text, true, true},
        {"content-TYPE", "text/plain;\tcharset=x", "content-TYPE", "text/plain; charset=x", MimeFieldKind::Attributes,
         true, true},
        {"Reply-To", "a@b.c,\r\n d@e.f", "Reply-To", "a@b.c,\r\n d@e.f", MimeFieldKind::AddressList, true, true},
        {"User-Agent", "agent", "User-Agent", "agent", MimeFieldKind::Text, false, true},
        {"Received", "from\tx", "Received", "from x", MimeFieldKind::Text, false, false},
        {"Content-Transfer-Encoding", "base64", "Content-Transfer-Encoding", "base64", MimeFieldKind::Text, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Field fd(c.name, c.value);
        EXPECT_EQ(str(fd.f.getName()), c.wantName);
        EXPECT_EQ(str(fd.f.getValue()), c.wantValue);
        EXPECT_EQ(fd.f.getKind(), c.kind);
        EXPECT_EQ(fd.f.getAllowFolding(), c.folding);
        EXPECT_EQ(fd.f.getAllowEncoding(), c.encoding);
    }
    Field plain("To", "a@b.c\r\n", true);
    EXPECT_EQ(plain.f.getKind(), MimeFieldKind::Text);
    EXPECT_FALSE(plain.f.getAllowFolding());

    StringBuffer line("Name:\tvalue : more");
    MimeField f;
    MimeControl ctrl;
    LogNull log;
    ASSERT_TRUE(f.mfSetContentsSb(line, ctrl, log));
    EXPECT_EQ(str(f.getName()), "Name");
    EXPECT_EQ(str(f.getValue()), "value : more");
    line.setString("no colon");
    EXPECT_FALSE(f.mfSetContentsSb(line, ctrl, log));

    MimeField *copy = f.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->nameEquals("NAME"));
    OrvaneObject::deleteObject(copy);
}

TEST(MimeField, NumberedFilenamePiecesJoinAndDecode)
{
    Field fd("Content-Disposition",
             "attachment; filename*0=\"=?utf-8?B?SsO2?=\"; filename*1=\"=?utf-8?B?cmcudHh0?=\"; size=3");
    EXPECT_EQ(str(fd.f.getValue()), "attachment; filename=\"J\xC3\xB6rg.txt\"; ; size=3");
}

TEST(MimeField, FoldingBreakPoints)
{
    // No break point: unchanged however long.
    const std::string solid(100, 'x');
    EXPECT_EQ(Field("X-Abc", solid.c_str()).line(), "X-Abc: " + solid);

    std::string words;
    while (words.size() < 120)
        words += "abcdefghi ";
    words.pop_back();
    const std::string folded = Field("X-Abc", words.c_str()).line();
    const size_t br = folded.find("\r\n ");
    ASSERT_NE(br, std::string::npos);
    EXPECT_GT(br, 68u);
    EXPECT_LE(br, 79u);
    std::string joined = folded;
    joined.replace(br, 3, " ");
    EXPECT_EQ(joined, "X-Abc: " + words);

    // Attribute lists break after "; " but never inside a quoted boundary; text never after ','.
    const std::string ct = "multipart/form-data; name=\"a b c d e f g h i j k l m n o\"; "
                           "boundary=\"---- quoted boundary ; with ; semicolons ----\"";
    const std::string ctLine = Field("Content-Type", ct.c_str()).line();
    ASSERT_NE(ctLine.find(";\r\n "), std::string::npos) << ctLine;
    EXPECT_NE(ctLine.find("\"---- quoted boundary ; with ; semicolons ----\""), std::string::npos) << ctLine;
    // ", " breaks only attribute and address lists, from column 33 on; a text field breaks
    // only at blanks beyond column 68.
    std::string commas;
    for (int i = 0; i < 20; ++i)
        commas += "a, ";
    commas += std::string(40, 'x');
    EXPECT_EQ(Field("X-List", commas.c_str()).line(), "X-List: " + commas);
    const std::string listLine = Field("Content-Type", commas.c_str()).line();
    ASSERT_NE(listLine.find(",\r\n "), std::string::npos) << listLine;
    EXPECT_GT(listLine.find(",\r\n "), 32u);
    EXPECT_EQ(Field("User-Agent", words.c_str()).line().find("\r\n"), std::string::npos);
    EXPECT_EQ(Field("Received", words.c_str()).line().find("\r\n"), std::string::npos);
}

TEST(MimeField, LongRunsBEncodedOnlyWhenAsked)
{
    const std::string solid(1000, 'y');
    for (const char *name : {"X-Long", "Authorization", "idtoken", "Cookie"}) {
        SCOPED_TRACE(name);
        Field fd(name, solid.c_str());
        fd.log.m_options.setString("B_ENCODE_FOLD_LONG_HEADERS");
        const std::string asked = fd.line();
        if (std::string(name) == "X-Long")
            EXPECT_EQ(asked.compare(0, 18, "X-Long: =?utf-8?B?"), 0) << asked.substr(0, 40);
        else
            EXPECT_EQ(asked, std::string(name) + ": " + solid);
        fd.log.m_options.clear();
        EXPECT_EQ(fd.line(), std::string(name) + ": " + solid);
    }
}

TEST(MimeField, AttributeValuesQuotedWhenNeeded)
{
    EXPECT_EQ(Field("Content-Disposition", "attachment; filename=my file.txt").line(),
              "Content-Disposition: attachment; filename=\"my file.txt\"");
    EXPECT_EQ(Field("Content-Type", "text/plain; charset=utf-8; name=a.b; x=\"\"; y=").line(),
              "Content-Type: text/plain; charset=utf-8; name=\"a.b\"; x=\"\"; y=");
    EXPECT_EQ(Field("Content-Type", "text/plain;  charset=\"utf-8\";name=plain").line(),
              "Content-Type: text/plain;  charset=utf-8;name=plain");
    // Plain fields keep unquoted values bare.
    MimeHeader h;
    h.control().m_plainFields = true;
    h.addField("Content-Type", "multipart/form-data; boundary=----a.b");
    StringBuffer out;
    LogNull log;
    h.getMimeHeader(out, nullptr, 0, false, log);
    EXPECT_EQ(str(out), "Content-Type: multipart/form-data; boundary=----a.b");
}

TEST(MimeField, CodePagesChooseTheEncoding)
{
    const char *latin = "caf\xC3\xA9";
    const char *mixed = "caf\xC3\xA9 \xE6\x97\xA5";
    const char *japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
    struct Case {
        int codePage;
        const char *value, *prefix;
    } cases[] = {
        {65001, mixed, "X: =?utf-8?B?"},
        {0, mixed, "X: =?utf-8?B?"},
        {20127, latin, "X: =?utf-8?B?"},
        {1200, latin, "X: =?utf-8?B?"},
        {1252, latin, "X: =?windows-1252?Q?"},
        {28591, latin, "X: =?iso-8859-1?Q?"},
        {932, japanese, "X: =?shift_jis?B?"},
        // Not in the code page: UTF-8 words in the code page's own encoding style.
        {932, latin, "X: =?utf-8?B?"},
        {1252, mixed, "X: =?utf-8?Q?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.value);
        const std::string line = Field("X", c.value).line(c.codePage);
        EXPECT_EQ(line.compare(0, std::strlen(c.prefix), c.prefix), 0) << line;
    }
    EXPECT_EQ(Field("X", "plain 7-bit text").line(65001), "X: plain 7-bit text");
    EXPECT_EQ(Field("X", "plain").line(50220), "X: plain");
}

// python3's email package decodes what we write back to the UTF-8 we started from.
TEST(MimeField, PythonDecodesOurEncodedFields)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::vector<std::string> values = {
        "J\xC3\xB6rg M\xC3\xBCller",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D",
        "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e, ligne tr\xC3\xA8s longue pour forcer le pliage du champ "
        "d'en-t\xC3\xAA"
        "te en plusieurs mots encod\xC3\xA9s, encore et encore et encore",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
        "ascii words that are long enough to be folded onto several lines by the folder of the field writer here",
        "tab\there and a_question?=mark",
    };
    const int codePages[] = {65001, 1252, 28591, 932, 20866, 1251, 20127};
    std::string table;
    std::vector<std::string> expected;
    for (const std::string &v : values) {
        for (int cp : codePages) {
            Field fd("Subject", v.c_str());
            const std::string line = fd.line(cp);
            table += pypeer::toHex(line) + "\n";
            expected.push_back(str(fd.f.getValue()));
        }
    }
    const std::string script = R"(
import sys
from email import message_from_bytes, policy
for line in sys.stdin:
    raw = bytes.fromhex(line.strip())
    msg = message_from_bytes(raw + b"\r\n\r\n", policy=policy.default)
    print(str(msg['Subject']).encode('utf-8').hex())
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i / std::size(codePages)) + " code page " +
                     std::to_string(codePages[i % std::size(codePages)]));
        EXPECT_EQ(pypeer::fromHex(lines[i]), expected[i]);
    }
}

TEST(MimeField, BoundariesAreRandomAndShaped)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        StringBuffer b;
        generateMimeBoundary(b);
        const std::string s = str(b);
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s.substr(0, 12), std::string(12, '-'));
        for (size_t k = 12; k < 36; k += 2) {
            EXPECT_EQ(s[k], '0');
            EXPECT_TRUE(s[k + 1] >= '0' && s[k + 1] <= '9');
        }
        seen.insert(s);
    }
    EXPECT_GT(seen.size(), 6u);
}

TEST(ParamString, QuotedRunsBecomePlaceholders)
{
    ParamString ps;
    ps.setString("a=\"x;y\"; b=\"p\\\"q\\n\"; c=\"open", true);
    EXPECT_EQ(str(ps.getString()), "a=<[[0]]>; b=<[[1]]>; c=<[[2]]>");
    EXPECT_STREQ(ps.getParam(0), "x;y");
    EXPECT_STREQ(ps.getParam(1), "p\"q\\n");
    EXPECT_STREQ(ps.getParam(2), "open");
    EXPECT_EQ(ps.getParam(3), nullptr);
    ps.setString("a=\"p\\\"q\"", false);
    EXPECT_EQ(str(ps.getString()), "a=<[[0]]>q<[[1]]>");
    ps.setString("", true);
    EXPECT_EQ(ps.getNumParams(), 0);
}

TEST(MimeField, EncodedWordMarker)
{
    auto has = [](const char *s) {
        return containsEncodedWordMarker(reinterpret_cast<const unsigned char *>(s), (uint32_t)std::strlen(s));
    };
    EXPECT_TRUE(has("=?x?q?y?="));
    EXPECT_TRUE(has("a?B?"));
    EXPECT_FALSE(has("?B?"));
    EXPECT_FALSE(has("a?C?b"));
}

// python3 reads the attribute lists we write (quoted where a value needs it, folded when
// long) back to the same parameters.
TEST(MimeField, PythonReadsOurAttributeLists)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    struct Case {
        const char *name, *value, *params;
    } cases[] = {
        {"Content-Type", "text/plain; charset=utf-8; name=my file.txt", "charset=utf-8;name=my file.txt"},
        {"Content-Type", "multipart/form-data; boundary=----a.b/c=d", "boundary=----a.b/c=d"},
        {"Content-Type",
         "multipart/mixed; boundary=\"semi;colon and space\"; x-long-parameter-name=one two three "
         "four five six seven eight nine ten",
         "boundary=semi;colon and space;x-long-parameter-name=one two three four five six seven eight nine ten"},
        {"Content-Disposition", "attachment; filename=report (final).pdf; size=12",
         "filename=report (final).pdf;size=12"},
        {"Content-Disposition", "form-data; name=\"field\"; filename=\"\"", "filename=;name=field"},
    };
    std::string table;
    for (const Case &c : cases)
        table += pypeer::toHex(Field(c.name, c.value).line()) + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys
from email import message_from_bytes, policy
for line in sys.stdin:
    raw = bytes.fromhex(line.strip())
    msg = message_from_bytes(raw + b"\r\n\r\n", policy=policy.default)
    name = raw.split(b':', 1)[0].decode()
    params = msg[name].params
    print(';'.join(k + '=' + v for k, v in sorted(params.items())).encode('utf-8').hex())
)",
                                        table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(pypeer::fromHex(lines[i]), cases[i].params) << Field(cases[i].name, cases[i].value).line();
    }
}
