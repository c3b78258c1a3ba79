// BLAKE2b (RFC 7693) with 1 to 64 output bytes and an optional key of up to 64 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;

class _ovBlake2b {
public:
    _ovBlake2b();
    // Wipes every field: no key or state survives the object.
    virtual ~_ovBlake2b();

    // False, with every field zero, when outLen is not 1..64 or the key is over 64 bytes.
    bool initialize(unsigned outLen, const unsigned char *key, unsigned keyLen);
    void update(const unsigned char *data, size_t n);
    void final(unsigned char *out);
    unsigned outputLength() const { return (unsigned)m_outLen; }

private:
    void wipe();

    unsigned char m_block[128];
    uint64_t m_h[8];
    uint64_t m_t[2];
    uint64_t m_waiting;
    uint64_t m_outLen;
};

// Appends the digest of data (keyed when keyLen > 0) to out; false when the set-up refuses
// its arguments or out cannot grow, with nothing appended.
bool blake2bDigest(const unsigned char *data, size_t n, const unsigned char *key, unsigned keyLen, unsigned outLen,
                   DataBuffer &out);
