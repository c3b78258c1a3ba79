// RSA behind the signature interface: PKCS#1 v1.5 and PSS, strict (exact signature length,
// whole-block comparison, the MGF hash and salt length asked for, no byte-order retry).
#pragma once
#include <memory>

#include "pk/RsaKey.h"
#include "pk/SignatureKeys.h"

class RsaPublicKey final : public PublicKey {
public:
    // Takes n and e of key (private or public); null, logged, when they fail the key checks.
    static std::unique_ptr<RsaPublicKey> create(const rsa_key &key, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Rsa; }
    int bits() const override { return m_key.getModulusBits(); }
    VerifyResult verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                              std::span<const unsigned char> sig, LogBase &log) const override;
    const rsa_key &key() const { return m_key; }

private:
    RsaPublicKey() = default;
    rsa_key m_key;
};

// A software RSA key that signs. Its numbers live in its own rsa_key, wiped when it goes.
class RsaPrivateKey final : public PrivateKey {
public:
    // Copies a private key; null, logged, for a public or inconsistent one.
    static std::unique_ptr<RsaPrivateKey> create(const rsa_key &key, LogBase &log);

    PkAlgorithm algorithm() const override { return PkAlgorithm::Rsa; }
    int bits() const override { return m_key.getModulusBits(); }
    // PSS signs with MGF1 over the signature's own hash; another MGF hash is refused.
    bool signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                    LogBase &log) const override;
    std::unique_ptr<PublicKey> publicKey() const override;

private:
    RsaPrivateKey() = default;
    rsa_key m_key;
};
