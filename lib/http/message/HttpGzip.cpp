// Gzip wrapper around the raw deflate coder. The header reader pulls bytes from a source one
// field at a time; decompression counts and checksums everything it writes so the trailer
// can be compared with what was actually produced.
#include "http/message/HttpGzip.h"

#include <algorithm>
#include <new>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/FileSys.h"
#include "services/Output.h"
#include "text/Inflate.h"
#include "text/ZipCRC.h"
#include "text/ZlibCodec.h"

const char *gzipStatusText(GzipStatus s)
{
    switch (s) {
    case GzipStatus::Ok: return "";
    case GzipStatus::ShortHeader: return "Failed to read 1st 10 bytes.";
    case GzipStatus::BadId: return "Invalid GZip ID";
    case GzipStatus::BadMethod: return "Invalid GZip compression method";
    case GzipStatus::ShortXlen: return "Failed to read XLEN";
    case GzipStatus::AllocFailed: return "Failed to allocated tmp buf.";
    case GzipStatus::ShortExtra: return "Failed to read extra field";
    case GzipStatus::ShortName: return "Failed to read original filename";
    case GzipStatus::ShortComment: return "Failed to read comment";
    case GzipStatus::ShortHeaderCrc: return "Failed to read CRC";
    case GzipStatus::InflateFailed: return "Failed to inflate gzip data.";
    case GzipStatus::TrailerMissing: return "Gzip data is truncated: the CRC-32 and length trailer is missing.";
    case GzipStatus::CrcMismatch: return "Gzip CRC-32 does not match the decompressed data.";
    case GzipStatus::LengthMismatch: return "Gzip length does not match the decompressed data.";
    case GzipStatus::TrailingData: return "Data after the gzip member is not another gzip member.";
    case GzipStatus::TooLarge: return "Decompressed data is larger than the maximum allowed size.";
    }
    return "Unknown gzip status.";
}

bool writeGzipHeader(DataBuffer &out, const char *fileName, bool includeTime, uint32_t unixTime,
                     const DataBuffer *extra, const char *comment, LogBase &log)
{
    const bool hasExtra = extra && extra->getSize() > 0;
    const bool hasName = fileName && *fileName;
    const bool hasComment = comment && *comment;
    uint8_t flags = 0;
    if (hasExtra)
        flags |= kGzipFlagExtra;
    if (hasName)
        flags |= kGzipFlagName;
    if (hasComment)
        flags |= kGzipFlagComment;
    out.appendByte(kGzipId1);
    out.appendByte(kGzipId2);
    out.appendByte(kGzipMethodDeflate);
    out.appendByte(flags);
    if (includeTime) {
        out.appendUint32LE(unixTime);
    } else {
        out.appendUint32LE(0);
        if (log.m_verbose)
            log.logInfo("Not including file last-mod time in Gzip");
    }
    out.appendByte(0);  // XFL
    out.appendByte(kGzipOsNtfs);  // OS
    if (hasExtra) {
        // XLEN is 16 bits: longer extra data is cut to what the field can describe.
        const uint32_t n = extra->getSize() > 0xFFFF ? 0xFFFF : extra->getSize();
        out.appendUint16LE(static_cast<uint16_t>(n));
        out.append(extra->getData(), n);
    }
    for (const char *text : {hasName ? fileName : nullptr, hasComment ? comment : nullptr}) {
        if (!text)
            continue;
        XString x;
        x.setFromUtf8(text);
        out.appendStr(x.getAnsi());
        out.appendByte(0);
    }
    return true;
}

