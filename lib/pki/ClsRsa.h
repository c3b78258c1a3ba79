// ClsRsa: the RSA object that signs a message or a ready hash with PKCS#1 v1.5 or PSS. Its
// router sends the signature to the software key it holds or, when a signing certificate is
// attached, to the device that holds the certificate's key (smart card, token, system store).
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "pk/RsaKey.h"
#include "text/_clsEncode.h"

class ClsCert;
class ClsPrivateKey;
class DataBuffer;

class ClsRsa : public _clsEncode, public ClsBase {
public:
    // A new object (no key, PKCS#1 v1.5, big-endian output, salt length -1); null when memory
    // runs out.
    static ClsRsa *create();
    ~ClsRsa() override;
    ClsRsa(const ClsRsa &) = delete;
    ClsRsa &operator=(const ClsRsa &) = delete;

    // Public method: replaces the RSA key with the key object's (which must be RSA).
    bool ImportPrivateKeyObj(ClsPrivateKey &key);
    bool importPrivateKey(XString &keyText, LogBase &log);
    void setLittleEndian(bool on) { m_littleEndian = on ? 1 : 0; }
    void setPss(bool on) { m_pss = on ? 1 : 0; }
    void setPssSaltLength(int32_t n) { m_pssSaltLen = n; }
    // Attaches the certificate whose key (on a device) signs in place of the software key; null
    // detaches. One reference is kept.
    void setSigningCert(ClsCert *cert);

    // rsa_sign with the input taken as the message.
    bool signBytes(const char *hashName, const DataBuffer &data, DataBuffer &sig, LogBase &log);
    // The router. hashFirst: the input is the message (hashed here), else it is the digest.
    bool rsa_sign(const char *hashName, bool hashFirst, const DataBuffer &input, DataBuffer &sig, LogBase &log);

private:
    ClsRsa() = default;

    unsigned char m_pss = 0;
    unsigned char m_littleEndian = 0;
    rsa_key m_key;
    ClsCert *m_signingCert = nullptr;  // one reference
    int32_t m_pssSaltLen = -1;
};

// Cipher parameters of a PEM/PKCS#8 encryption algorithm name (trimmed, lower-cased): "aes128",
// "aes192", "aes256" give AES; every other name triple DES with 192 bits and an 8-byte IV.
struct PemCipherParams {
    int cipherId;
    int keyBits;
    int ivLength;
};
PemCipherParams pemEncryptionAlgorithmParams(const char *name);
