// _ovEccKey: object, generation, the public point from k, and the ASN.1, PEM and XML forms.
// Buffers that hold k are secure (wiped on release); k itself never reaches a log.
#include "pk/EccKey.h"

#include <cstring>
#include <new>

#include "crypto/random/PrngFortuna.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/DerXml.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "pk/AsnBuild.h"
#include "pk/EcFast.h"
#include "pk/EccCurveNumbers.h"
#include "pk/Ecdsa.h"
#include "pk/Secp256k1.h"
#include "text/DerToPem.h"

namespace {

constexpr const char *kOidEcPublicKey = "1.2.840.10045.2.1";
// Draws of a private scalar before generation gives up: each draw is refused with a
// probability below one half, so the limit is only reached with a broken source.
constexpr int kMaxScalarDraws = 128;

struct SecureDb : DataBuffer {
    SecureDb() { m_secure = 1; }
};

// Complete SubjectPublicKeyInfo structures with explicit domain parameters (SEC 1
// SpecifiedECDomain, version 1); the key's own point replaces the BIT STRING.
const struct {
    const char *curve;
    const char *base64;
} kExplicitTemplates[] = {
#include "pk/EccExplicitTemplates.inc"
};

// Base-point prefixes that identify a curve written with explicit parameters.
const struct {
    const char *prefix;
    const char *oid;
} kExplicitBasePoints[] = {
    {"046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C2964FE", "1.2.840.10045.3.1.7"},
    {"0400C6858E06B70404E9CD9E3ECB", "1.3.132.0.35"},
    {"04AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859", "1.3.132.0.34"},
    {"0479BE667EF9DCBBAC55A06295CE870B07029BFCD", "1.3.132.0.10"},
};
constexpr uint32_t kMinExplicitBasePointBytes = 20;

Asn1 *ecAlgorithmIdentifier(const char *curveOid)
{
    Asn1 *alg = Asn1::newSequence();
    if (!asnAddPart(alg, Asn1::newOid(kOidEcPublicKey)) || !asnAddPart(alg, Asn1::newOid(curveOid))) {
        if (alg)
            alg->decRefCount();
        return nullptr;
    }
    return alg;
}

bool isSecp256k1(const _ovEccCurve &c) { return c.curveName.equals("secp256k1"); }

bool integerEquals(Asn1 *node, const char *hex)
{
    mp_int v, want;
    return node && node->isInteger() && node->getMpInt(v) && want.loadRadixString(hex, 16) &&
           v.compare(want) == mpEqual;
}

bool octetsEqual(Asn1 *node, const char *hex)
{
    DataBuffer bytes;
    mp_int v, want;
    if (!node || !node->isOctetString() || !node->getContentBytes(bytes) || !want.loadRadixString(hex, 16))
        return false;
    if (bytes.getSize() == 0)
        return want.isZero();
    return v.loadUnsignedBytes(bytes.getData(), bytes.getSize()) && v.compare(want) == mpEqual;
}

// SpecifiedECDomain { version, fieldID { prime-field, p }, curve { a, b, seed? }, G, n, h? }
// against the table's parameters of the named curve.
bool explicitParamsMatch(Asn1 &params, const char *oid, LogBase &log)
{
    _ovEccCurve c;
    LogNull quiet;
    if (!loadCurveByOid(c, oid, quiet))
        return false;
    const char *a = c.aHex.getString();
    mp_int aValue, p;
    if (!c.explicitA) {
        // a = -3 for the NIST curves, 0 for secp256k1
        if (!p.loadRadixString(c.primeHex.getString(), 16))
            return false;
        if (isSecp256k1(c))
            aValue.setDigit(0);
        else if (p.subDigit(3, aValue) != mpOk)
            return false;
    }
    orvane::StringBuffer aHexText;
    if (!c.explicitA) {
        aValue.toRadixString(aHexText, 16);
        a = aHexText.getString();
    }
    Asn1 *field = params.getChild(1);
    Asn1 *curve = params.getChild(2);
    orvane::StringBuffer fieldOid;
    if (!integerEquals(params.getChild(0), "1") || !field || !curve || !field->getChild(0) ||
        !field->getChild(0)->getOidStr(fieldOid) || !fieldOid.equals("1.2.840.10045.1.1") ||
        !integerEquals(field->getChild(1), c.primeHex.getString()) || !octetsEqual(curve->getChild(0), a) ||
        !octetsEqual(curve->getChild(1), c.bHex.getString()) || !integerEquals(params.getChild(4), c.orderHex.getString())) {
        log.logError("Explicit curve parameters differ from the named curve.");
        return false;
    }
    // The cofactor is optional in the structure, but peers refuse keys that leave it out.
    if (!integerEquals(params.getChild(5), "1")) {
        log.logError("Explicit curve parameters differ from the named curve.");
        return false;
    }
    // G in full: uncompressed, both coordinates at the curve size.
    _ovEccPoint g;
    DataBuffer gBytes;
    mp_int gx, gy;
    if (!params.getChild(3)->getContentBytes(gBytes) || gBytes.getSize() != 1 + 2 * c.byteSize ||
        !g.loadEccPoint(gBytes, quiet) || !gx.loadRadixString(c.gxHex.getString(), 16) ||
        !gy.loadRadixString(c.gyHex.getString(), 16) || g.x.compare(gx) != mpEqual || g.y.compare(gy) != mpEqual) {
        log.logError("Explicit curve parameters differ from the named curve.");
        return false;
    }
    return true;
}

}  // namespace

