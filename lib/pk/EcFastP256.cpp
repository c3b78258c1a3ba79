// The fixed-limb curve arithmetic for secp256r1, reduced by shifts of its prime.
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveP256(const EccCurveParams &c) { return buildCurve<FastCurveN<4, FieldKind::P256>>(c); }
