// secp521r1 on its own field of 58-bit limbs, reduced by shifts and adds.
#include "pk/EcNistCurve.h"
#include "pk/EcP521Field.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveP521(const EccCurveParams &c) { return buildNistCurve<P521Field, Mont<9>>(c); }