_ovEccKey::~_ovEccKey() { clear(); }

_ovEccKey *_ovEccKey::createNewObject() { return new (std::nothrow) _ovEccKey(); }

void _ovEccKey::clear()
{
    curve.clear();
    publicPoint.clear();
    privateScalar.zero();
    keyKind = kEccPublicKey;
    clearKeyAttributes();
}

void _ovEccKey::copyFrom(const _ovEccKey &other)
{
    if (&other == this)
        return;
    keyKind = other.keyKind;
    other.privateScalar.copyTo(privateScalar);
    curve.copyFrom(other.curve);
    publicPoint.copyFrom(other.publicPoint);
    copyKeyAttributes(other);
}

void _ovEccKey::copyPublicFrom(const _ovEccKey &other)
{
    if (&other == this) {
        privateScalar.zero();
        keyKind = kEccPublicKey;
        return;
    }
    keyKind = kEccPublicKey;
    privateScalar.zero();
    curve.copyFrom(other.curve);
    publicPoint.copyFrom(other.publicPoint);
    copyKeyAttributes(other);
}

bool _ovEccKey::exportPublicPoint(DataBuffer &out, LogBase &log) const
{
    return publicPoint.exportEccPoint(curve.byteSize, out, log);
}

bool eccPrivateScalarBytes(const _ovEccKey &key, unsigned char *out)
{
    const uint32_t size = key.curve.byteSize;
    const uint32_t n = key.privateScalar.unsignedByteCount();
    if (size == 0 || n > size)
        return false;
    std::memset(out, 0, size);
    key.privateScalar.toUnsignedByteArray(out + size - n);
    return true;
}

// ---------------------------------------------------------------- generation

bool generateNewKey_ecc(_ovEccKey &key, const char *curveName, _ovPrng &rng, LogBase &log)
{
    LogContextExitor ctx(log, "generateNewKey_ecc");
    key.clear();
    key.keyKind = kEccPrivateKey;
    if (!loadCurveByName(key.curve, curveName, log)) {
        log.logError("Failed to load curve by name.");
        return false;
    }
    mp_int parsedN;
    const EccCurveNumbers *named = eccNamedCurveNumbers(key.curve);
    if (!named && !parsedN.loadRadixString(key.curve.orderHex.getString(), 16)) {
        log.logError("Big integer calculations failed.");
        return false;
    }
    const mp_int &n = named ? named->n : parsedN;
    unsigned char k[kEccMaxCoordinateBytes];
    const bool drawn = eccDrawScalar(n, key.curve.byteSize, rng, k, log) &&
                       key.privateScalar.loadUnsignedBytes(k, key.curve.byteSize);
    secureWipe(k, sizeof k);
    if (!drawn) {
        key.privateScalar.zero();
        return false;
    }
    return genPubKey(key, log);
}

