// Gzip bodies against python3's gzip module and the gzip command in both directions, the
// header reader's field handling and messages, the trailer check, and in-place file gunzip.
#include "http/message/HttpGzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "text/ZipCRC.h"

namespace {

using Bytes = std::string;

Bytes str(const DataBuffer &d) { return Bytes((const char *)d.getData(), d.getSize()); }

Bytes ourGzip(const Bytes &in, int level = 6)
{
    DataBuffer out;
    _ovLogger log;
    DataBuffer src;
    src.append(in.data(), (uint32_t)in.size());
    EXPECT_TRUE(gzipSource(src, level, out, log, nullptr)) << testsupport::logText(log);
    return str(out);
}

bool ourGunzip(const Bytes &gz, Bytes &out, std::string *logOut = nullptr)
{
    DataBuffer in, o;
    in.append(gz.data(), (uint32_t)gz.size());
    _ovLogger log;
    const bool ok = unGzipBuffer(in, o, log, nullptr);
    out = str(o);
    if (logOut)
        *logOut = testsupport::logText(log);
    return ok;
}

// Texts that compress well, random bytes, an empty body, and sizes around the window.
std::vector<Bytes> sampleInputs()
{
    std::vector<Bytes> v;
    v.push_back("");
    v.push_back("abc");
    Bytes text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + std::to_string(i % 977) + " of a response body\r\n";
    v.push_back(text);
    const auto r = testsupport::randomBytes(70000, 0x6A1Bu);
    v.push_back(Bytes(r.begin(), r.end()));
    v.push_back(Bytes(32768, 'z'));
    return v;
}

}  // namespace

TEST(HttpGzip, GzipSourceWritesTheFixedHeaderAndTrailer)
{
    const Bytes gz = ourGzip("abc");
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(testsupport::toHex(gz.data(), 10), "1f8b080000000000000b");
    const uint32_t crc = ZipCRC::crc32Buffer((const unsigned char *)"abc", 3);
    EXPECT_EQ(crc, 0x352441C2u);  // CRC-32/ISO-HDLC of "abc"
    const unsigned char *t = (const unsigned char *)gz.data() + gz.size() - 8;
    EXPECT_EQ(uint32_t(t[0] | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24), crc);
    EXPECT_EQ(uint32_t(t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24), 3u);
}

TEST(HttpGzip, PythonReadsOursAndWeReadPythons)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const auto inputs = sampleInputs();
    // Each input line: hex of our gzip, hex of the plain data. Python decompresses ours and
    // writes its own gzip of the plain data with a file name, a comment-free header and mtime.
    std::string feed;
    for (const Bytes &in : inputs) {
        const Bytes gz = ourGzip(in);
        feed += testsupport::toHex(gz.data(), gz.size()) + " " + testsupport::toHex(in.data(), in.size()) + "\n";
    }
    const std::string script = R"(
import sys, gzip, io
for line in sys.stdin:
    gzhex, plainhex = (line.split() + [''])[:2]
    plain = bytes.fromhex(plainhex)
    ok = gzip.decompress(bytes.fromhex(gzhex)) == plain
    b = io.BytesIO()
    with gzip.GzipFile(filename='body.txt', mode='wb', fileobj=b, mtime=1700000000) as f:
        f.write(plain)
    print(('ok' if ok else 'bad'), b.getvalue().hex())
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, feed, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        EXPECT_EQ(lines[i].substr(0, 2), "ok");
        Bytes back;
        ASSERT_TRUE(ourGunzip(pypeer::fromHex(lines[i].substr(3)), back));
        EXPECT_EQ(back, inputs[i]);
    }
}

TEST(HttpGzip, GzipCommandReadsOursAndWeReadItsFiles)
{
    if (!testsupport::haveProgram("gzip"))
        GTEST_SKIP() << "gzip not on PATH";
    testsupport::TempDir dir;
    const auto inputs = sampleInputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const Bytes gz = ourGzip(inputs[i], int(i % 10));
        const auto r = testsupport::runCommand("gzip -dc", gz);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, inputs[i]);
        // gzip -c of a named file stores FNAME and the time.
        const auto plain = dir.path() / ("plain" + std::to_string(i) + ".txt");
        testsupport::writeFileBytes(plain, inputs[i].data(), inputs[i].size());
        const auto theirs = testsupport::runCommand("gzip -9 -c '" + plain.string() + "'");
        ASSERT_EQ(theirs.exitCode, 0);
        Bytes back;
        ASSERT_TRUE(ourGunzip(theirs.out, back));
        EXPECT_EQ(back, inputs[i]);
    }
}

