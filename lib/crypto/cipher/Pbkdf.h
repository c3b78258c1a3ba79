// Password-based key derivation of PKCS #5 (RFC 8018): PBKDF2 with HMAC over the hash
// registry's digests, and PBKDF1. Each call empties its output first.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

// Always true; the output holds exactly keyLen bytes. Iteration counts 0 and 1 both compute
// one HMAC per block.
bool Pbkdf2_bin(const DataBuffer &password, const char *hashName, const DataBuffer &salt, uint32_t iterations,
                uint32_t keyLen, DataBuffer &out, LogBase &log);
// The same with a NUL-terminated password (null counts as empty).
bool pbkdf2(const char *password, const char *hashName, const DataBuffer &salt, uint32_t iterations, uint32_t keyLen,
            DataBuffer &out, LogBase &log);
// T = Hash(password || salt), then iterations - 1 times T = Hash(T); cut to keyLen, never
// extended beyond one digest.
bool pbkdf1(const char *password, const char *hashName, const DataBuffer &salt, uint32_t iterations, uint32_t keyLen,
            DataBuffer &out);
