// File handle, path helpers and file-name sanitising against a scratch folder: round trips,
// positioning, the open failures and their error kinds, locked-file retries, directories.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "services/FileSys.h"
#include "services/OrvaneHandle.h"
#include "services/platform/FilePlatform.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::logText;
using testsupport::randomBytes;
using testsupport::TempDir;

namespace {
struct Path : XString {
    explicit Path(const fs::path &p) { setFromUtf8(p.string().c_str()); }
};
}  // namespace

TEST(OrvaneHandle, ReadWriteRoundTripAndPositions)
{
    TempDir dir;
    const fs::path file = dir.path() / "data.bin";
    const auto bytes = randomBytes(150000, 7);
    _ovLogger log;
    {
        OrvaneHandle h;
        Path p(file);
        int kind = -1;
        ASSERT_TRUE(openForReadWriteWin32(h, p, true, kind, log)) << logText(log);
        EXPECT_EQ(kind, kOpenErrNone);
        uint64_t count = 99;
        ASSERT_TRUE(h.writeBytes(bytes.data(), 0, &count, log));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(h.writeBytes(nullptr, 5, &count, log));  // never reported as written
        ASSERT_TRUE(h.writeBytes(bytes.data(), static_cast<int64_t>(bytes.size()), &count, log));
        EXPECT_EQ(count, bytes.size());
        EXPECT_EQ(h.getFileSize64(&log), 150000);
        EXPECT_EQ(h.getFileSize32(&log), 150000u);
        EXPECT_EQ(h.getFilePointer(&log), 150000);
        ASSERT_TRUE(h.setFilePointerAbsolute(100, log));
        ASSERT_TRUE(h.setFilePointerRelative(-40, log));
        EXPECT_EQ(h.getFilePointer(&log), 60);
        unsigned char two[2];
        uint32_t got = 0;
        bool eof = true;
        ASSERT_TRUE(h.readBytes(two, 2, got, eof, log));
        EXPECT_EQ(got, 2u);
        EXPECT_FALSE(eof);
        EXPECT_EQ(two[0], bytes[60]);
        EXPECT_EQ(two[1], bytes[61]);
        ASSERT_TRUE(h.truncateAt(1000, log));
        EXPECT_EQ(h.getFileSize64(nullptr), 1000);
        ASSERT_TRUE(h.setFilePointerToEnd(log));
        EXPECT_EQ(h.getFilePointer(nullptr), 1000);
    }
    testsupport::writeFileBytes(file, bytes.data(), bytes.size());

    OrvaneHandle h;
    int kind = -1;
    ASSERT_TRUE(h.openForRead(Path(file), false, kind, log));
    std::vector<unsigned char> back(200000);
    uint32_t got = 0;
    bool eof = false;
    ASSERT_TRUE(h.readBytes(back.data(), 200000, got, eof, log));
    EXPECT_EQ(got, 150000u);
    EXPECT_TRUE(eof);
    back.resize(got);
    EXPECT_EQ(back, bytes);

    // Taking over itself changes nothing; taking over another leaves that one closed.
    h.takeHandle(h);
    EXPECT_TRUE(h.isHandleOpen());
    OrvaneHandle other;
    other.takeHandle(h);
    EXPECT_FALSE(h.isHandleOpen());
    EXPECT_TRUE(other.isHandleOpen());
    EXPECT_EQ(other.getFileSize64(nullptr), 150000);
}

TEST(OrvaneHandle, ClosedHandleAndNullBufferFailWithTheirMessages)
{
    _ovLogger log;
    OrvaneHandle h;
    unsigned char b[4];
    uint32_t got = 7;
    bool eof = true;
    EXPECT_FALSE(h.readBytes(nullptr, 4, got, eof, log));
    EXPECT_NE(logText(log).find("NULL buf pointer."), std::string::npos);
    EXPECT_FALSE(h.readBytes(b, 4, got, eof, log));
    EXPECT_NE(logText(log).find("No file is open."), std::string::npos);
    got = 7;
    EXPECT_TRUE(h.readBytes(b, 0, got, eof, log));  // nothing asked: succeeds before any file test
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(h.writeBytes(b, 4, nullptr, log));
    EXPECT_NE(logText(log).find("Failed to write because file is not open."), std::string::npos);
    EXPECT_EQ(h.getFileSize64(nullptr), -1);
    EXPECT_EQ(h.getFilePointer(nullptr), -1);
    EXPECT_FALSE(h.setFilePointerAbsolute(0, log));
}

