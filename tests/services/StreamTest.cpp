// Output sinks and data sources: memory and file round trips, counters, Adler-32 and CRC-32
// against zlib, transform pieces, rerouting, abort through a progress monitor, the copy loops
// and their shortfall messages, marker search and file-backed memory windows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/PerformanceMon.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/MemoryData.h"
#include "services/Output.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::logText;
using testsupport::randomBytes;
using testsupport::TempDir;

namespace {
constexpr uint32_t kSeed = 20261212;

// Records the size of every raw write.
class RecordingSink : public _ovOutput {
public:
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &, LogBase &) override
    {
        pieces.push_back(n);
        bytes.insert(bytes.end(), data, data + n);
        return !failWrites;
    }
    std::vector<uint32_t> pieces;
    std::vector<unsigned char> bytes;
    bool failWrites = false;
};

class XorStage : public _ovOutputStage {
public:
    bool transformInPlace(unsigned char *buf, uint32_t n, LogBase &) override
    {
        for (uint32_t i = 0; i < n; ++i)
            buf[i] ^= 0x5A;
        return true;
    }
};

// Answers every percent event with abort from the given call on (1 = the first).
class AbortingEvents : public ProgressEvent {
public:
    explicit AbortingEvents(int abortAt) : m_abortAt(abortAt) {}
    void PercentDone(uint32_t, bool *abort) override
    {
        if (++m_calls >= m_abortAt)
            *abort = true;
    }
    int m_abortAt;
    int m_calls = 0;
};
}  // namespace

TEST(OutputSink, ZeroBytesTouchNothing)
{
    RecordingSink sink;
    int64_t count = 0;
    uint32_t percent = 77;
    sink.m_countOut = &count;
    sink.m_percentOut = &percent;
    sink.m_expectedTotal = 100;
    sink.m_computeAdler = true;
    _ovLogger log;
    _ovIoParams params(nullptr);
    EXPECT_TRUE(sink.writeBytes(nullptr, 10, params, log));
    EXPECT_TRUE(sink.writeBytes("abc", 0, params, log));
    EXPECT_TRUE(sink.writeString("", params, log));
    DataBuffer empty;
    EXPECT_TRUE(sink.writeDb(empty, params, log));
    EXPECT_TRUE(sink.pieces.empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(percent, 77u);
    EXPECT_EQ(sink.m_adler, 1u);
    EXPECT_EQ(sink.m_bytesWritten, 0u);
}

TEST(OutputSink, CountersPercentAndAdlerMatchZlib)
{
    SCOPED_TRACE(kSeed);
    const auto data = randomBytes(70000, kSeed);
    RecordingSink sink;
    int64_t count = 0;
    uint32_t percent = 0;
    sink.m_countOut = &count;
    sink.m_percentOut = &percent;
    sink.m_expectedTotal = static_cast<int64_t>(data.size());
    sink.m_computeAdler = true;
    _ovLogger log;
    sink.beginPerfChunk(nullptr, log);
    ASSERT_TRUE(sink.writeBytesPM(data.data(), 35000, nullptr, log));
    EXPECT_EQ(percent, 50u);
    ASSERT_TRUE(sink.writeBytesPM(data.data() + 35000, 35000, nullptr, log));
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(count, 70000);
    EXPECT_EQ(sink.m_bytesWritten, 70000u);
    EXPECT_EQ(sink.m_adler, static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))));
    EXPECT_EQ(sink.bytes, data);

    // Totals beyond a million are scaled down before the percentage is taken.
    count = 2500000000LL - 100;
    sink.m_expectedTotal = 5000000000LL;
    ASSERT_TRUE(sink.writeBytesPM(data.data(), 100, nullptr, log));
    EXPECT_EQ(percent, 50u);
    sink.m_expectedTotal = 0;
    ASSERT_TRUE(sink.writeBytesPM(data.data(), 1, nullptr, log));
    EXPECT_EQ(percent, 0u);
}

