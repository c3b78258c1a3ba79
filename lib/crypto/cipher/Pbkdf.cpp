// PBKDF2 keeps the HMAC key's inner and outer chaining values, so an iteration costs two
// compressions for the SHA-1 and SHA-2 digests; other digests go through the general HMAC.
#include "crypto/cipher/Pbkdf.h"

#include <cstring>
#include <optional>

#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "crypto/hash/ShaBlocks.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

enum HashId : int { kSha1 = 1, kSha384 = 2, kSha512 = 3, kSha256 = 7 };

// HMAC with the key's pads compressed once; a MAC of a digest-sized message (every PBKDF2
// iteration after the first) is then one compression for the inner and one for the outer
// hash, the padding of both blocks fixed in advance.
class KeyedSha2 {
public:
    KeyedSha2(int id, const unsigned char *key, uint32_t keyLen)
        : m_id(id), m_wide(id == kSha384 || id == kSha512), m_len(hashAlgorithmLength(id)), m_block(m_wide ? 128 : 64)
    {
        unsigned char k[128] = {}, pad[128];
        if (keyLen > m_block)
            hashBytes(key, keyLen, id, k);
        else if (keyLen)
            std::memcpy(k, key, keyLen);
        for (int which = 0; which < 2; which++) {
            for (uint32_t i = 0; i < m_block; i++)
                pad[i] = k[i] ^ (which ? 0x5c : 0x36);
            switch (id) {
            case kSha1: std::memcpy(m_state32[which], kSha1Init, sizeof kSha1Init); break;
            case kSha256: std::memcpy(m_state32[which], kSha256Init, sizeof kSha256Init); break;
            case kSha384: std::memcpy(m_state64[which], kSha384Init, sizeof kSha384Init); break;
            default: std::memcpy(m_state64[which], kSha512Init, sizeof kSha512Init); break;
            }
            if (m_wide)
                sha512Blocks(m_state64[which], pad, 1);
            else
                compress32(m_state32[which], pad);
        }
        // Both message blocks: digest, 0x80, zeros, bit length of pad block plus digest.
        std::memset(m_msg, 0, sizeof m_msg);
        m_msg[m_len] = 0x80;
        const uint64_t bits = uint64_t(m_block + m_len) * 8;
        store64be(m_msg + m_block - 8, bits);
        secureWipe(k, sizeof k);
        secureWipe(pad, sizeof pad);
    }
    ~KeyedSha2()
    {
        secureWipe(m_state32, sizeof m_state32);
        secureWipe(m_state64, sizeof m_state64);
        secureWipe(m_msg, sizeof m_msg);
    }

    // out = HMAC(key, in) for in of the digest length; in and out may be the same memory.
    void macDigest(const unsigned char *in, unsigned char *out)
    {
        std::memcpy(m_msg, in, m_len);
        for (int which = 0; which < 2; which++) {
            if (m_wide) {
                uint64_t st[8];
                std::memcpy(st, m_state64[which], sizeof st);
                sha512Blocks(st, m_msg, 1);
                for (uint32_t i = 0; i < m_len / 8; i++)
                    store64be(m_msg + 8 * i, st[i]);
            } else {
                uint32_t st[8];
                std::memcpy(st, m_state32[which], sizeof st);
                compress32(st, m_msg);
                for (uint32_t i = 0; i < m_len / 4; i++)
                    store32be(m_msg + 4 * i, st[i]);
            }
        }
        std::memcpy(out, m_msg, m_len);
    }

private:
    void compress32(uint32_t st[8], const unsigned char *block) const
    {
        if (m_id == kSha1)
            sha1Blocks(st, block, 1);
        else
            sha256Blocks(st, block, 1);
    }

    int m_id;
    bool m_wide;
    uint32_t m_len;
    uint32_t m_block;
    // Inner [0] and outer [1] chaining values: 32-bit words for SHA-1/256, 64-bit for 384/512.
    uint32_t m_state32[2][8] = {};
    uint64_t m_state64[2][8] = {};
    unsigned char m_msg[128];
};

bool hasFastPrf(int id) { return id == kSha1 || id == kSha256 || id == kSha384 || id == kSha512; }

}  // namespace

bool Pbkdf2_bin(const DataBuffer &password, const char *hashName, const DataBuffer &salt, uint32_t iterations,
                uint32_t keyLen, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "Pbkdf2_bin");
    out.clear();
    const int id = hashAlgorithmIdFromName(hashName);
    const uint32_t h = hashAlgorithmLength(id);
    const unsigned char *pw = password.getData();
    const uint32_t pwLen = password.getSize();
    std::optional<KeyedSha2> keyed;
    if (hasFastPrf(id))
        keyed.emplace(id, pw, pwLen);
    unsigned char u[kMaxHashLength], t[kMaxHashLength], index[4];
    for (uint32_t block = 1; out.getSize() < keyLen; block++) {
        store32be(index, block);
        DataBuffer first;
        first.appendBuffer(salt);
        first.append(index, 4);
        hmacBytes(first.getData(), first.getSize(), pw, (int32_t)pwLen, id, u, log);
        std::memcpy(t, u, h);
        for (uint32_t j = 2; j <= iterations; j++) {
            if (keyed)
                keyed->macDigest(u, u);
            else {
                unsigned char next[kMaxHashLength];
                hmacBytes(u, h, pw, (int32_t)pwLen, id, next, log);
                std::memcpy(u, next, h);
            }
            for (uint32_t i = 0; i < h; i++)
                t[i] ^= u[i];
        }
        const uint32_t take = keyLen - out.getSize() < h ? keyLen - out.getSize() : h;
        if (!out.append(t, take))
            break;
    }
    secureWipe(u, sizeof u);
    secureWipe(t, sizeof t);
    return true;
}

bool pbkdf2(const char *password, const char *hashName, const DataBuffer &salt, uint32_t iterations, uint32_t keyLen,
            DataBuffer &out, LogBase &log)
{
    DataBuffer pw;
    pw.m_secure = 1;
    if (password)
        pw.appendStr(password);
    return Pbkdf2_bin(pw, hashName, salt, iterations, keyLen, out, log);
}

bool pbkdf1(const char *password, const char *hashName, const DataBuffer &salt, uint32_t iterations, uint32_t keyLen,
            DataBuffer &out)
{
    out.clear();
    const int id = hashAlgorithmIdFromName(hashName);
    const uint32_t h = hashAlgorithmLength(id);
    DataBuffer first;
    first.m_secure = 1;
    if (password)
        first.appendStr(password);
    first.appendBuffer(salt);
    unsigned char t[kMaxHashLength];
    hashBytes(first.getData(), first.getSize(), id, t);
    unsigned char next[kMaxHashLength];
    for (uint32_t i = 1; i < iterations; i++) {
        hashBytes(t, h, id, next);
        std::memcpy(t, next, h);
    }
    secureWipe(next, sizeof next);
    out.append(t, keyLen < h ? keyLen : h);
    secureWipe(t, sizeof t);
    return true;
}
