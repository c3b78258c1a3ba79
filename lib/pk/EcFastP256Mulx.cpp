// secp256r1 on its own field with its steps on MULX, ADX and plain x86-64 carries.
#include "pk/EcNistCurve.h"
#include "pk/EcP256Field.h"

#ifdef ORVANE_EC_P256_MULX
namespace ecfast {
namespace {

struct P256OpsMulx {
    static ORVANE_EC_INLINE void mul(P256Fe &r, const P256Fe &a, const P256Fe &b) { ecp256mulx::montMul(r.v, a.v, b.v); }
    static ORVANE_EC_INLINE void sqr(P256Fe &r, const P256Fe &a) { ecp256mulx::montSqr(r.v, a.v); }
    static ORVANE_EC_INLINE void add(P256Fe &r, const P256Fe &a, const P256Fe &b) { ecp256mulx::modAdd(r.v, a.v, b.v); }
    static ORVANE_EC_INLINE void sub(P256Fe &r, const P256Fe &a, const P256Fe &b) { ecp256mulx::modSub(r.v, a.v, b.v); }
    static ORVANE_EC_INLINE void half(P256Fe &r, const P256Fe &a) { ecp256mulx::modHalf(r.v, a.v); }
};

}  // namespace
}  // namespace ecfast

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveP256Mulx(const EccCurveParams &c)
{
    return buildNistCurve<P256Field<P256OpsMulx>, Mont<4, FieldKind::Mulx>>(c);
}
#endif
