// Fixed-limb curve arithmetic: Montgomery fields over p and n per curve (CIOS products with
// 128-bit accumulators, masked final subtractions) and the complete addition and doubling
// formulas of Renes, Costello and Batina for short Weierstrass curves of odd order. Each
// curve's constants and base-point table are built once, on first use.
#include "pk/EcFast.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/SecureWipe.h"
#include "pk/mp_int.h"

namespace {

using u128 = unsigned __int128;

// The field steps are small and called millions of times: inlined into the point formulas, their
// limb loops unrolled. Sanitizer builds keep them as calls: instrumented, the unrolled and
// inlined formulas take the compiler minutes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_EC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_EC_SANITIZED 1
#endif
#endif
#ifdef ORVANE_EC_SANITIZED
#define ORVANE_EC_INLINE inline
#define ORVANE_EC_UNROLL
#else
#define ORVANE_EC_INLINE __attribute__((always_inline)) inline
#define ORVANE_EC_UNROLL _Pragma("GCC unroll 10")
#endif

std::atomic<bool> g_forcePortable{false};

constexpr int kWindowBits = 4;
constexpr int kWindowSize = 1 << kWindowBits;

// All-ones when v is 0, else 0: v must be below 2^63.
inline uint64_t maskIfZero(uint64_t v) { return ((v - 1) >> 63) * ~(uint64_t)0; }

template <int N>
struct Fe {
    uint64_t v[N];
};

// Zero-extended big-endian bytes into limbs.
template <int N>
void fromBytes(Fe<N> &r, const unsigned char *b, size_t n)
{
    std::memset(r.v, 0, sizeof r.v);
    for (size_t i = 0; i < n; ++i) {
        const size_t bit = (n - 1 - i) * 8;
        r.v[bit / 64] |= (uint64_t)b[i] << (bit % 64);
    }
}

template <int N>
void toBytes(const Fe<N> &a, unsigned char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const size_t bit = (n - 1 - i) * 8;
        b[i] = (unsigned char)(a.v[bit / 64] >> (bit % 64));
    }
}

// 1 when a < b.
template <int N>
uint64_t lessThan(const Fe<N> &a, const Fe<N> &b)
{
    uint64_t borrow = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i) {
        const u128 d = (u128)a.v[i] - b.v[i] - borrow;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    return borrow;
}

template <int N>
uint64_t isZero(const Fe<N> &a)
{
    uint64_t acc = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i)
        acc |= a.v[i];
    return (uint64_t)((acc | (0 - acc)) >> 63) ^ 1;
}

template <int N>
void cmov(Fe<N> &r, const Fe<N> &a, uint64_t mask)
{
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i)
        r.v[i] ^= mask & (r.v[i] ^ a.v[i]);
}

template <int N>
uint64_t equalMask(const Fe<N> &a, const Fe<N> &b)
{
    uint64_t acc = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i)
        acc |= a.v[i] ^ b.v[i];
    return 0 - ((uint64_t)((acc | (0 - acc)) >> 63) ^ 1);
}

// Arithmetic modulo an odd m below 2^(64N) in Montgomery form (R = 2^(64N)).
template <int N>
struct Mont {
    Fe<N> m{};
    uint64_t inv = 0;  // -1/m mod 2^64
    Fe<N> one{};       // R mod m
    Fe<N> rr{};        // R^2 mod m
    Fe<N> mMinus2{};   // the Fermat exponent

    bool init(const char *hex)
    {
        mp_int mv, r, t;
        if (!mv.loadRadixString(hex, 16) || mv.isZero())
            return false;
        unsigned char buf[8 * N];
        if (mv.unsignedByteCount() > sizeof buf)
            return false;
        std::memset(buf, 0, sizeof buf);
        const uint32_t n = mv.unsignedByteCount();
        mv.toUnsignedByteArray(buf + sizeof buf - n);
        fromBytes(m, buf, sizeof buf);
        uint64_t x = 1;  // Newton: x = 1/m[0] mod 2^64
        for (int i = 0; i < 7; ++i)
            x *= 2 - m.v[0] * x;
        inv = 0 - x;
        if (r.setPowerOfTwo(64 * N) != mpOk || r.mod(mv, t) != mpOk)
            return false;
        if (!loadMp(one, t))
            return false;
        if (t.mulMod(t, mv, r) != mpOk || !loadMp(rr, r))
            return false;
        if (mv.subDigit(2, t) != mpOk || !loadMp(mMinus2, t))
            return false;
        return true;
    }

