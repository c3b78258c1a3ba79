// Encrypted private keys (PKCS#8 EncryptedPrivateKeyInfo): recognising the structure,
// decrypting it under every supported password scheme (PBES1, PBES2, PKCS#12 PBE, the JKS key
// protector, the MD5 triple-DES scheme) and writing one with PBES2.
#pragma once
#include <cstdint>

class Asn1;
class DataBuffer;
class LogBase;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}

// The text that stands for "no password" (the PKCS#12 derivation then uses no password bytes).
constexpr const char *kNoPasswordText = "..N.U.L.L..";

// The shape of an EncryptedPrivateKeyInfo: 2 or 3 elements, led by a SEQUENCE, or by the data
// OID and then a SEQUENCE. A SubjectPublicKeyInfo has the first shape too; callers decide.
bool isPkcs8Encrypted(Asn1 &tree, LogBase &log);

// Decrypts into out (secure; the private key's DER) and, with a container, loads the key there.
// prfName and cipherName receive the names of a PBES2 key; failPoint the last structural step
// reached (0 when the tree is not encrypted). Work factors over the bounds fail before any work.
bool pkcs8_decrypt(Asn1 *tree, const char *password, DataBuffer &out, _ovPublicKey *container,
                   orvane::StringBuffer &prfName, orvane::StringBuffer &cipherName, int &failPoint, LogBase &log);
bool pkcs8_decryptKey(Asn1 *tree, const char *password, DataBuffer &out, _ovPublicKey *container, int &failPoint,
                      LogBase &log);

// PBES2 (PBKDF2-HMAC-SHA1, 2048 iterations, CBC) with a fresh 8-byte salt and an IV of ivLength
// random bytes. cipherId 2 (AES, 128/192/256-bit keys) or 7 (triple DES, 192 bits).
bool getPkcs8Encrypted(const DataBuffer &der, const char *password, int32_t cipherId, int32_t keyBits,
                       uint32_t ivLength, DataBuffer &out, LogBase &log);
bool encapsulatePbes2(const DataBuffer &der, const char *password, int32_t cipherId, int32_t keyBits, int32_t rc2Bits,
                      const DataBuffer &iv, const DataBuffer &salt, uint32_t iterations, DataBuffer &out,
                      LogBase &log);