TEST(OrvaneHandle, IntegerHelpers)
{
    char buf[66];
    EXPECT_EQ(clampToUint32(0x100000000ull), 0xFFFFFFFFu);
    EXPECT_EQ(clampToUint32(5), 5u);
    EXPECT_TRUE(exceeds32Bits(0x100000000ull));
    EXPECT_FALSE(exceeds32Bits(0xFFFFFFFFull));
    EXPECT_EQ(joinUint64(0x89abcdef, 0x01234567), 0x0123456789abcdefull);
    uint32_t lo = 0, hi = 0;
    splitUint64(0x0123456789abcdefull, lo, hi);
    EXPECT_EQ(lo, 0x89abcdefu);
    EXPECT_EQ(hi, 0x01234567u);
    const struct {
        int64_t v;
        int radix;
        const char *want;
    } cases[] = {
        {255, 16, "ff"},
        {-42, 10, "-42"},
        {0, 10, "0"},
        {5, 2, "101"},
        {35, 36, "z"},
        {INT64_MIN, 10, "-9223372036854775808"},
        {INT64_MAX, 16, "7fffffffffffffff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_STREQ(int64ToStringRadix(c.v, buf, c.radix), c.want);
        if (c.radix == 10) {
            EXPECT_EQ(atoi64(c.want), c.v);
        }
    }
    orvane::StringBuffer sb("x");
    EXPECT_TRUE(int64ToDecimalSb(-1234567890123, sb));
    EXPECT_STREQ(sb.getString(), "x-1234567890123");
}

TEST(FileAccess, ReadsWindowsAndFailsPastTheEnd)
{
    TempDir dir;
    const fs::path file = dir.path() / "w.bin";
    const auto bytes = randomBytes(5000, 3);
    testsupport::writeFileBytes(file, bytes.data(), bytes.size());
    _ovLogger log;
    FileAccess fa;
    EXPECT_FALSE(fa.openFileAccess("", false, log));
    ASSERT_TRUE(fa.openFileAccess(file.string().c_str(), false, log));
    DataBuffer out;
    ASSERT_TRUE(fa.readAt(1000, 100, out, log));
    ASSERT_EQ(out.getSize(), 100u);
    EXPECT_TRUE(std::equal(bytes.begin() + 1000, bytes.begin() + 1100, out.getData()));
    EXPECT_EQ(fa.m_position, 1100);
    ASSERT_TRUE(fa.readAt(1100, 10, out, log));
    EXPECT_TRUE(std::equal(bytes.begin() + 1100, bytes.begin() + 1110, out.getData()));
    EXPECT_FALSE(fa.readAt(4990, 20, out, log));
    EXPECT_NE(logText(log).find("File access error: did not read full requested amount of data."), std::string::npos);
    // The short read still advanced the cached position by the full request.
    EXPECT_EQ(fa.m_position, 5010);
    ASSERT_TRUE(fa.readAt(0, 4, out, log));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, out.getData()));
}

TEST(FileSys, OpenFailuresReportTheirKinds)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    testsupport::writeFileBytes(dir.path() / "plain", "x", 1);
    const struct {
        const char *name;
        fs::path path;
        bool read, write;
        int kind;
    } cases[] = {
        {"missing file for reading", dir.path() / "nope.txt", true, false, kOpenErrNotFound},
        {"missing folder for writing", dir.path() / "nodir" / "f.txt", false, true, kOpenErrNotFound},
        {"folder for reading", dir.path() / "sub", true, false, kOpenErrAccess},
        {"folder for writing", dir.path() / "sub", true, true, kOpenErrAccess},
        {"file used as a folder", dir.path() / "plain" / "x", true, false, kOpenErrNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        Path p(c.path);
        int kind = -1;
        OrvaneHandle *h = openFileWin32(p, c.read, c.write, false, false, false, kind, log);
        EXPECT_EQ(h, nullptr);
        delete h;
        EXPECT_EQ(kind, c.kind);
        std::string text = logText(log);
        EXPECT_NE(text.find("windowsError"), std::string::npos) << text;
        EXPECT_NE(text.find("localWindowsFilePath"), std::string::npos);
    }
}

