// Encodings by name: the name rules, the byte buffer's encoders against python3 (base64,
// binascii, quopri, urllib, int) on random bytes from a fixed seed, decoding by name and by
// number, uuencode framing, and the single MIME words.
#include "text/EncodingByName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"
#include "text/MimeWordDecode.h"
#include "text/Uu.h"

namespace {

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

TEST(EncodingByName, NameRules)
{
    struct {
        const char *name;
        int code;
    } cases[] = {
        {"Base-64", 1},
        {" base64 ", 1},
        {"BASE64", 1},
        {"base64_mime", 24},
        {"Base32", 7},
        {"base58", 17},
        {"base64url", 20},
        {"hex-lower", 25},
        {"hex_lower", 25},
        {"HEX", 3},
        {"hexadecimal", 3},
        {"url_OAuth", 14},
        {"url", 4},
        {"url_rfc1738", 11},
        {"url_rfc2396", 12},
        {"url_rfc3986", 13},
        {"urlsomething", 4},
        {"ascii", 6},
        {"ascii85", 26},
        {"us-ascii", 6},
        {"ANSI", 6},
        {"Quoted-Printable", 2},
        {"qp", 2},
        {"Q", 15},
        {"b", 16},
        {"modBase64", 10},
        {"fingerprint", 18},
        {"thumbprint", 18},
        {"json", 22},
        {"declist", 23},
        {"uu", 8},
        {"decimal", 19},
        {"eda", 21},
        {"unicodeescapeall", 27},
        {"unicodeEscape-upper", 28},
        {"itida", 29},
        {"foo", 0},
        {"", 0},
        {nullptr, 0},
        {"utf-8", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "<null>");
        EXPECT_EQ(encodingNameToCode(c.name), c.code);
    }
    // Every named number reads back to itself; unnamed numbers are "base64".
    for (int code = 1; code <= 99; ++code) {
        SCOPED_TRACE(code);
        const char *name = encodingCodeToName(code);
        const bool named = code <= 26 ? (code != 5 && code != 9) : code == 29;
        if (named) {
            EXPECT_EQ(encodingNameToCode(name), code) << name;
        } else {
            EXPECT_STREQ(name, "base64");
        }
    }
}

// Random inputs: empty, single bytes, runs of zeros, text, and binary of many lengths.
std::vector<std::string> sampleInputs(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> in = {
        "", std::string(1, '\0'), "\xFF", "Cat", std::string(9, '\0'), "a b+c=d/~!$'()*,:;\r\n\t", "\xC3\xA9t\xC3\xA9"};
    for (int i = 0; i < 250; ++i) {
        std::string s;
        const size_t n = i < 60 ? (size_t)i : rng() % 300;
        const bool text = rng() % 3 == 0;
        for (size_t k = 0; k < n; ++k)
            s.push_back((char)(text ? 0x20 + rng() % 0x5F : rng() % 256));
        in.push_back(s);
    }
    return in;
}

// Encoders by name, in the order the python script prints them. "qp" is decoded by python
// (binascii.a2b_qp) rather than compared as text.
const char *kEncoderNames[] = {"base64",    "base64_mime", "hex",         "hexlower",    "Base32", "modBase64",
                               "base64url", "url",         "url_rfc1738", "url_rfc2396", "uu",     "decimal",
                               "declist",   "fingerprint", "ascii85",     "url_oauth",   "qp"};

const char *kEncoderScript = R"PY(
import sys, base64, binascii, urllib.parse
def uu(d):
    if not d: return b''
    out = b'begin 644 file.dat\r\n'
    for i in range(0, len(d), 45):
        line = binascii.b2a_uu(d[i:i+45], backtick=False).rstrip(b'\n')
        body = bytearray(line[1:])
        for k in range(len(body)):
            if k % 4 and body[k] == 0x20: body[k] = 0x60   # only a group's first place keeps ' '
        out += line[:1] + bytes(body) + b'\r\n'
    return out + b'`\r\nend\r\n'
def mime(d):
    return base64.encodebytes(d).replace(b'\n', b'\r\n')
for line in sys.stdin:
    hexd, qp = [f.strip('"') for f in line.split()]   # "" stands for no bytes
    d = bytes.fromhex(hexd)
    r1738 = urllib.parse.quote(d, safe="!$'()*+,").replace('~', '%7E')
    outs = [base64.b64encode(d), mime(d), d.hex().upper().encode(), d.hex().encode(),
            base64.b32encode(d), base64.urlsafe_b64encode(d),
            base64.urlsafe_b64encode(d).rstrip(b'='),
            urllib.parse.quote(d, safe=',').encode(), r1738.encode(),
            urllib.parse.quote(d, safe="!'()*").encode(), uu(d),
            str(int.from_bytes(d, 'big')).encode(), ','.join(str(b) for b in d).encode(),
            ':'.join('%02x' % b for b in d).encode(), base64.a85encode(d),
            urllib.parse.quote(d, safe=',').encode(),
            binascii.a2b_qp(bytes.fromhex(qp))]
    print(' '.join(o.hex() or '-' for o in outs))
)PY";

