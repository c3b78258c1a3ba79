// Password-based encryption: PBES1 and PBES2 of PKCS #5, the MD5 and triple-DES scheme of
// encrypted Java keys, and the AES-256-CBC calls that keep secure containers encrypted in
// memory. Each call empties its output first. A wrong password shows as a failure when the
// padding does not check out (CBC with PKCS#7), otherwise as wrong bytes.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

// Cipher number 333 selects the AES key wrap in PBES2 instead of a cipher.
constexpr int32_t kPbes2AesKeyWrap = 333;

bool pbes1Decrypt(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits, const DataBuffer &salt,
                  uint32_t iterations, const DataBuffer &encrypted, DataBuffer &out, LogBase &log);
bool pbes2Decrypt(const char *password, const char *prfHashName, int32_t cipherId, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer &salt, uint32_t iterations, const DataBuffer &iv,
                  const DataBuffer &encrypted, DataBuffer &out, LogBase &log);
bool pbes2Encrypt(const char *password, const char *prfHashName, int32_t cipherId, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer &salt, uint32_t iterations, const DataBuffer &iv,
                  const DataBuffer &plain, DataBuffer &out, LogBase &log);
// Encrypts when `encrypt` is set, else decrypts; the salt must be 8 bytes.
bool PBEWithMD5AndTripleDES_decrypt(bool encrypt, const char *password, const DataBuffer &salt, uint32_t iterations,
                                    const DataBuffer &input, DataBuffer &out, LogBase &log);

// AES-CBC with PKCS#7 and a zero IV under the key buffer's bytes (or, with a password, the
// key made from it). n = 0 succeeds with an empty output; null data fails.
bool aesEncryptData(int32_t keyBits, const char *password, const DataBuffer &key, const unsigned char *data, uint32_t n,
                    DataBuffer &out, LogBase &log);
bool aesDecryptData(int32_t keyBits, const char *password, const DataBuffer &key, const unsigned char *data, uint32_t n,
                    DataBuffer &out, LogBase &log);
