// secp256r1 on its own field with the portable steps.
#include "pk/EcNistCurve.h"
#include "pk/EcP256Field.h"

std::unique_ptr<ecfast::FastCurve> ecfast::makeCurveP256(const EccCurveParams &c)
{
    return buildNistCurve<P256Field<P256OpsPortable>, Mont<4>>(c);
}
