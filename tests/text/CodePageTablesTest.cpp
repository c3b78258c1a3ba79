// The compiled code-page tables against independent peers (python3 codecs, glibc iconv, perl
// Encode): every byte, every double-byte sequence and every BMP unit of every table code page,
// with the intended differences listed once in kExceptions. Also loading, clean-up, threads,
// damaged containers, the Mac Japanese patch and the Shift-JIS extension code list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "text/CodePageTableData.h"
#include "text/CodePageTables.h"
#include "text/HashConvert.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Peer of each table code page: "width:kind:name" for tests/text/CodePagePeer.py.
struct PeerSource {
    int codePage;
    const char *peer;
};
const PeerSource kPeers[] = {
    {37, "1:py:cp037"},           {437, "1:py:cp437"},          {500, "1:py:cp500"},
    {708, "1:py:iso8859_6"},      {720, "1:py:cp720"},          {737, "1:py:cp737"},
    {775, "1:py:cp775"},          {850, "1:py:cp850"},          {852, "1:py:cp852"},
    {855, "1:py:cp855"},          {857, "1:py:cp857"},          {858, "1:py:cp858"},
    {860, "1:py:cp860"},          {861, "1:py:cp861"},          {862, "1:py:cp862"},
    {863, "1:py:cp863"},          {864, "1:py:cp864"},          {865, "1:py:cp865"},
    {866, "1:py:cp866"},          {869, "1:py:cp869"},          {870, "1:iconv:IBM870"},
    {874, "1:py:cp874"},          {875, "1:py:cp875"},          {1026, "1:py:cp1026"},
    {1047, "1:iconv:IBM1047"},    {1140, "1:py:cp1140"},        {1141, "1:iconv:IBM1141"},
    {1142, "1:iconv:IBM1142"},    {1143, "1:iconv:IBM1143"},    {1144, "1:iconv:IBM1144"},
    {1145, "1:iconv:IBM1145"},    {1146, "1:iconv:IBM1146"},    {1147, "1:iconv:IBM1147"},
    {1148, "1:iconv:IBM1148"},    {1149, "1:iconv:IBM1149"},    {1250, "1:py:cp1250"},
    {1251, "1:py:cp1251"},        {1252, "1:py:cp1252"},        {1253, "1:py:cp1253"},
    {1254, "1:py:cp1254"},        {1255, "1:py:cp1255"},        {1256, "1:py:cp1256"},
    {1257, "1:py:cp1257"},        {1258, "1:py:cp1258"},        {10000, "1:py:mac_roman"},
    {10004, "1:py:mac_arabic"},   {10005, "1:perl:MacHebrew"},  {10006, "1:py:mac_greek"},
    {10007, "1:py:mac_cyrillic"}, {10010, "1:py:mac_romanian"}, {10017, "1:iconv:MAC-UK"},
    {10021, "1:perl:MacThai"},    {10029, "1:py:mac_latin2"},   {10079, "1:py:mac_iceland"},
    {10081, "1:py:mac_turkish"},  {10082, "1:py:mac_croatian"}, {20105, "1:iconv:ISO_646.IRV:1991"},
    {20106, "1:iconv:ISO646-DE"}, {20107, "1:iconv:ISO646-SE"}, {20108, "1:iconv:ISO646-NO"},
    {20127, "1:py:ascii"},        {20261, "1:iconv:T.61-8BIT"}, {20269, "1:iconv:ISO_6937"},
    {20273, "1:py:cp273"},        {20277, "1:iconv:IBM277"},    {20278, "1:iconv:IBM278"},
    {20280, "1:iconv:IBM280"},    {20284, "1:iconv:IBM284"},    {20285, "1:iconv:IBM285"},
    {20290, "1:iconv:IBM290"},    {20297, "1:iconv:IBM297"},    {20420, "1:iconv:IBM420"},
    {20423, "1:iconv:IBM423"},    {20424, "1:py:cp424"},        {20838, "1:iconv:IBM1160"},
    {20866, "1:py:koi8_r"},       {20871, "1:iconv:IBM871"},    {20880, "1:iconv:IBM880"},
    {20905, "1:iconv:IBM905"},    {20924, "1:iconv:IBM1047"},   {21025, "1:iconv:IBM1025"},
    {21866, "1:py:koi8_u"},       {28591, "1:py:latin_1"},      {28592, "1:py:iso8859_2"},
    {28593, "1:py:iso8859_3"},    {28594, "1:py:iso8859_4"},    {28595, "1:py:iso8859_5"},
    {28596, "1:py:iso8859_6"},    {28597, "1:py:iso8859_7"},    {28598, "1:py:iso8859_8"},
    {28599, "1:py:iso8859_9"},    {28603, "1:py:iso8859_13"},   {28605, "1:py:iso8859_15"},
    {38598, "1:py:iso8859_8"},    {932, "2:py:cp932"},          {936, "2:py:gbk"},
    {949, "2:py:cp949"},          {950, "2:py:cp950"},          {1361, "2:py:johab"},
    {51932, "2:py:euc_jp"},       {51936, "2:py:gb2312"},       {51949, "2:py:euc_kr"},
    {52936, "2:py:gbk"},
};

