// Body framing shared by the exchange and its tests: the source of response bytes, the end of
// a header block, the transfer-coding check, and the chunked decoder (extensions ignored,
// trailer fields read and skipped). Statuses map to the exchange's log texts.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _ovIoParams;
class _ovOutput;

enum class ChunkedStatus : int32_t {
    Ok = 0,
    SizeLineFailed = 1,  // no chunk-size line could be read
    DataFailed = 2,  // the chunk data was cut short
    TooLarge = 3,  // more than the maximum size was written
    TrailingCrlfFailed = 4,  // the read of the CR LF after the data failed
    ChunkError1 = 5,  // short read of the CR LF after the data
    ChunkError2 = 6,  // two bytes other than CR LF after the data
    ChunkError3 = 7,  // the line after the last chunk could not be read
    ChunkError4 = 8,  // the trailer section is too long
    OutputFailed = 9,  // the output refused the bytes
    BadSize = 10,  // a chunk size beyond 32 bits
    BadSizeLine = 11,  // a chunk-size line that does not start with a hex digit
};

const char *chunkedStatusText(ChunkedStatus status);

// Longest chunk-size line (extensions included) and longest trailer section.
constexpr uint32_t kMaxChunkSizeLine = 65536;
constexpr uint32_t kMaxChunkTrailer = 1048576;

// Response bytes after the header: what was received already first, then the transport.
class HttpByteSource {
public:
    virtual ~HttpByteSource() = default;
    // Appends the bytes through the next LF to line; false when the source ends or fails
    // first, or when more than maxLen bytes pass without a LF (tooLong set).
    virtual bool readLine(DataBuffer &line, uint32_t maxLen, bool &tooLong) = 0;
    // Reads exactly n bytes to out (or drops them when discarding); got counts what was read.
    virtual bool readExact(uint64_t n, _ovOutput *out, bool discard, uint64_t &got) = 0;
};

// An in-memory source (fuzzing and tests).
class HttpMemorySource : public HttpByteSource {
public:
    HttpMemorySource(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log)
        : m_data(data), m_size(n), m_params(params), m_log(log)
    {
    }
    bool readLine(DataBuffer &line, uint32_t maxLen, bool &tooLong) override;
    bool readExact(uint64_t n, _ovOutput *out, bool discard, uint64_t &got) override;
    uint32_t remaining() const { return m_size - m_pos; }

private:
    const unsigned char *m_data;
    uint32_t m_size;
    uint32_t m_pos = 0;
    _ovIoParams &m_params;
    LogBase &m_log;
};

// Gathers a response header block from src: lines through the first empty one ("\n" or
// "\r\n"), at most maxSize bytes. False when the source ends or fails first, or (tooLong
// set) when the block passes maxSize; out then holds what was read.
bool readHeaderBlock(HttpByteSource &src, uint32_t maxSize, DataBuffer &out, bool &tooLong);

// How a response's body is delimited.
enum class ResponseFraming : int32_t {
    None = 0,  // no body: 1xx, 204, 304, a zero length, or an error answer with neither length nor close
    Length = 1,  // Content-Length bytes
    Chunked = 2,  // the chunked coding (it wins over a Content-Length)
    UntilClose = 3,  // everything until the server closes
};
ResponseFraming responseFraming(int32_t status, bool hasLength, int64_t length, bool chunked, bool connectionClose);

// Decodes a chunked body from src into out. maxSize 0: no limit. written counts bytes written
// (or dropped when discarding).
ChunkedStatus decodeChunkedBody(HttpByteSource &src, uint64_t maxSize, _ovOutput &out, bool discard, uint64_t &written,
                                ProgressMonitor *pm);

// Length of a header block through its blank line ("\r\n\r\n" or "\n\n", whichever ends
// first), 0 when the bytes hold none yet.
uint32_t findHeaderEnd(const unsigned char *data, uint32_t n);

// True when the last coding of a Transfer-Encoding value is "chunked" (any case).
bool isChunkedTransferEncoding(const char *value);
