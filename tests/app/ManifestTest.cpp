// The manifest reader (encodings, line ends, line limit, counts, numbers, unsafe names) and the
// file checksum, the latter compared with an independent computation in python3.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "AppTestDoubles.h"
#include "Manifest.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

std::string utf16le(const std::u16string &s, bool bom = true)
{
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// %XX sequences back to bytes; the text must hold nothing but unreserved characters and them.
std::string percentDecoded(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            return "<not encoded: " + s + ">";
        }
    }
    return out;
}

struct Row {
    std::string name;
    uint32_t size, checksum;
};

}  // namespace

TEST(DownloaderManifest, Reading)
{
    std::string longName(295, 'n');
    struct Case {
        const char *label;
        std::string bytes;
        ManifestResult result;
        std::vector<Row> rows;
    } cases[] = {
        {"ansi crlf",
         "Files=2\r\nsetup.exe=1048576,3456789012\r\ndata.bin=5,7\r\n",
         ManifestResult::Read,
         {{"setup.exe", 1048576, 3456789012u}, {"data.bin", 5, 7}}},
        {"upper case, lf", "FILES=1\nx=1,2\n", ManifestResult::Read, {{"x", 1, 2}}},
        {"blank before count", "Files= 2\na=1,1\nb=2,2", ManifestResult::Read, {{"a", 1, 1}, {"b", 2, 2}}},
        {"count with tail", "Files=2x\na=1,1\nb=2,2\n", ManifestResult::Read, {{"a", 1, 1}, {"b", 2, 2}}},
        {"lines after the count ignored", "Files=1\na=1,1\ngarbage\n", ManifestResult::Read, {{"a", 1, 1}}},
        {"lone cr", "Files=2\ra=1,1\rb=2,2\r", ManifestResult::Read, {{"a", 1, 1}, {"b", 2, 2}}},
        {"cr then text", "Files=1\r\r\na=1,1\n", ManifestResult::Malformed, {}},
        {"blanks in the name", "Files=1\n my file.exe =12,34\n", ManifestResult::Read, {{" my file.exe ", 12, 34}}},
        {"largest numbers", "Files=1\na=4294967295,4294967295\n", ManifestResult::Read,
         {{"a", 4294967295u, 4294967295u}}},
        // Sizes and checksums are plain digits in 32 bits: anything else is a damaged manifest.
        {"size wraps to zero", "Files=1\na=4294967296,1\n", ManifestResult::Malformed, {}},
        {"size wraps to 42", "Files=1\na=4294967338,1\n", ManifestResult::Malformed, {}},
        {"checksum wraps", "Files=1\na=7,4294967297\n", ManifestResult::Malformed, {}},
        {"negative checksum", "Files=1\na=7,-4294963618\n", ManifestResult::Malformed, {}},
        {"negative size", "Files=1\na=-1,0\n", ManifestResult::Malformed, {}},
        {"size overflows int64", "Files=1\na=99999999999999999999,5\n", ManifestResult::Malformed, {}},
        {"size with junk", "Files=1\na=42abc,5\n", ManifestResult::Malformed, {}},
        {"blanks around the size", "Files=1\na= 42 ,5\n", ManifestResult::Malformed, {}},
        {"checksum with junk", "Files=1\na=42,5x\n", ManifestResult::Malformed, {}},
        {"plus sign", "Files=1\na=+42,5\n", ManifestResult::Malformed, {}},
        {"empty checksum", "Files=1\na=42,\n", ManifestResult::Malformed, {}},
        {"size zero", "Files=1\na=0,5\n", ManifestResult::Malformed, {}},
        {"name with equals", "Files=1\na=b=5,6\n", ManifestResult::Malformed, {}},
        {"no equals", "Files=1\nabc\n", ManifestResult::Malformed, {}},
        {"no comma", "Files=1\na=5\n", ManifestResult::Malformed, {}},
        {"comma only before equals", "Files=1\na,b=5\n", ManifestResult::Malformed, {}},
        {"count beyond lines", "Files=3\na=1,1\nb=2,2\n", ManifestResult::Malformed, {{"a", 1, 1}, {"b", 2, 2}}},
        {"count zero", "Files=0\na=1,1\n", ManifestResult::NoList, {}},
        {"count negative", "Files=-2\na=1,1\n", ManifestResult::NoList, {}},
        {"other keyword", "Filez=1\na=1,1\n", ManifestResult::NoList, {}},
        {"empty file", "", ManifestResult::NoList, {}},
        {"one byte", "F", ManifestResult::NoList, {}},
        {"utf-8 mark is ansi",
         "\xEF\xBB\xBF"
         "Files=1\na=1,1\n",
         ManifestResult::NoList,
         {}},
        {"utf-16be is ansi", "\xFE\xFF" + std::string("\0F\0i\0l\0e\0s\0=\0001\0\n", 16), ManifestResult::NoList, {}},
        {"ansi high byte", "Files=1\n\x80\xE9.exe=3,4\n", ManifestResult::Read, {{"\xE2\x82\xAC\xC3\xA9.exe", 3, 4}}},
        {"utf-16le",
         utf16le(u"Files=2\r\nnamé.exe=3,294\r\n€=1,2"),
         ManifestResult::Read,
         {{"nam\xC3\xA9.exe", 3, 294}, {"\xE2\x82\xAC", 1, 2}}},
        {"utf-16le odd last byte", utf16le(u"Files=1\na=1,2") + "\x33", ManifestResult::Read, {{"a", 1, 2}}},
        {"utf-16le without mark is ansi", utf16le(u"Files=1\na=1,2\n", false), ManifestResult::NoList, {}},
        // 299 characters are kept; the rest of the line is read as the next line.
        {"long line cut", "Files=1\n" + longName + "=9,87\n", ManifestResult::Read, {{longName, 9, 8}}},
        {"long line rest is next line",
         "Files=2\n" + longName + "=9,8" + "z=1,1\n",
         ManifestResult::Read,
         {{longName, 9, 8}, {"z", 1, 1}}},
        {"dots are a name", "Files=1\n...=1,1\n", ManifestResult::Read, {{"...", 1, 1}}},
        {"absolute name", "Files=2\na=1,1\n/etc/passwd=1,1\n", ManifestResult::Malformed, {{"a", 1, 1}}},
        {"parent name", "Files=1\n..=1,1\n", ManifestResult::Malformed, {}},
        {"current name", "Files=1\n.=1,1\n", ManifestResult::Malformed, {}},
        {"empty name", "Files=1\n=1,1\n", ManifestResult::Malformed, {}},
        {"climbing name", "Files=1\n../x=1,1\n", ManifestResult::Malformed, {}},
        {"folder name", "Files=1\nsub/x=1,1\n", ManifestResult::Malformed, {}},
        {"backslash name", "Files=1\n..\\x=1,1\n", ManifestResult::Malformed, {}},
        {"nul in name", utf16le(std::u16string(u"Files=1\na") + u'\0' + u"b=1,1\n"), ManifestResult::Malformed, {}},
    };
    testsupport::TempDir tmp;
    fs::path file = tmp.path() / "manifest.dat";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::writeFileBytes(file, c.bytes.data(), c.bytes.size());
        std::vector<FileEntry> list;
        EXPECT_EQ(readManifest(u16(file.string()), u"https://h/r/", u"/dl/", list), c.result);
        ASSERT_EQ(list.size(), c.rows.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(u8(list[i].name), c.rows[i].name);
            EXPECT_EQ(list[i].size, c.rows[i].size);
            EXPECT_EQ(list[i].checksum, c.rows[i].checksum);
            const std::string address = u8(list[i].address);
            ASSERT_EQ(address.rfind("https://h/r/", 0), 0u) << address;
            EXPECT_EQ(percentDecoded(address.substr(12)), c.rows[i].name);
            EXPECT_EQ(u8(list[i].localPath), "/dl/" + c.rows[i].name);
            EXPECT_FALSE(list[i].done);
            EXPECT_EQ(list[i].attempts, 0);
        }
    }
    std::vector<FileEntry> list;
    EXPECT_EQ(readManifest(u16((tmp.path() / "absent").string()), u"", u"", list), ManifestResult::CannotOpen);
}