// One code page's mapping, as the peer gives it or as our tables give it.
struct Mapping {
    uint16_t single[256] = {};  // decode of each byte
    std::vector<uint16_t> pair;  // decode of lead 80-FF x trail 00-FF (double-byte only)
    std::vector<uint32_t> enc;  // encode of each unit, packed by pack(); length > 2 marks a longer sequence
};

// A byte sequence of up to 2 bytes as length << 16 | first << 8 | second (length alone beyond 2).
uint32_t pack(const unsigned char *p, unsigned n)
{
    return n > 2 ? n << 16 : n << 16 | (n > 0 ? p[0] << 8 : 0) | (n > 1 ? p[1] : 0);
}
Bytes unpack(uint32_t v)
{
    unsigned n = v >> 16;
    if (n > 2)
        return Bytes(n, 0);
    Bytes b = {(unsigned char)(v >> 8), (unsigned char)v};
    b.resize(n == 1 ? 1 : n);
    return b;
}

enum class Kind { Byte, Pair, Unit };

// A difference between a peer and our table that some exception must explain.
struct Diff {
    Kind kind;
    uint32_t key;  // byte, lead << 8 | trail, or unit
    uint32_t ours, peer;  // units (Byte, Pair)
    Bytes oursEnc, peerEnc;  // byte sequences (Unit)
};

struct Peers {
    std::map<int, Mapping> byCodePage;
};

int widthOf(const char *peer) { return peer[0] - '0'; }

// Runs the peers in a few parallel processes and parses their records.
std::map<int, Mapping> &peerMappings()
{
    static std::map<int, Mapping> mappings;
    if (!mappings.empty())
        return mappings;
    testsupport::TempDir dir;
    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/text/CodePagePeer.py";
    const int groups = 6;
    std::vector<std::vector<const PeerSource *>> members(groups);
    std::string cmd;
    for (size_t i = 0; i < std::size(kPeers); i++)
        members[i % groups].push_back(&kPeers[i]);
    for (int g = 0; g < groups; g++) {
        cmd += "python3 '" + script + "'";
        for (const PeerSource *p : members[g])
            cmd += std::string(" '") + p->peer + "'";
        cmd += " > '" + (dir.path() / std::to_string(g)).string() + "' & ";
    }
    cmd += "wait";
    testsupport::CommandResult r = testsupport::runCommand(cmd);
    EXPECT_EQ(r.exitCode, 0);
    for (int g = 0; g < groups; g++) {
        Bytes data = testsupport::readFileBytes(dir.path() / std::to_string(g));
        size_t pos = 0;
        auto u16 = [&](size_t at) { return (uint16_t)(data[at] | data[at + 1] << 8); };
        for (const PeerSource *p : members[g]) {
            int width = widthOf(p->peer);
            size_t need = 512 + (width == 2 ? 65536 : 0) + 3 * 65536;
            if (data.size() - pos < need) {
                ADD_FAILURE() << "short peer output for " << p->peer;
                return mappings;
            }
            Mapping &m = mappings[p->codePage];
            for (int b = 0; b < 256; b++)
                m.single[b] = u16(pos + 2 * b);
            pos += 512;
            if (width == 2) {
                m.pair.resize(32768);
                for (size_t i = 0; i < 32768; i++)
                    m.pair[i] = u16(pos + 2 * i);
                pos += 65536;
            }
            m.enc.resize(65536);
            for (size_t u = 0; u < 65536; u++, pos += 3) {
                m.enc[u] = pack(&data[pos + 1], data[pos]);
            }
        }
    }
    return mappings;
}

