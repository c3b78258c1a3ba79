// The process-wide random source. One lock (created by the start-up, deleted by the clean-up)
// guards the output generator, the R250 words, their indices and the process counter.
#include "crypto/random/RandomSource.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"
#include "crypto/hash/Sha2.h"
#include "crypto/random/RandomGeneratorLock.h"
#include "crypto/random/platform/SystemEntropy.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"

namespace {

enum : uint32_t {
    kR250Words = 250,
    kR250Partner = 103,
    kR250StateBytes = kR250Words * 4,
    kSeedBytes = 32,
    kWaitStepMs = 5,
    kWaitSteps = 200,
    // Fresh operating-system entropy joins the pools every this many requests.
    kFreshEntropyEvery = 64,
    // Fortuna rekeys between requests; long outputs are cut into requests of this size.
    kMaxRequestBytes = 1 << 20,
    kNonZeroMaxRejects = 1000,
    kNonZeroBatchBytes = 512,
};

struct SourceState {
    std::atomic<bool> initialised{false};
    std::atomic<bool> initialising{false};
    _ovPrngFortuna *generator = nullptr;
    uint32_t requests = 0;
    uint32_t words[kR250Words] = {};
    uint32_t p = 0;
    uint32_t q = kR250Partner;
    uint32_t counter = 1;
    uint64_t forkStamp = 0;  // the process the generator was last seeded in
};

SourceState g_source;

// The lock when the source can serve a call now; null when finalized or not startable.
OrvaneCritSec *usableLock()
{
    if (g_randomGeneratorFinalized.load() || !ensureRandomInitialized())
        return nullptr;
    return g_randomGeneratorLock.load();
}

// R250 words from exactly 1,000 bytes, else from the operating system; then the fix-up that
// makes 32 of the words linearly independent.
bool seedR250State(const DataBuffer &bytes, LogBase &log)
{
    unsigned char raw[kR250StateBytes];
    const unsigned char *src = bytes.getData();
    if (bytes.getSize() != kR250StateBytes) {
        if (!getEntropy(kR250StateBytes, raw, log)) {
            secureWipe(raw, sizeof raw);
            return false;
        }
        src = raw;
    }
    for (uint32_t i = 0; i < kR250Words; i++)
        g_source.words[i] = load32le(src + 4 * i);
    secureWipe(raw, sizeof raw);
    for (uint32_t j = 0; j < 32; j++) {
        uint32_t &w = g_source.words[7 * j + 3];
        w = (w & (0xFFFFFFFFu >> j)) | (0x80000000u >> j);
    }
    g_source.p = 0;
    g_source.q = kR250Partner;
    return true;
}

// The given bytes (or 32 bytes of system entropy) expanded to the 1,000 state bytes by a
// temporary Fortuna generator, which takes at most their first 32 bytes.
bool seedR250ViaFortuna(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    unsigned char seed[kSeedBytes];
    if (!bytes || n == 0) {
        if (!getEntropy(kSeedBytes, seed, log))
            return false;
        bytes = seed;
        n = kSeedBytes;
    }
    DataBuffer expanded;
    expanded.m_secure = 1;
    {
        _ovPrngFortuna expander;
        if (!(expander.initialize(log) && expander.addEntropy(bytes, n, log) && expander.reseed(log) &&
              expander.genRandom(kR250StateBytes, expanded, log)))
            expanded.clear();
    }
    secureWipe(seed, sizeof seed);
    return seedR250State(expanded, log);
}

// Start-up seeding of the output generator from the operating system (lock held).
bool seedGeneratorLocked(LogBase &log)
{
    if (!g_source.generator) {
        g_source.generator = new (std::nothrow) _ovPrngFortuna();
        if (!g_source.generator)
            return false;
    }
    unsigned char seed[kSeedBytes];
    g_source.forkStamp = processForkStamp();
    bool ok = g_source.generator->initialize(log) && getEntropy(kSeedBytes, seed, log) &&
              g_source.generator->addEntropy(seed, kSeedBytes, log) && g_source.generator->reseed(log);
    secureWipe(seed, sizeof seed);
    return ok;
}

// Caller bytes join every pool (as their digest, so pool 0 and the next reseed see them), with
// fresh system entropy when there is any; then the generator reseeds.
bool mixIntoGeneratorLocked(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    _ovPrngFortuna *gen = g_source.generator;
    if (!gen)
        return false;
    unsigned char event[kSeedBytes];
    if (bytes && n > 0) {
        sha256OfBytes(bytes, n, event);
        for (uint32_t i = 0; i < _ovPrngFortuna::kPools; i++)
            if (!gen->addEntropy(event, kSeedBytes, log))
                return false;
    }
    if (getEntropy(kSeedBytes, event, log))
        gen->addEntropy(event, kSeedBytes, log);
    secureWipe(event, sizeof event);
    return gen->reseed(log);
}

bool reseedLocked(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    bool r250 = seedR250ViaFortuna(bytes, n, log);
    bool mixed = mixIntoGeneratorLocked(bytes, n, log);
    return r250 && mixed;
}

// A forked child starts with its parent's generator state and would repeat the parent's
// next bytes (and every sibling's): it reseeds from the system before its first draw, into
// every pool so that this very reseed uses it. Without system entropy the draw fails.
bool reseedAfterForkLocked(LogBase &log)
{
    const uint64_t stamp = processForkStamp();
    if (stamp == g_source.forkStamp)
        return true;
    unsigned char fresh[kSeedBytes];
    bool ok = getEntropy(kSeedBytes, fresh, log) && mixIntoGeneratorLocked(fresh, kSeedBytes, log);
    secureWipe(fresh, sizeof fresh);
    if (ok)
        g_source.forkStamp = stamp;
    return ok;
}

std::atomic<bool> g_failForTests{false};

bool generateLocked(uint32_t n, DataBuffer &out, LogBase &log)
{
    _ovPrngFortuna *gen = g_source.generator;
    if (!gen || g_failForTests.load(std::memory_order_relaxed) || !reseedAfterForkLocked(log))
        return false;
    while (n > 0) {
        if (++g_source.requests % kFreshEntropyEvery == 0) {
            unsigned char fresh[kSeedBytes];
            if (getEntropy(kSeedBytes, fresh, log))
                gen->addEntropy(fresh, kSeedBytes, log);
            secureWipe(fresh, sizeof fresh);
        }
        const uint32_t take = n < kMaxRequestBytes ? n : kMaxRequestBytes;
        if (!gen->genRandom(take, out, log))
            return false;
        n -= take;
    }
    return true;
}

}  // namespace

