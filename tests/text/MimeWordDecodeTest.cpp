// RFC 2231 parameter values: fixed cases for the forms python3 does not share (defaults, '+',
// a language part), and python3's email.utils.decode_rfc2231 with the charset's codec for
// every charset''text value.
#include "text/MimeWordDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/_ovLogger.h"
#include "foundation/StringBuffer.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

struct Decoded {
    std::string text, charset;
};

Decoded star(const std::string &value, const char *defaultCharset, const std::string &before = "")
{
    orvane::StringBuffer v, out, cs;
    v.append(value.c_str());
    out.append(before.c_str());
    cs.append("stale");
    _ovLogger log;
    EXPECT_TRUE(decodeStarEncoded(v, defaultCharset, out, cs, log));
    EXPECT_NE(testsupport::logText(log).find("decodeStarEncoded"), std::string::npos);
    return {std::string(out.getString(), out.length()), std::string(cs.getString(), cs.length())};
}

}  // namespace

TEST(DecodeStarEncoded, FixedCases)
{
    struct Case {
        const char *value;
        const char *defaultCharset;
        const char *text;
        const char *charset;
    };
    const Case cases[] = {
        {"iso-8859-1''caf%E9", nullptr, "caf\xc3\xa9", "iso-8859-1"},
        {"ISO-8859-1''caf%e9", nullptr, "caf\xc3\xa9", "iso-8859-1"},
        {"plain", nullptr, "plain", ""},
        {"caf%E9", "iso-8859-1", "caf\xc3\xa9", ""},
        {"caf%C3%A9", nullptr, "caf\xc3\xa9", ""},
        {"a+b", nullptr, "a+b", ""},
        {"a+b%21", nullptr, "a b!", ""},
        {"no-such-charset''%C3%A9", nullptr, "\xc3\xa9", "no-such-charset"},
        {"utf-8'en'x%41", nullptr, "utf-8'en'xA", ""},
        {"''%41", "iso-8859-1", "A", ""},
        {"", nullptr, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const Decoded d = star(c.value, c.defaultCharset);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.charset, c.charset);
    }
    EXPECT_EQ(star("x%41", nullptr, "kept ").text, "kept xA") << "appends to the output";
}

TEST(DecodeStarEncoded, AgreesWithPythonDecodeRfc2231)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    const std::vector<std::string> values = {
        "iso-8859-1''caf%E9",         "utf-8''%E2%82%AC%20rates", "windows-1251''%CF%F0%E8%E2%E5%F2",
        "koi8-r''%F0%D2%C9%D7%C5%D4", "shift_jis''%82%A0%82%A2",  "iso-8859-2''%B1%E6",
        "utf-8''no-escapes",          "euc-kr''%C7%D1%B1%DB",     "windows-1252''%80%20%9F",
        "big5''%A4%A4%A4%E5",         "utf-16be''%00A%00%E9",     "us-ascii''%41%42",
    };
    std::string table;
    for (const auto &v : values)
        table += v + "\n";
    const std::string script = R"(
import sys, urllib.parse
from email.utils import decode_rfc2231
for line in sys.stdin:
    cs, lang, text = decode_rfc2231(line.strip())
    print(urllib.parse.unquote_to_bytes(text).decode(cs).encode('utf-8').hex() + ' ' + cs.lower())
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        const size_t sp = lines[i].find(' ');
        const Decoded d = star(values[i], nullptr);
        EXPECT_EQ(d.text, pypeer::fromHex(lines[i].substr(0, sp)));
        EXPECT_EQ(d.charset, lines[i].substr(sp + 1));
    }
}
