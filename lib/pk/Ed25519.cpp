// Ed25519 entry points: the hashing of RFC 8032 around the arithmetic core, the strict checks
// on S, R and A, and the choice between the 51-bit core and the 8-bit reference.
#include "pk/Ed25519.h"

#include <cstring>

#include "crypto/hash/Sha2.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "pk/Ed25519Core.h"
#include "pk/X25519.h"

namespace {

enum : size_t { kKeyBytes = 32, kHashBytes = 64 };

const unsigned char kEmpty[1] = {0};

// p, little-endian.
const unsigned char kPrime[32] = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// Little-endian a < b over 32 bytes; for public values only.
bool lessThan(const unsigned char *a, const unsigned char *b)
{
    for (int i = 31; i >= 0; i--)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

// The y of an encoded point (bit 255 is the sign of x) is canonical when below p.
bool canonicalY(const unsigned char *enc)
{
    unsigned char y[kKeyBytes];
    std::memcpy(y, enc, kKeyBytes);
    y[31] &= 127;
    return lessThan(y, kPrime);
}

struct Core {
    void (*scalarReduce)(unsigned char *, const unsigned char *);
    void (*scalarMulAdd)(unsigned char *, const unsigned char *, const unsigned char *, const unsigned char *);
    void (*scalarMultBase)(unsigned char *, const unsigned char *);
    bool (*verifyPoint)(unsigned char *, const unsigned char *, const unsigned char *, const unsigned char *);
};

const Core kCore51{ed25519_51::scalarReduce, ed25519_51::scalarMulAdd, ed25519_51::scalarMultBase,
                   ed25519_51::verifyPoint};
const Core kCore8{ed25519_8::scalarReduce, ed25519_8::scalarMulAdd, ed25519_8::scalarMultBase,
                  ed25519_8::verifyPoint};

const Core &core() { return curve25519PortableForced() ? kCore8 : kCore51; }

// SHA-512(prefix || a || b || message part) mod L, where the message part is the message or,
// with preHash, its SHA-512.
void hashToScalar(const Core &c, unsigned char out[32], const DataBuffer &prefix, const unsigned char *a, size_t aLen,
                  const unsigned char *b, size_t bLen, const unsigned char *msgPart, size_t msgPartLen)
{
    _ovSha2 sha(512);
    if (prefix.getSize())
        sha.update(prefix.getData(), prefix.getSize());
    sha.update(a, aLen);
    if (b)
        sha.update(b, bLen);
    sha.update(msgPart, msgPartLen);
    unsigned char digest[kHashBytes];
    sha.final(digest);
    c.scalarReduce(out, digest);
    secureWipe(digest, sizeof digest);
}

// The clamped secret scalar (reduced mod L) and the nonce prefix of a seed.
void expandSeed(const Core &c, const unsigned char *seed, unsigned char scalar[32], unsigned char noncePrefix[32])
{
    unsigned char h[kHashBytes], wide[kHashBytes] = {};
    sha512OfBytes(seed, kKeyBytes, h);
    h[0] &= 248;
    h[31] = (unsigned char)((h[31] & 63) | 64);
    std::memcpy(wide, h, kKeyBytes);
    c.scalarReduce(scalar, wide);
    if (noncePrefix)
        std::memcpy(noncePrefix, h + kKeyBytes, kKeyBytes);
    secureWipe(h, sizeof h);
    secureWipe(wide, sizeof wide);
}

}  // namespace

const unsigned char kEd25519Order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                         0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

bool ed25519Verify(const unsigned char *sig, const unsigned char *msg, size_t msgLen, const unsigned char *publicKey,
                   const DataBuffer &prefix, bool preHash, LogBase &log)
{
    if (!sig || !publicKey || (!msg && msgLen))
        return false;
    const unsigned char *r = sig, *s = sig + kKeyBytes;
    // RFC 8032 section 5.1.7: S below L (no malleable S + L), R and A canonical.
    if (!lessThan(s, kEd25519Order) || !canonicalY(r)) {
        log.logError("Invalid Ed25519 signature");
        return false;
    }
    if (!canonicalY(publicKey)) {
        log.logError("Failed to verify Ed25519 signature (A)");
        return false;
    }
    const Core &c = core();
    unsigned char ph[kHashBytes];
    const unsigned char *part = msg ? msg : kEmpty;
    size_t partLen = msgLen;
    if (preHash) {
        sha512OfBytes(part, msgLen, ph);
        part = ph;
        partLen = kHashBytes;
    }
    unsigned char h[kKeyBytes], check[kKeyBytes];
    hashToScalar(c, h, prefix, r, kKeyBytes, publicKey, kKeyBytes, part, partLen);
    if (!c.verifyPoint(check, publicKey, h, s)) {
        log.logError("Failed to verify Ed25519 signature (A)");
        return false;
    }
    return constantTimeEqual(check, r, kKeyBytes);
}

bool ed25519PublicFromSeed(const unsigned char *seed, unsigned char *publicKey, unsigned char *seedCopy, LogBase &)
{
    if (!seed || !publicKey || !seedCopy)
        return false;
    const Core &c = core();
    unsigned char a[kKeyBytes], pub[kKeyBytes];
    expandSeed(c, seed, a, nullptr);
    c.scalarMultBase(pub, a);
    std::memmove(seedCopy, seed, kKeyBytes);
    std::memcpy(publicKey, pub, kKeyBytes);
    secureWipe(a, sizeof a);
    return true;
}

bool ed25519Sign(const unsigned char *seed, const unsigned char *publicKey, const unsigned char *msg, size_t msgLen,
                 const DataBuffer &prefix, bool preHash, unsigned char *sig)
{
    if (!seed || !sig || (!msg && msgLen))
        return false;
    const Core &c = core();
    unsigned char a[kKeyBytes], noncePrefix[kKeyBytes], pub[kKeyBytes];
    expandSeed(c, seed, a, noncePrefix);
    if (publicKey)
        std::memcpy(pub, publicKey, kKeyBytes);
    else
        c.scalarMultBase(pub, a);
    unsigned char ph[kHashBytes];
    const unsigned char *part = msg ? msg : kEmpty;
    size_t partLen = msgLen;
    if (preHash) {
        sha512OfBytes(part, msgLen, ph);
        part = ph;
        partLen = kHashBytes;
    }
    // r = H(prefix || noncePrefix || M) mod L; R = [r]B; k = H(prefix || R || A || M); S = r + k a.
    unsigned char nonce[kKeyBytes], rEnc[kKeyBytes], k[kKeyBytes], sOut[kKeyBytes];
    hashToScalar(c, nonce, prefix, noncePrefix, kKeyBytes, nullptr, 0, part, partLen);
    c.scalarMultBase(rEnc, nonce);
    hashToScalar(c, k, prefix, rEnc, kKeyBytes, pub, kKeyBytes, part, partLen);
    c.scalarMulAdd(sOut, k, a, nonce);
    std::memcpy(sig, rEnc, kKeyBytes);
    std::memcpy(sig + kKeyBytes, sOut, kKeyBytes);
    secureWipe(a, sizeof a);
    secureWipe(noncePrefix, sizeof noncePrefix);
    secureWipe(nonce, sizeof nonce);
    secureWipe(sOut, sizeof sOut);
    return true;
}

bool ed25519GenerateKey(unsigned char *seed, unsigned char *publicKey)
{
    if (!seed || !publicKey)
        return false;
    LogNull quiet;
    unsigned char copy[kKeyBytes];
    if (!fillRandomBytes(kKeyBytes, seed) || !ed25519PublicFromSeed(seed, publicKey, copy, quiet)) {
        secureWipe(seed, kKeyBytes);
        std::memset(publicKey, 0, kKeyBytes);
        return false;
    }
    secureWipe(copy, sizeof copy);
    return true;
}
