// bcrypt_pbkdf: per output block c, T = bcryptHash(SHA-512(pass), SHA-512(salt || c)), then
// rounds - 1 times T = bcryptHash(SHA-512(pass), SHA-512(T)), XORed together; the blocks are
// interleaved into the output with a stride, so every block covers the whole key.
#include "crypto/cipher/Bcrypt.h"

#include <cstring>
#include <vector>

#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"
#include "crypto/hash/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

enum : size_t {
    kBcryptHashBytes = 32,
    kMaxKeyBytes = 1024,
    kMaxSaltBytes = 1048576,
    kSha512Bytes = 64,
};

// Next big-endian word of the data, cycling; pos runs on between calls.
uint32_t streamWord(const unsigned char *data, size_t n, size_t &pos)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) {
        w = w << 8 | data[pos];
        pos = (pos + 1) % n;
    }
    return w;
}

const char kMagic[] = "OxychromaticBlowfishSwatDynamite";

}  // namespace

_ovBcrypt::_ovBcrypt() { m_state.loadInitial(); }

_ovBcrypt::~_ovBcrypt() { m_state.wipe(); }

void _ovBcrypt::initState() { m_state.loadInitial(); }

void _ovBcrypt::expandState(const unsigned char *salt, size_t saltLen, const unsigned char *key, size_t keyLen)
{
    size_t kpos = 0, spos = 0;
    for (int i = 0; i < 18; i++)
        m_state.P[i] ^= streamWord(key, keyLen, kpos);
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        l ^= streamWord(salt, saltLen, spos);
        r ^= streamWord(salt, saltLen, spos);
        m_state.encrypt(l, r);
        m_state.P[i] = l;
        m_state.P[i + 1] = r;
    }
    for (auto &box : m_state.S)
        for (int i = 0; i < 256; i += 2) {
            l ^= streamWord(salt, saltLen, spos);
            r ^= streamWord(salt, saltLen, spos);
            m_state.encrypt(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void _ovBcrypt::expand0State(const unsigned char *key, size_t keyLen)
{
    size_t kpos = 0;
    for (int i = 0; i < 18; i++)
        m_state.P[i] ^= streamWord(key, keyLen, kpos);
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        m_state.encrypt(l, r);
        m_state.P[i] = l;
        m_state.P[i + 1] = r;
    }
    for (auto &box : m_state.S)
        for (int i = 0; i < 256; i += 2) {
            m_state.encrypt(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void _ovBcrypt::bcryptHash(const unsigned char *sha2pass, const unsigned char *sha2salt, unsigned char out[32])
{
    initState();
    expandState(sha2salt, kSha512Bytes, sha2pass, kSha512Bytes);
    for (int i = 0; i < 64; i++) {
        expand0State(sha2salt, kSha512Bytes);
        expand0State(sha2pass, kSha512Bytes);
    }
    uint32_t cdata[8];
    size_t pos = 0;
    for (auto &w : cdata)
        w = streamWord((const unsigned char *)kMagic, kBcryptHashBytes, pos);
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 8; j += 2)
            m_state.encrypt(cdata[j], cdata[j + 1]);
    for (int i = 0; i < 8; i++)
        store32le(out + 4 * i, cdata[i]);
    secureWipe(cdata, sizeof cdata);
}

bool bcryptPbkdf(_ovBcrypt &bc, const unsigned char *pass, size_t passLen, const unsigned char *salt, size_t saltLen,
                 uint32_t rounds, size_t keyLen, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "bcryptPbkdf");
    out.clear();
    if (rounds < 1 || !pass || passLen == 0 || !salt || saltLen == 0 || keyLen == 0 || keyLen > kMaxKeyBytes ||
        saltLen > kMaxSaltBytes)
        return false;
    const size_t stride = (keyLen + kBcryptHashBytes - 1) / kBcryptHashBytes;
    const size_t amount = (keyLen + stride - 1) / stride;

    DataBuffer countSalt, key;
    countSalt.m_secure = 1;
    key.m_secure = 1;
    if (!countSalt.append(salt, (uint32_t)saltLen) || !countSalt.appendByteN(0, 4) ||
        !key.appendByteN(0, (uint32_t)keyLen))
        return false;
    unsigned char sha2pass[kSha512Bytes], sha2salt[kSha512Bytes], tmp[kBcryptHashBytes], result[kBcryptHashBytes];
    sha512OfBytes(pass, passLen, sha2pass);

    size_t remaining = keyLen;
    for (uint32_t count = 1; remaining > 0; count++) {
        store32be(countSalt.getData() + saltLen, count);
        sha512OfBytes(countSalt.getData(), countSalt.getSize(), sha2salt);
        bc.bcryptHash(sha2pass, sha2salt, tmp);
        std::memcpy(result, tmp, sizeof result);
        for (uint32_t i = 1; i < rounds; i++) {
            sha512OfBytes(tmp, sizeof tmp, sha2salt);
            bc.bcryptHash(sha2pass, sha2salt, tmp);
            for (size_t j = 0; j < sizeof result; j++)
                result[j] ^= tmp[j];
        }
        const size_t take = amount < remaining ? amount : remaining;
        size_t i;
        for (i = 0; i < take; i++) {
            const size_t dest = i * stride + (count - 1);
            if (dest >= keyLen)
                break;
            key.getData()[dest] = result[i];
        }
        remaining -= i;
    }
    secureWipe(sha2pass, sizeof sha2pass);
    secureWipe(sha2salt, sizeof sha2salt);
    secureWipe(tmp, sizeof tmp);
    secureWipe(result, sizeof result);
    return out.appendBuffer(key);
}
