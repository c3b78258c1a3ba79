// The fixed-limb curve arithmetic for curves of three 64-bit limbs (160 to 192 bits).
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveMont3(const EccCurveParams &c) { return buildCurve<FastCurveN<3>>(c); }
