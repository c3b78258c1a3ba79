// Binary-to-text codecs against python3's base64 and quopri modules and coreutils
// base64/basenc, plus the layouts, lenient decoding rules and error texts of each codec.
#include "text/ContentCoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "support/TestSupport.h"

namespace {

class RecordingLog : public LogBase {
public:
    bool logError(const char *text) override
    {
        errors.push_back(text ? text : "");
        return true;
    }
    std::vector<std::string> errors;
};

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }
std::string str(const orvane::StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// Mostly text with line ends, blanks, dots and "From " (for quoted-printable), some binary.
std::string randomInput(std::mt19937 &rng, size_t n)
{
    static const char *pieces[] = {"\r\n", "\n", "\r", " ", "\t", ".", "From ", "=", "  \r\n", "\x00\x00\x00\x00"};
    std::string s;
    int mode = rng() % 3;
    while (s.size() < n) {
        unsigned r = rng() % 10;
        if (mode == 0 || r < 2)
            s.push_back((char)rng());
        else if (r < 4) {
            unsigned k = rng() % 10;
            s += std::string(pieces[k], k == 9 ? 4 : strlen(pieces[k]));
        } else
            s.push_back((char)('a' + rng() % 26));
    }
    s.resize(n);
    return s;
}

TEST(ContentCoding, EncodersAndDecodersAgreeWithPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const uint32_t seed = 0xBA5E6401u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<std::string> inputs;
    for (size_t n = 0; n < 70; ++n)
        inputs.push_back(randomInput(rng, n));
    for (int i = 0; i < 150; ++i)
        inputs.push_back(randomInput(rng, rng() % 700));
    inputs.push_back(std::string(1000, '\0'));
    inputs.push_back(std::string(3, '\0') + "\x01\x02");
    inputs.push_back(std::string(200, 'x') + " \r\n.x\r\nFrom me\r\n");

    // Our quoted-printable goes to python for decoding in the same run.
    ContentCoding cc;
    std::vector<std::string> oursQp;
    std::string input;
    for (const auto &in : inputs) {
        orvane::StringBuffer qp;
        ASSERT_TRUE(cc.encodeQuotedPrintable(in.data(), (uint32_t)in.size(), qp));
        oursQp.push_back(str(qp));
        input += "x" + pypeer::toHex(in) + " x" + pypeer::toHex(oursQp.back()) + "\n";
    }
    bool ok = false;
    auto lines = pypeer::runLines(
        "import sys, base64, quopri\n"
        "A58 = b'123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
        "A43 = b'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ(),-./='\n"
        "def b58(d):\n"
        "    z = len(d) - len(d.lstrip(b'\\0'))\n"
        "    v = int.from_bytes(d, 'big'); s = b''\n"
        "    while v: v, r = divmod(v, 58); s = A58[r:r+1] + s\n"
        "    return b'1' * z + s\n"
        "def a43(d):\n"
        "    s = b''\n"
        "    for i in range(0, len(d) - 1, 2):\n"
        "        v = d[i] * 256 + d[i+1]; s += bytes([A43[v // 1849], A43[v % 1849 // 43], A43[v % 43]])\n"
        "    if len(d) % 2: s += bytes([A43[d[-1] // 43], A43[d[-1] % 43]])\n"
        "    return s\n"
        "for l in sys.stdin:\n"
        "    a, q = l.split()\n"
        "    d = bytes.fromhex(a[1:]); q = bytes.fromhex(q[1:])\n"
        "    out = [base64.b64encode(d), base64.urlsafe_b64encode(d), base64.b32encode(d), base64.a85encode(d),\n"
        "           b58(d), a43(d), quopri.decodestring(q), quopri.encodestring(d)]\n"
        "    print(' '.join('x' + f.hex() for f in out))\n",
        input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), inputs.size());

    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string &in = inputs[i];
        SCOPED_TRACE("input " + std::to_string(i) + " " + pypeer::toHex(in));
        std::vector<std::string> f;
        for (size_t p = 0; p < lines[i].size();) {
            size_t e = lines[i].find(' ', p);
            if (e == std::string::npos)
                e = lines[i].size();
            f.push_back(pypeer::fromHex(lines[i].substr(p + 1, e - p - 1)));
            p = e + 1;
        }
        ASSERT_EQ(f.size(), 8u);
        const void *d = in.data();
        const uint32_t n = (uint32_t)in.size();
        RecordingLog log;

        orvane::StringBuffer b64, url, b32, a85, b58, a43;
        ASSERT_TRUE(ContentCoding::encodeBase64(d, n, b64));
        EXPECT_EQ(str(b64), f[0]);
        ASSERT_TRUE(ContentCoding::encodeBase64Url(d, n, url));
        EXPECT_EQ(str(url), f[1]);
        ASSERT_TRUE(ContentCoding::encodeBase32(d, n, b32));
        EXPECT_EQ(str(b32), f[2]);
        ASSERT_TRUE(ContentCoding::encodeAscii85(d, n, a85));
        EXPECT_EQ(str(a85), f[3]);
        ASSERT_TRUE(ContentCoding::encodeBase58(d, n, b58, log));
        EXPECT_EQ(str(b58), f[4]);
        ASSERT_TRUE(ContentCoding::encodeAlphabet43(d, n, a43));
        EXPECT_EQ(str(a43), f[5]);
        EXPECT_EQ(f[6], in) << "python reads our quoted-printable otherwise: " << oursQp[i];

        uint32_t blockLen = 0;
        char *block = ContentCoding::encodeBase64Block(d, n, &blockLen);
        EXPECT_EQ(block ? std::string(block, blockLen) : std::string(), f[0]);
        deleteBytes(block);

        // Decoders: the peer's text, and for base64 the same text broken into CRLF lines.
        DataBuffer back;
        ASSERT_TRUE(ContentCoding::decodeBase64ToDb(f[0].data(), (uint32_t)f[0].size(), back));
        EXPECT_EQ(str(back), in);
        std::string broken;
        for (size_t k = 0; k < f[0].size(); k += 7)
            broken += f[0].substr(k, 7) + "\r\n";
        ASSERT_TRUE(ContentCoding::decodeBase64ToDb(broken.data(), (uint32_t)broken.size(), back));
        EXPECT_EQ(str(back), in);

        DataBuffer d32, d32lower, d85, d85marked, d58, d43, dqp, dqpOurs;
        ASSERT_TRUE(ContentCoding::decodeBase32(f[2].c_str(), d32));
        EXPECT_EQ(str(d32), in);
        std::string lower = f[2];
        while (!lower.empty() && lower.back() == '=')
            lower.pop_back();
        for (char &ch : lower)
            ch = (char)tolower((unsigned char)ch);
        ASSERT_TRUE(ContentCoding::decodeBase32(lower.c_str(), d32lower));
        EXPECT_EQ(str(d32lower), in);

        orvane::StringBuffer a85text, a85marked;
        a85text.append(f[3].c_str());
        a85marked.append((" \r\n<~" + f[3] + "~>ignored").c_str());
        ASSERT_TRUE(ContentCoding::decodeAscii85(a85text, d85, log));
        EXPECT_EQ(str(d85), in);
        ASSERT_TRUE(ContentCoding::decodeAscii85(a85marked, d85marked, log));
        EXPECT_EQ(str(d85marked), in);
        ASSERT_TRUE(ContentCoding::decodeBase58(f[4].c_str(), d58, log));
        EXPECT_EQ(str(d58), in);
        ASSERT_TRUE(ContentCoding::decodeAlphabet43(f[5].data(), (uint32_t)f[5].size(), d43));
        EXPECT_EQ(str(d43), in);
        EXPECT_TRUE(log.errors.empty());

        // Without CR in the input python ends its lines with LF; each LF-ended line decodes
        // with CR LF.
        if (!f[7].empty() && in.find('\r') == std::string::npos) {
            ASSERT_TRUE(ContentCoding::decodeQuotedPrintable(f[7].data(), (uint32_t)f[7].size(), dqp));
            EXPECT_EQ(str(dqp), replaceAll(in, "\n", "\r\n")) << "python's text: " << f[7];
        }
        if (!oursQp[i].empty()) {
            ASSERT_TRUE(ContentCoding::decodeQuotedPrintable(oursQp[i].data(), (uint32_t)oursQp[i].size(), dqpOurs));
            EXPECT_EQ(str(dqpOurs), in);
        }
        // Our lines hold at most 76 characters, the '=' of a soft break included.
        for (size_t p = 0, e; p < oursQp[i].size(); p = e + 2) {
            e = oursQp[i].find("\r\n", p);
            if (e == std::string::npos)
                e = oursQp[i].size();
            EXPECT_LE(e - p, 76u);
        }
    }
}

