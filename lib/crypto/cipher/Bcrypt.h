// bcrypt_pbkdf: the bcrypt-based key derivation of passphrase-protected OpenSSH keys, over
// an expandable Blowfish state (eksblowfish with salt and key).
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/cipher/BlowfishCore.h"

class DataBuffer;
class LogBase;

class _ovBcrypt {
public:
    _ovBcrypt();
    virtual ~_ovBcrypt();
    _ovBcrypt(const _ovBcrypt &) = delete;
    _ovBcrypt &operator=(const _ovBcrypt &) = delete;

    void initState();
    void expandState(const unsigned char *salt, size_t saltLen, const unsigned char *key, size_t keyLen);
    void expand0State(const unsigned char *key, size_t keyLen);
    void encipher(uint32_t &l, uint32_t &r) const { m_state.encrypt(l, r); }

    // One bcrypt hash round: 64-byte SHA-512 digests of password and salt to 32 bytes.
    void bcryptHash(const unsigned char *sha2pass, const unsigned char *sha2salt, unsigned char out[32]);

private:
    BlowfishState m_state;
};

// Empties out, then appends keyLen derived bytes. False (out empty, nothing logged) unless
// rounds >= 1, passLen > 0, 0 < saltLen <= 1,048,576 and 1 <= keyLen <= 1024.
bool bcryptPbkdf(_ovBcrypt &bc, const unsigned char *pass, size_t passLen, const unsigned char *salt, size_t saltLen,
                 uint32_t rounds, size_t keyLen, DataBuffer &out, LogBase &log);