TEST(EncodingByName, EncodersMatchPythonAndDecodeBack)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    SCOPED_TRACE("seed 0xB1A5ED01");
    const auto inputs = sampleInputs(0xB1A5ED01u);
    std::string input;
    std::vector<std::string> oursQp;
    auto field = [](const std::string &bytes) { return bytes.empty() ? std::string("\"\"") : pypeer::toHex(bytes); };
    for (const auto &s : inputs) {
        orvane::StringBuffer qp;
        ASSERT_TRUE(DataBuffer::encodeBytes("qp", s.data(), (uint32_t)s.size(), qp));
        oursQp.push_back(qp.getString());
        input += field(s) + " " + field(oursQp.back()) + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(kEncoderScript, input, &ok);
    ASSERT_TRUE(ok) << "python3 failed";
    ASSERT_EQ(lines.size(), inputs.size());

    const size_t nNames = std::size(kEncoderNames);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string &in = inputs[i];
        SCOPED_TRACE("input " + pypeer::toHex(in));
        std::istringstream fields(lines[i]);
        std::vector<std::string> want;
        for (std::string f; fields >> f;)
            want.push_back(f == "-" ? "" : pypeer::fromHex(f));
        ASSERT_EQ(want.size(), nNames);

        for (size_t k = 0; k + 1 < nNames; ++k) {
            SCOPED_TRACE(kEncoderNames[k]);
            orvane::StringBuffer out;
            out.append("<");  // appended to, never cleared
            EXPECT_TRUE(DataBuffer::encodeBytes(kEncoderNames[k], in.data(), (uint32_t)in.size(), out));
            EXPECT_EQ(std::string(out.getString()), "<" + want[k]);
        }
        EXPECT_EQ(want[nNames - 1], in) << "python's decoding of our qp text " << oursQp[i];

        // Decoding by name gives the bytes back after what the buffer held.
        for (size_t k = 0; k + 1 < nNames; ++k) {
            const std::string name = kEncoderNames[k];
            if (name == "uu")
                continue;  // uudecoding is reached only through the encoding object
            SCOPED_TRACE("decode " + name);
            std::string expect = in;
            if (name == "decimal")
                expect.erase(0, std::min(expect.find_first_not_of('\0'), expect.size()));
            if (name == "url_rfc1738")
                for (char &ch : expect)
                    if (ch == '+')
                        ch = ' ';
            DataBuffer db;
            db.append("xy", 2);
            EXPECT_TRUE(db.appendEncoded(want[k].c_str(), name.c_str()));
            EXPECT_EQ(str(db), "xy" + expect);
        }
        DataBuffer db;
        db.append("xy", 2);
        EXPECT_TRUE(db.appendEncoded(oursQp[i].c_str(), "qp"));
        EXPECT_EQ(str(db), "xy" + in);
    }
}

