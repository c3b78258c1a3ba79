// Ed25519 on the 51-bit field: points in extended coordinates with completed intermediates,
// a signed radix-16 comb over 32 tables of 8 base multiples for [s]B (constant-time table
// scan), width-5 and width-8 NAF for the verification sum, and scalars mod L in 64-bit limbs
// by Barrett reduction. The base tables are computed once, on first use.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "pk/Ed25519Core.h"
#include "pk/Fe51.h"

using namespace c25519;

namespace ed25519_51 {
namespace {

// d = -121665/121666, 2d and sqrt(-1), and the base point B (y = 4/5, x even).
constexpr Fe51 kD{{0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
constexpr Fe51 kD2{{0x69b9426b2f159, 0x35050762add7a, 0x3cf44c0038052, 0x6738cc7407977, 0x2406d9dc56dff}};
constexpr Fe51 kSqrtM1{{0x61b274a0ea0b0, 0x0d5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};
constexpr Fe51 kBx{{0x62d608f25d51a, 0x412a4b4f6592a, 0x75b7171a4b31d, 0x1ff60527118fe, 0x216936d3cd6e5}};
constexpr Fe51 kBy{{0x6666666666658, 0x4cccccccccccc, 0x1999999999999, 0x3333333333333, 0x6666666666666}};
constexpr Fe51 kBt{{0x68ab3a5b7dda3, 0x00eea2a5eadbb, 0x2af8df483c27e, 0x332b375274732, 0x67875f0fd78b7}};

struct GeP2 {
    Fe51 X, Y, Z;
};
struct GeP3 {
    Fe51 X, Y, Z, T;
};
// Completed: x = X/Z, y = Y/T.
struct GeP1P1 {
    Fe51 X, Y, Z, T;
};
// Affine table entry: y + x, y - x, 2dxy.
struct GePrecomp {
    Fe51 yplusx, yminusx, xy2d;
};
struct GeCached {
    Fe51 YplusX, YminusX, Z, T2d;
};

void p3Identity(GeP3 &h)
{
    feZero(h.X);
    feOne(h.Y);
    feOne(h.Z);
    feZero(h.T);
}

void p3ToCached(GeCached &r, const GeP3 &p)
{
    feAdd(r.YplusX, p.Y, p.X);
    feSub(r.YminusX, p.Y, p.X);
    r.Z = p.Z;
    feMul(r.T2d, p.T, kD2);
}

void p1p1ToP2(GeP2 &r, const GeP1P1 &p)
{
    feMul(r.X, p.X, p.T);
    feMul(r.Y, p.Y, p.Z);
    feMul(r.Z, p.Z, p.T);
}

void p1p1ToP3(GeP3 &r, const GeP1P1 &p)
{
    feMul(r.X, p.X, p.T);
    feMul(r.Y, p.Y, p.Z);
    feMul(r.Z, p.Z, p.T);
    feMul(r.T, p.X, p.Y);
}

// 2P (a = -1): E = (X+Y)^2 - X^2 - Y^2, G = Y^2 - X^2, F = G - 2Z^2, H = -(X^2 + Y^2).
void p2Dbl(GeP1P1 &r, const GeP2 &p)
{
    Fe51 t0;
    feSq(r.X, p.X);
    feSq(r.Z, p.Y);
    feSq(r.T, p.Z);
    feAdd(r.T, r.T, r.T);
    feAdd(r.Y, p.X, p.Y);
    feSq(t0, r.Y);
    feAdd(r.Y, r.Z, r.X);
    feSub(r.Z, r.Z, r.X);
    feSub(r.X, t0, r.Y);
    feSub(r.T, r.T, r.Z);
}

void p3Dbl(GeP1P1 &r, const GeP3 &p)
{
    const GeP2 q{p.X, p.Y, p.Z};
    p2Dbl(r, q);
}

// P + Q or P - Q; the difference uses -Q = (-x, y): the two sums swap and 2dT changes sign.
void addCached(GeP1P1 &r, const GeP3 &p, const GeCached &q, bool subtract)
{
    Fe51 t0;
    feAdd(r.X, p.Y, p.X);
    feSub(r.Y, p.Y, p.X);
    feMul(r.Z, r.X, subtract ? q.YminusX : q.YplusX);
    feMul(r.Y, r.Y, subtract ? q.YplusX : q.YminusX);
    feMul(r.T, q.T2d, p.T);
    feMul(r.X, p.Z, q.Z);
    feAdd(t0, r.X, r.X);
    feSub(r.X, r.Z, r.Y);
    feAdd(r.Y, r.Z, r.Y);
    if (subtract) {
        feSub(r.Z, t0, r.T);
        feAdd(r.T, t0, r.T);
    } else {
        feAdd(r.Z, t0, r.T);
        feSub(r.T, t0, r.T);
    }
}

// P + Q for an affine table entry (Z = 1); the sign is folded into the entry by the caller.
void addPrecomp(GeP1P1 &r, const GeP3 &p, const GePrecomp &q)
{
    Fe51 t0;
    feAdd(r.X, p.Y, p.X);
    feSub(r.Y, p.Y, p.X);
    feMul(r.Z, r.X, q.yplusx);
    feMul(r.Y, r.Y, q.yminusx);
    feMul(r.T, q.xy2d, p.T);
    feAdd(t0, p.Z, p.Z);
    feSub(r.X, r.Z, r.Y);
    feAdd(r.Y, r.Z, r.Y);
    feAdd(r.Z, t0, r.T);
    feSub(r.T, t0, r.T);
}

void negatePrecomp(GePrecomp &r, const GePrecomp &p)
{
    r.yplusx = p.yminusx;
    r.yminusx = p.yplusx;
    feNeg(r.xy2d, p.xy2d);
}

void encode(unsigned char out[32], const GeP3 &p)
{
    Fe51 zi, x, y;
    feInvert(zi, p.Z);
    feMul(x, p.X, zi);
    feMul(y, p.Y, zi);
    feToBytes(out, y);
    out[31] ^= (unsigned char)(feIsNegative(x) << 7);
}

// ---- Base tables, computed once ----

enum : int { kCombRows = 32, kCombCols = 8, kOddB = 64 };

struct BaseTables {
    GePrecomp comb[kCombRows][kCombCols];  // comb[i][j] = (j + 1) * 256^i * B
    GePrecomp odd[kOddB];  // odd[j] = (2j + 1) * B
};

BaseTables g_tables;
std::once_flag g_tablesOnce;

// Affine (y + x, y - x, 2dxy) of n points, with one inversion for all (Montgomery's trick).
void toPrecomp(GePrecomp *out, const GeP3 *in, int n)
{
    Fe51 acc[kCombRows * kCombCols];
    Fe51 running;
    feOne(running);
    for (int i = 0; i < n; i++) {
        acc[i] = running;
        feMul(running, running, in[i].Z);
    }
    Fe51 inv;
    feInvert(inv, running);
    for (int i = n - 1; i >= 0; i--) {
        Fe51 zi, x, y, xy;
        feMul(zi, inv, acc[i]);
        feMul(inv, inv, in[i].Z);
        feMul(x, in[i].X, zi);
        feMul(y, in[i].Y, zi);
        feAdd(out[i].yplusx, y, x);
        feSub(out[i].yminusx, y, x);
        feMul(xy, x, y);
        feMul(out[i].xy2d, xy, kD2);
    }
}

void addP3(GeP3 &r, const GeP3 &p, const GeP3 &q)
{
    GeCached c;
    GeP1P1 t;
    p3ToCached(c, q);
    addCached(t, p, c, false);
    p1p1ToP3(r, t);
}

void buildTables()
{
    static GeP3 points[kCombRows * kCombCols];
    GeP3 row{kBx, kBy, {{1, 0, 0, 0, 0}}, kBt};
    for (int i = 0; i < kCombRows; i++) {
        GeP3 *p = points + i * kCombCols;
        p[0] = row;
        for (int j = 1; j < kCombCols; j++)
            addP3(p[j], p[j - 1], row);
        // The next row's base: 256 times this one.
        GeP1P1 t;
        p3Dbl(t, row);
        for (int k = 1; k < 8; k++) {
            p1p1ToP3(row, t);
            p3Dbl(t, row);
        }
        p1p1ToP3(row, t);
    }
    toPrecomp(&g_tables.comb[0][0], points, kCombRows * kCombCols);

    const GeP3 b{kBx, kBy, {{1, 0, 0, 0, 0}}, kBt};
    GeP3 b2;
    GeP1P1 t;
    p3Dbl(t, b);
    p1p1ToP3(b2, t);
    points[0] = b;
    for (int j = 1; j < kOddB; j++)
        addP3(points[j], points[j - 1], b2);
    toPrecomp(g_tables.odd, points, kOddB);
}

const BaseTables &tables()
{
    std::call_once(g_tablesOnce, buildTables);
    return g_tables;
}

// ---- Constant-time comb for [s]B ----

uint64_t equalMask(uint32_t a, uint32_t b) { return (uint64_t)(((uint64_t)(a ^ b) - 1) >> 63); }

// t = b * 256^row * B for b in -8..8, reading every entry of the row.
void selectComb(GePrecomp &t, const GePrecomp row[kCombCols], int8_t b)
{
    const uint32_t negative = (uint32_t)((uint8_t)b >> 7);
    const uint32_t babs = (uint32_t)(b - ((-(int32_t)negative & b) * 2));
    feOne(t.yplusx);
    feOne(t.yminusx);
    feZero(t.xy2d);
    for (int j = 0; j < kCombCols; j++) {
        const uint64_t hit = equalMask(babs, (uint32_t)j + 1);
        feCmov(t.yplusx, row[j].yplusx, hit);
        feCmov(t.yminusx, row[j].yminusx, hit);
        feCmov(t.xy2d, row[j].xy2d, hit);
    }
    GePrecomp minus;
    negatePrecomp(minus, t);
    feCmov(t.yplusx, minus.yplusx, negative);
    feCmov(t.yminusx, minus.yminusx, negative);
    feCmov(t.xy2d, minus.xy2d, negative);
}

// ---- Scalars mod L in 64-bit limbs ----

constexpr uint64_t kL[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};
// floor(2^512 / L)
constexpr uint64_t kMu[5] = {0xed9ce5a30a2c131bULL, 0x2106215d086329a7ULL, 0xffffffffffffffebULL,
                             0xffffffffffffffffULL, 0xf};

// r (5 limbs) = r - L when that does not borrow; by mask.
void subLIfNotBelow(uint64_t r[5])
{
    uint64_t t[5], borrow = 0;
    for (int i = 0; i < 5; i++) {
        const uint64_t l = i < 4 ? kL[i] : 0;
        const u128 d = (u128)r[i] - l - borrow;
        t[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    const uint64_t keep = 0 - borrow;  // all ones: r < L
    for (int i = 0; i < 5; i++)
        r[i] = (r[i] & keep) | (t[i] & ~keep);
}

// x (8 limbs, below 2^512) mod L into 32 bytes: Barrett with b = 2^64, k = 4.
void reduce512(unsigned char out[32], const uint64_t x[8])
{
    // q3 = floor(floor(x / b^3) * mu / b^5)
    uint64_t prod[10] = {};
    for (int i = 0; i < 5; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 5; j++) {
            const u128 t = (u128)x[3 + i] * kMu[j] + prod[i + j] + carry;
            prod[i + j] = (uint64_t)t;
            carry = (uint64_t)(t >> 64);
        }
        prod[i + 5] = carry;
    }
    const uint64_t *q3 = prod + 5;
    // r2 = q3 * L mod b^5
    uint64_t r2[5] = {};
    for (int i = 0; i < 5; i++) {
        uint64_t carry = 0;
        for (int j = 0; i + j < 5 && j < 4; j++) {
            const u128 t = (u128)q3[i] * kL[j] + r2[i + j] + carry;
            r2[i + j] = (uint64_t)t;
            carry = (uint64_t)(t >> 64);
        }
        if (i + 4 < 5)
            r2[i + 4] += carry;
    }
    uint64_t r[5], borrow = 0;
    for (int i = 0; i < 5; i++) {
        const u128 d = (u128)x[i] - r2[i] - borrow;
        r[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    subLIfNotBelow(r);
    subLIfNotBelow(r);
    for (int i = 0; i < 4; i++)
        store64le(out + 8 * i, r[i]);
    secureWipe(prod, sizeof prod);
    secureWipe(r, sizeof r);
}

void load4(uint64_t out[4], const unsigned char in[32])
{
    for (int i = 0; i < 4; i++)
        out[i] = load64le(in + 8 * i);
}

// ---- Verification: width-w NAF digits ----

// Odd digits in -(2^(w-1) - 1)..2^(w-1) - 1 with at least w - 1 zeros after each; s < 2^256.
void nafDigits(int8_t naf[257], const unsigned char s[32], int w)
{
    std::memset(naf, 0, 257);
    auto bit = [&](int i) -> uint32_t { return i < 256 ? (s[i >> 3] >> (i & 7)) & 1 : 0; };
    const uint32_t window = 1u << w, half = window >> 1;
    uint32_t carry = 0;
    for (int i = 0; i < 257;) {
        if (bit(i) == carry) {
            i++;
            continue;
        }
        uint32_t v = carry;
        for (int k = 0; k < w; k++)
            v += bit(i + k) << k;
        if (v > half) {
            naf[i] = (int8_t)((int32_t)v - (int32_t)window);
            carry = 1;
        } else {
            naf[i] = (int8_t)v;
            carry = 0;
        }
        i += w;
    }
}

// -A from its encoding (bit 255 the sign of x): x from x^2 = (y^2 - 1) / (d y^2 + 1).
bool decodeNeg(GeP3 &h, const unsigned char s[32])
{
    Fe51 u, v, v3, vxx, check;
    feFromBytes(h.Y, s);
    feOne(h.Z);
    feSq(u, h.Y);
    feMul(v, u, kD);
    feSub(u, u, h.Z);  // y^2 - 1
    feAdd(v, v, h.Z);  // d y^2 + 1
    feSq(v3, v);
    feMul(v3, v3, v);  // v^3
    feSq(h.X, v3);
    feMul(h.X, h.X, v);
    feMul(h.X, h.X, u);  // u v^7
    feInvertAndPow(nullptr, &h.X, h.X);  // (u v^7)^((p-5)/8)
    feMul(h.X, h.X, v3);
    feMul(h.X, h.X, u);  // x = u v^3 (u v^7)^((p-5)/8)
    feSq(vxx, h.X);
    feMul(vxx, vxx, v);
    feSub(check, vxx, u);
    if (!feIsZero(check)) {
        feAdd(check, vxx, u);
        if (!feIsZero(check))
            return false;
        feMul(h.X, h.X, kSqrtM1);
    }
    const int sign = s[31] >> 7;
    if (sign && feIsZero(h.X))
        return false;
    if (feIsNegative(h.X) == sign)
        feNeg(h.X, h.X);
    feMul(h.T, h.X, h.Y);
    return true;
}

}  // namespace

void scalarReduce(unsigned char out[32], const unsigned char in[64])
{
    uint64_t x[8];
    for (int i = 0; i < 8; i++)
        x[i] = load64le(in + 8 * i);
    reduce512(out, x);
    secureWipe(x, sizeof x);
}

void scalarMulAdd(unsigned char out[32], const unsigned char a[32], const unsigned char b[32],
                  const unsigned char c[32])
{
    uint64_t x[4], y[4], z[4], p[8] = {};
    load4(x, a);
    load4(y, b);
    load4(z, c);
    for (int i = 0; i < 4; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 4; j++) {
            const u128 t = (u128)x[i] * y[j] + p[i + j] + carry;
            p[i + j] = (uint64_t)t;
            carry = (uint64_t)(t >> 64);
        }
        p[i + 4] = carry;
    }
    uint64_t carry = 0;
    for (int i = 0; i < 8; i++) {
        const u128 t = (u128)p[i] + (i < 4 ? z[i] : 0) + carry;
        p[i] = (uint64_t)t;
        carry = (uint64_t)(t >> 64);
    }
    reduce512(out, p);
    secureWipe(x, sizeof x);
    secureWipe(y, sizeof y);
    secureWipe(z, sizeof z);
    secureWipe(p, sizeof p);
}

void scalarMultBase(unsigned char out[32], const unsigned char s[32])
{
    const BaseTables &tb = tables();
    int8_t e[64];
    for (int i = 0; i < 32; i++) {
        e[2 * i] = (int8_t)(s[i] & 15);
        e[2 * i + 1] = (int8_t)(s[i] >> 4);
    }
    // Signed digits in -8..7 (the last one up to 8): s < L keeps the top digit small.
    int8_t carry = 0;
    for (int i = 0; i < 63; i++) {
        e[i] = (int8_t)(e[i] + carry);
        carry = (int8_t)((e[i] + 8) >> 4);
        e[i] = (int8_t)(e[i] - carry * 16);
    }
    e[63] = (int8_t)(e[63] + carry);

    GeP3 h;
    GeP1P1 r;
    GePrecomp t;
    p3Identity(h);
    for (int i = 1; i < 64; i += 2) {
        selectComb(t, tb.comb[i / 2], e[i]);
        addPrecomp(r, h, t);
        p1p1ToP3(h, r);
    }
    GeP2 q;
    p3Dbl(r, h);
    p1p1ToP2(q, r);
    p2Dbl(r, q);
    p1p1ToP2(q, r);
    p2Dbl(r, q);
    p1p1ToP2(q, r);
    p2Dbl(r, q);
    p1p1ToP3(h, r);
    for (int i = 0; i < 64; i += 2) {
        selectComb(t, tb.comb[i / 2], e[i]);
        addPrecomp(r, h, t);
        p1p1ToP3(h, r);
    }
    encode(out, h);
    secureWipe(e, sizeof e);
    secureWipe(&h, sizeof h);
    secureWipe(&r, sizeof r);
    secureWipe(&t, sizeof t);
}

bool verifyPoint(unsigned char out[32], const unsigned char a[32], const unsigned char h[32], const unsigned char s[32])
{
    GeP3 negA;
    if (!decodeNeg(negA, a))
        return false;
    const BaseTables &tb = tables();
    // (2j + 1)(-A) for j = 0..7.
    GeCached ai[8];
    p3ToCached(ai[0], negA);
    GeP1P1 t;
    GeP3 a2, u;
    p3Dbl(t, negA);
    p1p1ToP3(a2, t);
    for (int j = 1; j < 8; j++) {
        addCached(t, a2, ai[j - 1], false);
        p1p1ToP3(u, t);
        p3ToCached(ai[j], u);
    }
    int8_t nh[257], ns[257];
    nafDigits(nh, h, 5);
    nafDigits(ns, s, 8);
    int top = 256;
    while (top >= 0 && nh[top] == 0 && ns[top] == 0)
        top--;
    GeP2 r;
    feZero(r.X);
    feOne(r.Y);
    feOne(r.Z);
    for (int i = top; i >= 0; i--) {
        p2Dbl(t, r);
        if (nh[i]) {
            p1p1ToP3(u, t);
            addCached(t, u, ai[(nh[i] < 0 ? -nh[i] : nh[i]) / 2], nh[i] < 0);
        }
        if (ns[i]) {
            p1p1ToP3(u, t);
            GePrecomp e = tb.odd[(ns[i] < 0 ? -ns[i] : ns[i]) / 2];
            if (ns[i] < 0)
                negatePrecomp(e, tb.odd[-ns[i] / 2]);
            addPrecomp(t, u, e);
        }
        p1p1ToP2(r, t);
    }
    const GeP3 result{r.X, r.Y, r.Z, {}};
    encode(out, result);
    return true;
}

}  // namespace ed25519_51
