// MD5 digest object (RFC 1321) for incremental use and one-call digests of byte ranges.
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;
class _ovBufferSet;
class _ovDataSource;
class LogBase;
class ProgressMonitor;
namespace orvane {
class StringBuffer;
}

class _ovMd5 {
public:
    _ovMd5();
    virtual ~_ovMd5();

    void initialize();
    void update(const unsigned char *data, size_t n);
    // Closes the message; the object must be reset before the next one.
    void final(unsigned char *out16);
    // One-call forms: reset, absorb, final.
    void digestBytes(const unsigned char *data, size_t n, unsigned char *out16);
    void digestDataBuffer(const DataBuffer &in, unsigned char *out16);
    void digestString(const orvane::StringBuffer &sb, unsigned char *out16);
    void digestBufferSet(const _ovBufferSet &set, unsigned char *out16);
    // Reads the source to its end; the digest of what was read is written also on failure.
    bool digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out16,
                          DataBuffer *copyTo);

private:
    uint32_t m_state[4];
    uint32_t m_length[2];  // bits hashed, low word first
    unsigned char m_block[64];
};