bool eccDrawScalar(const mp_int &n, uint32_t size, _ovPrng &rng, unsigned char *out, LogBase &log)
{
    return eccDrawScalars(n, size, 1, rng, out, log);
}

bool eccDrawScalars(const mp_int &n, uint32_t size, uint32_t count, _ovPrng &rng, unsigned char *out, LogBase &log)
{
    // Uniform in [1, n-1]: size random bytes cut to the bit length of n, drawn again when not
    // below n. Reducing a wider draw mod n would favour small values. The scalars of a call come
    // from one request; a refused one is drawn again on its own, so each stays the first
    // acceptable value of its own draws: uniform, and independent of the others.
    const int spareBits = (int)(8 * size) - n.bitCount();
    if (size == 0 || size > kEccMaxCoordinateBytes || spareBits < 0 || spareBits > 7 || count == 0 ||
        count > kEccMaxDrawnScalars)
        return false;
    // n as size big-endian bytes: a draw is compared with it byte by byte (both are public-size
    // strings; the draw is kept only when below n and not zero).
    unsigned char nb[kEccMaxCoordinateBytes];
    std::memset(nb, 0, size);
    n.toUnsignedByteArray(nb + size - n.unsignedByteCount());
    const auto acceptable = [&](unsigned char *b) {
        b[0] &= (unsigned char)(0xFF >> spareBits);
        unsigned char any = 0;
        for (uint32_t i = 0; i < size; ++i)
            any |= b[i];
        return any && std::memcmp(b, nb, size) < 0;
    };
    SecureDb bytes, again;
    if (!rng.genRandom(size * count, bytes, log) || bytes.getSize() != size * count) {
        log.logError("Failed to generate random private key.");
        return false;
    }
    for (uint32_t j = 0; j < count; ++j) {
        unsigned char *b = bytes.getData() + (size_t)j * size;
        for (int draw = 1; !acceptable(b); ++draw) {
            again.secureClear();
            if (draw == kMaxScalarDraws || !rng.genRandom(size, again, log) || again.getSize() != size) {
                log.logError("Failed to generate random private key.");
                return false;
            }
            std::memcpy(b, again.getData(), size);
        }
    }
    std::memcpy(out, bytes.getData(), (size_t)size * count);
    return true;
}

