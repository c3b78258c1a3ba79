// The password-based schemes of PKCS#12 (RFC 7292): its key derivation (appendix B.2) and the
// PBE decryption built on it, and the key protector of Java keystores (a SHA-1 key stream with
// a check digest). Passwords arrive as UTF-8 and are used in UTF-16 big-endian form.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

// Iteration counts are bounded by kdfLimits() before any work starts; so is the length.
enum Pkcs12Limit : uint32_t { kPkcs12MaxDerivedBytes = 1024 };

// RFC 7292 B.2 with the hash chosen by name (the v and u of the name's family). idByte is 1
// for a key, 2 for an IV, 3 for a MAC key. The password is UTF-16BE with its two-byte zero
// terminator; an empty or null password gives just the terminator, noPassword gives no bytes.
// out (secure) is replaced by length bytes; false, logged, for iterations or a length over the
// bounds.
bool deriveKey_pfx(const char *password, bool noPassword, const DataBuffer &salt, unsigned char idByte,
                   uint32_t iterations, const char *hashName, uint32_t length, DataBuffer &out, LogBase &log);

// CBC decryption (RC4: the stream) with key and IV derived by deriveKey_pfx; a null password
// means no password bytes at all. The output is appended to the cleared out.
bool decryptPkcs12(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits,
                   const DataBuffer &salt, uint32_t iterations, const DataBuffer &encrypted, DataBuffer &out,
                   LogBase &log);

// The same scheme in the other direction (the plain bytes are padded; out is cleared first).
bool encryptPkcs12(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits,
                   const DataBuffer &salt, uint32_t iterations, const DataBuffer &plain, DataBuffer &out,
                   LogBase &log);

// The JKS key protector: salt (20 bytes), the key XOR a SHA-1 stream, and SHA-1(password ||
// key) as a check. False without a message for 56 bytes or fewer; "Password is incorrect."
// when the check fails (out is then wiped).
bool jksDecrypt(const char *password, const DataBuffer &protectedKey, DataBuffer &out, LogBase &log);
