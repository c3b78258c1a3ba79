// Fixed-limb curve arithmetic for the curves without a field of their own: Montgomery fields
// over p and n per curve (EcFastField.h) and the complete addition and doubling formulas of
// Renes, Costello and Batina for short Weierstrass curves of odd order, used for every secret
// scalar but those times an arbitrary point on a = -3 curves, which take a constant-time window
// on Jacobian coordinates (cheaper doublings). Verification, whose scalars and points are
// public, runs an interleaved wNAF on Jacobian coordinates, which branches on its inputs. Each
// curve's constants and base-point tables are built once, on first use.
//
// Included only by the source files of the curve factories (EcFastCurve.h), one instantiation
// each. Everything here has internal linkage: each of those files has its own copy, so the
// compiler inlines and specialises as freely as within one file.
#pragma once
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/SecureWipe.h"
#include "pk/EcFastCurve.h"
#include "pk/EcFastField.h"
#include "pk/mp_int.h"

namespace ecfast {
namespace {

constexpr int kWindowBits = 4;
// wNAF widths of verification: the generator's odd multiples are built once, Q's per call.
constexpr int kGWindow = 7;
constexpr int kQWindow = 5;
constexpr int kWindowSize = 1 << kWindowBits;
// The base point's table: signed digits of kCombBits bits, so each row holds 1..kCombRow
// multiples and one mixed addition per digit builds k·G.
constexpr int kCombBits = 6;
constexpr int kCombRow = 1 << (kCombBits - 1);


enum class AKind { MinusThree, Zero, General };

template <int N>
struct Point {
    Fe<N> X, Y, Z;
};

template <int N>
struct Affine {
    Fe<N> x, y;
};

// Jacobian coordinates of the variable-time verification arithmetic: x = X/Z^2, y = Y/Z^3.
template <int N>
struct Jac {
    Fe<N> X, Y, Z;
};

// Projective (Point) and Jacobian (Jac) points alike: r = a where mask is all ones.
template <class P>
void cmovPoint(P &r, const P &a, uint64_t mask)
{
    cmov(r.X, a.X, mask);
    cmov(r.Y, a.Y, mask);
    cmov(r.Z, a.Z, mask);
}


template <int N, FieldKind kField = FieldKind::Generic>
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

    // These curves invert in constant time: the blinding values go unused.
    bool signR(const unsigned char *k, const unsigned char *, unsigned char *r) override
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
        if (aKind == AKind::MinusThree) {
            Jac<N> J;
            mulPointJac(J, Affine<N>{P.X, P.Y}, k);
            const bool ok = jacToAffineBytes(J, x, y);
            secureWipe(&J, sizeof J);
            return ok;
        }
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
        Jac<N> R;
        mulAddVar(R, u1, u2, Affine<N>{Q.X, Q.Y});
        return jacToAffineBytes(R, x, y);
    }

