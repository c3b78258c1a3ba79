// ECDSA behind the signature interface: any of the named curves, DER or raw r || s signatures
// (each half as wide as the curve). The public point is checked against its curve when the key
// is made, so every check after that runs against a point of the curve.
#pragma once
#include <memory>

#include "pk/EccKey.h"
#include "pk/SignatureKeys.h"

class EcPublicKey final : public PublicKey {
public:
    // Copies the curve and point of key (private or public); null, logged, when no curve is
    // loaded or the point is not on it.
    static std::unique_ptr<EcPublicKey> create(const _ovEccKey &key, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Ec; }
    int bits() const override { return m_key.getCurveBits(); }
    VerifyResult verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                              std::span<const unsigned char> sig, LogBase &log) const override;

private:
    EcPublicKey() = default;
    _ovEccKey m_key;
};

// A software EC key that signs; its scalar lives in its own _ovEccKey and is wiped with it.
// Nonces come from the secure random source.
class EcPrivateKey final : public PrivateKey {
public:
    // Copies a private key; null, logged, for a public one.
    static std::unique_ptr<EcPrivateKey> create(const _ovEccKey &key, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Ec; }
    int bits() const override { return m_key.getCurveBits(); }
    bool signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                    LogBase &log) const override;
    std::unique_ptr<PublicKey> publicKey() const override;

private:
    EcPrivateKey() = default;
    _ovEccKey m_key;
};
