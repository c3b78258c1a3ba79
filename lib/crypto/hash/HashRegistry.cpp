// Hash algorithm registry: the id table, the name rule, OIDs and digest dispatch by id.
#include "crypto/hash/HashRegistry.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "crypto/hash/DigestCommon.h"
#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Ripemd.h"
#include "crypto/hash/Sha2.h"
#include "crypto/hash/Sha3.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovBufferSet.h"
#include "text/ZipCRC.h"

namespace {

using namespace std::string_view_literals;

struct IdInfo {
    const char *name;
    unsigned length;
    const char *oid;  // what hashAlgorithmIdFromOid knows (GOST excluded)
    std::string_view der;  // the OID's content octets
};

constexpr IdInfo kIds[kHashIdCount] = {
    {"None", 16, nullptr, {}},
    {"SHA-1", 20, "1.3.14.3.2.26", "\x2B\x0E\x03\x02\x1A"sv},
    {"SHA-384", 48, "2.16.840.1.101.3.4.2.2", "\x60\x86\x48\x01\x65\x03\x04\x02\x02"sv},
    {"SHA-512", 64, "2.16.840.1.101.3.4.2.3", "\x60\x86\x48\x01\x65\x03\x04\x02\x03"sv},
    {"MD2", 16, "1.2.840.113549.2.2", "\x2A\x86\x48\x86\xF7\x0D\x02\x02"sv},
    {"MD5", 16, "1.2.840.113549.2.5", "\x2A\x86\x48\x86\xF7\x0D\x02\x05"sv},
    {"HAVAL", 16, nullptr, {}},
    {"SHA-256", 32, "2.16.840.1.101.3.4.2.1", "\x60\x86\x48\x01\x65\x03\x04\x02\x01"sv},
    {"MD4", 16, nullptr, {}},
    {"RIPEMD128", 16, nullptr, {}},
    {"RIPEMD160", 20, nullptr, {}},
    {"RIPEMD256", 32, nullptr, {}},
    {"RIPEMD320", 40, nullptr, {}},
    {"GOST", 16, nullptr, {}},
    {"None", 16, nullptr, {}},
    {"SHA1_96", 12, nullptr, {}},
    {"ssl_shamd5", 16, nullptr, {}},
    {"SHA256-TREE-HASH", 32, nullptr, {}},
    {"SHA256-TREE-COMBINE", 32, nullptr, {}},
    {"SHA3-224", 28, "2.16.840.1.101.3.4.2.7", "\x60\x86\x48\x01\x65\x03\x04\x02\x07"sv},
    {"SHA3-256", 32, "2.16.840.1.101.3.4.2.8", "\x60\x86\x48\x01\x65\x03\x04\x02\x08"sv},
    {"SHA3-384", 48, "2.16.840.1.101.3.4.2.9", "\x60\x86\x48\x01\x65\x03\x04\x02\x09"sv},
    {"SHA3-512", 64, "2.16.840.1.101.3.4.2.10", "\x60\x86\x48\x01\x65\x03\x04\x02\x0A"sv},
    {"Blake2b-128", 16, nullptr, {}},
    {"Blake2b-224", 28, nullptr, {}},
    {"Blake2b-256", 32, nullptr, {}},
    {"Blake2b-384", 48, nullptr, {}},
    {"Blake2b-512", 64, nullptr, {}},
    {"CRC-32", 4, nullptr, {}},
    {"CRC-8", 1, nullptr, {}},
    {"SHA-224", 28, "2.16.840.1.101.3.4.2.4", "\x60\x86\x48\x01\x65\x03\x04\x02\x04"sv},
};

constexpr const char *kGostOid = "1.2.643.2.2.9";

inline bool definedId(int id) { return id >= 0 && id < kHashIdCount; }

struct Crc8Table {
    uint8_t t[256];
    constexpr Crc8Table() : t{}
    {
        for (int i = 0; i < 256; i++) {
            uint8_t c = static_cast<uint8_t>(i);
            for (int k = 0; k < 8; k++)
                c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
            t[i] = c;
        }
    }
};
constexpr Crc8Table kCrc8;

// The number of bytes hashBytes writes for an id: the digest it actually computes.
unsigned computedLength(int id)
{
    switch (id) {
    case kHashSha1:
    case kHashSha1_96: return 20;
    case kHashSha384:
    case kHashSha512:
    case kHashMd2:
    case kHashMd5:
    case kHashSha256:
    case kHashMd4:
    case kHashRipemd128:
    case kHashRipemd160:
    case kHashRipemd256:
    case kHashRipemd320:
    case kHashSha256TreeHash:
    case kHashSha256TreeCombine:
    case kHashSha3_224:
    case kHashSha3_256:
    case kHashSha3_384:
    case kHashSha3_512:
    case kHashCrc32:
    case kHashCrc8:
    case kHashSha224: return kIds[id].length;
    default: return 20;  // SHA-1 fallback
    }
}

// Streaming form of the ids whose digests are fed piece by piece; hashBufferSet uses it for
// the ids without a segment digest of their own.
class PieceDigest {
public:
    explicit PieceDigest(int id) : m_id(id)
    {
        switch (id) {
        case kHashMd4: m_md4.reset(); break;
        case kHashRipemd128: m_r128.initialize(); break;
        case kHashRipemd160: m_r160.initialize(); break;
        case kHashRipemd256: m_r256.initialize(); break;
        case kHashRipemd320: m_r320.initialize(); break;
        case kHashCrc32: m_crc.beginStream(); break;
        case kHashCrc8: break;
        default: m_sha1.initialize(); break;
        }
    }
    void update(const unsigned char *p, uint32_t n)
    {
        if (!p || !n)
            return;
        switch (m_id) {
        case kHashMd4: m_md4.update(p, n); break;
        case kHashRipemd128: m_r128.update(p, n); break;
        case kHashRipemd160: m_r160.update(p, n); break;
        case kHashRipemd256: m_r256.update(p, n); break;
        case kHashRipemd320: m_r320.update(p, n); break;
        case kHashCrc32: m_crc.moreData(p, n); break;
        case kHashCrc8:
            for (uint32_t i = 0; i < n; i++)
                m_crc8 = kCrc8.t[m_crc8 ^ p[i]];
            break;
        default: m_sha1.update(p, n); break;
        }
    }
    void final(unsigned char *out)
    {
        switch (m_id) {
        case kHashMd4: m_md4.final(out); break;
        case kHashRipemd128: m_r128.final(out); break;
        case kHashRipemd160: m_r160.final(out); break;
        case kHashRipemd256: m_r256.final(out); break;
        case kHashRipemd320: m_r320.final(out); break;
        case kHashCrc32: digestutil::store32be(out, m_crc.endStream()); break;
        case kHashCrc8: out[0] = m_crc8; break;
        default: m_sha1.final(out); break;
        }
    }

private:
    int m_id;
    _ovSha1 m_sha1;
    _ovMd4 m_md4;
    Ripemd128 m_r128;
    Ripemd160 m_r160;
    Ripemd256 m_r256;
    Ripemd320 m_r320;
    ZipCRC m_crc;
    uint8_t m_crc8 = 0;
};

// CRC-8/SMBUS: polynomial 0x07, initial 0, no reflection, no final XOR.
uint8_t crc8Bytes(const unsigned char *data, uint32_t n)
{
    uint8_t v = 0;
    if (data)
        for (uint32_t i = 0; i < n; i++)
            v = kCrc8.t[v ^ data[i]];
    return v;
}

}  // namespace

