// HashConvert and the decoded table format: collisions into the overflow lists, removal and the
// removals-made rule, pair lists and patches in both directions, inversion, and malformed input.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "text/HashConvert.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct TableDeleter {
    void operator()(HashConvert *t) const { delete t; }
};
using TablePtr = std::unique_ptr<HashConvert, TableDeleter>;

TablePtr makeTable(uint32_t slots)
{
    TablePtr t(HashConvert::create(0));
    EXPECT_TRUE(t && t->init(slots));
    return t;
}

// A decoded pair list from absolute pairs (the steps are computed here).
Bytes pairList(bool ascii, std::vector<std::pair<unsigned, unsigned>> singles,
               std::vector<std::pair<unsigned, unsigned>> doubles)
{
    Bytes b = {(unsigned char)(ascii ? 'a' : 'n'), 'u'};
    unsigned pb = 0, pu = 0;
    for (auto [byte, unit] : singles) {
        unsigned step = (byte - pb) & 0xFF, ustep = (unit - pu) & 0xFFFF;
        b.insert(b.end(), {(unsigned char)step, (unsigned char)ustep, (unsigned char)(ustep >> 8)});
        pb = byte;
        pu = unit;
    }
    b.push_back(0);
    pb = pu = 0;
    for (auto [code, unit] : doubles) {
        unsigned step = (code - pb) & 0xFFFF, ustep = (unit - pu) & 0xFFFF;
        b.insert(b.end(),
                 {(unsigned char)step, (unsigned char)(step >> 8), (unsigned char)ustep, (unsigned char)(ustep >> 8)});
        pb = code;
        pu = unit;
    }
    b.insert(b.end(), {0, 0});
    return b;
}

// A small code page: 0x80 <-> U+20AC, 0xA4 <-> U+00A4, 81 40 <-> U+3000, 81 91 <-> U+FFE0,
// 82 A0 <-> U+3042, and a one-way U+00A2 -> 81 91 placed after the round-trip pair of 81 91.
Bytes samplePairList(bool ascii)
{
    return pairList(ascii, {{0x80, 0x20AC}, {0xA4, 0x00A4}},
                    {{0x8140, 0x3000}, {0x8191, 0xFFE0}, {0x82A0, 0x3042}, {0x8191, 0x00A2}});
}

unsigned lookupUnit(const HashConvert &t, uint16_t unit, unsigned char out[2]) { return t.lookupUnit(unit, out); }

}  // namespace

TEST(CodePageHashConvert, CollisionsGoToOverflowAndStayFindable)
{
    // Three slots: keys 1, 4, 7 share slot 1; 283 overflow buckets keep them apart there.
    TablePtr t = makeTable(3);
    const uint16_t keys[] = {1, 4, 7, 0x0101, 0x0404};
    for (uint16_t k : keys) {
        const unsigned char key[2] = {(unsigned char)k, (unsigned char)(k >> 8)};
        const unsigned char v[2] = {(unsigned char)(k + 1), 0x55};
        ASSERT_TRUE(t->insert(key, v, k & 1 ? 1 : 2));
    }
    for (uint16_t k : keys) {
        SCOPED_TRACE(k);
        unsigned char out[2] = {0, 0};
        ASSERT_EQ(lookupUnit(*t, k, out), k & 1 ? 1u : 2u);
        EXPECT_EQ(out[0], (unsigned char)(k + 1));
        if (!(k & 1)) {
            EXPECT_EQ(out[1], 0x55);
        }
    }
    unsigned char out[2];
    EXPECT_EQ(lookupUnit(*t, 10, out), 0u);  // same slot, never stored
    EXPECT_EQ(t->m_overflowCount, 283u);
}

TEST(CodePageHashConvert, RemovalAndTheRemovalsMadeRule)
{
    TablePtr t = makeTable(3);
    const unsigned char a[2] = {1, 0}, b[2] = {4, 0}, c[2] = {7, 0};
    const unsigned char v = 9;
    ASSERT_TRUE(t->insert(a, &v, 1));  // primary slot 1
    ASSERT_TRUE(t->insert(b, &v, 1));  // overflow
    ASSERT_TRUE(t->insert(c, &v, 1));  // overflow
    ASSERT_TRUE(t->remove(c));  // rebuilt overflow list without 7
    unsigned char out[2];
    EXPECT_EQ(t->lookup(c, out), 0u);
    EXPECT_EQ(t->lookup(b, out), 1u);
    ASSERT_TRUE(t->remove(a));  // empties the primary slot
    EXPECT_EQ(t->lookup(a, out), 0u);
    // Behind an empty slot the overflow is searched only once removals were recorded.
    EXPECT_EQ(t->lookup(b, out), 0u);
    t->m_removalsMade = 1;
    EXPECT_EQ(t->lookup(b, out), 1u);
}

TEST(CodePageHashConvert, FirstInsertedDuplicateWins)
{
    TablePtr t = makeTable(5);
    const unsigned char key[2] = {0x42, 0x30};
    const unsigned char first[2] = {0x82, 0xA0}, second[2] = {0x88, 0x88};
    ASSERT_TRUE(t->insert(key, first, 2));
    ASSERT_TRUE(t->insert(key, second, 2));
    unsigned char out[2];
    ASSERT_EQ(t->lookup(key, out), 2u);
    EXPECT_EQ(out[0], 0x82);
    EXPECT_EQ(out[1], 0xA0);
}

