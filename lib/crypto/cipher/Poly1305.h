// Poly1305 one-time authenticator (RFC 8439): init with a 32-byte one-time key, any number
// of updates, final. The accumulator is kept in three limbs of 44, 44 and 42 bits so that a
// 16-byte block costs nine 64x64 multiplications; long runs of blocks go through the AVX2,
// AVX-512 or IFMA lanes (Poly1305Vec.h) where the CPU has them and chachaForcePortable is off.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/cipher/Poly1305Vec.h"

// Test switch: with false the eight-lane path runs on the 26-bit multiplier even where the CPU
// has the IFMA unit.
void poly1305AllowIfma(bool on);

class _ovPoly1305 {
public:
    _ovPoly1305();
    virtual ~_ovPoly1305();

    bool init(const unsigned char *key32);
    bool update(const unsigned char *bytes, size_t n);
    // Writes the 16-byte tag and wipes the stored key; init must come before the next message.
    bool final(unsigned char *tag16);

    // Where the stitched AVX-512 IFMA path is chosen and no partial block is pending: runs
    // ChaCha20 (chachaXorBlocks' state) over nblocks64, a multiple of 16, blocks from in to
    // out while this authenticator takes the cipher text (the input when decrypting, the
    // output when encrypting) in the same pass. False, with nothing done, otherwise.
    bool chachaStitched(uint32_t chachaState[16], const unsigned char *in, unsigned char *out, size_t nblocks64,
                        bool encrypt);

private:
    void blocks(const unsigned char *p, size_t nblocks, uint64_t hibit);
    // Whole blocks through the vector lanes where chosen; returns how many it took.
    size_t vectorBlocks(const unsigned char *p, size_t nblocks);
    void preparePowers();

    unsigned char m_key[32];
    uint64_t m_h[3];
    uint64_t m_r[3];
    uint64_t m_s[2];  // 20 * r1 and 20 * r2: the wrap-around factors of 2^130 = 5
    unsigned char m_pending[16];
    uint32_t m_pendingCount;
    Poly1305Powers m_powers;  // r^1..r^16 for the lanes, made on first use after init
    bool m_powersReady;
};