    static bool loadMp(Fe<N> &out, const mp_int &v)
    {
        unsigned char buf[8 * N];
        const uint32_t n = v.unsignedByteCount();
        if (n > sizeof buf)
            return false;
        std::memset(buf, 0, sizeof buf);
        v.toUnsignedByteArray(buf + sizeof buf - n);
        fromBytes(out, buf, sizeof buf);
        return true;
    }

    // r = t - m when t (with its extra top word hi) is not below m, else t.
    ORVANE_EC_INLINE void finalSub(Fe<N> &r, const uint64_t *t, uint64_t hi) const
    {
        Fe<N> d;
        uint64_t borrow = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)t[i] - m.v[i] - borrow;
            d.v[i] = (uint64_t)x;
            borrow = (uint64_t)(x >> 64) & 1;
        }
        const uint64_t useD = 0 - (hi | (borrow ^ 1));
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i)
            r.v[i] = (d.v[i] & useD) | (t[i] & ~useD);
    }

    ORVANE_EC_INLINE void mul(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
        uint64_t t[N + 2];
        ORVANE_EC_UNROLL
        for (int i = 0; i < N + 2; ++i)
            t[i] = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            uint64_t carry = 0;
            const uint64_t bi = b.v[i];
            ORVANE_EC_UNROLL
            for (int j = 0; j < N; ++j) {
                const u128 x = (u128)a.v[j] * bi + t[j] + carry;
                t[j] = (uint64_t)x;
                carry = (uint64_t)(x >> 64);
            }
            u128 x = (u128)t[N] + carry;
            t[N] = (uint64_t)x;
            t[N + 1] = (uint64_t)(x >> 64);
            const uint64_t u = t[0] * inv;
            x = (u128)u * m.v[0] + t[0];
            carry = (uint64_t)(x >> 64);
            ORVANE_EC_UNROLL
            for (int j = 1; j < N; ++j) {
                x = (u128)u * m.v[j] + t[j] + carry;
                t[j - 1] = (uint64_t)x;
                carry = (uint64_t)(x >> 64);
            }
            x = (u128)t[N] + carry;
            t[N - 1] = (uint64_t)x;
            t[N] = t[N + 1] + (uint64_t)(x >> 64);
        }
        finalSub(r, t, t[N]);
    }

    ORVANE_EC_INLINE void sqr(Fe<N> &r, const Fe<N> &a) const { mul(r, a, a); }

    ORVANE_EC_INLINE void add(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
        uint64_t t[N];
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)a.v[i] + b.v[i] + carry;
            t[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        finalSub(r, t, carry);
    }

    ORVANE_EC_INLINE void sub(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
        uint64_t borrow = 0;
        Fe<N> t;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)a.v[i] - b.v[i] - borrow;
            t.v[i] = (uint64_t)x;
            borrow = (uint64_t)(x >> 64) & 1;
        }
        const uint64_t mask = 0 - borrow;
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)t.v[i] + (m.v[i] & mask) + carry;
            r.v[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
    }

    void toMont(Fe<N> &r, const Fe<N> &a) const { mul(r, a, rr); }
    void fromMont(Fe<N> &r, const Fe<N> &a) const
    {
        Fe<N> unit{};
        unit.v[0] = 1;
        mul(r, a, unit);
    }

    // r = a^(m-2) = a^-1 for prime m (0 stays 0). The exponent is public: the sequence of
    // products depends on m only.
    void invert(Fe<N> &r, const Fe<N> &a) const
    {
        Fe<N> table[kWindowSize];
        table[0] = one;
        for (int i = 1; i < kWindowSize; ++i)
            mul(table[i], table[i - 1], a);
        Fe<N> acc = one;
        bool started = false;
        for (int w = (64 * N) / kWindowBits - 1; w >= 0; --w) {
            const unsigned nib = (unsigned)(mMinus2.v[(w * kWindowBits) / 64] >> ((w * kWindowBits) % 64)) & 0xF;
            if (started)
                for (int s = 0; s < kWindowBits; ++s)
                    sqr(acc, acc);
            if (nib) {
                mul(acc, acc, table[nib]);
                started = true;
            }
        }
        r = acc;
        secureWipe(table, sizeof table);
    }
};

