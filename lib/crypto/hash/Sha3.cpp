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
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

void keccakF1600(uint64_t st[25]);

void absorbBlock(uint64_t st[25], const unsigned char *p, unsigned rateWords)
{
    for (unsigned i = 0; i < rateWords; i++)
        st[i] ^= load64le(p + 8 * i);
    keccakF1600(st);
}

void keccakF1600(uint64_t st[25])
{
    // Two rounds per pass, state a -> e -> a, so no lane is copied between rounds. Each
    // output row is built from five lanes that theta, rho and pi bring to it (lane (x, y)
    // moves to (y, 2x + 3y)), then chi; iota on lane 0.
    uint64_t a0 = st[0], a1 = st[1], a2 = st[2], a3 = st[3], a4 = st[4], a5 = st[5], a6 = st[6], a7 = st[7], a8 = st[8],
             a9 = st[9], a10 = st[10], a11 = st[11], a12 = st[12], a13 = st[13], a14 = st[14], a15 = st[15],
             a16 = st[16], a17 = st[17], a18 = st[18], a19 = st[19], a20 = st[20], a21 = st[21], a22 = st[22],
             a23 = st[23], a24 = st[24];
    uint64_t e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22,
        e23, e24;
    uint64_t b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    for (int round = 0; round < 24; round += 2) {
        c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
        c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
        c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
        c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
        c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
        d0 = c4 ^ rotl64(c1, 1);
        d1 = c0 ^ rotl64(c2, 1);
        d2 = c1 ^ rotl64(c3, 1);
        d3 = c2 ^ rotl64(c4, 1);
        d4 = c3 ^ rotl64(c0, 1);
        b0 = a0 ^ d0;
        b1 = rotl64(a6 ^ d1, 44);
        b2 = rotl64(a12 ^ d2, 43);
        b3 = rotl64(a18 ^ d3, 21);
        b4 = rotl64(a24 ^ d4, 14);
        e0 = b0 ^ (~b1 & b2) ^ RC[round];
        e1 = b1 ^ (~b2 & b3);
        e2 = b2 ^ (~b3 & b4);
        e3 = b3 ^ (~b4 & b0);
        e4 = b4 ^ (~b0 & b1);
        b0 = rotl64(a3 ^ d3, 28);
        b1 = rotl64(a9 ^ d4, 20);
        b2 = rotl64(a10 ^ d0, 3);
        b3 = rotl64(a16 ^ d1, 45);
        b4 = rotl64(a22 ^ d2, 61);
        e5 = b0 ^ (~b1 & b2);
        e6 = b1 ^ (~b2 & b3);
        e7 = b2 ^ (~b3 & b4);
        e8 = b3 ^ (~b4 & b0);
        e9 = b4 ^ (~b0 & b1);
        b0 = rotl64(a1 ^ d1, 1);
        b1 = rotl64(a7 ^ d2, 6);
        b2 = rotl64(a13 ^ d3, 25);
        b3 = rotl64(a19 ^ d4, 8);
        b4 = rotl64(a20 ^ d0, 18);
        e10 = b0 ^ (~b1 & b2);
        e11 = b1 ^ (~b2 & b3);
        e12 = b2 ^ (~b3 & b4);
        e13 = b3 ^ (~b4 & b0);
        e14 = b4 ^ (~b0 & b1);
        b0 = rotl64(a4 ^ d4, 27);
        b1 = rotl64(a5 ^ d0, 36);
        b2 = rotl64(a11 ^ d1, 10);
        b3 = rotl64(a17 ^ d2, 15);
        b4 = rotl64(a23 ^ d3, 56);
        e15 = b0 ^ (~b1 & b2);
        e16 = b1 ^ (~b2 & b3);
        e17 = b2 ^ (~b3 & b4);
        e18 = b3 ^ (~b4 & b0);
        e19 = b4 ^ (~b0 & b1);
        b0 = rotl64(a2 ^ d2, 62);
        b1 = rotl64(a8 ^ d3, 55);
        b2 = rotl64(a14 ^ d4, 39);
        b3 = rotl64(a15 ^ d0, 41);
        b4 = rotl64(a21 ^ d1, 2);
        e20 = b0 ^ (~b1 & b2);
        e21 = b1 ^ (~b2 & b3);
        e22 = b2 ^ (~b3 & b4);
        e23 = b3 ^ (~b4 & b0);
        e24 = b4 ^ (~b0 & b1);
        c0 = e0 ^ e5 ^ e10 ^ e15 ^ e20;
        c1 = e1 ^ e6 ^ e11 ^ e16 ^ e21;
        c2 = e2 ^ e7 ^ e12 ^ e17 ^ e22;
        c3 = e3 ^ e8 ^ e13 ^ e18 ^ e23;
        c4 = e4 ^ e9 ^ e14 ^ e19 ^ e24;
        d0 = c4 ^ rotl64(c1, 1);
        d1 = c0 ^ rotl64(c2, 1);
        d2 = c1 ^ rotl64(c3, 1);
        d3 = c2 ^ rotl64(c4, 1);
        d4 = c3 ^ rotl64(c0, 1);
        b0 = e0 ^ d0;
        b1 = rotl64(e6 ^ d1, 44);
        b2 = rotl64(e12 ^ d2, 43);
        b3 = rotl64(e18 ^ d3, 21);
        b4 = rotl64(e24 ^ d4, 14);
        a0 = b0 ^ (~b1 & b2) ^ RC[round + 1];
        a1 = b1 ^ (~b2 & b3);
        a2 = b2 ^ (~b3 & b4);
        a3 = b3 ^ (~b4 & b0);
        a4 = b4 ^ (~b0 & b1);
        b0 = rotl64(e3 ^ d3, 28);
        b1 = rotl64(e9 ^ d4, 20);
        b2 = rotl64(e10 ^ d0, 3);
        b3 = rotl64(e16 ^ d1, 45);
        b4 = rotl64(e22 ^ d2, 61);
        a5 = b0 ^ (~b1 & b2);
        a6 = b1 ^ (~b2 & b3);
        a7 = b2 ^ (~b3 & b4);
        a8 = b3 ^ (~b4 & b0);
        a9 = b4 ^ (~b0 & b1);
        b0 = rotl64(e1 ^ d1, 1);
        b1 = rotl64(e7 ^ d2, 6);
        b2 = rotl64(e13 ^ d3, 25);
        b3 = rotl64(e19 ^ d4, 8);
        b4 = rotl64(e20 ^ d0, 18);
        a10 = b0 ^ (~b1 & b2);
        a11 = b1 ^ (~b2 & b3);
        a12 = b2 ^ (~b3 & b4);
        a13 = b3 ^ (~b4 & b0);
        a14 = b4 ^ (~b0 & b1);
        b0 = rotl64(e4 ^ d4, 27);
        b1 = rotl64(e5 ^ d0, 36);
        b2 = rotl64(e11 ^ d1, 10);
        b3 = rotl64(e17 ^ d2, 15);
        b4 = rotl64(e23 ^ d3, 56);
        a15 = b0 ^ (~b1 & b2);
        a16 = b1 ^ (~b2 & b3);
        a17 = b2 ^ (~b3 & b4);
        a18 = b3 ^ (~b4 & b0);
        a19 = b4 ^ (~b0 & b1);
        b0 = rotl64(e2 ^ d2, 62);
        b1 = rotl64(e8 ^ d3, 55);
        b2 = rotl64(e14 ^ d4, 39);
        b3 = rotl64(e15 ^ d0, 41);
        b4 = rotl64(e21 ^ d1, 2);
        a20 = b0 ^ (~b1 & b2);
        a21 = b1 ^ (~b2 & b3);
        a22 = b2 ^ (~b3 & b4);
        a23 = b3 ^ (~b4 & b0);
        a24 = b4 ^ (~b0 & b1);
    }
    st[0] = a0;
    st[1] = a1;
    st[2] = a2;
    st[3] = a3;
    st[4] = a4;
    st[5] = a5;
    st[6] = a6;
    st[7] = a7;
    st[8] = a8;
    st[9] = a9;
    st[10] = a10;
    st[11] = a11;
    st[12] = a12;
    st[13] = a13;
    st[14] = a14;
    st[15] = a15;
    st[16] = a16;
    st[17] = a17;
    st[18] = a18;
    st[19] = a19;
    st[20] = a20;
    st[21] = a21;
    st[22] = a22;
    st[23] = a23;
    st[24] = a24;
}
}  // namespace

_ovSha3::_ovSha3() : m_state{}, m_pending{}, m_pendingCount(0) {}

_ovSha3::~_ovSha3()
{
    // HMAC states are key material.
    secureWipe(m_state, sizeof m_state);
    secureWipe(m_pending, sizeof m_pending);
}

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

bool sha3_224OfBufferSet(const _ovBufferSet &set, unsigned char *out28) { return sha3OfBufferSet(28, set, out28); }
bool sha3_256OfBufferSet(const _ovBufferSet &set, unsigned char *out32) { return sha3OfBufferSet(32, set, out32); }
bool sha3_384OfBufferSet(const _ovBufferSet &set, unsigned char *out48) { return sha3OfBufferSet(48, set, out48); }
bool sha3_512OfBufferSet(const _ovBufferSet &set, unsigned char *out64) { return sha3OfBufferSet(64, set, out64); }
