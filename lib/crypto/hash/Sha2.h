// SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 digest objects, their one-call forms and the SHA-256
// tree hash (1 MiB leaves combined pairwise).
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/OrvaneObject.h"

class DataBuffer;
class LogBase;
class _ovBufferSet;
class _ovDataSource;
class ProgressMonitor;

class _ovSha1 {
public:
    _ovSha1();
    virtual ~_ovSha1();

    void initialize();
    void update(const unsigned char *data, size_t n);
    // Closes the message; the object must be initialized again before the next one.
    void final(unsigned char *out20);

private:
    uint64_t m_messageBits;
    uint32_t m_h[5];
    uint32_t m_waiting;
    unsigned char m_block[64];
};

class _ovSha2 : public OrvaneObject {
public:
    // sizeBits: 160, 224, 256, 384 or 512. Any other size gives an object that hashes nothing.
    explicit _ovSha2(int sizeBits);
    ~_ovSha2() override;

    static _ovSha2 *createNew(int sizeBits);
    static _ovSha2 *createSha256();

    int sizeBits() const { return m_size; }
    void update(const unsigned char *data, size_t n);
    // Writes 20, 28, 32, 48 or 64 bytes, then resets for a new message of the same size.
    void final(unsigned char *out);
    void reset();

private:
    int m_size;
    uint32_t m_h32[8];
    uint32_t m_length32[2];  // bits hashed, low word first (sizes 160, 224 and 256)
    uint64_t m_h64[8];
    uint64_t m_length64[2];  // bits hashed in [0] (sizes 384 and 512); [1] stays zero
    unsigned char m_block[128];
};

void sha1OfBytes(const unsigned char *data, size_t n, unsigned char *out20);
bool sha224OfBytes(const unsigned char *data, size_t n, unsigned char *out28);
bool sha256OfBytes(const unsigned char *data, size_t n, unsigned char *out32);
bool sha384OfBytes(const unsigned char *data, size_t n, unsigned char *out48);
bool sha512OfBytes(const unsigned char *data, size_t n, unsigned char *out64);

bool sha256OfDataBuffer(const DataBuffer &in, unsigned char *out32);
bool sha384OfDataBuffer(const DataBuffer &in, unsigned char *out48);
bool sha512OfDataBuffer(const DataBuffer &in, unsigned char *out64);
// Appends the 20-byte SHA-1 of in to out; false (nothing appended) when out cannot grow.
bool sha1OfDataBuffer(const DataBuffer &in, DataBuffer &out);

// Digests of the concatenated slots 0..count-1 (null slots skipped). The log would receive
// failures of a platform hashing attempt; this host has none, so nothing is written to it.
void sha1OfBufferSet(const _ovBufferSet &set, unsigned char *out20, LogBase &log);
bool sha256OfBufferSet(const _ovBufferSet &set, unsigned char *out32, LogBase &log);
bool sha384OfBufferSet(const _ovBufferSet &set, unsigned char *out48, LogBase &log);
bool sha512OfBufferSet(const _ovBufferSet &set, unsigned char *out64, LogBase &log);

// Tree hash: inputs up to one leaf (1,048,576 bytes) give their SHA-256; longer inputs are
// cut into leaves whose digests are combined pairwise.
bool sha256TreeHash(const unsigned char *data, size_t n, unsigned char *out32);
// Combines a list of 32-byte digests; refuses a null list or out, n == 0, n % 32 != 0.
bool sha256TreeCombine(const unsigned char *list, size_t n, unsigned char *out32);

constexpr size_t kSha256TreeLeafSize = 1048576;

// Digests of a data source read to its end, with progress and abort; copyTo (may be null)
// receives every byte read. SHA-1 writes the digest of what was read also on failure; the
// SHA-2 forms write nothing then.
bool sha1OfDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out20,
                      DataBuffer *copyTo);
bool sha256OfDataSource(_ovDataSource &source, unsigned char *out32, ProgressMonitor *pm, LogBase &log,
                        DataBuffer *copyTo);
bool sha384OfDataSource(_ovDataSource &source, unsigned char *out48, ProgressMonitor *pm, LogBase &log,
                        DataBuffer *copyTo);
bool sha512OfDataSource(_ovDataSource &source, unsigned char *out64, ProgressMonitor *pm, LogBase &log,
                        DataBuffer *copyTo);
// Tree hash of a source read in 1 MiB leaves; an empty source gives false.
bool sha256TreeHashOfDataSource(_ovDataSource &source, unsigned char *out32, ProgressMonitor *pm, LogBase &log,
                                DataBuffer *copyTo);
