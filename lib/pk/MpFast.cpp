// Montgomery exponentiation for odd moduli on the 64-bit engine that RSA uses too, or on the
// IFMA unit's 52-bit limbs. Values cross over from and to the 28-bit mp_int form once per
// exponentiation; every limb buffer is wiped when released.
#include "pk/MpFast.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/SecureWipe.h"
#include "pk/MpFastIfma.h"
#include "pk/RsaMontgomery.h"
#include "pk/mp_int.h"

namespace {

using u128 = unsigned __int128;

std::atomic<bool> g_forcePortable{false};
std::atomic<bool> g_forceScalar{false};

// Limb storage that is wiped on release: it holds powers of secret values.
using Limbs = MontLimbs;

// |v| into k limbs of limbBits bits (64 or 52), least significant first; v must fit.
void packDigits(const mp_int &v, uint64_t *out, int k, int limbBits)
{
    const uint64_t mask = limbBits == 64 ? ~(uint64_t)0 : ((uint64_t)1 << limbBits) - 1;
    std::memset(out, 0, (size_t)k * sizeof(uint64_t));
    u128 acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < v.used; ++i) {
        acc |= (u128)v.digits[i] << bits;
        bits += kMpDigitBits;
        while (bits >= limbBits) {
            if (o < k)
                out[o] = (uint64_t)acc & mask;
            ++o;
            acc >>= limbBits;
            bits -= limbBits;
        }
    }
    if (bits > 0 && o < k)
        out[o] = (uint64_t)acc;
}

// k limbs of limbBits bits back into the 28-bit digits of out.
int unpackDigits(const uint64_t *in, int k, int limbBits, mp_int &out)
{
    if (!out.grow((limbBits * k + kMpDigitBits - 1) / kMpDigitBits + 1))
        return mpOutOfMemory;
    out.zero();
    u128 acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < k; ++i) {
        acc |= (u128)in[i] << bits;
        bits += limbBits;
        while (bits >= kMpDigitBits) {
            out.digits[o++] = (uint32_t)acc & kMpDigitMask;
            acc >>= kMpDigitBits;
            bits -= kMpDigitBits;
        }
    }
    if (bits > 0)
        out.digits[o++] = (uint32_t)acc;
    out.used = o;
    out.clamp();
    return mpOk;
}

// The 64-bit engine (shared with RSA) seen through the interface the exponentiations use.
class Mont64 {
public:
    explicit Mont64(int n) : n_(n) {}

    int words() const { return n_; }

    // m is odd and above 1 (checked by the callers).
    int setUp(const mp_int &m) { return mod_.initFromMpInt(m) ? mpOk : mpInvalidValue; }

    // plain < m into Montgomery form.
    void load(const mp_int &plain, uint64_t *elem) const
    {
        Limbs t((size_t)n_);
        packDigits(plain, t.data(), n_, 64);
        mod_.toMont(t.data(), (size_t)n_, elem);
    }

    int store(const uint64_t *elem, mp_int &out) const
    {
        Limbs t((size_t)n_);
        mod_.fromMont(elem, t.data());
        return unpackDigits(t.data(), n_, 64, out);
    }

    const uint64_t *one() const { return mod_.one(); }

    // r = a·b·R^-1 mod m and r = a²·R^-1 mod m for inputs below m; r may alias them.
    void mul(uint64_t *r, const uint64_t *a, const uint64_t *b) const { mod_.mul(a, b, r); }
    void sqr(uint64_t *r, const uint64_t *a) const { mod_.sqr(a, r); }

private:
    int n_;
    RsaMontModulus mod_;
};

// Montgomery arithmetic in radix 2^52 on the IFMA unit: k = 8·vectors limbs, R = 2^(52k) with
// 4m < R, elements kept below 2m between steps and reduced fully only on the way out.
class IfmaMont {
public:
    IfmaMont(const mp_int &m, int vectors)
        : v_(vectors), k_(8 * vectors), m_((size_t)k_), rr_((size_t)k_), one_((size_t)k_), tmp_((size_t)k_)
    {
        to52(m, m_.data());
        const uint64_t m0 = m_.data()[0] | (m_.data()[1] << 52);
        uint64_t inv = m0;
        for (int i = 0; i < 5; ++i)
            inv *= 2 - m0 * inv;
        k0_ = (0 - inv) & kMask52;
    }