enum class AKind { MinusThree, Zero, General };

template <int N>
struct Point {
    Fe<N> X, Y, Z;
};

template <int N>
struct Affine {
    Fe<N> x, y;
};

template <int N>
void cmovPoint(Point<N> &r, const Point<N> &a, uint64_t mask)
{
    cmov(r.X, a.X, mask);
    cmov(r.Y, a.Y, mask);
    cmov(r.Z, a.Z, mask);
}

class FastCurve {
public:
    virtual ~FastCurve() = default;
    virtual bool baseMult(const unsigned char *k, unsigned char *x, unsigned char *y) = 0;
    virtual bool signR(const unsigned char *k, unsigned char *r) = 0;
    virtual bool pointMult(const unsigned char *k, const unsigned char *px, const unsigned char *py, unsigned char *x,
                           unsigned char *y) = 0;
    virtual bool mulAdd(const unsigned char *u1, const unsigned char *u2, const unsigned char *qx,
                        const unsigned char *qy, unsigned char *x, unsigned char *y) = 0;
    virtual bool onCurve(const unsigned char *x, const unsigned char *y) = 0;
    virtual bool signScalar(const unsigned char *k, const unsigned char *e, const unsigned char *r,
                            const unsigned char *d, unsigned char *s) = 0;
    virtual bool invModN(const unsigned char *a, unsigned char *w) = 0;
};

template <int N>
class FastCurveN final : public FastCurve {
public:
    bool init(const EccCurveParams &c)
    {
        bytes = c.byteSize;
        nibbles = 2 * (int)bytes;
        if (!fp.init(c.primeHex) || !fn.init(c.orderHex))
            return false;
        if (c.explicitA) {
            aKind = AKind::General;
            if (!feFromHex(aM, c.aHex))
                return false;
        } else {
            aKind = std::strcmp(c.name, "secp256k1") == 0 ? AKind::Zero : AKind::MinusThree;
        }
        Fe<N> b;
        if (!feFromHex(b, c.bHex))
            return false;
        fp.add(b3M, b, b);
        fp.add(b3M, b3M, b);
        bM = b;
        if (!feFromHex(G.X, c.gxHex) || !feFromHex(G.Y, c.gyHex))
            return false;
        G.Z = fp.one;
        return buildBaseTable();
    }

    bool baseMult(const unsigned char *k, unsigned char *x, unsigned char *y) override
    {
        Point<N> R;
        baseMultPoint(R, k);
        const bool ok = toAffineBytes(R, x, y);
        secureWipe(&R, sizeof R);
        return ok;
    }