bool genPubKey(_ovEccKey &key, LogBase &log)
{
    LogContextExitor ctx(log, "genPubKey");
    _ovEccCurve &c = key.curve;
    const uint32_t size = c.byteSize;
    unsigned char k[kEccMaxCoordinateBytes], x[kEccMaxCoordinateBytes], y[kEccMaxCoordinateBytes];

    if (isSecp256k1(c) && !ecFastPathAvailable()) {
        Word256 kw;
        if (!mpIntToWord256(key.privateScalar, kw))
            return false;
        Secp256k1Point P = secp256k1Generator;
        secp256k1ScalarMult(P, kw);
        secp256k1ToAffine(P);
        secureWipe(&kw, sizeof kw);
        word256ToBytes(P.x, x);
        word256ToBytes(P.y, y);
        key.publicPoint.clear();
        return key.publicPoint.x.loadUnsignedBytes(x, 32) && key.publicPoint.y.loadUnsignedBytes(y, 32) &&
               (key.publicPoint.z.setDigit(1), true);
    }

    EccCurveNumbers scratch;
    LogNull quiet;
    const EccCurveNumbers *cn = eccCurveNumbers(c, scratch, quiet);
    if (!cn) {
        // The texts are read in the order p, n, G, then a.
        mp_int t;
        const bool pointOrOrderBad = !t.loadRadixString(c.primeHex.getString(), 16) ||
                                     !t.loadRadixString(c.orderHex.getString(), 16) ||
                                     !t.loadRadixString(c.gxHex.getString(), 16) ||
                                     !t.loadRadixString(c.gyHex.getString(), 16);
        log.logError(pointOrOrderBad ? "Big integer calculations failed." : "Failed to decode curve A.");
        return false;
    }
    const mp_int &p = cn->p, &n = cn->n;
    // secp256k1 keeps its k as stored (its arithmetic takes any 256-bit value).
    if (!isSecp256k1(c) && key.privateScalar.compare(n) != mpLess &&
        key.privateScalar.mod(n, key.privateScalar) != mpOk) {
        log.logError("Big integer calculations failed.");
        return false;
    }

    bool ok;
    if (ecFastPathAvailable()) {
        ok = eccPrivateScalarBytes(key, k) && ecFastBaseMult(c.id(), k, x, y);
        secureWipe(k, sizeof k);
        if (ok) {
            key.publicPoint.clear();
            ok = key.publicPoint.x.loadUnsignedBytes(x, size) && key.publicPoint.y.loadUnsignedBytes(y, size);
            key.publicPoint.z.setDigit(1);
        }
    } else {
        _ovEccPoint G;
        G.z.setDigit(1);
        ok = cn->gx.copyTo(G.x) == mpOk && cn->gy.copyTo(G.y) == mpOk &&
             pointMultiply(key.privateScalar, G, key.publicPoint, cn->hasA ? &cn->a : nullptr, p, true, log, &n);
    }
    if (!ok)
        log.logError("point multiply failed.");
    return ok;
}

// ---------------------------------------------------------------- ASN.1 writers

bool _ovEccKey::toEccPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPkcs1PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    SecureDb k;
    if (!privateScalar.toUnsignedBytes(k) || k.getSize() == 0) {
        log.logError("k is empty");
        return false;
    }
    AsnRef seq(Asn1::newSequence());
    bool ok = asnAddPart(seq.p, Asn1::newInteger(1)) && asnAddPart(seq.p, Asn1::newOctetString(k.getData(), k.getSize()));
    if (ok) {
        Asn1 *params = Asn1::newContextSpecificConstructed(0);
        ok = asnAddPart(params, Asn1::newOid(curve.curveOid.getString())) && asnAddPart(seq.p, params);
    }
    if (ok && log.m_options.containsSubstring(kOptEmitEccPkcs1PubKey)) {
        DataBuffer point;
        Asn1 *pub = Asn1::newContextSpecificConstructed(1);
        ok = exportPublicPoint(point, log) && asnAddPart(pub, Asn1::newBitString(point.getData(), point.getSize())) &&
             asnAddPart(seq.p, pub);
    }
    return ok && asnEncodeSecure(seq.p, out, log);
}

bool _ovEccKey::toEccPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPkcs8PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (keyKind != kEccPrivateKey) {
        log.logError("Not a private key.");
        return false;
    }
    SecureDb sec1;
    if (!toEccPkcs1PrivateKeyDer(sec1, log))
        return false;
    AsnRef seq(Asn1::newSequence());
    const bool ok = asnAddPart(seq.p, Asn1::newInteger(0)) &&
                    asnAddPart(seq.p, ecAlgorithmIdentifier(curve.curveOid.getString())) &&
                    asnAddPart(seq.p, Asn1::newOctetString(sec1.getData(), sec1.getSize())) &&
                    appendKeyAttributesAsn(*seq.p, log);
    return ok && asnEncodeSecure(seq.p, out, log);
}

bool _ovEccKey::toEccPrivateKeyPem(bool sec1, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPrivateKeyPem");
    SecureDb der;
    if (!(sec1 ? toEccPkcs1PrivateKeyDer(der, log) : toEccPkcs8PrivateKeyDer(der, log)))
        return false;
    // SEC 1 DER under the PKCS#8 label is refused by strict readers: each form has its own.
    return derToPem(sec1 ? "EC PRIVATE KEY" : "PRIVATE KEY", der.getData(), der.getSize(), out);
}

