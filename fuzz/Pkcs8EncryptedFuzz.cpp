// libFuzzer target for encrypted PKCS#8: any DER decrypts or fails without a crash; a success
// reports a final fail point and fills the container with a key, a failure leaves it empty.
// Work factors are lowered so every input stays fast. Built as fuzz_Pkcs8Encrypted.
#include <cstdint>

#include "FuzzCheck.h"
#include "crypto/cipher/KdfLimits.h"
#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/AsnBuild.h"
#include "pki/Pkcs8Encrypted.h"
#include "pki/_ovPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    kdfLimits().maxIterations = 2048;
    LogNull log;
    uint32_t consumed = 0;
    AsnRef tree(Asn1::DecodeToAsn(data, (uint32_t)size, consumed, log));
    if (!tree.p)
        return 0;
    DataBuffer out;
    orvane::StringBuffer prf, cipherName;
    int failPoint = -1;
    _ovPublicKey key;
    const bool ok = pkcs8_decrypt(tree.p, "pw", out, &key, prf, cipherName, failPoint, log);
    if (ok && failPoint != 0 && failPoint != 63 && failPoint != 64)
        fuzzFail("a success reported a structural fail point");
    if (ok && key.isEmpty())
        fuzzFail("a success left the container empty");
    if (ok && failPoint == 64 && (prf.length() == 0 || cipherName.length() == 0))
        fuzzFail("a PBES2 success did not name its PRF and cipher");
    if (!ok && !key.isEmpty())
        fuzzFail("a failure left a key behind");
    return 0;
}