TEST(OutputSink, StageSeesPiecesOf2048)
{
    const auto data = randomBytes(5000, kSeed + 1);
    RecordingSink sink;
    sink.setStage(new XorStage);
    sink.m_computeAdler = true;
    _ovLogger log;
    ASSERT_TRUE(sink.writeBytesPM(data.data(), 5000, nullptr, log));
    EXPECT_EQ(sink.pieces, (std::vector<uint32_t>{2048, 2048, 904}));
    ASSERT_EQ(sink.bytes.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(sink.bytes[i], data[i] ^ 0x5A) << i;
    // The checksum covers what the raw write received.
    EXPECT_EQ(sink.m_adler, static_cast<uint32_t>(adler32(1, sink.bytes.data(), 5000)));
    EXPECT_NE(sink.m_adler, static_cast<uint32_t>(adler32(1, data.data(), 5000)));

    sink.failWrites = true;
    EXPECT_FALSE(sink.writeBytesPM(data.data(), 10, nullptr, log));
    EXPECT_TRUE(sink.m_failed);
    EXPECT_NE(logText(log).find("Failed to write encoded bytes."), std::string::npos);
}

TEST(OutputSink, AbortAfterAWriteKeepsTheBytesAndFails)
{
    const struct {
        const char *name;
        bool consumeMode;
    } cases[] = {{"abort check", false}, {"consumed progress", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AbortingEvents events(1);
        events.m_abortRequested = 1;
        ProgressMonitor pm(&events, 0, 100, 1000);
        RecordingSink sink;
        sink.m_consumeMode = c.consumeMode;
        _ovLogger log;
        EXPECT_FALSE(sink.writeBytesPM("0123456789", 10, &pm, log));
        EXPECT_EQ(sink.bytes.size(), 10u);
        EXPECT_EQ(sink.m_bytesWritten, 10u);
        EXPECT_TRUE(sink.m_failed);
        EXPECT_NE(logText(log).find("Output aborted by application callback."), std::string::npos);
    }
}

TEST(OutputDataBuffer, AppendsSeeksAndFillsGapsWithZeros)
{
    DataBuffer target;
    target.append("0123456789", 10);
    OutputDataBuffer sink(&target);
    EXPECT_EQ(sink.m_sinkKind, kSinkMemory);
    EXPECT_EQ(sink.getPosition(), 10);
    _ovLogger log;
    ASSERT_TRUE(sink.seekAbsolute(20, log));
    ASSERT_TRUE(sink.writeBytesPM("abc", 3, nullptr, log));
    ASSERT_EQ(target.getSize(), 23u);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(target.getData()[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(target.getData()) + 20, 3), "abc");

    // Writing inside the content overwrites and may run past the old end.
    ASSERT_TRUE(sink.seekAbsolute(21, log));
    ASSERT_TRUE(sink.writeBytesPM("XYZW", 4, nullptr, log));
    EXPECT_EQ(target.getSize(), 25u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(target.getData()) + 20, 5), "aXYZW");
    ASSERT_TRUE(sink.seekToEnd(log));
    EXPECT_EQ(sink.getPosition(), 25);
    EXPECT_FALSE(sink.seekAbsolute(0x100000000ull, log));
    ASSERT_TRUE(sink.resetOutput(log));
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(sink.getPosition(), 0);

    // A large body grows the buffer in few steps and arrives intact.
    const auto big = randomBytes(3 * 1024 * 1024 + 11, kSeed + 2);
    for (size_t off = 0; off < big.size(); off += 65536) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, big.size() - off));
        ASSERT_TRUE(sink.writeBytesPM(big.data() + off, n, nullptr, log));
    }
    ASSERT_EQ(target.getSize(), big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), target.getData()));
}

TEST(OutputDataBuffer, DestroyedTargetFailsEverything)
{
    DataBuffer target;
    target.append("xy", 2);
    OutputDataBuffer sink(&target);
    // What the buffer's destructor leaves behind: a cleared validity tag.
    target.m_validity = 0;
    _ovLogger log;
    EXPECT_FALSE(sink.writeBytesPM("a", 1, nullptr, log));
    EXPECT_FALSE(sink.seekToEnd(log));
    EXPECT_FALSE(sink.resetOutput(log));
    EXPECT_EQ(sink.getPosition(), 0);
    EXPECT_EQ(sink.getTargetBuffer(), nullptr);
    target.m_validity = kDataBufferValid;
    // Once found invalid the target stays forgotten.
    EXPECT_EQ(sink.getTargetBuffer(), nullptr);
    EXPECT_EQ(target.getSize(), 2u);
}

