// Fortuna: events go round-robin into 32 SHA-256 pools; reseed number k draws on pool i when
// 2^i divides k; output is AES-256 over a little-endian counter and every request ends with
// a fresh key, so earlier output cannot be recomputed from a later state.
#include "crypto/random/PrngFortuna.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash/DigestCommon.h"
#include "crypto/hash/Sha2.h"
#include "crypto/random/platform/SystemEntropy.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"

bool getEntropy(int count, unsigned char *buffer, LogBase &log)
{
    LogContextExitor ctx(log, "getEntropy");
    if (count < 0 || !buffer)
        return false;
    return systemEntropyFill(buffer, static_cast<size_t>(count));
}

bool _ovPrng::initialize(LogBase &) { return false; }
bool _ovPrng::addEntropy(const unsigned char *, uint32_t, LogBase &) { return false; }
bool _ovPrng::reseed(LogBase &) { return false; }
bool _ovPrng::genRandom(uint32_t, DataBuffer &, LogBase &) { return false; }
bool _ovPrng::importEntropy(const char *, LogBase &) { return false; }
bool _ovPrng::exportEntropy(orvane::StringBuffer &out)
{
    out.clear();
    return false;
}

_ovPrngFortuna::_ovPrngFortuna()
{
    for (auto &pool : m_pools)
        pool = nullptr;
    std::memset(m_key, 0, sizeof m_key);
    std::memset(m_counter, 0, sizeof m_counter);
}

_ovPrngFortuna::~_ovPrngFortuna()
{
    CritSecExitor hold(this);
    deletePools();
    secureWipe(m_key, sizeof m_key);
    secureWipe(m_counter, sizeof m_counter);
}

void _ovPrngFortuna::deletePools()
{
    for (auto &pool : m_pools) {
        delete pool;  // the digest object wipes its state
        pool = nullptr;
    }
}

bool _ovPrngFortuna::initialize(LogBase &)
{
    CritSecExitor hold(this);
    deletePools();
    m_nextPool = 0;
    m_pool0Length = 0;
    m_requestsSinceReseed = 0;
    m_reseedCount = 0;
    std::memset(m_key, 0, sizeof m_key);
    rekey();
    std::memset(m_counter, 0, sizeof m_counter);
    return true;
}

void _ovPrngFortuna::rekey() { m_cipher.setKey(m_key, sizeof m_key, 256); }

void _ovPrngFortuna::incrementCounter()
{
    for (unsigned char &b : m_counter)
        if (++b != 0)
            break;
}

bool _ovPrngFortuna::addEntropy(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    LogContextExitor ctx(log, "fortunaAddEntropy");
    if (!bytes || n == 0)
        return true;
    CritSecExitor hold(this);
    if (m_nextPool >= kPools)
        m_nextPool = 0;
    const uint32_t take = n < kMaxEvent ? n : kMaxEvent;
    _ovSha2 *&pool = m_pools[m_nextPool];
    if (!pool) {
        pool = _ovSha2::createSha256();
        if (!pool)
            return false;
    }
    const unsigned char head[2] = {0, static_cast<unsigned char>(take)};  // source 0, length
    pool->update(head, 2);
    pool->update(bytes, take);
    if (m_nextPool == 0)
        m_pool0Length += take;
    m_nextPool = (m_nextPool + 1) % kPools;
    return true;
}

bool _ovPrngFortuna::reseedLocked(LogBase &log)
{
    LogContextExitor ctx(log, "fortunaReseed");
    m_reseedCount++;
    _ovSha2 *h = _ovSha2::createSha256();
    if (!h)
        return false;
    h->update(m_key, sizeof m_key);
    unsigned char digest[32];
    for (uint32_t i = 0; i < kPools; i++) {
        if (i > 0 && ((m_reseedCount >> (i - 1)) & 1) != 0)
            break;
        if (!m_pools[i])
            continue;
        // The pool restarts holding the digest of its former content.
        m_pools[i]->final(digest);
        h->update(digest, sizeof digest);
        m_pools[i]->update(digest, sizeof digest);
    }
    h->final(m_key);
    delete h;
    secureWipe(digest, sizeof digest);
    rekey();
    incrementCounter();
    m_pool0Length = 0;
    m_requestsSinceReseed = 0;
    return true;
}

bool _ovPrngFortuna::reseed(LogBase &log)
{
    CritSecExitor hold(this);
    return reseedLocked(log);
}

bool _ovPrngFortuna::genRandom(uint32_t count, DataBuffer &out, LogBase &log)
{
    if (count == 0)
        return true;
    CritSecExitor hold(this);
    const uint32_t r = m_requestsSinceReseed++;
    if (r == kRequestsPerReseed - 1 || m_pool0Length >= kPool0ReseedBytes) {
        if (!reseedLocked(log)) {
            log.logError("Reseed failed.");
            return false;
        }
    }
    unsigned char *dest = out.getAppendPtr(count);
    if (!dest)
        return false;
    unsigned char block[16];
    // Whole blocks: runs of consecutive counter values encrypted in one call, which the cipher
    // works on side by side; the same bytes as one block at a time.
    unsigned char counters[kCounterRun * kBlockBytes];
    uint32_t done = 0;
    while (count - done >= kBlockBytes) {
        const uint32_t run = std::min<uint32_t>(kCounterRun, (count - done) / kBlockBytes);
        for (uint32_t i = 0; i < run; ++i) {
            std::memcpy(counters + i * kBlockBytes, m_counter, kBlockBytes);
            incrementCounter();
        }
        m_cipher.encryptBlocks(counters, dest + done, run);
        done += run * kBlockBytes;
    }
    secureWipe(counters, sizeof counters);
    if (done < count) {
        m_cipher.encryptOneBlock(m_counter, block);
        incrementCounter();
        std::memcpy(dest + done, block, count - done);
    }
    out.addToSize(count);
    m_cipher.encryptOneBlock(m_counter, m_key);
    incrementCounter();
    m_cipher.encryptOneBlock(m_counter, m_key + 16);
    incrementCounter();
    rekey();
    secureWipe(block, sizeof block);
    return true;
}

bool _ovPrngFortuna::exportEntropy(orvane::StringBuffer &out)
{
    out.clear();
    CritSecExitor hold(this);
    DataBuffer collected;
    collected.m_secure = 1;
    unsigned char digest[32];
    for (auto *pool : m_pools) {
        if (!pool)
            continue;
        pool->final(digest);
        pool->update(digest, sizeof digest);
        if (!collected.append(digest, sizeof digest)) {
            secureWipe(digest, sizeof digest);
            return false;
        }
    }
    secureWipe(digest, sizeof digest);
    return ContentCoding::encodeBase64(collected.getData(), collected.getSize(), out);
}

bool _ovPrngFortuna::importEntropy(const char *base64, LogBase &log)
{
    DataBuffer decoded;
    decoded.m_secure = 1;
    if (base64)
        ContentCoding::decodeBase64ToDb(base64, static_cast<uint32_t>(std::strlen(base64)), decoded);
    for (uint32_t i = 0; i < kPools && decoded.getSize() >= 32 * (i + 1); i++)
        if (!addEntropy(decoded.getData() + 32 * i, 32, log))
            return false;
    return true;
}
