// MD2 digest object (RFC 1319, with the corrected checksum rule).
#pragma once
#include <cstddef>
#include <cstdint>

class _ovBufferSet;
class _ovDataSource;
class DataBuffer;
class LogBase;
class ProgressMonitor;

class _ovMd2 {
public:
    _ovMd2();
    virtual ~_ovMd2();

    void reset();
    void update(const unsigned char *data, size_t n);
    // Pads, folds in the checksum and writes the 16-byte digest.
    void final(unsigned char *out16);

private:
    void compress(const unsigned char *block);

    unsigned char m_checksum[16];
    unsigned char m_state[48];
    unsigned char m_pending[16];
    uint32_t m_pendingCount;
};

// Resets the object, absorbs the bytes and, when out16 is not null, writes the digest.
void md2OfBytes(_ovMd2 &md2, const unsigned char *data, size_t n, unsigned char *out16);
// The same over the slots of a buffer set, in slot order, skipping slots without data.
void md2OfBufferSet(_ovMd2 &md2, const _ovBufferSet &set, unsigned char *out16);
// Reads the source to its end; the digest of what was absorbed is written also after a failed
// read or an abort. False when out16 is null.
bool md2OfDataSource(_ovMd2 &md2, _ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out16,
                     DataBuffer *copyTo);
