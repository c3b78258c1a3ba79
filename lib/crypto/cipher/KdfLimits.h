// Bounds on the work factors that key files carry (iteration counts, bcrypt rounds, Argon2
// memory and passes), checked before any derivation starts so a hostile file can neither hang
// nor exhaust the process. Process-wide; fuzz targets lower them to keep each input fast.
#pragma once
#include <cstdint>

struct KdfLimits {
    uint32_t maxIterations = 10000000;  // PBKDF1/2 and PKCS#12
    uint32_t maxBcryptRounds = 1000;
    uint32_t maxArgon2MemoryKiB = 1024 * 1024;  // 1 GiB
    uint32_t maxArgon2Passes = 64;
};

KdfLimits &kdfLimits();
