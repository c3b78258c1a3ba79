// The process-wide random source: every random byte of the library comes from here. Output
// comes from a Fortuna generator seeded with operating-system entropy (imports and reseeds
// mix into it) and, after the library clean-up, straight from the operating system. The
// 250-word R250 state is kept for its export, import and reseed operations but never
// supplies output: its outputs would reveal all later ones.
#pragma once
#include <cstdint>

#include "crypto/random/PrngFortuna.h"
#include "foundation/DataBuffer.h"

class LogBase;
namespace orvane {
class StringBuffer;
}

// Lazy start-up: creates the lock and seeds the generator from the operating system. False
// when finalized, when another thread's start-up does not finish in time, or when the system
// gives no entropy (a later call tries again).
bool initRandomGenerator(LogBase &log);
// False when finalized; true when started; otherwise initRandomGenerator with a silent log.
bool ensureRandomInitialized();

// Appends n random bytes (n = 0 succeeds). False when no secure bytes can be had.
bool appendRandomBytes(uint32_t n, DataBuffer &out);
// The same; a failure logs "Failed to generate random bytes.".
bool appendRandomBytesLogged(uint32_t n, DataBuffer &out, LogBase &log);
// n bytes into caller memory; null memory fails, also with n = 0.
bool fillRandomBytes(uint32_t n, void *dest);
// n random bytes none of which is 0.
bool appendRandomNonZeroBytes(uint32_t n, DataBuffer &out, LogBase &log);
// One random word; 0 when no secure bytes can be had (the operating system refused).
uint32_t randomUint32();
// A value in [lo, hi] (hi < lo gives hi); lo when the source is unusable.
uint32_t randomIntInRange(uint32_t lo, uint32_t hi);
// n random bytes rendered in a named binary encoding ("base64", "hex" ...), appended to out.
bool randomEncodedString(uint32_t n, const char *encodingName, orvane::StringBuffer &out);
// 1, 2, 3 ... never 0; 0 when the source is unusable.
uint32_t nextProcessCounter();

// Test switch: on makes every draw fail, as when the system gives no entropy, so the callers'
// failure paths can be driven.
void randomSourceFailForTests(bool on);

// Base64 of the SHA-256 of the 1,000 R250 state bytes.
bool exportR250Entropy(orvane::StringBuffer &out);
// Reseeds the R250 state from the decoded bytes and mixes them into the output generator.
bool importR250Entropy(const char *base64, LogBase &log);
bool reseedR250FromBuffer(const DataBuffer &bytes);

// Called by the clean-up once the lock is gone: drops the generator's keys and pools.
void wipeRandomSourceState();

// The process-wide source through the generator interface. Holds no state of its own beyond
// the entropy collected for its next reseed; never takes its own lock.
class _ovPrngR250 : public _ovPrng {
public:
    _ovPrngR250() { m_entropy.m_secure = 1; }
    ~_ovPrngR250() override = default;

    bool initialize(LogBase &log) override;
    bool addEntropy(const unsigned char *bytes, uint32_t n, LogBase &log) override;
    bool reseed(LogBase &log) override;
    bool genRandom(uint32_t count, DataBuffer &out, LogBase &log) override;
    bool importEntropy(const char *base64, LogBase &log) override;
    bool exportEntropy(orvane::StringBuffer &out) override;

private:
    DataBuffer m_entropy;
};
