// RSA signing for the request signers (OAuth RSA-SHA*, the payment service's PSS line): one
// narrow door to the RSA code, so the signers need not know its key or padding types.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

enum class AuthRsaStatus {
    Ok = 0,
    BadKey,  // the DER is not an RSA private key
    SignFailed,
};

enum class AuthRsaPadding {
    Pkcs1v15 = 1,
    Pss = 2,
};

// Signs the digest (of the hash algorithm id) with the private key in DER (PKCS#1 or PKCS#8);
// the signature is appended to sig. PSS uses MGF1 with the same hash and saltLen salt bytes.
AuthRsaStatus authRsaSignDigest(const DataBuffer &keyDer, int hashId, const unsigned char *digest, uint32_t digestLen,
                                AuthRsaPadding padding, uint32_t saltLen, DataBuffer &sig, LogBase &log);
