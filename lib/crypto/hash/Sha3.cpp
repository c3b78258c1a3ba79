// SHA-3 fixed-length digests. Whole rate blocks are absorbed straight from the caller's
// bytes; the permutation keeps the 25 lanes in locals (the loops unroll to constant indices).
#include "crypto/hash/Sha3.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash/DigestCommon.h"
#include "foundation/_ovBufferSet.h"

using namespace digestutil;

namespace {
constexpr uint64_t RC[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};
// Rotation of lane x + 5y.
constexpr unsigned ROT[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                              25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

void absorbBlock(uint64_t st[25], const unsigned char *p, unsigned rateWords)
{
    for (unsigned i = 0; i < rateWords; i++)
        st[i] ^= load64le(p + 8 * i);
    keccakF1600(st);
}
}  // namespace

void keccakF1600(uint64_t st[25])
{
    uint64_t a[25];
    std::memcpy(a, st, sizeof a);
    for (int round = 0; round < 24; round++) {
        uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++)
            d[x] = c[(x + 4) % 5] ^ rotl64(c[(x + 1) % 5], 1);
        // theta, rho and pi together: lane (x, y) moves to (y, 2x + 3y).
#pragma GCC unroll 25
        for (int i = 0; i < 25; i++) {
            const int x = i % 5, y = i / 5;
            b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl64(a[i] ^ d[x], ROT[i]);
        }
#pragma GCC unroll 25
        for (int i = 0; i < 25; i++) {
            const int x = i % 5, y5 = i - x;
            a[i] = b[i] ^ (~b[y5 + (x + 1) % 5] & b[y5 + (x + 2) % 5]);
        }
        a[0] ^= RC[round];
    }
    std::memcpy(st, a, sizeof a);
}

_ovSha3::_ovSha3() : m_state{}, m_pending{}, m_pendingCount(0) {}

_ovSha3::~_ovSha3() {}

void _ovSha3::update(const unsigned char *data, size_t n, unsigned rateWords)
{
    if (!data || !n || rateWords == 0 || rateWords > 25)
        return;
    const size_t r = rateWords * 8;
    if (m_pendingCount) {
        size_t take = std::min<size_t>(n, r - m_pendingCount);
        std::memcpy(m_pending + m_pendingCount, data, take);
        m_pendingCount = (uint8_t)(m_pendingCount + take);
        data += take;
        n -= take;
        if (m_pendingCount < r)
            return;
        absorbBlock(m_state, m_pending, rateWords);
        m_pendingCount = 0;
    }
    while (n >= r) {
        absorbBlock(m_state, data, rateWords);
        data += r;
        n -= r;
    }
    if (n) {
        std::memcpy(m_pending, data, n);
        m_pendingCount = (uint8_t)n;
    }
}

void _ovSha3::final(unsigned char *out, unsigned rateWords, unsigned digestLen)
{
    if (!out || rateWords == 0 || rateWords > 25 || digestLen > rateWords * 8)
        return;
    const size_t r = rateWords * 8;
    std::memset(m_pending + m_pendingCount, 0, r - m_pendingCount);
    m_pending[m_pendingCount] = 0x06;
    m_pending[r - 1] |= 0x80;
    absorbBlock(m_state, m_pending, rateWords);
    m_pendingCount = 0;
    unsigned char lanes[200];
    for (int i = 0; i < 25; i++)
        store64le(lanes + 8 * i, m_state[i]);
    std::memcpy(out, lanes, digestLen);
}

unsigned sha3RateWords(unsigned digestLen)
{
    switch (digestLen) {
    case 28: return 18;
    case 32: return 17;
    case 48: return 13;
    case 64: return 9;
    default: return 0;
    }
}

static bool sha3OfBytes(unsigned digestLen, const unsigned char *data, size_t n, unsigned char *out)
{
    if (!out)
        return false;
    _ovSha3 s;
    const unsigned rate = sha3RateWords(digestLen);
    s.update(data, n, rate);
    s.final(out, rate, digestLen);
    return true;
}

bool sha3_224OfBytes(const unsigned char *data, size_t n, unsigned char *out28)
{
    return sha3OfBytes(28, data, n, out28);
}
bool sha3_256OfBytes(const unsigned char *data, size_t n, unsigned char *out32)
{
    return sha3OfBytes(32, data, n, out32);
}
bool sha3_384OfBytes(const unsigned char *data, size_t n, unsigned char *out48)
{
    return sha3OfBytes(48, data, n, out48);
}
bool sha3_512OfBytes(const unsigned char *data, size_t n, unsigned char *out64)
{
    return sha3OfBytes(64, data, n, out64);
}

static bool sha3OfBufferSet(unsigned digestLen, const _ovBufferSet &set, unsigned char *out)
{
    if (!out)
        return false;
    _ovSha3 s;
    const unsigned rate = sha3RateWords(digestLen);
    for (uint32_t i = 0; i < set.m_count && i < _ovBufferSet::kMaxSlots; i++)
        s.update(set.m_data[i], set.m_lengths[i], rate);
    s.final(out, rate, digestLen);
    return true;
}

bool sha3_224OfBufferSet(const _ovBufferSet &set, unsigned char *out28)
{
    return sha3OfBufferSet(28, set, out28);
}
bool sha3_256OfBufferSet(const _ovBufferSet &set, unsigned char *out32)
{
    return sha3OfBufferSet(32, set, out32);
}
bool sha3_384OfBufferSet(const _ovBufferSet &set, unsigned char *out48)
{
    return sha3OfBufferSet(48, set, out48);
}
bool sha3_512OfBufferSet(const _ovBufferSet &set, unsigned char *out64)
{
    return sha3OfBufferSet(64, set, out64);
}
