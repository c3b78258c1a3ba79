// PBKDF2 keeps the HMAC key's inner and outer digest states and copies them per iteration, so
// an iteration costs two compressions for the SHA-1 and SHA-2 digests; other digests go
// through the general HMAC.
#include "crypto/cipher/Pbkdf.h"

#include <cstring>
#include <optional>

#include "crypto/hash/DigestCommon.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "crypto/hash/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using digestutil::secureZero;

namespace {

enum HashId : int { kSha1 = 1, kSha384 = 2, kSha512 = 3, kSha256 = 7 };

int sha2SizeBits(int id)
{
    switch (id) {
    case kSha1: return 160;
    case kSha256: return 256;
    case kSha384: return 384;
    case kSha512: return 512;
    default: return 0;
    }
}

// HMAC with the key's pads absorbed once.
class KeyedSha2 {
public:
    KeyedSha2(int bits, const unsigned char *key, uint32_t keyLen) : m_inner(bits), m_outer(bits)
    {
        const uint32_t block = bits > 256 ? 128 : 64;
        unsigned char k[128] = {}, pad[128];
        if (keyLen > block) {
            _ovSha2 h(bits);
            h.update(key, keyLen);
            h.final(k);
        } else if (keyLen) {
            std::memcpy(k, key, keyLen);
        }
        for (uint32_t i = 0; i < block; i++)
            pad[i] = k[i] ^ 0x36;
        m_inner.update(pad, block);
        for (uint32_t i = 0; i < block; i++)
            pad[i] = k[i] ^ 0x5c;
        m_outer.update(pad, block);
        secureZero(k, sizeof k);
        secureZero(pad, sizeof pad);
    }
    void mac(const unsigned char *a, uint32_t na, const unsigned char *b, uint32_t nb, unsigned char *out)
    {
        _ovSha2 inner(m_inner), outer(m_outer);
        unsigned char d[64];
        inner.update(a, na);
        inner.update(b, nb);
        inner.final(d);
        outer.update(d, m_outer.sizeBits() / 8);
        outer.final(out);
        secureZero(d, sizeof d);
    }

private:
    _ovSha2 m_inner, m_outer;
};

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
    const int bits = sha2SizeBits(id);
    std::optional<KeyedSha2> keyed;
    if (bits)
        keyed.emplace(bits, pw, pwLen);
    unsigned char u[kMaxHashLength], t[kMaxHashLength], index[4];
    for (uint32_t block = 1; out.getSize() < keyLen; block++) {
        digestutil::store32be(index, block);
        if (keyed) {
            keyed->mac(salt.getData(), salt.getSize(), index, 4, u);
        } else {
            DataBuffer first;
            first.appendBuffer(salt);
            first.append(index, 4);
            hmacBytes(first.getData(), first.getSize(), pw, (int32_t)pwLen, id, u, log);
        }
        std::memcpy(t, u, h);
        for (uint32_t j = 2; j <= iterations; j++) {
            if (keyed)
                keyed->mac(u, h, nullptr, 0, u);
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
    secureZero(u, sizeof u);
    secureZero(t, sizeof t);
    return true;
}

bool pbkdf2(const char *password, const char *hashName, const DataBuffer &salt, uint32_t iterations,
            uint32_t keyLen, DataBuffer &out, LogBase &log)
{
    DataBuffer pw;
    pw.m_secure = 1;
    if (password)
        pw.appendStr(password);
    return Pbkdf2_bin(pw, hashName, salt, iterations, keyLen, out, log);
}

bool pbkdf1(const char *password, const char *hashName, const DataBuffer &salt, uint32_t iterations,
            uint32_t keyLen, DataBuffer &out)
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
    secureZero(next, sizeof next);
    out.append(t, keyLen < h ? keyLen : h);
    secureZero(t, sizeof t);
    return true;
}
