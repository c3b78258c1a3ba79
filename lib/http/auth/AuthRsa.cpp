// The signers' door to RSA: loads the private key from DER and signs the digest with PKCS#1
// v1.5 (DigestInfo) or PSS padding. The loaded key is wiped when it goes out of scope.
#include "http/auth/AuthRsa.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"

AuthRsaStatus authRsaSignDigest(const DataBuffer &keyDer, int hashId, const unsigned char *digest, uint32_t digestLen,
                                AuthRsaPadding padding, uint32_t saltLen, DataBuffer &sig, LogBase &log)
{
    rsa_key key;
    if (!key.loadRsaDer(keyDer, log) || !key.isPrivate())
        return AuthRsaStatus::BadKey;
    const int pad = padding == AuthRsaPadding::Pss ? kRsaPadPss : kRsaPadPkcs15;
    if (!padAndSignHash(digest, digestLen, pad, hashId, (int)saltLen, key, kRsaPrivate, true, sig, log))
        return AuthRsaStatus::SignFailed;
    return AuthRsaStatus::Ok;
}
