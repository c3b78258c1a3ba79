// dsa_key: loaders, exporters, the ssh-dss forms, signing, and the three signature checks. Powers
// with the secret x or nonce k run in constant time; the private scalar arithmetic modulo q is
// blinded by a fresh random factor.
#include "pk/DsaKey.h"

#include <new>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "doc/asn1/Asn1.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/AsnBuild.h"
#include "pk/DsaSigCodec.h"
#include "pk/RsaKey.h"
#include "text/DerToPem.h"

namespace {

constexpr const char *kOidDsa = "1.2.840.10040.4.1";
constexpr const char *kSshDss = "ssh-dss";

// Sizes the checks and the signer accept (those of FIPS 186-4, as peers accept them).
enum : int {
    kQBits160 = 160,
    kQBits224 = 224,
    kQBits256 = 256,
    kMaxPBits = 10000,
};
// ssh-dss signatures: r and s of 20 bytes each.
enum : uint32_t { kSshDssHalf = 20 };
// Nonce draws before signing gives up (each fails only with probability about 2^-150).
enum : int { kSignRounds = 32 };
// Elements of Dss-Parms (p, q, g) and of the traditional private key (version, p, q, g, y, x).
enum : int { kDssParmsElements = 3, kTraditionalElements = 6 };

struct SecureDb : DataBuffer {
    SecureDb() { m_secure = 1; }
};

// An INTEGER child as an mp_int; false when missing or not an INTEGER.
bool intChild(Asn1 &node, int i, mp_int &out)
{
    Asn1 *c = node.getChild(i);
    return c && c->isInteger() && c->getMpInt(out);
}

// Dss-Parms ::= SEQUENCE { p INTEGER, q INTEGER, g INTEGER }
enum class DssParmsStatus { Ok, NotDssParms, BadNumber };

// Read whole: a fourth element, or a stray byte after g that the lenient tree reader passes over,
// makes another structure, and peers refuse it too.
DssParmsStatus readDssParms(Asn1 *params, mp_int &p, mp_int &q, mp_int &g)
{
    if (!params || !params->isSequence() || params->numChildren() != kDssParmsElements || !params->contentReadWhole())
        return DssParmsStatus::NotDssParms;
    if (!intChild(*params, 0, p) || !intChild(*params, 1, q) || !intChild(*params, 2, g))
        return DssParmsStatus::BadNumber;
    return DssParmsStatus::Ok;
}

const char *dssParmsStatusText(DssParmsStatus s)
{
    switch (s) {
    case DssParmsStatus::Ok: return "The DSA parameters are well formed.";
    case DssParmsStatus::NotDssParms: return "Invalid PKCS8 ASN.1 for DSA key";
    case DssParmsStatus::BadNumber: return "Failed to parse DSS param bignums";
    }
    return "Invalid PKCS8 ASN.1 for DSA key";
}

// The digest as a number, cut to q's bit length: its leftmost bitCount(q) bits.
bool truncatedHash(std::span<const unsigned char> hash, const mp_int &q, mp_int &h)
{
    const uint64_t qBits = (uint64_t)q.bitCount();
    if (!h.loadUnsignedBytes(hash.data(), (uint32_t)hash.size()))
        return false;
    const uint64_t hBits = 8 * (uint64_t)hash.size();
    if (hBits > qBits && h.divPow2((int)(hBits - qBits), h, nullptr) != mpOk)
        return false;
    return true;
}

// a^-1 mod q for prime q in constant time (a^(q-2)).
// A private key's stored y must be the one x gives: a key whose halves disagree would sign with
// one key and be checked with another, and its forms that derive y would be a different key.
bool publicMatchesPrivate(const mp_int &p, const mp_int &g, const mp_int &x, const mp_int &y, LogBase &log)
{
    mp_int derived;
    if (p.isZero() || g.expModConstTime(x, p, derived) != mpOk || derived.compare(y) != mpEqual) {
        log.logError("The DSA public value does not belong to the private key.");
        return false;
    }
    return true;
}

// Every written form carries p, q, g, y (and x) as positive INTEGERs; a key outside 1 < g < p,
// 1 < y < p (or with a zero q) signs and verifies nothing and cannot be written back. y = 1 is
// the public value of x = 0.
bool domainInRange(const mp_int &p, const mp_int &q, const mp_int &g, const mp_int &y, LogBase &log)
{
    if (p.isZero() || q.isZero() || g.compareDigit(1) != mpGreater || g.compare(p) != mpLess ||
        y.compareDigit(1) != mpGreater || y.compare(p) != mpLess) {
        log.logError("The DSA key parameters are out of range.");
        return false;
    }
    return true;
}

bool invertModPrime(const mp_int &a, const mp_int &q, mp_int &out)
{
    mp_int e;
    return q.copyTo(e) == mpOk && e.subDigit(2, e) == mpOk && a.expModConstTime(e, q, out) == mpOk;
}

// A uniform value in [1, q-1]: 64 more random bits than q has, reduced modulo q - 1, plus one.
bool randomBelowQ(const mp_int &q, mp_int &out, LogBase &log)
{
    const uint32_t n = (uint32_t)(q.bitCount() + 7) / 8 + 8;
    SecureDb bytes;
    if (!appendRandomBytesLogged(n, bytes, log))
        return false;
    mp_int qm1, v;
    bool ok = q.copyTo(qm1) == mpOk && qm1.subDigit(1, qm1) == mpOk &&
              v.loadUnsignedBytes(bytes.getData(), bytes.getSize()) && v.mod(qm1, v) == mpOk &&
              v.addDigit(1, out) == mpOk;
    return ok;
}

}  // namespace

