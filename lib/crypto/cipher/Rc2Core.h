// RC2 (RFC 2268): key expansion with an effective key length and the 64-bit block function.
#pragma once
#include <cstddef>
#include <cstdint>

struct Rc2Schedule {
    uint16_t K[64];

    // key: exactly t bytes (1..128); effectiveBits 1..1024.
    void set(const unsigned char *key, size_t t, uint32_t effectiveBits);
    void encrypt(const unsigned char in[8], unsigned char out[8]) const;
    void decrypt(const unsigned char in[8], unsigned char out[8]) const;
};
