// The X25519 ladder on the 8-bit-limb reference field: the pair (X, Z) of each ladder point in
// 64 consecutive words, swapped in and out of place by mask before and after every step.
#include "pk/Fe8.h"
#include "pk/X25519.h"
#include "foundation/SecureWipe.h"

using namespace c25519;

namespace {

struct Pair {
    Fe8 x, z;
};

// A = P0, B = P1 when mask is all ones (bit 0), swapped when it is zero (bit 1).
void select(Pair &a, Pair &b, const Pair &p0, const Pair &p1, uint32_t mask)
{
    for (int i = 0; i < 32; i++) {
        uint32_t t = ~mask & (p0.x.v[i] ^ p1.x.v[i]);
        a.x.v[i] = p0.x.v[i] ^ t;
        b.x.v[i] = p1.x.v[i] ^ t;
        t = ~mask & (p0.z.v[i] ^ p1.z.v[i]);
        a.z.v[i] = p0.z.v[i] ^ t;
        b.z.v[i] = p1.z.v[i] ^ t;
    }
}

}  // namespace

void x25519Ladder8(unsigned char out[32], const unsigned char e[32], const unsigned char u[32])
{
    Fe8 x1;
    fe8FromBytes(x1, u);
    Pair p0{}, p1{}, a, b, dbl, sum;
    p0.x.v[0] = 1;
    p1.x = x1;
    p1.z.v[0] = 1;
    Fe8 s1, d1, s2, d2, aa, bb, da, cb, v, w, ee, t;
    for (int k = 254; k >= 0; k--) {
        const uint32_t bit = (e[k >> 3] >> (k & 7)) & 1;
        const uint32_t mask = bit - 1;  // all ones for bit 0
        select(a, b, p0, p1, mask);
        fe8AddLazy(s1, a.x, a.z);
        fe8SubLazy(d1, a.x, a.z);
        fe8AddLazy(s2, b.x, b.z);
        fe8SubLazy(d2, b.x, b.z);
        fe8Sq(aa, s1);
        fe8Sq(bb, d1);
        fe8Mul(da, s2, d1);
        fe8Mul(cb, d2, s1);
        fe8AddLazy(v, da, cb);
        fe8SubLazy(w, da, cb);
        fe8SubLazy(ee, aa, bb);
        fe8Mul(dbl.x, aa, bb);
        fe8Mul121665(t, ee);
        fe8AddLazy(t, aa, t);
        fe8Mul(dbl.z, ee, t);
        fe8Sq(sum.x, v);
        fe8Sq(t, w);
        fe8Mul(sum.z, t, x1);
        select(p0, p1, dbl, sum, mask);
    }
    fe8Invert(t, p0.z);
    fe8Mul(t, p0.x, t);
    fe8ToBytes(out, t);
    secureWipe(&p0, sizeof p0);
    secureWipe(&p1, sizeof p1);
    secureWipe(&a, sizeof a);
    secureWipe(&b, sizeof b);
}
