// Portable FIPS 180-4 compression functions of SHA-1, SHA-256 and SHA-512. Message words
// are read most significant byte first; the message schedule is kept as a 16-word ring.
#include "crypto/hash/ShaBlocks.h"

using namespace digestutil;

namespace {

constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

}  // namespace

void sha1BlocksPortable(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    uint32_t w[16];
    while (nblocks--) {
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 16; i++)
            w[i] = load32be(p + 4 * i);
#define SHA1_W(i) (w[(i) & 15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_STEP(f, k, wi)                                 \
    do {                                                    \
        uint32_t t = rotl32(a, 5) + (f) + e + (k) + (wi);   \
        e = d;                                              \
        d = c;                                              \
        c = rotl32(b, 30);                                  \
        b = a;                                              \
        a = t;                                              \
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
            uint32_t t1 = hh + S1 + ch + K256[i] + wi;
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
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i, wi)                                       \
    do {                                                                              \
        h += (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + (g ^ (e & (f ^ g))) + K512[i] + (wi); \
        d += h;                                                                       \
        ab = a ^ b;                                                                   \
        h += (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + (b ^ (ab & bc));       \
        bc = ab;                                                                      \
    } while (0)
#define SHA512_W(i)                                                                   \
    (w[(i) & 15] += (rotr64(w[((i) + 14) & 15], 19) ^ rotr64(w[((i) + 14) & 15], 61) ^ (w[((i) + 14) & 15] >> 6)) + \
                    w[((i) + 9) & 15] +                                               \
                    (rotr64(w[((i) + 1) & 15], 1) ^ rotr64(w[((i) + 1) & 15], 8) ^ (w[((i) + 1) & 15] >> 7)))
#define SHA512_EIGHT(i, W)                                   \
    do {                                                     \
        SHA512_ROUND(a, b, c, d, e, f, g, hh, (i) + 0, W((i) + 0)); \
        SHA512_ROUND(hh, a, b, c, d, e, f, g, (i) + 1, W((i) + 1)); \
        SHA512_ROUND(g, hh, a, b, c, d, e, f, (i) + 2, W((i) + 2)); \
        SHA512_ROUND(f, g, hh, a, b, c, d, e, (i) + 3, W((i) + 3)); \
        SHA512_ROUND(e, f, g, hh, a, b, c, d, (i) + 4, W((i) + 4)); \
        SHA512_ROUND(d, e, f, g, hh, a, b, c, (i) + 5, W((i) + 5)); \
        SHA512_ROUND(c, d, e, f, g, hh, a, b, (i) + 6, W((i) + 6)); \
        SHA512_ROUND(b, c, d, e, f, g, hh, a, (i) + 7, W((i) + 7)); \
    } while (0)
#define SHA512_W0(i) w[(i) & 15]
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
