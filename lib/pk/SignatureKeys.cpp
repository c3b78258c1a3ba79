// The message forms of the signature interface: hash, then the digest form of the algorithm.
#include "pk/SignatureKeys.h"

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

// The digest of msg under hashId; false (logged) for ids without a digest of their own, so a
// stand-in digest is never signed or checked.
bool digestOf(int hashId, std::span<const unsigned char> msg, DataBuffer &out, LogBase &log)
{
    if (hashId == kHashNone || hashDigestStatus(hashId) != HashStatus::Ok) {
        log.logError("No digest for the signature's hash algorithm");
        log.logDataInt("hashAlg", hashId);
        return false;
    }
    if (hashBytesToBuffer(msg.data(), (uint32_t)msg.size(), hashId, out) != HashStatus::Ok) {
        log.logError("Failed to hash the signed data");
        return false;
    }
    return true;
}

}  // namespace

VerifyResult PublicKey::verifyMessage(const SigParams &params, std::span<const unsigned char> msg,
                                      std::span<const unsigned char> sig, LogBase &log) const
{
    if (msg.size() > UINT32_MAX) {
        log.logError("Signed data too large");
        return VerifyResult::Error;
    }
    DataBuffer digest;
    if (!digestOf(params.hashId, msg, digest, log))
        return VerifyResult::Error;
    return verifyDigest(params, {digest.getData(), digest.getSize()}, sig, log);
}

bool PrivateKey::signMessage(const SigParams &params, std::span<const unsigned char> msg, DataBuffer &sig,
                             LogBase &log) const
{
    sig.clear();
    if (msg.size() > UINT32_MAX) {
        log.logError("Signed data too large");
        return false;
    }
    DataBuffer digest;
    if (!digestOf(params.hashId, msg, digest, log))
        return false;
    return signDigest(params, {digest.getData(), digest.getSize()}, sig, log);
}

bool sigDigestFits(const SigParams &params, std::span<const unsigned char> digest, LogBase &log)
{
    if (params.hashId != kHashNone &&
        (hashDigestStatus(params.hashId) != HashStatus::Ok || hashAlgorithmLength(params.hashId) != digest.size())) {
        log.logError("Hash length does not match the hash algorithm");
        log.logDataUint32("hashLen", (uint32_t)digest.size());
        return false;
    }
    if (digest.empty()) {
        log.logError("Empty digest");
        return false;
    }
    return true;
}

const char *verifyResultName(VerifyResult r)
{
    switch (r) {
    case VerifyResult::Valid: return "valid";
    case VerifyResult::Invalid: return "invalid";
    case VerifyResult::Error: return "error";
    }
    return "error";
}
