// Curves with a = -3 over a field of their own (P-256, P-521), all on Jacobian coordinates
// (x = X/Z^2, y = Y/Z^3). k·G sums one affine multiple of G per signed digit from a table built
// once (no doubling); k·P runs a signed 5-bit fixed window over 16 multiples of P; both
// read their tables by full scans, select by masks and follow a sequence of operations fixed by
// the curve alone. Verification, whose scalars and point are public, runs an interleaved wNAF in
// variable time.
//
// The secret-scalar sums skip the special cases of the addition formulas (equal or opposite
// inputs) because none can arise: the scalar is first reduced mod n, and the comments at
// baseMultJac and mulPointJac say why. Infinity (an empty sum so far, a zero digit) is tracked
// by masks.
//
// Included only by the factory files of these curves, one field each (EcFastCurve.h).
#pragma once
#include <memory>
#include <new>
#include <vector>

#include "foundation/SecureWipe.h"
#include "pk/EcDivstep.h"
#include "pk/EcFastCurve.h"
#include "pk/EcFastField.h"
#include "pk/EcSelect.h"
#include "pk/mp_int.h"

namespace ecfast {
namespace {

// F: the field (EcP256Field.h, EcP521Field.h); Scalar: the Montgomery arithmetic mod n.
template <class F, class Scalar>
class NistCurve final : public FastCurve {
    using Fe = typename F::Fe;
    static constexpr size_t kBytes = F::kBytes;
    static constexpr int kScLimbs = (int)(kBytes + 7) / 8;
    using Sc = ecfast::Fe<kScLimbs>;
    // Signed 62-bit limbs for n with its sign and a spare bit.
    static constexpr int kDivLimbs = (8 * (int)kBytes + 2 + 61) / 62;

    enum : int {
        // k·G: signed digits of kCombBits bits (the field's choice: wider digits mean fewer
        // additions and longer table scans), each row of the table holds 1..kCombRow times its
        // power of G.
        kCombBits = F::kCombBits,
        kCombRow = 1 << (kCombBits - 1),
        // k·P: signed digits of kWinBits bits over P..kWinSize·P.
        kWinBits = 5,
        kWinSize = 1 << (kWinBits - 1),
        // Verification's wNAF widths: G's odd multiples are built once, Q's per call.
        kGWnaf = 8,
        kQWnaf = 5,
        kLineBytes = 64,
    };

    struct Jac {
        Fe X, Y, Z;
    };
    struct Aff {
        Fe x, y;
    };
    // The table reads see points as arrays of words.
    static constexpr TableWords kAffWords = static_cast<TableWords>(sizeof(Aff) / 8);
    static constexpr TableWords kJacWords = static_cast<TableWords>(sizeof(Jac) / 8);
    static_assert(sizeof(Aff) == 2 * sizeof(Fe) && sizeof(Jac) == 3 * sizeof(Fe), "points are bare words");

public:
    bool init(const EccCurveParams &c)
    {
        if (c.byteSize != kBytes || c.explicitA || !fn.init(c.orderHex))
            return false;
        mp_int n;
        if (!n.loadRadixString(c.orderHex, 16))
            return false;
        nBits = n.bitCount();
        if (!nInv.init(fn.m.v, kScLimbs, nBits))
            return false;
        combWindows = nBits / kCombBits + 1;
        winWindows = nBits / kWinBits + 1;
        // (n - 1) / 2: scalars above it are negated before k·P.
        halfN = fn.m;
        for (int i = 0; i < kScLimbs; ++i)
            halfN.v[i] = (halfN.v[i] >> 1) | (i + 1 < kScLimbs ? halfN.v[i + 1] << 63 : 0);
        unsigned char gx[kBytes], gy[kBytes], b[kBytes];
        if (!hexBytes(c.gxHex, gx) || !hexBytes(c.gyHex, gy) || !hexBytes(c.bHex, b) || !F::load(bCoef, b) ||
            !F::load(G.x, gx) || !F::load(G.y, gy) || !onCurveAff(G))
            return false;
        return buildTables();
    }

