// Plain-string routines: null handling, case rules, number parsing and printing (printing
// checked against snprintf on random values), wildcards, byte order and the quicksort
// (checked against std::sort).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/OrvaneQSorter.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"

namespace {

constexpr uint32_t kSeed = 20261212;

TEST(PlainString, NullArgumentsAndComparisons)
{
    EXPECT_EQ(cstrCompare(nullptr, ""), 0);
    EXPECT_LT(cstrCompare(nullptr, "a"), 0);
    EXPECT_GT(cstrCompare("\xE9", "e"), 0);  // unsigned bytes
    EXPECT_EQ(cstrCompareNoCase("HeLLo", "hello"), 0);
    EXPECT_LT(cstrCompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(cstrCompareNoCaseN("abcX", "ABCy", 3), 0);
    EXPECT_NE(cstrCompareNoCase("\xC9", "\xE9"), 0);  // ASCII rule folds letters only
    EXPECT_EQ(cstrLength(nullptr), 0u);
    EXPECT_EQ(cstrFindChar((const char *)nullptr, 'a'), nullptr);
    EXPECT_EQ(cstrFindSubstring((const char *)nullptr, "a"), nullptr);

    char dst[4] = "xyz";
    cstrCopy(nullptr, "abc");
    cstrCopy(dst, nullptr);
    EXPECT_STREQ(dst, "xyz");

    char buf[8];
    std::memset(buf, 'Q', sizeof(buf));
    cstrCopyN(buf, "abc", 8);
    EXPECT_EQ(std::string(buf, 8), std::string("abc\0\0\0\0\0", 8));
    std::memset(buf, 'Q', sizeof(buf));
    cstrCopyN(buf, "abcdef", 3);
    EXPECT_EQ(std::string(buf, 4), "abcQ");  // no NUL when the source is n bytes or longer
}

TEST(PlainString, Latin1UpperRule)
{
    struct Case {
        const char *a, *b;
        int n;
        bool eq;
    };
    const Case cases[] = {
        {"abc", "ABC", 3, true},    {"\xE9t\xE9", "\xC9T\xC9", 3, true},
        {"\xFF", "\xDF", 1, false}, {"abc", "abd", 3, false},
        {"abc", "abd", 2, true},    {"ab", "ab", 10, true},
        {"ab", "abc", 10, false},   {nullptr, "a", 0, true},
        {nullptr, "a", 1, false},   {"\xF7", "\xD7", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
        EXPECT_EQ(cstrEqualsNoCaseN(c.a, c.b, c.n), c.eq);
    }
    EXPECT_STREQ(cstrFindSubstringNoCase("xx\xE9T\xC9yy", "\xC9t\xE9"), "\xE9T\xC9yy");
    EXPECT_EQ(cstrFindSubstringNoCase("abc", ""), nullptr);
    EXPECT_EQ(cstrFindSubstringNoCase("", "a"), nullptr);
    EXPECT_EQ(cstrFindSubstringNoCase("ab", "abc"), nullptr);
}

TEST(PlainString, Searches)
{
    const char *s = "ab";
    EXPECT_EQ(cstrFindEitherChar(s, 'b', 'a'), s + 1);  // c2 only when c1 is absent
    EXPECT_EQ(cstrFindEitherChar(s, 'z', 'a'), s);
    const char *t = "abca";
    EXPECT_EQ(cstrFindLastChar(t, 'a'), t + 3);
    EXPECT_EQ(cstrFindLastChar(t, 0), t + 4);
    EXPECT_TRUE(cstrHasXmlSpecialChars("a<b"));
    EXPECT_FALSE(cstrHasXmlSpecialChars(nullptr));
    EXPECT_TRUE(cstrIs7bit(nullptr));
    EXPECT_FALSE(cstrIs7bit("a\x80"));
}

TEST(PlainString, Utf16FindNoCase)
{
    const std::u16string hay = u"xx\u0416\u0430bC\u03A3z";  // Zhe, a, b, C, Sigma
    struct Case {
        std::u16string needle;
        uint32_t hayUnits;
        int at;
    };  // at -1: not found
    const Case cases[] = {
        {u"\u0436\u0410", (uint32_t)hay.size(), 2},  // Cyrillic folded both ways
        {u"Bc\u03C3", (uint32_t)hay.size(), 4},  // Greek sigma
        {u"Z", (uint32_t)hay.size(), 7},
        {u"\u03C3Z", 7, -1},  // would reach past the haystack
        {u"q", (uint32_t)hay.size(), -1},
        {u"", (uint32_t)hay.size(), -1},
        {u"x", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        const char16_t *p = utf16FindNoCase(hay.data(), c.hayUnits, c.needle.data(), (uint32_t)c.needle.size());
        if (c.at < 0)
            EXPECT_EQ(p, nullptr);
        else
            EXPECT_EQ(p, hay.data() + c.at);
    }
    EXPECT_EQ(utf16FindNoCase(nullptr, 3, u"a", 1), nullptr);
}

TEST(PlainString, DecimalParsing)
{
    struct Case {
        const char *text;
        uint32_t n;
        int32_t value;
        uint32_t count;
    };
    // n = 0 selects parseDecimalInt32Ex, otherwise parseDecimalInt32N with that budget.
    const Case cases[] = {
        {"  -0012x", 0, -12, 7},  {"000", 0, 0, 3},   {"\t+42", 0, 42, 4},
        {"-123", 2, -12, 3},      {"  007", 2, 0, 4}, {"2147483648", 0, INT32_MIN, 10},
        {"4294967297", 0, 1, 10}, {"x", 0, 0, 0},     {"  ", 0, 0, 2},
        {"-", 0, 0, 1},           {"\n5", 0, 0, 0},   {"99999", 3, 999, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' n=" + std::to_string(c.n));
        uint32_t count = 99;
        int32_t v = c.n ? parseDecimalInt32N(c.text, c.n, &count) : parseDecimalInt32Ex(c.text, &count);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(count, c.count);
    }
    uint32_t count = 99;
    EXPECT_EQ(parseDecimalInt32Ex(nullptr, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(parseDecimalInt32N("123", 0, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(parseDecimalUint32Ex(" +17", &count), 17u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(parseDecimalUint32Ex("-17", &count), 0u);  // no minus
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(parseDecimalUint32N("+5", 3, &count), 0u);  // no sign at all
    EXPECT_EQ(parseDecimalUint32N(" 12345", 3, &count), 123u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(parseDecimalInt32(" -77"), -77);
    EXPECT_EQ(cstrToInt("  \n-31abc"), -31);
    EXPECT_EQ(cstrToInt("99999999999"), INT32_MAX);
    EXPECT_EQ(cstrToInt("-99999999999"), INT32_MIN);
}

TEST(PlainString, RadixParsing)
{
    struct Case {
        const char *text;
        int radix;
        uint32_t value;
        int consumed;
    };  // consumed -1: endOut untouched
    const Case cases[] = {
        {"FFFFFFFF1", 16, 0xFFFFFFFFu, 9},
        {"-1", 10, 0xFFFFFFFFu, 2},
        {"0x1f", 16, 0x1F, 4},
        {"0x1f", 0, 0x1F, 4},
        {"017", 0, 017, 3},
        {"17", 0, 17, 2},
        {"0x", 16, 0, -1},
        {"+", 10, 0, -1},
        {"  ", 10, 0, -1},
        {"\x80\x01 12", 10, 12, 5},
        {"zz", 16, 0, 0},
        {"4294967295", 10, 0xFFFFFFFFu, 10},
        {"4294967296", 10, 0xFFFFFFFFu, 10},
        {"-0x10", 16, 0xFFFFFFF0u, 5},
        {"789", 8, 7, 1},
        {"0x12", 10, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' radix " + std::to_string(c.radix));
        const char *sentinel = "sentinel";
        const char *end = sentinel;
        EXPECT_EQ(parseUint32Radix(c.text, &end, c.radix), c.value);
        if (c.consumed < 0)
            EXPECT_EQ(end, sentinel);
        else
            EXPECT_EQ(end, c.text + c.consumed);
    }
    EXPECT_EQ(parseHexUint32("0x"), 0u);
    EXPECT_EQ(parseHexUint32(" 1A"), 0x1Au);
    uint32_t count = 0;
    EXPECT_EQ(parseHexUint32Ex(" 1Ag", &count), 0x1Au);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(parseOctalUint32Ex("644 ", &count), 0644u);
    EXPECT_EQ(count, 3u);

    // Window parse: blanks counted, then the whole window width.
    EXPECT_EQ(parseHexUint32N("  1f zz", 4, &count), 0x1Fu);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(parseHexUint32N("123456789", 20, &count), 0x12345678u);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(parseHexUint32N(" zz", 2, &count), 0u);
    EXPECT_EQ(count, 1u);
    // A text shorter than the window never moves the count past its end.
    EXPECT_EQ(parseHexUint32N("ab", 8, &count), 0xABu);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(parseHexUint32Window(" 12345", 2), 0x12u);
}

TEST(PlainString, FormattingMatchesPrintf)
{
    std::mt19937 rng(kSeed);
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::vector<uint32_t> values = {0, 1, 9, 10, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x0000ABCD};
    for (int i = 0; i < 2000; ++i)
        values.push_back(rng() >> (rng() % 32));
    char ours[32], ref[64];
    for (uint32_t v : values) {
        SCOPED_TRACE(v);
        std::snprintf(ref, sizeof ref, "%d", (int32_t)v);
        EXPECT_EQ(formatInt32((int32_t)v, ours), std::strlen(ref));
        EXPECT_STREQ(ours, ref);
        std::snprintf(ref, sizeof ref, "%u", v);
        EXPECT_EQ(formatUint32(v, ours), std::strlen(ref));
        EXPECT_STREQ(ours, ref);
        int64_t w = (int64_t)((uint64_t)v * 2654435761u) * ((v & 1) ? -1 : 1);
        std::snprintf(ref, sizeof ref, "%lld", (long long)w);
        formatInt64(w, ours);
        EXPECT_STREQ(ours, ref);
        std::snprintf(ref, sizeof ref, "%X", v);
        formatHex32Upper(v, ours);
        EXPECT_STREQ(ours, ref);
        std::snprintf(ref, sizeof ref, "%x", v);
        formatHex32Lower(v, ours);
        EXPECT_STREQ(ours, ref);
        std::snprintf(ref, sizeof ref, "%08x", v);
        formatHex32PaddedLower(v, ours);
        EXPECT_STREQ(ours, ref);
        std::snprintf(ref, sizeof ref, "%04X", v & 0xFFFF);
        formatHex16Upper((uint16_t)v, ours);
        EXPECT_STREQ(ours, ref);
        std::snprintf(ref, sizeof ref, "%02x", v & 0xFF);
        formatHexByteLower((uint8_t)v, ours);
        EXPECT_STREQ(ours, ref);
        uint32_t width = v % 13;
        std::snprintf(ref, sizeof ref, "%0*o", (int)std::min<uint32_t>(width, 11), v);
        formatOctalWidth(v, width, ours);
        EXPECT_STREQ(ours, ref);
        // Round trips through the parsers.
        formatHex32Upper(v, ours);
        EXPECT_EQ(parseHexUint32(ours), v);
        formatInt32((int32_t)v, ours);
        EXPECT_EQ(parseDecimalInt32(ours), (int32_t)v);
    }
    formatOctalWidth(0, 3, ours);
    EXPECT_STREQ(ours, "000");
    formatOctalWidth(0644, 0, ours);
    EXPECT_STREQ(ours, "644");
    formatInt32(INT32_MIN, ours);
    EXPECT_STREQ(ours, "-2147483648");
    EXPECT_EQ(formatInt32(5, nullptr), 0u);
}

TEST(PlainString, Wildcards)
{
    struct Case {
        const char *text, *pattern;
        bool cs;
        bool match;
    };
    const Case cases[] = {
        {"abc", "a*c", true, true},     {"abc", "*b", true, false},      {"", "**", true, true},
        {"ABC", "a*", false, true},     {"ABC", "a*", true, false},      {"abc", "abc", true, true},
        {"abc", "ABC", false, true},    {"abc", "ab", true, false},      {"", "", true, true},
        {"", "a*", true, false},        {"a", "", true, false},          {"abcbc", "*bc", true, true},
        {"ab", "a*b*b", true, false},   {"axbyc", "a*b*c", true, true},  {"abc", "*", true, true},
        {"abc", "a**c", true, true},    {"abcabd", "*ab*d", true, true}, {"ab", "abc*", true, false},
        {"xaybz", "*a*b*", true, true}, {"aXbYc", "A*B*C", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern + (c.cs ? " (cs)" : " (ci)"));
        EXPECT_EQ(wildcardMatch(c.text, c.pattern, c.cs), c.match);
    }
    EXPECT_FALSE(wildcardMatch(nullptr, "*", true));
    EXPECT_FALSE(wildcardMatch("a", nullptr, true));
    EXPECT_TRUE(wildcardMatchCore(nullptr, nullptr, true));
    EXPECT_TRUE(wildcardMatchCore("", nullptr, true));
    EXPECT_FALSE(wildcardMatchCore("a", nullptr, true));
}

TEST(PlainString, ByteOrderAndMemory)
{
    unsigned char b[8];
    storeUint32(b, 0x11223344, true);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(loadUint32(b, true), 0x11223344u);
    EXPECT_EQ(loadUint32(b, false), 0x44332211u);
    storeUint16(b, 0xA1B2, false);
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(loadUint16(b, false), 0xA1B2);
    storeUint64(b, 0x0102030405060708ull, false);
    EXPECT_EQ(b[7], 0x08);
    EXPECT_EQ(loadUint64(b, false), 0x0102030405060708ull);
    EXPECT_EQ(loadUint64(b, true), 0x0807060504030201ull);
    EXPECT_EQ(loadUint32(nullptr, true), 0u);
    storeUint32(nullptr, 1, true);

    EXPECT_EQ(allocBytes(0), nullptr);
    EXPECT_EQ(allocUint16Array(0), nullptr);
    EXPECT_EQ(allocUint32Array(0x40000000u), nullptr);  // byte size would not fit
    uint32_t *w = allocUint32Array(3);
    ASSERT_NE(w, nullptr);
    deleteBytes(w);
    deleteBytes(nullptr);

    char r[] = "abcde";
    reverseBytes(r, 5);
    EXPECT_STREQ(r, "edcba");
    reverseBytes(nullptr, 3);
    memCopySafe(nullptr, r, 3);
    memSetSafe(r, 'z', 0);
    EXPECT_STREQ(r, "edcba");
}

TEST(PlainString, EnvironmentValue)
{
    orvane::StringBuffer sb;
    ASSERT_EQ(setenv("ORVANE_TEST_ENV_VALUE", "v=1", 1), 0);
    EXPECT_TRUE(getEnvVarSb("ORVANE_TEST_ENV_VALUE", sb));
    EXPECT_TRUE(getEnvVarSb("ORVANE_TEST_ENV_SURELY_UNSET", sb));
    EXPECT_STREQ(sb.getString(), "v=1");
}

// ---- quickSort ----

struct IntSorter : OrvaneQSorter {
    int calls = 0;
    int qsortCompare(int mode, const void *a, const void *b) override
    {
        ++calls;
        int x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        int d = (x > y) - (x < y);
        return mode == 2 ? -d : d;
    }
};

// Elements of `size` bytes whose key is the first 4 bytes; the rest is a tag.
std::vector<unsigned char> makeElements(std::mt19937 &rng, size_t count, size_t size, int keyRange)
{
    std::vector<unsigned char> v(count * size);
    for (size_t i = 0; i < count; ++i) {
        int key = (int)(rng() % (uint32_t)keyRange);
        std::memcpy(&v[i * size], &key, 4);
        for (size_t j = 4; j < size; ++j)
            v[i * size + j] = (unsigned char)(i + j);
    }
    return v;
}

TEST(QuickSort, AgreesWithStdSort)
{
    std::mt19937 rng(kSeed);
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    const size_t sizes[] = {4, 5, 8, 16, 7};
    const size_t counts[] = {2, 3, 6, 7, 8, 40, 41, 100, 1000, 5000};
    for (size_t es : sizes) {
        for (size_t n : counts) {
            for (int keyRange : {3, 1000000}) {
                for (int mode : {1, 2}) {
                    SCOPED_TRACE("es " + std::to_string(es) + " n " + std::to_string(n) + " range " +
                                 std::to_string(keyRange) + " mode " + std::to_string(mode));
                    auto v = makeElements(rng, n, es, keyRange);
                    // Oracle: the multiset of elements, ordered by key.
                    std::vector<std::vector<unsigned char>> ref;
                    for (size_t i = 0; i < n; ++i)
                        ref.emplace_back(v.begin() + i * es, v.begin() + (i + 1) * es);
                    IntSorter s;
                    quickSort(v.data(), (uint32_t)n, (uint32_t)es, mode, &s);
                    std::vector<std::vector<unsigned char>> got;
                    for (size_t i = 0; i < n; ++i)
                        got.emplace_back(v.begin() + i * es, v.begin() + (i + 1) * es);
                    for (size_t i = 1; i < n; ++i) {
                        int prev, cur;
                        std::memcpy(&prev, got[i - 1].data(), 4);
                        std::memcpy(&cur, got[i].data(), 4);
                        ASSERT_TRUE(mode == 1 ? prev <= cur : prev >= cur) << "at " << i;
                    }
                    std::sort(ref.begin(), ref.end());
                    std::sort(got.begin(), got.end());
                    ASSERT_EQ(got, ref);  // a permutation: nothing lost or duplicated
                }
            }
        }
    }
}

TEST(QuickSort, SmallCountsAndSortedInput)
{
    IntSorter s;
    int one = 5;
    quickSort(&one, 1, 4, 1, &s);
    quickSort(&one, 0, 4, 1, &s);
    EXPECT_EQ(s.calls, 0);

    // Up to 6 elements: insertion sort, at most n(n-1)/2 comparisons.
    int six[6] = {6, 5, 4, 3, 2, 1};
    quickSort(six, 6, 4, 1, &s);
    EXPECT_EQ(s.calls, 15);
    EXPECT_EQ(six[0], 1);
    EXPECT_EQ(six[5], 6);

    // Already sorted: a partition pass without swaps ends in insertion sort, about 3n
    // comparisons where recursive partitioning would take n log n (about 10n here).
    std::vector<int> sorted(1000);
    for (int i = 0; i < 1000; ++i)
        sorted[i] = i;
    s.calls = 0;
    quickSort(sorted.data(), 1000, 4, 1, &s);
    EXPECT_LT(s.calls, 4000);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

TEST(QuickSort, DefaultSorterOrdersStringBuffers)
{
    orvane::StringBuffer a("abd"), b("abc"), c("ab");
    orvane::StringBuffer *items[3] = {&a, &b, &c};
    OrvaneQSorter s;
    quickSort(items, 3, sizeof(items[0]), 1, &s);
    EXPECT_STREQ(items[0]->getString(), "ab");
    EXPECT_STREQ(items[2]->getString(), "abd");
    quickSort(items, 3, sizeof(items[0]), 2, &s);
    EXPECT_STREQ(items[0]->getString(), "abd");
}

}  // namespace