bool _ovEccKey::toEccPrivateKeyXml(orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPrivateKeyXml");
    out.clear();
    SecureDb der;
    const bool ok = toEccPkcs1PrivateKeyDer(der, log) && out.append("<ECCKeyValue curve=\"") &&
                    out.appendSb(curve.curveName) && out.append("\">") && out.appendBase64(der.getData(), der.getSize()) &&
                    out.append("</ECCKeyValue>");
    if (!ok)
        out.secureClear();
    return ok;
}

bool _ovEccKey::toPublicKeyDer_shortFmt(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPublicKeyDer_shortFmt");
    out.clear();
    out.m_secure = 1;
    DataBuffer point;
    if (!exportPublicPoint(point, log))
        return false;
    AsnRef seq(Asn1::newSequence());
    const bool ok = asnAddPart(seq.p, ecAlgorithmIdentifier(curve.curveOid.getString())) &&
                    asnAddPart(seq.p, Asn1::newBitString(point.getData(), point.getSize()));
    return ok && seq.p->encodeToDer(out, false, log);
}

bool _ovEccKey::toPublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPublicKeyDer");
    out.clear();
    out.m_secure = 1;
    const char *tmpl = nullptr;
    for (const auto &t : kExplicitTemplates)
        if (curve.curveName.equals(t.curve))
            tmpl = t.base64;
    if (!tmpl)
        return toPublicKeyDer_shortFmt(out, log);
    orvane::StringBuffer text;
    DataBuffer der, point;
    text.append(tmpl);
    if (!orvane::StringBuffer::decodeBinary(text, "base64", der, log) || !exportPublicPoint(point, log))
        return false;
    uint32_t consumed = 0;
    AsnRef top(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!top.p)
        return false;
    Asn1 *bits = top.p->getChild(1);
    if (!bits || !bits->isBitString() || !top.p->removeChildAt(1))
        return false;
    return asnAddPart(top.p, Asn1::newBitString(point.getData(), point.getSize())) &&
           top.p->encodeToDer(out, false, log);
}

bool _ovEccKey::toEccPublicKeyPem(bool shortFmt, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPublicKeyPem");
    DataBuffer der;
    if (!(shortFmt ? toPublicKeyDer_shortFmt(der, log) : toPublicKeyDer(der, log)))
        return false;
    return derToPem("PUBLIC KEY", der.getData(), der.getSize(), out);
}

// ---------------------------------------------------------------- ASN.1 readers

bool parseAldId(Asn1 &algId, orvane::StringBuffer &algOid, orvane::StringBuffer &curveOid, LogBase &log)
{
    LogContextExitor ctx(log, "parseAldId");
    algOid.clear();
    curveOid.clear();
    Asn1 *c0 = algId.getChild(0);
    Asn1 *c1 = algId.getChild(1);
    if (!c0 || !c1)
        return false;
    c0->getOidStr(algOid);
    if (!c1->isSequence())
        return c1->getOidStr(curveOid);
    Asn1 *base = c1->getChild(3);
    DataBuffer g;
    if (!base || !base->getContentBytes(g) || g.getSize() < kMinExplicitBasePointBytes)
        return false;
    orvane::StringBuffer hex;
    hex.appendHexBytes(g.getData(), g.getSize(), false);
    for (const auto &bp : kExplicitBasePoints) {
        if (hex.beginsWithNoCase(bp.prefix)) {
            // The base point only names the candidate: every other parameter must be the named
            // curve's too, or a key could bring a curve of its own under a known name.
            if (!explicitParamsMatch(*c1, bp.oid, log))
                return false;
            curveOid.append(bp.oid);
            return true;
        }
    }
    return false;
}

