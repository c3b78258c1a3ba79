// DES and triple DES (encrypt-decrypt-encrypt) in the cipher framework: id 7 or 777, "des".
// The key length chooses the form: below 112 bits single DES, below 168 two-key, else
// three-key triple DES.
#pragma once
#include "crypto/cipher/DesCore.h"
#include "crypto/cipher/_ovCrypt.h"

class _ovCryptDes : public _ovCrypt {
public:
    explicit _ovCryptDes(int32_t algId = cipher::kAlgDes);
    ~_ovCryptDes() override;

    // Missing key bytes count as zero; the settings' key is left as it was.
    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

private:
    DesSchedule m_enc[3];
    DesSchedule m_dec[3];
    bool m_triple = false;
};