// What the engine's tables give for the code page.
Mapping ourMapping(int cp)
{
    Mapping m;
    EXPECT_TRUE(ensureFromUnicodeTable(cp));
    EXPECT_TRUE(ensureToUnicodeTable(cp));
    const HashConvert *from = fromUnicodeTable(cp);
    if (!from)
        return m;
    bool ascii = from->getAsciiIdentity();
    if (isDoubleByteTableCodePage(cp)) {
        const HashConvert *to = toUnicodeHashTable(cp);
        if (!to)
            return m;
        for (int b = 1; b < 256; b++)
            m.single[b] = (to->getAsciiIdentity() && b < 0x80) ? b : to->singleByteUnit((unsigned char)b);
        m.pair.resize(32768);
        for (unsigned i = 0; i < 32768; i++) {
            uint16_t unit = 0;
            if (to->lookupPair((unsigned char)(0x80 + (i >> 8)), (unsigned char)i, unit))
                m.pair[i] = unit;
        }
    } else {
        const UnicodeLookup *lookup = toUnicodeLookup(cp);
        if (!lookup)
            return m;
        std::memcpy(m.single, lookup->m_units, sizeof(m.single));
    }
    m.enc.resize(65536);
    for (unsigned u = 1; u < 65536; u++) {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        unsigned char out[2] = {(unsigned char)u, 0};
        unsigned n = (ascii && u < 0x80) ? 1 : from->lookupUnit((uint16_t)u, out);
        m.enc[u] = pack(out, n);
    }
    return m;
}

std::vector<Diff> differences(const Mapping &ours, const Mapping &peer)
{
    std::vector<Diff> d;
    for (uint32_t b = 1; b < 256; b++) {
        if (ours.single[b] != peer.single[b])
            d.push_back({Kind::Byte, b, ours.single[b], peer.single[b], {}, {}});
    }
    for (uint32_t i = 0; i < peer.pair.size(); i++) {
        if (ours.pair[i] != peer.pair[i])
            d.push_back({Kind::Pair, 0x8000 + i, ours.pair[i], peer.pair[i], {}, {}});
    }
    for (uint32_t u = 1; u < 65536; u++) {
        if (ours.enc[u] != peer.enc[u])
            d.push_back({Kind::Unit, u, 0, 0, unpack(ours.enc[u]), unpack(peer.enc[u])});
    }
    return d;
}

// ---- Intended differences ----

const std::map<uint16_t, uint16_t> kLatin9 = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

struct Exception {
    std::vector<int> codePages;
    const char *why;
    std::function<bool(int cp, const Diff &)> explains;
};

const std::vector<Exception> &exceptions()
{
    static const std::vector<Exception> list = {
        {{28591},
         "ISO-8859-1 uses the Windows-1252 table in both directions",
         [](int, const Diff &d) {
             const Mapping &w = peerMappings()[1252];
             return d.kind == Kind::Unit ? d.oursEnc == unpack(w.enc[d.key]) : d.ours == w.single[d.key];
         }},
        {{28592, 28593, 28594, 28595, 28596, 28598, 28599},
         "0x80 is U+20AC",
         [](int, const Diff &d) {
             return (d.kind == Kind::Byte && d.key == 0x80 && d.ours == 0x20AC) ||
                    (d.kind == Kind::Unit && d.key == 0x20AC && d.oursEnc == Bytes{0x80}) ||
                    (d.kind == Kind::Unit && d.key == 0x0080 && d.oursEnc.empty());
         }},
        {{932},
         "NEC-selected IBM extension characters are written with their IBM codes",
         [](int, const Diff &d) {
             if (d.kind != Kind::Unit || d.peerEnc.size() != 2 || d.oursEnc.size() != 2)
                 return false;
             unsigned code = d.oursEnc[0] << 8 | d.oursEnc[1];
             return (d.peerEnc[0] == 0xED || d.peerEnc[0] == 0xEE) && code >= 0xFA40 && code <= 0xFC4B &&
                    peerMappings()[932].pair[code - 0x8000] == d.key;
         }},
        {{51949},
         "A4 D4 decodes to the Hangul filler that python's codec only encodes",
         [](int, const Diff &d) { return d.kind == Kind::Pair && d.key == 0xA4D4 && d.ours == 0x3164; }},
        {{20838},
         "IBM-Thai is IBM1160 without its euro sign",
         [](int, const Diff &d) {
             return (d.kind == Kind::Byte && d.peer == 0x20AC && d.ours == 0) ||
                    (d.kind == Kind::Unit && d.key == 0x20AC && d.oursEnc.empty());
         }},
        {{20924},
         "IBM-924 is IBM1047 with the Latin-9 replacements",
         [](int, const Diff &d) {
             if (d.kind == Kind::Byte)
                 return kLatin9.count((uint16_t)d.peer) && kLatin9.at((uint16_t)d.peer) == d.ours;
             if (kLatin9.count((uint16_t)d.key))
                 return d.oursEnc.empty();
             for (auto [latin1, latin9] : kLatin9) {
                 if (latin9 == d.key)
                     return d.oursEnc == unpack(peerMappings()[20924].enc[latin1]);
             }
             return false;
         }},
        {{20261, 20269, 51932, 51949},
         "sequences longer than the code page's width are not table entries",
         [](int cp, const Diff &d) {
             size_t width = isDoubleByteTableCodePage(cp) ? 2 : 1;
             return d.kind == Kind::Unit && d.peerEnc.size() > width && d.oursEnc.empty();
         }},
    };
    return list;
}

