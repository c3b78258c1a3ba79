// libFuzzer target for openssh-key-v1 private keys: any bytes (the magic is put in front for
// half of the inputs) load or fail without a crash; a load gives a private key, a failure no
// key. bcrypt rounds are bounded low. Built as fuzz_OpenSshKey.
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "crypto/cipher/KdfLimits.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/_ovPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    kdfLimits().maxBcryptRounds = 4;
    DataBuffer bytes;
    if (data[0] & 1)
        bytes.append("openssh-key-v1", 15);  // with its zero byte
    bytes.append(data + 1, (uint32_t)size - 1);
    LogNull log;
    _ovPublicKey key;
    const bool ok = loadOpenSshKeyV1(key, bytes, "pw", log);
    if (ok && !key.isPrivateKey())
        fuzzFail("a loaded OpenSSH key is not private");
    if (!ok && !key.isEmpty())
        fuzzFail("a failed load left a key behind");
    return 0;
}
