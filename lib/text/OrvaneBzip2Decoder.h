// The bzip2 stream decoder on raw memory: reads one stream ("BZh1".."BZh9", blocks, end
// marker) through a bounds-checked bit reader, checks every block CRC and the stream CRC,
// and writes the plain bytes to a sink. Damaged or truncated input ends with a status.
#pragma once
#include <cstddef>
#include <cstdint>

enum class Bzip2Status {
    Ok = 0,
    BadSignature,  // not "BZh" + '1'..'9'
    Truncated,  // input ended before the end-of-stream marker and its CRC
    BadBlockMarker,  // neither a block marker nor the end-of-stream marker
    BadBlockHeader,  // origin pointer, symbol map, table or selector counts out of range
    BadHuffmanCode,  // code length outside 1..20 or a bit pattern that decodes to nothing
    BadBlockData,  // run too long, block larger than announced, bad selector
    BlockCrcMismatch,
    StreamCrcMismatch,
    OutputFull,  // the sink refused more bytes
    OutOfMemory,
};

// Short English text for a status, for the caller's log.
const char *bzip2StatusText(Bzip2Status s);

// Receives the decoded bytes. room() offers space at the end of the output for at least one
// byte (avail receives the amount), or returns null when no more output is accepted;
// commit(n) records n bytes written there (n <= avail).
class Bzip2Sink {
public:
    virtual ~Bzip2Sink() = default;
    virtual unsigned char *room(size_t &avail) = 0;
    virtual void commit(size_t n) = 0;
};

// Sink over a fixed block of memory.
class Bzip2MemorySink : public Bzip2Sink {
public:
    Bzip2MemorySink(unsigned char *dst, size_t capacity) : m_dst(dst), m_cap(capacity) {}
    unsigned char *room(size_t &avail) override;
    void commit(size_t n) override { m_used += n; }
    size_t produced() const { return m_used; }

private:
    unsigned char *m_dst;
    size_t m_cap;
    size_t m_used = 0;
};

// Decodes one bzip2 stream from src[0..n) into the sink; bytes after the stream are ignored.
// The decoder state (up to about 3.7 MB) lives for the length of the call.
Bzip2Status bzip2DecodeStream(const unsigned char *src, size_t n, Bzip2Sink &sink);

namespace bzip2detail {
// Big-endian (MSB-first) CRC-32 with polynomial 0x04C11DB7 as bzip2 uses it; raw register.
uint32_t crcUpdate(uint32_t crc, const unsigned char *p, size_t n);
}  // namespace bzip2detail