TEST(HttpGzip, HeaderReaderHonoursOptionalFieldsAndNamesFailures)
{
    const Bytes base("\x1f\x8b\x08", 3);
    const Bytes tail("\0\0\0\0\0\x0b", 6);
    struct Case {
        const char *name;
        Bytes header;
        uint32_t expect;
        const char *error;
    };
    const Case cases[] = {
        {"plain", base + Bytes(1, '\0') + tail, 10, nullptr},
        {"name of five and header crc", base + Bytes(1, '\x0a') + tail + Bytes("hello\0", 6) + Bytes("\x12\x34", 2), 18,
         nullptr},
        {"extra of three, comment", base + Bytes(1, '\x14') + tail + Bytes("\x03\0xyz", 5) + Bytes("c\0", 2), 17,
         nullptr},
        {"short", Bytes("\x1f\x8b\x08\0", 4), 0, "Failed to read 1st 10 bytes."},
        {"bad id", Bytes("\x1f\x8c\x08", 3) + Bytes(1, '\0') + tail, 0, "Invalid GZip ID"},
        {"method 9", Bytes("\x1f\x8b\x09", 3) + Bytes(1, '\0') + tail, 0, "Invalid GZip compression method"},
        {"xlen cut", base + Bytes(1, '\x04') + tail + Bytes(1, '\x05'), 0, "Failed to read XLEN"},
        {"extra cut", base + Bytes(1, '\x04') + tail + Bytes("\x05\0ab", 4), 0, "Failed to read extra field"},
        {"name unterminated", base + Bytes(1, '\x08') + tail + "abc", 0, "Failed to read original filename"},
        {"comment unterminated", base + Bytes(1, '\x10') + tail + "abc", 0, "Failed to read comment"},
        {"header crc cut", base + Bytes(1, '\x02') + tail + "a", 0, "Failed to read CRC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovMemoryDataSource src;
        src.initializeMemSource((const unsigned char *)c.header.data(), (uint32_t)c.header.size());
        _ovIoParams params(nullptr);
        _ovLogger log;
        EXPECT_EQ(consumeGzipHeader(src, 0, params, log), c.expect);
        if (c.error) {
            EXPECT_NE(testsupport::logText(log).find(c.error), std::string::npos) << testsupport::logText(log);
        }
    }
}

// Regression: the trailer used to be ignored, so damaged or cut downloads passed as good.
TEST(HttpGzip, DamagedOrMissingTrailerFailsLikePython)
{
    Bytes text;
    for (int i = 0; i < 3000; ++i)
        text += "row " + std::to_string(i) + "\n";
    const Bytes good = ourGzip(text);
    struct Case {
        const char *name;
        Bytes data;
        const char *error;
    };
    Bytes badCrc = good, badLen = good;
    badCrc[good.size() - 6] ^= 0x01;
    badLen[good.size() - 3] ^= 0x40;
    const Case cases[] = {
        {"crc flipped", badCrc, "CRC-32 does not match"},
        {"length flipped", badLen, "length does not match"},
        {"trailer cut", good.substr(0, good.size() - 4), "trailer is missing"},
        {"no trailer", good.substr(0, good.size() - 8), "trailer is missing"},
        {"deflate cut", good.substr(0, good.size() / 2), "trailer is missing"},
    };
    std::string feed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        std::string log;
        EXPECT_FALSE(ourGunzip(c.data, out, &log));
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        feed += testsupport::toHex(c.data.data(), c.data.size()) + "\n";
    }
    if (!pypeer::available())
        return;
    const std::string script = R"(
import sys, gzip, zlib
for line in sys.stdin:
    try:
        gzip.decompress(bytes.fromhex(line.strip())); print('accepted')
    except (OSError, EOFError, zlib.error):
        print('rejected')
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, feed, &ok);
    ASSERT_TRUE(ok);
    for (const auto &l : lines)
        EXPECT_EQ(l, "rejected");
}

TEST(HttpGzip, InPlaceFileKeepsThePrefixAndLeavesBadFilesAlone)
{
    testsupport::TempDir dir;
    Bytes text;
    for (int i = 0; i < 5000; ++i)
        text += "entry " + std::to_string(i) + "\n";
    const Bytes prefix(100, 'P');
    const auto path = dir.path() / "download.bin";
    const Bytes file = prefix + ourGzip(text);
    testsupport::writeFileBytes(path, file.data(), file.size());
    _ovLogger log;
    ASSERT_TRUE(inPlaceUnGzipFile(path.string().c_str(), 100, log, nullptr)) << testsupport::logText(log);
    const auto got = testsupport::readFileBytes(path);
    EXPECT_EQ(Bytes(got.begin(), got.end()), prefix + text);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

    for (const Bytes &bad : {ourGzip(text).substr(0, 300), Bytes("\x1f\x8b\x08\0\0\0\0\0\0\x0b\xff\xff\xff", 13)}) {
        testsupport::writeFileBytes(path, bad.data(), bad.size());
        _ovLogger log2;
        EXPECT_FALSE(inPlaceUnGzipFile(path.string().c_str(), 0, log2, nullptr));
        EXPECT_NE(testsupport::logText(log2).find("Failed to unGzip output file"), std::string::npos);
        const auto after = testsupport::readFileBytes(path);
        EXPECT_EQ(Bytes(after.begin(), after.end()), bad);
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    }
}

TEST(HttpGzip, HeaderWriterOptionalFieldsReadBackHereAndInPython)
{
    DataBuffer header, extra;
    extra.appendStr("xy");
    _ovLogger log;
    ASSERT_TRUE(writeGzipHeader(header, "caf\xc3\xa9.txt", true, 1700000000u, &extra, "note", log));
    // FEXTRA | FNAME | FCOMMENT, the time, XFL 0, OS 11, XLEN 2 "xy", the name in the ANSI
    // code page, the comment.
    EXPECT_EQ(testsupport::toHex(header.getData(), header.getSize()), "1f8b081c00f1536500"
                                                                      "0b"
                                                                      "0200"
                                                                      "7879" +
                                                                          testsupport::toHex("caf\xe9.txt", 8) + "00" +
                                                                          testsupport::toHex("note", 4) + "00");
    _ovMemoryDataSource src;
    src.initializeMemSource(header.getData(), header.getSize());
    _ovIoParams params(nullptr);
    EXPECT_EQ(consumeGzipHeader(src, 0, params, log), header.getSize());
    if (!pypeer::available())
        return;
    // The rest of a member: python reads our header and reports the time it carries.
    const Bytes whole = str(header) + ourGzip("hello").substr(10);
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys, gzip, io
f = gzip.GzipFile(fileobj=io.BytesIO(bytes.fromhex(sys.stdin.read().strip())))
print(f.read().decode(), f.mtime)
)",
                                        testsupport::toHex(whole.data(), whole.size()) + "\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "hello 1700000000");
}
