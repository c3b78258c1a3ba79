// The curve objects behind EcFast.h: one interface, and one factory per compiled arithmetic, each
// defined in its own source file so that the heavily inlined arithmetic compiles in parallel and
// in less memory per compiler. Internal to lib/pk.
#pragma once
#include <memory>

#include "pk/EcFast.h"
#include "pk/EcP256Mulx.h"
#include "pk/EccCurve.h"

namespace ecfast {

// The operations of EcFast.h on one curve, whose byteSize every argument has.
class FastCurve {
public:
    virtual ~FastCurve() = default;
    virtual bool baseMult(const unsigned char *k, unsigned char *x, unsigned char *y) = 0;
    // blind: see ecFastSignR; a curve that inverts in constant time ignores it.
    virtual bool signR(const unsigned char *k, const unsigned char *blind, unsigned char *r) = 0;
    virtual bool pointMult(const unsigned char *k, const unsigned char *px, const unsigned char *py, unsigned char *x,
                           unsigned char *y) = 0;
    virtual bool mulAdd(const unsigned char *u1, const unsigned char *u2, const unsigned char *qx,
                        const unsigned char *qy, unsigned char *x, unsigned char *y) = 0;
    virtual EcVerdict verify(const unsigned char *e, const unsigned char *r, const unsigned char *s,
                             const unsigned char *qx, const unsigned char *qy) = 0;
    virtual bool onCurve(const unsigned char *x, const unsigned char *y) = 0;
    virtual bool signScalar(const unsigned char *k, const unsigned char *blind, const unsigned char *e,
                            const unsigned char *r, const unsigned char *d, unsigned char *s) = 0;
    virtual bool invModN(const unsigned char *a, unsigned char *w) = 0;
};

// Each builds the curve c on its arithmetic (constants and base-point tables); null when they do
// not load or memory runs out. MontN: Montgomery fields of N 64-bit limbs for any prime.
std::unique_ptr<FastCurve> makeCurveMont3(const EccCurveParams &c);
std::unique_ptr<FastCurve> makeCurveMont4(const EccCurveParams &c);
std::unique_ptr<FastCurve> makeCurveMont5(const EccCurveParams &c);
std::unique_ptr<FastCurve> makeCurveMont6(const EccCurveParams &c);
std::unique_ptr<FastCurve> makeCurveMont8(const EccCurveParams &c);
// The special primes' own fields: secp256r1 and secp521r1 (EcNistCurve.h), secp256k1.
std::unique_ptr<FastCurve> makeCurveP256(const EccCurveParams &c);
std::unique_ptr<FastCurve> makeCurveK256(const EccCurveParams &c);
std::unique_ptr<FastCurve> makeCurveP521(const EccCurveParams &c);
#ifdef ORVANE_EC_P256_MULX
// secp256r1 with its field and group-order products on MULX and ADX; only where cpuHasBmi2Adx().
std::unique_ptr<FastCurve> makeCurveP256Mulx(const EccCurveParams &c);
#endif

}  // namespace ecfast
