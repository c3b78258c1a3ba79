// Poly1305 in radix 2^44: h = (h + block) * r mod 2^130 - 5 with 128-bit products; the
// final reduction picks h or h - p by a mask, never by a branch on secret data.
#include "crypto/cipher/Poly1305.h"

#include <atomic>
#include <cstring>

#include "crypto/cipher/ChaChaCore.h"
#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"

using u128 = unsigned __int128;

namespace {
constexpr uint64_t kMask44 = 0xfffffffffffULL;
constexpr uint64_t kMask42 = 0x3ffffffffffULL;
constexpr uint64_t kMask26 = 0x3ffffffULL;
constexpr uint64_t kHibit = 1ULL << 40;  // 2^128 in the top limb

// Below this many blocks the lanes' set-up costs more than it saves.
enum : size_t { kMinVectorBlocks = 16 };

// h = h * r mod 2^130 - 5 in radix 2^44, partly reduced; s1, s2 = 20 r1, 20 r2 (2^132 = 20).
inline void mulReduce(uint64_t &h0, uint64_t &h1, uint64_t &h2, uint64_t r0, uint64_t r1, uint64_t r2, uint64_t s1,
                      uint64_t s2)
{
    u128 d0 = (u128)h0 * r0 + (u128)h1 * s2 + (u128)h2 * s1;
    u128 d1 = (u128)h0 * r1 + (u128)h1 * r0 + (u128)h2 * s2;
    u128 d2 = (u128)h0 * r2 + (u128)h1 * r1 + (u128)h2 * r0;
    uint64_t c = (uint64_t)(d0 >> 44);
    h0 = (uint64_t)d0 & kMask44;
    d1 += c;
    c = (uint64_t)(d1 >> 44);
    h1 = (uint64_t)d1 & kMask44;
    d2 += c;
    c = (uint64_t)(d2 >> 42);
    h2 = (uint64_t)d2 & kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
}

bool vectorChosen() { return cpuHasAvx2Bmi2() && !chachaPortableForced(); }

std::atomic<bool> g_allowIfma{true};

bool ifmaChosen()
{
    return vectorChosen() && cpuHasAvx512Vl() && cpuHasAvx512Ifma() && g_allowIfma.load(std::memory_order_relaxed);
}
}  // namespace

void poly1305AllowIfma(bool on) { g_allowIfma.store(on, std::memory_order_relaxed); }

void poly1305Normalize44(const uint64_t in[3], uint64_t out[3])
{
    uint64_t h0 = in[0], h1 = in[1], h2 = in[2], c;
    for (int round = 0; round < 2; round++) {
        c = h0 >> 44, h0 &= kMask44, h1 += c;
        c = h1 >> 44, h1 &= kMask44, h2 += c;
        c = h2 >> 42, h2 &= kMask42, h0 += c * 5;
    }
    c = h0 >> 44, h0 &= kMask44, h1 += c;  // the second fold leaves at most a small carry
    c = h1 >> 44, h1 &= kMask44, h2 += c;
    out[0] = h0;
    out[1] = h1;
    out[2] = h2;
}

void poly1305To26(const uint64_t h44[3], uint64_t out[5])
{
    uint64_t n[3];
    poly1305Normalize44(h44, n);
    const uint64_t h0 = n[0], h1 = n[1], h2 = n[2];
    out[0] = h0 & kMask26;
    out[1] = (h0 >> 26 | h1 << 18) & kMask26;
    out[2] = (h1 >> 8) & kMask26;
    out[3] = (h1 >> 34 | h2 << 10) & kMask26;
    out[4] = h2 >> 16;
}

void poly1305From26(const uint64_t l[5], uint64_t h44[3])
{
    uint64_t v[5] = {l[0], l[1], l[2], l[3], l[4]}, c;
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 4; i++) {
            c = v[i] >> 26;
            v[i] &= kMask26;
            v[i + 1] += c;
        }
        c = v[4] >> 26;
        v[4] &= kMask26;
        v[0] += c * 5;
    }
    // Sums, not ORs: v[0] may still sit a little above 26 bits.
    uint64_t h0 = v[0] + ((v[1] & 0x3ffff) << 26);
    uint64_t h1 = (v[1] >> 18) + (v[2] << 8) + ((v[3] & 0x3ff) << 34);
    uint64_t h2 = (v[3] >> 10) + (v[4] << 16);
    c = h0 >> 44, h0 &= kMask44, h1 += c;
    c = h1 >> 44, h1 &= kMask44, h2 += c;
    h44[0] = h0;
    h44[1] = h1;
    h44[2] = h2;
    secureWipe(v, sizeof v);
}

_ovPoly1305::_ovPoly1305() : m_h{}, m_r{}, m_s{}, m_pendingCount(0), m_powers{}, m_powersReady(false)
{
    std::memset(m_key, 0, sizeof m_key);
    std::memset(m_pending, 0, sizeof m_pending);
}

_ovPoly1305::~_ovPoly1305()
{
    secureWipe(m_key, sizeof m_key);
    secureWipe(m_h, sizeof m_h);
    secureWipe(m_r, sizeof m_r);
    secureWipe(m_s, sizeof m_s);
    secureWipe(m_pending, sizeof m_pending);
    secureWipe(&m_powers, sizeof m_powers);
}