dsa_key::~dsa_key() { clear(); }

dsa_key *dsa_key::createNewObject() { return new (std::nothrow) dsa_key(); }

void dsa_key::clear()
{
    for (mp_int *v : {&p, &q, &g, &y, &x})
        v->zero();
    privateFlag = 0;
    qBytes = kDefaultQBytes;
    clearKeyAttributes();
}

void dsa_key::copyFrom(const dsa_key &other)
{
    if (&other == this)
        return;
    privateFlag = other.privateFlag;
    qBytes = other.qBytes;
    other.p.copyTo(p);
    other.q.copyTo(q);
    other.g.copyTo(g);
    other.y.copyTo(y);
    other.x.copyTo(x);
    copyKeyAttributes(other);
}

void dsa_key::copyPublicFrom(const dsa_key &other)
{
    if (&other != this)
        copyFrom(other);
    x.zero();
    privateFlag = 0;
}

// ---------------------------------------------------------------- loading

bool dsa_key::loadAnyJwk_dsa(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk_dsa");
    clear();
    const bool ok = loadJwkBignum(jwk, "p", p, log) && loadJwkBignum(jwk, "q", q, log) &&
                    loadJwkBignum(jwk, "g", g, log) && loadJwkBignum(jwk, "y", y, log);
    LogNull quiet;
    qBytes = jwk.hasMember("qord", quiet) ? jwk.intOf("qord", quiet) : kDefaultQBytes;
    privateFlag = 0;
    if (!ok || !domainInRange(p, q, g, y, log)) {
        clear();
        return false;
    }
    if (jwk.hasMember("x", quiet)) {
        privateFlag = 1;
        if (!loadJwkBignum(jwk, "x", x, log)) {
            privateFlag = 0;
            x.zero();
        } else if (!publicMatchesPrivate(p, g, x, y, log)) {
            clear();
            return false;
        }
    }
    return true;
}

bool dsa_key::loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clear();
    if (!loadXmlBignum(xml, "*:P", p, log)) {
        log.logError("Unable to find P");
        clear();
        return false;
    }
    if (!loadXmlBignum(xml, "*:Q", q, log) || !loadXmlBignum(xml, "*:G", g, log) ||
        !loadXmlBignum(xml, "*:Y", y, log) || !domainInRange(p, q, g, y, log)) {
        clear();
        return false;
    }
    if (xml.tagMatches("*:DSAKeyValue", true) || xml.hasChildWithTag("*:X")) {
        if (loadXmlBignum(xml, "*:X", x, log))
            privateFlag = 1;
        else
            x.zero();
        if (privateFlag == 1 && !publicMatchesPrivate(p, g, x, y, log)) {
            clear();
            return false;
        }
    }
    return true;
}

bool dsa_key::loadDsaPkcs1Asn(Asn1 &node, LogBase &log)
{
    LogContextExitor ctx(log, "loadDsaPkcs1Asn");
    // Read whole, as Dss-Parms are: a stray byte after x is refused, not passed over.
    if (!node.isSequence() || node.numChildren() != kTraditionalElements || !node.contentReadWhole()) {
        log.logError("Invalid ASN.1 for DSA key");
        return false;
    }
    if (!intChild(node, 1, p) || !intChild(node, 2, q) || !intChild(node, 3, g) || !intChild(node, 4, y) ||
        !intChild(node, 5, x)) {
        log.logError("Failed to parse DSA bignums");
        clear();
        return false;
    }
    if (!domainInRange(p, q, g, y, log) || !publicMatchesPrivate(p, g, x, y, log)) {
        clear();
        return false;
    }
    qBytes = kDefaultQBytes;
    privateFlag = 1;
    return true;
}

