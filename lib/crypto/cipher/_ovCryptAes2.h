// AES (128-, 192- and 256-bit keys) as algorithm 2 of the cipher framework, with its own
// CBC encryptor and the RFC 3394 key wrap. The portable core is table driven; on CPUs with
// AES-NI the same round keys drive the pipelined core of AesNi.cpp.
#pragma once
#include <cstdint>

#include "crypto/cipher/_ovCrypt.h"

class _ovCryptAes2 : public _ovCrypt {
public:
    _ovCryptAes2();
    ~_ovCryptAes2() override;

    bool encryptCbc(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log) override;
    // Keys the cipher (both directions) from the settings; never fails.
    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

    void encryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks) override;
    void decryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks) override;
    void ctrBlocks(unsigned char *counter, const unsigned char *in, unsigned char *out, size_t nblocks,
                   bool inc32) override;
    void cbcDecryptBlocks(unsigned char *chain, const unsigned char *in, unsigned char *out, size_t nblocks) override;
    bool gcmBlocks(_ovGcmContext &g, const unsigned char *in, unsigned char *out, size_t nblocks,
                   bool encrypt) override;

    // Keys from raw bytes (length 16, 24 or 32 after the usual zero-extension or cut).
    void setKey(const unsigned char *key, uint32_t keyBytes, int32_t keyBits);
    int32_t rounds() const { return m_rounds; }

private:
    // The table-driven schedule: fills the word arrays and their byte forms.
    void expandPortable(const unsigned char *k, int32_t keyBits);

    // Read only by the portable block code; left zero while an AES-NI schedule is set.
    uint32_t m_ek[60] = {};
    uint32_t m_dk[60] = {};
    int32_t m_rounds = 14;
    // The AES-NI core: the schedules as bytes, expanded with the AES-NI instructions when that
    // core is chosen at keying.
    alignas(16) unsigned char m_ekBytes[240] = {};
    alignas(16) unsigned char m_dkBytes[240] = {};
    bool m_ni = false;
};

// RFC 3394 key wrap with the default initial value A6 x 8; out is replaced.
bool aesKeyWrap(const DataBuffer &kek, const DataBuffer &keyData, DataBuffer &out, LogBase &log);
bool aesKeyUnwrap(const DataBuffer &kek, const DataBuffer &wrapped, DataBuffer &out, LogBase &log);
