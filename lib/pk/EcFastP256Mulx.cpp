// The fixed-limb curve arithmetic for secp256r1 with its field products on MULX and ADX.
#include "pk/EcFastImpl.h"

#ifdef ORVANE_EC_P256_MULX
std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveP256Mulx(const EccCurveParams &c)
{
    return buildCurve<FastCurveN<4, FieldKind::P256Mulx>>(c);
}
#endif