HashStatus hashDigestStatus(int id)
{
    if (!definedId(id))
        return HashStatus::UndefinedId;
    switch (id) {
    case kHashNone:
    case kHashHaval:
    case kHashGost:
    case kHashUnused14:
    case kHashSslShaMd5:
    case kHashBlake2b128:
    case kHashBlake2b224:
    case kHashBlake2b256:
    case kHashBlake2b384:
    case kHashBlake2b512: return HashStatus::NoOwnDigest;
    default: return HashStatus::Ok;
    }
}

const char *hashStatusText(HashStatus s)
{
    switch (s) {
    case HashStatus::Ok: return "ok";
    case HashStatus::UndefinedId: return "undefined hash algorithm id";
    case HashStatus::NoOwnDigest: return "hash algorithm has no digest of its own";
    case HashStatus::ShortDigest: return "digest shorter than the algorithm's length";
    case HashStatus::InputRefused: return "input refused by the tree hash";
    case HashStatus::NoRoom: return "output buffer cannot grow";
    }
    return "unknown hash status";
}

int hashAlgorithmIdFromName(const char *name)
{
    orvane::StringBuffer s(name ? name : "");
    s.trimWhitespace();
    s.removeChar(' ');
    s.removeChar('\t');
    s.removeChar('-');
    s.removeChar('_');
    s.toLowerCase();
    s.replaceAll("digest", "");

    auto has = [&s](const char *t) { return s.containsSubstring(t); };
    if (has("sha1"))
        return kHashSha1;
    if (has("sha3") && !s.equals("sha384")) {
        if (has("256"))
            return kHashSha3_256;
        if (has("384"))
            return kHashSha3_384;
        if (has("512"))
            return kHashSha3_512;
        if (has("224"))
            return kHashSha3_224;
        return kHashSha3_256;
    }
    if (has("sha224"))
        return kHashSha224;
    if (has("sha256")) {
        if (has("tree"))
            return has("combine") ? kHashSha256TreeCombine : kHashSha256TreeHash;
        return kHashSha256;
    }
    if (has("sha384"))
        return kHashSha384;
    if (has("sha512"))
        return kHashSha512;
    if (has("crc8"))
        return kHashCrc8;
    if (has("crc32"))
        return kHashCrc32;
    if (has("md5"))
        return kHashMd5;
    if (has("md2"))
        return kHashMd2;
    if (has("ripemd128"))
        return kHashRipemd128;
    if (has("ripemd160"))
        return kHashRipemd160;
    if (has("ripemd256"))
        return kHashRipemd256;
    if (has("ripemd320"))
        return kHashRipemd320;
    if (has("md4"))
        return kHashMd4;
    if (has("gost"))
        return kHashGost;
    if (has("blake2b")) {
        if (has("256"))
            return kHashBlake2b256;
        if (has("384"))
            return kHashBlake2b384;
        if (has("512"))
            return kHashBlake2b512;
        if (has("224"))
            return kHashBlake2b224;
        if (has("128"))
            return kHashBlake2b128;
        return kHashBlake2b256;
    }
    if (s.equals("none"))
        return kHashNone;
    return kHashSha1;
}