bool initRandomGenerator(LogBase &log)
{
    if (g_randomGeneratorFinalized.load()) {
        log.logError("Random number generator already finalized.");
        log.logCleanupMemoryWarning(1);
        return false;
    }
    auto startedResult = [&log]() {
        if (g_randomGeneratorLock.load())
            return true;
        log.logError("No critical section.");
        return false;
    };
    if (g_source.initialised.load())
        return startedResult();
    bool expected = false;
    if (!g_source.initialising.compare_exchange_strong(expected, true)) {
        for (uint32_t step = 0; g_source.initialising.load(); step++) {
            if (step > kWaitSteps) {
                log.logError("Failed to wait for another thread to finish initializing");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
        // The other thread failed when nothing is started (no entropy): this call fails too.
        return g_source.initialised.load() && startedResult();
    }
    OrvaneCritSec *lock = randomGeneratorLock(log, true);
    if (!lock) {
        if (!g_randomGeneratorFinalized.load())
            log.logError("Failed to create critical section.");
        g_source.initialising = false;
        return false;
    }
    bool ok;
    {
        CritSecExitor hold(lock);
        ok = seedGeneratorLocked(log) && seedR250ViaFortuna(nullptr, 0, log);
        if (ok)
            g_source.initialised = true;
    }
    g_source.initialising = false;
    return ok;
}

bool ensureRandomInitialized()
{
    if (g_randomGeneratorFinalized.load())
        return false;
    if (g_source.initialised.load() && g_randomGeneratorLock.load())
        return true;
    LogNull quiet;
    return initRandomGenerator(quiet);
}

bool appendRandomBytes(uint32_t n, DataBuffer &out)
{
    if (n == 0)
        return true;
    if (OrvaneCritSec *lock = usableLock()) {
        LogNull quiet;
        CritSecExitor hold(lock);
        return generateLocked(n, out, quiet);
    }
    if (!g_randomGeneratorFinalized.load() || g_failForTests.load(std::memory_order_relaxed))
        return false;
    // After the clean-up the generator is gone: the operating system answers directly.
    unsigned char *dest = out.getAppendPtr(n);
    if (!dest || !systemEntropyFill(dest, n))
        return false;
    out.addToSize(n);
    return true;
}

void randomSourceFailForTests(bool on) { g_failForTests.store(on); }

bool appendRandomBytesLogged(uint32_t n, DataBuffer &out, LogBase &log)
{
    if (appendRandomBytes(n, out))
        return true;
    log.logError("Failed to generate random bytes.");
    return false;
}

bool fillRandomBytes(uint32_t n, void *dest)
{
    if (!dest)
        return false;
    if (n == 0)
        return true;
    DataBuffer tmp;
    tmp.m_secure = 1;
    if (!appendRandomBytes(n, tmp) || tmp.getSize() != n)
        return false;
    std::memcpy(dest, tmp.getData(), n);
    return true;
}

uint32_t randomUint32()
{
    unsigned char b[4];
    if (!fillRandomBytes(4, b))
        return 0;
    return load32le(b);
}

uint32_t randomIntInRange(uint32_t lo, uint32_t hi)
{
    if (lo == hi)
        return lo;
    OrvaneCritSec *lock = usableLock();
    if (!lock)
        return lo;
    CritSecExitor hold(lock);
    const uint32_t r = randomUint32();
    // The span as a double so that the full range [0, 2^32 - 1] does not wrap to 0.
    const double span = double(hi - lo) + 1.0;
    uint32_t value = lo + uint32_t(double(r & 0xFFFFFFu) * (1.0 / 16777216.0) * span);
    if (value < lo)
        value = lo;
    if (value > hi)
        value = hi;
    return value;
}

bool appendRandomNonZeroBytes(uint32_t n, DataBuffer &out, LogBase &log)
{
    if (g_randomGeneratorFinalized.load()) {
        log.logError("Already finalized.");
        log.logCleanupMemoryWarning(1);
        return false;
    }
    if (!initRandomGenerator(log)) {
        log.logError("Initialize failed.");
        return false;
    }
    OrvaneCritSec *lock = g_randomGeneratorLock.load();
    if (!lock) {
        log.logError("No critical section.");
        return false;
    }
    if (n == 0)
        return true;
    CritSecExitor hold(lock);
    DataBuffer batch;
    batch.m_secure = 1;
    uint32_t rejects = 0;
    uint32_t remaining = n;
    while (remaining > 0) {
        batch.clear();
        if (!generateLocked(kNonZeroBatchBytes, batch, log))
            return false;
        const unsigned char *w = batch.getData();
        for (uint32_t i = 0; i + 4 <= batch.getSize() && remaining > 0; i += 4) {
            if (w[i] == 0 || w[i + 1] == 0 || w[i + 2] == 0 || w[i + 3] == 0) {
                if (++rejects > kNonZeroMaxRejects) {
                    log.logError("Generated zeros instead of random bytes.");
                    return false;
                }
                continue;
            }
            rejects = 0;
            const uint32_t take = remaining < 4 ? remaining : 4;
            if (!out.append(w + i, take))
                return false;
            remaining -= take;
        }
    }
    return true;
}

bool randomEncodedString(uint32_t n, const char *encodingName, orvane::StringBuffer &out)
{
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!appendRandomBytes(n, bytes))
        return false;
    return DataBuffer::encodeBytes(encodingName, bytes.getData(), bytes.getSize(), out);
}

uint32_t nextProcessCounter()
{
    OrvaneCritSec *lock = usableLock();
    if (!lock)
        return 0;
    CritSecExitor hold(lock);
    uint32_t v = g_source.counter++;
    if (v == 0) {
        g_source.counter = 2;
        return 1;
    }
    return v;
}

bool exportR250Entropy(orvane::StringBuffer &out)
{
    out.clear();
    OrvaneCritSec *lock = usableLock();
    if (!lock)
        return false;
    CritSecExitor hold(lock);
    unsigned char raw[kR250StateBytes];
    for (uint32_t i = 0; i < kR250Words; i++)
        store32le(raw + 4 * i, g_source.words[i]);
    unsigned char digest[32];
    sha256OfBytes(raw, sizeof raw, digest);
    secureWipe(raw, sizeof raw);
    return ContentCoding::encodeBase64(digest, sizeof digest, out);
}

bool importR250Entropy(const char *base64, LogBase &log)
{
    DataBuffer decoded;
    decoded.m_secure = 1;
    if (!base64 || !ContentCoding::decodeBase64ToDb(base64, uint32_t(std::strlen(base64)), decoded)) {
        log.logError("Failed to import base64 entropy for R250");
        return false;
    }
    OrvaneCritSec *lock = usableLock();
    if (!lock)
        return false;
    CritSecExitor hold(lock);
    return reseedLocked(decoded.getData(), decoded.getSize(), log);
}

bool reseedR250FromBuffer(const DataBuffer &bytes)
{
    OrvaneCritSec *lock = usableLock();
    if (!lock)
        return false;
    LogNull quiet;
    CritSecExitor hold(lock);
    return reseedLocked(bytes.getData(), bytes.getSize(), quiet);
}

void wipeRandomSourceState()
{
    delete g_source.generator;  // its destructor wipes key, counter and pools
    g_source.generator = nullptr;
    secureWipe(g_source.words, sizeof g_source.words);
}

bool _ovPrngR250::initialize(LogBase &) { return true; }

bool _ovPrngR250::addEntropy(const unsigned char *bytes, uint32_t n, LogBase &) { return m_entropy.append(bytes, n); }

bool _ovPrngR250::reseed(LogBase &)
{
    bool ok = reseedR250FromBuffer(m_entropy);
    m_entropy.secureClear();
    return ok;
}

bool _ovPrngR250::genRandom(uint32_t count, DataBuffer &out, LogBase &log)
{
    return appendRandomBytesLogged(count, out, log);
}

bool _ovPrngR250::importEntropy(const char *base64, LogBase &log) { return importR250Entropy(base64, log); }

bool _ovPrngR250::exportEntropy(orvane::StringBuffer &out) { return exportR250Entropy(out); }