    bool signR(const unsigned char *k, unsigned char *r) override
    {
        Point<N> R;
        baseMultPoint(R, k);
        const bool ok = !isZero(R.Z);
        Fe<N> zi, x, d;
        fp.invert(zi, R.Z);
        fp.mul(x, R.X, zi);
        fp.fromMont(x, x);
        // x < p < 2n (every curve here has cofactor 1): one masked subtraction reduces it.
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = (u128)x.v[i] - fn.m.v[i] - borrow;
            d.v[i] = (uint64_t)t;
            borrow = (uint64_t)(t >> 64) & 1;
        }
        cmov(x, d, 0 - (borrow ^ 1));
        toBytes(x, r, bytes);
        secureWipe(&R, sizeof R);
        secureWipe(&zi, sizeof zi);
        secureWipe(&x, sizeof x);
        secureWipe(&d, sizeof d);
        return ok;
    }

    bool pointMult(const unsigned char *k, const unsigned char *px, const unsigned char *py, unsigned char *x,
                   unsigned char *y) override
    {
        Point<N> P;
        if (!loadPoint(P, px, py))
            return false;
        Point<N> R;
        mulPoint(R, P, k);
        const bool ok = toAffineBytes(R, x, y);
        secureWipe(&R, sizeof R);
        return ok;
    }

    bool mulAdd(const unsigned char *u1, const unsigned char *u2, const unsigned char *qx, const unsigned char *qy,
                unsigned char *x, unsigned char *y) override
    {
        Point<N> Q;
        if (!loadPoint(Q, qx, qy))
            return false;
        Point<N> A, B;
        baseMultPoint(A, u1);
        mulPoint(B, Q, u2);
        add(A, A, B);
        return toAffineBytes(A, x, y);
    }

    bool onCurve(const unsigned char *x, const unsigned char *y) override
    {
        Point<N> P;
        return loadPoint(P, x, y);
    }

    bool signScalar(const unsigned char *k, const unsigned char *e, const unsigned char *r, const unsigned char *d,
                    unsigned char *s) override
    {
        Fe<N> kf, ef, rf, df;
        fromBytes(kf, k, bytes);
        fromBytes(ef, e, bytes);
        fromBytes(rf, r, bytes);
        fromBytes(df, d, bytes);
        const uint64_t inRange = lessThan(kf, fn.m) & lessThan(ef, fn.m) & lessThan(rf, fn.m) & lessThan(df, fn.m);
        if (!inRange) {  // a property of the caller's input sizes, not a secret
            secureWipe(&kf, sizeof kf);
            secureWipe(&df, sizeof df);
            return false;
        }
        Fe<N> kinv, t, u;
        fn.toMont(kf, kf);
        fn.invert(kinv, kf);  // Montgomery form of k^-1
        fn.toMont(df, df);
        fn.mul(t, rf, df);  // r·d (plain: one Montgomery factor cancels)
        fn.add(t, t, ef);   // e + r·d
        fn.mul(u, t, kinv);  // (e + r·d)·k^-1
        toBytes(u, s, bytes);
        const bool ok = !isZero(u);
        secureWipe(&kf, sizeof kf);
        secureWipe(&df, sizeof df);
        secureWipe(&kinv, sizeof kinv);
        secureWipe(&t, sizeof t);
        secureWipe(&u, sizeof u);
        return ok;
    }

    bool invModN(const unsigned char *a, unsigned char *w) override
    {
        Fe<N> af, r;
        fromBytes(af, a, bytes);
        if (!lessThan(af, fn.m) || isZero(af))
            return false;
        fn.toMont(af, af);
        fn.invert(r, af);
        fn.fromMont(r, r);
        toBytes(r, w, bytes);
        return true;
    }

