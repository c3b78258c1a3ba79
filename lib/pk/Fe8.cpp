// The 8-bit-limb field: carries, lazy and carried sums, products with the 2^256 = 38 fold,
// the ladder constant, the canonical form and the two fixed exponentiation chains.
#include "pk/Fe8.h"

namespace c25519 {

void fe8FromBytes(Fe8 &h, const unsigned char s[32])
{
    for (int i = 0; i < 32; i++)
        h.v[i] = s[i];
}

void fe8ToBytes(unsigned char s[32], const Fe8 &f)
{
    Fe8 t = f;
    fe8Freeze(t);
    for (int i = 0; i < 32; i++)
        s[i] = (unsigned char)t.v[i];
}

void fe8Carry(Fe8 &a)
{
    uint32_t u = 0;
    for (int j = 0; j < 31; j++) {
        u += a.v[j];
        a.v[j] = u & 255;
        u >>= 8;
    }
    u += a.v[31];
    a.v[31] = u & 127;
    u = 19 * (u >> 7);
    for (int j = 0; j < 31; j++) {
        u += a.v[j];
        a.v[j] = u & 255;
        u >>= 8;
    }
    a.v[31] += u;
}

void fe8AddLazy(Fe8 &out, const Fe8 &a, const Fe8 &b)
{
    uint32_t u = 0;
    for (int j = 0; j < 31; j++) {
        u += a.v[j] + b.v[j];
        out.v[j] = u & 255;
        u >>= 8;
    }
    out.v[31] = u + a.v[31] + b.v[31];
}

// a - b + 2p: 218 in limb 0 and 65280 in limbs 0..30 add up to 2^256 - 38. The carry into
// limb 31 is at least 254, so b's limb 31 may exceed a's by that much.
void fe8SubLazy(Fe8 &out, const Fe8 &a, const Fe8 &b)
{
    uint32_t u = 218;
    for (int j = 0; j < 31; j++) {
        u += a.v[j] + 65280 - b.v[j];
        out.v[j] = u & 255;
        u >>= 8;
    }
    out.v[31] = u + a.v[31] - b.v[31];
}

void fe8Add(Fe8 &out, const Fe8 &a, const Fe8 &b)
{
    fe8AddLazy(out, a, b);
    fe8Carry(out);
}

void fe8Sub(Fe8 &out, const Fe8 &a, const Fe8 &b)
{
    fe8SubLazy(out, a, b);
    fe8Carry(out);
}

void fe8Neg(Fe8 &out, const Fe8 &a)
{
    const Fe8 zero{};
    fe8Sub(out, zero, a);
}

void fe8Mul(Fe8 &out, const Fe8 &a, const Fe8 &b)
{
    uint32_t r[32];
    for (int i = 0; i < 32; i++) {
        uint32_t u = 0;
        for (int j = 0; j <= i; j++)
            u += a.v[j] * b.v[i - j];
        for (int j = i + 1; j < 32; j++)
            u += 38 * a.v[j] * b.v[i + 32 - j];
        r[i] = u;
    }
    for (int i = 0; i < 32; i++)
        out.v[i] = r[i];
    fe8Carry(out);
}

// The product with each cross term counted once and doubled.
void fe8Sq(Fe8 &out, const Fe8 &a)
{
    uint32_t r[32];
    for (int i = 0; i < 32; i++) {
        uint32_t u = 0;
        for (int j = 0; j < i - j; j++)
            u += a.v[j] * a.v[i - j];
        for (int j = i + 1; j < i + 32 - j; j++)
            u += 38 * a.v[j] * a.v[i + 32 - j];
        u *= 2;
        if ((i & 1) == 0) {
            u += a.v[i / 2] * a.v[i / 2];
            u += 38 * a.v[i / 2 + 16] * a.v[i / 2 + 16];
        }
        r[i] = u;
    }
    for (int i = 0; i < 32; i++)
        out.v[i] = r[i];
    fe8Carry(out);
}

void fe8Mul121665(Fe8 &out, const Fe8 &a)
{
    uint32_t u = 0;
    for (int j = 0; j < 31; j++) {
        u += 121665 * a.v[j];
        out.v[j] = u & 255;
        u >>= 8;
    }
    u += 121665 * a.v[31];
    out.v[31] = u & 127;
    u = 19 * (u >> 7);
    for (int j = 0; j < 31; j++) {
        u += out.v[j];
        out.v[j] = u & 255;
        u >>= 8;
    }
    out.v[31] += u;
}

// After a carry the value is below 2^255 + 2^248 < 2p, so one conditional subtraction of p
// suffices: t = a + 19 + 2^255 = a - p + 2^256 keeps bit 7 of its top limb clear exactly when
// a >= p, and then t without its 2^256 is the result.
void fe8Freeze(Fe8 &a)
{
    fe8Carry(a);
    Fe8 t, k{};
    k.v[0] = 19;
    k.v[31] = 128;
    fe8AddLazy(t, a, k);
    const uint32_t keep = 0u - ((t.v[31] >> 7) & 1);  // all ones: a was below p
    for (int i = 0; i < 32; i++)
        a.v[i] = (a.v[i] & keep) | (t.v[i] & ~keep);
    a.v[31] &= 255;
}

namespace {

void sqN(Fe8 &out, const Fe8 &a, int n)
{
    fe8Sq(out, a);
    for (int i = 1; i < n; i++)
        fe8Sq(out, out);
}

// z^(2^250 - 1) and z^11, shared by both chains.
void chain250(const Fe8 &z, Fe8 &z250, Fe8 &z11)
{
    Fe8 z2, z9, z5_0, z10_0, z20_0, z50_0, z100_0, t;
    fe8Sq(z2, z);
    sqN(t, z2, 2);
    fe8Mul(z9, t, z);
    fe8Mul(z11, z9, z2);
    fe8Sq(t, z11);
    fe8Mul(z5_0, t, z9);
    sqN(t, z5_0, 5);
    fe8Mul(z10_0, t, z5_0);
    sqN(t, z10_0, 10);
    fe8Mul(z20_0, t, z10_0);
    sqN(t, z20_0, 20);
    fe8Mul(t, t, z20_0);
    sqN(t, t, 10);
    fe8Mul(z50_0, t, z10_0);
    sqN(t, z50_0, 50);
    fe8Mul(z100_0, t, z50_0);
    sqN(t, z100_0, 100);
    fe8Mul(t, t, z100_0);
    sqN(t, t, 50);
    fe8Mul(z250, t, z50_0);
}

}  // namespace

void fe8Invert(Fe8 &out, const Fe8 &z)
{
    Fe8 z250, z11, t;
    chain250(z, z250, z11);
    sqN(t, z250, 5);
    fe8Mul(out, t, z11);
}

void fe8Pow2523(Fe8 &out, const Fe8 &z)
{
    Fe8 z250, z11, t;
    chain250(z, z250, z11);
    sqN(t, z250, 2);
    fe8Mul(out, t, z);
}

void fe8Cmov(Fe8 &r, const Fe8 &x, uint32_t b)
{
    const uint32_t mask = 0u - b;
    for (int i = 0; i < 32; i++)
        r.v[i] ^= mask & (r.v[i] ^ x.v[i]);
}

int fe8Parity(const Fe8 &a)
{
    Fe8 t = a;
    fe8Freeze(t);
    return (int)(t.v[0] & 1);
}

bool fe8Equal(const Fe8 &a, const Fe8 &b)
{
    Fe8 x = a, y = b;
    fe8Freeze(x);
    fe8Freeze(y);
    for (int i = 0; i < 32; i++)
        if (x.v[i] != y.v[i])
            return false;
    return true;
}

}  // namespace c25519