bool dsa_key::loadDsaPkcs8Asn(Asn1 &node, LogBase &log)
{
    LogContextExitor ctx(log, "loadDsaPkcs8Asn");
    clear();
    Asn1 *c0 = node.getChild(0);
    if (!c0) {
        log.logError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    const bool isPublic = c0->isSequence();
    Asn1 *alg = isPublic ? c0 : node.getChild(1);
    Asn1 *keyData = isPublic ? node.getChild(1) : node.getChild(2);
    Asn1 *oid = alg ? alg->getChild(0) : nullptr;
    orvane::StringBuffer oidText;
    if (!oid || !oid->isOid() || !oid->getOidStr(oidText) || !keyData) {
        log.logError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    if (!oidText.equals(kOidDsa)) {
        log.logError("The OID is not for DSA.");
        return false;
    }
    const DssParmsStatus st = readDssParms(alg->getChild(1), p, q, g);
    if (st != DssParmsStatus::Ok) {
        log.logError(dssParmsStatusText(st));
        clear();
        return false;
    }
    qBytes = kDefaultQBytes;
    if (isPublic) {
        if (!keyData->isBitString() || !keyData->getMpIntFromBitString(y, log) || y.isZero()) {
            log.logError("Failed to parse DSA public key from bitstring.");
            clear();
            return false;
        }
        if (!domainInRange(p, q, g, y, log)) {
            clear();
            return false;
        }
        privateFlag = 0;
        return true;
    }
    // The key is the DER INTEGER x inside the OCTET STRING (as every peer writes it); a bare
    // magnitude of x, as older files of ours hold it, is read too.
    SecureDb content;
    if (!keyData->isOctetString() || !keyData->getContentBytes(content) || content.getSize() == 0) {
        log.logError("Failed to parse DSA private key from octet string.");
        clear();
        return false;
    }
    bool haveX = false;
    {
        LogNull quiet;
        uint32_t consumed = 0;
        AsnRef inner(Asn1::DecodeToAsn(content.getData(), content.getSize(), consumed, quiet));
        haveX = inner.p && consumed == content.getSize() && inner.p->isInteger() && inner.p->getMpInt(x);
    }
    if (!haveX && !x.loadUnsignedBytes(content.getData(), content.getSize())) {
        log.logError("Failed to parse DSA private key from octet string.");
        clear();
        return false;
    }
    privateFlag = 1;
    // y = g^x mod p; x is secret.
    if (p.isZero() || g.expModConstTime(x, p, y) != mpOk) {
        log.logError("Failed to parse DSA private key from octet string.");
        clear();
        return false;
    }
    if (!domainInRange(p, q, g, y, log)) {
        clear();
        return false;
    }
    return true;
}

bool dsa_key::loadSshDssBlob(std::span<const unsigned char> blob, LogBase &log)
{
    LogContextExitor ctx(log, "loadSshDssBlob");
    clear();
    ByteCursor c(blob);
    ByteCursor type;
    if (!c.prefixed32(type) || type.remaining() != 7 || !type.consumeIf(kSshDss, 7)) {
        log.logError("Expected ssh-dss");
        return false;
    }
    for (mp_int *v : {&p, &q, &g, &y}) {
        ByteCursor field;
        uint8_t first = 0;
        // An mpint with its top bit set is negative: no parameter is.
        if (!c.prefixed32(field) || (field.peek(first) && (first & 0x80)) ||
            !v->loadUnsignedBytes(field.data(), (uint32_t)field.remaining())) {
            log.logError("Failed to get DSS key component values.");
            clear();
            return false;
        }
    }
    if (!c.empty()) {
        log.logError("Failed to get DSS key component values.");
        clear();
        return false;
    }
    if (!domainInRange(p, q, g, y, log)) {
        clear();
        return false;
    }
    privateFlag = 0;
    return true;
}

// ---------------------------------------------------------------- export

Asn1 *dsa_key::paramsAsn() const
{
    Asn1 *seq = Asn1::newSequence();
    if (seq && asnAddPart(seq, Asn1::newMpInt(p)) && asnAddPart(seq, Asn1::newMpInt(q)) &&
        asnAddPart(seq, Asn1::newMpInt(g)))
        return seq;
    if (seq)
        seq->decRefCount();
    return nullptr;
}

Asn1 *dsa_key::pkcs1PrivateAsn() const
{
    Asn1 *seq = Asn1::newSequence();
    bool ok = seq && asnAddPart(seq, Asn1::newInteger(0));
    for (const mp_int *v : {&p, &q, &g, &y, &x})
        ok = ok && asnAddPart(seq, Asn1::newMpInt(*v));
    if (!ok && seq) {
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

namespace {

Asn1 *dsaAlgorithmIdentifier(Asn1 *params)
{
    Asn1 *alg = Asn1::newSequence();
    if (alg && asnAddPart(alg, Asn1::newOid(kOidDsa)) && asnAddPart(alg, params))
        return alg;
    if (alg)
        alg->decRefCount();
    return nullptr;
}

}  // namespace

bool dsa_key::toDsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPkcs1PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (privateFlag != 1) {
        log.logError("Not a private key.");
        return false;
    }
    AsnRef seq(pkcs1PrivateAsn());
    return asnEncodeSecure(seq.p, out, log);
}

bool dsa_key::toDsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPkcs8PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (privateFlag != 1) {
        log.logError("Not a private key.");
        return false;
    }
    SecureDb xDer;
    {
        AsnRef xInt(Asn1::newMpInt(x));
        if (!asnEncodeSecure(xInt.p, xDer, log))
            return false;
    }
    AsnRef seq(Asn1::newSequence());
    bool ok = seq.p && asnAddPart(seq.p, Asn1::newInteger(0)) && asnAddPart(seq.p, dsaAlgorithmIdentifier(paramsAsn())) &&
              asnAddPart(seq.p, Asn1::newOctetString(xDer.getData(), xDer.getSize()));
    ok = ok && appendKeyAttributesAsn(*seq.p, log);
    return ok && asnEncodeSecure(seq.p, out, log);
}

bool dsa_key::toDsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPkcs8PublicKeyDer");
    DataBuffer yDer;
    {
        AsnRef yInt(Asn1::newMpInt(y));
        if (!yInt.p || !yInt.p->encodeToDer(yDer, false, log))
            return false;
    }
    AsnRef seq(Asn1::newSequence());
    const bool ok = seq.p && asnAddPart(seq.p, dsaAlgorithmIdentifier(paramsAsn())) &&
                    asnAddPart(seq.p, Asn1::newBitString(yDer.getData(), yDer.getSize()));
    return ok && asnEncodeSecure(seq.p, out, log);
}

bool dsa_key::toDsaPrivateKeyPem(bool pkcs1, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPrivateKeyPem");
    SecureDb der;
    if (!(pkcs1 ? toDsaPkcs1PrivateKeyDer(der, log) : toDsaPkcs8PrivateKeyDer(der, log)))
        return false;
    return derToPem(pkcs1 ? "DSA PRIVATE KEY" : "PRIVATE KEY", der.getData(), der.getSize(), out);
}

bool dsa_key::toDsaPublicKeyPem(orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPublicKeyPem");
    DataBuffer der;
    if (!toDsaPkcs8PublicKeyDer(der, log))
        return false;
    return derToPem("PUBLIC KEY", der.getData(), der.getSize(), out);
}

bool dsa_key::toDsaPrivateKeyXml(bool privateForm, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyXml");
    out.clear();
    out.setSecure(true);
    SecureDb der;
    if (!(privateForm ? toDsaPkcs1PrivateKeyDer(der, log) : toDsaPkcs8PublicKeyDer(der, log)))
        return false;
    uint32_t consumed = 0;
    AsnRef top(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!top.p)
        return false;
    // Private: children 1..5 of the PKCS#1-style sequence. Public: p, q, g from the parameters and
    // y from inside the bit string.
    Asn1 *nodes[5] = {};
    AsnRef yNode(nullptr);
    if (privateForm) {
        for (int i = 0; i < 5; ++i)
            nodes[i] = top.p->getChild(i + 1);
    } else {
        Asn1 *alg = top.p->getChild(0);
        Asn1 *params = alg ? alg->getChild(1) : nullptr;
        Asn1 *bits = top.p->getChild(1);
        DataBuffer yBytes;
        if (!params || !bits || !bits->getBitString(yBytes))
            return false;
        uint32_t used = 0;
        yNode.p = Asn1::DecodeToAsn(yBytes.getData(), yBytes.getSize(), used, log);
        for (int i = 0; i < 3; ++i)
            nodes[i] = params->getChild(i);
        nodes[3] = yNode.p;
    }
    static const char *const kTags[5] = {"P", "Q", "G", "Y", "X"};
    bool ok = out.append(privateForm ? "<DSAKeyValue>" : "<DSAPublicKey>");
    for (int i = 0; i < (privateForm ? 5 : 4) && ok; ++i) {
        ok = nodes[i] && out.append("<") && out.append(kTags[i]) && out.append(">") && nodes[i]->getIntBase64(out) &&
             out.append("</") && out.append(kTags[i]) && out.append(">");
    }
    ok = ok && out.append(privateForm ? "</DSAKeyValue>" : "</DSAPublicKey>");
    if (!ok)
        out.secureClear();
    return ok;
}

bool dsa_key::toSshDssBlob(DataBuffer &out) const
{
    if (!out.appendUint32BE(7) || !out.appendStr(kSshDss))
        return false;
    for (const mp_int *v : {&p, &q, &g, &y})
        if (!appendSshMpInt(*v, out))
            return false;
    return true;
}

bool dsa_key::sshKeyFingerprintLine(orvane::StringBuffer &out)
{
    out.clear();
    DataBuffer blob;
    toSshDssBlob(blob);
    unsigned char md5[16];
    hashBytes(blob.getData(), blob.getSize(), kHashMd5, md5);
    out.append("ssh-dss ");
    out.appendInt(p.bitCount());
    out.appendChar(' ');
    for (int i = 0; i < 16; i++) {
        if (i)
            out.appendChar(':');
        out.appendHexValue(md5[i], true, 2);
    }
    out.toLowerCase();
    return true;
}

// ---------------------------------------------------------------- checks and signing

bool dsa_key::checkParameters(bool forSigning, LogBase &log) const
{
    const int qBits = q.bitCount();
    if (qBits != kQBits160 && qBits != kQBits224 && qBits != kQBits256) {
        log.logError("Invalid DSA q size");
        log.logDataInt("qBits", qBits);
        return false;
    }
    const int pBits = p.bitCount();
    if (pBits > kMaxPBits || (p.getDigit(0) & 1) == 0 || p.compare(q) != mpGreater || p.isNegative() ||
        q.isNegative()) {
        log.logError("Invalid DSA p");
        log.logDataInt("pBits", pBits);
        return false;
    }
    mp_int pm1;
    if (p.copyTo(pm1) != mpOk || pm1.subDigit(1, pm1) != mpOk)
        return false;
    for (const mp_int *v : {&g, &y}) {
        if (v->isNegative() || v->compareDigit(1) != mpGreater || v->compare(pm1) != mpLess) {
            log.logError("Invalid DSA g or y");
            return false;
        }
    }
    if (forSigning && (privateFlag != 1 || x.isNegative() || x.isZero() || x.compare(q) != mpLess)) {
        log.logError("Invalid DSA private key");
        return false;
    }
    return true;
}

bool dsa_key::signHash(std::span<const unsigned char> hash, mp_int &r, mp_int &s, LogBase &log) const
{
    LogContextExitor ctx(log, "dsaSignHash");
    if (hash.empty() || hash.size() > UINT32_MAX) {
        log.logError("null hash input in DSA sign");
        return false;
    }
    if (!checkParameters(true, log))
        return false;
    mp_int h;
    if (!truncatedHash(hash, q, h) || h.mod(q, h) != mpOk)
        return false;
    for (int round = 0; round < kSignRounds; ++round) {
        // k and the blinding factor b from the secure source; s = (k b)^-1 (b h + (b x) r).
        mp_int k, b, kb, kbInv, bx, t, u;
        if (!randomBelowQ(q, k, log) || !randomBelowQ(q, b, log)) {
            log.logError("Failed to generate a DSA nonce.");
            return false;
        }
        if (g.expModConstTime(k, p, t) != mpOk || t.mod(q, r) != mpOk)
            return false;
        if (r.isZero())
            continue;
        if (k.mulMod(b, q, kb) != mpOk || !invertModPrime(kb, q, kbInv) || x.mulMod(b, q, bx) != mpOk ||
            bx.mulMod(r, q, t) != mpOk || h.mulMod(b, q, u) != mpOk || u.add(t, u) != mpOk ||
            u.mulMod(kbInv, q, s) != mpOk)
            return false;
        if (!s.isZero())
            return true;
    }
    log.logError("No DSA signature after the nonce rounds");
    return false;
}

VerifyResult dsaVerifyHash(const mp_int &r, const mp_int &s, std::span<const unsigned char> hash, const dsa_key &key,
                           LogBase &log)
{
    if (hash.empty() || hash.size() > UINT32_MAX) {
        log.logError("null hash input in DSA verify");
        return VerifyResult::Error;
    }
    if (!key.checkParameters(false, log))
        return VerifyResult::Error;
    const mp_int &q = key.subgroupOrder(), &p = key.prime();
    for (const mp_int *v : {&r, &s}) {
        if (v->isNegative() || v->isZero() || v->compare(q) != mpLess) {
            log.logError("Invalid r/s in DSA signature validation");
            return VerifyResult::Invalid;
        }
    }
    mp_int h, w, u1, u2, a, b, v;
    if (!truncatedHash(hash, q, h) || s.invMod(q, w) != mpOk || h.mulMod(w, q, u1) != mpOk ||
        r.mulMod(w, q, u2) != mpOk || key.generator().expMod(u1, p, a) != mpOk ||
        key.publicValue().expMod(u2, p, b) != mpOk || a.mulMod(b, p, v) != mpOk || v.mod(q, v) != mpOk) {
        log.logError("DSA verification arithmetic failed");
        return VerifyResult::Error;
    }
    return v.compare(r) == mpEqual ? VerifyResult::Valid : VerifyResult::Invalid;
}

VerifyResult dsaVerifyAsnSig(std::span<const unsigned char> sig, std::span<const unsigned char> hash,
                             const dsa_key &key, LogBase &log)
{
    if (sig.empty() || hash.empty()) {
        log.logError("null input to DSA verify");
        return sig.empty() ? VerifyResult::Invalid : VerifyResult::Error;
    }
    mp_int r, s;
    const char *fault = nullptr;
    switch (readDsaSigDer(sig, r, s)) {
    case DsaSigDerStatus::Ok: return dsaVerifyHash(r, s, hash, key, log);
    case DsaSigDerStatus::MissingR: fault = "ASN.1 structure is invalid (1)"; break;
    case DsaSigDerStatus::RNotInteger: fault = "ASN.1 structure is invalid (2)"; break;
    case DsaSigDerStatus::MissingS: fault = "ASN.1 structure is invalid (3)"; break;
    case DsaSigDerStatus::SNotInteger: fault = "ASN.1 structure is invalid (4)"; break;
    case DsaSigDerStatus::Undecodable:
    case DsaSigDerStatus::NotCanonical: fault = "Failed to ASN.1 decode DSA signature"; break;
    }
    log.logError(fault);
    return VerifyResult::Invalid;
}

VerifyResult dssVerifySig(const dsa_key &key, std::span<const unsigned char> sig, bool hashGiven,
                          std::span<const unsigned char> data, LogBase &log)
{
    LogContextExitor ctx(log, "dssVerifySig");
    if (log.m_verbose) {
        log.logDataUint32("siglen", (uint32_t)sig.size());
        log.logDataUint32("datalen", (uint32_t)data.size());
    }
    ByteCursor rs(sig);
    if (sig.size() != 2 * kSshDssHalf) {
        // string "ssh-dss", then a string of exactly the 40 bytes, and nothing after.
        ByteCursor c(sig), type;
        if (!c.prefixed32(type) || type.remaining() != 7 || !type.consumeIf(kSshDss, 7)) {
            log.logError("Expected ssh-dss");
            return VerifyResult::Invalid;
        }
        if (!c.prefixed32(rs) || !c.empty() || rs.remaining() != 2 * kSshDssHalf) {
            log.logError("Failed to get r/s");
            return VerifyResult::Invalid;
        }
    }
    std::span<const unsigned char> raw;
    mp_int r, s;
    if (!rs.bytes(2 * kSshDssHalf, raw)) {
        log.logError("Failed to get r/s");
        return VerifyResult::Invalid;
    }
    if (!dsaSigFromRaw(raw, kSshDssHalf, r, s)) {
        log.logError("Failed to parse r/s");
        return VerifyResult::Error;
    }
    unsigned char sha1[20];
    std::span<const unsigned char> hash = data;
    if (!hashGiven) {
        hashBytes(data.data(), (uint32_t)data.size(), kHashSha1, sha1);
        hash = {sha1, sizeof sha1};
    }
    const VerifyResult v = dsaVerifyHash(r, s, hash, key, log);
    if (v == VerifyResult::Error)
        log.logError("Failed to verify DSS signature hash.");
    if (log.m_verbose)
        log.logData("dsaSigValid", verifyResultName(v));
    return v;
}
