// RC2 (RFC 2268) in the cipher framework: id 8, "rc2", with the effective key length of the
// settings.
#pragma once
#include "crypto/cipher/Rc2Core.h"
#include "crypto/cipher/_ovCrypt.h"

class _ovCryptRc2 : public _ovCrypt {
public:
    _ovCryptRc2();
    ~_ovCryptRc2() override;

    // Key bytes beyond what the settings' key holds count as zero (never read past it).
    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

private:
    Rc2Schedule m_schedule;
};
