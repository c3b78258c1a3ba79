// The hash algorithm ids (0 to 30) and the one place where an id becomes a name, a digest
// length, an OID or a computed digest. Free functions without state or locks.
#pragma once
#include <cstdint>
#include <span>

class DataBuffer;
class LogBase;
class _ovBufferSet;
class _ovDataSource;
class ProgressMonitor;
namespace orvane {
class StringBuffer;
}

// The hash algorithm ids; the values are fixed (callers pass and store them).
enum HashId : int {
    kHashNone = 0,
    kHashSha1 = 1,
    kHashSha384 = 2,
    kHashSha512 = 3,
    kHashMd2 = 4,
    kHashMd5 = 5,
    kHashHaval = 6,
    kHashSha256 = 7,
    kHashMd4 = 8,
    kHashRipemd128 = 9,
    kHashRipemd160 = 10,
    kHashRipemd256 = 11,
    kHashRipemd320 = 12,
    kHashGost = 13,
    kHashUnused14 = 14,
    kHashSha1_96 = 15,
    kHashSslShaMd5 = 16,
    kHashSha256TreeHash = 17,
    kHashSha256TreeCombine = 18,
    kHashSha3_224 = 19,
    kHashSha3_256 = 20,
    kHashSha3_384 = 21,
    kHashSha3_512 = 22,
    kHashBlake2b128 = 23,
    kHashBlake2b224 = 24,
    kHashBlake2b256 = 25,
    kHashBlake2b384 = 26,
    kHashBlake2b512 = 27,
    kHashCrc32 = 28,
    kHashCrc8 = 29,
    kHashSha224 = 30,
    kHashIdCount = 31,
};

// Largest digest any id computes (SHA-512, SHA3-512).
constexpr unsigned kMaxHashLength = 64;

// Outcome of a registry call that can fail.
enum class HashStatus {
    Ok = 0,
    UndefinedId,  // outside 0..29
    NoOwnDigest,
    ShortDigest,  // the id's computation gives fewer bytes than its listed length
    InputRefused,  // the tree forms refuse the input (or run out of memory)
    NoRoom,  // the output buffer cannot grow
};
// Whether the registry computes an id's own digest. Ids without one (0, 6, 13, 14, 16,
// 23-27) fall back to SHA-1 in hashBytes; callers that must not accept a stand-in (HMAC)
// check this first. Id 15 computes SHA-1, which its users cut to 12 bytes.
HashStatus hashDigestStatus(int id);
// Short English text for a status.
const char *hashStatusText(HashStatus s);

// Never fails: unrecognised, empty and null names give 1 (SHA-1); "none" gives 0.
int hashAlgorithmIdFromName(const char *name);
// The display name replaces out's content ("None" for undefined ids).
bool hashAlgorithmName(int id, orvane::StringBuffer &out);
// Writes the display name as the value "hashAlg".
void logHashAlgorithm(int id, LogBase &log);
// Digest length in bytes from the table; 16 for undefined ids.
unsigned hashAlgorithmLength(int id);

// The DER content octets of the OID of ids 1, 2, 3, 4, 5, 7, 19 to 22 and 30; false (out
// empty) for every other id.
bool hashAlgorithmOid(int id, std::span<const unsigned char> &out);
// The id whose OID text equals the text exactly; 0 when none does.
int hashAlgorithmIdFromOid(const orvane::StringBuffer &dotted);
// The id whose OID has exactly these content octets; 0 when none does.
int hashAlgorithmIdFromOidDer(std::span<const unsigned char> content);
// Clears out and writes the OID text of the id (GOST's too); false (out empty) when it has none.
bool hashAlgorithmOidText(int id, orvane::StringBuffer &out);
// Clears out and writes the OID text of the id the name maps to; false when it has none.
bool hashAlgorithmOidFromName(const char *name, orvane::StringBuffer &out);

// Writes the digest the id computes to out (room for hashAlgorithmLength(id) bytes, and 20
// for id 15 and the ids that fall back to SHA-1). Null data hashes the empty input; a null
// out does nothing.
void hashBytes(const unsigned char *data, uint32_t n, int id, unsigned char *out);
// Appends exactly hashAlgorithmLength(id) digest bytes. Appends nothing and says why when out
// cannot grow (NoRoom) or the id's digest cannot be computed at that length: ShortDigest for
// ids 24 to 27, whose SHA-1 fallback is shorter, InputRefused for id 18 when the tree combine
// refuses the input.
HashStatus hashBytesToBuffer(const unsigned char *data, uint32_t n, int id, DataBuffer &out);
// Digest of the concatenated slots, computed as hashBytes computes it for the id.
void hashBufferSet(const _ovBufferSet &set, int id, unsigned char *out, LogBase &log);

// Reads the source to its end and appends hashAlgorithmLength(id) digest bytes to out; every
// byte read also goes to copyTo when given. False (nothing appended) on an id without a
// data-source digest, a read failure or an abort.
bool hashDataSource(_ovDataSource &source, int id, DataBuffer *copyTo, DataBuffer &out, ProgressMonitor *pm,
                    LogBase &log);
