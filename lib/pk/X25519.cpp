// X25519 entry points: clamping, the masked bit 255 of u, the refusal of an all-zero shared
// secret, key generation from the secure random source, and the choice of ladder.
#include "pk/X25519.h"

#include <atomic>
#include <cstring>

#include "crypto/hash/DigestCommon.h"
#include "crypto/random/RandomSource.h"
#include "foundation/SecureWipe.h"

namespace {

enum : uint32_t { kBytes = 32 };

std::atomic<bool> g_portable{false};
std::atomic<bool> g_allowMulx{true};

const unsigned char kBasePoint[kBytes] = {9};

}  // namespace

void curve25519ForcePortable(bool on) { g_portable.store(on, std::memory_order_relaxed); }
bool curve25519PortableForced() { return g_portable.load(std::memory_order_relaxed); }
void x25519AllowMulx(bool on) { g_allowMulx.store(on, std::memory_order_relaxed); }

int x25519ScalarMult(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32])
{
    unsigned char e[kBytes], x[kBytes];
    std::memcpy(e, scalar, kBytes);
    e[0] &= 248;
    e[31] = (unsigned char)((e[31] & 63) | 64);
    // RFC 7748 section 5: the most significant bit of u is masked.
    std::memcpy(x, u, kBytes);
    x[31] &= 127;
    if (curve25519PortableForced())
        x25519Ladder8(out, e, x);
    else if (cpuHasBmi2Adx() && g_allowMulx.load(std::memory_order_relaxed))
        x25519Ladder64(out, e, x);
    else
        x25519Ladder51(out, e, x);
    secureWipe(e, sizeof e);
    return 0;
}

bool x25519GenPublicKey(const unsigned char *privateKey, unsigned char *publicKey, unsigned char *privateCopy)
{
    if (!privateKey || !publicKey || !privateCopy)
        return false;
    std::memmove(privateCopy, privateKey, kBytes);
    std::memset(publicKey, 0, kBytes);
    x25519ScalarMult(publicKey, privateCopy, kBasePoint);
    return true;
}

bool x25519GenerateKeyPair(unsigned char *privateKey, unsigned char *publicKey)
{
    if (!privateKey || !publicKey)
        return false;
    if (!fillRandomBytes(kBytes, privateKey)) {
        secureWipe(privateKey, kBytes);
        std::memset(publicKey, 0, kBytes);
        return false;
    }
    x25519ScalarMult(publicKey, privateKey, kBasePoint);
    return true;
}

bool x25519SharedSecret(const unsigned char *privateKey, const unsigned char *peerPublic, unsigned char *secret)
{
    if (!privateKey || !peerPublic || !secret)
        return false;
    unsigned char result[kBytes];
    x25519ScalarMult(result, privateKey, peerPublic);
    // The OR of all bytes, not an early exit: the secret must not leak through timing.
    unsigned acc = 0;
    for (unsigned char b : result)
        acc |= b;
    const bool agreed = acc != 0;
    std::memcpy(secret, result, kBytes);
    secureWipe(result, sizeof result);
    return agreed;
}
