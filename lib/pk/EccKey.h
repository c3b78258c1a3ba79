// _ovEccKey: a named curve, a public point and, for a private key, the scalar k. Generation,
// the public point from k, and every form of the key: SEC 1, PKCS#8, SubjectPublicKeyInfo
// (named curve and explicit parameters), PEM, XML (EccKey.cpp); raw scalar and point, JWK, the
// SSH blob and fingerprint line, PuTTY and OpenSSH private parts (EccKeyForms.cpp).
// k is wiped when the key is cleared or destroyed and never logged.
#pragma once
#include <cstdint>

#include "pk/EccCurve.h"
#include "pk/EccPoint.h"
#include "pk/KeyBase.h"
#include "pk/mp_int.h"

class Asn1;
class ClsJsonObject;
class ClsXml;
class DataBuffer;
class LogBase;
class _ovPrng;
namespace orvane {
class StringBuffer;
}

enum EccKeyKind : uint32_t { kEccPublicKey = 0, kEccPrivateKey = 1 };

// Option keyword: the SEC 1 writer also emits the [1] public key.
constexpr const char *kOptEmitEccPkcs1PubKey = "EMIT_ECC_PKCS1_PUBKEY";
// Layout boundary of the private blob that comes with a PuTTY or OpenSSH key.
constexpr uint32_t kEccOpenSshPrivateBlobMin = 57;

class _ovEccKey : public _ovKeyBase {
public:
    _ovEccKey() = default;
    ~_ovEccKey() override;
    _ovEccKey(const _ovEccKey &) = delete;
    _ovEccKey &operator=(const _ovEccKey &) = delete;

    static _ovEccKey *createNewObject();
    void clear();
    void copyFrom(const _ovEccKey &other);
    // The curve, point and attributes of other, as a public key.
    void copyPublicFrom(const _ovEccKey &other);

    uint32_t getKeyKind() const { return keyKind; }
    bool isPrivate() const { return keyKind == kEccPrivateKey; }
    const _ovEccCurve &getCurve() const { return curve; }
    const _ovEccPoint &getPublicPoint() const { return publicPoint; }
    // byteSize × 8 (secp521r1 reports 528).
    int getCurveBits() const { return (int)curve.byteSize * 8; }
    bool exportPublicPoint(DataBuffer &out, LogBase &log) const;

    // ---- Generation ----
    friend bool generateNewKey_ecc(_ovEccKey &key, const char *curveName, _ovPrng &rng, LogBase &log);
    friend bool genPubKey(_ovEccKey &key, LogBase &log);

    // ---- ASN.1 forms ----
    bool toEccPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toEccPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toEccPrivateKeyPem(bool sec1, orvane::StringBuffer &out, LogBase &log);
    bool toEccPrivateKeyXml(orvane::StringBuffer &out, LogBase &log);
    bool toPublicKeyDer(DataBuffer &out, LogBase &log);
    bool toPublicKeyDer_shortFmt(DataBuffer &out, LogBase &log);
    bool toEccPublicKeyPem(bool shortFmt, orvane::StringBuffer &out, LogBase &log);
    bool loadAnyEccAsn(Asn1 &top, LogBase &log);
    // Decodes DER and loads it through loadAnyEccAsn.
    bool loadEccDer(const DataBuffer &der, LogBase &log);
    friend bool loadEccPrivateDer(_ovEccKey &key, Asn1 &node, const char *outerCurveOid, LogBase &log);
    bool loadAnyXml(ClsXml &xml, LogBase &log);

    // ---- Raw, JWK and SSH forms ----
    bool loadEccPrivateRaw(const unsigned char *bytes, uint32_t n, bool secp256k1, LogBase &log);
    bool _loadEccPublicRaw(const unsigned char *bytes, uint32_t n, LogBase &log);
    bool loadAnyJwk_ecc(ClsJsonObject &jwk, LogBase &log);
    // The public JWK ({"kty":"EC","crv":...,"x":...,"y":...}); with includePrivate also "d".
    bool toJwk(bool includePrivate, orvane::StringBuffer &out, LogBase &log);
    friend bool toSshPublicKeyBlob(const _ovEccKey &key, DataBuffer &out, LogBase &log);
    bool sshKeyFingerprintLine(orvane::StringBuffer &out, LogBase &log);
    bool loadSshPubKey(const char *curveName, const unsigned char *point, uint32_t n, LogBase &log);
    bool loadPrivateFromPuttySsh(const char *curveName, const DataBuffer &publicPoint, DataBuffer &privateBlob,
                                 LogBase &log);
    // The OpenSSH private section of this key (key type, curve id, Q, k as an SSH mpint), as the
    // reader above takes it; false for curves without an SSH form.
    bool toOpenSshPrivateBlob(DataBuffer &out, LogBase &log);
    // The PuTTY private blob: k as one SSH mpint.
    bool toPuttyPrivateBlob(DataBuffer &out, LogBase &log);

    // ---- For the signature and key-agreement code ----
    const mp_int &scalar() const { return privateScalar; }

private:
    friend bool eccPrivateScalarBytes(const _ovEccKey &key, unsigned char *out);
    // Every loader that reads a public point ends here: a point off its curve (or with a
    // coordinate not below p) clears the key, so no key object ever holds one.
    bool acceptPublicPoint(LogBase &log);
    bool loadEccPublicAsn(Asn1 &spki, const char *curveOid, LogBase &log);
    bool loadEccDerInner(Asn1 &top, LogBase &log);

    uint32_t keyKind = kEccPublicKey;
    _ovEccCurve curve;
    _ovEccPoint publicPoint;
    mp_int privateScalar;
};

bool generateNewKey_ecc(_ovEccKey &key, const char *curveName, _ovPrng &rng, LogBase &log);
bool genPubKey(_ovEccKey &key, LogBase &log);
bool loadEccPrivateDer(_ovEccKey &key, Asn1 &node, const char *outerCurveOid, LogBase &log);
bool toSshPublicKeyBlob(const _ovEccKey &key, DataBuffer &out, LogBase &log);
bool parseAldId(Asn1 &algId, orvane::StringBuffer &algOid, orvane::StringBuffer &curveOid, LogBase &log);
// A scalar uniform in [1, n-1] as size big-endian bytes, from rng (the draw rule of key
// generation and of the ECDSA nonce). False, logged, when the generator fails.
bool eccDrawScalar(const mp_int &n, uint32_t size, _ovPrng &rng, unsigned char *out, LogBase &log);
// Scalars one eccDrawScalars call may draw.
constexpr uint32_t kEccMaxDrawnScalars = 12;
// count such scalars at once, each size bytes, one after the other in out (at most
// kEccMaxDrawnScalars): one request to rng for all of them, each kept by the same rule.
bool eccDrawScalars(const mp_int &n, uint32_t size, uint32_t count, _ovPrng &rng, unsigned char *out,
                    LogBase &log);
// k left-padded to the curve's byteSize; false when k does not fit.
bool eccPrivateScalarBytes(const _ovEccKey &key, unsigned char *out);
