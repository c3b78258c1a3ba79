// The X25519 Montgomery ladder (RFC 7748 section 5) over a field given as a type: 255 steps of
// one masked swap, one doubling and one differential addition, then one inversion. Field
// provides Fe and static fromBytes, toBytes, one, zero, add, sub, mul, sq, mul121665, cswap
// and invert; every sum and difference here goes straight into a product, so add and sub may
// leave their result uncarried. Internal to lib/pk.
#pragma once
#include <cstdint>

#include "foundation/SecureWipe.h"

template <class Field>
inline void x25519LadderOn(unsigned char out[32], const unsigned char e[32], const unsigned char u[32])
{
    using Fe = typename Field::Fe;
    Fe x1, x2, z2, x3, z3, a, aa, b, bb, c, d, da, cb, ee, t;
    Field::fromBytes(x1, u);
    Field::one(x2);
    Field::zero(z2);
    x3 = x1;
    Field::one(z3);
    uint64_t swap = 0;
    for (int k = 254; k >= 0; k--) {
        const uint64_t bit = (e[k >> 3] >> (k & 7)) & 1;
        swap ^= bit;
        Field::cswap(x2, x3, swap);
        Field::cswap(z2, z3, swap);
        swap = bit;
        Field::add(a, x2, z2);
        Field::sub(b, x2, z2);
        Field::add(c, x3, z3);
        Field::sub(d, x3, z3);
        Field::sq(aa, a);
        Field::sq(bb, b);
        Field::mul(da, d, a);
        Field::mul(cb, c, b);
        Field::sub(ee, aa, bb);
        Field::add(t, da, cb);
        Field::sq(x3, t);
        Field::sub(t, da, cb);
        Field::sq(t, t);
        Field::mul(z3, t, x1);
        Field::mul(x2, aa, bb);
        Field::mul121665(t, ee);
        Field::add(t, t, aa);
        Field::mul(z2, ee, t);
    }
    Field::cswap(x2, x3, swap);
    Field::cswap(z2, z3, swap);
    Field::invert(t, z2);
    Field::mul(x2, x2, t);
    Field::toBytes(out, x2);
    secureWipe(&x2, sizeof x2);
    secureWipe(&z2, sizeof z2);
    secureWipe(&x3, sizeof x3);
    secureWipe(&z3, sizeof z3);
    secureWipe(&a, sizeof a);
    secureWipe(&b, sizeof b);
}