    static int vectorsFor(const mp_int &m) { return (m.bitCount() + 2 + 415) / 416; }

    // Both products at once, for two contexts of the same size.
    static void mulPair(const IfmaMont &c1, uint64_t *r1, const uint64_t *a1, const uint64_t *b1, const IfmaMont &c2,
                        uint64_t *r2, const uint64_t *a2, const uint64_t *b2)
    {
        mpIfmaAmmPair(r1, a1, b1, c1.m_.data(), c1.k0_, r2, a2, b2, c2.m_.data(), c2.k0_, c1.v_);
    }

    int words() const { return k_; }
    const uint64_t *one() const { return one_.data(); }

    // R mod m from a short division, then R² mod m: branch-free doublings to 2^d·R, and
    // squarings 2^a·R -> 2^(2a)·R until a = 52k.
    int setUp(const mp_int &m)
    {
        mp_int t;
        int rc = t.setPowerOfTwo(52 * k_);
        if (rc == mpOk)
            rc = t.mod(m, t);
        if (rc != mpOk)
            return rc;
        to52(t, one_.data());
        int doublings = 52 * k_, squarings = 0;
        while (doublings % 2 == 0 && doublings > 52) {
            doublings /= 2;
            ++squarings;
        }
        uint64_t *x = rr_.data();
        std::memcpy(x, one_.data(), (size_t)k_ * sizeof(uint64_t));
        for (int i = 0; i < doublings; ++i) {
            uint64_t carry = 0;
            for (int j = 0; j < k_; ++j) {
                const uint64_t v = (x[j] << 1) | carry;
                x[j] = v & kMask52;
                carry = v >> 52;
            }
            reduceOnce(x);
        }
        for (int i = 0; i < squarings; ++i)
            mul(x, x, x);
        return mpOk;
    }

    void mul(uint64_t *r, const uint64_t *a, const uint64_t *b) const { mpIfmaAmm(r, a, b, m_.data(), k0_, v_); }
    void sqr(uint64_t *r, const uint64_t *a) const { mul(r, a, a); }

    // plain < m into Montgomery form.
    void load(const mp_int &plain, uint64_t *elem) const
    {
        to52(plain, tmp_.data());
        mul(elem, tmp_.data(), rr_.data());
    }

    int store(const uint64_t *elem, mp_int &out) const
    {
        uint64_t *t = tmp_.data();
        std::memset(t, 0, (size_t)k_ * sizeof(uint64_t));
        t[0] = 1;
        mul(t, elem, t);  // at most m, and m only for a zero residue
        reduceOnce(t);
        return unpackDigits(t, k_, 52, out);
    }

private:
    static constexpr uint64_t kMask52 = (1ULL << 52) - 1;

    // x = x - m when x >= m, without a branch (x < 2m).
    void reduceOnce(uint64_t *x) const
    {
        uint64_t *d = tmp_.data() == x ? nullptr : tmp_.data();
        uint64_t scratch[8 * kIfmaMaxVectors];
        if (!d)
            d = scratch;
        uint64_t borrow = 0;
        for (int j = 0; j < k_; ++j) {
            const uint64_t v = x[j] - m_.data()[j] - borrow;
            d[j] = v & kMask52;
            borrow = v >> 63;
        }
        const uint64_t keepX = 0 - borrow;
        for (int j = 0; j < k_; ++j)
            x[j] = (x[j] & keepX) | (d[j] & ~keepX);
        if (d == scratch)
            secureWipe(scratch, sizeof scratch);
    }

    void to52(const mp_int &v, uint64_t *out) const { packDigits(v, out, k_, 52); }

    int v_, k_;
    Limbs m_, rr_, one_;
    mutable Limbs tmp_;
    uint64_t k0_ = 0;
};

int limbsFor(const mp_int &p) { return (p.bitCount() + 63) / 64; }

