// libFuzzer target for the files of a store folder: any bytes read as a certificate file give
// only certificates that parsed, each paired with the key only when it is the key's own, and
// any bytes read as a key file give a private RSA or EC key or nothing.
// The first byte splits the input: the key file's bytes, then the certificate file's.
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "pki/platform/SystemStoreApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 16384)
        return 0;
    const size_t keyLen = (size_t(data[0]) * 64) % size;
    DataBuffer keyBytes, certBytes;
    keyBytes.append(data + 1, static_cast<uint32_t>(keyLen > 0 ? keyLen - 1 : 0));
    certBytes.append(data + keyLen, static_cast<uint32_t>(size - keyLen));
    LogNull log;
    SysStoreKey *key = SysStoreKey::loadBytes(keyBytes, "fuzz.key", log);
    if (key && (!key->key().isPrivateKey() || !(key->key().isRsa() || key->key().isEcc())))
        fuzzFail("a key file gave no private RSA or EC key");
    std::vector<SysCertContext *> certs;
    sysParseStoreFile(certBytes, key, certs);
    for (SysCertContext *c : certs) {
        if (!c->x509().isLoaded())
            fuzzFail("a context without a parsed certificate");
        if (c->key() && (c->key() != key || !key->matches(c->x509())))
            fuzzFail("a certificate paired with a key that is not its own");
        c->decRefCount();
    }
    if (key)
        key->decRefCount();
    return 0;
}
