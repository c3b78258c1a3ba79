// Twofish in the cipher framework (id 4, "twofish"), 128-bit blocks, fully keyed.
#pragma once
#include "crypto/cipher/TwofishCore.h"
#include "crypto/cipher/_ovCrypt.h"

class _ovCryptTwofish : public _ovCrypt {
public:
    _ovCryptTwofish();
    ~_ovCryptTwofish() override;

    // Fails with "Not enough key material for twofish." when the key is shorter than the
    // key length says.
    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

private:
    TwofishSchedule m_schedule;
};