bool hashAlgorithmName(int id, orvane::StringBuffer &out)
{
    return out.setString(definedId(id) ? kIds[id].name : "None");
}

void logHashAlgorithm(int id, LogBase &log) { log.logData("hashAlg", definedId(id) ? kIds[id].name : "None"); }

unsigned hashAlgorithmLength(int id) { return definedId(id) ? kIds[id].length : 16; }

bool hashAlgorithmOid(int id, std::span<const unsigned char> &out)
{
    out = {};
    if (!definedId(id) || kIds[id].der.empty())
        return false;
    out = {reinterpret_cast<const unsigned char *>(kIds[id].der.data()), kIds[id].der.size()};
    return true;
}

bool hashAlgorithmOidText(int id, orvane::StringBuffer &out)
{
    out.clear();
    // GOST's OID is written but never recognised when read.
    const char *text = id == kHashGost ? kGostOid : definedId(id) ? kIds[id].oid : nullptr;
    return text && out.append(text);
}

int hashAlgorithmIdFromOidDer(std::span<const unsigned char> content)
{
    for (int id = 0; id < kHashIdCount; id++) {
        const std::string_view der = kIds[id].der;
        if (!der.empty() && der.size() == content.size() &&
            std::memcmp(der.data(), content.data(), content.size()) == 0)
            return id;
    }
    return 0;
}

int hashAlgorithmIdFromOid(const orvane::StringBuffer &dotted)
{
    for (int id = 0; id < kHashIdCount; id++)
        if (kIds[id].oid && dotted.equals(kIds[id].oid))
            return id;
    return 0;
}

bool hashAlgorithmOidFromName(const char *name, orvane::StringBuffer &out)
{
    out.clear();
    return hashAlgorithmOidText(hashAlgorithmIdFromName(name), out);
}

