// Blowfish: the published initial tables (hexadecimal digits of pi), the key schedule and the
// 16-round block function over a P-array and four S-boxes. The cipher classes and the
// bcrypt key derivation build on these.
#pragma once
#include <cstddef>
#include <cstdint>

// 18 words of the initial P-array; 1,024 words of S0..S3 in order.
const uint32_t *blowfishInitialP();
const uint32_t *blowfishInitialS();

struct BlowfishState {
    uint32_t P[18];
    uint32_t S[4][256];

    // Initial tables, then the key (n bytes, cycled, as big-endian words) into P and the
    // chained encipherment of a zero block through P and S.
    void setKey(const unsigned char *key, size_t n);
    void loadInitial();
    void encrypt(uint32_t &l, uint32_t &r) const;
    void decrypt(uint32_t &l, uint32_t &r) const;
    void wipe();
};