bool _ovEccKey::loadEccPublicAsn(Asn1 &bits, const char *curveOid, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPublicAsn");
    clear();
    if (log.m_verbose)
        log.logData("curveOid", curveOid);
    if (!loadCurveByOid(curve, curveOid, log))
        return false;
    DataBuffer content;
    bits.getContentBytes(content);
    if (log.m_verbose)
        log.logDataInt("dbPubKeySize", (int32_t)content.getSize());
    if (!publicPoint.loadEccPoint(content, log)) {
        log.logError("Failed to load ECC point.");
        return false;
    }
    keyKind = kEccPublicKey;
    return acceptPublicPoint(log);
}

bool _ovEccKey::acceptPublicPoint(LogBase &log)
{
    if (eccPublicPointOnCurve(*this, log))
        return true;
    log.logError("ECC public key is not a point of its curve.");
    log.logData("curveName", curve.curveName.getString());
    clear();
    return false;
}

namespace {

// An AlgorithmIdentifier that must name an EC public key; the curve OID out.
bool parseEcAlgorithm(Asn1 &algId, orvane::StringBuffer &curveOid, LogBase &log)
{
    orvane::StringBuffer algOid;
    if (!parseAldId(algId, algOid, curveOid, log)) {
        log.logError("Failed to parse AlgorithmIdentifier");
        log.logError("Invalid ASN.1 for ECC key.");
        return false;
    }
    if (!algOid.equals(kOidEcPublicKey)) {
        log.logError("Not an ECC key.");
        return false;
    }
    return true;
}

}  // namespace

bool _ovEccKey::loadAnyEccAsn(Asn1 &top, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyEccAsn");
    clear();
    Asn1 *c0 = top.getChild(0);
    if (!c0) {
        log.logError("Invalid ASN.1 for ECC key.");
        return false;
    }
    orvane::StringBuffer curveOid;
    if (c0->isSequence() && !c0->isPrimitive()) {
        if (!parseEcAlgorithm(*c0, curveOid, log))
            return false;
        Asn1 *c1 = top.getChild(1);
        if (!c1) {
            log.logError("Invalid ASN.1 for ECC key.");
            return false;
        }
        if (!c1->isBitString()) {
            log.logError("Expected an ASN.1 bitstring.");
            return false;
        }
        return loadEccPublicAsn(*c1, curveOid.getString(), log);
    }
    if (c0->isBitString()) {
        log.logError("The ECC curve OID is unknown.");
        log.logError("Invalid ASN.1 for ECC key.");
        return false;
    }
    Asn1 *c1 = top.getChild(1);
    if (!c1) {
        log.logError("Invalid ASN.1 for ECC key.");
        return false;
    }
    if (!c1->isSequence() || c1->isPrimitive())
        return loadEccPrivateDer(*this, top, "", log);
    if (!parseEcAlgorithm(*c1, curveOid, log))
        return false;
    Asn1 *c2 = top.getChild(2);
    if (!c2 || !c2->isOctetString()) {
        log.logError("Invalid ASN.1 for ECC key.");
        return false;
    }
    SecureDb inner;
    c2->getContentBytes(inner);
    uint32_t consumed = 0;
    AsnRef sec1(Asn1::DecodeToAsn(inner.getData(), inner.getSize(), consumed, log));
    if (!sec1.p || consumed != inner.getSize()) {
        log.logError("Failed to decode ECC key ASN.1");
        return false;
    }
    return loadEccPrivateDer(*this, *sec1.p, curveOid.getString(), log);
}