    bool baseMult(const unsigned char *k, unsigned char *x, unsigned char *y) override
    {
        Jac R;
        const uint64_t inf = baseMultJac(R, k);
        const bool ok = !inf && toAffine(R, x, y);
        secureWipe(&R, sizeof R);
        return ok;
    }

    bool signR(const unsigned char *k, const unsigned char *blind, unsigned char *r) override
    {
        Jac R;
        const uint64_t inf = baseMultJac(R, k);
        Fe zi, xf, b;
        F::sqr(zi, R.Z);
        if (loadBlind(b, blind)) {
            // Z^2·b is uniform whatever Z is: its inversion may take variable time.
            F::mul(zi, zi, b);
            F::invertVar(zi, zi);
            F::mul(zi, zi, b);
        } else {
            F::invert(zi, zi);
        }
        F::mul(xf, R.X, zi);
        unsigned char xb[kBytes];
        F::store(xb, xf);
        // x < p < 2n (both curves have cofactor 1): one masked subtraction reduces it.
        Sc xs, d;
        fromBytes(xs, xb, kBytes);
        const uint64_t borrow = subLimbs(d, xs, fn.m);
        cmov(xs, d, borrow - 1);
        toBytes(xs, r, kBytes);
        secureWipe(&R, sizeof R);
        secureWipe(&zi, sizeof zi);
        secureWipe(&xf, sizeof xf);
        secureWipe(&b, sizeof b);
        secureWipe(xb, sizeof xb);
        secureWipe(&xs, sizeof xs);
        secureWipe(&d, sizeof d);
        return !inf;
    }

    bool pointMult(const unsigned char *k, const unsigned char *px, const unsigned char *py, unsigned char *x,
                   unsigned char *y) override
    {
        Aff P;
        if (!loadPoint(P, px, py))
            return false;
        Jac R;
        const uint64_t inf = mulPointJac(R, P, k);
        const bool ok = !inf && toAffine(R, x, y);
        secureWipe(&R, sizeof R);
        return ok;
    }

    bool mulAdd(const unsigned char *u1, const unsigned char *u2, const unsigned char *qx, const unsigned char *qy,
                unsigned char *x, unsigned char *y) override
    {
        Aff Q;
        if (!loadPoint(Q, qx, qy))
            return false;
        Jac R;
        mulAddVar(R, u1, u2, Q);
        return !F::zeroMask(R.Z) && toAffine(R, x, y);
    }

    EcVerdict verify(const unsigned char *e, const unsigned char *r, const unsigned char *s, const unsigned char *qx,
                     const unsigned char *qy) override
    {
        Aff Q;
        if (!loadPoint(Q, qx, qy))
            return EcVerdict::OffCurve;
        Sc ef, rf, sf, w, u1, u2;
        fromBytes(ef, e, kBytes);
        fromBytes(rf, r, kBytes);
        fromBytes(sf, s, kBytes);
        if (!lessThan(ef, fn.m) || !lessThan(rf, fn.m) || !lessThan(sf, fn.m) || isZero(rf) || isZero(sf))
            return EcVerdict::Invalid;
        nInv.invertVar(w.v, sf.v, kScLimbs);  // s is public
        fn.toMont(w, w);    // s^-1 in Montgomery form
        fn.mul(u1, ef, w);  // e·s^-1, plain: one Montgomery factor cancels
        fn.mul(u2, rf, w);  // r·s^-1
        unsigned char b1[kBytes], b2[kBytes];
        toBytes(u1, b1, kBytes);
        toBytes(u2, b2, kBytes);
        Jac R;
        mulAddVar(R, b1, b2, Q);
        if (F::zeroMask(R.Z))
            return EcVerdict::Infinity;
        // x mod n = r means x = r or x = r + n (x < p < 2n): compare X with candidate·Z^2,
        // which needs no inversion.
        Fe zz, cand, t;
        F::sqr(zz, R.Z);
        unsigned char cb[kBytes];
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                Sc sum;
                if (addLimbs(sum, rf, fn.m))
                    break;
                rf = sum;
            }
            // r + n < 2^(8·kBytes) once the sum did not carry: its bytes are exact.
            toBytes(rf, cb, kBytes);
            if (!F::load(cand, cb))
                break;
            F::mul(t, cand, zz);
            if (F::equalMask(t, R.X))
                return EcVerdict::Valid;
        }
        return EcVerdict::Invalid;
    }