TEST(OutputDataBuffer, ReroutesToAFilePastItsLimit)
{
    TempDir dir;
    const fs::path file = dir.path() / "spill.bin";
    const auto data = randomBytes(300, kSeed + 3);
    DataBuffer target;
    OutputDataBuffer sink(&target);
    sink.setReroute(200, file.string().c_str());
    _ovLogger log;
    ASSERT_TRUE(sink.writeBytesPM(data.data(), 150, nullptr, log));
    EXPECT_FALSE(sink.m_rerouted);
    ASSERT_TRUE(sink.writeBytesPM(data.data() + 150, 150, nullptr, log));
    EXPECT_TRUE(sink.m_rerouted);
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(sink.getPosition(), 300);
    EXPECT_NE(logText(log).find("Rerouting in-memory output to file because of size."), std::string::npos);
    delete sink.m_rerouteFile;  // closes the file before reading it back
    sink.m_rerouteFile = nullptr;
    sink.m_rerouted = false;
    EXPECT_EQ(testsupport::readFileBytes(file), data);

    // A path that cannot be created keeps the data in memory.
    DataBuffer t2;
    OutputDataBuffer s2(&t2);
    s2.setReroute(10, (dir.path() / "nodir" / "f").string().c_str());
    ASSERT_TRUE(s2.writeBytesPM(data.data(), 100, nullptr, log));
    EXPECT_TRUE(s2.m_rerouteFailed);
    EXPECT_EQ(t2.getSize(), 100u);
}

TEST(OutputFile, CreateAppendResetTruncateAndClose)
{
    TempDir dir;
    const fs::path file = dir.path() / "out.bin";
    testsupport::writeFileBytes(file, "previous", 8);
    _ovLogger log;
    std::unique_ptr<OutputFile> out(OutputFile::createFileUtf8(file.string().c_str(), log));
    ASSERT_NE(out, nullptr) << logText(log);
    EXPECT_EQ(out->m_sinkKind, kSinkFile);
    EXPECT_TRUE(out->resetOutput(log));  // nothing written yet
    ASSERT_TRUE(out->writeBytesPM("hello", 5, nullptr, log));
    EXPECT_EQ(out->getFileSize64(log), 5);
    ASSERT_TRUE(out->resetOutput(log));
    EXPECT_EQ(out->getFileSize64(log), 0);
    ASSERT_TRUE(out->writeBytesPM("abcdef", 6, nullptr, log));
    ASSERT_TRUE(out->seekAbsolute(1, log));
    ASSERT_TRUE(out->writeBytesPM("B", 1, nullptr, log));
    EXPECT_EQ(out->getPosition(), 2);
    ASSERT_TRUE(out->truncateFile(4, log));
    out->closeFile();
    EXPECT_FALSE(out->writeBytesPM("z", 1, nullptr, log));
    EXPECT_NE(logText(log).find("Failed to write because file is not open."), std::string::npos);
    out.reset();
    auto back = testsupport::readFileBytes(file);
    EXPECT_EQ(std::string(back.begin(), back.end()), "aBcd");

    out.reset(OutputFile::openForAppendUtf8(file.string().c_str(), log));
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->writeBytesPM("++", 2, nullptr, log));
    out.reset();
    back = testsupport::readFileBytes(file);
    EXPECT_EQ(std::string(back.begin(), back.end()), "aBcd++");

    // A read-only file in the way is replaced.
    const fs::path ro = dir.path() / "ro.bin";
    testsupport::writeFileBytes(ro, "old", 3);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    out.reset(OutputFile::createFileUtf8(ro.string().c_str(), log));
    ASSERT_NE(out, nullptr) << logText(log);
    ASSERT_TRUE(out->writeBytesPM("new", 3, nullptr, log));
    out.reset();
    back = testsupport::readFileBytes(ro);
    EXPECT_EQ(std::string(back.begin(), back.end()), "new");

    EXPECT_EQ(OutputFile::createFileUtf8((dir.path() / "nodir" / "x").string().c_str(), log), nullptr);
    EXPECT_EQ(OutputFile::createFileUtf8(dir.path().string().c_str(), log), nullptr);
}

