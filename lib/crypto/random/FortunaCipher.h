// The AES-256 block encryption that turns Fortuna's key and counter into output blocks.
#pragma once
#include <cstdint>

class FortunaCipher {
public:
    FortunaCipher();
    ~FortunaCipher();
    FortunaCipher(const FortunaCipher &) = delete;
    FortunaCipher &operator=(const FortunaCipher &) = delete;

    void setKey(const unsigned char key[32]);
    void encryptBlock(const unsigned char in[16], unsigned char out[16]) const;

private:
    uint32_t m_roundKeys[60];
};
