// Elliptic-curve arithmetic on fixed-size 64-bit limbs, for all thirteen named curves. P-256 and
// P-521 have fields of their own and Jacobian coordinates throughout (EcNistCurve.h); the others
// take Montgomery fields and complete projective formulas (every curve has prime order, so no
// input needs a special case), with a constant-time window on Jacobian coordinates for any point
// where a = -3 (EcFastImpl.h). Each has a per-window table of multiples of the base point. Secret
// scalars go through a fixed operation sequence with table reads by full scans; nothing branches
// on them. Verification alone (ecFastMulAdd, ecFastVerify) runs in variable time: its scalars
// and points are public. Internal to lib/pk.
//
// Scalars and coordinates cross the interface as big-endian byte strings of the curve's
// byteSize. A scalar may be any value below 2^(8·byteSize).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pk/EccCurve.h"

// False when tests force the mp_int arithmetic; the fast path itself is plain C++.
bool ecFastPathAvailable();
void ecForcePortable(bool on);
bool ecPortableForced();
// Test switch: with false, the fixed-limb arithmetic runs wholly portable even where the CPU has
// more: P-256's field on MULX and ADX, and the table reads on AVX2. ecCpuExtensionsInUse()
// tells whether those paths are allowed now; ecP256MulxInUse() whether P-256 takes its MULX
// field.
void ecAllowCpuExtensions(bool on);
bool ecCpuExtensionsInUse();
bool ecP256MulxInUse();

// (x, y) = k·G. False only for k ≡ 0 mod n (the result is infinity).
bool ecFastBaseMult(EccCurveId id, const unsigned char *k, unsigned char *x, unsigned char *y);
// r = x(k·G) mod n, the r of an ECDSA signature with nonce k, in constant time. False only for
// k ≡ 0 mod n. blind (byteSize bytes, or null) is a secret uniform value in [1, n-1] from the
// secure random source, drawn afresh for each call: a curve may multiply the value it inverts by
// it, so that the inversion may run in variable time on a product that tells nothing of k.
bool ecFastSignR(EccCurveId id, const unsigned char *k, const unsigned char *blind, unsigned char *r);
// (x, y) = k·P. False when P is not a point of the curve (coordinates not below p, or not on
// it) or the result is infinity.
bool ecFastPointMult(EccCurveId id, const unsigned char *k, const unsigned char *px, const unsigned char *py,
                     unsigned char *x, unsigned char *y);
// (x, y) = u1·G + u2·Q in variable time (public inputs only). False when Q is not on the curve
// or the sum is infinity.
bool ecFastMulAdd(EccCurveId id, const unsigned char *u1, const unsigned char *u2, const unsigned char *qx,
                  const unsigned char *qy, unsigned char *x, unsigned char *y);
enum class EcVerdict : int {
    Valid = 0,
    Invalid = 1,   // wrong signature, or r, s or e not below n, or r or s zero
    Infinity = 2,  // u1·G + u2·Q is the point at infinity: invalid
    OffCurve = 3,  // Q is not a point of the curve
    Unusable = 4,  // the curve's arithmetic could not be built
};
// The ECDSA check x(e·s^-1·G + r·s^-1·Q) mod n = r, on public inputs of byteSize bytes each, in
// variable time; e already reduced mod n.
EcVerdict ecFastVerify(EccCurveId id, const unsigned char *e, const unsigned char *r, const unsigned char *s,
                       const unsigned char *qx, const unsigned char *qy);
bool ecFastOnCurve(EccCurveId id, const unsigned char *x, const unsigned char *y);
// s = k^-1·(e + r·d) mod n in constant time; k, e, r and d must be below n. False otherwise.
// blind: as for ecFastSignR, for the inversion of k (a value of its own, not ecFastSignR's).
bool ecFastSignScalar(EccCurveId id, const unsigned char *k, const unsigned char *blind, const unsigned char *e,
                      const unsigned char *r, const unsigned char *d, unsigned char *s);
// w = a^-1 mod n (a below n and not 0).
bool ecFastInvModN(EccCurveId id, const unsigned char *a, unsigned char *w);
