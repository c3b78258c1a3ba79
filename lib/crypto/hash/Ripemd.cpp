// The RIPEMD family: two parallel lines of steps per block; the 256- and 320-bit members
// keep the lines apart and exchange one chaining word after each round.
#include "crypto/hash/Ripemd.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash/DigestCommon.h"

using namespace digestutil;

namespace {

constexpr int RL[80] = {0,  1, 2,  3, 4,  5,  6, 7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                        10, 6, 15, 3, 12, 0,  9, 5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                        2,  7, 0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                        14, 5, 6,  2, 4,  0,  5, 9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr int RR[80] = {5,  14, 7,  0,  9,  2,  11, 4,  13, 6, 15, 8, 1,  10, 3,  12, 6, 11, 3, 7,
                        0,  13, 5,  10, 14, 15, 8,  12, 4,  9, 1,  2, 15, 5,  1,  3,  7, 14, 6, 9,
                        11, 8,  12, 2,  10, 0,  4,  13, 8,  6, 4,  1, 3,  11, 15, 0,  5, 12, 2, 13,
                        9,  7,  10, 14, 12, 15, 10, 4,  1,  5, 8,  7, 6,  2,  13, 14, 0, 3,  9, 11};
constexpr int SL[80] = {11, 14, 15, 12, 5, 8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                        11, 9,  7,  15, 7, 12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                        14, 8,  13, 6,  5, 12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                        8,  6,  5,  12, 9, 15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr int SR[80] = {8,  9,  9,  11, 13, 15, 15, 5, 7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                        12, 8,  9,  11, 7,  7,  12, 7, 6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                        12, 13, 5,  14, 13, 13, 7,  5, 15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                        12, 5,  15, 8,  8,  5,  12, 9, 12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t KL[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t KR160[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};
constexpr uint32_t KR128[4] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x00000000};

inline uint32_t fn(int j, uint32_t x, uint32_t y, uint32_t z)
{
    switch (j) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

template <bool Wide>
void compress5(uint32_t *h, const unsigned char *p)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = load32le(p + 4 * i);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar, br, cr, dr, er;
    if (Wide) {
        ar = h[5], br = h[6], cr = h[7], dr = h[8], er = h[9];
    } else {
        ar = al, br = bl, cr = cl, dr = dl, er = el;
    }
#pragma GCC unroll 80
    for (int i = 0; i < 80; i++) {
        const int r = i / 16;
        uint32_t t = rotl32(al + fn(r, bl, cl, dl) + x[RL[i]] + KL[r], SL[i]) + el;
        al = el;
        el = dl;
        dl = rotl32(cl, 10);
        cl = bl;
        bl = t;
        t = rotl32(ar + fn(4 - r, br, cr, dr) + x[RR[i]] + KR160[r], SR[i]) + er;
        ar = er;
        er = dr;
        dr = rotl32(cr, 10);
        cr = br;
        br = t;
        if (Wide && i % 16 == 15) {
            switch (r) {
            case 0: std::swap(bl, br); break;
            case 1: std::swap(dl, dr); break;
            case 2: std::swap(al, ar); break;
            case 3: std::swap(cl, cr); break;
            default: std::swap(el, er); break;
            }
        }
    }
    if (Wide) {
        h[0] += al, h[1] += bl, h[2] += cl, h[3] += dl, h[4] += el;
        h[5] += ar, h[6] += br, h[7] += cr, h[8] += dr, h[9] += er;
    } else {
        uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + er;
        h[2] = h[3] + el + ar;
        h[3] = h[4] + al + br;
        h[4] = h[0] + bl + cr;
        h[0] = t;
    }
}

template <bool Wide>
void compress4(uint32_t *h, const unsigned char *p)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = load32le(p + 4 * i);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3];
    uint32_t ar, br, cr, dr;
    if (Wide) {
        ar = h[4], br = h[5], cr = h[6], dr = h[7];
    } else {
        ar = al, br = bl, cr = cl, dr = dl;
    }
#pragma GCC unroll 64
    for (int i = 0; i < 64; i++) {
        const int r = i / 16;
        uint32_t t = rotl32(al + fn(r, bl, cl, dl) + x[RL[i]] + KL[r], SL[i]);
        al = dl;
        dl = cl;
        cl = bl;
        bl = t;
        t = rotl32(ar + fn(3 - r, br, cr, dr) + x[RR[i]] + KR128[r], SR[i]);
        ar = dr;
        dr = cr;
        cr = br;
        br = t;
        if (Wide && i % 16 == 15) {
            switch (r) {
            case 0: std::swap(al, ar); break;
            case 1: std::swap(bl, br); break;
            case 2: std::swap(cl, cr); break;
            default: std::swap(dl, dr); break;
            }
        }
    }
    if (Wide) {
        h[0] += al, h[1] += bl, h[2] += cl, h[3] += dl;
        h[4] += ar, h[5] += br, h[6] += cr, h[7] += dr;
    } else {
        uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + ar;
        h[2] = h[3] + al + br;
        h[3] = h[0] + bl + cr;
        h[0] = t;
    }
}

constexpr uint32_t kInit[10] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0,
                                0x76543210, 0xfedcba98, 0x89abcdef, 0x01234567, 0x3c2d1e0f};
constexpr uint32_t kInit256[8] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                  0x76543210, 0xfedcba98, 0x89abcdef, 0x01234567};

