// DSA behind the signature interface: DER or raw r || s (as wide as q), the digest cut to q's
// bit length, the key's parameters checked before each use.
#pragma once
#include <memory>

#include "pk/DsaKey.h"
#include "pk/SignatureKeys.h"

class DsaPublicKey final : public PublicKey {
public:
    // Copies the public part of key; null, logged, when its parameters cannot be used.
    static std::unique_ptr<DsaPublicKey> create(const dsa_key &key, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Dsa; }
    int bits() const override { return m_key.bits(); }
    VerifyResult verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                              std::span<const unsigned char> sig, LogBase &log) const override;

private:
    DsaPublicKey() = default;
    dsa_key m_key;
};

class DsaPrivateKey final : public PrivateKey {
public:
    // Copies a private key; null, logged, for a public one or unusable parameters.
    static std::unique_ptr<DsaPrivateKey> create(const dsa_key &key, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Dsa; }
    int bits() const override { return m_key.bits(); }
    bool signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                    LogBase &log) const override;
    std::unique_ptr<PublicKey> publicKey() const override;

private:
    DsaPrivateKey() = default;
    dsa_key m_key;
};
