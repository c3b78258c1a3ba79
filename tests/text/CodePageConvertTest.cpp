// Table-driven conversion between table code pages and UTF-16LE: the decoders' handling of pairs,
// lone lead bytes and unassigned bytes, the encoder's failure rule, the Arabic-digit and
// Vietnamese rules, damaged tables, and random text against python3's codecs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/TestSupport.h"
#include "text/CodePageTableData.h"
#include "text/CodePageTables.h"
#include "text/EncodingConvert.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes utf16(std::initializer_list<uint16_t> units)
{
    Bytes b;
    for (uint16_t u : units) {
        b.push_back((unsigned char)(u & 0xFF));
        b.push_back((unsigned char)(u >> 8));
    }
    return b;
}

Bytes contents(const DataBuffer &db) { return Bytes(db.getData(), db.getData() + db.getSize()); }

struct Result {
    bool ok;
    bool foundErrors;
    Bytes out;
};

Result decode(int cp, const Bytes &in)
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    bool ok = ec.convertToUnicodeHC(cp, in.data(), (uint32_t)in.size(), out, log);
    return {ok, ec.m_foundErrors, contents(out)};
}

Result encode(int cp, const Bytes &in)
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    bool ok = ec.convertFromUnicodeHC(cp, in.data(), (uint32_t)in.size(), out, log);
    return {ok, ec.m_foundErrors, contents(out)};
}

}  // namespace