std::string describe(const Diff &d)
{
    char buf[96];
    if (d.kind == Kind::Unit)
        std::snprintf(buf, sizeof buf, "U+%04X: ours %s, peer %s", d.key,
                      testsupport::toHex(d.oursEnc.data(), d.oursEnc.size()).c_str(),
                      testsupport::toHex(d.peerEnc.data(), d.peerEnc.size()).c_str());
    else
        std::snprintf(buf, sizeof buf, "%s %X: ours U+%04X, peer U+%04X", d.kind == Kind::Byte ? "byte" : "code", d.key,
                      d.ours, d.peer);
    return buf;
}

struct TableDeleter {
    void operator()(HashConvert *t) const { delete t; }
};

std::string joined(const CodePageTableText &t)
{
    std::string s;
    for (unsigned i = 0; i < t.pieceCount; i++)
        s += t.pieces[i];
    return s;
}

}  // namespace

TEST(CodePageTables, EveryTableCodePageMatchesItsPeer)
{
    std::map<int, Mapping> &peers = peerMappings();
    ASSERT_EQ(peers.size(), std::size(kPeers));
    std::vector<size_t> used(exceptions().size(), 0);
    for (const PeerSource &p : kPeers) {
        SCOPED_TRACE(std::to_string(p.codePage) + " vs " + p.peer);
        ASSERT_TRUE(hasCodePageTables(p.codePage));
        Mapping ours = ourMapping(p.codePage);
        int unexplained = 0;
        for (const Diff &d : differences(ours, peers[p.codePage])) {
            bool ok = false;
            for (size_t i = 0; i < exceptions().size() && !ok; i++) {
                const Exception &e = exceptions()[i];
                bool applies = std::find(e.codePages.begin(), e.codePages.end(), p.codePage) != e.codePages.end();
                if (applies && e.explains(p.codePage, d)) {
                    ok = true;
                    used[i]++;
                }
            }
            if (!ok && ++unexplained <= 10)
                ADD_FAILURE() << describe(d);
        }
        EXPECT_EQ(unexplained, 0);
    }
    for (size_t i = 0; i < used.size(); i++)
        EXPECT_GT(used[i], 0u) << "exception never needed: " << exceptions()[i].why;
}

TEST(CodePageTables, CodePagesWithoutTables)
{
    for (int cp : {0, 1, 65001, 1200, 50220, 20000, 12345, 57002}) {
        SCOPED_TRACE(cp);
        EXPECT_FALSE(hasCodePageTables(cp));
        EXPECT_FALSE(ensureFromUnicodeTable(cp));
        EXPECT_FALSE(ensureToUnicodeTable(cp));
        EXPECT_EQ(fromUnicodeTable(cp), nullptr);
    }
}