TEST(MemorySource, ReadsSeeksAndFindsMarkers)
{
    const unsigned char data[] = {1, 2, 0x50, 0x4B, 0x03, 0x04, 9, 9};
    _ovMemoryDataSource src;
    _ovLogger log;
    _ovIoParams params(nullptr);
    src.initializeMemSource(data, sizeof data);
    ASSERT_TRUE(src.findUint32Marker(0x04034B50, log));
    EXPECT_EQ(src.getPosition(), 6);
    EXPECT_FALSE(src.findUint32Marker(0x04034B50, log));
    EXPECT_EQ(src.getPosition(), 8);
    EXPECT_TRUE(src.endOfStream());
    src.initializeMemSource(data + 2, 4);
    ASSERT_TRUE(src.findUint32Marker(0x04034B50, log));
    EXPECT_EQ(src.getPosition(), 4);

    src.initializeMemSource(data, sizeof data);
    EXPECT_TRUE(src.seekAbsolute(5, log));
    EXPECT_TRUE(src.seekRelative(-10, log));
    EXPECT_EQ(src.getPosition(), 0);
    EXPECT_TRUE(src.seekAbsolute(100, log));
    EXPECT_EQ(src.getPosition(), 8);
    src.rewind();
    unsigned char buf[8];
    uint32_t n = 0;
    bool eos = false;
    EXPECT_FALSE(src.readSourceChunk(buf, 0, n, eos, params, 0, log));
    ASSERT_TRUE(src.readSourceChunk(buf, 5, n, eos, params, 0, log));
    EXPECT_EQ(n, 5u);
    EXPECT_FALSE(eos);
    ASSERT_TRUE(src.readSourceChunk(buf, 5, n, eos, params, 0, log));
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(eos);

    const auto big = randomBytes(3000, kSeed + 4);
    src.initializeMemSource(big.data(), static_cast<uint32_t>(big.size()));
    DataBuffer db;
    ASSERT_TRUE(src.readSourceDb(db, eos, params, 0, 0, log));
    EXPECT_EQ(db.getSize(), 1024u);
}

TEST(MemorySource, CopyLoopsCountCrcAndReportShortfall)
{
    SCOPED_TRACE(kSeed);
    _ovLogger log;
    _ovIoParams params(nullptr);
    {
        _ovMemoryDataSource empty;
        RecordingSink sink;
        uint64_t copied = 9;
        EXPECT_TRUE(empty.copyToOutput(sink, copied, params, 0, log));
        EXPECT_EQ(copied, 0u);
        EXPECT_TRUE(sink.pieces.empty());
    }
    const auto data = randomBytes(65000, kSeed + 5);
    _ovMemoryDataSource src;
    src.m_computeCrc = true;
    src.initializeMemSource(data.data(), static_cast<uint32_t>(data.size()));
    RecordingSink sink;
    uint64_t copied = 0;
    ASSERT_TRUE(src.copyToOutput(sink, copied, params, 0, log));
    EXPECT_EQ(copied, data.size());
    EXPECT_EQ(sink.bytes, data);
    EXPECT_EQ(sink.pieces, (std::vector<uint32_t>{20000, 20000, 20000, 5000}));
    EXPECT_EQ(src.m_bytesRead, data.size());
    EXPECT_EQ(src.getCrc32(), static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));

    _ovMemoryDataSource sixty;
    sixty.initializeMemSource(data.data(), 60);
    RecordingSink partial;
    EXPECT_FALSE(sixty.copyNToOutputPM(partial, 100, params, 0, log));
    EXPECT_EQ(partial.bytes.size(), 60u);
    EXPECT_NE(logText(log).find("Data source did not contain the full amount expected."), std::string::npos);

    _ovMemoryDataSource exact;
    exact.initializeMemSource(data.data(), static_cast<uint32_t>(data.size()));
    RecordingSink part;
    ASSERT_TRUE(exact.copyNToOutput(part, 25000, nullptr, log));
    EXPECT_EQ(part.bytes.size(), 25000u);
    EXPECT_EQ(exact.getPosition(), 25000);
    EXPECT_TRUE(exact.copyNToOutput(part, 0, nullptr, log));
    EXPECT_FALSE(exact.copyNToOutput(part, -1, nullptr, log));

    // The base skip reads and drops; past the end is still a success.
    _ovDataSource base;
    EXPECT_TRUE(base.skipBytes(100, params, log));
}