bool _ovPoly1305::init(const unsigned char *key32)
{
    if (!key32)
        return false;
    std::memcpy(m_key, key32, 32);
    // Clamping: the top four bits of bytes 3, 7, 11, 15 and the low two of bytes 4, 8, 12.
    const uint64_t t0 = load64le(key32), t1 = load64le(key32 + 8);
    m_r[0] = t0 & 0xffc0fffffffULL;
    m_r[1] = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffffULL;
    m_r[2] = (t1 >> 24) & 0x00ffffffc0fULL;
    m_s[0] = m_r[1] * (5 << 2);
    m_s[1] = m_r[2] * (5 << 2);
    m_h[0] = m_h[1] = m_h[2] = 0;
    m_pendingCount = 0;
    m_powersReady = false;
    return true;
}

void _ovPoly1305::preparePowers()
{
    if (m_powersReady)
        return;
    uint64_t pow[3] = {m_r[0], m_r[1], m_r[2]};
    for (int k = 0; k < 16; k++) {
        if (k)
            mulReduce(pow[0], pow[1], pow[2], m_r[0], m_r[1], m_r[2], m_s[0], m_s[1]);
        poly1305Normalize44(pow, m_powers.r44[k]);
        poly1305To26(pow, m_powers.r[k]);
    }
    secureWipe(pow, sizeof pow);
    m_powersReady = true;
}

bool _ovPoly1305::chachaStitched(uint32_t chachaState[16], const unsigned char *in, unsigned char *out,
                                 size_t nblocks64, bool encrypt)
{
    if (nblocks64 < 16 || nblocks64 % 16 || m_pendingCount || !ifmaChosen())
        return false;
    preparePowers();
    chachaPoly1305Ifma(chachaState, m_h, m_powers, in, out, nblocks64 / 16, encrypt);
    return true;
}

size_t _ovPoly1305::vectorBlocks(const unsigned char *p, size_t nblocks)
{
    if (nblocks < kMinVectorBlocks || !vectorChosen())
        return 0;
    const bool wide = cpuHasAvx512Vl();
    const size_t group = wide ? 16 : 8;  // two accumulators of 8 or 4 lanes
    const size_t take = nblocks - nblocks % group;
    preparePowers();
    if (wide && ifmaChosen())
        poly1305BlocksIfma(m_h, m_powers, p, take);
    else if (wide)
        poly1305BlocksAvx512(m_h, m_powers, p, take);
    else
        poly1305BlocksAvx2(m_h, m_powers, p, take);
    return take;
}

void _ovPoly1305::blocks(const unsigned char *p, size_t nblocks, uint64_t hibit)
{
    const uint64_t r0 = m_r[0], r1 = m_r[1], r2 = m_r[2], s1 = m_s[0], s2 = m_s[1];
    uint64_t h0 = m_h[0], h1 = m_h[1], h2 = m_h[2];
    for (; nblocks > 0; nblocks--, p += 16) {
        const uint64_t t0 = load64le(p), t1 = load64le(p + 8);
        h0 += t0 & kMask44;
        h1 += ((t0 >> 44) | (t1 << 20)) & kMask44;
        h2 += ((t1 >> 24) & kMask42) | hibit;
        mulReduce(h0, h1, h2, r0, r1, r2, s1, s2);
    }
    m_h[0] = h0;
    m_h[1] = h1;
    m_h[2] = h2;
}

bool _ovPoly1305::update(const unsigned char *bytes, size_t n)
{
    if (!bytes || n == 0)
        return true;
    if (m_pendingCount) {
        size_t take = 16 - m_pendingCount;
        if (take > n)
            take = n;
        std::memcpy(m_pending + m_pendingCount, bytes, take);
        m_pendingCount += (uint32_t)take;
        bytes += take;
        n -= take;
        if (m_pendingCount < 16)
            return true;
        blocks(m_pending, 1, kHibit);
        m_pendingCount = 0;
    }
    if (n >= 16) {
        const size_t done = vectorBlocks(bytes, n / 16);
        blocks(bytes + 16 * done, n / 16 - done, kHibit);
        bytes += n & ~(size_t)15;
        n &= 15;
    }
    if (n) {
        std::memcpy(m_pending, bytes, n);
        m_pendingCount = (uint32_t)n;
    }
    return true;
}

bool _ovPoly1305::final(unsigned char *tag16)
{
    if (!tag16)
        return false;
    if (m_pendingCount) {
        m_pending[m_pendingCount] = 1;
        for (uint32_t i = m_pendingCount + 1; i < 16; i++)
            m_pending[i] = 0;
        blocks(m_pending, 1, 0);
        m_pendingCount = 0;
    }
    uint64_t h0 = m_h[0], h1 = m_h[1], h2 = m_h[2], c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
    // g = h + 5 - 2^130; h >= p exactly when g does not borrow.
    uint64_t g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= kMask44;
    uint64_t g1 = h1 + c;
    c = g1 >> 44;
    g1 &= kMask44;
    uint64_t g2 = h2 + c - (1ULL << 42);
    const uint64_t useG = (g2 >> 63) - 1;  // all ones when no borrow
    h0 = (h0 & ~useG) | (g0 & useG);
    h1 = (h1 & ~useG) | (g1 & useG);
    h2 = (h2 & ~useG) | (g2 & useG);
    // h + s mod 2^128.
    const uint64_t s0 = load64le(m_key + 16), s1 = load64le(m_key + 24);
    uint64_t lo = h0 | (h1 << 44);
    uint64_t hi = (h1 >> 20) | (h2 << 24);
    u128 sum = (u128)lo + s0;
    lo = (uint64_t)sum;
    hi = hi + s1 + (uint64_t)(sum >> 64);
    store64le(tag16, lo);
    store64le(tag16 + 8, hi);
    secureWipe(m_key, sizeof m_key);
    secureWipe(&m_powers, sizeof m_powers);
    m_powersReady = false;
    return true;
}
