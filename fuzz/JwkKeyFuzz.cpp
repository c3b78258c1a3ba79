// libFuzzer target for JSON Web Keys: any text loads or fails without a crash; a failure leaves
// no key, and a loaded key's public DER loads back to the same DER. Built as fuzz_JwkKey.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/KeyText.h"
#include "pki/_ovPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    XString text;
    text.setFromUtf8N(reinterpret_cast<const char *>(data), (uint32_t)size);
    LogNull log;
    _ovPublicKey key;
    if (!loadAnyJwk(key, text, log)) {
        if (!key.isEmpty())
            fuzzFail("a failed JWK load left a key behind");
        return 0;
    }
    DataBuffer der, again;
    _ovPublicKey back;
    if (!key.toPubKeyDer(false, der, log) || !back.loadAnyDer(der, log) || !back.toPubKeyDer(false, again, log) ||
        !again.equals(der))
        fuzzFail("a JWK key's public DER does not load back the same");
    return 0;
}
