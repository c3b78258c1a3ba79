// Ed25519 behind the signature interface. Ed25519 signs whole messages (plain Ed25519: no
// context, no pre-hash), so the digest forms answer Error and the hash id is ignored.
#pragma once
#include <array>
#include <memory>

#include "pk/SignatureKeys.h"

class Ed25519PublicKey final : public PublicKey {
public:
    enum : size_t { kKeyBytes = 32, kSignatureBytes = 64 };

    // The 32-byte encoded point A; null, logged, for another length. A key that is not a curve
    // point is taken, and every signature checked against it is Invalid.
    static std::unique_ptr<Ed25519PublicKey> create(std::span<const unsigned char> publicKey, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Ed25519; }
    int bits() const override { return 256; }
    VerifyResult verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                              std::span<const unsigned char> sig, LogBase &log) const override;
    // Valid only for a 64-byte R || S with S below the group order and canonical R and A.
    VerifyResult verifyMessage(const SigParams &params, std::span<const unsigned char> msg,
                               std::span<const unsigned char> sig, LogBase &log) const override;
    std::span<const unsigned char> encoded() const { return m_key; }

private:
    Ed25519PublicKey() = default;
    std::array<unsigned char, kKeyBytes> m_key{};
};

// A software Ed25519 key: the 32-byte seed, wiped when the key goes, and its public key.
class Ed25519PrivateKey final : public PrivateKey {
public:
    enum : size_t { kSeedBytes = 32 };

    // Copies the seed. publicKey is the stored public key or empty; a stored key that is not
    // the seed's own is refused (signing with a foreign A would reveal the secret scalar).
    // Null, logged, on a wrong length or a mismatch.
    static std::unique_ptr<Ed25519PrivateKey> create(std::span<const unsigned char> seed,
                                                     std::span<const unsigned char> publicKey, LogBase &log);
    // A new key from the secure random source; null, logged, when the source fails.
    static std::unique_ptr<Ed25519PrivateKey> generate(LogBase &log);
    ~Ed25519PrivateKey() override;
    Ed25519PrivateKey(const Ed25519PrivateKey &) = delete;
    Ed25519PrivateKey &operator=(const Ed25519PrivateKey &) = delete;

    PkAlgorithm algorithm() const override { return PkAlgorithm::Ed25519; }
    int bits() const override { return 256; }
    bool signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                    LogBase &log) const override;
    // The 64-byte signature R || S of msg.
    bool signMessage(const SigParams &params, std::span<const unsigned char> msg, DataBuffer &sig,
                     LogBase &log) const override;
    std::unique_ptr<PublicKey> publicKey() const override;

private:
    Ed25519PrivateKey() = default;
    std::array<unsigned char, kSeedBytes> m_seed{};
    std::array<unsigned char, Ed25519PublicKey::kKeyBytes> m_public{};
};
