// dsa_key: one DSA key (domain parameters p, q, g, public y, optional private x) and its forms:
// JWK, XML, PKCS#1-style and PKCS#8 private DER, SubjectPublicKeyInfo, PEM, the ssh-dss blob and
// its fingerprint line. The numbers are private and wiped when the key is cleared or destroyed.
// The signature checks (ssh-dss, DER, the equation) are below the class.
#pragma once
#include <cstdint>
#include <span>

#include "pk/KeyBase.h"
#include "pk/SignatureKeys.h"
#include "pk/mp_int.h"

class Asn1;
class ClsJsonObject;
class ClsXml;
class DataBuffer;
class LogBase;
namespace orvane {
class StringBuffer;
}

class dsa_key : public _ovKeyBase {
public:
    // q's size in bytes unless a JWK says otherwise ("qord").
    enum : int { kDefaultQBytes = 20 };

    dsa_key() = default;
    ~dsa_key() override;
    dsa_key(const dsa_key &) = delete;
    dsa_key &operator=(const dsa_key &) = delete;
    static dsa_key *createNewObject();

    void clear();
    void copyFrom(const dsa_key &other);
    // p, q, g and y of other, as a public key.
    void copyPublicFrom(const dsa_key &other);

    // ---- Loading ----
    bool loadAnyJwk_dsa(ClsJsonObject &jwk, LogBase &log);
    bool loadAnyXml(ClsXml &xml, LogBase &log);
    bool loadDsaPkcs1Asn(Asn1 &node, LogBase &log);
    bool loadDsaPkcs8Asn(Asn1 &node, LogBase &log);
    // The RFC 4253 "ssh-dss" public key blob: string "ssh-dss", mpint p, q, g, y, nothing after.
    bool loadSshDssBlob(std::span<const unsigned char> blob, LogBase &log);

    // ---- Export (DER outputs are wiped first and marked secure) ----
    bool toDsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toDsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toDsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toDsaPrivateKeyPem(bool pkcs1, orvane::StringBuffer &out, LogBase &log);
    bool toDsaPublicKeyPem(orvane::StringBuffer &out, LogBase &log);
    bool toDsaPrivateKeyXml(bool privateForm, orvane::StringBuffer &out, LogBase &log);
    // The ssh-dss public key blob.
    bool toSshDssBlob(DataBuffer &out) const;
    // "ssh-dss <bits of p> <md5 of the blob as lower-case hex pairs joined by ':'>"; true.
    bool sshKeyFingerprintLine(orvane::StringBuffer &out);

    // A new key counts as private until cleared; a loaded one when it has x.
    bool isPrivate() const { return privateFlag == 1; }
    int qSizeBytes() const { return qBytes; }
    const mp_int &prime() const { return p; }
    const mp_int &subgroupOrder() const { return q; }
    const mp_int &generator() const { return g; }
    const mp_int &publicValue() const { return y; }
    // Bits of p.
    int bits() const { return p.bitCount(); }

    // The parameters a check or a signature can use: q of 160, 224 or 256 bits, p odd, above q
    // and at most 10,000 bits, g and y in 2..p-1 (x in 1..q-1 for a private key). Logs the first
    // failure.
    bool checkParameters(bool forSigning, LogBase &log) const;

    // (r, s) over a digest; the digest is cut to q's bit length first. A fresh nonce for every
    // signature from the secure random source; false, logged, when the source fails.
    bool signHash(std::span<const unsigned char> hash, mp_int &r, mp_int &s, LogBase &log) const;

private:
    Asn1 *paramsAsn() const;
    Asn1 *pkcs1PrivateAsn() const;

    int privateFlag = 1;
    int qBytes = kDefaultQBytes;
    mp_int p;
    mp_int q;
    mp_int g;
    mp_int y;
    mp_int x;
};

// The DSA equation for (r, s) over a digest, the digest cut to q's bit length (FIPS 186-4):
// Invalid unless 0 < r, s < q and the recovered v equals r; Error for an empty hash or a key
// whose parameters cannot be used.
VerifyResult dsaVerifyHash(const mp_int &r, const mp_int &s, std::span<const unsigned char> hash, const dsa_key &key,
                           LogBase &log);
// A DER SEQUENCE { r, s } over a digest.
VerifyResult dsaVerifyAsnSig(std::span<const unsigned char> sig, std::span<const unsigned char> hash,
                             const dsa_key &key, LogBase &log);
// An SSH signature: the 40 bytes r || s, or string "ssh-dss" and a string of those 40 bytes. The
// signed digest is SHA-1 of the data, or the data itself when hashGiven.
VerifyResult dssVerifySig(const dsa_key &key, std::span<const unsigned char> sig, bool hashGiven,
                          std::span<const unsigned char> data, LogBase &log);
