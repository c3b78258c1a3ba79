// Formatting of the dialog's texts, the time-left estimate and the banner layout.
#include <gtest/gtest.h>

#include "AppTestDoubles.h"
#include "Panel.h"
#include "TransferRate.h"

using namespace apptest;

TEST(DownloaderText, Format)
{
    struct Case {
        std::u16string fmt;
        std::initializer_list<wtext::FmtArg> args;
        const char *out;
    } cases[] = {
        {u"%02d:%02d:%02d %s", {1, 2, 3, u"x"}, "01:02:03 x"},
        {u"%04d Version %02d.%02d", {2025, 25, 5}, "2025 Version 25.05"},
        {u"Downloading: %s (%d%%)", {u"a.bin", 40}, "Downloading: a.bin (40%)"},
        {u"Errore %u avviando %s", {4294967295u, u"/x"}, "Errore 4294967295 avviando /x"},
        {u"%s", {static_cast<const char16_t *>(nullptr)}, "(null)"},
        {u"%.1f hrs", {0.99972}, "1.0 hrs"},
        {u"%d/%d", {-3}, "-3/"},
        {u"%05d|%-4d|%3s", {-42, 7, u"ab"}, "-0042|7   | ab"},
        {u"100%", {}, "100"},
        {u"%s%s", {u"\U0001F600", u"é"}, "\xF0\x9F\x98\x80\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(u8(wtext::format(c.fmt, c.args)), c.out);
    }
    EXPECT_EQ(wtext::format(u"%s", {std::u16string(70000, u'a')}).size(), wtext::kMaxFormatted);
}

TEST(DownloaderText, NumberScanning)
{
    struct Case {
        const char *text;
        int i;
        long long i64;
    } cases[] = {
        {"42", 42, 42},
        {"  \t17x", 17, 17},
        {"+5", 5, 5},
        {"-8", -8, -8},
        {"", 0, 0},
        {"x1", 0, 0},
        {"- 1", 0, 0},
        {"4294967296", 2147483647, 4294967296LL},
        {"-99999999999", -2147483647 - 1, -99999999999LL},
        {"99999999999999999999", 2147483647, 9223372036854775807LL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wtext::toInt(u16(c.text)), c.i);
        EXPECT_EQ(wtext::toInt64(u16(c.text)), c.i64);
    }
}

namespace {

// Feeds samples of 2 s and 2 MiB (1 MiB/s) until 12 s are sampled, then one sample at current.
std::u16string suffixAtOneMiBPerSecond(uint64_t mibLeft)
{
    TransferRate rate;
    const uint64_t mib = 1 << 20;
    uint32_t now = 1000;
    uint64_t current = 0;
    rate.restart(now, 0);
    for (int i = 0; i < 6; ++i) {
        now += 2000;
        current += 2 * mib;
        rate.update(now, current, current + mibLeft * mib + 12 * mib);
    }
    return rate.update(now, current, current + mibLeft * mib);
}

}  // namespace

TEST(DownloaderText, TimeLeft)
{
    struct Case {
        uint64_t mibLeft;
        const char *suffix;
    } cases[] = {
        {100, ", 2 mins left"},   {200, ", 3 mins left"},   {30, ", 30 secs left"},
        {3599, ", 1.0 hrs left"}, {7200, ", 2.0 hrs left"}, {121, ", 2 mins left"},
        {61, ", 2 mins left"},    {60, ", 60 secs left"},   {0, ", 0 secs left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mibLeft);
        EXPECT_EQ(u8(suffixAtOneMiBPerSecond(c.mibLeft)), c.suffix);
    }
}

TEST(DownloaderText, TimeLeftNeedsTenSecondsAndARate)
{
    const uint64_t mib = 1 << 20;
    TransferRate rate;
    rate.restart(0, 0);
    // 10 s sampled is not more than 10: no estimate yet.
    for (uint32_t t = 2000; t <= 10000; t += 2000)
        EXPECT_TRUE(rate.update(t, t / 1000 * mib, 100 * mib).empty());
    EXPECT_FALSE(rate.update(12000, 12 * mib, 100 * mib).empty());

    // Samples closer than a second apart are not taken.
    TransferRate quick;
    quick.restart(0, 0);
    quick.update(1000, mib, 100 * mib);
    EXPECT_EQ(quick.secondsSampled(), 0.0f);
    quick.update(1001, mib, 100 * mib);
    EXPECT_FLOAT_EQ(quick.secondsSampled(), 1.001f);

    // 0.01 MiB/s is not above 0.01: no estimate.
    TransferRate slow;
    slow.restart(0, 0);
    uint64_t cur = 0;
    for (uint32_t t = 0; t < 20;) {
        t += 2;
        cur += static_cast<uint64_t>(0.02 * mib);
        slow.update(t * 1000, cur, 1000 * mib);
    }
    EXPECT_GT(slow.secondsSampled(), 10.0f);
    EXPECT_TRUE(slow.update(20000, cur, 1000 * mib).empty());

    // Beyond 60 s the samples fade: both sums are divided by 30.
    TransferRate fade;
    fade.restart(0, 0);
    for (uint32_t t = 2000; t <= 62000; t += 2000)
        fade.update(t, t / 1000 * mib, 1000 * mib);
    EXPECT_LT(fade.secondsSampled(), 60.0f);
    EXPECT_FLOAT_EQ(fade.mibSampled() / fade.secondsSampled(), 1.0f);
}

TEST(DownloaderText, PanelLayout)
{
    struct Case {
        const char *text;
        size_t columns;
        std::vector<std::string> lines;
    } cases[] = {
        {"Varnel Terrafolio 2025 Version 25.05", 24, {" Varnel Terrafolio 2025", "     Version 25.05"}},
        {"R&D Tools", 24, {"       R&D Tools"}},
        {"abcdefghij", 4, {"abcd", "efgh", " ij"}},
        {"", 24, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PanelCtrl p;
        p.setText(u16(c.text));
        std::vector<std::string> got;
        for (const auto &l : p.layout(c.columns))
            got.push_back(u8(l));
        EXPECT_EQ(got, c.lines);
    }
}
