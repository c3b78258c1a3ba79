// libFuzzer target for RFC 4716 public-key files and OpenSSH public lines: any text loads or
// fails without a crash; a load gives a public key whose DER loads back the same, a failure no
// key. Texts too short to carry a key are skipped (they would be taken for file names). Built
// as fuzz_Rfc4716.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/KeyText.h"
#include "pki/_ovPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 + kOpenSshPathMaxBytes || size > 16384)
        return 0;
    XString text, comment;
    text.setFromUtf8N(reinterpret_cast<const char *>(data + 1), (uint32_t)size - 1);
    LogNull log;
    _ovPublicKey key;
    const bool ok = (data[0] & 1) ? loadRfc4716PublicKey(key, text, comment, log)
                                  : loadOpenSshPublicKey(key, text, comment, log);
    if (!ok) {
        if (!key.isEmpty())
            fuzzFail("a failed load left a key behind");
        return 0;
    }
    if (key.isPrivateKey())
        fuzzFail("a public-key file gave a private key");
    DataBuffer der, again;
    _ovPublicKey back;
    if (!key.toPubKeyDer(false, der, log) || !back.loadAnyDer(der, log) || !back.toPubKeyDer(false, again, log) ||
        !again.equals(der))
        fuzzFail("a public key's DER does not load back the same");
    return 0;
}