    EcVerdict verify(const unsigned char *e, const unsigned char *r, const unsigned char *s, const unsigned char *qx,
                     const unsigned char *qy) override
    {
        Point<N> Q;
        if (!loadPoint(Q, qx, qy))
            return EcVerdict::OffCurve;
        Fe<N> ef, rf, sf, w, u1, u2;
        fromBytes(ef, e, bytes);
        fromBytes(rf, r, bytes);
        fromBytes(sf, s, bytes);
        if (!lessThan(ef, fn.m) || !lessThan(rf, fn.m) || !lessThan(sf, fn.m) || isZero(rf) || isZero(sf))
            return EcVerdict::Invalid;
        fn.toMont(sf, sf);
        fn.invert(w, sf);    // s^-1 in Montgomery form
        fn.mul(u1, ef, w);   // e·s^-1, plain: one Montgomery factor cancels
        fn.mul(u2, rf, w);   // r·s^-1
        unsigned char b1[8 * N], b2[8 * N];
        toBytes(u1, b1, bytes);
        toBytes(u2, b2, bytes);
        Jac<N> R;
        mulAddVar(R, b1, b2, Affine<N>{Q.X, Q.Y});
        if (isZero(R.Z))
            return EcVerdict::Infinity;
        // x mod n = r means x = r or x = r + n (x < p < 2n): compare X with candidate·Z^2,
        // which needs no inversion.
        Fe<N> zz, cand, t;
        fp.sqr(zz, R.Z);
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                uint64_t carry = 0;
                for (int i = 0; i < N; ++i) {
                    const u128 x = (u128)rf.v[i] + fn.m.v[i] + carry;
                    rf.v[i] = (uint64_t)x;
                    carry = (uint64_t)(x >> 64);
                }
                if (carry)
                    break;
            }
            if (!lessThan(rf, fp.m))
                break;
            fp.toMont(cand, rf);
            fp.mul(t, cand, zz);
            if (equalMask(t, R.X))
                return EcVerdict::Valid;
        }
        return EcVerdict::Invalid;
    }

    bool onCurve(const unsigned char *x, const unsigned char *y) override
    {
        Point<N> P;
        return loadPoint(P, x, y);
    }

    bool signScalar(const unsigned char *k, const unsigned char *, const unsigned char *e, const unsigned char *r,
                    const unsigned char *d, unsigned char *s) override
    {
        return ecdsaSignScalar<N>(fn, bytes, k, e, r, d, s, [&](Fe<N> &kinv, Fe<N> &kf) {
            fn.toMont(kf, kf);
            fn.invert(kinv, kf);  // Montgomery form of k^-1
        });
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

    // The common end of both additions, from t0 = X1·X2, t1 = Y1·Y2, t2 = Z1·Z2,
    // t3 = X1·Y2 + X2·Y1, t4 = X1·Z2 + X2·Z1, t5 = Y1·Z2 + Y2·Z1 (all of them consumed).
    ORVANE_EC_INLINE void addFinish(Point<N> &r, Fe<N> &t0, Fe<N> &t1, Fe<N> &t2, Fe<N> &t3, Fe<N> &t4,
                                    Fe<N> &t5) const
    {
        Fe<N> X3, Y3, Z3;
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

    // Complete addition (any inputs, also equal points and infinity); r may alias p or q.
    void add(Point<N> &r, const Point<N> &p, const Point<N> &q) const
    {
        Fe<N> t0, t1, t2, t3, t4, t5, X3;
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
        addFinish(r, t0, t1, t2, t3, t4, t5);
    }

    // p + (q.x, q.y, 1): the complete addition with Z2 = 1, one product fewer. Complete for any
    // p; q is a point of the curve (never infinity). r may alias p.
    void addMixed(Point<N> &r, const Point<N> &p, const Affine<N> &q) const
    {
        Fe<N> t0, t1, t2, t3, t4, t5;
        fp.mul(t0, p.X, q.x);
        fp.mul(t1, p.Y, q.y);
        t2 = p.Z;
        fp.add(t3, p.X, p.Y);
        fp.add(t4, q.x, q.y);
        fp.mul(t3, t3, t4);
        fp.add(t4, t0, t1);
        fp.sub(t3, t3, t4);
        fp.mul(t4, q.x, p.Z);
        fp.add(t4, t4, p.X);
        fp.mul(t5, q.y, p.Z);
        fp.add(t5, t5, p.Y);
        addFinish(r, t0, t1, t2, t3, t4, t5);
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

    // p + q on Jacobian coordinates in constant time: either input may be infinity (chosen by
    // masks); p = ±q otherwise is not handled, which mulPointJac rules out. r may alias p or q.
    void jAddCt(Jac<N> &r, const Jac<N> &p, const Jac<N> &q) const
    {
        JacSum t;
        Jac<N> out;
        jAddBegin(t, p, q);
        jAddEnd(out, t, p, q);
        const uint64_t pInf = 0 - isZero(p.Z), qInf = 0 - isZero(q.Z);
        cmovPoint(out, q, pInf);
        cmovPoint(out, p, qInf);
        r = out;
        secureWipe(&out, sizeof out);
    }

    // The terms both Jacobian additions (add-2007-bl) share: U1 = X1·Z2^2, S1 = Y1·Z2^3,
    // H = U2 - U1 and R = S2 - S1.
    struct JacSum {
        Fe<N> Z1Z1, Z2Z2, U1, S1, H, R;
    };

    ORVANE_EC_INLINE void jAddBegin(JacSum &t, const Jac<N> &p, const Jac<N> &q) const
    {
        Fe<N> U2, S2;
        fp.sqr(t.Z1Z1, p.Z);
        fp.sqr(t.Z2Z2, q.Z);
        fp.mul(t.U1, p.X, t.Z2Z2);
        fp.mul(U2, q.X, t.Z1Z1);
        fp.mul(t.S1, p.Y, q.Z);
        fp.mul(t.S1, t.S1, t.Z2Z2);
        fp.mul(S2, q.Y, p.Z);
        fp.mul(S2, S2, t.Z1Z1);
        fp.sub(t.H, U2, t.U1);
        fp.sub(t.R, S2, t.S1);
    }

    // p + q from the shared terms when H != 0 (or, in jAddCt, when either is infinity, fixed up
    // after). out must not alias p or q.
    ORVANE_EC_INLINE void jAddEnd(Jac<N> &out, JacSum &t, const Jac<N> &p, const Jac<N> &q) const
    {
        Fe<N> I, J, V, u;
        fp.add(t.R, t.R, t.R);
        fp.add(I, t.H, t.H);
        fp.sqr(I, I);
        fp.mul(J, t.H, I);
        fp.mul(V, t.U1, I);
        fp.sqr(out.X, t.R);
        fp.sub(out.X, out.X, J);
        fp.sub(out.X, out.X, V);
        fp.sub(out.X, out.X, V);
        fp.sub(u, V, out.X);
        fp.mul(out.Y, t.R, u);
        fp.mul(u, t.S1, J);
        fp.add(u, u, u);
        fp.sub(out.Y, out.Y, u);
        fp.add(out.Z, p.Z, q.Z);
        fp.sqr(out.Z, out.Z);
        fp.sub(out.Z, out.Z, t.Z1Z1);
        fp.sub(out.Z, out.Z, t.Z2Z2);
        fp.mul(out.Z, out.Z, t.H);
    }

    // k·P for a = -3 on Jacobian coordinates with a fixed 4-bit window, every table entry read
    // for every nibble. k is first reduced mod n (k·P = (k mod n)·P, P being of order n): then
    // each partial sum m·P before an addition of j·P (1 <= j <= 15) has 16 <= m < n - j, so the
    // addition never meets equal or opposite points, and infinity is taken care of by masks.
    void mulPointJac(Jac<N> &R, const Affine<N> &P, const unsigned char *k) const
    {
        Fe<N> kf;
        fromBytes(kf, k, bytes);
        fn.toMont(kf, kf);  // below 2n before its final subtraction for any k < 2^(64N)
        fn.fromMont(kf, kf);
        unsigned char kr[8 * N];
        toBytes(kf, kr, bytes);
        Jac<N> P1;
        P1.X = P.x;
        P1.Y = P.y;
        P1.Z = fp.one;
        windowMul(
            R, P1, kr, [this](Jac<N> &r, const Jac<N> &p) { jDbl(r, p); },
            [this](Jac<N> &r, const Jac<N> &p, const Jac<N> &q) { jAddCt(r, p, q); });
        secureWipe(&kf, sizeof kf);
        secureWipe(kr, sizeof kr);
    }

    bool jacToAffineBytes(const Jac<N> &P, unsigned char *x, unsigned char *y) const
    {
        if (isZero(P.Z))
            return false;
        Fe<N> zi, zi2, ax, ay;
        fp.invert(zi, P.Z);
        fp.sqr(zi2, zi);
        fp.mul(ax, P.X, zi2);
        fp.mul(zi2, zi2, zi);
        fp.mul(ay, P.Y, zi2);
        storeAffine(ax, ay, x, y);
        secureWipe(&zi, sizeof zi);
        secureWipe(&zi2, sizeof zi2);
        return true;
    }

    // k·P with the complete projective formulas.
    void mulPoint(Point<N> &R, const Point<N> &P, const unsigned char *k) const
    {
        windowMul(
            R, P, k, [this](Point<N> &r, const Point<N> &p) { dbl(r, p); },
            [this](Point<N> &r, const Point<N> &p, const Point<N> &q) { add(r, p, q); });
    }

    // R = k·P with a fixed 4-bit window, every table entry read for every nibble; the same for
    // both point forms, given their doubling and addition (which must take infinity, and the
    // table's own sums, as the caller guarantees).
    template <class Pt, class Dbl, class Add>
    ORVANE_EC_INLINE void windowMul(Pt &R, const Pt &P, const unsigned char *k, Dbl dblFn, Add addFn) const
    {
        Pt table[kWindowSize];
        setInfinity(table[0]);
        table[1] = P;
        for (int i = 2; i < kWindowSize; ++i) {
            if (i % 2 == 0)
                dblFn(table[i], table[i / 2]);
            else
                addFn(table[i], table[i - 1], table[1]);
        }
        setInfinity(R);
        Pt E;
        for (int w = nibbles - 1; w >= 0; --w) {
            if (w != nibbles - 1)
                for (int s = 0; s < kWindowBits; ++s)
                    dblFn(R, R);
            const uint64_t nib = nibble(k, w);
            E = table[0];
            for (int i = 1; i < kWindowSize; ++i)
                cmovPoint(E, table[i], maskIfZero(nib ^ (uint64_t)i));
            addFn(R, R, E);
        }
        secureWipe(table, sizeof table);
        secureWipe(&E, sizeof E);
    }

    // Bit i of the scalar (i = 0 the least significant); 0 beyond its bytes.
    unsigned scalarBit(const unsigned char *k, int i) const
    {
        if (i < 0 || i >= 8 * (int)bytes)
            return 0;
        return (k[bytes - 1 - (size_t)(i / 8)] >> (i % 8)) & 1;
    }

    // Digit w of the signed recoding k = Σ d_w·2^(kCombBits·w), |d_w| ≤ kCombRow, from bits
    // kCombBits·w - 1 .. kCombBits·w + kCombBits - 1: the magnitude and an all-ones mask when
    // negative. Bit positions are public; the values are combined with masks only.
    void combDigit(const unsigned char *k, int w, uint64_t &mag, uint64_t &negMask) const
    {
        uint64_t v = 0;
        for (int b = 0; b <= kCombBits; ++b)
            v |= (uint64_t)scalarBit(k, kCombBits * w - 1 + b) << b;
        const uint64_t neg = v >> kCombBits;
        negMask = 0 - neg;
        const uint64_t flipped = ((uint64_t)(2 << kCombBits) - 1 - v) & negMask;
        v = flipped | (v & ~negMask);
        mag = (v >> 1) + (v & 1);
    }

    // Enough digits that the last one's top bit lies above the scalar (so it is 0).
    int combDigits() const { return 8 * (int)bytes / kCombBits + 1; }

    // k·G from the table: one mixed addition per signed digit, no doubling. A zero digit adds an
    // arbitrary row entry whose sum is then discarded by a mask.
    void baseMultPoint(Point<N> &R, const unsigned char *k) const
    {
        setInfinity(R);
        Point<N> S;
        Affine<N> E;
        Fe<N> negY;
        const Fe<N> zero{};
        const int digits = combDigits();
        for (int w = 0; w < digits; ++w) {
            uint64_t mag, negMask;
            combDigit(k, w, mag, negMask);
            const Affine<N> *row = &baseTable[(size_t)w * kCombRow];
            E = row[0];
            for (int i = 2; i <= kCombRow; ++i) {
                const uint64_t mask = maskIfZero(mag ^ (uint64_t)i);
                cmov(E.x, row[i - 1].x, mask);
                cmov(E.y, row[i - 1].y, mask);
            }
            fp.sub(negY, zero, E.y);
            cmov(E.y, negY, negMask);
            addMixed(S, R, E);
            cmovPoint(R, S, ~maskIfZero(mag));
        }
        secureWipe(&S, sizeof S);
        secureWipe(&E, sizeof E);
        secureWipe(&negY, sizeof negY);
    }

    // ---- variable time, for verification: public scalars and points only (except jDbl) ----

    // Jacobian doubling (x = X/Z^2, y = Y/Z^3); infinity (Z = 0) stays infinity, and no point of
    // an odd-order curve has y = 0, so there is no other special case. Branch-free: mulPointJac
    // uses it on secrets.
    void jDbl(Jac<N> &r, const Jac<N> &p) const
    {
        Fe<N> XX, YY, YYYY, ZZ, S, M, t, X3, Y3, Z3;
        fp.sqr(XX, p.X);
        fp.sqr(YY, p.Y);
        fp.sqr(YYYY, YY);
        fp.sqr(ZZ, p.Z);
        fp.add(t, p.X, YY);
        fp.sqr(t, t);
        fp.sub(t, t, XX);
        fp.sub(t, t, YYYY);
        fp.add(S, t, t);  // 4·X·Y^2
        if (aKind == AKind::MinusThree) {  // 3·(X - Z^2)·(X + Z^2) = 3·X^2 - 3·Z^4
            fp.sub(t, p.X, ZZ);
            fp.add(M, p.X, ZZ);
            fp.mul(M, M, t);
            fp.add(t, M, M);
            fp.add(M, t, M);
        } else {
            fp.add(M, XX, XX);
            fp.add(M, M, XX);
            if (aKind == AKind::General) {
                fp.sqr(t, ZZ);
                fp.mul(t, t, aM);
                fp.add(M, M, t);
            }
        }
        fp.sqr(X3, M);
        fp.sub(X3, X3, S);
        fp.sub(X3, X3, S);
        fp.add(t, p.Y, p.Z);
        fp.sqr(t, t);
        fp.sub(t, t, YY);
        fp.sub(Z3, t, ZZ);
        fp.sub(t, S, X3);
        fp.mul(Y3, M, t);
        fp.add(YYYY, YYYY, YYYY);
        fp.add(YYYY, YYYY, YYYY);
        fp.add(YYYY, YYYY, YYYY);
        fp.sub(Y3, Y3, YYYY);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // p + q with q affine (never infinity).
    void jAddAffine(Jac<N> &r, const Jac<N> &p, const Affine<N> &q) const
    {
        if (isZero(p.Z)) {
            r.X = q.x;
            r.Y = q.y;
            r.Z = fp.one;
            return;
        }
        Fe<N> Z1Z1, U2, S2, H, R, HH, I, J, V, t, X3, Y3, Z3;
        fp.sqr(Z1Z1, p.Z);
        fp.mul(U2, q.x, Z1Z1);
        fp.mul(S2, q.y, p.Z);
        fp.mul(S2, S2, Z1Z1);
        fp.sub(H, U2, p.X);
        fp.sub(R, S2, p.Y);
        if (isZero(H)) {
            if (isZero(R))
                jDbl(r, p);
            else
                setInfinity(r);
            return;
        }
        fp.add(R, R, R);
        fp.sqr(HH, H);
        fp.add(I, HH, HH);
        fp.add(I, I, I);
        fp.mul(J, H, I);
        fp.mul(V, p.X, I);
        fp.sqr(X3, R);
        fp.sub(X3, X3, J);
        fp.sub(X3, X3, V);
        fp.sub(X3, X3, V);
        fp.sub(t, V, X3);
        fp.mul(Y3, R, t);
        fp.mul(t, p.Y, J);
        fp.add(t, t, t);
        fp.sub(Y3, Y3, t);
        fp.add(Z3, p.Z, H);
        fp.sqr(Z3, Z3);
        fp.sub(Z3, Z3, Z1Z1);
        fp.sub(Z3, Z3, HH);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    void jAdd(Jac<N> &r, const Jac<N> &p, const Jac<N> &q) const
    {
        if (isZero(p.Z)) {
            r = q;
            return;
        }
        if (isZero(q.Z)) {
            r = p;
            return;
        }
        JacSum t;
        jAddBegin(t, p, q);
        if (isZero(t.H)) {
            if (isZero(t.R))
                jDbl(r, p);
            else
                setInfinity(r);
            return;
        }
        Jac<N> out;
        jAddEnd(out, t, p, q);
        r = out;
    }

    void setInfinity(Jac<N> &p) const
    {
        p.X = fp.one;
        p.Y = fp.one;
        std::memset(&p.Z, 0, sizeof p.Z);
    }

    // u1·G + u2·Q by interleaved wNAF: the odd multiples of G come from a table built once, those
    // of Q per call. Variable time: for the public scalars of a verification only.
    void mulAddVar(Jac<N> &R, const unsigned char *u1, const unsigned char *u2, const Affine<N> &Q) const
    {
        int8_t d1[64 * N + 2], d2[64 * N + 2];
        const int l1 = wnafDigits<N>(d1, u1, bytes, kGWindow), l2 = wnafDigits<N>(d2, u2, bytes, kQWindow);
        Jac<N> qTab[1 << (kQWindow - 2)];  // Q, 3Q, 5Q ...
        qTab[0].X = Q.x;
        qTab[0].Y = Q.y;
        qTab[0].Z = fp.one;
        Jac<N> q2;
        jDbl(q2, qTab[0]);
        for (int i = 1; i < (1 << (kQWindow - 2)); ++i)
            jAdd(qTab[i], qTab[i - 1], q2);
        setInfinity(R);
        const Fe<N> zero{};
        for (int i = (l1 > l2 ? l1 : l2) - 1; i >= 0; --i) {
            jDbl(R, R);
            if (i < l1 && d1[i]) {
                Affine<N> g = gOdd[(d1[i] < 0 ? -d1[i] : d1[i]) / 2];
                if (d1[i] < 0)
                    fp.sub(g.y, zero, g.y);
                jAddAffine(R, R, g);
            }
            if (i < l2 && d2[i]) {
                Jac<N> q = qTab[(d2[i] < 0 ? -d2[i] : d2[i]) / 2];
                if (d2[i] < 0)
                    fp.sub(q.Y, zero, q.Y);
                jAdd(R, R, q);
            }
        }
    }

    // Row w holds j·2^(kCombBits·w)·G for j = 1..kCombRow, affine in Montgomery form; none is
    // infinity since n is a prime above kCombRow.
    bool buildBaseTable()
    {
        const size_t count = (size_t)combDigits() * kCombRow;
        std::vector<Point<N>> proj(count);
        Point<N> base = G;
        for (int w = 0; w < combDigits(); ++w) {
            Point<N> *row = &proj[(size_t)w * kCombRow];
            row[0] = base;
            for (int j = 1; j < kCombRow; ++j)
                add(row[j], row[j - 1], base);
            // 2^kCombBits·base = 2·(kCombRow·base)
            dbl(base, row[kCombRow - 1]);
        }
        baseTable.resize(count);
        if (!toAffineBatch(proj.data(), baseTable.data(), count))
            return false;
        // G, 3G, 5G ... for the verification's wNAF.
        Point<N> odd[1 << (kGWindow - 2)], g2;
        odd[0] = G;
        dbl(g2, G);
        for (int i = 1; i < (1 << (kGWindow - 2)); ++i)
            add(odd[i], odd[i - 1], g2);
        return toAffineBatch(odd, gOdd, 1 << (kGWindow - 2));
    }

    // Affine forms of count projective points, none of them infinity: one field inversion in
    // all (the products of the Z coordinates, inverted once and unwound).
    bool toAffineBatch(const Point<N> *proj, Affine<N> *out, size_t count) const
    {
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
        for (size_t i = count; i-- > 0;) {
            Fe<N> zi;
            if (i > 0) {
                fp.mul(zi, inv, prefix[i - 1]);
                fp.mul(inv, inv, proj[i].Z);
            } else {
                zi = inv;
            }
            fp.mul(out[i].x, proj[i].X, zi);
            fp.mul(out[i].y, proj[i].Y, zi);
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
        storeAffine(ax, ay, x, y);
        secureWipe(&zi, sizeof zi);
        return true;
    }

    // Montgomery-form affine coordinates out as big-endian bytes; ax and ay are wiped.
    void storeAffine(Fe<N> &ax, Fe<N> &ay, unsigned char *x, unsigned char *y) const
    {
        fp.fromMont(ax, ax);
        fp.fromMont(ay, ay);
        toBytes(ax, x, bytes);
        toBytes(ay, y, bytes);
        secureWipe(&ax, sizeof ax);
        secureWipe(&ay, sizeof ay);
    }

    Mont<N, kField> fp;
    Mont<N> fn;
    size_t bytes = 0;
    int nibbles = 0;
    AKind aKind = AKind::MinusThree;
    Fe<N> aM{}, bM{}, b3M{};
    Point<N> G{};
    std::vector<Affine<N>> baseTable;
    Affine<N> gOdd[1 << (kGWindow - 2)]{};
};

// A curve object on the given arithmetic, its constants and tables built; null when they do not
// load or memory runs out.
template <class Curve>
std::unique_ptr<FastCurve> buildCurve(const EccCurveParams &c)
{
    auto curve = std::unique_ptr<Curve>(new (std::nothrow) Curve());
    if (!curve || !curve->init(c))
        return nullptr;
    return curve;
}

}  // namespace
}  // namespace ecfast