    bool onCurve(const unsigned char *x, const unsigned char *y) override
    {
        Aff P;
        return loadPoint(P, x, y);
    }

    bool signScalar(const unsigned char *k, const unsigned char *blind, const unsigned char *e, const unsigned char *r,
                    const unsigned char *d, unsigned char *s) override
    {
        return ecdsaSignScalar<kScLimbs>(fn, kBytes, k, e, r, d, s, [&](Sc &kinv, Sc &kf) {
            Sc b;
            if (blind)
                fromBytes(b, blind, kBytes);
            if (blind && lessThan(b, fn.m) && !isZero(b)) {
                // k^-1 = b·(k·b)^-1; k·b is uniform whatever k is, so it may be inverted in
                // variable time.
                fn.toMont(b, b);
                fn.mul(kf, kf, b);  // k·b, plain
                nInv.invertVar(kinv.v, kf.v, kScLimbs);
                fn.toMont(kinv, kinv);
                fn.mul(kinv, kinv, b);
            } else {
                nInv.invert(kinv.v, kf.v, kScLimbs);
                fn.toMont(kinv, kinv);  // Montgomery form of k^-1
            }
            secureWipe(&b, sizeof b);
        });
    }

    bool invModN(const unsigned char *a, unsigned char *w) override
    {
        Sc af, r;
        fromBytes(af, a, kBytes);
        if (!lessThan(af, fn.m) || isZero(af))
            return false;
        nInv.invert(r.v, af.v, kScLimbs);
        toBytes(r, w, kBytes);
        return true;
    }

private:
    static bool hexBytes(const char *hex, unsigned char *out)
    {
        mp_int v;
        if (!v.loadRadixString(hex, 16) || v.unsignedByteCount() > kBytes)
            return false;
        std::memset(out, 0, kBytes);
        v.toUnsignedByteArray(out + kBytes - v.unsignedByteCount());
        return true;
    }

    // r = a - b; the borrow out.
    static uint64_t subLimbs(Sc &r, const Sc &a, const Sc &b)
    {
        uint64_t borrow = 0;
        for (int i = 0; i < kScLimbs; ++i) {
            const u128 x = (u128)a.v[i] - b.v[i] - borrow;
            r.v[i] = (uint64_t)x;
            borrow = (uint64_t)(x >> 64) & 1;
        }
        return borrow;
    }

