// The base of every symmetric cipher, its factory, and the two ways a cipher is driven:
// whole-buffer calls (fresh context, padding, tags in one call) and segment calls through a
// context the caller keeps between chunks.
//
// Adding a cipher: derive from _ovCrypt (block ciphers override initCrypt and the two
// one-block functions, and load the CTR counter in initCrypt for modes 3 and 4; stream
// ciphers set block size 1 and override initCrypt, streamEncrypt and streamDecrypt, keeping
// their state in the context's m_stream), then give its id a `case` in
// _ovCrypt::createCipher (_ovCrypt.cpp). Nothing else in the framework needs to change.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/cipher/_ovSymSettings.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class DataBuffer;
class LogBase;

class _ovCrypt : public NonRefCountedObj {
public:
    _ovCrypt(int32_t algId, const char *name, uint32_t blockSize);
    ~_ovCrypt() override;
    _ovCrypt(const _ovCrypt &) = delete;
    _ovCrypt &operator=(const _ovCrypt &) = delete;

    uint32_t heapSize() const override { return 0; }

    // ---- What a cipher provides (the base does nothing or fails) ----
    // CBC encryption of whole blocks through the context; the base is the generic one.
    virtual bool encryptCbc(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
    virtual bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log);
    // One block; in and out may be the same memory.
    virtual void encryptOneBlock(const unsigned char *in, unsigned char *out);
    virtual void decryptOneBlock(const unsigned char *in, unsigned char *out);
    virtual bool streamEncrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                               LogBase &log);
    virtual bool streamDecrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                               LogBase &log);
    virtual bool aead_encrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);
    virtual bool aead_encrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);
    virtual bool aead_decrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);
    virtual bool aead_decrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);

    // ---- Bulk block work of the modes: the base loops over the one-block functions; a
    // cipher with a pipelined core overrides them. in and out may be the same memory. ----
    virtual void encryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks);
    virtual void decryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks);
    // out = in XOR E(counter), E(counter + 1), ...; the counter is left at the next value.
    // inc32: only the last 4 bytes count (GCM); else the whole block (big-endian, wraps).
    virtual void ctrBlocks(unsigned char *counter, const unsigned char *in, unsigned char *out, size_t nblocks,
                           bool inc32);
    // CBC decryption of whole blocks; chain is the previous ciphertext block and is updated.
    virtual void cbcDecryptBlocks(unsigned char *chain, const unsigned char *in, unsigned char *out, size_t nblocks);
    // GCM text of whole blocks after the first of a run (counter in g.Y, GHASH into g.X) in
    // one interleaved pass; false when the cipher has no such path (the caller then runs
    // ctrBlocks and GHASH separately).
    virtual bool gcmBlocks(_ovGcmContext &g, const unsigned char *in, unsigned char *out, size_t nblocks, bool encrypt);

    // ---- Factory: null for an unknown id or when memory runs out ----
    static _ovCrypt *createCipher(int32_t algId, LogBase *log = nullptr);

    // True for block ciphers (except ids 5, 9, 12, 444) in modes other than 2, 3, 4 and 5.
    bool needsPadding(const _ovSymSettings &settings) const;

    // Whole-buffer calls; the result is appended to out. encryptAll pads in (in place) and
    // cuts it back before a successful return.
    bool encryptAll(_ovSymSettings &settings, DataBuffer &in, DataBuffer &out, LogBase &log);
    bool decryptAll(_ovSymSettings &settings, DataBuffer &in, DataBuffer &out, LogBase &log);

    // One chunk through a caller-kept context; appended to out. Never pads.
    bool encryptSegment(_ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in, uint32_t n,
                        DataBuffer &out, LogBase &log);
    bool decryptSegment(_ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in, uint32_t n,
                        DataBuffer &out, LogBase &log);

    // GCM per message: set-up (IV, AAD; decryption keeps the expected tag in the settings),
    // any number of segment calls, then finalize (tag written, or checked in constant time).
    bool gcm_encrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);
    bool gcm_decrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);
    bool gcm_encrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);
    bool gcm_decrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log);

    int32_t algorithmId() const { return m_algId; }
    const char *algorithmName() const { return m_name.getString(); }
    uint32_t blockSize() const { return m_blockSize; }

protected:
    int32_t m_algId;
    orvane::StringBuffer m_name;
    uint32_t m_blockSize;

private:
    bool segment(bool encrypt, _ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in, uint32_t n,
                 DataBuffer &out, LogBase &log);
};

// The pass-through cipher (id 5): data is copied unchanged.
class _ovCryptNone : public _ovCrypt {
public:
    _ovCryptNone() : _ovCrypt(cipher::kAlgNone, "none", 1) {}
};
