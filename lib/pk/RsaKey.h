// rsa_key: one RSA key (public, or private with its CRT values) and its conversions from and
// to JWK, XML RSAKeyValue, PKCS#1, PKCS#8 and SubjectPublicKeyInfo DER, PEM and the SSH
// fingerprint line. The numbers are wiped when the key is cleared or destroyed.
#pragma once
#include <atomic>
#include <cstdint>

#include "pk/KeyBase.h"
#include "pk/mp_int.h"

class Asn1;
class ClsJsonObject;
class ClsXml;
class DataBuffer;
class RsaOpCache;
class LogBase;
namespace orvane {
class StringBuffer;
}

// What an RSASSA-PSS key with parameters may sign (RFC 4055 3.3): only PSS, with its hash, MGF1
// over its MGF hash, and salts of at least its salt length. Unset for rsaEncryption keys and for
// PSS keys without parameters.
struct RsaPssRestriction {
    bool present = false;
    int hashId = 0;  // hash registry ids
    int mgfHashId = 0;
    int minSaltLen = 0;
};

class rsa_key : public _ovKeyBase {
public:
    rsa_key() = default;
    ~rsa_key() override;
    rsa_key(const rsa_key &) = delete;
    rsa_key &operator=(const rsa_key &) = delete;
    static rsa_key *createNewObject();

    void clear();
    void copyFrom(const rsa_key &other);
    // Clears, then takes n and e of other (a public key even when other is private); false, with
    // the key cleared, when they fail checkKeyNumbers.
    bool copyPublicFrom(const rsa_key &other, LogBase &log);
    // Clears, then sets a public key from its numbers (as an SSH "ssh-rsa" blob carries them);
    // false, with the key cleared, when they fail checkKeyNumbers.
    bool loadPublicNumbers(const mp_int &modulus, const mp_int &exponent, LogBase &log);
    int getModulusBits() const;
    void setModulusBits(int bits) { modulusBits = bits; }

    // ---- Loading ----
    bool loadAnyJwk_rsa(ClsJsonObject &jwk, LogBase &log);
    bool loadAnyXml(ClsXml &xml, LogBase &log);
    bool loadRsaDer(const DataBuffer &der, LogBase &log);
    bool loadRsaPkcs1Asn(Asn1 &node, LogBase &log);
    bool loadRsaPkcs8Asn(Asn1 &node, LogBase &log);

    // ---- Export (DER outputs are wiped first and marked secure) ----
    bool toRsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPkcs1PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPrivateKeyPem(bool pkcs1, orvane::StringBuffer &out, LogBase &log);
    bool toRsaPublicKeyPem(bool pkcs1, orvane::StringBuffer &out, LogBase &log);
    bool toRsaPrivateKeyXml(orvane::StringBuffer &out, LogBase &log);
    bool sshKeyFingerprintLine(orvane::StringBuffer &out);

    bool isPrivate() const { return isPrivateFlag == 1; }
    // Read from the parameters of an RSASSA-PSS key; kept by the copies, public ones included.
    const RsaPssRestriction &pssRestriction() const { return pssLimits; }
    // The public numbers. The private ones are read only by the RSA engine and the exporters.
    const mp_int &modulus() const { return n; }
    const mp_int &publicExponent() const { return e; }
    // Modulus length in bytes (k): every signature and ciphertext has exactly this length.
    uint32_t modulusBytes() const { return n.unsignedByteCount(); }

    // Checks the numbers as every loader does before it reports success: n odd and above 1, e odd,
    // at least 3 and below n; for a private key also p != q, p q = n, e dP = 1 mod (p - 1),
    // e dQ = 1 mod (q - 1), dP and dQ equal to d reduced, and qInv q = 1 mod p. A key that fails
    // would encrypt to its own plaintext (e = 1), have no inverse (even e) or sign wrongly, and
    // one wrong CRT signature gives the factors away. Logs the first failure.
    bool checkKeyNumbers(LogBase &log) const;

private:
    friend struct RsaKeyNumbers;  // the RSA engine's read access (RsaOps.cpp)
    friend bool computeRsaCrtValues(const mp_int &p, const mp_int &q, uint32_t e, const mp_int &d,
                                    const mp_int &qInv, rsa_key &key);
    Asn1 *pkcs1PrivateAsn() const;
    Asn1 *pkcs1PublicAsn() const;
    // Runs checkKeyNumbers after a load; clears the key when it fails.
    bool acceptLoaded(LogBase &log);

    int modulusBits = 0;  // 0: the bit count of n
    int isPrivateFlag = 0;  // 1 when d, p, q, dP, dQ and qInv are all present
    RsaPssRestriction pssLimits;
    mp_int e;
    mp_int n;
    mp_int d;
    mp_int p;
    mp_int q;
    mp_int dP;
    mp_int dQ;
    mp_int qInv;

    // Montgomery contexts and the blinding pair of the operations (RsaOps.cpp), made on first
    // use; each use checks them against the numbers above, so a changed key rebuilds them.
    mutable std::atomic<RsaOpCache *> opCache{nullptr};
};

// Frees a key's operation cache (wiping it); null does nothing.
void rsaReleaseOpCache(RsaOpCache *cache);

// Fills the key from p, q, e, d and qInv, computing n, dP and dQ; false (the key cleared) when the
// numbers do not make a consistent key.
bool computeRsaCrtValues(const mp_int &p, const mp_int &q, uint32_t e, const mp_int &d, const mp_int &qInv,
                         rsa_key &key);
bool loadJwkBignum(ClsJsonObject &jwk, const char *name, mp_int &out, LogBase &log);
bool loadXmlBignum(ClsXml &xml, const char *tag, mp_int &out, LogBase &log);
// SSH mpint: 4-byte length, then (bitCount + 8) / 8 bytes, most significant first.
bool appendSshMpInt(const mp_int &v, DataBuffer &out);
