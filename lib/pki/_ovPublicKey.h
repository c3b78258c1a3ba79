// _ovPublicKey: the one holder of an asymmetric key in the library, public or private, of any
// supported algorithm. Every route that reads a key fills a container; every route that uses
// one takes the algorithm's key object, or the key behind the signature interface, out of it.
// At most one key object is held; each load clears first, so a failure never leaves an earlier
// key (or a key of another type) behind.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "pk/SignatureKeys.h"
#include "pki/SafeBagAttributes.h"

class Asn1;
class DataBuffer;
class LogBase;
class rsa_key;
class dsa_key;
class _ovEccKey;
class _ovEd25519;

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

    // Deletes the held key (its numbers are wiped) and empties the comment; the bag attributes
    // stay.
    void clear();
    // Clears and creates an empty key object of type 1, 2, 3 or 5 for a parser to fill in.
    bool initNewKey(int typeCode);
    // Clears, then copies the other container's bag attributes, key and comment; an empty other
    // logs "Not a recognized key type..." (its bag attributes are still copied).
    bool copyFrom(const _ovPublicKey &other, LogBase &log);

    // ---- Queries (only logKeyType writes to the log) ----
    int getKeyTypeCode() const;
    bool isRsa() const { return m_rsa != nullptr; }
    bool isDsa() const { return m_dsa != nullptr; }
    bool isEcc() const { return m_ecc != nullptr; }
    bool isEd25519() const { return m_ed25519 != nullptr; }
    bool isEmpty() const { return !m_rsa && !m_dsa && !m_ecc && !m_ed25519; }
    bool isPrivateKey() const;
    // RSA modulus bits, DSA bits of p, EC curve bits, 256 for Ed25519, 0 when empty.
    int getKeySizeBits() const;
    void logKeyType(LogBase &log) const;
    // The key objects for algorithm code; null when the container holds another key or none.
    rsa_key *getRsaKey() { return m_rsa; }
    dsa_key *getDsaKey() { return m_dsa; }
    _ovEccKey *getEccKey() { return m_ecc; }
    const _ovEccKey *getEccKey() const { return m_ecc; }
    _ovEd25519 *getEd25519Key() { return m_ed25519; }
    const orvane::StringBuffer &keyComment() const { return m_keyComment; }
    // The key's PKCS#12 bag attributes; clear() leaves them, copyFrom() always copies them.
    SafeBagAttributes &bagAttributes() { return m_bagAttributes; }
    const SafeBagAttributes &bagAttributes() const { return m_bagAttributes; }
    void setKeyComment(const char *comment) { m_keyComment.setString(comment); }
    // The text that identifies the public key, compared without regard to case with the same
    // text of a certificate's key to pair a private key with its certificate: base64 of the RSA
    // modulus; the DSA fingerprint line; base64 of the EC point's x, ",", base64 of its y; base64
    // of the Ed25519 public key. False when empty.
    bool getPublicKeyIdentity(orvane::StringBuffer &out) const;

    // The held key behind the signature interface: a verifier for any key, a signer for a
    // private one (each with a copy of the numbers); null, logged, otherwise.
    std::unique_ptr<PublicKey> toPublicKey(LogBase &log) const;
    std::unique_ptr<PrivateKey> toPrivateKey(LogBase &log) const;

    // ---- Key attributes (the PEM "Key Attributes" block) ----
    bool appendKeyAttributesText(orvane::StringBuffer &out, LogBase &log);
    // A null text or an empty container succeeds without effect.
    bool setKeyAttributesText(const char *text, LogBase &log);

    // ---- Loading ----
    // SubjectPublicKeyInfo, PKCS#8 PrivateKeyInfo (by the algorithm OID), or a traditional form
    // told apart by its element count (RSA PKCS#1, DSA, SEC1 EC).
    bool loadAnyAsn(Asn1 *tree, LogBase &log);
    bool loadAnyDer(const DataBuffer &der, LogBase &log);
    // The private-key loader of the PEM container: 32 bytes (and undecodable 48 or 66 bytes)
    // are raw EC scalars; encrypted PKCS#8 is decrypted with the password; other DER goes
    // through loadAnyAsn.
    bool loadAnyDerPw(const DataBuffer &der, const char *password, LogBase &log);

    // ---- Export ----
    // SubjectPublicKeyInfo (short form: PKCS#1 RSAPublicKey, the EC short form) into a cleared
    // output.
    bool toPubKeyDer(bool shortForm, DataBuffer &out, LogBase &log);
    // PKCS#8 (traditional: the algorithm's own form) into a cleared, secure output; fails for a
    // public key, silently unless VerboseLogging is set.
    bool toPrivKeyDer(bool traditionalForm, DataBuffer &out, LogBase &log);
    bool toPrivKeyXml(orvane::StringBuffer &out, LogBase &log);
    // A private container writes its private-key PEM instead.
    bool toPublicKeyPem(bool pkcs1Form, orvane::StringBuffer &out, LogBase &log);
    bool toPrivateKeyPem(bool traditionalForm, orvane::StringBuffer &out, LogBase &log);

    // ---- TLS 1.3 CertificateVerify ----
    // Padding 1 is PKCS#1 v1.5, any other PSS with the salt as long as the digest; hashId is the
    // hash of the content and (PSS) of MGF1. RSA and EC keys; others answer Error with
    // "Need to support non-RSA/EC keys...".
    [[nodiscard]] VerifyResult verifyTls13Signature(int padding, int hashId, std::span<const unsigned char> content,
                                                    std::span<const unsigned char> signature, LogBase &log) const;

    // ECDSA over a digest the caller computed; the signature in DER or as raw r||s.
    [[nodiscard]] VerifyResult verifyEccHash(std::span<const unsigned char> hash, std::span<const unsigned char> signature,
                                             LogBase &log) const;

private:
    bool failLoad(LogBase &log);
    bool loadRawEccScalar(const DataBuffer &scalar, const char *password, LogBase &log);
    bool loadKeyByOid(std::span<const unsigned char> oid, Asn1 &tree, LogBase &log);

    rsa_key *m_rsa = nullptr;
    dsa_key *m_dsa = nullptr;
    _ovEccKey *m_ecc = nullptr;
    _ovEd25519 *m_ed25519 = nullptr;
    orvane::StringBuffer m_keyComment;
    SafeBagAttributes m_bagAttributes;
};

// The digest of a DigestInfo (SEQUENCE { AlgorithmIdentifier, OCTET STRING }) into digest
// (cleared first); false when the DER does not decode, has bytes after it, or holds no digest.
bool unpackCertVerifyAsn(const DataBuffer &der, DataBuffer &digest, LogBase &log);