namespace {

// Reads exactly n bytes unless the source ends first; the number read.
uint32_t readExact(_ovDataSource &src, unsigned char *buf, uint32_t n, uint32_t timeoutMs, _ovIoParams &params,
                   LogBase &log)
{
    uint32_t got = 0;
    while (got < n) {
        uint32_t numRead = 0;
        bool eos = false;  // not decisive: a source may say so together with its last bytes
        if (!src.readSource(buf + got, n - got, numRead, eos, params, timeoutMs, log))
            break;
        if (numRead == 0)
            break;
        got += numRead;
    }
    return got;
}

// Skips a NUL-terminated field, adding its bytes (NUL included) to count.
bool skipZeroTerminated(_ovDataSource &src, uint32_t &count, uint32_t timeoutMs, _ovIoParams &params, LogBase &log)
{
    for (;;) {
        unsigned char c = 0;
        if (readExact(src, &c, 1, timeoutMs, params, log) != 1)
            return false;
        ++count;
        if (c == 0)
            return true;
    }
}

GzipStatus readGzipHeader(_ovDataSource &src, uint32_t timeoutMs, _ovIoParams &params, LogBase &log, uint32_t &count,
                          unsigned char (&first10)[10])
{
    count = 0;
    if (readExact(src, first10, 10, timeoutMs, params, log) != 10)
        return GzipStatus::ShortHeader;
    ByteCursor c(first10, 10);
    uint8_t id1 = 0, id2 = 0, cm = 0, flags = 0;
    if (!c.u8(id1) || !c.u8(id2) || !c.u8(cm) || !c.u8(flags))
        return GzipStatus::ShortHeader;
    if (id1 != kGzipId1 || id2 != kGzipId2)
        return GzipStatus::BadId;
    if (cm != kGzipMethodDeflate)
        return GzipStatus::BadMethod;
    count = 10;
    if (flags & kGzipFlagExtra) {
        unsigned char lenBytes[2];
        if (readExact(src, lenBytes, 2, timeoutMs, params, log) != 2)
            return GzipStatus::ShortXlen;
        ByteCursor lc(lenBytes, 2);
        uint16_t xlen = 0;
        if (!lc.u16le(xlen))
            return GzipStatus::ShortXlen;
        unsigned char *tmp = new (std::nothrow) unsigned char[xlen + 16u];
        if (!tmp)
            return GzipStatus::AllocFailed;
        const uint32_t got = readExact(src, tmp, xlen, timeoutMs, params, log);
        delete[] tmp;
        if (got != xlen)
            return GzipStatus::ShortExtra;
        count = xlen + 12u;
    }
    if ((flags & kGzipFlagName) && !skipZeroTerminated(src, count, timeoutMs, params, log))
        return GzipStatus::ShortName;
    if ((flags & kGzipFlagComment) && !skipZeroTerminated(src, count, timeoutMs, params, log))
        return GzipStatus::ShortComment;
    if (flags & kGzipFlagHeaderCrc) {
        unsigned char crc[2];
        if (readExact(src, crc, 2, timeoutMs, params, log) != 2)
            return GzipStatus::ShortHeaderCrc;
        count += 2;
    }
    return GzipStatus::Ok;
}

// Passes every write to the real sink while keeping the CRC-32 and byte count of the data.
class ChecksummingOutput : public _ovOutput {
public:
    explicit ChecksummingOutput(_ovOutput &inner) : m_inner(inner) { m_crc.beginStream(); }
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log) override
    {
        if (!data || n == 0)
            return true;
        m_crc.moreData(data, n);
        m_count += n;
        return m_inner.outputBytes(data, n, params, log);
    }
    uint32_t crc() const { return m_crc.endStream(); }
    uint64_t count() const { return m_count; }

private:
    _ovOutput &m_inner;
    ZipCRC m_crc;
    uint64_t m_count = 0;
};