TEST(FileSys, LockedFileIsRetriedThenReportedAsSharingViolation)
{
    TempDir dir;
    const fs::path file = dir.path() / "locked.bin";
    testsupport::writeFileBytes(file, "abc", 3);
    _ovLogger log;
    OrvaneHandle holder;
    Path p(file);
    int kind = -1;
    ASSERT_TRUE(openForReadWriteWin32(holder, p, true, kind, log));

    uint32_t sysError = 0;
    auto start = std::chrono::steady_clock::now();
    OrvaneHandle *h =
        createFileWithRetry(file.string().c_str(), true, false, false, FileCreation::OpenExisting, sysError, &log);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sysError, kSysErrSharingViolation);
    // Three retries 50 ms apart.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 140);
    std::string text = logText(log);
    EXPECT_NE(text.find("Failed to open file (3)"), std::string::npos);
    EXPECT_NE(text.find("filePath"), std::string::npos);
    EXPECT_NE(text.find("osErrorInfo"), std::string::npos);

    h = openFileForRead(p, false, true, kind, log);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(kind, kOpenErrAccess);
    holder.closeHandle();
    h = openFileForRead(p, false, true, kind, log);
    ASSERT_NE(h, nullptr);
    delete h;
}

TEST(FileSys, ReadOnlyFileOpensForWriting)
{
    TempDir dir;
    const fs::path file = dir.path() / "ro.txt";
    testsupport::writeFileBytes(file, "old", 3);
    ASSERT_TRUE(setFileAttributesUtf8(file.string().c_str(), kFileAttrReadOnly));
    EXPECT_EQ(getFileAttributesUtf8(file.string().c_str()) & kFileAttrReadOnly, kFileAttrReadOnly);
    _ovLogger log;
    ASSERT_TRUE(writeEntireFileUtf8(file.string().c_str(), reinterpret_cast<const unsigned char *>("new!"), 4, log))
        << logText(log);
    auto back = testsupport::readFileBytes(file);
    EXPECT_EQ(std::string(back.begin(), back.end()), "new!");
}

