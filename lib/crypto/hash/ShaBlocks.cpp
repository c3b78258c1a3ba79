// Portable FIPS 180-4 compression functions of SHA-1, SHA-256 and SHA-512. Message words
// are read most significant byte first; the message schedule is kept as a 16-word ring.
#include "crypto/hash/ShaBlocks.h"

using namespace digestutil;

void sha1BlocksPortable(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    uint32_t w[16];
    while (nblocks--) {
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 16; i++)
            w[i] = load32be(p + 4 * i);
#define SHA1_W(i) (w[(i)&15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_STEP(f, k, wi)                                                                                            \
    do {                                                                                                               \
        uint32_t t = rotl32(a, 5) + (f) + e + (k) + (wi);                                                              \
        e = d;                                                                                                         \
        d = c;                                                                                                         \
        c = rotl32(b, 30);                                                                                             \
        b = a;                                                                                                         \
        a = t;                                                                                                         \
    } while (0)
        for (int i = 0; i < 16; i++)
            SHA1_STEP((b & c) | (~b & d), 0x5a827999u, w[i]);
        for (int i = 16; i < 20; i++)
            SHA1_STEP((b & c) | (~b & d), 0x5a827999u, SHA1_W(i));
        for (int i = 20; i < 40; i++)
            SHA1_STEP(b ^ c ^ d, 0x6ed9eba1u, SHA1_W(i));
        for (int i = 40; i < 60; i++)
            SHA1_STEP((b & c) | (b & d) | (c & d), 0x8f1bbcdcu, SHA1_W(i));
        for (int i = 60; i < 80; i++)
            SHA1_STEP(b ^ c ^ d, 0xca62c1d6u, SHA1_W(i));
#undef SHA1_STEP
#undef SHA1_W
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        p += 64;
    }
}

void sha256BlocksPortable(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    uint32_t w[16];
    while (nblocks--) {
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 16; i++)
            w[i] = load32be(p + 4 * i);
        for (int i = 0; i < 64; i++) {
            uint32_t wi;
            if (i < 16) {
                wi = w[i];
            } else {
                uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
                uint32_t s0 = rotr32(w15, 7) ^ rotr32(w15, 18) ^ (w15 >> 3);
                uint32_t s1 = rotr32(w2, 17) ^ rotr32(w2, 19) ^ (w2 >> 10);
                wi = w[i & 15] += s0 + s1 + w[(i + 9) & 15];
            }
            uint32_t S1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
            uint32_t ch = g ^ (e & (f ^ g));
            uint32_t t1 = hh + S1 + ch + kSha256Round[i] + wi;
            uint32_t S0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
            uint32_t maj = (a & b) | (c & (a | b));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + S0 + maj;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
        p += 64;
    }
}

void sha512BlocksPortable(uint64_t h[8], const unsigned char *p, size_t nblocks)
{
    // Rounds unrolled in groups of eight with the working variables renamed instead of
    // moved; Maj reuses a ^ b of the previous round as its b ^ c.
    while (nblocks--) {
        uint64_t w[16];
        uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 16; i++)
            w[i] = load64be(p + 8 * i);
        uint64_t bc = b ^ c, ab;
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                                    \
    do {                                                                                                               \
        h += (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + (g ^ (e & (f ^ g))) + kSha512Round[i] + (wi);           \
        d += h;                                                                                                        \
        ab = a ^ b;                                                                                                    \
        h += (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + (b ^ (ab & bc));                                        \
        bc = ab;                                                                                                       \
    } while (0)
#define SHA512_W(i)                                                                                                    \
    (w[(i)&15] += (rotr64(w[((i) + 14) & 15], 19) ^ rotr64(w[((i) + 14) & 15], 61) ^ (w[((i) + 14) & 15] >> 6)) +      \
                  w[((i) + 9) & 15] +                                                                                  \
                  (rotr64(w[((i) + 1) & 15], 1) ^ rotr64(w[((i) + 1) & 15], 8) ^ (w[((i) + 1) & 15] >> 7)))
#define SHA512_EIGHT(i, W)                                                                                             \
    do {                                                                                                               \
        SHA512_ROUND(a, b, c, d, e, f, g, hh, (i) + 0, W((i) + 0));                                                    \
        SHA512_ROUND(hh, a, b, c, d, e, f, g, (i) + 1, W((i) + 1));                                                    \
        SHA512_ROUND(g, hh, a, b, c, d, e, f, (i) + 2, W((i) + 2));                                                    \
        SHA512_ROUND(f, g, hh, a, b, c, d, e, (i) + 3, W((i) + 3));                                                    \
        SHA512_ROUND(e, f, g, hh, a, b, c, d, (i) + 4, W((i) + 4));                                                    \
        SHA512_ROUND(d, e, f, g, hh, a, b, c, (i) + 5, W((i) + 5));                                                    \
        SHA512_ROUND(c, d, e, f, g, hh, a, b, (i) + 6, W((i) + 6));                                                    \
        SHA512_ROUND(b, c, d, e, f, g, hh, a, (i) + 7, W((i) + 7));                                                    \
    } while (0)
#define SHA512_W0(i) w[(i)&15]
        SHA512_EIGHT(0, SHA512_W0);
        SHA512_EIGHT(8, SHA512_W0);
        for (int i = 16; i < 80; i += 8)
            SHA512_EIGHT(i, SHA512_W);
#undef SHA512_W0
#undef SHA512_EIGHT
#undef SHA512_W
#undef SHA512_ROUND
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
        p += 128;
    }
}
