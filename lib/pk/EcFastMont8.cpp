// The fixed-limb curve arithmetic for curves of eight 64-bit limbs (512 bits).
#include "pk/EcFastImpl.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveMont8(const EccCurveParams &c) { return buildCurve<FastCurveN<8>>(c); }