private:
    bool feFromHex(Fe<N> &out, const char *hex)
    {
        mp_int v;
        if (!v.loadRadixString(hex, 16))
            return false;
        Fe<N> plain;
        if (!Mont<N>::loadMp(plain, v) || !lessThan(plain, fp.m))
            return false;
        fp.toMont(out, plain);
        return true;
    }

    ORVANE_EC_INLINE void mulA(Fe<N> &r, const Fe<N> &t) const
    {
        // Every path writes r (a switch over the kinds leaves the compiler unsure of that).
        if (aKind == AKind::MinusThree) {
            Fe<N> t3, zero{};
            fp.add(t3, t, t);
            fp.add(t3, t3, t);
            fp.sub(r, zero, t3);
        } else if (aKind == AKind::Zero) {
            std::memset(r.v, 0, sizeof r.v);
        } else {
            fp.mul(r, t, aM);
        }
    }

    // Complete addition (any inputs, also equal points and infinity); r may alias p or q.
    void add(Point<N> &r, const Point<N> &p, const Point<N> &q) const
    {
        Fe<N> t0, t1, t2, t3, t4, t5, X3, Y3, Z3;
        fp.mul(t0, p.X, q.X);
        fp.mul(t1, p.Y, q.Y);
        fp.mul(t2, p.Z, q.Z);
        fp.add(t3, p.X, p.Y);
        fp.add(t4, q.X, q.Y);
        fp.mul(t3, t3, t4);
        fp.add(t4, t0, t1);
        fp.sub(t3, t3, t4);
        fp.add(t4, p.X, p.Z);
        fp.add(t5, q.X, q.Z);
        fp.mul(t4, t4, t5);
        fp.add(t5, t0, t2);
        fp.sub(t4, t4, t5);
        fp.add(t5, p.Y, p.Z);
        fp.add(X3, q.Y, q.Z);
        fp.mul(t5, t5, X3);
        fp.add(X3, t1, t2);
        fp.sub(t5, t5, X3);
        mulA(Z3, t4);
        fp.mul(X3, b3M, t2);
        fp.add(Z3, X3, Z3);
        fp.sub(X3, t1, Z3);
        fp.add(Z3, t1, Z3);
        fp.mul(Y3, X3, Z3);
        fp.add(t1, t0, t0);
        fp.add(t1, t1, t0);
        mulA(t2, t2);
        fp.mul(t4, b3M, t4);
        fp.add(t1, t1, t2);
        fp.sub(t2, t0, t2);
        mulA(t2, t2);
        fp.add(t4, t4, t2);
        fp.mul(t0, t1, t4);
        fp.add(Y3, Y3, t0);
        fp.mul(t0, t5, t4);
        fp.mul(X3, t3, X3);
        fp.sub(X3, X3, t0);
        fp.mul(t0, t3, t1);
        fp.mul(Z3, t5, Z3);
        fp.add(Z3, Z3, t0);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // Complete doubling; r may alias p.
    void dbl(Point<N> &r, const Point<N> &p) const
    {
        Fe<N> t0, t1, t2, t3, X3, Y3, Z3;
        fp.sqr(t0, p.X);
        fp.sqr(t1, p.Y);
        fp.sqr(t2, p.Z);
        fp.mul(t3, p.X, p.Y);
        fp.add(t3, t3, t3);
        fp.mul(Z3, p.X, p.Z);
        fp.add(Z3, Z3, Z3);
        mulA(X3, Z3);
        fp.mul(Y3, b3M, t2);
        fp.add(Y3, X3, Y3);
        fp.sub(X3, t1, Y3);
        fp.add(Y3, t1, Y3);
        fp.mul(Y3, X3, Y3);
        fp.mul(X3, t3, X3);
        fp.mul(Z3, b3M, Z3);
        mulA(t2, t2);
        fp.sub(t3, t0, t2);
        mulA(t3, t3);
        fp.add(t3, t3, Z3);
        fp.add(Z3, t0, t0);
        fp.add(t0, Z3, t0);
        fp.add(t0, t0, t2);
        fp.mul(t0, t0, t3);
        fp.add(Y3, Y3, t0);
        fp.mul(t2, p.Y, p.Z);
        fp.add(t2, t2, t2);
        fp.mul(t0, t2, t3);
        fp.sub(X3, X3, t0);
        fp.mul(Z3, t2, t1);
        fp.add(Z3, Z3, Z3);
        fp.add(Z3, Z3, Z3);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    void setInfinity(Point<N> &p) const
    {
        std::memset(&p.X, 0, sizeof p.X);
        p.Y = fp.one;
        std::memset(&p.Z, 0, sizeof p.Z);
    }

    unsigned nibble(const unsigned char *k, int i) const  // i = 0 is the least significant
    {
        const unsigned char byte = k[bytes - 1 - (size_t)(i / 2)];
        return (i & 1) ? byte >> 4 : byte & 0xF;
    }

    // k·P with a fixed window: every table entry is read for every nibble.
    void mulPoint(Point<N> &R, const Point<N> &P, const unsigned char *k) const
    {
        Point<N> table[kWindowSize];
        setInfinity(table[0]);
        table[1] = P;
        for (int i = 2; i < kWindowSize; ++i) {
            if (i % 2 == 0)
                dbl(table[i], table[i / 2]);
            else
                add(table[i], table[i - 1], P);
        }
        setInfinity(R);
        Point<N> E;
        for (int w = nibbles - 1; w >= 0; --w) {
            if (w != nibbles - 1)
                for (int s = 0; s < kWindowBits; ++s)
                    dbl(R, R);
            const uint64_t nib = nibble(k, w);
            E = table[0];
            for (int i = 1; i < kWindowSize; ++i)
                cmovPoint(E, table[i], maskIfZero(nib ^ (uint64_t)i));
            add(R, R, E);
        }
        secureWipe(table, sizeof table);
        secureWipe(&E, sizeof E);
    }

    // k·G from the table: one addition per nibble, no doubling.
    void baseMultPoint(Point<N> &R, const unsigned char *k) const
    {
        setInfinity(R);
        Point<N> E;
        for (int w = 0; w < nibbles; ++w) {
            const uint64_t nib = nibble(k, w);
            const Affine<N> *row = &baseTable[(size_t)w * (kWindowSize - 1)];
            setInfinity(E);
            for (int i = 1; i < kWindowSize; ++i) {
                const uint64_t mask = maskIfZero(nib ^ (uint64_t)i);
                cmov(E.X, row[i - 1].x, mask);
                cmov(E.Y, row[i - 1].y, mask);
                cmov(E.Z, fp.one, mask);
            }
            add(R, R, E);
        }
        secureWipe(&E, sizeof E);
    }

    // Row w holds j·16^w·G for j = 1..15, affine in Montgomery form; none is infinity since n
    // is a prime above 16.
    bool buildBaseTable()
    {
        const size_t count = (size_t)nibbles * (kWindowSize - 1);
        std::vector<Point<N>> proj(count);
        Point<N> base = G;
        for (int w = 0; w < nibbles; ++w) {
            Point<N> *row = &proj[(size_t)w * (kWindowSize - 1)];
            row[0] = base;
            for (int j = 1; j < kWindowSize - 1; ++j)
                add(row[j], row[j - 1], base);
            add(base, row[kWindowSize - 2], base);
        }
        // Batch inversion of the Z coordinates: one field inversion in all.
        std::vector<Fe<N>> prefix(count);
        Fe<N> acc = fp.one;
        for (size_t i = 0; i < count; ++i) {
            if (isZero(proj[i].Z))
                return false;
            fp.mul(acc, acc, proj[i].Z);
            prefix[i] = acc;
        }
        Fe<N> inv;
        fp.invert(inv, acc);
        baseTable.resize(count);
        for (size_t i = count; i-- > 0;) {
            Fe<N> zi;
            if (i > 0) {
                fp.mul(zi, inv, prefix[i - 1]);
                fp.mul(inv, inv, proj[i].Z);
            } else {
                zi = inv;
            }
            fp.mul(baseTable[i].x, proj[i].X, zi);
            fp.mul(baseTable[i].y, proj[i].Y, zi);
        }
        return true;
    }

    // Reads and checks an affine point: coordinates below p and on the curve.
    bool loadPoint(Point<N> &P, const unsigned char *x, const unsigned char *y) const
    {
        Fe<N> xp, yp;
        fromBytes(xp, x, bytes);
        fromBytes(yp, y, bytes);
        if (!lessThan(xp, fp.m) || !lessThan(yp, fp.m))
            return false;
        fp.toMont(P.X, xp);
        fp.toMont(P.Y, yp);
        P.Z = fp.one;
        Fe<N> lhs, rhs, ax;
        fp.sqr(lhs, P.Y);
        fp.sqr(rhs, P.X);
        fp.mul(rhs, rhs, P.X);
        mulA(ax, P.X);
        fp.add(rhs, rhs, ax);
        fp.add(rhs, rhs, bM);
        return equalMask(lhs, rhs) != 0;
    }

    bool toAffineBytes(const Point<N> &P, unsigned char *x, unsigned char *y) const
    {
        if (isZero(P.Z))
            return false;
        Fe<N> zi, ax, ay;
        fp.invert(zi, P.Z);
        fp.mul(ax, P.X, zi);
        fp.mul(ay, P.Y, zi);
        fp.fromMont(ax, ax);
        fp.fromMont(ay, ay);
        toBytes(ax, x, bytes);
        toBytes(ay, y, bytes);
        secureWipe(&zi, sizeof zi);
        return true;
    }

    Mont<N> fp, fn;
    size_t bytes = 0;
    int nibbles = 0;
    AKind aKind = AKind::MinusThree;
    Fe<N> aM{}, bM{}, b3M{};
    Point<N> G{};
    std::vector<Affine<N>> baseTable;
};

std::unique_ptr<FastCurve> makeCurve(const EccCurveParams &c)
{
    const int limbs = (int)((c.byteSize + 7) / 8);
    auto build = [&](auto *tag) -> std::unique_ptr<FastCurve> {
        using T = std::remove_pointer_t<decltype(tag)>;
        auto curve = std::unique_ptr<T>(new (std::nothrow) T());
        if (!curve || !curve->init(c))
            return nullptr;
        return curve;
    };
    switch (limbs) {
    case 3: return build((FastCurveN<3> *)nullptr);
    case 4: return build((FastCurveN<4> *)nullptr);
    case 5: return build((FastCurveN<5> *)nullptr);
    case 6: return build((FastCurveN<6> *)nullptr);
    case 7: return build((FastCurveN<7> *)nullptr);
    case 8: return build((FastCurveN<8> *)nullptr);
    case 9: return build((FastCurveN<9> *)nullptr);
    default: return nullptr;
    }
}

FastCurve *curveFor(EccCurveId id)
{
    static std::once_flag once[kEccCurveCount];
    static std::unique_ptr<FastCurve> curves[kEccCurveCount];
    const int i = static_cast<int>(id);
    if (i < 0 || i >= kEccCurveCount)
        return nullptr;
    std::call_once(once[i], [i] { curves[i] = makeCurve(eccCurveParams(static_cast<EccCurveId>(i))); });
    return curves[i].get();
}

}  // namespace

