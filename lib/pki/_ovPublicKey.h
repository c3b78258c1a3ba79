// _ovPublicKey: the key container of the certificates-and-keys subsystem. It holds at most one
// key, loaded from DER (PKCS#1, PKCS#8 PrivateKeyInfo or SubjectPublicKeyInfo) and handed to the
// algorithm code. RSA and DSA keys are held so far; the others fail to load with a plain line.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class Asn1;
class DataBuffer;
class LogBase;
class rsa_key;
class dsa_key;
class PublicKey;
class PrivateKey;

// Key type codes callers choose an algorithm by; the values are fixed (there is no code 4).
enum PublicKeyType : int {
    kKeyTypeNone = 0,
    kKeyTypeRsa = 1,
    kKeyTypeDsa = 2,
    kKeyTypeEcc = 3,
    kKeyTypeEd25519 = 5,
};

class _ovPublicKey : public NonRefCountedObj {
public:
    _ovPublicKey() = default;
    ~_ovPublicKey() override;
    _ovPublicKey(const _ovPublicKey &) = delete;
    _ovPublicKey &operator=(const _ovPublicKey &) = delete;

    static _ovPublicKey *createNewObject();  // null when memory is exhausted

    // Deletes the held key (its numbers are wiped) and empties the comment.
    void clear();
    // Clears, then copies the other container's key; an empty other logs "Not a recognized key type...".
    bool copyFrom(const _ovPublicKey &other, LogBase &log);

    int getKeyTypeCode() const;
    bool isRsa() const { return m_rsa != nullptr; }
    bool isDsa() const { return m_dsa != nullptr; }
    bool isEmpty() const { return m_rsa == nullptr && m_dsa == nullptr; }
    bool isPrivateKey() const;
    int getKeySizeBits() const;
    void logKeyType(LogBase &log) const;
    // The RSA key for algorithm code; null when the container holds none.
    rsa_key *getRsaKey() { return m_rsa; }
    dsa_key *getDsaKey() { return m_dsa; }

    // The held key behind the signature interface: a verifier for any key, a signer for a
    // private one (each with a copy of the numbers); null, logged, otherwise.
    std::unique_ptr<PublicKey> toPublicKey(LogBase &log) const;
    std::unique_ptr<PrivateKey> toPrivateKey(LogBase &log) const;

    // A PEM "Key Attributes" block for the held key; null text or an empty container: nothing.
    bool setKeyAttributesText(const char *text, LogBase &log);

    // Each load clears first, so a failure never leaves an earlier key behind.
    bool loadAnyAsn(Asn1 *tree, LogBase &log);
    bool loadAnyDer(const DataBuffer &der, LogBase &log);
    // The private-key loader of the PEM container: raw EC scalars and encrypted PKCS#8 are
    // recognised and refused (not built yet); other DER goes through loadAnyAsn.
    bool loadAnyDerPw(const DataBuffer &der, const char *password, LogBase &log);

    // PKCS#8 (traditional: PKCS#1) private key DER into a cleared, secure output.
    bool toPrivKeyDer(bool traditionalForm, DataBuffer &out, LogBase &log);
    // SubjectPublicKeyInfo (short form: PKCS#1 RSAPublicKey) DER into a cleared output.
    bool toPubKeyDer(bool shortForm, DataBuffer &out, LogBase &log);

private:
    bool failLoad(LogBase &log);

    rsa_key *m_rsa = nullptr;
    dsa_key *m_dsa = nullptr;
    orvane::StringBuffer m_keyComment;
};
