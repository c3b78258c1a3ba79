// The fixed-limb curve arithmetic for curves of four 64-bit limbs without a special prime (224 and 256 bits).
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveMont4(const EccCurveParams &c) { return buildCurve<FastCurveN<4>>(c); }