TEST(CodePageConvert, Decoding)
{
    struct Case {
        const char *name;
        int cp;
        Bytes in;
        Bytes want;
        bool errors;
    } cases[] = {
        {"932 pair", 932, {0x82, 0xA0}, utf16({0x3042}), false},
        {"932 half-width kana then pair", 932, {0xB1, 0x82, 0xA0}, utf16({0xFF71, 0x3042}), false},
        {"932 lone lead at the end", 932, {0x41, 0x82}, utf16({0x41}), true},
        {"932 lead with a bad trail", 932, {0x82, 0x20, 0x41}, utf16({0x20, 0x41}), true},
        {"932 zero bytes", 932, {0x00, 0x41, 0x00}, utf16({0, 0x41, 0}), false},
        {"10001 kana and ASCII as 932", 10001, {0xB1, 0x41, 0x82, 0xA0}, utf16({0xFF71, 0x41, 0x3042}), false},
        {"10001 patched code", 10001, {0x85, 0x40}, utf16({0x2460}), false},
        {"1252 euro and unassigned 81", 1252, {0x80, 0x81, 0x41}, utf16({0x20AC, 0x41}), true},
        {"28591 is 1252", 28591, {0x80, 0xE9}, utf16({0x20AC, 0xE9}), false},
        {"28592 0x80 is the euro", 28592, {0x80, 0xA1}, utf16({0x20AC, 0x0104}), false},
        {"37 EBCDIC with a zero byte", 37, {0xC1, 0x00, 0x81}, utf16({0x41, 0, 0x61}), false},
        {"52936 uses the 936 table", 52936, {0xB0, 0xA1}, utf16({0x554A}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result r = decode(c.cp, c.in);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.foundErrors, c.errors);
    }
}

TEST(CodePageConvert, Encoding)
{
    struct Case {
        const char *name;
        int cp;
        Bytes in;
        Bytes want;
        bool ok;
    } cases[] = {
        {"1256 Arabic-Indic digit", 1256, utf16({0x0663}), {0x33}, true},
        {"28596 extended Arabic-Indic digits", 28596, utf16({0x06F0, 0x0628, 0x06F9}), {0x30, 0xC8, 0x39}, true},
        {"1252 has no Arabic digit, the rest is written", 1252, utf16({0x41, 0x0663, 0x42}), {0x41, 0x42}, false},
        {"1258 Vietnamese letter", 1258, utf16({0x1EA0}), {0x41, 0xF2}, true},
        {"1258 letter with breve and acute", 1258, utf16({0x1EAE}), {0xC3, 0xEC}, true},
        {"1258 letter with horn and dot below", 1258, utf16({0x1EF1}), {0xFD, 0xF2}, true},
        {"1258 dot below sorted before circumflex", 1258, utf16({0x1EAD}), {0xE2, 0xF2}, true},
        {"1258 Latin-1 vowels it lacks",
         1258,
         utf16({0x00C3, 0x00DD, 0x0169}),
         {0x41, 0xDE, 0x59, 0xEC, 0x75, 0xDE},
         true},
        {"1258 table letter", 1258, utf16({0x00C0}), {0xC0}, true},
        {"1252 has no Vietnamese rule", 1252, utf16({0x1EA0}), {}, false},
        {"932 surrogate pair has no encoding", 932, utf16({0x41, 0xD83D, 0xDE00}), {0x41}, false},
        {"932 kana and kanji", 932, utf16({0xFF71, 0x3042, 0x7E8A}), {0xB1, 0x82, 0xA0, 0xFA, 0x5C}, true},
        {"U+0000 is a zero byte", 37, utf16({0x0000, 0x0041}), {0x00, 0xC1}, true},
        {"28591 euro", 28591, utf16({0x20AC}), {0x80}, true},
        {"single byte of input", 1252, {0x41}, {}, false},
        {"odd length rounds down", 1252, {0x41, 0x00, 0x42}, {0x41}, true},
        {"10001 patched characters", 10001, utf16({0x2460, 0x00A9, 0x00A5}), {0x85, 0x40, 0xFD}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result r = encode(c.cp, c.in);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.foundErrors, !c.ok && c.in.size() > 1);
    }
}

TEST(CodePageConvert, EmptyInputAndCodePagesWithoutTables)
{
    EXPECT_TRUE(decode(12345, {}).ok);
    EXPECT_TRUE(encode(12345, {}).ok);
    EXPECT_FALSE(decode(65001, {0x41}).ok);
    EXPECT_FALSE(decode(50220, {0x41}).ok);
    EXPECT_FALSE(encode(12345, utf16({0x41})).ok);
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    EXPECT_FALSE(ec.convertToUnicodeHCVar(nullptr, (const unsigned char *)"A", 1, out, log));
    EXPECT_FALSE(ec.encodeWithTable(nullptr, (const unsigned char *)"A\0", 2, out, log));
    EXPECT_EQ(out.getSize(), 0u);
}

namespace {
const CodePageTableText *damagedSource(int codePage)
{
    // Same strings as compiled, with one base64 character changed inside the bzip2 stream.
    static std::string texts[2];
    static const char *pieces[2];
    static CodePageTableText tables[2];
    int which = codePage == 932 ? 1 : 0;
    const CodePageTableText *real = compiledCodePageTable(codePage);
    if (!real)
        return nullptr;
    texts[which].clear();
    for (unsigned i = 0; i < real->pieceCount; i++)
        texts[which] += real->pieces[i];
    char &c = texts[which][texts[which].size() / 2];
    c = c == 'Q' ? 'R' : 'Q';
    pieces[which] = texts[which].c_str();
    tables[which] = {codePage, &pieces[which], 1};
    return &tables[which];
}
}  // namespace

TEST(CodePageConvert, DamagedTableFailsTheConversion)
{
    freeAllCodePageTables();
    setCompiledTableSource(&damagedSource);
    Result d1 = decode(1252, {0x41, 0x80});
    Result e1 = encode(1252, utf16({0x41, 0x20AC}));
    Result d2 = decode(932, {0x82, 0xA0});
    Result e2 = encode(932, utf16({0x3042}));
    setCompiledTableSource(nullptr);
    for (const Result &r : {d1, e1, d2, e2}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(fromUnicodeTable(1252), nullptr);
    EXPECT_TRUE(decode(1252, {0x41, 0x80}).ok);  // the real tables load afterwards
    EXPECT_EQ(decode(932, {0x82, 0xA0}).out, utf16({0x3042}));
}

// Random text of characters that python's codec maps both ways, decoded and encoded by both.
TEST(CodePageConvert, RandomTextAgainstPython)
{
    const unsigned seed = 20261212;
    const char *script = R"PY(
import random, struct, sys
seed = int(sys.argv[1]); out = sys.stdout.buffer
for codec in sys.argv[2:]:
    rnd = random.Random(seed)
    chars = []
    for u in range(1, 0x10000):
        if 0xD800 <= u < 0xE000: continue
        try:
            b = chr(u).encode(codec)
        except UnicodeEncodeError:
            continue
        if len(b) <= 2 and b.decode(codec) == chr(u) and not (codec == 'cp932' and b[0] in (0xED, 0xEE)):
            chars.append(chr(u))
    text = ''.join(rnd.choice(chars) for _ in range(5000))
    enc, u16 = text.encode(codec), text.encode('utf-16-le')
    out.write(struct.pack('<II', len(enc), len(u16)) + enc + u16)
)PY";
    struct Peer {
        int cp;
        const char *codec;
    } peers[] = {
        {932, "cp932"},    {936, "gbk"},     {949, "cp949"}, {950, "cp950"},       {1361, "johab"},
        {51932, "euc_jp"}, {1252, "cp1252"}, {37, "cp037"},  {10000, "mac_roman"},
    };
    testsupport::TempDir dir;
    const auto path = dir.path() / "random_text.py";
    testsupport::writeFileBytes(path, script, std::strlen(script));
    std::string cmd = "python3 '" + path.string() + "' " + std::to_string(seed);
    for (const Peer &p : peers)
        cmd += std::string(" ") + p.codec;
    testsupport::CommandResult r = testsupport::runCommand(cmd);
    ASSERT_EQ(r.exitCode, 0) << "seed " << seed;
    size_t pos = 0;
    const unsigned char *data = (const unsigned char *)r.out.data();
    for (const Peer &p : peers) {
        SCOPED_TRACE(std::string(p.codec) + " seed " + std::to_string(seed));
        ASSERT_LE(pos + 8, r.out.size());
        uint32_t nEnc = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | (uint32_t)data[pos + 3] << 24;
        uint32_t nU16 = data[pos + 4] | data[pos + 5] << 8 | data[pos + 6] << 16 | (uint32_t)data[pos + 7] << 24;
        pos += 8;
        ASSERT_LE(pos + nEnc + nU16, r.out.size());
        Bytes enc(data + pos, data + pos + nEnc), u16(data + pos + nEnc, data + pos + nEnc + nU16);
        pos += nEnc + nU16;
        Result d = decode(p.cp, enc);
        EXPECT_TRUE(d.ok);
        EXPECT_FALSE(d.foundErrors);
        EXPECT_TRUE(d.out == u16);
        Result e = encode(p.cp, u16);
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.out == enc);
    }
}

TEST(CodePageConvert, OutputIsAppended)
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    out.append("xy", 2);
    const unsigned char in[] = {0x41, 0x80};
    ASSERT_TRUE(ec.convertToUnicodeHC(1252, in, 2, out, log));
    EXPECT_EQ(contents(out), (Bytes{'x', 'y', 0x41, 0, 0xAC, 0x20}));
}