TEST(CodePageTables, SharedTablesAndReloadAfterCleanup)
{
    ASSERT_TRUE(ensureToUnicodeTable(28591));
    EXPECT_EQ(toUnicodeLookup(28591), toUnicodeLookup(1252));
    EXPECT_EQ(toUnicodeLookup(28591)->m_units[0x80], 0x20AC);
    ASSERT_TRUE(ensureFromUnicodeTable(52936));
    EXPECT_EQ(fromUnicodeTable(52936), fromUnicodeTable(936));

    freeAllCodePageTables();
    EXPECT_EQ(toUnicodeLookup(1252), nullptr);
    EXPECT_EQ(fromUnicodeTable(936), nullptr);
    ASSERT_TRUE(ensureToUnicodeTable(1252));
    EXPECT_EQ(toUnicodeLookup(1252)->m_units[0x80], 0x20AC);
}

TEST(CodePageTables, ConcurrentFirstUseBuildsOneTable)
{
    freeAllCodePageTables();
    const HashConvert *seen[4] = {};
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++) {
        threads.emplace_back([i, &seen, &ok] {
            ok[i] = ensureToUnicodeTable(932) && ensureFromUnicodeTable(932);
            seen[i] = toUnicodeHashTable(932);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(ok[i]);
        EXPECT_EQ(seen[i], toUnicodeHashTable(932));
    }
    uint16_t unit = 0;
    ASSERT_TRUE(toUnicodeHashTable(932)->lookupPair(0x82, 0xA0, unit));
    EXPECT_EQ(unit, 0x3042);
}

TEST(CodePageTables, DamagedContainersFailToLoad)
{
    const std::string good = joined(*compiledCodePageTable(1252));
    ASSERT_EQ(good.substr(0, 5), "c4aeU");
    auto replaced = [&](size_t at, char c) {
        std::string s = good;
        s[at] = (s[at] == c) ? 'A' : c;
        return s;
    };
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"unknown flag", "z" + good.substr(1)},
        {"wrong tag", replaced(2, 'B')},
        {"size field changed", replaced(8, 'A')},
        {"stream byte changed", replaced(good.size() / 2, 'Q')},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 13)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HashConvert, TableDeleter> t(HashConvert::create(1252));
        ASSERT_TRUE(t->init(269));
        EXPECT_FALSE(decodeCodePageTable(c.text.data(), (uint32_t)c.text.size(), *t, 1));
    }
    std::unique_ptr<HashConvert, TableDeleter> t(HashConvert::create(1252));
    ASSERT_TRUE(t->init(269));
    EXPECT_TRUE(decodeCodePageTable(good.data(), (uint32_t)good.size(), *t, 1));
}

TEST(CodePageTables, RawContainerNeedsNoDecompression)
{
    // "x" + base64 of: ASCII identity, pair list 0x80 <-> U+20AC, 81 40 <-> U+3000.
    const std::string text = "xYXWArCAAQIEAMAAA";
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        std::unique_ptr<HashConvert, TableDeleter> t(HashConvert::create(0));
        ASSERT_TRUE(t->init(283));
        ASSERT_TRUE(decodeCodePageTable(text.data(), (uint32_t)text.size(), *t, direction));
        EXPECT_TRUE(t->getAsciiIdentity());
        if (direction == 0) {
            uint16_t unit = 0;
            EXPECT_EQ(t->singleByteUnit(0x80), 0x20AC);
            ASSERT_TRUE(t->lookupPair(0x81, 0x40, unit));
            EXPECT_EQ(unit, 0x3000);
        } else {
            unsigned char out[2];
            ASSERT_EQ(t->lookupUnit(0x3000, out), 2u);
            EXPECT_EQ(out[0], 0x81);
            EXPECT_EQ(out[1], 0x40);
        }
    }
}

