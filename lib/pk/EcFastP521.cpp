// The fixed-limb curve arithmetic for secp521r1, reduced by folding 2^521 = 1.
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveP521(const EccCurveParams &c) { return buildCurve<FastCurveN<9, FieldKind::P521>>(c); }
