// Twofish: the q0/q1 permutations are built from their published 4-bit tables, the MDS and
// Reed-Solomon products computed in GF(2^8) with the polynomials 0x169 and 0x14D.
#include "crypto/cipher/TwofishCore.h"

#include <array>

#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"

using digestutil::rotl32;
using digestutil::rotr32;

namespace {

constexpr unsigned char kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}},
};

constexpr unsigned ror4(unsigned x) { return ((x >> 1) | (x << 3)) & 15; }

constexpr std::array<std::array<unsigned char, 256>, 2> buildQ()
{
    std::array<std::array<unsigned char, 256>, 2> q{};
    for (int n = 0; n < 2; n++)
        for (unsigned x = 0; x < 256; x++) {
            unsigned a = x >> 4, b = x & 15;
            unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
            unsigned a2 = kQt[n][0][a1], b2 = kQt[n][1][b1];
            unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
            unsigned a4 = kQt[n][2][a3], b4 = kQt[n][3][b3];
            q[n][x] = (unsigned char)(16 * b4 + a4);
        }
    return q;
}
constexpr auto kQ = buildQ();

constexpr unsigned char gfMul(unsigned a, unsigned b, unsigned poly)
{
    unsigned r = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            r ^= a;
        a <<= 1;
        if (a & 0x100)
            a ^= poly;
    }
    return (unsigned char)r;
}

constexpr unsigned char kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr unsigned char kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                     {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                     {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                     {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// MDS column j times byte y, as a little-endian word.
uint32_t mdsColumn(int j, unsigned y)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; i++)
        w |= (uint32_t)gfMul(kMds[i][j], y, 0x169) << (8 * i);
    return w;
}

// Which q each byte position passes through, outermost (last applied) first, per stage:
// stage 0 is applied last (with L0), stage 3 first (with L3, only for 256-bit keys).
constexpr int kQOrder[5][4] = {{1, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 1}};

// The byte chain of h for position j: y through q's and key bytes, before the MDS product.
unsigned hByte(int j, unsigned y, const uint32_t *L, int k)
{
    if (k == 4)
        y = kQ[kQOrder[4][j]][y] ^ ((L[3] >> (8 * j)) & 0xff);
    if (k >= 3)
        y = kQ[kQOrder[3][j]][y] ^ ((L[2] >> (8 * j)) & 0xff);
    y = kQ[kQOrder[2][j]][y] ^ ((L[1] >> (8 * j)) & 0xff);
    y = kQ[kQOrder[1][j]][y] ^ ((L[0] >> (8 * j)) & 0xff);
    return kQ[kQOrder[0][j]][y];
}

uint32_t h(uint32_t x, const uint32_t *L, int k)
{
    uint32_t z = 0;
    for (int j = 0; j < 4; j++)
        z ^= mdsColumn(j, hByte(j, (x >> (8 * j)) & 0xff, L, k));
    return z;
}

}  // namespace

void TwofishSchedule::set(const unsigned char *key, size_t keyBytes)
{
    const int k = (int)(keyBytes / 8);
    uint32_t me[4], mo[4], s[4];
    for (int i = 0; i < k; i++) {
        me[i] = load32le(key + 8 * i);
        mo[i] = load32le(key + 8 * i + 4);
        uint32_t w = 0;
        for (int r = 0; r < 4; r++) {
            unsigned v = 0;
            for (int c = 0; c < 8; c++)
                v ^= gfMul(kRs[r][c], key[8 * i + c], 0x14D);
            w |= (uint32_t)v << (8 * r);
        }
        s[k - 1 - i] = w;
    }
    constexpr uint32_t rho = 0x01010101;
    for (uint32_t i = 0; i < 20; i++) {
        const uint32_t a = h(2 * i * rho, me, k);
        const uint32_t b = rotl32(h((2 * i + 1) * rho, mo, k), 8);
        K[2 * i] = a + b;
        K[2 * i + 1] = rotl32(a + 2 * b, 9);
    }
    for (int j = 0; j < 4; j++)
        for (unsigned x = 0; x < 256; x++)
            T[j][x] = mdsColumn(j, hByte(j, x, s, k));
    secureWipe(me, sizeof me);
    secureWipe(mo, sizeof mo);
    secureWipe(s, sizeof s);
}

#define TF_G0(x) (T[0][(x)&0xff] ^ T[1][((x) >> 8) & 0xff] ^ T[2][((x) >> 16) & 0xff] ^ T[3][(x) >> 24])
#define TF_G1(x) TF_G0(rotl32(x, 8))

void TwofishSchedule::encrypt(const unsigned char in[16], unsigned char out[16]) const
{
    uint32_t r0 = load32le(in) ^ K[0], r1 = load32le(in + 4) ^ K[1];
    uint32_t r2 = load32le(in + 8) ^ K[2], r3 = load32le(in + 12) ^ K[3];
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = TF_G0(r0), t1 = TF_G1(r1);
        r2 = rotr32(r2 ^ (t0 + t1 + K[2 * r + 8]), 1);
        r3 = rotl32(r3, 1) ^ (t0 + 2 * t1 + K[2 * r + 9]);
        t0 = TF_G0(r2);
        t1 = TF_G1(r3);
        r0 = rotr32(r0 ^ (t0 + t1 + K[2 * r + 10]), 1);
        r1 = rotl32(r1, 1) ^ (t0 + 2 * t1 + K[2 * r + 11]);
    }
    store32le(out, r2 ^ K[4]);
    store32le(out + 4, r3 ^ K[5]);
    store32le(out + 8, r0 ^ K[6]);
    store32le(out + 12, r1 ^ K[7]);
}

void TwofishSchedule::decrypt(const unsigned char in[16], unsigned char out[16]) const
{
    uint32_t r2 = load32le(in) ^ K[4], r3 = load32le(in + 4) ^ K[5];
    uint32_t r0 = load32le(in + 8) ^ K[6], r1 = load32le(in + 12) ^ K[7];
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = TF_G0(r2), t1 = TF_G1(r3);
        r0 = rotl32(r0, 1) ^ (t0 + t1 + K[2 * r + 10]);
        r1 = rotr32(r1 ^ (t0 + 2 * t1 + K[2 * r + 11]), 1);
        t0 = TF_G0(r0);
        t1 = TF_G1(r1);
        r2 = rotl32(r2, 1) ^ (t0 + t1 + K[2 * r + 8]);
        r3 = rotr32(r3 ^ (t0 + 2 * t1 + K[2 * r + 9]), 1);
    }
    store32le(out, r0 ^ K[0]);
    store32le(out + 4, r1 ^ K[1]);
    store32le(out + 8, r2 ^ K[2]);
    store32le(out + 12, r3 ^ K[3]);
}
#undef TF_G0
#undef TF_G1

void TwofishSchedule::wipe() { secureWipe(this, sizeof *this); }