TEST(ContentCoding, MatchesCoreutilsOnLargeInput)
{
    if (!testsupport::haveProgram("basenc") || !testsupport::haveProgram("base64"))
        GTEST_SKIP() << "coreutils basenc/base64 not on PATH";
    const uint32_t seed = 0xBA5E6402u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::string in(200003, '\0');
    for (char &c : in)
        c = (char)rng();
    const uint32_t n = (uint32_t)in.size();

    struct Case {
        const char *command;
        std::function<bool(orvane::StringBuffer &)> encode;
        std::function<bool(const std::string &, DataBuffer &)> decode;
    } cases[] = {
        {"base64 -w0", [&](orvane::StringBuffer &o) { return ContentCoding::encodeBase64(in.data(), n, o); },
         [](const std::string &t, DataBuffer &o) {
             return ContentCoding::decodeBase64ToDb(t.data(), (uint32_t)t.size(), o);
         }},
        {"basenc --base64url -w0",
         [&](orvane::StringBuffer &o) { return ContentCoding::encodeBase64Url(in.data(), n, o); }, nullptr},
        {"basenc --base32 -w0", [&](orvane::StringBuffer &o) { return ContentCoding::encodeBase32(in.data(), n, o); },
         [](const std::string &t, DataBuffer &o) { return ContentCoding::decodeBase32(t.c_str(), o); }},
        // 76-character lines; ours end in CR LF.
        {"base64",
         [&](orvane::StringBuffer &o) {
             ContentCoding cc;
             orvane::StringBuffer crlf;
             if (!cc.encodeBase64Lines(in.data(), n, crlf))
                 return false;
             return o.append(replaceAll(str(crlf), "\r\n", "\n").c_str());
         },
         [](const std::string &t, DataBuffer &o) {
             return ContentCoding::decodeBase64ToDb(t.data(), (uint32_t)t.size(), o);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        auto r = testsupport::runCommand(c.command, in);
        ASSERT_EQ(r.exitCode, 0);
        orvane::StringBuffer ours;
        ASSERT_TRUE(c.encode(ours));
        std::string want = r.out;
        if (want.back() == '\n' && std::string(c.command).find("-w0") != std::string::npos)
            want.pop_back();
        EXPECT_TRUE(str(ours) == want);
        if (c.decode) {
            DataBuffer back;
            ASSERT_TRUE(c.decode(r.out, back));
            EXPECT_TRUE(str(back) == in);
        }
    }
}

TEST(ContentCoding, Base64LayoutsAndLenientDecoding)
{
    std::string b57(57, 'a'), b114(114, 'b'), b10(10, 'c');
    ContentCoding cc;
    ContentCoding narrow;
    narrow.setLineLength(5);  // raised to 10: lines of 12 characters
    EXPECT_EQ(narrow.getLineLength(), 10u);

    orvane::StringBuffer lines57, xml114, xml57, empty, narrow10, lines1;
    ASSERT_TRUE(cc.encodeBase64Lines(b57.data(), 57, lines57));
    EXPECT_EQ(lines57.length(), 78u);
    EXPECT_TRUE(lines57.endsWith("\r\n") && !lines57.endsWith("\r\n\r\n"));
    ASSERT_TRUE(cc.encodeBase64XmlCr(b114.data(), 114, xml114));
    std::string x = str(xml114);
    EXPECT_EQ(x.find("&#xD;\r\n"), 76u);
    EXPECT_EQ(x.size(), 76u + 7 + 76 + 2);
    EXPECT_EQ(x.substr(x.size() - 2), "\r\n");
    ASSERT_TRUE(cc.encodeBase64XmlCr(b57.data(), 20, xml57));
    EXPECT_EQ(str(xml57), "YWFhYWFhYWFhYWFhYWFhYWFhYWE=\r\n");
    ASSERT_TRUE(cc.encodeBase64Lines(b57.data(), 0, empty));
    EXPECT_EQ(empty.length(), 0u);
    ASSERT_TRUE(narrow.encodeBase64Lines(b10.data(), 10, narrow10));
    EXPECT_EQ(str(narrow10), "Y2NjY2NjY2Nj\r\nYw==\r\n");
    lines1.append("prefix\r\n");
    ASSERT_TRUE(cc.encodeBase64Lines("A", 1, lines1));
    EXPECT_EQ(str(lines1), "prefix\r\nQQ==\r\n");

    struct Dec {
        std::string text, want;
    } decs[] = {
        {"QUJD\r\nRA==", "ABCD"},
        {"QU=JD", "A"},
        {"Q", ""},
        {"QUI", "AB"},
        {"Q-U_J.D", "ABC"},
        {std::string("QUJD\0RA==", 9), "ABC"},
        {"  ", ""},
    };
    for (const auto &c : decs) {
        SCOPED_TRACE(c.text);
        DataBuffer out;
        out.append("old", 3);  // replaced, not appended to
        ASSERT_TRUE(ContentCoding::decodeBase64ToDb(c.text.data(), (uint32_t)c.text.size(), out));
        EXPECT_EQ(str(out), c.want);
    }
    uint32_t len = 7;
    EXPECT_EQ(ContentCoding::decodeBase64Block("", 0, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(ContentCoding::encodeBase64Block("", 0, &len), nullptr);

    struct Text {
        std::string bytes;
        bool base64, utf16;
    } texts[] = {
        {"QUJD RA==\r\n\t", true, false},
        {"QU-J", false, false},
        {"", true, false},
        {std::string("\xFF\xFEQ\0=\0 \0", 8), false, true},
        {std::string("\xFF\xFEQ\0-\0", 6), false, false},
        {std::string("\xFF\xFEQ\x01", 4), false, false},
        {"\xFF\xFE", false, false},
    };
    for (const auto &c : texts) {
        SCOPED_TRACE(pypeer::toHex(c.bytes));
        EXPECT_EQ(ContentCoding::isBase64Text(c.bytes.data(), (uint32_t)c.bytes.size()), c.base64);
        EXPECT_EQ(ContentCoding::isBase64TextUtf16(c.bytes.data(), (uint32_t)c.bytes.size()), c.utf16);
    }
    EXPECT_FALSE(ContentCoding::isBase64Text(nullptr, 0));
}

TEST(ContentCoding, Base32Base58Alphabet43FixedCases)
{
    struct B32 {
        const char *text;
        std::string want;
    } b32[] = {{"MZXW6===", "foo"}, {"mzxw6", "foo"}, {"MZ XW\r\n6\t", "foo"}, {"MZXW6YQ=", "foob"}, {"", ""}};
    for (const auto &c : b32) {
        SCOPED_TRACE(c.text);
        DataBuffer out;
        ASSERT_TRUE(ContentCoding::decodeBase32(c.text, out));
        EXPECT_EQ(str(out), c.want);
    }
    DataBuffer none;
    EXPECT_TRUE(ContentCoding::decodeBase32(nullptr, none));

    RecordingLog log;
    orvane::StringBuffer zeros;
    ASSERT_TRUE(ContentCoding::encodeBase58("\0\0", 2, zeros, log));
    EXPECT_EQ(str(zeros), "11");
    struct B58 {
        const char *text;
        std::string want;
        const char *error;
    } b58[] = {
        {"11", std::string(2, '\0'), nullptr},
        {"12", std::string("\0\x01", 2), nullptr},
        {"1", std::string(1, '\0'), nullptr},
        {"", "", nullptr},
        {"5Q", "\xFF", nullptr},
        {"10", "", "base58 decode error 2"},
        {"1l", "", "base58 decode error 2"},
        {"a\xC3\xA9", "", "base58 decode error 1"},
    };
    for (const auto &c : b58) {
        SCOPED_TRACE(c.text);
        log.errors.clear();
        DataBuffer out;
        EXPECT_EQ(ContentCoding::decodeBase58(c.text, out, log), c.error == nullptr);
        if (c.error) {
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], c.error);
        } else {
            EXPECT_EQ(str(out), c.want);
        }
    }

    orvane::StringBuffer e1, e2;
    ASSERT_TRUE(ContentCoding::encodeAlphabet43("\x00\x2B", 2, e1));
    EXPECT_EQ(str(e1), "010");
    ASSERT_TRUE(ContentCoding::encodeAlphabet43("\x2A", 1, e2));
    EXPECT_EQ(str(e2), "0=");
    for (const auto &c : std::vector<std::pair<std::string, std::string>>{
             {"010", std::string("\x00\x2B", 2)}, {"0=", "\x2A"}, {"0100", std::string("\x00\x2B", 2)}, {"0", ""}}) {
        SCOPED_TRACE(c.first);
        DataBuffer out;
        ASSERT_TRUE(ContentCoding::decodeAlphabet43(c.first.data(), (uint32_t)c.first.size(), out));
        EXPECT_EQ(str(out), c.second);
    }
    // Three largest digits overflow 16 bits; only the low 16 bits are kept.
    DataBuffer big;
    ASSERT_TRUE(ContentCoding::decodeAlphabet43("===", 3, big));
    const uint32_t v = 42u * 1849 + 42u * 43 + 42u;
    EXPECT_EQ(str(big), std::string({(char)((v >> 8) & 0xFF), (char)(v & 0xFF)}));
}

TEST(ContentCoding, Ascii85FixedCasesAndErrors)
{
    orvane::StringBuffer z;
    ASSERT_TRUE(ContentCoding::encodeAscii85("\0\0\0\0\0", 5, z));
    EXPECT_EQ(str(z), "z!!");

    struct Case {
        const char *text;
        std::string want;
        const char *error;
    } cases[] = {
        {"<~9jqo^~>", "Man ", nullptr},
        {"9jqo^", "Man ", nullptr},
        {"  9j qo\r\n^", "Man ", nullptr},
        {"z", std::string(4, '\0'), nullptr},
        {"9jqo^\r\nz", "Man " + std::string(4, '\0'), nullptr},  // 'z' after a line break
        {"9jqo^v", "", "Invalid ascii85 input: char not in ascii85 alphabet."},
        {"9jqo~", "", "Invalid ascii85 input: char not in ascii85 alphabet."},
        {"9jqo^~>vvv", "Man ", nullptr},
        {"s8W-!", "\xFF\xFF\xFF\xFF", nullptr},
        {"s8W-\"", "", "Invalid ascii85 input: integer overflow.."},
        {"uuuuu", "", "Invalid ascii85 input: integer overflow."},
        {"9jqo^uuu", "", "Invalid ascii85 input in final chunk: integer overflow."},
        {"9jqo^s8N", "Man \xFF\xFF", nullptr},
        {"s8W*", "\xFF\xFF\xFF", nullptr},
        {"9jqo^9", "Man ", nullptr},
        {"", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        RecordingLog log;
        orvane::StringBuffer text;
        text.append(c.text);
        DataBuffer out;
        EXPECT_EQ(ContentCoding::decodeAscii85(text, out, log), c.error == nullptr);
        if (c.error) {
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], c.error);
        } else {
            EXPECT_EQ(str(out), c.want);
            EXPECT_TRUE(log.errors.empty());
        }
    }
}

TEST(ContentCoding, QuotedPrintableFixedCases)
{
    ContentCoding cc;
    struct Enc {
        std::string in, want;
    } encs[] = {
        {"From here", "=46rom here"},
        {"From", "From"},
        {"a\r\nFrom x", "a\r\n=46rom x"},
        {".\r\n.", "=2E\r\n=2E"},
        {"a \r\nb", "a=20\r\nb"},
        {"a\t", "a=09"},
        {"a b", "a b"},
        {"x=y\n\r\xE9", "x=3Dy=0A=0D=E9"},
        {std::string(100, 'x'), std::string(75, 'x') + "=\r\n" + std::string(25, 'x')},
        {std::string(75, 'x'), std::string(75, 'x') + "=\r\n"},
        {std::string(75, 'x') + "\r\n", std::string(75, 'x') + "\r\n"},
        {std::string(73, 'x') + "\xE9", std::string(73, 'x') + "=\r\n=E9"},
        {std::string(72, 'x') + "\xE9", std::string(72, 'x') + "=E9=\r\n"},
        {std::string(71, 'x') + "\xE9", std::string(71, 'x') + "=E9"},
        // The 'F' that would complete "=FFFFFF" plus two hex digits is escaped.
        {"\xFF"
         "FFFFAB",
         "=FFFFF=46AB"},
        {"\xFF"
         "FFFFxy",
         "=FFFFFFxy"},
        {"\xFF"
         "FFF",
         "=FFFFF"},
    };
    for (const auto &c : encs) {
        SCOPED_TRACE(c.in);
        orvane::StringBuffer out;
        ASSERT_TRUE(cc.encodeQuotedPrintable(c.in.data(), (uint32_t)c.in.size(), out));
        EXPECT_EQ(str(out), c.want);
    }

    struct Dec {
        std::string text, want;
        bool ok;
    } decs[] = {
        {"caf=E9 \r\nnext=\r\nline", "caf\xE9\r\nnextline", true},
        {"=FFFFFFE9", "\xE9", true},
        {"=ffFFFFE9", "\xE9", true},
        {"=G1", "=G1", true},
        {"=4", "=4", true},
        {"a=e9", "a\xE9", true},
        {"  \r\n", "  \r\n", true},
        {"a\nb\n", "a\r\nb\r\n", true},
        {std::string("ab\0cd", 5), "ab", true},
        {"", "", false},
        {std::string("\0a", 2), "", false},
        // 8-bit bytes are data: 0xBD is not '=', 0xA0/0x89/0x8A/0x8D are not trailing white space.
        {"\xD0\xBD\xD0\xB0", "\xD0\xBD\xD0\xB0", true},
        {"voil\xC3\xA0", "voil\xC3\xA0", true},
        {"x\x89\x8A\x8D\r\ny", "x\x89\x8A\x8D\r\ny", true},
        {"=\xC6\xC6"
         "FFFFAB",
         "=\xC6\xC6"
         "FFFFAB",
         true},
    };
    for (const auto &c : decs) {
        SCOPED_TRACE(c.text);
        DataBuffer out;
        EXPECT_EQ(ContentCoding::decodeQuotedPrintable(c.text.data(), (uint32_t)c.text.size(), out), c.ok);
        EXPECT_EQ(str(out), c.want);
    }
}

// Encoding then decoding gives the bytes back, also for the bytes the decoder treats
// specially ('=', 0xFF before 'F's and hex digits, white space, 8-bit bytes).
TEST(ContentCoding, QuotedPrintableRoundTrip)
{
    const unsigned char alphabet[] = {0xFF, 'F', 'F', 'A', '0', '=', ' ', '\t', '\r', '\n', 0xBD, 0xA0, 0x89, 'x', '.'};
    const uint32_t seed = 0x9F00DAu;
    std::mt19937 rng(seed);
    ContentCoding cc;
    for (int i = 0; i < 3000; ++i) {
        std::string in;
        const size_t n = 1 + rng() % 120;
        for (size_t k = 0; k < n; ++k)
            in.push_back((char)alphabet[rng() % sizeof alphabet]);
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        orvane::StringBuffer qp;
        ASSERT_TRUE(cc.encodeQuotedPrintable(in.data(), (uint32_t)in.size(), qp));
        DataBuffer back;
        ASSERT_TRUE(ContentCoding::decodeQuotedPrintable(qp.getString(), qp.length(), back));
        ASSERT_EQ(str(back), in) << str(qp);
    }
}

// Decoders report a failed append into their output.
TEST(ContentCoding, FailedAppendIsReported)
{
    RecordingLog log;
    orvane::StringBuffer a85;
    a85.append("9jqo^");
    struct Case {
        const char *name;
        std::function<bool(DataBuffer &)> run;
    } cases[] = {
        {"base64", [](DataBuffer &o) { return ContentCoding::decodeBase64ToDb("QUJD", 4, o); }},
        {"base32", [](DataBuffer &o) { return ContentCoding::decodeBase32("MZXW6===", o); }},
        {"base58", [&](DataBuffer &o) { return ContentCoding::decodeBase58("5Q", o, log); }},
        {"ascii85", [&](DataBuffer &o) { return ContentCoding::decodeAscii85(a85, o, log); }},
        {"alphabet43", [](DataBuffer &o) { return ContentCoding::decodeAlphabet43("010", 3, o); }},
        {"quoted-printable", [](DataBuffer &o) { return ContentCoding::decodeQuotedPrintable("a=41", 4, o); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer broken;
        broken.m_validity = 0;
        EXPECT_FALSE(c.run(broken));
        broken.m_validity = kDataBufferValid;
        EXPECT_EQ(broken.getSize(), 0u);
    }
}

}  // namespace
