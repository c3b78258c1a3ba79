// Small runtime routines the library leans on: runtime streams opened with a retry in the
// legacy code pages, the cached computer name, a length-prefixed field reader, and the
// random-bytes provider handles.
#pragma once
#include <cstdint>
#include <cstdio>

namespace orvane {
class StringBuffer;
}

// fopen on the UTF-8 path's bytes; a missing file is tried again with the path cut at its
// first CR, then (when one of its first 400 bytes is 0x80 or above) in the ANSI and then the
// OEM code page. Any failure other than "not found" ends the attempts. Null on failure.
std::FILE *fopenCodePageRetry(const char *pathUtf8, const char *mode);

// Empties out and appends the computer name (the host name, "Win32" when the host gives none),
// cached for the process on first use.
void getComputerNameUtf8(orvane::StringBuffer &out);

// Reads a 4-byte big-endian length n, then n bytes. With fewer than 4 bytes left: field null,
// nothing consumed. Otherwise the 4 bytes are consumed; when n bytes remain, field points at
// them and they are consumed too, else field is null.
void getUint32PrefixedField(const unsigned char *&cursor, uint32_t &remaining, const unsigned char *&field,
                            uint32_t &fieldLength);

// ---- Random-bytes provider handles (the system random source stands behind every one) ----
using CryptProvHandle = uintptr_t;
enum CryptProvType : uint32_t { kProvRsaFull = 1 };
enum CryptAcquireFlag : uint32_t {
    kCryptVerifyContext = 0xF0000000,
    kCryptNewKeySet = 0x8,
    kCryptMachineKeySet = 0x20,
};
extern const char *const kBaseCryptProviderName;

// Tries the base provider with the verify-context flags, then with new key set, machine key
// set, and both; 0 when none can be acquired.
CryptProvHandle acquireBaseCryptProvider();
// No key containers exist here: a container name, or flags without verify-context, fail.
bool acquireCryptContext(CryptProvHandle &out, const char *containerUtf8, const char *providerUtf8, uint32_t provType,
                         uint32_t flags);
bool cryptGenRandom(CryptProvHandle provider, uint32_t n, unsigned char *buf);
bool cryptReleaseContext(CryptProvHandle provider);
