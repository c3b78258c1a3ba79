// libFuzzer target for Ed25519 verification with hostile signatures, keys, prefixes and
// messages: whatever the input, no crash; both cores and OpenSSL's libcrypto reach the same
// verdict on plain Ed25519 (libcrypto is as strict on S, R and A); and a signature we make over
// the fuzzer's message verifies, and fails once one bit of it changes.
// Built by the ORVANE_FUZZ option as fuzz_Ed25519Verify; run with -max_len=1024.
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/Ed25519.h"
#include "pk/X25519.h"

namespace {

bool opensslVerify(const unsigned char *sig, const unsigned char *pub, const unsigned char *msg, size_t n)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub, 32);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, sig, 64, msg, n) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

bool verifyOn(bool portable, const unsigned char *sig, const unsigned char *msg, size_t n, const unsigned char *pub,
              const DataBuffer &prefix, bool preHash)
{
    curve25519ForcePortable(portable);
    LogNull log;
    const bool ok = ed25519Verify(sig, msg, n, pub, prefix, preHash, log);
    curve25519ForcePortable(false);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 + 64 + 32)
        return 0;
    const uint8_t mode = data[0];
    const unsigned char *sig = data + 1, *pub = data + 65;
    const unsigned char *msg = data + 97;
    const size_t n = size - 97;
    DataBuffer prefix;
    if (mode & 1)
        prefix.append(msg, n < 8 ? (uint32_t)n : 8u);
    const bool preHash = (mode & 2) != 0;

    // The reference core is slow: it checks one input in four.
    const bool fast = verifyOn(false, sig, msg, n, pub, prefix, preHash);
    if ((mode & 0x30) == 0 && verifyOn(true, sig, msg, n, pub, prefix, preHash) != fast)
        fuzzFail("the two cores disagree");
    if (prefix.getSize() == 0 && !preHash && opensslVerify(sig, pub, msg, n) != fast)
        fuzzFail("libcrypto disagrees");

    // The first 32 bytes as a seed: sign, verify, flip one bit.
    unsigned char seed[32], own[32], ownSig[64];
    std::memcpy(seed, data + 1, 32);
    LogNull log;
    unsigned char copy[32];
    if (!ed25519PublicFromSeed(seed, own, copy, log) ||
        !ed25519Sign(seed, own, msg, n, prefix, preHash, ownSig))
        fuzzFail("signing failed");
    if (!ed25519Verify(ownSig, msg, n, own, prefix, preHash, log))
        fuzzFail("our own signature does not verify");
    const unsigned bit = mode * 7u % 512u;
    ownSig[bit / 8] ^= (unsigned char)(1u << (bit % 8));
    if (ed25519Verify(ownSig, msg, n, own, prefix, preHash, log))
        fuzzFail("a changed signature verifies");
    return 0;
}