void hashBytes(const unsigned char *data, uint32_t n, int id, unsigned char *out)
{
    if (!out)
        return;
    if (!data) {
        static const unsigned char kEmpty = 0;
        data = &kEmpty;
        n = 0;
    }
    switch (id) {
    case kHashSha384: sha384OfBytes(data, n, out); break;
    case kHashSha512: sha512OfBytes(data, n, out); break;
    case kHashSha256: sha256OfBytes(data, n, out); break;
    case kHashSha224: sha224OfBytes(data, n, out); break;
    case kHashMd2: {
        _ovMd2 md2;
        md2OfBytes(md2, data, n, out);
        break;
    }
    case kHashMd5: _ovMd5().digestBytes(data, n, out); break;
    case kHashSha256TreeHash: sha256TreeHash(data, n, out); break;
    case kHashSha256TreeCombine: sha256TreeCombine(data, n, out); break;
    case kHashSha3_224: sha3_224OfBytes(data, n, out); break;
    case kHashSha3_256: sha3_256OfBytes(data, n, out); break;
    case kHashSha3_384: sha3_384OfBytes(data, n, out); break;
    case kHashSha3_512: sha3_512OfBytes(data, n, out); break;
    case kHashCrc32: digestutil::store32be(out, ZipCRC::crc32Buffer(data, n)); break;
    case kHashCrc8: out[0] = crc8Bytes(data, n); break;
    case kHashMd4:
    case kHashRipemd128:
    case kHashRipemd160:
    case kHashRipemd256:
    case kHashRipemd320: {
        PieceDigest d(id);
        d.update(data, n);
        d.final(out);
        break;
    }
    default: sha1OfBytes(data, n, out); break;  // 1, 15 and every id without its own digest
    }
}

HashStatus hashBytesToBuffer(const unsigned char *data, uint32_t n, int id, DataBuffer &out)
{
    const unsigned len = hashAlgorithmLength(id);
    // A digest shorter than the id's length would leave bytes that nothing wrote.
    if (computedLength(id) < len)
        return HashStatus::ShortDigest;
    unsigned char digest[kMaxHashLength];
    bool computed = true;
    if (id == kHashSha256TreeHash)
        computed = sha256TreeHash(data, n, digest);  // may refuse when memory runs out
    else if (id == kHashSha256TreeCombine)
        computed = sha256TreeCombine(data, n, digest);
    else
        hashBytes(data, n, id, digest);
    if (!computed)
        return HashStatus::InputRefused;
    unsigned char *dst = out.getAppendPtr(len);
    if (!dst)
        return HashStatus::NoRoom;
    std::memcpy(dst, digest, len);
    out.addToSize(len);
    return HashStatus::Ok;
}

void hashBufferSet(const _ovBufferSet &set, int id, unsigned char *out, LogBase &log)
{
    if (!out)
        return;
    const uint32_t count = set.m_count < _ovBufferSet::kMaxSlots ? set.m_count : _ovBufferSet::kMaxSlots;
    switch (id) {
    case kHashSha1:
    case kHashSha1_96: sha1OfBufferSet(set, out, log); return;
    case kHashSha384: sha384OfBufferSet(set, out, log); return;
    case kHashSha512: sha512OfBufferSet(set, out, log); return;
    case kHashSha256: sha256OfBufferSet(set, out, log); return;
    case kHashSha224: {
        _ovSha2 sha224(224);
        for (uint32_t i = 0; i < count; i++)
            sha224.update(set.m_data[i], set.m_lengths[i]);
        sha224.final(out);
        return;
    }
    case kHashMd5: _ovMd5().digestBufferSet(set, out); return;
    case kHashMd2: {
        _ovMd2 md2;
        md2OfBufferSet(md2, set, out);
        return;
    }
    case kHashSha3_224: sha3_224OfBufferSet(set, out); return;
    case kHashSha3_256: sha3_256OfBufferSet(set, out); return;
    case kHashSha3_384: sha3_384OfBufferSet(set, out); return;
    case kHashSha3_512: sha3_512OfBufferSet(set, out); return;
    case kHashSha256TreeHash:
    case kHashSha256TreeCombine: {
        // The tree forms need the whole input at once.
        std::vector<unsigned char> joined;
        try {
            for (uint32_t i = 0; i < count; i++)
                if (set.m_data[i])
                    joined.insert(joined.end(), set.m_data[i], set.m_data[i] + set.m_lengths[i]);
        } catch (const std::bad_alloc &) {
            return;
        }
        hashBytes(joined.data(), static_cast<uint32_t>(joined.size()), id, out);
        return;
    }
    default: {
        PieceDigest d(id);
        for (uint32_t i = 0; i < count; i++)
            d.update(set.m_data[i], set.m_lengths[i]);
        d.final(out);
        return;
    }
    }
}
