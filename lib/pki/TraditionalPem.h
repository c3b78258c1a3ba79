// Private keys encrypted inside the PEM armour ("Proc-Type: 4,ENCRYPTED" and "DEK-Info"):
// reading every cipher the header may name, and writing a private key encrypted under a
// password, in this form (RSA, DSA) or as an "ENCRYPTED PRIVATE KEY" block (other keys).
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}

// 32 bytes: MD5(password || salt) || MD5(first || password || salt), salt = the IV's first 8
// bytes (one round of the traditional derivation). False when the IV is under 8 bytes.
bool setOpenSshPassword(const char *password, DataBuffer &keyMaterial, const DataBuffer &iv, LogBase &log);
// The body of a traditional encrypted block (header lines, blank line, base64) into the key's DER.
bool decryptPem(const char *body, const char *password, DataBuffer &out, LogBase &log);
// The DEK-Info algorithm and IV, and the decoded base64 of a body.
bool parseEncryptedPemBody(const char *text, orvane::StringBuffer &algorithm, DataBuffer &iv, DataBuffer &encrypted,
                           LogBase &log);
// Appends the container's private key, encrypted. traditionalForm writes the DEK-Info block
// (triple DES) for RSA and DSA keys; every other case is PBES2 with cipherId/keyBits/ivLength.
bool toPrivateKeyEncryptedPem(_ovPublicKey &key, bool traditionalForm, const char *password, int32_t cipherId,
                              int32_t keyBits, uint32_t ivLength, orvane::StringBuffer &out, LogBase &log);
// The cipher the PEM container's encryption name selects: "aes128", "aes192", "aes256" are AES
// with a 16-byte IV, every other name triple DES with an 8-byte IV.
void pemEncryptionChoice(const char *name, int32_t &cipherId, int32_t &keyBits, uint32_t &ivLength);