TEST(DownloaderManifest, ChecksumExamples)
{
    struct Case {
        const char *label;
        std::string bytes;
        uint32_t size, checksum;
    } cases[] = {
        {"abc", "abc", 3, 294},
        {"zero five zero", std::string("\0\5\0", 3), 3, 7},
        {"three zeros", std::string(3, '\0'), 3, 3},
        {"empty", "", 0, 0},
    };
    testsupport::TempDir tmp;
    fs::path file = tmp.path() / "f";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::writeFileBytes(file, c.bytes.data(), c.bytes.size());
        uint32_t sum = 99;
        bool closing = false;
        EXPECT_EQ(fileChecksum(u16(file.string()), sum, closing), c.size);
        EXPECT_EQ(sum, c.checksum);
    }
    uint32_t sum = 99;
    bool closing = false;
    EXPECT_EQ(fileChecksum(u16((tmp.path() / "absent").string()), sum, closing), 0u);
    EXPECT_EQ(sum, 0u);
}

TEST(DownloaderManifest, ChecksumMatchesPython)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not found";
    const unsigned seed = 20250501;
    std::mt19937 rng(seed);
    testsupport::TempDir tmp;
    // Around the 16 KiB chunk and 4 KiB read sizes, with runs of zeros so offsets count.
    const std::vector<size_t> sizes = {1, 4095, 4096, 4097, 16383, 16384, 16385, 100000, 300001};
    std::string paths;
    for (size_t n : sizes) {
        std::string bytes(n, '\0');
        for (char &c : bytes)
            c = (rng() % 4 == 0) ? 0 : static_cast<char>(rng());
        fs::path file = tmp.path() / ("f" + std::to_string(n));
        testsupport::writeFileBytes(file, bytes.data(), bytes.size());
        paths += " '" + file.string() + "'";
    }
    auto r = testsupport::runCommand("python3 -c \"import sys\nfor p in sys.argv[1:]:\n d=open(p,'rb').read()\n "
                                     "print(sum((b if b else k) for k,b in enumerate(d)) & 0xffffffff)\"" +
                                     paths);
    ASSERT_EQ(r.exitCode, 0);
    std::string mine;
    for (size_t n : sizes) {
        uint32_t sum = 0;
        bool closing = false;
        EXPECT_EQ(fileChecksum(u16((tmp.path() / ("f" + std::to_string(n))).string()), sum, closing), n);
        mine += std::to_string(sum) + "\n";
    }
    EXPECT_EQ(mine, r.out) << "seed " << seed;
}

TEST(DownloaderManifest, ChecksumStopsWhenClosing)
{
    testsupport::TempDir tmp;
    fs::path file = tmp.path() / "f";
    std::string bytes(20000, 'x');
    testsupport::writeFileBytes(file, bytes.data(), bytes.size());
    uint32_t sum = 0;
    bool closing = true;
    EXPECT_EQ(fileChecksum(u16(file.string()), sum, closing), 0u);
    EXPECT_EQ(sum, 0u);
}