TEST(EncodingByName, EncoderNameTable)
{
    const std::string bytes("\x01\xFF", 2);
    struct {
        const char *name;
        bool ok;
        const char *text;
    } cases[] = {
        {"hexlower", true, "01ff"},
        {"Hex", true, "01FF"},
        {"hexidecimal", true, "01FF"},
        {"fingerprint", true, "01:ff"},
        {"thumbXYZ", true, "01:ff"},
        {"declist", true, "1,255"},
        {"  base64\r\n", true, "Af8="},
        {"base64url", true, "Af8"},
        {"modbase64", true, "Af8="},
        {"decimal", true, "511"},
        {"ansi", true, "\x01\xFF"},
        {"json", true, "\\u0001\xFF"},
        {"B", true, "=?utf-8?B?Af8=?="},
        {"q", true, "=?utf-8?Q?=01=FF?="},
        {"eda", true, nullptr},
        {"Fingerprint", false, ""},
        {"xyz", false, ""},
        {"base64-mime", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        orvane::StringBuffer out;
        out.append("old");
        EXPECT_EQ(DataBuffer::encodeBytes(c.name, bytes.data(), 2, out), c.ok);
        if (!c.ok) {
            EXPECT_STREQ(out.getString(), "");  // an unknown name empties the output
        } else if (c.text) {
            EXPECT_EQ(std::string(out.getString()), std::string("old") + c.text);
        }
    }
    orvane::StringBuffer fb;
    ASSERT_TRUE(DataBuffer::encodeBytes("base64url", "\xFB\xFF", 2, fb));
    EXPECT_STREQ(fb.getString(), "-_8");

    // Quoted-printable line length from the name; a missing, zero or negative number keeps 76.
    const std::string longText(3000, 'a');
    for (auto [name, lineLen] :
         {std::pair{"qp-40", 40u}, {"QP-0", 76u}, {"qp-", 76u}, {"qp--5", 76u}, {"qp-2048", 2048u}, {"qp", 76u}}) {
        SCOPED_TRACE(name);
        orvane::StringBuffer out, want;
        ContentCoding cc;
        cc.setLineLength(lineLen);
        ASSERT_TRUE(cc.encodeQuotedPrintable(longText.data(), (uint32_t)longText.size(), want));
        ASSERT_TRUE(DataBuffer::encodeBytes(name, longText.data(), (uint32_t)longText.size(), out));
        EXPECT_STREQ(out.getString(), want.getString());
    }

    // The two XML-entity layouts differ only in the entity.
    const std::string data(100, '\x5A');
    orvane::StringBuffer hexEnt, decEnt;
    ASSERT_TRUE(DataBuffer::encodeBytes("base64_crEntity", data.data(), 100, hexEnt));
    ASSERT_TRUE(DataBuffer::encodeBytes("BASE64_CR13ENTITY", data.data(), 100, decEnt));
    std::string expect = hexEnt.getString();
    ASSERT_NE(expect.find("&#xD;\r\n"), std::string::npos);
    for (size_t p; (p = expect.find("&#xD;")) != std::string::npos;)
        expect.replace(p, 5, "&#13;");
    EXPECT_EQ(std::string(decEnt.getString()), expect);
}

TEST(EncodingByName, DecodeByNumberAndName)
{
    LogNull log;
    struct {
        int code;
        const char *text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {20, "QQ", true, "A"},
        {1, "QQ", true, "A"},
        {1, " QUJD\r\n", true, "ABC"},
        {24, "QUJD\r\nREVG\r\n", true, "ABCDEF"},
        {10, " -_8= ", true, "\xFB\xFF"},
        {3, " 0x0a1B ", true, "\x0A\x1B"},
        {25, "ABC", true, "\x0A\xBC"},
        {18, " 0A:1B:ff\n", true, "\x0A\x1B\xFF"},
        {19, "65537", true, std::string("\x01\x00\x01", 3)},
        {19, "0", true, ""},
        {4, "a+b%41", true, "a bA"},
        {14, "a%2Cb", true, "a,b"},
        {6, "\xC3\xA9", true, "\xC3\xA9"},
        {7, " MFRGG=== ", true, "abc"},
        {17, " 2NEpo7TZRRrLZSi2U ", true, "Hello World!"},
        {22, "a\\u00e9\\n\\x", true, "a\xC3\xA9\n"},
        {22, "a\\u0000b", true, "a"},
        {23, "1, 2,3\r\n255", true, "\x01\x02\x03\xFF"},
        {23, "7 256", false, "\x07"},
        {26, "<~87cURDZ~>", true, "Hello"},
        {2, "a=3Db=\r\nc", true, "a=bc"},
        {0, "x", false, "keep"},
        {15, " =?utf-8?Q?a_b?= =?ISO-8859-1?B?6Q==?=", true, "a b\xC3\xA9"},
        {16, "x", true, "x"},
        {8, "begin 644 f\n#0V%T\n`\nend\n", false, "keep"},
        {29, "{}", false, "keep"},
        {27, "x", false, "keep"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        orvane::StringBuffer text(c.text);
        for (bool append : {false, true}) {
            DataBuffer out;
            out.append("keep", 4);
            EXPECT_EQ(decodeByEncodingCode(c.code, text, out, append, log), c.ok);
            const bool decoded = c.bytes != "keep";
            EXPECT_EQ(str(out), decoded ? (append ? "keep" : "") + c.bytes : "keep") << "append " << append;
        }
    }

    // By name: encodings first, then charsets; empty text does nothing.
    DataBuffer db;
    EXPECT_TRUE(db.appendEncoded("48656C6C6F", "hex"));
    EXPECT_TRUE(db.appendEncoded("-_8", "base64url"));
    EXPECT_TRUE(db.appendEncoded("Hi", "utf-16"));
    EXPECT_TRUE(db.appendEncoded("", "hex"));
    EXPECT_TRUE(db.appendEncoded(nullptr, nullptr));
    EXPECT_FALSE(db.appendEncoded("x", nullptr));
    EXPECT_TRUE(db.appendEncoded("%41+", "url_rfc3986"));
    EXPECT_EQ(str(db), std::string("Hello\xFB\xFFH\0i\0A ", 13));
    DataBuffer latin;
    EXPECT_TRUE(latin.appendEncoded("\xC3\xA9", "iso-8859-1"));
    EXPECT_EQ(str(latin), "\xE9");
}

// Random text through every number: appending keeps what was there and adds exactly what
// replacing gives (run under the sanitizer build for reads outside the text).
TEST(EncodingByName, DecodersOnRandomText)
{
    SCOPED_TRACE("seed 0xDEC0DE5");
    std::mt19937 rng(0xDEC0DE5u);
    const char *alphabet = "=?_-:,%+&#;\\u0123456789abcdefABCDEF<~>z \t\r\nbegin end`QBqb";
    const size_t alphabetLen = std::strlen(alphabet);
    LogNull log;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const size_t n = rng() % 80;
        for (size_t k = 0; k < n; ++k)
            text.push_back(rng() % 4 ? alphabet[rng() % alphabetLen] : (char)(1 + rng() % 255));
        if (i % 5 == 0)
            text = "=?utf-8?" + text;
        if (i % 7 == 0)
            text = "begin 644 f\n" + text;
        orvane::StringBuffer sb(text.c_str());
        for (int code = 0; code <= 30; ++code) {
            SCOPED_TRACE("code " + std::to_string(code) + " text " + pypeer::toHex(text));
            DataBuffer replaced, appended;
            replaced.append("old", 3);
            appended.append("old", 3);
            const bool r1 = decodeByEncodingCode(code, sb, replaced, false, log);
            const bool r2 = decodeByEncodingCode(code, sb, appended, true, log);
            EXPECT_EQ(r1, r2);
            if (!r1 && str(replaced) == "old") {
                EXPECT_EQ(str(appended), "old");
            } else {
                EXPECT_EQ(str(appended), "old" + str(replaced));
            }
        }
    }
}

TEST(EncodingByName, Uuencode)
{
    Uu uu;
    DataBuffer cat;
    cat.append("Cat", 3);
    orvane::StringBuffer out;
    uu.uu_encode(cat, "  ", nullptr, out);
    EXPECT_STREQ(out.getString(), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");
    orvane::StringBuffer named;
    uu.uu_encode(cat, " 600 ", " my file.txt ", named);
    EXPECT_STREQ(named.getString(), "begin 600 my file.txt\r\n#0V%T\r\n`\r\nend\r\n");
    DataBuffer empty;
    orvane::StringBuffer none;
    uu.uu_encode(empty, "644", "x", none);
    EXPECT_EQ(none.length(), 0u);

    struct {
        const char *text;
        bool ok;
        std::string bytes, mode, name;
    } cases[] = {
        {"junk\r\nBEGIN 0755 a b.bin\r\n#0V%T\r\n`\r\nend\r\n", true, "Cat", "755", "a b.bin"},
        {"begin 644 x\n#0V%T\n#0V%T\nend\n", true, "CatCat", "644", "x"},  // "end" without "`"
        {"begin 644 x\n#0V%T", true, "Cat", "644", "x"},  // end of text ends the data
        {"begin 644 x\n#0V", true, std::string("C`\0", 3), "644", "x"},  // short line: zero-padded
        {"#0V%T\nend\n", false, "", "", ""},  // no begin line
        {"begin x.dat\n#0V%T\n", false, "", "", ""},  // no mode
        {"begin 644   \n#0V%T\n", false, "", "", ""},  // no name
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DataBuffer bytes;
        orvane::StringBuffer mode("old"), name("old");
        EXPECT_EQ(uu.uu_decode(c.text, bytes, mode, name), c.ok);
        if (c.ok) {
            EXPECT_EQ(str(bytes), c.bytes);
            EXPECT_STREQ(name.getString(), c.name.c_str());
        }
        EXPECT_STREQ(mode.getString(), c.mode.c_str());
    }

    // Bytes that cannot be stored make the decoding fail rather than succeed shorter.
    {
        DataBuffer broken;
        broken.m_validity = 0;  // refuses every append
        orvane::StringBuffer mode, name;
        EXPECT_FALSE(uu.uu_decode("begin 644 x\n#0V%T\n`\nend\n", broken, mode, name));
        broken.m_validity = kDataBufferValid;
        EXPECT_EQ(broken.getSize(), 0u);
    }

    // Long input through python's b2a_uu lines (checked in the python table) decodes back.
    std::string big;
    for (int i = 0; i < 1000; ++i)
        big.push_back((char)(i * 37 + 11));
    DataBuffer bigDb;
    bigDb.append(big.data(), (uint32_t)big.size());
    orvane::StringBuffer text;
    uu.uu_encode(bigDb, "", "", text);
    DataBuffer back;
    back.append("z", 1);
    orvane::StringBuffer mode, name;
    ASSERT_TRUE(uu.uu_decode(text.getString(), back, mode, name));
    EXPECT_EQ(str(back), "z" + big);
}

TEST(EncodingByName, MimeWords)
{
    orvane::StringBuffer out;
    ASSERT_TRUE(ContentCoding::encodeRfc2047B("caf\xC3\xA9", 5, "utf-8", out));
    EXPECT_STREQ(out.getString(), "=?utf-8?B?Y2Fmw6k=?=");
    out.clear();
    ASSERT_TRUE(ContentCoding::encodeRfc2047B("", 0, "utf-8", out));
    EXPECT_EQ(out.length(), 0u);

    ContentCoding cc;
    struct {
        const char *in;
        bool strict;
        const char *charset, *word;
    } q[] = {
        {"a b", false, nullptr, "=?utf-8?Q?a_b?="},
        {"x,y", false, "", "=?utf-8?Q?x,y?="},
        {"x,y:z", true, "iso-8859-1", "=?iso-8859-1?Q?x=2Cy=3Az?="},
        {"=?_\x7F\x80\t", false, "utf-8", "=?utf-8?Q?=3D=3F=5F=7F=80=09?="},
    };
    for (const auto &c : q) {
        SCOPED_TRACE(c.in);
        cc.m_qWordOption = c.strict;
        orvane::StringBuffer w;
        ASSERT_TRUE(cc.encodeRfc2047Q(c.in, (uint32_t)strlen(c.in), c.charset, w));
        EXPECT_STREQ(w.getString(), c.word);
    }

    struct {
        const char *in, *out;
    } words[] = {
        {"=?utf-8?Q?a?= =?utf-8?Q?b?=", "a"
                                        "b"},
        {"x =?utf-8?B?w6k=?= y", "x \xC3\xA9 y"},
        {"plain", "plain"},
        {"  \t", ""},
        {"ab =?utf-8?Q", "ab "},
        {"ab =?utf-8?Q?x", "ab "},
        {"=?utf-8?Q?"
         "?=z",
         "z"},  // an empty word gives nothing
        {"=?8bit?b?w6k=?=", "\xC3\xA9"},
        {"=?iso-8859-1?Q?caf=E9?=", "caf\xC3\xA9"},
        {"=?windows-1252?Q?=80?=", "\xE2\x82\xAC"},
        {"=?no-such-set?Q?caf=E9?=", "caf\xE9"},  // unknown charsets pass their bytes
        {"a=?utf-8?Q?=00b?=", "ab"},  // zero bytes are never kept
        {"=?utf-8?Q?1?=\t=?utf-8?Q?2?= 3", "12 3"},
    };
    for (const auto &w : words) {
        SCOPED_TRACE(w.in);
        orvane::StringBuffer sb(w.in);
        LogNull log;
        EXPECT_TRUE(QB_DecodeToUtf8(sb, log));
        EXPECT_STREQ(sb.getString(), w.out);
    }

    struct {
        const char *text;
        std::string bytes;
    } dq[] = {
        {"a_b=3D=3d", "a b=="}, {"x=4", "x=4"}, {"=G1", "=G1"}, {"a\x01?\x85z", "az"}, {"=41=", "A="},
    };
    for (const auto &c : dq) {
        SCOPED_TRACE(c.text);
        uint32_t len = 99;
        unsigned char *p = ContentCoding::decodeQWordText(c.text, 0, &len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string((const char *)p, len), c.bytes);
        deleteBytes(p);
    }
}

}  // namespace