TEST(FileSource, CopiesLargeFilesAndAborts)
{
    TempDir dir;
    const fs::path in = dir.path() / "in.bin", out = dir.path() / "out.bin";
    const auto data = randomBytes(2 * 1024 * 1024 + 4321, kSeed + 6);
    testsupport::writeFileBytes(in, data.data(), data.size());
    _ovLogger log;
    _ovIoParams params(nullptr);
    {
        _ovFileDataSource src;
        src.m_computeCrc = true;
        ASSERT_TRUE(src.openDataSourceFileUtf8(in.string().c_str(), log));
        EXPECT_EQ(src.getFileSize64(log), static_cast<int64_t>(data.size()));
        std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(out.string().c_str(), log));
        ASSERT_NE(sink, nullptr);
        uint64_t copied = 0;
        ASSERT_TRUE(src.copyToOutput(*sink, copied, params, 0, log)) << logText(log);
        EXPECT_EQ(copied, data.size());
        EXPECT_EQ(src.getCrc32(), static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    }
    EXPECT_EQ(testsupport::readFileBytes(out), data);

    // Abort through the monitor in the middle of a copy.
    AbortingEvents events(2);
    ProgressMonitor pm(&events, 0, 100, static_cast<int64_t>(data.size()));
    _ovIoParams withPm(&pm);
    _ovFileDataSource src;
    src.m_consumeMode = true;
    ASSERT_TRUE(src.openDataSourceFileUtf8(in.string().c_str(), log));
    DataBuffer mem;
    OutputDataBuffer sink(&mem);
    uint64_t copied = 0;
    EXPECT_FALSE(src.copyToOutput(sink, copied, withPm, 0, log));
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, data.size());
    EXPECT_EQ(mem.getSize(), copied);
    EXPECT_NE(logText(log).find("Copy-to-output aborted in application event callback."), std::string::npos);
}

TEST(FileSource, PositionsMarkersAndFailures)
{
    TempDir dir;
    const fs::path in = dir.path() / "m.bin";
    auto data = randomBytes(50000, kSeed + 7);
    for (auto &b : data)
        if (b == 0x50)
            b = 0x51;  // no stray marker start
    const unsigned char marker[] = {0x50, 0x4B, 0x03, 0x04};
    std::copy(marker, marker + 4, data.begin() + 19998);  // split across two 20,000-byte blocks
    testsupport::writeFileBytes(in, data.data(), data.size());
    _ovLogger log;
    _ovIoParams params(nullptr);
    _ovFileDataSource src;
    EXPECT_TRUE(src.endOfStream());
    EXPECT_EQ(src.getPosition(), -1);
    ASSERT_TRUE(src.openDataSourceFileUtf8(in.string().c_str(), log));
    ASSERT_TRUE(src.findUint32Marker(0x04034B50, log));
    EXPECT_EQ(src.getPosition(), 20002);
    EXPECT_FALSE(src.findUint32Marker(0x04034B50, log));

    ASSERT_TRUE(src.seekAbsolute(100, log));
    EXPECT_FALSE(src.endOfStream());
    ASSERT_TRUE(src.seekRelative(-50, log));
    EXPECT_EQ(src.getPosition(), 50);
    ASSERT_TRUE(src.skipBytes(25, params, log));
    unsigned char b = 0;
    uint32_t n = 0;
    ASSERT_TRUE(src.readSourceWithPm(&b, 1, n, nullptr, log));
    EXPECT_EQ(b, data[75]);
    DataBuffer db;
    bool eos = false;
    ASSERT_TRUE(src.readSourceDb(db, eos, params, 0, 0, log));
    EXPECT_EQ(db.getSize(), 1u);
    EXPECT_EQ(db.getData()[0], data[76]);
    src.rewind();
    EXPECT_EQ(src.getPosition(), 0);
    src.closeFile();
    EXPECT_FALSE(src.seekRelative(1, log));
    EXPECT_NE(logText(log).find("Cannot fseek relative, file already closed."), std::string::npos);
    EXPECT_FALSE(src.readSourceChunk(&b, 1, n, eos, params, 0, log));

    const struct {
        const char *name;
        fs::path path;
        bool notFound, denied;
    } cases[] = {
        {"missing", dir.path() / "none.bin", true, false},
        {"folder", dir.path(), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger flog;
        _ovFileDataSource s;
        EXPECT_FALSE(s.openDataSourceFileUtf8(c.path.string().c_str(), flog));
        EXPECT_EQ(s.m_notFound, c.notFound);
        EXPECT_EQ(s.m_accessDenied, c.denied);
        EXPECT_NE(logText(flog).find("Failed to open file data source."), std::string::npos);
    }
}

TEST(MemoryData, FileWindowsAndMemoryBounds)
{
    TempDir dir;
    const fs::path in = dir.path() / "md.bin";
    const auto data = randomBytes(10000, kSeed + 8);
    testsupport::writeFileBytes(in, data.data(), data.size());
    _ovLogger log;
    MemoryData md;
    EXPECT_FALSE(md.setDataFromFile((dir.path() / "none").string().c_str(), log));
    EXPECT_NE(logText(log).find("Failed to set MemoryData from file."), std::string::npos);
    ASSERT_TRUE(md.setDataFromFile(in.string().c_str(), log));
    const unsigned char *p = md.getMemData64(4000, 100, log);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::equal(data.begin() + 4000, data.begin() + 4100, p));
    EXPECT_EQ(md.getMemData64(4000, 50, log), p);  // the same window serves a smaller request
    EXPECT_EQ(md.getMemData64(9990, 20, log), nullptr);
    md.clearMemData();

    MemoryData mem;
    mem.m_ownsData = false;
    mem.m_data = const_cast<unsigned char *>(data.data());
    mem.m_dataLen = 100;
    EXPECT_EQ(mem.getMemData64(10, 90, log), data.data() + 10);
    EXPECT_EQ(mem.getMemData64(100, 1, log), nullptr);
    EXPECT_NE(logText(log).find("Address is beyond data length"), std::string::npos);
    EXPECT_EQ(mem.getMemData64(50, 51, log), nullptr);
    EXPECT_NE(logText(log).find("Not enough bytes remaining to fulfill memory-data request."), std::string::npos);
}

