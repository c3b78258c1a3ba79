// Ed25519 on the 8-bit-limb reference field, in the original layout: extended points with
// completed intermediates, a radix-8 signed-digit base multiplication over 85 positions of 5
// affine multiples (chosen by masked moves), an interleaved 2-bit double multiplication for
// verification, and scalars mod L by Barrett reduction in radix 2^8.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "foundation/SecureWipe.h"
#include "pk/Ed25519Core.h"
#include "pk/Fe8.h"

using namespace c25519;

namespace ed25519_8 {
namespace {

// Little-endian constants.
const unsigned char kDBytes[32] = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41,
                                   0x41, 0x4d, 0x0a, 0x70, 0x00, 0x98, 0xe8, 0x79, 0x77, 0x79, 0x40,
                                   0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
const unsigned char kSqrtM1Bytes[32] = {0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f,
                                        0xad, 0x06, 0x18, 0x43, 0x2f, 0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00,
                                        0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
const unsigned char kBxBytes[32] = {0x1a, 0xd5, 0x25, 0x8f, 0x60, 0x2d, 0x56, 0xc9, 0xb2, 0xa7, 0x25,
                                    0x95, 0x60, 0xc7, 0x2c, 0x69, 0x5c, 0xdc, 0xd6, 0xfd, 0x31, 0xe2,
                                    0xa4, 0xc0, 0xfe, 0x53, 0x6e, 0xcd, 0xd3, 0x36, 0x69, 0x21};
const unsigned char kByBytes[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
const unsigned char (&kL)[32] = kEd25519Order;
// floor(2^512 / L).
const uint32_t kMu[33] = {0x1b, 0x13, 0x2c, 0x0a, 0xa3, 0xe5, 0x9c, 0xed, 0xa7, 0x29, 0x63, 0x08, 0x5d, 0x21, 0x06, 0x21, 0xeb,
                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f};

struct Constants {
    Fe8 d, d2, sqrtM1, bx, by;
};

const Constants &constants()
{
    static const Constants c = [] {
        Constants k;
        fe8FromBytes(k.d, kDBytes);
        fe8Add(k.d2, k.d, k.d);
        fe8FromBytes(k.sqrtM1, kSqrtM1Bytes);
        fe8FromBytes(k.bx, kBxBytes);
        fe8FromBytes(k.by, kByBytes);
        return k;
    }();
    return c;
}

struct Ext {
    Fe8 X, Y, Z, T;
};
struct Proj {
    Fe8 X, Y, Z;
};
// x = X/Z, y = Y/T.
struct Completed {
    Fe8 X, Y, Z, T;
};
struct Affine {
    Fe8 x, y;
};

void toProj(Proj &r, const Completed &c)
{
    fe8Mul(r.X, c.X, c.T);
    fe8Mul(r.Y, c.Y, c.Z);
    fe8Mul(r.Z, c.Z, c.T);
}

void toExt(Ext &r, const Completed &c)
{
    fe8Mul(r.X, c.X, c.T);
    fe8Mul(r.Y, c.Y, c.Z);
    fe8Mul(r.Z, c.Z, c.T);
    fe8Mul(r.T, c.X, c.Y);
}

void dbl(Completed &r, const Proj &p)
{
    Fe8 a, b, k, d, s;
    fe8Sq(a, p.X);
    fe8Sq(b, p.Y);
    fe8Sq(k, p.Z);
    fe8Add(k, k, k);
    fe8Neg(d, a);
    fe8Add(s, p.X, p.Y);
    fe8Sq(s, s);
    fe8Sub(s, s, a);
    fe8Sub(r.X, s, b);
    fe8Add(r.Z, d, b);
    fe8Sub(r.T, r.Z, k);
    fe8Sub(r.Y, d, b);
}

void dblExt(Ext &r, const Ext &p)
{
    const Proj q{p.X, p.Y, p.Z};
    Completed c;
    dbl(c, q);
    toExt(r, c);
}

void add(Completed &r, const Ext &p, const Ext &q)
{
    const Constants &k = constants();
    Fe8 a, b, c, d, t;
    fe8Sub(a, p.Y, p.X);
    fe8Sub(t, q.Y, q.X);
    fe8Mul(a, a, t);
    fe8Add(b, p.Y, p.X);
    fe8Add(t, q.Y, q.X);
    fe8Mul(b, b, t);
    fe8Mul(c, p.T, q.T);
    fe8Mul(c, c, k.d2);
    fe8Mul(d, p.Z, q.Z);
    fe8Add(d, d, d);
    fe8Sub(r.X, b, a);
    fe8Sub(r.T, d, c);
    fe8Add(r.Z, d, c);
    fe8Add(r.Y, b, a);
}

void addExt(Ext &r, const Ext &p, const Ext &q)
{
    Completed c;
    add(c, p, q);
    toExt(r, c);
}

// P + (x2, y2), straight to extended.
void addAffine(Ext &r, const Ext &p, const Affine &q)
{
    const Constants &k = constants();
    Fe8 t2, a, b, kk, d, e, f, g, h, t;
    fe8Mul(t2, q.x, q.y);
    fe8Sub(a, p.Y, p.X);
    fe8Sub(t, q.y, q.x);
    fe8Mul(a, a, t);
    fe8Add(b, p.Y, p.X);
    fe8Add(t, q.y, q.x);
    fe8Mul(b, b, t);
    fe8Mul(kk, p.T, t2);
    fe8Mul(kk, kk, k.d2);
    fe8Add(d, p.Z, p.Z);
    fe8Sub(e, b, a);
    fe8Sub(f, d, kk);
    fe8Add(g, d, kk);
    fe8Add(h, b, a);
    fe8Mul(r.X, e, f);
    fe8Mul(r.Y, h, g);
    fe8Mul(r.Z, g, f);
    fe8Mul(r.T, e, h);
}

void neutral(Ext &r)
{
    r = Ext{};
    r.Y.v[0] = 1;
    r.Z.v[0] = 1;
}

void encode(unsigned char out[32], const Ext &p)
{
    Fe8 zi, x, y;
    fe8Invert(zi, p.Z);
    fe8Mul(x, p.X, zi);
    fe8Mul(y, p.Y, zi);
    fe8ToBytes(out, y);
    out[31] ^= (unsigned char)(fe8Parity(x) << 7);
}

// ---- Base table: 85 positions of k * 8^i * B, k = 0..4 ----

enum : int { kPositions = 85, kEntries = 5 };

Affine g_base[kPositions][kEntries];
std::once_flag g_baseOnce;

void buildBase()
{
    const Constants &k = constants();
    static Ext pts[kPositions][kEntries - 1];
    Ext row;
    row.X = k.bx;
    row.Y = k.by;
    row.Z = Fe8{};
    row.Z.v[0] = 1;
    fe8Mul(row.T, k.bx, k.by);
    for (int i = 0; i < kPositions; i++) {
        pts[i][0] = row;
        for (int j = 1; j < kEntries - 1; j++)
            addExt(pts[i][j], pts[i][j - 1], row);
        for (int d = 0; d < 3; d++)
            dblExt(row, row);
    }
    // One inversion for all the Z values (Montgomery's trick).
    constexpr int n = kPositions * (kEntries - 1);
    static Fe8 acc[n];
    Ext *flat = &pts[0][0];
    Fe8 running{};
    running.v[0] = 1;
    for (int i = 0; i < n; i++) {
        acc[i] = running;
        fe8Mul(running, running, flat[i].Z);
    }
    Fe8 inv;
    fe8Invert(inv, running);
    for (int i = n - 1; i >= 0; i--) {
        Fe8 zi;
        fe8Mul(zi, inv, acc[i]);
        fe8Mul(inv, inv, flat[i].Z);
        Affine &e = g_base[i / (kEntries - 1)][1 + i % (kEntries - 1)];
        fe8Mul(e.x, flat[i].X, zi);
        fe8Mul(e.y, flat[i].Y, zi);
    }
    for (int i = 0; i < kPositions; i++) {
        g_base[i][0] = Affine{};
        g_base[i][0].y.v[0] = 1;
    }
}

const Affine (&baseTable())[kPositions][kEntries]
{
    std::call_once(g_baseOnce, buildBase);
    return g_base;
}

uint32_t eq(int32_t a, int32_t b) { return (uint32_t)(((uint64_t)(uint32_t)(a ^ b) - 1) >> 63); }

// t = b * 8^i * B for b in -4..4 (digit 84 may reach 4 only upwards), by masked moves.
void choose(Affine &t, const Affine row[kEntries], int32_t b)
{
    t = row[0];
    for (int k = 1; k <= 3; k++) {
        const uint32_t hit = eq(b, k) | eq(b, -k);
        fe8Cmov(t.x, row[k].x, hit);
        fe8Cmov(t.y, row[k].y, hit);
    }
    const uint32_t four = eq(b, -4) | eq(b, 4);
    fe8Cmov(t.x, row[4].x, four);
    fe8Cmov(t.y, row[4].y, four);
    Fe8 nx;
    fe8Neg(nx, t.x);
    fe8Cmov(t.x, nx, (uint32_t)b >> 31);
}

// ---- Scalars ----

// x (64 limbs of 8 bits, below 2^512) mod L: Barrett with b = 2^8, k = 32.
void from64(unsigned char out[32], const uint32_t x[64])
{
    // q3 = floor(floor(x / b^31) * mu / b^33); q1 has 33 limbs.
    uint32_t prod[66] = {};
    for (int i = 0; i < 33; i++)
        for (int j = 0; j < 33; j++)
            prod[i + j] += x[31 + i] * kMu[j];
    uint32_t q3[33];
    uint32_t carry = 0;
    for (int i = 0; i < 66; i++) {
        carry += prod[i];
        if (i >= 33)
            q3[i - 33] = carry & 255;
        carry >>= 8;
    }
    // r = (x mod b^33) - (q3 * L mod b^33), with borrows.
    uint32_t r2[33] = {};
    for (int i = 0; i < 33; i++)
        for (int j = 0; j < 32 && i + j < 33; j++)
            r2[i + j] += q3[i] * (uint32_t)kL[j];
    uint32_t r[33];
    carry = 0;
    int32_t borrow = 0;
    for (int i = 0; i < 33; i++) {
        carry += r2[i];
        const int32_t d = (int32_t)x[i] - (int32_t)(carry & 255) - borrow;
        carry >>= 8;
        r[i] = (uint32_t)d & 255;
        borrow = d < 0;  // a comparison, not a branch
    }
    // r < 3L: subtract L twice where that does not borrow.
    for (int round = 0; round < 2; round++) {
        uint32_t t[33];
        int32_t b = 0;
        for (int i = 0; i < 33; i++) {
            const int32_t d = (int32_t)r[i] - (int32_t)(i < 32 ? kL[i] : 0) - b;
            t[i] = (uint32_t)d & 255;
            b = d < 0;
        }
        const uint32_t keep = 0u - (uint32_t)b;  // all ones: r < L
        for (int i = 0; i < 33; i++)
            r[i] = (r[i] & keep) | (t[i] & ~keep);
    }
    for (int i = 0; i < 32; i++)
        out[i] = (unsigned char)r[i];
    secureWipe(prod, sizeof prod);
    secureWipe(q3, sizeof q3);
    secureWipe(r2, sizeof r2);
    secureWipe(r, sizeof r);
}

// ---- Verification ----

bool decodeNeg(Ext &h, const unsigned char s[32])
{
    const Constants &k = constants();
    unsigned char y[32];
    std::memcpy(y, s, 32);
    y[31] &= 127;
    fe8FromBytes(h.Y, y);
    h.Z = Fe8{};
    h.Z.v[0] = 1;
    Fe8 u, v, v3, t, vxx, nu;
    fe8Sq(u, h.Y);
    fe8Mul(v, u, k.d);
    fe8Sub(u, u, h.Z);
    fe8Add(v, v, h.Z);
    fe8Sq(v3, v);
    fe8Mul(v3, v3, v);
    fe8Sq(t, v3);
    fe8Mul(t, t, v);
    fe8Mul(t, t, u);
    fe8Pow2523(t, t);
    fe8Mul(t, t, v3);
    fe8Mul(h.X, t, u);
    fe8Sq(vxx, h.X);
    fe8Mul(vxx, vxx, v);
    if (!fe8Equal(vxx, u)) {
        fe8Neg(nu, u);
        if (!fe8Equal(vxx, nu))
            return false;
        fe8Mul(h.X, h.X, k.sqrtM1);
    }
    const int sign = s[31] >> 7;
    const Fe8 zero{};
    if (sign && fe8Equal(h.X, zero))
        return false;
    if (fe8Parity(h.X) == sign)
        fe8Neg(h.X, h.X);
    fe8Mul(h.T, h.X, h.Y);
    return true;
}

}  // namespace

void scalarReduce(unsigned char out[32], const unsigned char in[64])
{
    uint32_t x[64];
    for (int i = 0; i < 64; i++)
        x[i] = in[i];
    from64(out, x);
    secureWipe(x, sizeof x);
}

void scalarMulAdd(unsigned char out[32], const unsigned char a[32], const unsigned char b[32],
                  const unsigned char c[32])
{
    uint32_t cols[64] = {};
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++)
            cols[i + j] += (uint32_t)a[i] * b[j];
    for (int i = 0; i < 32; i++)
        cols[i] += c[i];
    uint32_t x[64], carry = 0;
    for (int i = 0; i < 64; i++) {
        carry += cols[i];
        x[i] = carry & 255;
        carry >>= 8;
    }
    from64(out, x);
    secureWipe(cols, sizeof cols);
    secureWipe(x, sizeof x);
}

void scalarMultBase(unsigned char out[32], const unsigned char s[32])
{
    const auto &table = baseTable();
    // Radix-8 digits of the low 253 bits, made signed: -4..3 except the last.
    int32_t e[kPositions];
    for (int i = 0; i < kPositions; i++) {
        const int bitPos = 3 * i;
        uint32_t v = 0;
        for (int k = 0; k < 3 && bitPos + k < 253; k++)
            v |= (uint32_t)((s[(bitPos + k) >> 3] >> ((bitPos + k) & 7)) & 1) << k;
        e[i] = (int32_t)v;
    }
    int32_t carry = 0;
    for (int i = 0; i < kPositions - 1; i++) {
        e[i] += carry;
        e[i + 1] += e[i] >> 3;
        e[i] &= 7;
        carry = (e[i] + 4) >> 3;  // 1 for 4..7
        e[i] -= carry << 3;
    }
    e[kPositions - 1] += carry;

    Affine t;
    choose(t, table[0], e[0]);
    Ext h;
    h.X = t.x;
    h.Y = t.y;
    h.Z = Fe8{};
    h.Z.v[0] = 1;
    fe8Mul(h.T, t.x, t.y);
    for (int i = 1; i < kPositions; i++) {
        choose(t, table[i], e[i]);
        addAffine(h, h, t);
    }
    encode(out, h);
    secureWipe(e, sizeof e);
    secureWipe(&h, sizeof h);
    secureWipe(&t, sizeof t);
}

bool verifyPoint(unsigned char out[32], const unsigned char a[32], const unsigned char h[32], const unsigned char s[32])
{
    const Constants &k = constants();
    Ext negA;
    if (!decodeNeg(negA, a))
        return false;
    Ext b;
    b.X = k.bx;
    b.Y = k.by;
    b.Z = Fe8{};
    b.Z.v[0] = 1;
    fe8Mul(b.T, k.bx, k.by);
    // pre[a + 4b] = a(-A) + b B.
    Ext pre[16];
    neutral(pre[0]);
    pre[1] = negA;
    dblExt(pre[2], negA);
    addExt(pre[3], pre[2], negA);
    pre[4] = b;
    dblExt(pre[8], b);
    addExt(pre[12], pre[8], b);
    for (int bi = 1; bi < 4; bi++)
        for (int ai = 1; ai < 4; ai++)
            addExt(pre[ai + 4 * bi], pre[4 * bi], pre[ai]);
    // Two bits of h and two of s per digit, least significant first.
    uint32_t digit[128];
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 4; j++)
            digit[4 * i + j] = ((h[i] >> (2 * j)) & 3) + 4 * ((s[i] >> (2 * j)) & 3);
    Ext r = pre[digit[127]];
    for (int i = 126; i >= 0; i--) {
        Completed c;
        Proj q{r.X, r.Y, r.Z};
        dbl(c, q);
        toProj(q, c);
        dbl(c, q);
        toExt(r, c);
        if (digit[i])
            addExt(r, r, pre[digit[i]]);
    }
    encode(out, r);
    return true;
}

}  // namespace ed25519_8
