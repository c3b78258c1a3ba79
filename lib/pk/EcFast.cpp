// The run-time choice of curve arithmetic: one object per named curve, built on first use by the
// factory of its limb count or special prime (EcFastCurve.h), and P-256 on MULX and ADX where the
// CPU has them (the table reads choose their AVX2 form per call, EcSelect.h).
#include "pk/EcFast.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "crypto/hash/DigestCommon.h"
#include "pk/EcFastCurve.h"

namespace {

using ecfast::FastCurve;

std::atomic<bool> g_forcePortable{false};
std::atomic<bool> g_allowCpu{true};

// Every curve of the table has 3, 4, 5, 6, 8 or 9 limbs.
std::unique_ptr<FastCurve> makeCurve(const EccCurveParams &c)
{
    switch ((c.byteSize + 7) / 8) {
    case 3: return ecfast::makeCurveMont3(c);
    case 4:
        if (std::strcmp(c.name, "secp256r1") == 0)
            return ecfast::makeCurveP256(c);
        if (std::strcmp(c.name, "secp256k1") == 0)
            return ecfast::makeCurveK256(c);
        return ecfast::makeCurveMont4(c);
    case 5: return ecfast::makeCurveMont5(c);
    case 6: return ecfast::makeCurveMont6(c);
    case 8: return ecfast::makeCurveMont8(c);
    case 9:
        if (std::strcmp(c.name, "secp521r1") == 0)
            return ecfast::makeCurveP521(c);
        return nullptr;
    default: return nullptr;
    }
}

bool p256MulxOn()
{
#ifdef ORVANE_EC_P256_MULX
    return g_allowCpu.load(std::memory_order_relaxed) && cpuHasBmi2Adx();
#else
    return false;
#endif
}

FastCurve *curveFor(EccCurveId id)
{
    static std::once_flag once[kEccCurveCount];
    static std::unique_ptr<FastCurve> curves[kEccCurveCount];
    const int i = static_cast<int>(id);
    if (i < 0 || i >= kEccCurveCount)
        return nullptr;
#ifdef ORVANE_EC_P256_MULX
    if (id == EccCurveId::Secp256r1 && p256MulxOn()) {
        static std::once_flag mulxOnce;
        static std::unique_ptr<FastCurve> mulxCurve;
        std::call_once(mulxOnce, [] { mulxCurve = ecfast::makeCurveP256Mulx(eccCurveParams(EccCurveId::Secp256r1)); });
        return mulxCurve.get();
    }
#endif
    std::call_once(once[i], [i] { curves[i] = makeCurve(eccCurveParams(static_cast<EccCurveId>(i))); });
    return curves[i].get();
}

}  // namespace

bool ecFastPathAvailable() { return !g_forcePortable.load(std::memory_order_relaxed); }
void ecForcePortable(bool on) { g_forcePortable.store(on, std::memory_order_relaxed); }
void ecAllowCpuExtensions(bool on) { g_allowCpu.store(on, std::memory_order_relaxed); }
bool ecCpuExtensionsInUse() { return g_allowCpu.load(std::memory_order_relaxed); }
bool ecP256MulxInUse() { return p256MulxOn(); }
bool ecPortableForced() { return g_forcePortable.load(std::memory_order_relaxed); }

bool ecFastBaseMult(EccCurveId id, const unsigned char *k, unsigned char *x, unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->baseMult(k, x, y);
}

bool ecFastSignR(EccCurveId id, const unsigned char *k, const unsigned char *blind, unsigned char *r)
{
    FastCurve *c = curveFor(id);
    return c && c->signR(k, blind, r);
}

bool ecFastPointMult(EccCurveId id, const unsigned char *k, const unsigned char *px, const unsigned char *py,
                     unsigned char *x, unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->pointMult(k, px, py, x, y);
}

bool ecFastMulAdd(EccCurveId id, const unsigned char *u1, const unsigned char *u2, const unsigned char *qx,
                  const unsigned char *qy, unsigned char *x, unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->mulAdd(u1, u2, qx, qy, x, y);
}

EcVerdict ecFastVerify(EccCurveId id, const unsigned char *e, const unsigned char *r, const unsigned char *s,
                       const unsigned char *qx, const unsigned char *qy)
{
    FastCurve *c = curveFor(id);
    return c ? c->verify(e, r, s, qx, qy) : EcVerdict::Unusable;
}

bool ecFastOnCurve(EccCurveId id, const unsigned char *x, const unsigned char *y)
{
    FastCurve *c = curveFor(id);
    return c && c->onCurve(x, y);
}

bool ecFastSignScalar(EccCurveId id, const unsigned char *k, const unsigned char *blind, const unsigned char *e,
                      const unsigned char *r, const unsigned char *d, unsigned char *s)
{
    FastCurve *c = curveFor(id);
    return c && c->signScalar(k, blind, e, r, d, s);
}

bool ecFastInvModN(EccCurveId id, const unsigned char *a, unsigned char *w)
{
    FastCurve *c = curveFor(id);
    return c && c->invModN(a, w);
}
