// BLAKE2b. A full block is compressed only once more input follows it, so the last block
// always reaches final() and is compressed there with the final-block flag.
#include "crypto/hash/Blake2b.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash/DigestCommon.h"
#include "foundation/DataBuffer.h"

using namespace digestutil;

namespace {
constexpr uint64_t IV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
                            0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
constexpr uint8_t SIGMA[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

void compress(uint64_t h[8], const uint64_t t[2], const unsigned char *p, bool last)
{
    uint64_t m[16], v[16];
    for (int i = 0; i < 16; i++)
        m[i] = load64le(p + 8 * i);
    for (int i = 0; i < 8; i++) {
        v[i] = h[i];
        v[i + 8] = IV[i];
    }
    v[12] ^= t[0];
    v[13] ^= t[1];
    if (last)
        v[14] = ~v[14];
#define B2B_G(a, b, c, d, x, y)                                                                                        \
    do {                                                                                                               \
        v[a] = v[a] + v[b] + (x);                                                                                      \
        v[d] = rotr64(v[d] ^ v[a], 32);                                                                                \
        v[c] = v[c] + v[d];                                                                                            \
        v[b] = rotr64(v[b] ^ v[c], 24);                                                                                \
        v[a] = v[a] + v[b] + (y);                                                                                      \
        v[d] = rotr64(v[d] ^ v[a], 16);                                                                                \
        v[c] = v[c] + v[d];                                                                                            \
        v[b] = rotr64(v[b] ^ v[c], 63);                                                                                \
    } while (0)
#pragma GCC unroll 12
    for (int r = 0; r < 12; r++) {
        const uint8_t *s = SIGMA[r];
        B2B_G(0, 4, 8, 12, m[s[0]], m[s[1]]);
        B2B_G(1, 5, 9, 13, m[s[2]], m[s[3]]);
        B2B_G(2, 6, 10, 14, m[s[4]], m[s[5]]);
        B2B_G(3, 7, 11, 15, m[s[6]], m[s[7]]);
        B2B_G(0, 5, 10, 15, m[s[8]], m[s[9]]);
        B2B_G(1, 6, 11, 12, m[s[10]], m[s[11]]);
        B2B_G(2, 7, 8, 13, m[s[12]], m[s[13]]);
        B2B_G(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
#undef B2B_G
    for (int i = 0; i < 8; i++)
        h[i] ^= v[i] ^ v[i + 8];
}

inline void addCounter(uint64_t t[2], uint64_t n)
{
    t[0] += n;
    if (t[0] < n)
        t[1]++;
}
}  // namespace

_ovBlake2b::_ovBlake2b() : m_block{}, m_h{}, m_t{}, m_waiting(0), m_outLen(0) {}

_ovBlake2b::~_ovBlake2b() { wipe(); }

void _ovBlake2b::wipe()
{
    secureWipe(m_block, sizeof m_block);
    secureWipe(m_h, sizeof m_h);
    secureWipe(m_t, sizeof m_t);
    secureWipe(&m_waiting, sizeof m_waiting);
    secureWipe(&m_outLen, sizeof m_outLen);
}

bool _ovBlake2b::initialize(unsigned outLen, const unsigned char *key, unsigned keyLen)
{
    wipe();
    if (outLen < 1 || outLen > 64 || keyLen > 64 || (keyLen && !key))
        return false;
    std::memcpy(m_h, IV, sizeof m_h);
    m_h[0] ^= 0x01010000ULL ^ ((uint64_t)keyLen << 8) ^ outLen;
    m_outLen = outLen;
    if (keyLen) {
        std::memcpy(m_block, key, keyLen);
        m_waiting = 128;
    }
    return true;
}

void _ovBlake2b::update(const unsigned char *data, size_t n)
{
    if (!data || m_outLen == 0)
        return;
    while (n) {
        if (m_waiting == 128) {
            addCounter(m_t, 128);
            compress(m_h, m_t, m_block, false);
            m_waiting = 0;
        }
        if (m_waiting == 0) {
            // Blocks followed by more input go straight from the caller's bytes.
            while (n > 128) {
                addCounter(m_t, 128);
                compress(m_h, m_t, data, false);
                data += 128;
                n -= 128;
            }
        }
        size_t take = std::min<size_t>(128 - m_waiting, n);
        std::memcpy(m_block + m_waiting, data, take);
        m_waiting += take;
        data += take;
        n -= take;
    }
}

void _ovBlake2b::final(unsigned char *out)
{
    if (!out || m_outLen == 0)
        return;
    addCounter(m_t, m_waiting);
    std::memset(m_block + m_waiting, 0, 128 - m_waiting);
    compress(m_h, m_t, m_block, true);
    unsigned char bytes[64];
    for (int i = 0; i < 8; i++)
        store64le(bytes + 8 * i, m_h[i]);
    std::memcpy(out, bytes, m_outLen);
    secureWipe(bytes, sizeof bytes);
}

bool blake2bDigest(const unsigned char *data, size_t n, const unsigned char *key, unsigned keyLen, unsigned outLen,
                   DataBuffer &out)
{
    _ovBlake2b b;  // wiped by its destructor on every return
    if (!b.initialize(outLen, key, keyLen))
        return false;
    b.update(data, n);
    unsigned char *dst = out.getAppendPtr(outLen);
    if (!dst)
        return false;
    b.final(dst);
    out.addToSize(outLen);
    return true;
}
