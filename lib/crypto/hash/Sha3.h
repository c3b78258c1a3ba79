// SHA3-224/256/384/512 (FIPS 202) on Keccak-f[1600]. The object does not know its variant:
// every call passes the rate in 64-bit words (18, 17, 13, 9) and the digest length.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/OrvaneObject.h"

class _ovBufferSet;
class _ovDataSource;
class DataBuffer;
class LogBase;
class ProgressMonitor;

class _ovSha3 : public OrvaneObject {
public:
    _ovSha3();
    ~_ovSha3() override;

    void update(const unsigned char *data, size_t n, unsigned rateWords);
    // Pads with the SHA-3 domain byte, permutes once and writes digestLen bytes; no reset.
    void final(unsigned char *out, unsigned rateWords, unsigned digestLen);

private:
    uint64_t m_state[25];
    unsigned char m_pending[200];
    uint8_t m_pendingCount;
};

bool sha3_224OfBytes(const unsigned char *data, size_t n, unsigned char *out28);
bool sha3_256OfBytes(const unsigned char *data, size_t n, unsigned char *out32);
bool sha3_384OfBytes(const unsigned char *data, size_t n, unsigned char *out48);
bool sha3_512OfBytes(const unsigned char *data, size_t n, unsigned char *out64);

bool sha3_224OfBufferSet(const _ovBufferSet &set, unsigned char *out28);
bool sha3_256OfBufferSet(const _ovBufferSet &set, unsigned char *out32);
bool sha3_384OfBufferSet(const _ovBufferSet &set, unsigned char *out48);
bool sha3_512OfBufferSet(const _ovBufferSet &set, unsigned char *out64);

// Rate in words for a digest length of 28, 32, 48 or 64 bytes; 0 for any other length.
unsigned sha3RateWords(unsigned digestLen);

// SHA-3 of a data source read to its end; variantBits is 224, 256, 384 or 512. No digest is
// written on failure.
bool sha3OfDataSource(_ovDataSource &source, unsigned variantBits, unsigned char *out, ProgressMonitor *pm,
                      LogBase &log, DataBuffer *copyTo);