TEST(CodePageTables, ShiftJisExtensionCodes)
{
    const unsigned char *codes = getShiftJisExtensionCodes();
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes, getShiftJisExtensionCodes());
    auto entry = [&](int row, int cell) {
        int i = (row - 0x79) * 94 + (cell - 0x21);
        return codes[2 * i] << 8 | codes[2 * i + 1];
    };
    EXPECT_EQ(entry(0x79, 0x21), 0xFA5C);
    EXPECT_EQ(entry(0x79, 0x44), 0xFA80);
    EXPECT_EQ(entry(0x7C, 0x63), 0xFC40);
    // Every entry stands for the same character as the NEC-selected code of its JIS cell.
    const Mapping &sjis = peerMappings()[932];
    int filled = 0;
    for (int i = 0; i < 376; i++) {
        int j1 = 0x79 + i / 94, j2 = 0x21 + i % 94;
        int s1 = ((j1 + 1) >> 1) + 0xB0;
        int s2 = (j1 & 1) ? j2 + (j2 < 0x60 ? 0x1F : 0x20) : j2 + 0x7E;
        uint16_t nec = sjis.pair[(s1 << 8 | s2) - 0x8000];
        int code = codes[2 * i] << 8 | codes[2 * i + 1];
        SCOPED_TRACE(i);
        if (!nec) {
            EXPECT_EQ(code, s1 << 8 | s2);  // an empty cell keeps its own code
            continue;
        }
        filled++;
        EXPECT_EQ(sjis.pair[code - 0x8000], nec);
        EXPECT_TRUE((code >= 0xFA40 && code <= 0xFC4B) || code == 0x81CA);
    }
    EXPECT_EQ(filled, 374);
    freeAllCodePageTables();
    EXPECT_NE(getShiftJisExtensionCodes(), nullptr);
}

TEST(CodePageTables, MacJapaneseIsTheShiftJisTableWithItsPatch)
{
    testsupport::TempDir dir;
    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/text/CodePagePeer.py";
    testsupport::CommandResult r = testsupport::runCommand("python3 '" + script + "' 1:perl:MacJapanese");
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.out.size(), 512u + 3 * 65536);
    auto macEnc = [&](unsigned u) {
        const unsigned char *p = (const unsigned char *)r.out.data() + 512 + 3 * u;
        return p[0] > 2 ? Bytes() : Bytes(p + 1, p + 1 + p[0]);
    };
    ASSERT_TRUE(ensureFromUnicodeTable(10001) && ensureToUnicodeTable(10001));
    ASSERT_TRUE(ensureFromUnicodeTable(932) && ensureToUnicodeTable(932));
    const HashConvert *mac = fromUnicodeTable(10001), *sjis = fromUnicodeTable(932);
    const HashConvert *macTo = toUnicodeHashTable(10001), *sjisTo = toUnicodeHashTable(932);
    auto enc = [](const HashConvert *t, unsigned u) {
        unsigned char out[2];
        unsigned n = t->lookupUnit((uint16_t)u, out);
        return Bytes(out, out + n);
    };
    // Circled digits and Roman numerals take their Mac Japanese codes.
    for (unsigned u : {0x2460u, 0x2473u, 0x2160u, 0x2169u, 0x2170u, 0x3231u, 0x33CDu}) {
        SCOPED_TRACE(u);
        EXPECT_EQ(enc(mac, u), macEnc(u));
        EXPECT_NE(enc(mac, u), enc(sjis, u));
    }
    for (unsigned u : {0x00A5u, 0x2211u, 0xF8F0u, 0xF8F3u})
        EXPECT_TRUE(enc(mac, u).empty()) << u;
    EXPECT_EQ(enc(mac, 0x00A0), Bytes{0xA0});
    EXPECT_EQ(enc(mac, 0x00A9), Bytes{0xFD});
    EXPECT_EQ(enc(mac, 0x2122), Bytes{0xFE});
    EXPECT_EQ(macTo->singleByteUnit(0xFD), 0x00A9);
    // Everything else is the 932 table: kana single bytes and ordinary kanji decode alike.
    for (int b = 0xA1; b <= 0xDF; b++)
        EXPECT_EQ(macTo->singleByteUnit((unsigned char)b), sjisTo->singleByteUnit((unsigned char)b)) << b;
    for (unsigned code : {0x82A0u, 0x889Fu, 0x9AA0u, 0xE040u}) {
        uint16_t a = 0, b = 0;
        EXPECT_TRUE(macTo->lookupPair((unsigned char)(code >> 8), (unsigned char)code, a));
        EXPECT_TRUE(sjisTo->lookupPair((unsigned char)(code >> 8), (unsigned char)code, b));
        EXPECT_EQ(a, b) << code;
    }
    uint16_t unit = 0;
    ASSERT_TRUE(macTo->lookupPair(0x85, 0x40, unit));
    EXPECT_EQ(unit, 0x2460);
}