// Header, deflate data and trailer of one member from the source into out.
GzipStatus unGzipCore(_ovDataSource &src, _ovOutput &out, _ovIoParams &params, LogBase &log)
{
    if (consumeGzipHeader(src, 0, params, log) == 0)
        return GzipStatus::ShortHeader;  // already logged
    ChecksummingOutput sink(out);
    InflateState state;
    state.setState(InflateStep::BlockHeader);
    if (!inflateSource(state, src, 32768, sink, params, 0, log))
        return GzipStatus::InflateFailed;
    if (!state.done())
        return GzipStatus::TrailerMissing;
    unsigned char trailer[8];
    if (readExact(src, trailer, 8, 0, params, log) != 8)
        return GzipStatus::TrailerMissing;
    ByteCursor c(trailer, 8);
    uint32_t crc = 0, isize = 0;
    if (!c.u32le(crc) || !c.u32le(isize))
        return GzipStatus::TrailerMissing;
    if (crc != sink.crc()) {
        log.logDataHex32("expectedCrc32", crc);
        log.logDataHex32("computedCrc32", sink.crc());
        return GzipStatus::CrcMismatch;
    }
    if (isize != static_cast<uint32_t>(sink.count())) {
        log.logDataUint32("expectedSize", isize);
        log.logDataInt64("decompressedSize", static_cast<int64_t>(sink.count()));
        return GzipStatus::LengthMismatch;
    }
    return GzipStatus::Ok;
}

// Fails every write past max bytes in total (max 0: no limit), so a small body that expands
// without end is stopped as soon as it passes the limit.
class LimitedOutput : public _ovOutput {
public:
    LimitedOutput(_ovOutput &inner, uint64_t max) : m_inner(inner), m_max(max) {}
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log) override
    {
        if (m_max != 0 && n > m_max - m_count) {
            m_exceeded = true;
            return false;
        }
        m_count += n;
        return m_inner.outputBytes(data, n, params, log);
    }
    bool exceeded() const { return m_exceeded; }

private:
    _ovOutput &m_inner;
    uint64_t m_max;
    uint64_t m_count = 0;
    bool m_exceeded = false;
};

// Every member of the source (RFC 1952 2.2: a gzip file is a series of members), to its end.
GzipStatus unGzipMembers(_ovDataSource &src, _ovOutput &out, uint64_t maxOut, _ovIoParams &params, LogBase &log)
{
    LimitedOutput limited(out, maxOut);
    GzipStatus st = unGzipCore(src, limited, params, log);
    while (st == GzipStatus::Ok) {
        unsigned char id[2] = {};
        const uint32_t got = readExact(src, id, 2, 0, params, log);
        if (got == 0)
            return GzipStatus::Ok;
        if (got != 2 || id[0] != kGzipId1 || id[1] != kGzipId2 || !src.seekRelative(-2, log))
            return GzipStatus::TrailingData;
        st = unGzipCore(src, limited, params, log);
    }
    if (limited.exceeded()) {
        log.logDataInt64("maxDecompressedSize", static_cast<int64_t>(maxOut));
        return GzipStatus::TooLarge;
    }
    return st;
}

}  // namespace

uint32_t consumeGzipHeader(_ovDataSource &src, uint32_t timeoutMs, _ovIoParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "consumeGzipHeader");
    uint32_t count = 0;
    unsigned char first10[10] = {};
    const GzipStatus st = readGzipHeader(src, timeoutMs, params, log, count, first10);
    if (st == GzipStatus::Ok)
        return count;
    log.logError(gzipStatusText(st));
    if (st == GzipStatus::BadId)
        log.logHex("initialBytes", first10, 10);
    return 0;
}

bool gzipSource(const DataBuffer &input, int level, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "gzipSource");
    OutputDataBuffer sink(&out);
    _ovIoParams params(pm);
    DataBuffer header;
    writeGzipHeader(header, nullptr, false, 0, nullptr, nullptr, log);
    if (!sink.writeDb(header, params, log)) {
        log.logError("Failed to write gzip header to output");
        return false;
    }
    _ovMemoryDataSource src;
    src.initializeMemSource(input.getData(), input.getSize());
    if (!deflateFromSource(false, src, sink, level, params, log)) {
        log.logError("Failed to deflate to output");
        return false;
    }
    DataBuffer trailer;
    trailer.appendUint32LE(ZipCRC::crc32Buffer(input.getData(), input.getSize()));
    trailer.appendUint32LE(static_cast<uint32_t>(src.m_bytesRead));
    if (!sink.writeDb(trailer, params, log)) {
        log.logError("Failed to deflate to output");
        return false;
    }
    return true;
}