    static uint64_t addLimbs(Sc &r, const Sc &a, const Sc &b)
    {
        uint64_t carry = 0;
        for (int i = 0; i < kScLimbs; ++i) {
            const u128 x = (u128)a.v[i] + b.v[i] + carry;
            r.v[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        return carry;
    }

    // A blinding value as a field element: false when absent, zero or not below p (then the
    // caller inverts in constant time).
    static bool loadBlind(Fe &b, const unsigned char *blind)
    {
        return blind && F::load(b, blind) && !F::zeroMask(b);
    }

    // ---- field and point steps ----

    static ORVANE_EC_INLINE void neg(Fe &r, const Fe &a)
    {
        Fe zero{};
        F::sub(r, zero, a);
    }

    // y^2 = x^3 - 3x + b.
    bool onCurveAff(const Aff &P) const
    {
        Fe lhs, rhs, t;
        F::sqr(lhs, P.y);
        F::sqr(rhs, P.x);
        F::mul(rhs, rhs, P.x);
        F::add(t, P.x, P.x);
        F::add(t, t, P.x);
        F::sub(rhs, rhs, t);
        F::add(rhs, rhs, bCoef);
        return F::equalMask(lhs, rhs) != 0;
    }

    bool loadPoint(Aff &P, const unsigned char *x, const unsigned char *y) const
    {
        return F::load(P.x, x) && F::load(P.y, y) && onCurveAff(P);
    }

    // 2P with a = -3 (4 products, 4 squares); r may alias p. Infinity (Z = 0) stays infinity.
    // With M = 3(X - Z^2)(X + Z^2) and S = 4XY^2: X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4,
    // Z3 = 2YZ; 4Y^2 is formed as (2Y)^2 so that 8Y^4 is half its square.
    static void dbl(Jac &r, const Jac &p)
    {
        Fe y2, zz, s, m, t, y4;
        F::add(t, p.Y, p.Y);
        F::sqr(zz, p.Z);
        F::sqr(y2, t);           // 4Y^2
        F::mul(r.Z, t, p.Z);     // 2YZ; p.Z is not read again
        F::add(m, p.X, zz);
        F::sub(zz, p.X, zz);
        F::mul(m, m, zz);
        F::add(t, m, m);
        F::add(m, t, m);         // M
        F::sqr(y4, y2);
        F::half(y4, y4);         // 8Y^4
        F::mul(s, y2, p.X);      // S; p.X is not read again
        F::sqr(t, m);
        F::sub(t, t, s);
        F::sub(r.X, t, s);
        F::sub(t, s, r.X);
        F::mul(t, t, m);
        F::sub(r.Y, t, y4);
    }

    // The terms both additions start from: H = U2 - U1 and R = S2 - S1 with U1 = X1·Z2^2,
    // U2 = X2·Z1^2, S1 = Y1·Z2^3, S2 = Y2·Z1^3, and Z1·Z2. For an affine q, U1, S1 and Z1·Z2 are
    // p's own X, Y and Z, pointed to rather than copied.
    struct AddTerms {
        Fe h, rr, u1v, s1v, zzv;
        const Fe *u1, *s1, *zz;
    };

    static ORVANE_EC_INLINE void addBegin(AddTerms &t, const Jac &p, const Jac &q)
    {
        Fe z1z1, z2z2, u2, s2;
        F::sqr(z1z1, p.Z);
        F::sqr(z2z2, q.Z);
        F::mul(t.u1v, p.X, z2z2);
        F::mul(u2, q.X, z1z1);
        F::mul(t.s1v, p.Y, q.Z);
        F::mul(t.s1v, t.s1v, z2z2);
        F::mul(s2, q.Y, p.Z);
        F::mul(s2, s2, z1z1);
        F::mul(t.zzv, p.Z, q.Z);
        F::sub(t.h, u2, t.u1v);
        F::sub(t.rr, s2, t.s1v);
        t.u1 = &t.u1v;
        t.s1 = &t.s1v;
        t.zz = &t.zzv;
    }

    static ORVANE_EC_INLINE void maddBegin(AddTerms &t, const Jac &p, const Aff &q)
    {
        Fe z1z1, u2, s2;
        F::sqr(z1z1, p.Z);
        F::mul(u2, q.x, z1z1);
        F::mul(s2, q.y, p.Z);
        F::mul(s2, s2, z1z1);
        F::sub(t.h, u2, p.X);
        F::sub(t.rr, s2, p.Y);
        t.u1 = &p.X;
        t.s1 = &p.Y;
        t.zz = &p.Z;
    }

    // The sum from its terms when H ≠ 0: X3 = R^2 - H^3 - 2·U1·H^2, Y3 = R·(U1·H^2 - X3) - S1·H^3,
    // Z3 = Z1·Z2·H. r may alias the point the terms point into: each of those is read before r's
    // coordinate of the same name is written.
    static ORVANE_EC_INLINE void addEnd(Jac &r, const AddTerms &t)
    {
        Fe hh, hhh, v, x;
        F::sqr(hh, t.h);
        F::mul(hhh, t.h, hh);
        F::mul(v, *t.u1, hh);
        F::mul(r.Z, *t.zz, t.h);
        F::sqr(x, t.rr);
        F::sub(x, x, hhh);
        F::sub(x, x, v);
        F::sub(r.X, x, v);
        F::sub(x, v, r.X);
        F::mul(x, t.rr, x);
        F::mul(hhh, *t.s1, hhh);
        F::sub(r.Y, x, hhh);
    }

    // p + q for q affine (8 products, 3 squares) when p is neither infinity nor ±q. r may alias p.
    static void maddRaw(Jac &r, const Jac &p, const Aff &q)
    {
        AddTerms t;
        maddBegin(t, p, q);
        addEnd(r, t);
    }

    // p + q (12 products, 4 squares) when neither is infinity and p is not ±q. r may alias
    // either.
    static void addRaw(Jac &r, const Jac &p, const Jac &q)
    {
        AddTerms t;
        addBegin(t, p, q);
        addEnd(r, t);
    }

    static void setInfinity(Jac &p)
    {
        p.X = F::one();
        p.Y = F::one();
        std::memset(&p.Z, 0, sizeof p.Z);
    }

    static void cmovJac(Jac &r, const Jac &a, uint64_t mask)
    {
        F::cmov(r.X, a.X, mask);
        F::cmov(r.Y, a.Y, mask);
        F::cmov(r.Z, a.Z, mask);
    }

    // ---- scalars ----

    // k (kBytes big-endian, any value) reduced mod n, as limbs with a zero limb on top for the
    // digit reads. Montgomery form and back: the product k·R^2 stays below n·R for any k below
    // 2^(64·kScLimbs), so its result is k·R mod n.
    void reduceScalar(uint64_t *out, const unsigned char *k) const
    {
        Sc kf;
        fromBytes(kf, k, kBytes);
        fn.toMont(kf, kf);
        fn.fromMont(kf, kf);
        for (int i = 0; i < kScLimbs; ++i)
            out[i] = kf.v[i];
        out[kScLimbs] = 0;
        secureWipe(&kf, sizeof kf);
    }

    // count bits of k from bit pos (public positions; k has kScLimbs + 1 limbs).
    static uint64_t scalarBits(const uint64_t *k, int pos, int count)
    {
        const int limb = pos / 64, off = pos % 64;
        uint64_t v = k[limb] >> off;
        if (off + count > 64)
            v |= k[limb + 1] << (64 - off);
        return v & ((1ull << count) - 1);
    }

    // Digit w of the signed recoding k = Σ d_w·2^(bits·w), |d_w| <= 2^(bits-1), read from bits
    // bits·w - 1 .. bits·w + bits - 1: its magnitude, and an all-ones mask when it is negative.
    static void boothDigit(const uint64_t *k, int w, int bits, uint64_t &mag, uint64_t &negMask)
    {
        const uint64_t raw = w == 0 ? scalarBits(k, 0, bits) << 1 : scalarBits(k, bits * w - 1, bits + 1);
        negMask = 0 - (raw >> bits);
        const uint64_t v = raw ^ (((2ull << bits) - 1) & negMask);
        mag = (v >> 1) + (v & 1);
    }

    // ---- constant time ----

    // R = k·G; returns all ones when k ≡ 0 mod n (R then infinity). With c = kCombBits, each
    // window w adds d_w·2^(cw)·G to the sum S of the lower digits, |S| <= 2^(cw-1) < |d_w|·2^(cw):
    // below the top window both stay far below n, so S ≠ ±d_w·2^(cw) mod n; in the top window an
    // equality would need k = 0 mod n or S = d_w·2^(cw) - n, which on P-256 and P-521 lies outside
    // that bound or makes k = S + d_w·2^(cw) exceed n.
    uint64_t baseMultJac(Jac &R, const unsigned char *k) const
    {
        uint64_t kl[kScLimbs + 1];
        reduceScalar(kl, k);
        setInfinity(R);
        uint64_t inf = ~0ull;
        Aff E, next;
        Fe negY;
        Jac S;
        const TableSelectFn select = tableSelect(kAffWords);
        // Each window's point is read from the table one window ahead: the scan, which waits on
        // memory, then overlaps the previous window's sum, which waits on arithmetic.
        uint64_t mag, negMask, nextMag, nextNeg;
        const auto readAhead = [&](int w) {
            boothDigit(kl, w, kCombBits, nextMag, nextNeg);
            select(reinterpret_cast<uint64_t *>(&next),
                   reinterpret_cast<const uint64_t *>(&combTable[(size_t)w * kCombRow]), kCombRow, nextMag);
        };
        readAhead(0);
        for (int w = 0; w < combWindows; ++w) {
            E = next;
            mag = nextMag;
            negMask = nextNeg;
            if (w + 1 < combWindows)
                readAhead(w + 1);
            neg(negY, E.y);
            F::cmov(E.y, negY, negMask);
            maddRaw(S, R, E);
            const uint64_t skip = maskIfZero(mag);
            F::cmov(S.X, E.x, inf);
            F::cmov(S.Y, E.y, inf);
            F::cmov(S.Z, F::one(), inf);
            cmovJac(S, R, skip);
            R = S;
            inf &= skip;
        }
        secureWipe(kl, sizeof kl);
        secureWipe(&E, sizeof E);
        secureWipe(&next, sizeof next);
        secureWipe(&negY, sizeof negY);
        secureWipe(&S, sizeof S);
        mag = negMask = nextMag = nextNeg = 0;
        return inf;
    }

    // R = k·P; returns all ones when k ≡ 0 mod n. k is reduced mod n and, above (n-1)/2,
    // replaced by n - k with the result negated, so k <= (n-1)/2. Before the addition of digit
    // d_w the sum is 32·T, T >= 0 the value of the higher digits: T = 0 is infinity (masked);
    // otherwise 32 <= 32·T <= k + 16 < n - 16 and |d_w| <= 16, so 32·T ≠ ±d_w mod n.
    uint64_t mulPointJac(Jac &R, const Aff &P, const unsigned char *k) const
    {
        uint64_t kl[kScLimbs + 1];
        reduceScalar(kl, k);
        Sc ks, nk;
        for (int i = 0; i < kScLimbs; ++i)
            ks.v[i] = kl[i];
        subLimbs(nk, fn.m, ks);
        const uint64_t flip = 0 - lessThan(halfN, ks);
        cmov(ks, nk, flip);
        for (int i = 0; i < kScLimbs; ++i)
            kl[i] = ks.v[i];

        Jac table[kWinSize];
        table[0].X = P.x;
        table[0].Y = P.y;
        table[0].Z = F::one();
        for (int i = 1; i < kWinSize; ++i) {
            if (i % 2 == 1)
                dbl(table[i], table[i / 2]);      // 2j·P from j·P
            else
                maddRaw(table[i], table[i - 1], P);  // (2j+1)·P, never ±P
        }
        setInfinity(R);
        uint64_t inf = ~0ull;
        Jac E, S;
        Fe negY;
        const TableSelectFn select = tableSelect(kJacWords);
        for (int w = winWindows - 1; w >= 0; --w) {
            if (w != winWindows - 1)
                for (int s = 0; s < kWinBits; ++s)
                    dbl(R, R);
            uint64_t mag, negMask;
            boothDigit(kl, w, kWinBits, mag, negMask);
            select(reinterpret_cast<uint64_t *>(&E), reinterpret_cast<const uint64_t *>(table), kWinSize, mag);
            neg(negY, E.Y);
            F::cmov(E.Y, negY, negMask);
            addRaw(S, R, E);
            const uint64_t skip = maskIfZero(mag);
            cmovJac(S, E, inf);
            cmovJac(S, R, skip);
            R = S;
            inf &= skip;
        }
        neg(negY, R.Y);
        F::cmov(R.Y, negY, flip);
        secureWipe(kl, sizeof kl);
        secureWipe(&ks, sizeof ks);
        secureWipe(&nk, sizeof nk);
        secureWipe(table, sizeof table);
        secureWipe(&E, sizeof E);
        secureWipe(&S, sizeof S);
        secureWipe(&negY, sizeof negY);
        return inf;
    }

    // Affine bytes of a finite R (Z ≠ 0); false for infinity.
    bool toAffine(const Jac &R, unsigned char *x, unsigned char *y) const
    {
        if (F::zeroMask(R.Z))
            return false;
        Fe zi, zi2, ax, ay;
        F::invert(zi, R.Z);
        F::sqr(zi2, zi);
        F::mul(ax, R.X, zi2);
        F::mul(zi2, zi2, zi);
        F::mul(ay, R.Y, zi2);
        F::store(x, ax);
        F::store(y, ay);
        secureWipe(&zi, sizeof zi);
        secureWipe(&zi2, sizeof zi2);
        secureWipe(&ax, sizeof ax);
        secureWipe(&ay, sizeof ay);
        return true;
    }

    // ---- variable time: public scalars and points only ----

    // p + q in variable time: either may be infinity, and p = ±q gives 2p or infinity.
    static void addVar(Jac &r, const Jac &p, const Jac &q)
    {
        if (F::zeroMask(p.Z)) {
            r = q;
            return;
        }
        if (F::zeroMask(q.Z)) {
            r = p;
            return;
        }
        AddTerms t;
        addBegin(t, p, q);
        finishVar(r, p, t);
    }

    static void maddVar(Jac &r, const Jac &p, const Aff &q)
    {
        if (F::zeroMask(p.Z)) {
            r.X = q.x;
            r.Y = q.y;
            r.Z = F::one();
            return;
        }
        AddTerms t;
        maddBegin(t, p, q);
        finishVar(r, p, t);
    }

    static void finishVar(Jac &r, const Jac &p, const AddTerms &t)
    {
        if (F::zeroMask(t.h)) {
            if (F::zeroMask(t.rr))
                dbl(r, p);
            else
                setInfinity(r);
            return;
        }
        addEnd(r, t);
    }

    // R = u1·G + u2·Q by interleaved wNAF.
    void mulAddVar(Jac &R, const unsigned char *u1, const unsigned char *u2, const Aff &Q) const
    {
        int8_t d1[64 * kScLimbs + 2], d2[64 * kScLimbs + 2];
        const int l1 = wnafDigits<kScLimbs>(d1, u1, kBytes, kGWnaf), l2 = wnafDigits<kScLimbs>(d2, u2, kBytes, kQWnaf);
        Jac qTab[1 << (kQWnaf - 2)];  // Q, 3Q, 5Q ...
        qTab[0].X = Q.x;
        qTab[0].Y = Q.y;
        qTab[0].Z = F::one();
        Jac q2;
        dbl(q2, qTab[0]);
        for (int i = 1; i < (1 << (kQWnaf - 2)); ++i)
            addVar(qTab[i], qTab[i - 1], q2);
        setInfinity(R);
        for (int i = (l1 > l2 ? l1 : l2) - 1; i >= 0; --i) {
            dbl(R, R);
            if (i < l1 && d1[i]) {
                Aff g = gOdd[(d1[i] < 0 ? -d1[i] : d1[i]) / 2];
                if (d1[i] < 0)
                    neg(g.y, g.y);
                maddVar(R, R, g);
            }
            if (i < l2 && d2[i]) {
                Jac q = qTab[(d2[i] < 0 ? -d2[i] : d2[i]) / 2];
                if (d2[i] < 0)
                    neg(q.Y, q.Y);
                addVar(R, R, q);
            }
        }
    }

    // ---- tables, built once ----

    // Row w of the comb holds j·2^(cw)·G for j = 1..kCombRow (c = kCombBits); then G's odd
    // multiples for the wNAF. None is infinity: n is a prime above every multiplier.
    bool buildTables()
    {
        const size_t count = (size_t)combWindows * kCombRow;
        std::vector<Jac> proj(count);
        Jac base;
        base.X = G.x;
        base.Y = G.y;
        base.Z = F::one();
        for (int w = 0; w < combWindows; ++w) {
            Jac *row = &proj[(size_t)w * kCombRow];
            row[0] = base;
            for (int j = 1; j < kCombRow; ++j)
                addVar(row[j], row[j - 1], base);
            dbl(base, row[kCombRow - 1]);  // 2^c·base = 2·(2^(c-1)·base)
        }
        combTable.reset(static_cast<Aff *>(::operator new[](count * sizeof(Aff), std::align_val_t(kLineBytes), std::nothrow)));
        if (!combTable || !toAffineBatch(proj.data(), combTable.get(), count))
            return false;
        Jac odd[1 << (kGWnaf - 2)], g2;
        odd[0] = proj[0];
        dbl(g2, odd[0]);
        for (int i = 1; i < (1 << (kGWnaf - 2)); ++i)
            addVar(odd[i], odd[i - 1], g2);
        return toAffineBatch(odd, gOdd, 1 << (kGWnaf - 2));
    }

    // Affine forms of count points, none infinity: one inversion for all (the products of the
    // Z coordinates, inverted once and unwound).
    static bool toAffineBatch(const Jac *in, Aff *out, size_t count)
    {
        std::vector<Fe> prefix(count);
        Fe acc = F::one();
        for (size_t i = 0; i < count; ++i) {
            if (F::zeroMask(in[i].Z))
                return false;
            F::mul(acc, acc, in[i].Z);
            prefix[i] = acc;
        }
        Fe inv;
        F::invert(inv, acc);
        for (size_t i = count; i-- > 0;) {
            Fe zi, zi2;
            if (i > 0) {
                F::mul(zi, inv, prefix[i - 1]);
                F::mul(inv, inv, in[i].Z);
            } else {
                zi = inv;
            }
            F::sqr(zi2, zi);
            F::mul(out[i].x, in[i].X, zi2);
            F::mul(zi2, zi2, zi);
            F::mul(out[i].y, in[i].Y, zi2);
        }
        return true;
    }

    Scalar fn;
    DivstepInverse<kDivLimbs> nInv;
    Sc halfN{};
    int nBits = 0, combWindows = 0, winWindows = 0;
    Fe bCoef{};
    Aff G{};
    // Rows start on cache lines, so that no entry of a P-256 row spans two of them.
    struct AlignedDelete {
        void operator()(Aff *p) const { ::operator delete[](p, std::align_val_t(kLineBytes)); }
    };
    std::unique_ptr<Aff[], AlignedDelete> combTable;
    Aff gOdd[1 << (kGWnaf - 2)]{};
};

// A curve object on the field F, its constants and tables built; null when they do not load or
// memory runs out.
template <class F, class Scalar>
std::unique_ptr<FastCurve> buildNistCurve(const EccCurveParams &c)
{
    auto curve = std::unique_ptr<NistCurve<F, Scalar>>(new (std::nothrow) NistCurve<F, Scalar>());
    if (!curve || !curve->init(c))
        return nullptr;
    return curve;
}

}  // namespace
}  // namespace ecfast
