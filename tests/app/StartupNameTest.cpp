// File-name rules of start-up: product code, product table, parts, version, release address,
// and the banner colour text.
#include <gtest/gtest.h>

#include "AppTestDoubles.h"
#include "BuildConfig.h"
#include "Resources.h"
#include "StartupName.h"

using namespace apptest;

namespace {

// The compiled-in table, with string 133 replaced by base.
std::function<const char16_t *(unsigned)> withBase(const char16_t *base)
{
    return [base](unsigned id) { return id == res::IDS_BASE_ADDRESS ? base : res::loadString(id); };
}

}  // namespace

TEST(DownloaderName, FileNameRules)
{
    struct Case {
        const char *path;
        unsigned error;
        const char *version;
        const char *address;  // after the base
    } cases[] = {
        {"C:\\Users\\x\\download_jtf_cs_full_2505.exe", 0, "2025 Version 25.05", "jtf/cs/full/2505/"},
        {"/home/x/download_jtf_cs_full_2505", 0, "2025 Version 25.05", "jtf/cs/full/2505/"},
        {"download_JTF_cs_2505", 0, "2025 Version 25.05", "JTF/cs/2505/"},
        {"download_ jtf _cs_2505", 0, "2025 Version 25.05", "jtf/cs/2505/"},
        {"download_jtf", res::IDS_UNKNOWN_PRODUCT, "", ""},
        {"downloadjtf_cs", res::IDS_UNKNOWN_PRODUCT, "", ""},
        {"download_xyz_cs_2505", res::IDS_UNKNOWN_PRODUCT, "", ""},
        {"download_jtf_", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs_2505_", 0, "2025 Version 25.05", "jtf/cs/2505/"},
        {"download_jtf_cs__2505", 0, "2025 Version 25.05", "jtf/cs//2505/"},
        {"download_jtf_cs_250", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs_25a5", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs_1912", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs_9101", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs_9001", 0, "2090 Version 90.01", "jtf/cs/9001/"},
        {"download_jtf_cs_2000", 0, "2020 Version 20.00", "jtf/cs/2000/"},
        {"download_jtf_cs_2513", 0, "2025 Version 25.13", "jtf/cs/2513/"},
        {"download_jtf_cs_2505 (1).exe", 0, "2025 Version 25.05", "jtf/cs/2505/"},
        {"download_jtf_cs_250512", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_2505", 0, "2025 Version 25.05", "jtf/2505/"},
        // A part is one folder of the address: no climbing, no query, fragment or escape.
        {"download_jtf_.._.._x_2505.exe", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs_ . _2505.exe", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_a?b_2505", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_cs#_2505", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_%2e%2e_2505", res::IDS_INVALID_FILENAME, "", ""},
        {"download_jtf_..a_2505.exe", 0, "2025 Version 25.05", "jtf/..a/2505/"},
        // The placeholder rows are rows like any other.
        {"download_code_2505", 0, "2025 Version 25.05", "code/2505/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        StartupValues v = parseProgramName(fileTitleOf(u16(c.path)), withBase(u"https://h.example/r/"));
        EXPECT_EQ(v.errorId, c.error);
        if (c.error)
            continue;
        EXPECT_EQ(u8(v.versionText), c.version);
        EXPECT_EQ(u8(v.releaseAddress), std::string("https://h.example/r/") + c.address);
        EXPECT_EQ(u8(v.productText),
                  (v.productCode == u"code" ? std::string("Product name") : std::string("Varnel Terrafolio")) + " " +
                      c.version);
    }
}

TEST(DownloaderName, SeparatorsInsidePartsAreDropped)
{
    StartupValues v = parseProgramName(u"download_jtf_a/b\\c_ x _2505", withBase(u"b/"));
    EXPECT_EQ(u8(v.releaseAddress), "b/jtf/abc/x/2505/");
    // What is left after dropping them is checked: "./." would climb.
    EXPECT_EQ(parseProgramName(u"download_jtf_./._2505", withBase(u"b/")).errorId, res::IDS_INVALID_FILENAME);
}

TEST(DownloaderName, BaseAddressGetsOneSlash)
{
    struct Case {
        const char16_t *base;
        const char *address;
    } cases[] = {
        {u"https://h.example/r/", "https://h.example/r/jtf/cs/2505/"},
        {u"https://h.example/r", "https://h.example/r/jtf/cs/2505/"},
        {u"", "jtf/cs/2505/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(u8(parseProgramName(u"download_jtf_cs_2505", withBase(c.base)).releaseAddress), c.address);
    }
}

TEST(DownloaderName, ProductTableRows)
{
    struct Case {
        const char *name;
        std::vector<const char16_t *> rows;  // ids 300.. ; the rest missing
        const char *product;  // empty: unknown product
    } cases[] = {
        {"row without comma skipped", {u"abc", u"abc,Second"}, "Second"},
        {"first match wins", {u"ABC,One", u"abc,Two"}, "One"},
        {"name trimmed", {u"abc,  Spaced Name \t"}, "Spaced Name"},
        {"empty name is unknown", {u"abc,   "}, ""},
        {"code compared untrimmed", {u" abc,Name"}, ""},
        {"row cut at 299 characters", {nullptr}, "x"},
        {"row 318 is never read",
         {u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"a,1",
          u"a,1", u"a,1", u"a,1", u"a,1", u"a,1", u"abc,Late"},
         ""},
    };
    std::u16string longRow = u"abc," + std::u16string(294, u'y') + u"xzzz";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto load = [&](unsigned id) -> const char16_t * {
            if (id == res::IDS_VERSION_FORMAT || id == res::IDS_BASE_ADDRESS)
                return res::loadString(id);
            size_t i = id - res::IDS_PRODUCT_FIRST;
            if (id < res::IDS_PRODUCT_FIRST || i >= c.rows.size())
                return nullptr;
            return c.rows[i] ? c.rows[i] : longRow.c_str();
        };
        StartupValues v = parseProgramName(u"dl_abc_2505", load);
        if (std::string(c.name) == "row cut at 299 characters") {
            ASSERT_EQ(v.errorId, 0u);
            EXPECT_EQ(v.productName.size(), 295u);
            EXPECT_EQ(v.productName.back(), u'x');
            continue;
        }
        EXPECT_EQ(u8(v.productName), c.product);
        EXPECT_EQ(v.errorId, *c.product ? 0u : res::IDS_UNKNOWN_PRODUCT);
    }
}

TEST(DownloaderName, TextColour)
{
    struct Case {
        const char *text;
        uint32_t colour;
    } cases[] = {
        {"255,255,255", 0xFFFFFF}, {"10,20", 0x00140A},       {"300,0,0", 44},  {"1,2,3", 0x030201}, {"", 0},
        {"x,5,y", 0x000500},       {" 7 , 8 , 9 ", 0x090807}, {"-1,0,0", 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTextColour(u16(c.text)), c.colour);
    }
}

TEST(DownloaderName, CompiledResources)
{
    EXPECT_EQ(u8(res::loadString(300)), "jtf,Varnel Terrafolio");
    for (unsigned id = 301; id <= 318; ++id)
        EXPECT_EQ(u8(res::loadString(id)), "code,Product name") << id;
    EXPECT_EQ(u8(res::loadString(res::IDS_TEXT_COLOUR)), "255,255,255");
    EXPECT_EQ(u8(res::loadString(res::IDS_BASE_ADDRESS)), DOWNLOADER_BASE_URL_UTF8);
    EXPECT_EQ(res::loadString(299), nullptr);
}
