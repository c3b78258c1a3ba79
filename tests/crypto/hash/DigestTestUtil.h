// Helpers shared by the digest, registry and HMAC tests: hex conversion, seeded random
// bytes, running a block of code on every compression path (accelerated and portable),
// and OpenSSL's libcrypto as the in-process oracle.
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"

#include "crypto/hash/DigestCommon.h"

namespace digesttest {

using Bytes = std::vector<unsigned char>;

inline std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }
inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }

inline Bytes unhex(const std::string &s) { return testsupport::fromHex(s); }

inline Bytes asBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline Bytes randomBytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)rng();
    return b;
}

// Seed printed with every failure of the calling test.
constexpr uint64_t kSeed = 0x5eed0d16e57ULL;

// Runs fn() on every compression path this CPU offers: the fastest, the same without the
// AVX-512 variants, and forced portable.
template <class Fn>
void onEveryPath(Fn fn)
{
    const struct {
        const char *name;
        bool portable, avx512;
    } paths[] = {{"fastest path", false, true}, {"path without AVX-512", false, false}, {"portable path", true, true}};
    for (const auto &p : paths) {
        SCOPED_TRACE(p.name);
        digestForcePortable(p.portable);
        digestAllowAvx512(p.avx512);
        fn();
    }
    digestForcePortable(false);
    digestAllowAvx512(true);
}

// Peer digest through libcrypto; empty when the peer lacks the algorithm.
Bytes evpDigest(const char *name, const unsigned char *p, size_t n);

}  // namespace digesttest
