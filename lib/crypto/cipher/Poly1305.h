// Poly1305 one-time authenticator (RFC 8439): init with a 32-byte one-time key, any number
// of updates, final. The accumulator is kept in three limbs of 44, 44 and 42 bits so that a
// 16-byte block costs nine 64x64 multiplications.
#pragma once
#include <cstddef>
#include <cstdint>

class _ovPoly1305 {
public:
    _ovPoly1305();
    virtual ~_ovPoly1305();

    bool init(const unsigned char *key32);
    bool update(const unsigned char *bytes, size_t n);
    // Writes the 16-byte tag and wipes the stored key; init must come before the next message.
    bool final(unsigned char *tag16);

private:
    void blocks(const unsigned char *p, size_t nblocks, uint64_t hibit);

    unsigned char m_key[32];
    uint64_t m_h[3];
    uint64_t m_r[3];
    uint64_t m_s[2];  // 20 * r1 and 20 * r2: the wrap-around factors of 2^130 = 5
    unsigned char m_pending[16];
    uint32_t m_pendingCount;
};
