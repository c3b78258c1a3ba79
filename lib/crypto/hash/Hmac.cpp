// HMAC: inner digest over (key ^ ipad) followed by the message segments, read in place;
// outer digest over (key ^ opad) followed by the inner digest. Only the id's digest length
// is ever written to the caller, even where the registry's fallback digest is longer.
#include "crypto/hash/Hmac.h"

#include <cstring>

#include "crypto/hash/DigestCommon.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovBufferSet.h"

namespace {

constexpr unsigned kMaxBlock = 144;

// False (with a log line) for ids whose digest the registry does not compute: their SHA-1
// stand-in would give a MAC no peer computes.
bool usableId(int id, LogBase &log)
{
    const HashStatus st = hashDigestStatus(id);
    if (st == HashStatus::Ok)
        return true;
    log.logError("HMAC is not available for this hash algorithm.");
    log.logDataInt("hashAlgId", id);
    log.logData("reason", hashStatusText(st));
    return false;
}

// Runs the HMAC of the segments in `set` (slot 0 reserved for the inner pad). The inner digest
// goes whole into the outer hash; only the MAC is cut to the id's length (SHA1_96: the first
// 12 bytes of HMAC-SHA-1).
void hmacCore(_ovBufferSet &set, const unsigned char *key, int32_t keyLen, int id, unsigned char *out, LogBase &log)
{
    const unsigned B = hmacBlockSize(id);
    const unsigned L = id == kHashSha1_96 ? 20 : hashAlgorithmLength(id);
    const unsigned macLen = hashAlgorithmLength(id);
    unsigned char hashedKey[kMaxHashLength] = {};
    unsigned char ipad[kMaxBlock] = {};
    unsigned char outer[kMaxBlock + kMaxHashLength] = {};
    unsigned char digest[kMaxHashLength] = {};

    size_t klen = (key && keyLen > 0) ? (size_t)keyLen : 0;
    if (klen > B) {
        hashBytes(key, (uint32_t)klen, id, hashedKey);
        key = hashedKey;
        klen = L;
    }
    if (klen)
        std::memcpy(ipad, key, klen);
    std::memcpy(outer, ipad, B);
    for (unsigned i = 0; i < B; i++) {
        ipad[i] ^= 0x36;
        outer[i] ^= 0x5c;
    }

    set.m_data[0] = ipad;
    set.m_lengths[0] = B;
    if (set.m_count == 0)
        set.m_count = 1;
    hashBufferSet(set, id, outer + B, log);
    // Slot 0 would otherwise point at this stack frame after the return.
    set.m_data[0] = nullptr;
    set.m_lengths[0] = 0;

    hashBytes(outer, B + L, id, digest);
    std::memcpy(out, digest, macLen);

    secureWipe(hashedKey, sizeof hashedKey);
    secureWipe(ipad, sizeof ipad);
    secureWipe(outer, sizeof outer);
    secureWipe(digest, sizeof digest);
}

}  // namespace

unsigned hmacBlockSize(int id)
{
    switch (id) {
    case kHashSha384:
    case kHashSha512: return 128;
    case kHashSha3_224: return 144;
    case kHashSha3_256: return 136;
    case kHashSha3_384: return 104;
    case kHashSha3_512: return 72;
    default: return 64;
    }
}

bool hmacBytes(const unsigned char *msg, uint32_t msgLen, const unsigned char *key, int32_t keyLen, int id,
               unsigned char *out, LogBase &log)
{
    if (!out || !usableId(id, log))
        return false;
    _ovBufferSet set;
    set.m_data[1] = msg;
    set.m_lengths[1] = msg ? msgLen : 0;
    set.m_count = 2;
    hmacCore(set, key, keyLen, id, out, log);
    return true;
}

bool hmacToBuffer(const unsigned char *msg, uint32_t msgLen, const unsigned char *key, int32_t keyLen, int id,
                  DataBuffer &out, LogBase &log)
{
    const unsigned L = hashAlgorithmLength(id);
    if (!usableId(id, log))
        return false;
    unsigned char *dst = out.getAppendPtr(L);
    if (!dst)
        return false;
    hmacBytes(msg, msgLen, key, keyLen, id, dst, log);
    out.addToSize(L);
    return true;
}

bool hmacSegments(_ovBufferSet &set, const unsigned char *key, int32_t keyLen, int id, unsigned char *out, LogBase &log)
{
    if (!out || !usableId(id, log))
        return false;
    hmacCore(set, key, keyLen, id, out, log);
    return true;
}

bool hmacSegmentsToBuffer(_ovBufferSet &set, const unsigned char *key, int32_t keyLen, int id, DataBuffer &out,
                          LogBase &log)
{
    const unsigned L = hashAlgorithmLength(id);
    if (!usableId(id, log))
        return false;
    unsigned char *dst = out.getAppendPtr(L);
    if (!dst)
        return false;
    hmacCore(set, key, keyLen, id, dst, log);
    out.addToSize(L);
    return true;
}

bool hmacMd5(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
             LogBase &log)
{
    return hmacBytes(msg, msgLen, key, keyLen, kHashMd5, out, log);
}

bool hmacSha1(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
              LogBase &log)
{
    return hmacBytes(msg, msgLen, key, keyLen, kHashSha1, out, log);
}

bool hmacSha256(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
                LogBase &log)
{
    return hmacBytes(msg, msgLen, key, keyLen, kHashSha256, out, log);
}

bool hmacSha384(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
                LogBase &log)
{
    return hmacBytes(msg, msgLen, key, keyLen, kHashSha384, out, log);
}
