// HMAC (RFC 2104) over the digests of the hash algorithm registry. Every call is complete in
// itself: pads and digests live on the stack and are wiped before returning.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class _ovBufferSet;

// Empty holder kept for callers that construct one; the work is in the free functions.
class Hmac {
public:
    virtual ~Hmac() {}
};

// Block size B of an id: 128 for SHA-384/512, the rate for SHA-3 (144, 136, 104, 72), else 64.
unsigned hmacBlockSize(int id);

// Writes the MAC (hashAlgorithmLength(id) bytes) to out. False, writing nothing, when out is
// null or the registry has no digest of its own for the id (hashDigestStatus).
bool hmacBytes(const unsigned char *msg, uint32_t msgLen, const unsigned char *key, int32_t keyLen, int id,
               unsigned char *out, LogBase &log);
// Appends the MAC to out; false, nothing appended, when out cannot grow or the id is unusable.
bool hmacToBuffer(const unsigned char *msg, uint32_t msgLen, const unsigned char *key, int32_t keyLen, int id,
                  DataBuffer &out, LogBase &log);
// MAC of the concatenation of slots 1..count-1; slot 0 is taken by the inner pad and is
// cleared again before returning.
bool hmacSegments(_ovBufferSet &set, const unsigned char *key, int32_t keyLen, int id, unsigned char *out,
                  LogBase &log);
bool hmacSegmentsToBuffer(_ovBufferSet &set, const unsigned char *key, int32_t keyLen, int id, DataBuffer &out,
                          LogBase &log);

// hmacBytes with ids 5, 1, 7 and 2; these take the key before the message.
bool hmacMd5(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
             LogBase &log);
bool hmacSha1(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
              LogBase &log);
bool hmacSha256(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
                LogBase &log);
bool hmacSha384(const unsigned char *key, int32_t keyLen, const unsigned char *msg, uint32_t msgLen, unsigned char *out,
                LogBase &log);