TEST(FileSys, ExistenceDirectoriesDeleteAndMove)
{
    TempDir dir;
    const fs::path file = dir.path() / "f.txt";
    testsupport::writeFileBytes(file, "1", 1);
    const struct {
        const char *name;
        fs::path path;
        bool exists;
    } cases[] = {
        {"file", file, true},
        {"folder", dir.path(), true},
        {"missing", dir.path() / "g.txt", false},
        {"missing folder", dir.path() / "nodir" / "g.txt", false},
        {"under a file", file / "g.txt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool unable = true;
        EXPECT_EQ(checkFileExists(c.path.string().c_str(), nullptr, &unable), c.exists);
        EXPECT_FALSE(unable);
    }
    EXPECT_FALSE(checkFileExists("", nullptr, nullptr));

    _ovLogger log;
    ExtPtrArraySb created;
    created.m_ownsObjects = true;
    const fs::path deep = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(ensureDir(deep.string().c_str(), &created, log)) << logText(log);
    EXPECT_TRUE(fs::is_directory(deep));
    ASSERT_EQ(created.getSize(), 3);
    EXPECT_EQ(std::string(created.sbAt(0)->getString()), (dir.path() / "a").string() + "D");
    EXPECT_EQ(std::string(created.sbAt(2)->getString()), deep.string() + "D");
    EXPECT_TRUE(ensureDir(deep.string().c_str(), nullptr, log));
    EXPECT_FALSE(ensureDir((file / "x").string().c_str(), nullptr, log));
    EXPECT_NE(logText(log).find("Cannot ensure directory existence"), std::string::npos);

    orvane::StringBuffer work;
    EXPECT_TRUE(ensureFile("bare-name.txt", work, log));
    EXPECT_FALSE(fs::exists("bare-name.txt"));
    EXPECT_TRUE(ensureFile((dir.path() / "x" / "y" / "f.bin").string().c_str(), work, log));
    EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));

    Path missing(dir.path() / "none");
    EXPECT_TRUE(deleteFileWin32(missing, log));
    Path dirAsFile(dir.path() / "a");
    EXPECT_FALSE(deleteFileWin32(dirAsFile, log));
    EXPECT_NE(logText(log).find("failedToDeleteFilepath"), std::string::npos);

    testsupport::writeFileBytes(dir.path() / "g.txt", "2", 1);
    Path from(file), to(dir.path() / "g.txt");
    EXPECT_FALSE(moveFileX(from, to, log));  // the target exists
    Path to2(dir.path() / "h.txt");
    EXPECT_TRUE(moveFileX(from, to2, log));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(deleteFileWithRetry((dir.path() / "h.txt").string().c_str(), log));
    EXPECT_FALSE(fs::exists(dir.path() / "h.txt"));

    bool ok = false;
    EXPECT_EQ(getFileSize64Utf8((dir.path() / "g.txt").string().c_str(), log, ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(getFileSize64Utf8((dir.path() / "zz").string().c_str(), log, ok), 0);
    EXPECT_FALSE(ok);
}

TEST(FileSys, WholeFileWritesAndAppends)
{
    TempDir dir;
    const fs::path file = dir.path() / "w.txt";
    _ovLogger log;
    Path p(file);
    EXPECT_TRUE(appendBytesToFile(p, reinterpret_cast<const unsigned char *>("x"), 0, log));
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(writeEntireFileX(p, nullptr, 0, log));
    EXPECT_EQ(fs::file_size(file), 0u);
    ASSERT_TRUE(writeEntireFileX(p, reinterpret_cast<const unsigned char *>("hello"), 5, log));
    ASSERT_TRUE(appendBytesToFile(p, reinterpret_cast<const unsigned char *>(" world"), 6, log));
    auto back = testsupport::readFileBytes(file);
    EXPECT_EQ(std::string(back.begin(), back.end()), "hello world");
    ASSERT_TRUE(writeFileWithHeader(p, reinterpret_cast<const unsigned char *>("H:"), 2,
                                    reinterpret_cast<const unsigned char *>("body"), 4, log));
    back = testsupport::readFileBytes(file);
    EXPECT_EQ(std::string(back.begin(), back.end()), "H:body");
    XString empty;
    EXPECT_FALSE(writeEntireFileX(empty, reinterpret_cast<const unsigned char *>("a"), 1, log));
    Path bad(dir.path() / "nodir" / "f");
    EXPECT_FALSE(writeEntireFileX(bad, reinterpret_cast<const unsigned char *>("a"), 1, log));
    EXPECT_NE(logText(log).find("Failed to write complete file (7)"), std::string::npos);
}

TEST(FileSys, SanitisingFileNames)
{
    const struct {
        const char *in;
        bool devices;
        const char *want;
    } cases[] = {
        {"summary-report:final.txt", false, "summary-report_final.txt"},
        {"C:\\x\\a:b", false, "C:\\x\\a_b"},
        {"notes:1.txt", false, "notes:1.txt"},
        {":lead", false, ":lead"},
        {"a|b?c*d<e>f\"g", false, "a_b_c_d_e_f_g"},
        {"\\\\?\\C:\\a?b", false, "\\\\?\\C:\\a_b"},
        {"line\r\nbreak", false, "linebreak"},
        {"dir/con.txt", true, "dir/_con.txt"},
        {"dir/con.txt", false, "dir/con.txt"},
        {"con.txt", true, "_con.txt"},
        {"d\\lpt1.log", true, "d\\_lpt1.log"},
        {"x/COM3.dat", true, "x/_COM3.dat"},
        {"x/clock$.a", true, "x/_clock$.a"},
        {"x/console.txt", true, "x/console.txt"},
        {"x/com.txt", true, "x/com.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        orvane::StringBuffer sb(c.in);
        sanitizeWindowsFileName(sb, c.devices, nullptr);
        EXPECT_STREQ(sb.getString(), c.want);
    }
    _ovLogger log;
    orvane::StringBuffer sb("summary-report:final.txt");
    sanitizeWindowsFileName(sb, false, &log);
    std::string text = logText(log);
    EXPECT_NE(text.find("The : character is not allowed in Windows filenames."), std::string::npos);
    EXPECT_NE(text.find("modifiedFilename"), std::string::npos);
}

TEST(FileSys, OpeningForWritingCreatesTheSanitisedName)
{
    TempDir dir;
    _ovLogger log;
    Path p(dir.path() / "summary-report:final.txt");
    ASSERT_TRUE(writeEntireFileX(p, reinterpret_cast<const unsigned char *>("z"), 1, log));
    EXPECT_TRUE(fs::exists(dir.path() / "summary-report_final.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "summary-report:final.txt"));
}

TEST(OrvaneHandle, LargeWritesAndSizesBeyond32Bits)
{
    TempDir dir;
    const fs::path file = dir.path() / "big.bin";
    const auto bytes = randomBytes(25000003, 11);
    _ovLogger log;
    OrvaneHandle h;
    Path p(file);
    int kind = -1;
    ASSERT_TRUE(openForReadWriteWin32(h, p, true, kind, log));
    uint64_t count = 0;
    // Three system writes: 10,000,000, 10,000,000 and 5,000,003 bytes.
    ASSERT_TRUE(h.writeBytes(bytes.data(), static_cast<int64_t>(bytes.size()), &count, log));
    EXPECT_EQ(count, bytes.size());
    ASSERT_TRUE(h.setFilePointerAbsolute(9999999, log));
    unsigned char two[2];
    uint32_t got = 0;
    bool eof = false;
    ASSERT_TRUE(h.readBytes(two, 2, got, eof, log));
    EXPECT_EQ(two[0], bytes[9999999]);
    EXPECT_EQ(two[1], bytes[10000000]);

    // A sparse 5 GiB file: the full size in 64 bits, its low half in 32.
    const uint64_t five = 5ull << 30;
    ASSERT_TRUE(h.truncateAt(five, log));
    EXPECT_EQ(h.getFileSize64(&log), static_cast<int64_t>(five));
    EXPECT_EQ(h.getFileSize32(&log), static_cast<uint32_t>(five));
    ASSERT_TRUE(h.setFilePointerAbsolute(five - 1, log));
    EXPECT_EQ(h.getFilePointer(&log), static_cast<int64_t>(five - 1));
    ASSERT_TRUE(h.readBytes(two, 2, got, eof, log));
    EXPECT_EQ(got, 1u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(two[0], 0);
}

TEST(OrvaneHandle, RuntimeStreamBranch)
{
    TempDir dir;
    const fs::path file = dir.path() / "stream.bin";
    const auto bytes = randomBytes(70000, 13);
    _ovLogger log;
    OrvaneHandle h;
    h.m_stream = std::fopen(file.string().c_str(), "w+b");
    ASSERT_NE(h.m_stream, nullptr);
    ASSERT_TRUE(h.isHandleOpen());
    uint64_t count = 0;
    ASSERT_TRUE(h.writeBytes(bytes.data(), static_cast<int64_t>(bytes.size()), &count, log));
    EXPECT_EQ(count, bytes.size());
    EXPECT_EQ(h.getFileSize64(&log), 70000);
    EXPECT_EQ(h.getFileSize32(&log), 70000u);
    ASSERT_TRUE(h.setFilePointerAbsolute(100, log));
    ASSERT_TRUE(h.setFilePointerRelative(-50, log));
    EXPECT_EQ(h.getFilePointer(&log), 50);
    std::vector<unsigned char> back(100000);
    uint32_t got = 0;
    bool eof = false;
    ASSERT_TRUE(h.readBytes(back.data(), 100000, got, eof, log));
    EXPECT_EQ(got, 69950u);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(std::equal(bytes.begin() + 50, bytes.end(), back.begin()));
    ASSERT_TRUE(h.setFilePointerToEnd(log));
    EXPECT_EQ(h.getFilePointer(&log), 70000);
    EXPECT_FALSE(h.truncateAt(10, log));
    EXPECT_NE(logText(log).find("Failed to truncate file"), std::string::npos);
    h.closeHandle();
    EXPECT_EQ(h.m_stream, nullptr);
    EXPECT_FALSE(h.isHandleOpen());
}