bool loadEccPrivateDer(_ovEccKey &key, Asn1 &node, const char *outerCurveOid, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPrivateDer");
    key.clear();
    bool ok = false;
    int32_t version = 0;
    Asn1 *v = node.isSequence() ? node.getChild(0) : nullptr;
    Asn1 *kNode = node.isSequence() ? node.getChild(1) : nullptr;
    if (v && v->isInteger() && v->getIntValue(version) && version == 1 && kNode) {
        if (!kNode->isOctetString()) {
            log.logError("Did not get octets for K");
        } else {
            SecureDb k;
            kNode->getContentBytes(k);
            if (k.getSize() == 0)
                log.logError("Failed to get K bytes");
            else if (!key.privateScalar.loadUnsignedBytes(k.getData(), k.getSize()))
                log.logError("Failed to parse K");
            else
                ok = true;
        }
    }
    bool haveCurve = false, havePoint = false;
    const int count = ok ? node.numChildren() : 0;
    for (int i = 2; ok && i < count && !(haveCurve && havePoint); ++i) {
        Asn1 *wrapper = node.getChild(i);
        Asn1 *item = wrapper && !wrapper->isPrimitive() ? wrapper->getChild(0) : nullptr;
        if (!item)
            break;
        if (item->isOid() && !haveCurve) {
            orvane::StringBuffer oid;
            item->getOidStr(oid);
            if (log.m_verbose)
                log.logData("curveOid", oid.getString());
            if (!loadCurveByOid(key.curve, oid.getString(), log)) {
                log.logError("Failed to load curve by OID.");
                break;
            }
            haveCurve = true;
        } else if (item->isBitString() && !havePoint) {
            DataBuffer content;
            item->getContentBytes(content);
            if (!key.publicPoint.loadEccPoint(content, log)) {
                log.logError("Failed to load ECC point.");
                break;
            }
            havePoint = true;
        }
    }
    if (ok && !havePoint && log.m_verbose)
        log.logError("No public key bits found (this is not an error)");
    if (ok && !haveCurve) {
        if (outerCurveOid && *outerCurveOid) {
            log.logData("passedInCurveOid", outerCurveOid);
            haveCurve = loadCurveByOid(key.curve, outerCurveOid, log);
            if (!haveCurve)
                log.logData("oidNotFound", outerCurveOid);
        }
        if (!haveCurve) {
            log.logError("curve OID not found.");
            ok = false;
        }
    }
    if (ok && !havePoint) {
        if (log.m_verbose)
            log.logInfo("computing the public key...");
        ok = genPubKey(key, log);
    } else if (ok && !key.acceptPublicPoint(log)) {
        return false;
    }
    if (!ok) {
        key.clear();
        log.logError("Invalid ASN.1 for ECC private key.");
        return false;
    }
    if (log.m_verbose)
        log.logInfo("ECC parsing success.");
    key.keyKind = kEccPrivateKey;
    return true;
}

bool _ovEccKey::loadEccDerInner(Asn1 &top, LogBase &log) { return loadAnyEccAsn(top, log); }

bool _ovEccKey::loadEccDer(const DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccDer");
    clear();
    uint32_t consumed = 0;
    AsnRef top(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    // Bytes after the key are refused: a key is one DER element.
    if (!top.p || consumed != der.getSize()) {
        log.logError("Failed to decode ECC key ASN.1");
        return false;
    }
    return loadEccDerInner(*top.p, log);
}

bool _ovEccKey::loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clear();
    if (xml.hasChildWithTag("*:PublicKey")) {
        orvane::StringBuffer uri, b64;
        xml.getChildAttrValue("*:NamedCurve", "URI", uri);
        if (uri.beginsWith("urn:oid:")) {
            orvane::StringBuffer rest;
            rest.append(uri.getString() + 8);
            uri.setString(rest.getString());
        }
        xml.getChildContent("*:PublicKey", b64);
        DataBuffer point;
        if (!orvane::StringBuffer::decodeBinary(b64, "base64", point, log))
            return false;
        return loadSshPubKey(uri.getString(), point.getData(), point.getSize(), log);
    }
    orvane::StringBuffer text;
    text.setSecure(true);
    xml.getContentSb(text);
    SecureDb der;
    const bool decoded = orvane::StringBuffer::decodeBinary(text, "base64", der, log);
    text.secureClear();
    if (!decoded)
        return false;
    return loadEccDer(der, log);
}