// The checks shared by both exponentiations; g mod p into Montgomery form in base.
template <class Engine>
int prepare(const mp_int &g, const mp_int &x, const mp_int &p, Engine &ctx, uint64_t *base)
{
    int rc = ctx.setUp(p);
    if (rc != mpOk)
        return rc;
    if (g.sign == mpPositive && g.compareMagnitude(p) == mpLess) {
        ctx.load(g, base);
    } else {
        mp_int gm;
        if ((rc = g.mod(p, gm)) != mpOk)
            return rc;
        ctx.load(gm, base);
    }
    (void)x;
    return mpOk;
}

int checkOperands(const mp_int &g, const mp_int &x, const mp_int &p)
{
    if (!g.digits || !x.digits || !p.digits)
        return mpOutOfMemory;
    if (p.sign == mpNegative || p.used == 0 || (p.digits[0] & 1) == 0 || x.sign == mpNegative)
        return mpInvalidValue;
    return mpOk;
}

int bitOf(const mp_int &x, int i)
{
    const int d = i / kMpDigitBits;
    return d < x.used ? (int)((x.digits[d] >> (i % kMpDigitBits)) & 1) : 0;
}

int slidingWindowSize(int bits)
{
    if (bits <= 24)
        return 1;  // public exponents such as 65537: a table would cost more than it saves
    if (bits <= 36)
        return 3;
    if (bits <= 140)
        return 4;
    if (bits <= 450)
        return 5;
    if (bits <= 1303)
        return 6;
    return 7;
}

template <class Engine>
int slidingExp(Engine &ctx, const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y)
{
    const int n = ctx.words();
    Limbs base((size_t)n);
    int rc = prepare(g, x, p, ctx, base.data());
    if (rc != mpOk)
        return rc;

    // Odd powers base^1, base^3, .. base^(2^w - 1) for a left-to-right window of odd values.
    const int bits = x.bitCount();
    const int w = slidingWindowSize(bits);
    const size_t half = (size_t)1 << (w - 1);
    Limbs table(half * n), sq((size_t)n), acc((size_t)n);
    std::memcpy(table.data(), base.data(), n * sizeof(uint64_t));
    if (half > 1)
        ctx.sqr(sq.data(), base.data());
    for (size_t i = 1; i < half; ++i)
        ctx.mul(table.data() + i * n, table.data() + (i - 1) * n, sq.data());

    std::memcpy(acc.data(), ctx.one(), n * sizeof(uint64_t));
    int i = bits - 1;
    while (i >= 0) {
        if (!bitOf(x, i)) {
            ctx.sqr(acc.data(), acc.data());
            --i;
            continue;
        }
        // The longest window of at most w bits starting at bit i and ending in a 1 bit.
        int low = i - w + 1 < 0 ? 0 : i - w + 1;
        while (!bitOf(x, low))
            ++low;
        uint32_t value = 0;
        for (int k = i; k >= low; --k) {
            value = (value << 1) | (uint32_t)bitOf(x, k);
            ctx.sqr(acc.data(), acc.data());
        }
        ctx.mul(acc.data(), acc.data(), table.data() + (value >> 1) * n);
        i = low - 1;
    }
    return ctx.store(acc.data(), y);
}

// The exponent's size for the fixed window by whole digits: its exact bit length would take a
// loop over the bits of its top digit.
int digitBits(const mp_int &x) { return kMpDigitBits * x.used; }

// Constant-time selection of entry `value` of a table of `entries` elements of n words.
void scanPick(uint64_t *pick, const uint64_t *table, size_t entries, int n, uint64_t value)
{
    std::memset(pick, 0, n * sizeof(uint64_t));
    for (size_t k = 0; k < entries; ++k) {
        const uint64_t diff = value ^ k;
        const uint64_t mask = ((diff | (0 - diff)) >> 63) - 1;  // all ones when k == value
        const uint64_t *src = table + k * n;
        for (int j = 0; j < n; ++j)
            pick[j] |= src[j] & mask;
    }
}

uint64_t windowAt(const uint64_t *e, int bit, int w)
{
    const int limb = bit / 64, shift = bit % 64;
    uint64_t chunk = e[limb] >> shift;
    if (shift > 64 - w)
        chunk |= e[limb + 1] << (64 - shift);
    return chunk & (((uint64_t)1 << w) - 1);
}

