// The fixed-limb curve arithmetic for secp256k1, reduced by folding 2^256 = 2^32 + 977.
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveK256(const EccCurveParams &c) { return buildCurve<FastCurveN<4, FieldKind::K256>>(c); }