TEST(CodePageHashConvert, PairListBothDirections)
{
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii);
        Bytes list = samplePairList(ascii);
        TablePtr from = makeTable(269), to = makeTable(283);
        ASSERT_TRUE(decodeCodePageTableBytes(list.data(), (uint32_t)list.size(), *from, 1));
        ASSERT_TRUE(decodeCodePageTableBytes(list.data(), (uint32_t)list.size(), *to, 0));
        EXPECT_EQ(from->m_direction, HashConvert::kFromUnicode);
        EXPECT_EQ(to->m_direction, HashConvert::kToUnicode);
        EXPECT_EQ(from->getAsciiIdentity(), ascii);

        struct Enc {
            uint16_t unit;
            Bytes bytes;
        } encs[] = {
            {0x20AC, {0x80}},       {0x00A4, {0xA4}},       {0x3000, {0x81, 0x40}}, {0xFFE0, {0x81, 0x91}},
            {0x3042, {0x82, 0xA0}}, {0x00A2, {0x81, 0x91}}, {0x00A5, {}},
        };
        for (const Enc &e : encs) {
            SCOPED_TRACE(e.unit);
            unsigned char out[2];
            unsigned n = from->lookupUnit(e.unit, out);
            EXPECT_EQ(Bytes(out, out + n), e.bytes);
        }
        EXPECT_EQ(to->singleByteUnit(0x80), 0x20AC);
        EXPECT_EQ(to->singleByteUnit(0xA4), 0x00A4);
        EXPECT_EQ(to->singleByteUnit(0x81), 0);
        uint16_t unit = 0;
        ASSERT_TRUE(to->lookupPair(0x81, 0x91, unit));
        EXPECT_EQ(unit, 0xFFE0);  // the round-trip pair came first
        ASSERT_TRUE(to->lookupPair(0x82, 0xA0, unit));
        EXPECT_EQ(unit, 0x3042);
        EXPECT_FALSE(to->lookupPair(0x82, 0xA1, unit));

        UnicodeLookup lookup;
        to->fillUnicodeLookup(lookup);
        EXPECT_EQ(lookup.m_units[0x41], ascii ? 0x41 : 0);
        EXPECT_EQ(lookup.m_units[0x80], 0x20AC);
    }
}

TEST(CodePageHashConvert, MalformedTablesFail)
{
    Bytes good = samplePairList(true);
    struct Case {
        const char *name;
        Bytes bytes;
        int direction;
    } cases[] = {
        {"empty", {}, 1},
        {"flags only", {'a', 'u'}, 1},
        {"single part cut", Bytes(good.begin(), good.begin() + 4), 0},
        {"no double-part end", Bytes(good.begin(), good.end() - 2), 1},
        {"double part cut mid-quad", Bytes(good.begin(), good.end() - 4), 0},
        {"patch in direction 0", {'a', 'd', 0, 0, 0, 0, 0}, 0},
        {"patch cut", {'a', 'd', 0xA5, 0x00}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TablePtr t = makeTable(269);
        EXPECT_FALSE(decodeCodePageTableBytes(c.bytes.data(), (uint32_t)c.bytes.size(), *t, c.direction));
    }
}

TEST(CodePageHashConvert, PatchRemovesAndRemapsThenInversionFollows)
{
    Bytes list = samplePairList(true);
    TablePtr from = makeTable(269);
    ASSERT_TRUE(decodeCodePageTableBytes(list.data(), (uint32_t)list.size(), *from, 1));
    // Remove U+00A4; U+00A9 -> FD; U+3042 -> 88 9F (was 82 A0).
    Bytes patch = {'a', 'd', 0xA4, 0x00, 0, 0, 0xFD, 0xA9, 0x00, 0, 0x88, 0x9F, 0x42, 0x30, 0, 0};
    ASSERT_TRUE(decodeCodePageTableBytes(patch.data(), (uint32_t)patch.size(), *from, 1));
    EXPECT_TRUE(from->m_removalsMade);
    unsigned char out[2];
    EXPECT_EQ(from->lookupUnit(0x00A4, out), 0u);
    ASSERT_EQ(from->lookupUnit(0x00A9, out), 1u);
    EXPECT_EQ(out[0], 0xFD);
    ASSERT_EQ(from->lookupUnit(0x3042, out), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x88, 0x9F}));
    ASSERT_EQ(from->lookupUnit(0x20AC, out), 1u);  // untouched pairs stay
    EXPECT_EQ(out[0], 0x80);

    TablePtr to = makeTable(23021);
    ASSERT_TRUE(from->invertInto(*to));
    EXPECT_TRUE(to->getAsciiIdentity());
    EXPECT_EQ(to->singleByteUnit(0xFD), 0x00A9);
    EXPECT_EQ(to->singleByteUnit(0xA4), 0);
    uint16_t unit = 0;
    ASSERT_TRUE(to->lookupPair(0x88, 0x9F, unit));
    EXPECT_EQ(unit, 0x3042);
    EXPECT_FALSE(to->lookupPair(0x82, 0xA0, unit));
    ASSERT_TRUE(to->lookupPair(0x81, 0x40, unit));
    EXPECT_EQ(unit, 0x3000);
}
