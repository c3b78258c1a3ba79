// Ed25519 public and private keys of the signature interface.
#include "pk/Ed25519SignatureKeys.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "pk/Ed25519.h"

namespace {

const DataBuffer kNoPrefix;

}  // namespace

std::unique_ptr<Ed25519PublicKey> Ed25519PublicKey::create(std::span<const unsigned char> publicKey, LogBase &log)
{
    if (publicKey.size() != kKeyBytes) {
        log.logError("Ed25519 public key is not 32 bytes");
        log.logDataUint32("keyLen", (uint32_t)publicKey.size());
        return nullptr;
    }
    std::unique_ptr<Ed25519PublicKey> k(new (std::nothrow) Ed25519PublicKey());
    if (k)
        std::memcpy(k->m_key.data(), publicKey.data(), kKeyBytes);
    return k;
}

VerifyResult Ed25519PublicKey::verifyDigest(const SigParams &, std::span<const unsigned char>,
                                            std::span<const unsigned char>, LogBase &log) const
{
    log.logError("Ed25519 signs whole messages, not digests");
    return VerifyResult::Error;
}

VerifyResult Ed25519PublicKey::verifyMessage(const SigParams &, std::span<const unsigned char> msg,
                                             std::span<const unsigned char> sig, LogBase &log) const
{
    if (sig.size() != kSignatureBytes) {
        log.logError("Invalid Ed25519 signature");
        log.logDataUint32("sigLen", (uint32_t)sig.size());
        return VerifyResult::Invalid;
    }
    return ed25519Verify(sig.data(), msg.data(), msg.size(), m_key.data(), kNoPrefix, false, log)
               ? VerifyResult::Valid
               : VerifyResult::Invalid;
}

std::unique_ptr<Ed25519PrivateKey> Ed25519PrivateKey::create(std::span<const unsigned char> seed,
                                                             std::span<const unsigned char> publicKey, LogBase &log)
{
    if (seed.size() != kSeedBytes || (!publicKey.empty() && publicKey.size() != Ed25519PublicKey::kKeyBytes)) {
        log.logError("Ed25519 key is not 32 bytes");
        return nullptr;
    }
    std::unique_ptr<Ed25519PrivateKey> k(new (std::nothrow) Ed25519PrivateKey());
    if (!k || !ed25519PublicFromSeed(seed.data(), k->m_public.data(), k->m_seed.data(), log))
        return nullptr;
    // Both halves are public: a plain comparison.
    if (!publicKey.empty() && std::memcmp(publicKey.data(), k->m_public.data(), Ed25519PublicKey::kKeyBytes) != 0) {
        log.logError("Ed25519 public key does not match the private key");
        return nullptr;
    }
    return k;
}

std::unique_ptr<Ed25519PrivateKey> Ed25519PrivateKey::generate(LogBase &log)
{
    std::unique_ptr<Ed25519PrivateKey> k(new (std::nothrow) Ed25519PrivateKey());
    if (!k)
        return nullptr;
    if (!ed25519GenerateKey(k->m_seed.data(), k->m_public.data())) {
        log.logError("Failed to generate random bytes.");
        return nullptr;
    }
    return k;
}

Ed25519PrivateKey::~Ed25519PrivateKey() { secureWipe(m_seed.data(), m_seed.size()); }

bool Ed25519PrivateKey::signDigest(const SigParams &, std::span<const unsigned char>, DataBuffer &sig,
                                   LogBase &log) const
{
    sig.clear();
    log.logError("Ed25519 signs whole messages, not digests");
    return false;
}

bool Ed25519PrivateKey::signMessage(const SigParams &, std::span<const unsigned char> msg, DataBuffer &sig,
                                    LogBase &log) const
{
    sig.clear();
    unsigned char *out = sig.getAppendPtr(Ed25519PublicKey::kSignatureBytes);
    if (!out) {
        log.logError("Out of memory");
        return false;
    }
    if (!ed25519Sign(m_seed.data(), m_public.data(), msg.data(), msg.size(), kNoPrefix, false, out)) {
        log.logError("Failed to create Ed25519 signature");
        return false;
    }
    sig.addToSize(Ed25519PublicKey::kSignatureBytes);
    return true;
}

std::unique_ptr<PublicKey> Ed25519PrivateKey::publicKey() const
{
    LogNull quiet;
    return Ed25519PublicKey::create(m_public, quiet);
}
