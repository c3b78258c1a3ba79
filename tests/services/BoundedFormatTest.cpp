// Bounded formatter and scanner against the C library's snprintf and sscanf: random values
// through every conversion with and without widths, the output cut at every buffer size, and
// a table of scans; the deliberate differences from the C routines are listed by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"
#include "services/BoundedFormat.h"

namespace {

constexpr uint32_t kSeed = 130130;

// Our conversion letter -> the C length modifier and letter for the same argument type.
const char *cConversion(char conv)
{
    switch (conv) {
    case 'd': return "d";
    case 'u': return "u";
    case 'w': return "hu";
    case 'b': return "hhu";
    case 'x': return "x";
    case 'X': return "X";
    default: return "s";
    }
}

struct Arg {
    char conv;
    int32_t i = 0;
    uint32_t u = 0;
    uint16_t w = 0;
    uint8_t b = 0;
    std::string s;
    const void *ptr() const
    {
        switch (conv) {
        case 'd': return &i;
        case 'w': return &w;
        case 'b': return &b;
        case 's': return s.c_str();
        default: return &u;
        }
    }
    std::string cFormat(const std::string &spec) const
    {
        char buf[200];
        const std::string f = "%" + spec + cConversion(conv);
        switch (conv) {
        case 'd': std::snprintf(buf, sizeof buf, f.c_str(), i); break;
        case 'w': std::snprintf(buf, sizeof buf, f.c_str(), w); break;
        case 'b': std::snprintf(buf, sizeof buf, f.c_str(), b); break;
        case 's': std::snprintf(buf, sizeof buf, f.c_str(), s.c_str()); break;
        default: std::snprintf(buf, sizeof buf, f.c_str(), u); break;
        }
        return buf;
    }
    // What the C formatter gives under our width rules: zero fill through "%0N", no space
    // fill, and a result longer than the width cut to the width's first characters.
    std::string expected(uint32_t width, bool zeroFill) const
    {
        const std::string plain = cFormat("");
        if (width == 0)
            return plain;
        if (plain.size() >= width)
            return plain.substr(0, width);
        if (zeroFill && conv != 's')
            return cFormat("0" + std::to_string(width));
        return plain;
    }
};

Arg randomArg(std::mt19937 &rng)
{
    static const char convs[] = "duwbxXs";
    Arg a;
    a.conv = convs[rng() % 7];
    const uint32_t r = (uint32_t)rng();
    const uint32_t scale = rng() % 4;  // small and large magnitudes alike
    a.u = scale == 0 ? r % 10 : scale == 1 ? r % 1000 : r;
    a.i = (int32_t)(scale == 3 ? r : (r % 2 ? 0 - a.u : a.u));
    a.w = (uint16_t)r;
    a.b = (uint8_t)r;
    a.s.assign(rng() % 12, 'a');
    for (char &c : a.s)
        c = (char)('a' + rng() % 26);
    return a;
}

TEST(BoundedFormatTest, SpecTable)
{
    const int32_t d5 = 5, d123 = 123, dNeg = -7;
    const uint16_t w7 = 7, w2024 = 2024;
    const uint32_t x255 = 255;
    const uint8_t b200 = 200;
    struct Case {
        const char *format;
        const void *arg;
        const char *want;
    } cases[] = {
        {"%04w", &w7, "0007"},        {"%02w", &w2024, "20"}, {"%x", &x255, "ff"},  {"%X", &x255, "FF"},
        {"%3s", "abcdef", "abc"},     {"%2d", &d5, "5"},      {"%2d", &d123, "12"}, {"%05d", &dNeg, "-0007"},
        {"[%b]", &b200, "[200]"},     {"%q%d", &d5, "5"},     {"ab%", &d5, "ab"},   {"%s", nullptr, ""},
        {"%d and %d", &d5, "5 and "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        char buf[32];
        const uint32_t n = boundedSprintf1(buf, sizeof buf, c.format, c.arg);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
    }
    char small[5];
    boundedSprintf1(small, sizeof small, "%s", "abcdefgh");
    EXPECT_STREQ(small, "abcd");
    char untouched = 'z';
    EXPECT_EQ(boundedSprintf1(&untouched, 0, "%s", "x"), 0u);
    EXPECT_EQ(untouched, 'z');
    EXPECT_EQ(boundedSprintf1(nullptr, 10, "%s", "x"), 0u);
}

// Random values through every conversion, every variant from 1 to 7 arguments, and the output
// cut at every buffer size from 0 to one past the full length.
TEST(BoundedFormatTest, MatchesSnprintfAtEveryBound)
{
    std::mt19937 rng(kSeed);
    for (int round = 0; round < 400; ++round) {
        const int nArgs = 1 + (int)(rng() % 7);
        std::vector<Arg> args;
        std::string format, want;
        for (int k = 0; k < nArgs; ++k) {
            args.push_back(randomArg(rng));
            const uint32_t width = rng() % 3 == 0 ? 0 : rng() % 12;
            const bool zeroFill = width && rng() % 2;
            std::string spec = width ? (zeroFill ? "0" : "") + std::to_string(width) : "";
            format += "<%" + spec + args.back().conv;
            want += "<" + args.back().expected(width, zeroFill);
        }
        format += ">";
        want += ">";
        const void *p[7] = {};
        for (int k = 0; k < nArgs; ++k)
            p[k] = args[(size_t)k].ptr();
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round) + " format " + format);
        for (uint32_t size = 0; size <= want.size() + 1; ++size) {
            std::vector<char> buf(size + 4, '#');
            uint32_t n = 0;
            switch (nArgs) {
            case 1: n = boundedSprintf1(buf.data(), size, format.c_str(), p[0]); break;
            case 2: n = boundedSprintf2(buf.data(), size, format.c_str(), p[0], p[1]); break;
            case 3: n = boundedSprintf3(buf.data(), size, format.c_str(), p[0], p[1], p[2]); break;
            case 4: n = boundedSprintf4(buf.data(), size, format.c_str(), p[0], p[1], p[2], p[3]); break;
            case 5: n = boundedSprintf5(buf.data(), size, format.c_str(), p[0], p[1], p[2], p[3], p[4]); break;
            case 6: n = boundedSprintf6(buf.data(), size, format.c_str(), p[0], p[1], p[2], p[3], p[4], p[5]); break;
            default:
                n = boundedSprintf7(buf.data(), size, format.c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
                break;
            }
            const uint32_t keep = size ? std::min<uint32_t>(size - 1, (uint32_t)want.size()) : 0;
            ASSERT_EQ(n, keep) << "size " << size;
            if (size) {
                ASSERT_EQ(std::string(buf.data()), want.substr(0, keep)) << "size " << size;
            }
            for (uint32_t i = size; i < size + 4; ++i)
                ASSERT_EQ(buf[i], '#') << "wrote past the buffer at size " << size;
        }
    }
}

// One scan: our outputs side by side with sscanf's. Conversions are read from the format.
struct ScanResult {
    int count = 0;
    std::string values[4];
};

ScanResult scanOurs(const char *text, const char *format)
{
    int32_t d[4] = {};
    uint8_t b[4] = {};
    orvane::StringBuffer s[4];
    void *outs[4];
    std::string letters;
    for (const char *f = format; *f; ++f) {
        if (*f != '%')
            continue;
        ++f;
        while (*f >= '0' && *f <= '9')
            ++f;
        letters += *f;
    }
    for (size_t k = 0; k < 4; ++k) {
        const char c = k < letters.size() ? letters[k] : 'd';
        outs[k] = c == 's' ? (void *)&s[k] : c == 'b' ? (void *)&b[k] : (void *)&d[k];
    }
    ScanResult r;
    r.count = boundedSscanf4(text, format, outs[0], outs[1], outs[2], outs[3]);
    for (int k = 0; k < r.count; ++k) {
        const char c = letters[(size_t)k];
        r.values[k] = c == 's'   ? std::string(s[k].getString())
                      : c == 'b' ? std::to_string(b[k])
                      : c == 'd' ? std::to_string(d[k])
                                 : std::to_string((uint32_t)d[k]);
    }
    return r;
}

ScanResult scanC(const char *text, const char *format)
{
    std::string cf;
    std::string letters;
    for (const char *f = format; *f; ++f) {
        if (*f != '%') {
            cf += *f;
            continue;
        }
        cf += '%';
        ++f;
        std::string width;
        while (*f >= '0' && *f <= '9')
            width += *f++;
        letters += *f;
        // A %Ns of ours reads exactly N characters: the C form is %Nc.
        cf += width + (*f == 'b' ? "hhu" : *f == 's' ? (width.empty() ? "s" : "c") : std::string(1, *f));
    }
    unsigned int n[4] = {};
    unsigned char b[4] = {};
    char s[4][64] = {};
    void *outs[4];
    for (size_t k = 0; k < 4; ++k) {
        const char c = k < letters.size() ? letters[k] : 'd';
        outs[k] = c == 's' ? (void *)s[k] : c == 'b' ? (void *)&b[k] : (void *)&n[k];
    }
    ScanResult r;
    r.count = std::sscanf(text, cf.c_str(), outs[0], outs[1], outs[2], outs[3]);
    if (r.count < 0)
        r.count = 0;
    for (int k = 0; k < r.count; ++k) {
        const char c = letters[(size_t)k];
        r.values[k] = c == 's'   ? std::string(s[k])
                      : c == 'b' ? std::to_string(b[k])
                      : c == 'd' ? std::to_string((int32_t)n[k])
                                 : std::to_string(n[k]);
    }
    return r;
}

TEST(BoundedFormatTest, ScanMatchesSscanf)
{
    const char *cases[][2] = {
        {"10:20:30", "%d:%d:%d"},
        {"10:20", "%d:%d:%d"},
        {"1a", "%d%d"},
        {"-17 +4", "%d %d"},
        {"2022 02 01", "%d%d%d"},
        {"20220201", "%04d%02d%02d"},
        {"100000", "%02d%02d%02d"},
        {"1f FF", "%x %X"},
        {"0777 8", "%o %o"},
        {"250 300", "%b %b"},
        {"Nov 6", "%s %d"},
        {"  \t12", "%u"},
        {"a\r\n  b", "%s %s"},
        {"key=val", "key=%s"},
        {"kex=val", "key=%s"},
        {"4294967295", "%u"},
        {"-2147483648", "%d"},
        {"12:34", "%d:%d:%d:%d"},
        {"abcdef", "%3s%s"},
        {"", "%d"},
        {"x", "%d"},
        {"08:49:37 1994", "%d:%d:%d %d"},
        {"5 ", "%d "},
        {"  5", " %d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " / " + c[1]);
        const ScanResult ours = scanOurs(c[0], c[1]);
        const ScanResult theirs = scanC(c[0], c[1]);
        ASSERT_EQ(ours.count, theirs.count);
        for (int k = 0; k < ours.count; ++k)
            EXPECT_EQ(ours.values[k], theirs.values[k]) << "conversion " << k;
    }
    // The variant's number of conversions bounds the scan.
    int32_t a = 0, b = 0;
    EXPECT_EQ(boundedSscanf1("1 2", "%d %d", &a), 1);
    EXPECT_EQ(boundedSscanf2("3 4", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 7);
    EXPECT_EQ(boundedSscanf1(nullptr, "%d", &a), 0);
    EXPECT_EQ(boundedSscanf1("1", "%d", nullptr), 0);
}

// Deliberate differences from sscanf, each named: what we do where the C scanner does more.
TEST(BoundedFormatTest, ScanDifferencesFromSscanf)
{
    struct Case {
        const char *name, *text, *format;
        int count;
        const char *first;
    } kScanDifferences[] = {
        // Only numbers skip leading blanks; a string starts where the text is.
        {"string does not skip blanks", " ab", "%s", 0, ""},
        // A width counts characters from the position, blanks included.
        {"width counts blanks", " 12", "%2d", 0, ""},
        // Hexadecimal has no 0x prefix and unsigned decimal no sign.
        {"no hex prefix", "0x1f", "%x", 1, "0"},
        {"no sign on unsigned", "-5", "%u", 0, ""},
        // Octal takes no width.
        {"octal width refused", "17", "%2o", 0, ""},
    };
    for (const Case &c : kScanDifferences) {
        SCOPED_TRACE(c.name);
        const ScanResult r = scanOurs(c.text, c.format);
        EXPECT_EQ(r.count, c.count);
        if (c.count && *c.first) {
            EXPECT_EQ(r.values[0], c.first);
        }
    }
}

}  // namespace
