// The fixed-limb curve arithmetic for curves of six 64-bit limbs (384 bits).
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveMont6(const EccCurveParams &c) { return buildCurve<FastCurveN<6>>(c); }