TEST(PerformanceMon, RaisesRateEventsOnlyWithASink)
{
    class RateEvents : public ProgressEvent {
    public:
        void SendRate(uint64_t count, uint32_t) override { sends.push_back(count); }
        std::vector<uint64_t> sends;
    } events;
    ProgressMonitor pm(&events, 0, 100, 0);
    PerformanceMon mon(true);
    _ovLogger log;
    mon.beginPerformanceChunk(log);
    mon.updatePerformance32(0, &pm, log);
    mon.updatePerformance32(500, nullptr, log);
    mon.updatePerformance32(500, &pm, log);
    EXPECT_EQ(mon.m_chunkBytes, 1000u);
    mon.endPerformanceChunk(&pm, log);
    ASSERT_FALSE(events.sends.empty());
    EXPECT_EQ(events.sends.back(), 1000u);
    EXPECT_EQ(mon.m_totalBytes, 1000u);
    mon.endPerformanceChunk(nullptr, log);
    EXPECT_EQ(mon.m_totalBytes, 1000u);
}

TEST(MemorySource, ReadsAbortWithTheirOwnMessages)
{
    const auto data = randomBytes(50000, kSeed + 9);
    AbortingEvents events(1);
    events.m_abortRequested = 1;  // every abort check answers stop
    ProgressMonitor pm(&events, 0, 100, 50000);
    _ovIoParams params(&pm);
    _ovLogger log;
    unsigned char buf[100];
    _ovMemoryDataSource src;
    src.initializeMemSource(data.data(), static_cast<uint32_t>(data.size()));

    uint32_t n = 0;
    bool eos = false;
    EXPECT_FALSE(src.readSource(buf, 100, n, eos, params, 0, log));
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(src.m_bytesRead, 100u);  // counted before the monitor is asked
    EXPECT_NE(logText(log).find("Source read aborted by application callback."), std::string::npos);
    EXPECT_FALSE(src.readSourceWithPm(buf, 100, n, &pm, log));

    EXPECT_EQ(src.readSourcePM(buf, 100, params, 0, log), 0u);
    EXPECT_NE(logText(log).find("Read source bytes aborted by application callback."), std::string::npos);

    // The sink asks the same monitor first: its own abort message ends the copy.
    RecordingSink sink;
    EXPECT_FALSE(src.copyNToOutputPM(sink, 1000, params, 0, log));
    EXPECT_NE(logText(log).find("Failed to write data to output."), std::string::npos);
    EXPECT_EQ(sink.bytes.size(), 1000u);

    // A percent answer seen only by the counting source ends it with the input message.
    AbortingEvents percentOnly(1);
    ProgressMonitor pm2(&percentOnly, 0, 100, 50000);
    _ovIoParams params2(&pm2);
    src.m_consumeMode = true;
    RecordingSink sink2;
    _ovLogger log2;
    EXPECT_FALSE(src.copyNToOutputPM(sink2, 30000, params2, 0, log2));
    EXPECT_EQ(sink2.bytes.size(), 20000u);
    EXPECT_NE(logText(log2).find("Input aborted by application callback."), std::string::npos);
    EXPECT_NE(logText(log2).find("Data source did not contain the full amount expected."), std::string::npos);
    src.m_consumeMode = false;

    // Without a monitor nothing is asked and the reads go on.
    _ovIoParams none(nullptr);
    EXPECT_EQ(src.readSourcePM(buf, 100, none, 0, log), 100u);
}
