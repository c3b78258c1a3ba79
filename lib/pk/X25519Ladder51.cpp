// The X25519 Montgomery ladder on the 51-bit field: 255 steps of one conditional swap, one
// doubling and one differential addition, then one inversion. Same operations for every
// scalar; the swaps are masked exclusive-ors.
#include "pk/Fe51.h"
#include "pk/X25519.h"
#include "foundation/SecureWipe.h"

using namespace c25519;

void x25519Ladder51(unsigned char out[32], const unsigned char e[32], const unsigned char u[32])
{
    Fe51 x1, x2, z2, x3, z3, a, aa, b, bb, c, d, da, cb, ee, t;
    feFromBytes(x1, u);
    feOne(x2);
    feZero(z2);
    x3 = x1;
    feOne(z3);
    uint64_t swap = 0;
    for (int k = 254; k >= 0; k--) {
        const uint64_t bit = (e[k >> 3] >> (k & 7)) & 1;
        swap ^= bit;
        feCswap(x2, x3, swap);
        feCswap(z2, z3, swap);
        swap = bit;
        // Every sum and difference goes straight into a product: none is carried.
        feAddLazy(a, x2, z2);
        feSubLazy(b, x2, z2);
        feAddLazy(c, x3, z3);
        feSubLazy(d, x3, z3);
        feSq(aa, a);
        feSq(bb, b);
        feMul(da, d, a);
        feMul(cb, c, b);
        feSubLazy(ee, aa, bb);
        feAddLazy(t, da, cb);
        feSq(x3, t);
        feSubLazy(t, da, cb);
        feSq(t, t);
        feMul(z3, t, x1);
        feMul(x2, aa, bb);
        feMulSmall(t, ee, 121665);
        feAddLazy(t, t, aa);
        feMul(z2, ee, t);
    }
    feCswap(x2, x3, swap);
    feCswap(z2, z3, swap);
    feInvert(t, z2);
    feMul(x2, x2, t);
    feToBytes(out, x2);
    secureWipe(&x2, sizeof x2);
    secureWipe(&z2, sizeof z2);
    secureWipe(&x3, sizeof x3);
    secureWipe(&z3, sizeof z3);
}
