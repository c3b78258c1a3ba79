// DES with combined S-box and P-permutation tables built at compile time from the published
// S-boxes; the initial and final permutations and PC-1/PC-2 run bit by bit from their tables.
#include "crypto/cipher/DesCore.h"

#include <array>

#include "crypto/hash/DigestCommon.h"

namespace {

constexpr unsigned char kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                   62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                   57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                   61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// SP[i][x]: S-box i of the 6-bit group x (outer bits select the row), then the P-permutation.
constexpr std::array<std::array<uint32_t, 64>, 8> buildSp()
{
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int i = 0; i < 8; i++)
        for (int x = 0; x < 64; x++) {
            const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
            const uint32_t s = kSbox[i][row * 16 + col];
            // The four S-box bits sit at positions 4i+1 .. 4i+4 (1-based, MSB first) before P.
            const uint32_t before = s << (28 - 4 * i);
            uint32_t after = 0;
            for (int j = 0; j < 32; j++)
                if (before & (0x80000000u >> (kP[j] - 1)))
                    after |= 0x80000000u >> j;
            sp[i][x] = after;
        }
    return sp;
}
constexpr auto kSp = buildSp();

uint64_t permute(uint64_t in, const unsigned char *table, int outBits, int inBits)
{
    uint64_t out = 0;
    for (int j = 0; j < outBits; j++)
        out = out << 1 | ((in >> (inBits - table[j])) & 1);
    return out;
}

constexpr std::array<unsigned char, 64> buildFp()
{
    std::array<unsigned char, 64> fp{};
    for (int j = 0; j < 64; j++)
        fp[kIP[j] - 1] = (unsigned char)(j + 1);
    return fp;
}
constexpr auto kFP = buildFp();

inline uint32_t feistel(uint32_t r, const uint32_t k[2])
{
    uint32_t f = 0;
    for (int i = 0; i < 8; i++) {
        const uint32_t group = (digestutil::rotl32(r, (4 * i + 31) & 31) >> 26) & 0x3f;
        const uint32_t key = (k[i / 4] >> (18 - 6 * (i % 4))) & 0x3f;
        f ^= kSp[i][group ^ key];
    }
    return f;
}

void rounds(const DesSchedule &ks, uint32_t &l, uint32_t &r)
{
    for (int i = 0; i < 16; i++) {
        const uint32_t t = r;
        r = l ^ feistel(r, ks.k[i]);
        l = t;
    }
    // Undo the last swap: the output is R16 L16.
    const uint32_t t = l;
    l = r;
    r = t;
}

}  // namespace

void DesSchedule::set(const unsigned char key[8])
{
    const uint64_t cd = permute(load64be(key), kPC1, 56, 64);
    uint32_t c = (uint32_t)(cd >> 28) & 0xfffffff, d = (uint32_t)cd & 0xfffffff;
    for (int i = 0; i < 16; i++) {
        for (int s = 0; s < kShifts[i]; s++) {
            c = ((c << 1) | (c >> 27)) & 0xfffffff;
            d = ((d << 1) | (d >> 27)) & 0xfffffff;
        }
        const uint64_t sub = permute((uint64_t)c << 28 | d, kPC2, 48, 56);
        k[i][0] = (uint32_t)(sub >> 24) & 0xffffff;
        k[i][1] = (uint32_t)sub & 0xffffff;
    }
}

void DesSchedule::setReversed(const DesSchedule &enc)
{
    for (int i = 0; i < 16; i++) {
        k[i][0] = enc.k[15 - i][0];
        k[i][1] = enc.k[15 - i][1];
    }
}

void desCryptBlock(const DesSchedule &ks, const unsigned char in[8], unsigned char out[8])
{
    const uint64_t x = permute(load64be(in), kIP, 64, 64);
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    rounds(ks, l, r);
    store64be(out, permute((uint64_t)l << 32 | r, kFP.data(), 64, 64));
}

void des3CryptBlock(const DesSchedule &a, const DesSchedule &b, const DesSchedule &c, const unsigned char in[8],
                    unsigned char out[8])
{
    const uint64_t x = permute(load64be(in), kIP, 64, 64);
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    // Each stage ends with its halves swapped back; the next stage takes them as they are.
    rounds(a, l, r);
    rounds(b, l, r);
    rounds(c, l, r);
    store64be(out, permute((uint64_t)l << 32 | r, kFP.data(), 64, 64));
}
