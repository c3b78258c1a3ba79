// The random-generator interface, the Fortuna generator (32 SHA-256 entropy pools feeding an
// AES-256 counter-mode output, with Fortuna's reseed rules) and the system entropy call.
#pragma once
#include <cstdint>

#include "crypto/cipher/_ovCryptAes2.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"

class DataBuffer;
class LogBase;
class _ovSha2;
namespace orvane {
class StringBuffer;
}

// count bytes of operating-system entropy into buffer; false for a negative count, a null
// buffer or when the system has none. No fallback: callers decide what to do.
bool getEntropy(int count, unsigned char *buffer, LogBase &log);

// Every generator carries its own lock and validity tag. The base answers false throughout.
class _ovPrng : public OrvaneCritSec, public OrvaneObject {
public:
    _ovPrng() = default;
    ~_ovPrng() override = default;

    virtual bool initialize(LogBase &log);
    virtual bool addEntropy(const unsigned char *bytes, uint32_t n, LogBase &log);
    virtual bool reseed(LogBase &log);
    // Appends count bytes to out.
    virtual bool genRandom(uint32_t count, DataBuffer &out, LogBase &log);
    virtual bool importEntropy(const char *base64, LogBase &log);
    // Replaces out by base64 text.
    virtual bool exportEntropy(orvane::StringBuffer &out);
};

class _ovPrngFortuna : public _ovPrng {
public:
    static constexpr uint32_t kPools = 32;
    static constexpr uint32_t kMaxEvent = 32;
    static constexpr uint32_t kPool0ReseedBytes = 64;
    static constexpr uint32_t kRequestsPerReseed = 10;
    // The cipher's block, and the counter blocks one call encrypts together.
    static constexpr uint32_t kBlockBytes = 16;
    static constexpr uint32_t kCounterRun = 8;

    _ovPrngFortuna();
    ~_ovPrngFortuna() override;

    // Zero key, zero counter, empty pools; must run before any other use.
    bool initialize(LogBase &log) override;
    // Events longer than 32 bytes count only with their first 32; pools take them in turn.
    bool addEntropy(const unsigned char *bytes, uint32_t n, LogBase &log) override;
    bool reseed(LogBase &log) override;
    bool genRandom(uint32_t count, DataBuffer &out, LogBase &log) override;
    bool importEntropy(const char *base64, LogBase &log) override;
    bool exportEntropy(orvane::StringBuffer &out) override;

private:
    bool reseedLocked(LogBase &log);
    void rekey();
    void incrementCounter();
    void deletePools();

    _ovSha2 *m_pools[kPools];
    _ovCryptAes2 m_cipher;  // AES-256 under m_key
    unsigned char m_key[32];
    unsigned char m_counter[16];  // little-endian 128-bit
    uint32_t m_nextPool = 0;
    uint32_t m_pool0Length = 0;
    uint32_t m_requestsSinceReseed = 0;
    uint64_t m_reseedCount = 0;
};
