// ARC4 stream cipher in the cipher framework: id 9, "arc4", block size 1. The keystream state
// lives in the context and continues from one call to the next; the optional drop discards
// the first 1,536 keystream bytes.
#pragma once
#include "crypto/cipher/_ovCrypt.h"

class _ovCryptArc4 : public _ovCrypt {
public:
    static constexpr uint32_t kDropBytes = 1536;

    _ovCryptArc4() : _ovCrypt(cipher::kAlgArc4, "arc4", 1) {}

    // Fails with "ARC4 needs context for initialization." without a context. Key bytes beyond
    // what the settings' key holds count as zero (never read past it).
    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    bool streamEncrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                       LogBase &log) override;
    bool streamDecrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                       LogBase &log) override;
};