// expBits: the public bound on x's length the window runs over (x < 2^expBits); 0 takes
// max(digit bits of x, bits of p).
template <class Engine>
int fixedWindowExp(Engine &ctx, const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y, int boundBits)
{
    const int n = ctx.words();
    Limbs base((size_t)n);
    int rc = prepare(g, x, p, ctx, base.data());
    if (rc != mpOk)
        return rc;

    // Fixed 5-bit windows over max(digit bits of x, bits of p): the exponent's own length is
    // hidden whenever it is below the modulus's, as for CRT exponents.
    constexpr int w = 5;
    constexpr size_t entries = (size_t)1 << w;
    const int expBits = boundBits > 0 ? boundBits : digitBits(x) > p.bitCount() ? digitBits(x) : p.bitCount();
    const int windows = (expBits + w - 1) / w;
    const int expLimbs = (windows * w + 63) / 64 + 1;
    Limbs e((size_t)expLimbs);
    packDigits(x, e.data(), expLimbs, 64);

    Limbs table(entries * n), acc((size_t)n), pick((size_t)n);
    std::memcpy(table.data(), ctx.one(), n * sizeof(uint64_t));
    std::memcpy(table.data() + n, base.data(), n * sizeof(uint64_t));
    for (size_t i = 2; i < entries; ++i)
        ctx.mul(table.data() + i * n, table.data() + (i - 1) * n, base.data());

    std::memcpy(acc.data(), ctx.one(), n * sizeof(uint64_t));
    for (int wi = windows - 1; wi >= 0; --wi) {
        for (int s = 0; s < w; ++s)
            ctx.sqr(acc.data(), acc.data());
        // Window bits by position only; the value selects an entry through a full scan.
        scanPick(pick.data(), table.data(), entries, n, windowAt(e.data(), wi * w, w));
        ctx.mul(acc.data(), acc.data(), pick.data());
    }
    return ctx.store(acc.data(), y);
}

// The fixed window of fixedWindowExp run on two moduli of the same vector size at once.
int pairFixedWindowExp(IfmaMont &c1, IfmaMont &c2, const mp_int &g, const mp_int &x1, const mp_int &p1, mp_int &y1,
                       const mp_int &x2, const mp_int &p2, mp_int &y2)
{
    const int n = c1.words();
    Limbs base1((size_t)n), base2((size_t)n);
    int rc = prepare(g, x1, p1, c1, base1.data());
    if (rc == mpOk)
        rc = prepare(g, x2, p2, c2, base2.data());
    if (rc != mpOk)
        return rc;

    constexpr int w = 5;
    constexpr size_t entries = (size_t)1 << w;
    int expBits = p1.bitCount();
    for (int b : {p2.bitCount(), digitBits(x1), digitBits(x2)})
        expBits = b > expBits ? b : expBits;
    const int windows = (expBits + w - 1) / w;
    const int expLimbs = (windows * w + 63) / 64 + 1;
    Limbs e1((size_t)expLimbs), e2((size_t)expLimbs);
    packDigits(x1, e1.data(), expLimbs, 64);
    packDigits(x2, e2.data(), expLimbs, 64);

    Limbs t1(entries * n), t2(entries * n), acc1((size_t)n), acc2((size_t)n), pick1((size_t)n), pick2((size_t)n);
    std::memcpy(t1.data(), c1.one(), n * sizeof(uint64_t));
    std::memcpy(t2.data(), c2.one(), n * sizeof(uint64_t));
    std::memcpy(t1.data() + n, base1.data(), n * sizeof(uint64_t));
    std::memcpy(t2.data() + n, base2.data(), n * sizeof(uint64_t));
    for (size_t i = 2; i < entries; ++i)
        IfmaMont::mulPair(c1, t1.data() + i * n, t1.data() + (i - 1) * n, base1.data(), c2, t2.data() + i * n,
                          t2.data() + (i - 1) * n, base2.data());

    std::memcpy(acc1.data(), c1.one(), n * sizeof(uint64_t));
    std::memcpy(acc2.data(), c2.one(), n * sizeof(uint64_t));
    for (int wi = windows - 1; wi >= 0; --wi) {
        for (int s = 0; s < w; ++s)
            IfmaMont::mulPair(c1, acc1.data(), acc1.data(), acc1.data(), c2, acc2.data(), acc2.data(), acc2.data());
        scanPick(pick1.data(), t1.data(), entries, n, windowAt(e1.data(), wi * w, w));
        scanPick(pick2.data(), t2.data(), entries, n, windowAt(e2.data(), wi * w, w));
        IfmaMont::mulPair(c1, acc1.data(), acc1.data(), pick1.data(), c2, acc2.data(), acc2.data(), pick2.data());
    }
    mp_int r1, r2;
    if ((rc = c1.store(acc1.data(), r1)) != mpOk)
        return rc;
    if ((rc = c2.store(acc2.data(), r2)) != mpOk)
        return rc;
    y1.exchange(r1);
    y2.exchange(r2);
    return mpOk;
}

