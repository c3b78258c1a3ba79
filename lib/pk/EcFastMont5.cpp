// The fixed-limb curve arithmetic for curves of five 64-bit limbs (320 bits).
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveMont5(const EccCurveParams &c) { return buildCurve<FastCurveN<5>>(c); }