bool unGzipBuffer(const DataBuffer &gz, DataBuffer &out, LogBase &log, ProgressMonitor *pm, uint64_t maxOut)
{
    out.clear();
    LogContextExitor ctx(log, "unGzipSource");
    _ovMemoryDataSource src;
    src.initializeMemSource(gz.getData(), gz.getSize());
    OutputDataBuffer sink(&out);
    // The trailer's length (mod 2^32) sizes the output once instead of growing it step by
    // step. It is only a hint: it is checked after decoding, and bounded by what deflate can
    // expand the input to (1032:1) so a forged value cannot reserve more than that.
    if (gz.getSize() >= 18) {
        ByteCursor tail(gz.getData() + gz.getSize() - 4, 4);
        uint32_t isize = 0;
        if (tail.u32le(isize)) {
            const uint64_t bound = uint64_t(gz.getSize()) * 1032u;
            uint64_t want = std::min<uint64_t>(isize, bound) + 64;
            if (maxOut != 0)
                want = std::min<uint64_t>(want, maxOut);
            if (want < 0x7FFFFFFFu)
                sink.ensureCapacity(static_cast<uint32_t>(want));
        }
    }
    _ovIoParams params(pm);
    const GzipStatus st = unGzipMembers(src, sink, maxOut, params, log);
    if (st != GzipStatus::Ok && st != GzipStatus::ShortHeader)
        log.logError(gzipStatusText(st));
    if (st != GzipStatus::Ok)
        out.clear();
    return st == GzipStatus::Ok;
}

bool inPlaceUnGzipFile(const char *pathUtf8, int64_t startOffset, LogBase &log, ProgressMonitor *pm, uint64_t maxOut)
{
    LogContextExitor ctx(log, "inPlaceUnGzipFile");
    if (!pathUtf8)
        return false;
    _ovFileDataSource src;
    if (!src.openDataSourceFileUtf8(pathUtf8, log))
        return false;
    XString tmpPath;
    tmpPath.setFromUtf8(pathUtf8);
    tmpPath.appendUtf8(".tmp");
    log.logDataX("ungzipTempFile", tmpPath);
    OutputFile *out = OutputFile::createFileUtf8(tmpPath.getUtf8(), log);
    if (!out) {
        log.logError("Failed to open temp file for ungzip.");
        return false;
    }
    _ovIoParams params(pm);
    bool ok = true;
    if (startOffset != 0) {
        log.logDataInt64("gzBeginIndex", startOffset);
        ok = startOffset > 0 && src.copyNToOutputPM(*out, startOffset, params, 0, log);
    }
    if (ok) {
        LogContextExitor inner(log, "unGzipSource");
        const GzipStatus st = unGzipMembers(src, *out, maxOut, params, log);
        if (st != GzipStatus::Ok && st != GzipStatus::ShortHeader)
            log.logError(gzipStatusText(st));
        ok = st == GzipStatus::Ok;
    }
    src.closeFile();
    out->closeFile();
    delete out;
    if (!ok) {
        log.logError("Failed to unGzip output file");
        deleteFileWithRetry(tmpPath.getUtf8(), log);
        return false;
    }
    XString destPath;
    destPath.setFromUtf8(pathUtf8);
    deleteFileWithRetry(pathUtf8, log);
    if (!moveFileX(tmpPath, destPath, log)) {
        log.logError("Failed to move temp file to destination");
        log.logDataX("tmpFile", tmpPath);
        log.logDataX("destFile", destPath);
        return false;
    }
    return true;
}
