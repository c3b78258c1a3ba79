// The chunked decoder and the framing helpers of the exchange.
#include "http/client/HttpChunked.h"

#include <algorithm>

#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "services/Output.h"
#include "services/ProgressMonitor.h"

const char *chunkedStatusText(ChunkedStatus status)
{
    switch (status) {
    case ChunkedStatus::Ok: return "";
    case ChunkedStatus::SizeLineFailed: return "Failed to get next chunk size.";
    case ChunkedStatus::DataFailed: return "Failed to read chunk data.";
    case ChunkedStatus::TooLarge: return "Chunked response is too large.";
    case ChunkedStatus::TrailingCrlfFailed: return "Failed to read trailing CRLF after chunk.";
    case ChunkedStatus::ChunkError1: return "chunk response error 1";
    case ChunkedStatus::ChunkError2: return "chunk response error 2";
    case ChunkedStatus::ChunkError3: return "chunk response error 3";
    case ChunkedStatus::ChunkError4: return "chunk response error 4";
    case ChunkedStatus::OutputFailed: return "Failed to write chunk data to output.";
    case ChunkedStatus::BadSize: return "Chunk size does not fit in 32 bits.";
    case ChunkedStatus::BadSizeLine: return "Chunk-size line does not begin with a hex digit.";
    }
    return "";
}

bool HttpMemorySource::readLine(DataBuffer &line, uint32_t maxLen, bool &tooLong)
{
    tooLong = false;
    uint32_t i = m_pos;
    while (i < m_size && m_data[i] != '\n') {
        if (i - m_pos >= maxLen) {
            tooLong = true;
            return false;
        }
        ++i;
    }
    if (i >= m_size)
        return false;
    line.append(m_data + m_pos, i + 1 - m_pos);
    m_pos = i + 1;
    return true;
}

bool HttpMemorySource::readExact(uint64_t n, _ovOutput *out, bool discard, uint64_t &got)
{
    const uint32_t avail = m_size - m_pos;
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, avail));
    if (take && !discard && out && !out->writeBytes(m_data + m_pos, take, m_params, m_log))
        return false;
    m_pos += take;
    got = take;
    return take == n;
}

namespace {

// Hex digits at the start of the line; anything after them (extensions, blanks) is ignored.
// A line without a leading digit ("zz", "-5", " 5") is no size at all: taking it as 0 would
// end the body early and leave the rest on the connection.
ChunkedStatus parseChunkSize(const DataBuffer &line, uint32_t &size)
{
    uint64_t v = 0;
    uint32_t i = 0;
    for (; i < line.getSize(); ++i) {
        const unsigned char c = line.byteAt(i);
        const int d = hexDigitValue(c);
        if (d < 0)
            break;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            return ChunkedStatus::BadSize;
    }
    if (i == 0)
        return ChunkedStatus::BadSizeLine;
    size = static_cast<uint32_t>(v);
    return ChunkedStatus::Ok;
}

}  // namespace

ChunkedStatus decodeChunkedBody(HttpByteSource &src, uint64_t maxSize, _ovOutput &out, bool discard, uint64_t &written,
                                ProgressMonitor *pm)
{
    written = 0;
    DataBuffer line;
    for (;;) {
        line.clear();
        bool tooLong = false;
        if (!src.readLine(line, kMaxChunkSizeLine, tooLong))
            return ChunkedStatus::SizeLineFailed;
        uint32_t size = 0;
        if (const ChunkedStatus st = parseChunkSize(line, size); st != ChunkedStatus::Ok)
            return st;
        if (pm)
            pm->progressInfoInt64("ChunkSize", size);

        if (size != 0) {
            uint64_t got = 0;
            const bool complete = src.readExact(size, &out, discard, got);
            written += got;
            if (!complete)
                return ChunkedStatus::DataFailed;
            if (!discard && maxSize != 0 && written > maxSize)
                return ChunkedStatus::TooLarge;
            DataBuffer crlf;
            OutputDataBuffer crlfOut(&crlf);
            uint64_t n = 0;
            const bool ok = src.readExact(2, &crlfOut, false, n);
            if (n < 2)
                return ok || n != 0 ? ChunkedStatus::ChunkError1 : ChunkedStatus::TrailingCrlfFailed;
            if (crlf.byteAt(0) != '\r' || crlf.byteAt(1) != '\n')
                return ChunkedStatus::ChunkError2;
            continue;
        }

        // Last chunk: trailer fields up to an empty line are read and dropped.
        uint32_t trailerBytes = 0;
        for (;;) {
            line.clear();
            const uint32_t room = kMaxChunkTrailer - trailerBytes;
            if (!src.readLine(line, room, tooLong))
                return tooLong ? ChunkedStatus::ChunkError4 : ChunkedStatus::ChunkError3;
            trailerBytes += line.getSize();
            if (line.getSize() == 1 || (line.getSize() == 2 && line.byteAt(0) == '\r'))
                return ChunkedStatus::Ok;
            if (trailerBytes >= kMaxChunkTrailer)
                return ChunkedStatus::ChunkError4;
        }
    }
}

bool readHeaderBlock(HttpByteSource &src, uint32_t maxSize, DataBuffer &out, bool &tooLong)
{
    tooLong = false;
    for (;;) {
        const uint32_t room = maxSize - out.getSize();
        DataBuffer line;
        const bool got = src.readLine(line, room, tooLong);
        out.appendBuffer(line);
        if (!got)
            return false;
        if (line.getSize() == 1 || (line.getSize() == 2 && line.byteAt(0) == '\r'))
            return true;
    }
}

ResponseFraming responseFraming(int32_t status, bool hasLength, int64_t length, bool chunked, bool connectionClose)
{
    // 1xx, 204 and 304 never carry a body, whatever the header announces.
    if (status == 204 || status == 304 || (status >= 100 && status < 200))
        return ResponseFraming::None;
    if (chunked)
        return ResponseFraming::Chunked;
    if (hasLength)
        return length > 0 ? ResponseFraming::Length : ResponseFraming::None;
    return status <= 299 || connectionClose ? ResponseFraming::UntilClose : ResponseFraming::None;
}

uint32_t findHeaderEnd(const unsigned char *data, uint32_t n)
{
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (data[i] != '\n')
            continue;
        if (data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < n && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

bool isChunkedTransferEncoding(const char *value)
{
    if (!value)
        return false;
    orvane::StringBuffer v(value);
    const char *comma = v.findLastChar(',');
    orvane::StringBuffer last(comma ? comma + 1 : v.getString());
    last.trimWhitespace();
    return last.equalsNoCase("chunked");
}
