// libFuzzer target for PuTTY .ppk files: any text loads or fails without a crash; a load gives a
// private key of the file's class, a failure no key. Argon2 work is bounded low. Built as
// fuzz_PuttyKey.
#include <cstdint>

#include "FuzzCheck.h"
#include "crypto/cipher/KdfLimits.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/PuttyKey.h"
#include "pki/_ovPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    kdfLimits().maxArgon2MemoryKiB = 256;
    kdfLimits().maxArgon2Passes = 2;
    XString text, password;
    text.setFromUtf8N(reinterpret_cast<const char *>(data), (uint32_t)size);
    password.setFromUtf8("pw");
    LogNull log;
    _ovPublicKey key;
    orvane::StringBuffer comment;
    const bool ok = fromPuttyPrivateKey(text, password, key, comment, log);
    if (ok && !key.isPrivateKey())
        fuzzFail("a loaded ppk key is not private");
    if (!ok && !key.isEmpty())
        fuzzFail("a failed load left a key behind");
    return 0;
}
