// Twofish with full keying: four key-dependent tables (S-boxes already multiplied by their
// MDS column) and 40 round subkeys, so a round costs eight table look-ups.
#pragma once
#include <cstddef>
#include <cstdint>

struct TwofishSchedule {
    uint32_t T[4][256];
    uint32_t K[40];

    // keyBytes 16, 24 or 32.
    void set(const unsigned char *key, size_t keyBytes);
    void encrypt(const unsigned char in[16], unsigned char out[16]) const;
    void decrypt(const unsigned char in[16], unsigned char out[16]) const;
    void wipe();
};