using CompressFn = void (*)(uint32_t *, const unsigned char *);

void ripemdUpdate(uint64_t &bits, unsigned char *block, uint32_t &waiting, uint32_t *h, CompressFn compress,
                  const unsigned char *data, size_t n)
{
    if (!data)
        return;
    while (n) {
        if (waiting || n < 64) {
            size_t take = std::min<size_t>(64 - waiting, n);
            std::memcpy(block + waiting, data, take);
            waiting += (uint32_t)take;
            data += take;
            n -= take;
            if (waiting == 64) {
                compress(h, block);
                bits += 512;
                waiting = 0;
            }
        } else {
            compress(h, data);
            bits += 512;
            data += 64;
            n -= 64;
        }
    }
}

void ripemdFinal(uint64_t &bits, unsigned char *block, uint32_t &waiting, uint32_t *h, int words, CompressFn compress,
                 unsigned char *out)
{
    if (!out)
        return;
    bits += (uint64_t)waiting * 8;
    block[waiting++] = 0x80;
    if (waiting > 56) {
        std::memset(block + waiting, 0, 64 - waiting);
        compress(h, block);
        waiting = 0;
    }
    std::memset(block + waiting, 0, 56 - waiting);
    store64le(block + 56, bits);
    compress(h, block);
    waiting = 0;
    for (int i = 0; i < words; i++)
        store32le(out + 4 * i, h[i]);
}

}  // namespace

#define OV_RIPEMD_IMPL(Name, Words, Compress, Init)                                                                    \
    Name::Name() : m_messageBits(0), m_block{}, m_waiting(0), m_h{} {}                                                 \
    Name::~Name()                                                                                                      \
    {                                                                                                                  \
        secureWipe(m_h, sizeof m_h);                                                                                   \
        secureWipe(m_block, sizeof m_block);                                                                           \
    }                                                                                                                  \
    void Name::initialize()                                                                                            \
    {                                                                                                                  \
        std::memcpy(m_h, Init, sizeof m_h);                                                                            \
        m_messageBits = 0;                                                                                             \
        m_waiting = 0;                                                                                                 \
    }                                                                                                                  \
    void Name::update(const unsigned char *data, size_t n)                                                             \
    {                                                                                                                  \
        ripemdUpdate(m_messageBits, m_block, m_waiting, m_h, Compress, data, n);                                       \
    }                                                                                                                  \
    void Name::final(unsigned char *out)                                                                               \
    {                                                                                                                  \
        ripemdFinal(m_messageBits, m_block, m_waiting, m_h, Words, Compress, out);                                     \
    }                                                                                                                  \
    void Name::digestBytes(const unsigned char *data, size_t n, unsigned char *out)                                    \
    {                                                                                                                  \
        initialize();                                                                                                  \
        update(data, n);                                                                                               \
        final(out);                                                                                                    \
    }

OV_RIPEMD_IMPL(Ripemd128, 4, compress4<false>, kInit)
OV_RIPEMD_IMPL(Ripemd160, 5, compress5<false>, kInit)
OV_RIPEMD_IMPL(Ripemd256, 8, compress4<true>, kInit256)
OV_RIPEMD_IMPL(Ripemd320, 10, compress5<true>, kInit)
