// Gzip content coding of HTTP bodies (RFC 1952): the header writer and reader, compression
// of a request body, and decompression of a response body in memory or of a downloaded file
// in place. Decompression checks the trailer (CRC-32 and length) so damaged data never passes.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _ovDataSource;
class _ovIoParams;

// Values fixed by RFC 1952.
enum GzipConst : uint8_t {
    kGzipId1 = 0x1F,
    kGzipId2 = 0x8B,
    kGzipMethodDeflate = 8,
    kGzipFlagText = 0x01,
    kGzipFlagHeaderCrc = 0x02,
    kGzipFlagExtra = 0x04,
    kGzipFlagName = 0x08,
    kGzipFlagComment = 0x10,
    kGzipOsNtfs = 11,
};

enum class GzipStatus : int {
    Ok = 0,
    ShortHeader,  // fewer than 10 bytes
    BadId,
    BadMethod,
    ShortXlen,
    AllocFailed,
    ShortExtra,
    ShortName,
    ShortComment,
    ShortHeaderCrc,
    InflateFailed,
    TrailerMissing,  // the stream ends inside the deflate data or the 8-byte trailer
    CrcMismatch,
    LengthMismatch,
    TrailingData,  // bytes after a member that do not start another member
    TooLarge,  // the decompressed data passed the caller's limit
};

// The log text of a status ("" for Ok).
const char *gzipStatusText(GzipStatus s);

// Appends the header. Null or empty name, extra and comment are left out; the time (seconds
// since 1970) only with includeTime. Name and comment are UTF-8 and written in the ANSI code page.
bool writeGzipHeader(DataBuffer &out, const char *fileName, bool includeTime, uint32_t unixTime,
                     const DataBuffer *extra, const char *comment, LogBase &log);

// Appends the gzip form of the input (10-byte header without name or time, raw deflate at the
// level, CRC-32 and length).
bool gzipSource(const DataBuffer &input, int level, DataBuffer &out, LogBase &log, ProgressMonitor *pm);

// Reads one gzip header from the source; the number of header bytes, 0 on failure.
uint32_t consumeGzipHeader(_ovDataSource &src, uint32_t timeoutMs, _ovIoParams &params, LogBase &log);

// Empties out and decompresses every gzip member into it (RFC 1952 2.2), each trailer checked;
// bytes after a member that start no member fail. maxOut (0: none) bounds the decompressed size.
bool unGzipBuffer(const DataBuffer &gz, DataBuffer &out, LogBase &log, ProgressMonitor *pm, uint64_t maxOut = 0);

// Decompresses the file from startOffset on (the bytes before it are kept as they are) through
// "<path>.tmp", which then replaces the file. On failure the file is unchanged and no .tmp stays.
// Members and maxOut as for unGzipBuffer.
bool inPlaceUnGzipFile(const char *pathUtf8, int64_t startOffset, LogBase &log, ProgressMonitor *pm,
                       uint64_t maxOut = 0);