bool ecFastPathAvailable() { return !g_forcePortable.load(std::memory_order_relaxed); }
void ecForcePortable(bool on) { g_forcePortable.store(on, std::memory_order_relaxed); }
bool ecPortableForced() { return g_forcePortable.load(std::memory_order_relaxed); }

bool ecFastBaseMult(EccCurveId id, const unsigned char *k, unsigned char *x, unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->baseMult(k, x, y);
}

bool ecFastSignR(EccCurveId id, const unsigned char *k, unsigned char *r)
{
    FastCurve *c = curveFor(id);
    return c && c->signR(k, r);
}

bool ecFastPointMult(EccCurveId id, const unsigned char *k, const unsigned char *px, const unsigned char *py,
                     unsigned char *x, unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->pointMult(k, px, py, x, y);
}

bool ecFastMulAdd(EccCurveId id, const unsigned char *u1, const unsigned char *u2, const unsigned char *qx,
                  const unsigned char *qy, unsigned char *x, unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->mulAdd(u1, u2, qx, qy, x, y);
}

bool ecFastOnCurve(EccCurveId id, const unsigned char *x, const unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->onCurve(x, y);
}

bool ecFastSignScalar(EccCurveId id, const unsigned char *k, const unsigned char *e, const unsigned char *r,
                      const unsigned char *d, unsigned char *s)
{
    FastCurve *c = curveFor(id);
    return c && c->signScalar(k, e, r, d, s);
}

bool ecFastInvModN(EccCurveId id, const unsigned char *a, unsigned char *w)
{
    FastCurve *c = curveFor(id);
    return c && c->invModN(a, w);
}
