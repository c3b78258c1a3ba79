// Blowfish in the cipher framework: standard Blowfish (id 6, "blowfish2") and the older form
// (id 3, "blowfish") that reads and writes each block's halves little-endian and always runs
// in ECB.
#pragma once
#include "crypto/cipher/BlowfishCore.h"
#include "crypto/cipher/_ovCrypt.h"

class _ovCryptBlowfish : public _ovCrypt {
public:
    _ovCryptBlowfish() : _ovCryptBlowfish(cipher::kAlgBlowfish, "blowfish2", false) {}
    ~_ovCryptBlowfish() override;

    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

protected:
    _ovCryptBlowfish(int32_t algId, const char *name, bool littleEndian);

private:
    BlowfishState m_state;
    bool m_littleEndian;
};

class _ovCryptOldBlowfish : public _ovCryptBlowfish {
public:
    _ovCryptOldBlowfish() : _ovCryptBlowfish(cipher::kAlgOldBlowfish, "blowfish", true) {}
};
