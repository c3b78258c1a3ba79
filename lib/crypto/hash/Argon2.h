// Argon2 (RFC 9106, version 0x13) without secret key or associated data: the memory-hard key
// derivation of version-3 PuTTY key files. Lanes are filled one after the other in this thread.
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;
class LogBase;

enum class Argon2Type : uint32_t { D = 0, I = 1, Id = 2 };

// Parameter bounds checked before any memory is taken: a hostile key file can neither exhaust
// the process nor keep it busy indefinitely. Memory and passes are bounded by kdfLimits().
enum Argon2Limit : uint32_t {
    kArgon2MaxLanes = 255,
    kArgon2MinTagBytes = 4,
    kArgon2MaxTagBytes = 1024,
    kArgon2MaxInputBytes = 1024 * 1024,  // password and salt each
};

// The tag replaces out's content (out is marked secure). False, with a logged reason and out
// empty, for parameters outside the bounds above or outside RFC 9106 (no passes or lanes,
// memory below 8 KiB per lane, a salt under 8 bytes), as the reference implementation refuses.
bool argon2(Argon2Type type, uint32_t memoryKiB, uint32_t passes, uint32_t lanes, uint32_t tagLen,
            const unsigned char *password, size_t passwordLen, const unsigned char *salt, size_t saltLen,
            DataBuffer &out, LogBase &log);

// The optional inputs K (secret) and X (associated data) of RFC 9106, empty in key files.
struct Argon2Extras {
    const unsigned char *secret = nullptr;
    size_t secretLen = 0;
    const unsigned char *associated = nullptr;
    size_t associatedLen = 0;
};
bool argon2(Argon2Type type, uint32_t memoryKiB, uint32_t passes, uint32_t lanes, uint32_t tagLen,
            const unsigned char *password, size_t passwordLen, const unsigned char *salt, size_t saltLen,
            const Argon2Extras &extras, DataBuffer &out, LogBase &log);

// H' of RFC 9106 section 3.3: outLen bytes (any length >= 1) of the variable-length hash over the
// concatenation of the two parts; false only when the hash refuses its set-up.
bool argon2VarHash(uint32_t outLen, const unsigned char *a, size_t aLen, const unsigned char *b, size_t bLen,
                   unsigned char *out);
