// Exponentiation modulo an odd modulus with Montgomery multiplication on 64-bit limbs (or
// 52-bit limbs on the AVX-512 IFMA unit from 1280-bit moduli, chosen at run time): a
// variable-time sliding window used by mp_int::expMod when the fast path is on, and the
// constant-time fixed window behind mp_int::expModConstTime. Internal to lib/pk.
#pragma once

class mp_int;

// False when the portable path is forced (tests run both).
bool mpFastPathAvailable();
void mpForcePortable(bool on);
bool mpPortableForced();
// Keeps the 64-bit path on its scalar kernels even where the CPU has the vector unit (tests).
void mpForceScalar64(bool on);
// True when the CPU has the vector Montgomery unit (AVX-512 IFMA).
bool mpVectorPathAvailable();

// y = g^x mod p for odd p > 1 and x >= 0; sliding window, not constant-time.
int mpFastExpMod(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y);
// The same with a fixed window, a constant-time table scan and a branch-free final subtraction:
// the operation sequence and memory addresses depend only on the sizes of x and p.
int mpConstTimeExpMod(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y);
// The same with the window over xBits bits, a public bound on x (x < 2^xBits) shorter than p:
// the time then follows xBits, not p. mpInvalidValue when x does not fit the bound.
int mpConstTimeExpModBounded(const mp_int &g, const mp_int &x, int xBits, const mp_int &p, mp_int &y);
// y1 = g^x1 mod p1 and y2 = g^x2 mod p2, both as mpConstTimeExpMod; on the vector unit the two
// run interleaved when p1 and p2 have the same size (the halves of an RSA private operation).
int mpConstTimeExpModPair(const mp_int &g, const mp_int &x1, const mp_int &p1, mp_int &y1, const mp_int &x2,
                          const mp_int &p2, mp_int &y2);