// One IFMA product pays from 1280-bit moduli up; below, its serial step makes it no faster than
// the scalar kernels. Two interleaved products pay from 512 bits.
constexpr int kIfmaMinBits = 1280;
constexpr int kIfmaPairMinBits = 512;

bool useIfma(const mp_int &p)
{
    return !g_forceScalar.load(std::memory_order_relaxed) && mpIfmaSupported() && p.bitCount() >= kIfmaMinBits &&
           IfmaMont::vectorsFor(p) <= kIfmaMaxVectors;
}

// Runs fn(engine) on the engine that suits p: IFMA from kIfmaMinBits, else the 64-bit one.
template <class Fn>
int runOnEngine(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y, Fn fn)
{
    int rc = checkOperands(g, x, p);
    if (rc != mpOk)
        return rc;
    if (p.used == 1 && p.digits[0] == 1) {  // everything is 0 modulo 1; the engine wants m > 1
        y.zero();
        return mpOk;
    }
    if (useIfma(p)) {
        IfmaMont ctx(p, IfmaMont::vectorsFor(p));
        return fn(ctx);
    }
    Mont64 ctx(limbsFor(p));
    return fn(ctx);
}

}  // namespace

bool mpFastPathAvailable() { return !g_forcePortable.load(std::memory_order_relaxed); }
void mpForcePortable(bool on) { g_forcePortable.store(on, std::memory_order_relaxed); }
bool mpPortableForced() { return g_forcePortable.load(std::memory_order_relaxed); }
void mpForceScalar64(bool on) { g_forceScalar.store(on, std::memory_order_relaxed); }
bool mpVectorPathAvailable() { return mpIfmaSupported(); }

int mpFastExpMod(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y)
{
    return runOnEngine(g, x, p, y, [&](auto &ctx) { return slidingExp(ctx, g, x, p, y); });
}

int mpConstTimeExpMod(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y)
{
    return runOnEngine(g, x, p, y, [&](auto &ctx) { return fixedWindowExp(ctx, g, x, p, y, 0); });
}

int mpConstTimeExpModBounded(const mp_int &g, const mp_int &x, int xBits, const mp_int &p, mp_int &y)
{
    // Past the bound the window would drop bits of x: a caller's fault, refused.
    if (xBits <= 0 || x.bitCount() > xBits)
        return mpInvalidValue;
    return runOnEngine(g, x, p, y, [&](auto &ctx) { return fixedWindowExp(ctx, g, x, p, y, xBits); });
}

int mpConstTimeExpModPair(const mp_int &g, const mp_int &x1, const mp_int &p1, mp_int &y1, const mp_int &x2,
                          const mp_int &p2, mp_int &y2)
{
    int rc = checkOperands(g, x1, p1);
    if (rc == mpOk)
        rc = checkOperands(g, x2, p2);
    if (rc != mpOk)
        return rc;
    const int v = IfmaMont::vectorsFor(p1);
    if (!g_forceScalar.load(std::memory_order_relaxed) && mpIfmaSupported() && v == IfmaMont::vectorsFor(p2) &&
        v <= kIfmaMaxVectors && p1.bitCount() >= kIfmaPairMinBits) {
        IfmaMont c1(p1, v), c2(p2, v);
        return pairFixedWindowExp(c1, c2, g, x1, p1, y1, x2, p2, y2);
    }
    mp_int r1, r2;
    if ((rc = mpConstTimeExpMod(g, x1, p1, r1)) != mpOk)
        return rc;
    if ((rc = mpConstTimeExpMod(g, x2, p2, r2)) != mpOk)
        return rc;
    y1.exchange(r1);
    y2.exchange(r2);
    return mpOk;
}
