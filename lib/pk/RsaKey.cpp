// rsa_key: loaders (JWK, XML, PKCS#1, PKCS#8 / SubjectPublicKeyInfo DER) and exporters (DER,
// PEM, XML, SSH fingerprint line). Buffers that hold private DER are secure (wiped on free).
#include "pk/RsaKey.h"

#include <cstring>
#include <new>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/AlgorithmIdentifier.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/DerXml.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/AsnBuild.h"
#include "text/DerToPem.h"

namespace {

constexpr const char *kOidRsaEncryption = "1.2.840.113549.1.1.1";
constexpr const char *kOidRsaPss = "1.2.840.113549.1.1.10";
constexpr const char *kOidSha256WithRsa = "1.2.840.113549.1.1.11";

struct SecureDb : DataBuffer {
    SecureDb() { m_secure = 1; }
};

// A refused key may still hold private numbers: only its size goes to the log.
void logDerBase64(LogBase &log, const DataBuffer &der) { log.logDataUint32("derSize", der.getSize()); }

bool addMpInt(Asn1 *seq, const mp_int &v) { return asnAddPart(seq, Asn1::newMpInt(v)); }

// Every number of an RSA key is positive; DER writes it minimally. A negative or padded INTEGER
// would otherwise be read as its magnitude (02 01 FD as e = 253).
bool readKeyNumber(Asn1 *node, mp_int &out)
{
    return node && node->isInteger() && node->integerForm() == DerIntegerForm::Positive && node->getMpInt(out);
}

// rsaEncryption takes NULL or no parameters; RSASSA-PSS takes none or RSASSA-PSS-params, whose
// algorithms must all be known: a key restricted to something unknown cannot be held to it.
bool keyParametersValid(const orvane::StringBuffer &oid, Asn1 *params, RsaPssRestriction &pss, LogBase &log)
{
    pss = RsaPssRestriction();
    if (!params)
        return true;
    if (oid.equals(kOidRsaPss)) {
        DataBuffer der;
        PssParams use;
        const PssParamsStatus st =
            params->encodeToDer(der, false, log) ? readPssParamsDer({der.getData(), der.getSize()}, use) : PssParamsStatus::NotDer;
        if (st != PssParamsStatus::Ok) {
            log.logError(pssParamsStatusText(st));
            if (pssParamsUnsupported(st))
                log.logError("The RSASSA-PSS key parameters name an algorithm the library does not support.");
            return false;
        }
        pss.hashId = use.hashId;
        pss.mgfHashId = use.mgfHashId;
        pss.minSaltLen = use.saltLen;
        pss.present = true;
        return true;
    }
    if (oid.equals(kOidRsaEncryption) && (params->tagNumber() != kAsnTagNull || params->tagClass() != Asn1Class::Universal ||
                                          params->contentLength() != 0)) {
        log.logError("RSA key algorithm parameters must be NULL or absent.");
        return false;
    }
    return true;
}

// SEQUENCE { OID rsaEncryption, NULL }
Asn1 *rsaAlgorithmIdentifier()
{
    Asn1 *alg = Asn1::newSequence();
    if (!alg)
        return nullptr;
    if (!asnAddPart(alg, Asn1::newOid(kOidRsaEncryption)) || !asnAddPart(alg, Asn1::newNull())) {
        alg->decRefCount();
        return nullptr;
    }
    return alg;
}

}  // namespace

rsa_key::~rsa_key() { clear(); }

rsa_key *rsa_key::createNewObject() { return new (std::nothrow) rsa_key(); }

void rsa_key::clear()
{
    for (mp_int *v : {&e, &n, &d, &p, &q, &dP, &dQ, &qInv})
        v->zero();
    // The cached contexts hold p and q: they go with the numbers.
    rsaReleaseOpCache(opCache.exchange(nullptr));
    modulusBits = 0;
    isPrivateFlag = 0;
    pssLimits = RsaPssRestriction();
    clearKeyAttributes();
}

void rsa_key::copyFrom(const rsa_key &other)
{
    if (&other == this)
        return;
    modulusBits = other.modulusBits;
    isPrivateFlag = other.isPrivateFlag;
    pssLimits = other.pssLimits;
    other.e.copyTo(e);
    other.n.copyTo(n);
    other.d.copyTo(d);
    other.p.copyTo(p);
    other.q.copyTo(q);
    other.dP.copyTo(dP);
    other.dQ.copyTo(dQ);
    other.qInv.copyTo(qInv);
    copyKeyAttributes(other);
}

bool rsa_key::copyPublicFrom(const rsa_key &other, LogBase &log)
{
    const RsaPssRestriction pss = other.pssLimits;  // other may be this key
    if (!loadPublicNumbers(other.n, other.e, log))
        return false;
    pssLimits = pss;
    return true;
}

bool rsa_key::loadPublicNumbers(const mp_int &modulus, const mp_int &exponent, LogBase &log)
{
    // Copied before the clear: the arguments may be this key's own numbers.
    mp_int nn, ee;
    if (modulus.copyTo(nn) != mpOk || exponent.copyTo(ee) != mpOk)
        return false;
    clear();
    n.exchange(nn);
    e.exchange(ee);
    return acceptLoaded(log);
}

int rsa_key::getModulusBits() const { return modulusBits != 0 ? modulusBits : n.bitCount(); }

// ---------------------------------------------------------------- JWK and XML

bool loadJwkBignum(ClsJsonObject &jwk, const char *name, mp_int &out, LogBase &log)
{
    (void)log;
    LogNull quiet;
    orvane::StringBuffer text;
    text.setSecure(true);
    if (!jwk.sbOfPath(name, text, quiet))
        return false;
    const bool ok = out.loadBase64Url(text.getString());
    text.secureClear();
    return ok;
}

bool rsa_key::loadAnyJwk_rsa(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk_rsa");
    clear();
    const bool ok = loadJwkBignum(jwk, "n", n, log) && loadJwkBignum(jwk, "e", e, log);
    isPrivateFlag = 0;
    if (!ok) {
        clear();
        return false;
    }
    LogNull quiet;
    if (!jwk.hasMember("d", quiet))
        return acceptLoaded(log);
    isPrivateFlag = 1;
    if (!(loadJwkBignum(jwk, "p", p, log) && loadJwkBignum(jwk, "q", q, log) && loadJwkBignum(jwk, "dp", dP, log) &&
          loadJwkBignum(jwk, "dq", dQ, log) && loadJwkBignum(jwk, "qi", qInv, log) && loadJwkBignum(jwk, "d", d, log)))
        isPrivateFlag = 0;
    return acceptLoaded(log);
}

bool loadXmlBignum(ClsXml &xml, const char *tag, mp_int &out, LogBase &log)
{
    orvane::StringBuffer text;
    text.setSecure(true);
    if (!xml.getChildContent(tag, text)) {
        log.logError("Transfer child content failed.");
        log.logData("tag", tag);
        return false;
    }
    text.replaceAll("&#13;", "");
    text.replaceAll("&#xD;", "");
    const bool ok = out.loadBase64(text.getString());
    text.secureClear();
    return ok;
}

bool rsa_key::loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clear();
    const bool ok = loadXmlBignum(xml, "*:Modulus", n, log) && loadXmlBignum(xml, "*:Exponent", e, log);
    isPrivateFlag = 0;
    if (!ok) {
        clear();
        return false;
    }
    if (!xml.tagMatches("*:RSAKeyValue", true) && !xml.hasChildWithTag("*:P"))
        return acceptLoaded(log);
    isPrivateFlag = 1;
    if (!(loadXmlBignum(xml, "*:P", p, log) && loadXmlBignum(xml, "*:Q", q, log) &&
          loadXmlBignum(xml, "*:DP", dP, log) && loadXmlBignum(xml, "*:DQ", dQ, log) &&
          loadXmlBignum(xml, "*:InverseQ", qInv, log) && loadXmlBignum(xml, "*:D", d, log)))
        isPrivateFlag = 0;
    return acceptLoaded(log);
}

// ---------------------------------------------------------------- DER

bool rsa_key::loadRsaDer(const DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadRsaDer");
    uint32_t consumed = 0;
    Asn1 *top = Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log);
    AsnRef topRef(top);
    if (!top) {
        logDerBase64(log, der);
        return false;
    }
    LogContextExitor inner(log, "rsa_loadAnyAsn");
    Asn1 *c0 = top->isSequence() ? top->getChild(0) : nullptr;
    Asn1 *c1 = top->isSequence() ? top->getChild(1) : nullptr;
    if (!c0 || !c1) {
        log.logError("Invalid ASN.1 for RSA key");
        logDerBase64(log, der);
        return false;
    }
    const bool ok = (c0->isSequence() || c1->isSequence()) ? loadRsaPkcs8Asn(*top, log) : loadRsaPkcs1Asn(*top, log);
    if (!ok)
        logDerBase64(log, der);
    return ok;
}

bool rsa_key::loadRsaPkcs1Asn(Asn1 &node, LogBase &log)
{
    LogContextExitor ctx(log, "loadRsaPkcs1Asn");
    pssLimits = RsaPssRestriction();  // PKCS#1 forms carry no algorithm parameters
    const int count = node.isSequence() ? node.numChildren() : 0;
    if (count < 2) {
        log.logError("Invalid ASN.1 for PKCS1 RSA key");
        return false;
    }
    bool ok = true;
    if (count == 2) {
        Asn1 *a = node.getChild(0);
        Asn1 *b = node.getChild(1);
        ok = readKeyNumber(a, n) && readKeyNumber(b, e);
        isPrivateFlag = 0;
    } else {
        if (count < 9) {
            log.logError("Invalid ASN.1 for PKCS1 RSA key");
            return false;
        }
        mp_int *targets[8] = {&n, &e, &d, &p, &q, &dP, &dQ, &qInv};
        for (int i = 0; i < 8 && ok; i++) {
            ok = readKeyNumber(node.getChild(i + 1), *targets[i]);
        }
        isPrivateFlag = 1;
    }
    if (!ok) {
        log.logError("An RSA key number is missing, negative, zero or not minimally encoded.");
        log.logError("Failed to parse RSA bignums");
        clear();
        return false;
    }
    return acceptLoaded(log);
}

bool rsa_key::loadRsaPkcs8Asn(Asn1 &node, LogBase &log)
{
    LogContextExitor ctx(log, "loadRsaPkcs8Asn");
    clear();
    Asn1 *c0 = node.getChild(0);
    if (!c0) {
        log.logError("Invalid PKCS8 ASN.1 for RSA key");
        log.logError("part 0 is missing.");
        return false;
    }
    const bool isPublic = c0->isSequence();
    Asn1 *algId = isPublic ? c0 : node.getChild(1);
    Asn1 *container = isPublic ? node.getChild(1) : node.getChild(2);
    Asn1 *oid = algId ? algId->getChild(0) : nullptr;
    if (!container || !oid) {
        log.logError("Invalid PKCS8 ASN.1 for RSA key");
        if (!container)
            log.logError(isPublic ? "BITSTRING is missing." : "OCTETSTRING is missing");
        if (!oid)
            log.logError("OID is missing.");
        return false;
    }
    if (!oid->isOid() || !(container->isBitString() || container->isOctetString())) {
        log.logError("Unexpected ASN.1 types for OID or BITSTRING/OCTETSTRING.");
        log.logError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    orvane::StringBuffer oidText;
    if (!oid->getOidStr(oidText)) {
        log.logError("Failed to get the OID.");
        log.logError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    if (!oidText.equals(kOidRsaEncryption) && !oidText.equals(kOidRsaPss) && !oidText.equals(kOidSha256WithRsa)) {
        log.logError("The OID is not for RSA.");
        return false;
    }
    RsaPssRestriction pss;
    if (!keyParametersValid(oidText, algId->getChild(1), pss, log))
        return false;
    SecureDb keyBytes;
    const bool got =
        container->isBitString() ? container->getBitString(keyBytes) : container->getContentBytes(keyBytes);
    if (!got || keyBytes.getSize() == 0) {
        log.logError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    uint32_t consumed = 0;
    Asn1 *inner = Asn1::DecodeToAsn(keyBytes.getData(), keyBytes.getSize(), consumed, log);
    AsnRef innerRef(inner);
    if (!inner) {
        log.logError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    if (!loadRsaPkcs1Asn(*inner, log))
        return false;
    pssLimits = pss;
    Asn1 *attrs = isPrivateFlag == 1 && !isPublic ? node.getChild(3) : nullptr;
    if (attrs) {
        SecureDb attrDer;
        orvane::StringBuffer xml;
        if (attrs->encodeToDer(attrDer, false, log) && der_to_xml(attrDer, true, false, xml, nullptr, log)) {
            keyAttributes.setSb(xml);
            if (log.m_verbose)
                log.logDataSb("pkcs8_attrs", xml);
        }
    }
    return true;
}

namespace {

}  // namespace

Asn1 *rsa_key::pkcs1PrivateAsn() const
{
    Asn1 *seq = Asn1::newSequence();
    bool ok = seq && asnAddPart(seq, Asn1::newInteger(0));
    for (const mp_int *v : {&n, &e, &d, &p, &q, &dP, &dQ, &qInv})
        ok = ok && addMpInt(seq, *v);
    if (!ok && seq) {
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

Asn1 *rsa_key::pkcs1PublicAsn() const
{
    Asn1 *seq = Asn1::newSequence();
    if (seq && addMpInt(seq, n) && addMpInt(seq, e))
        return seq;
    if (seq)
        seq->decRefCount();
    return nullptr;
}

bool rsa_key::toRsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPkcs1PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (isPrivateFlag != 1) {
        log.logError("Not a private key.");
        return false;
    }
    AsnRef seq(pkcs1PrivateAsn());
    return asnEncodeSecure(seq.p, out, log);
}

bool rsa_key::toRsaPkcs1PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPkcs1PublicKeyDer");
    AsnRef seq(pkcs1PublicAsn());
    return asnEncodeSecure(seq.p, out, log);
}

bool rsa_key::toRsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPkcs8PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (isPrivateFlag != 1) {
        log.logError("Not a private key.");
        return false;
    }
    SecureDb pkcs1;
    {
        AsnRef inner(pkcs1PrivateAsn());
        if (!asnEncodeSecure(inner.p, pkcs1, log))
            return false;
    }
    AsnRef seq(Asn1::newSequence());
    bool ok = seq.p && asnAddPart(seq.p, Asn1::newInteger(0)) && asnAddPart(seq.p, rsaAlgorithmIdentifier()) &&
              asnAddPart(seq.p, Asn1::newOctetString(pkcs1.getData(), pkcs1.getSize()));
    ok = ok && appendKeyAttributesAsn(*seq.p, log);
    return ok && asnEncodeSecure(seq.p, out, log);
}

bool rsa_key::toRsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPkcs8PublicKeyDer");
    DataBuffer pkcs1;
    {
        AsnRef inner(pkcs1PublicAsn());
        if (!inner.p || !inner.p->encodeToDer(pkcs1, false, log))
            return false;
    }
    AsnRef seq(Asn1::newSequence());
    const bool ok = seq.p && asnAddPart(seq.p, rsaAlgorithmIdentifier()) &&
                    asnAddPart(seq.p, Asn1::newBitString(pkcs1.getData(), pkcs1.getSize()));
    return ok && asnEncodeSecure(seq.p, out, log);
}

bool rsa_key::toRsaPrivateKeyPem(bool pkcs1, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyPem");
    SecureDb der;
    if (!(pkcs1 ? toRsaPkcs1PrivateKeyDer(der, log) : toRsaPkcs8PrivateKeyDer(der, log)))
        return false;
    return derToPem(pkcs1 ? "RSA PRIVATE KEY" : "PRIVATE KEY", der.getData(), der.getSize(), out);
}

bool rsa_key::toRsaPublicKeyPem(bool pkcs1, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPublicKeyPem");
    DataBuffer der;
    if (!(pkcs1 ? toRsaPkcs1PublicKeyDer(der, log) : toRsaPkcs8PublicKeyDer(der, log)))
        return false;
    return derToPem(pkcs1 ? "RSA PUBLIC KEY" : "PUBLIC KEY", der.getData(), der.getSize(), out);
}

bool rsa_key::toRsaPrivateKeyXml(orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyXml");
    out.clear();
    out.setSecure(true);
    SecureDb der;
    if (!toRsaPkcs1PrivateKeyDer(der, log))
        return false;
    uint32_t consumed = 0;
    AsnRef top(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!top.p)
        return false;
    const uint32_t L = ((uint32_t)getModulusBits() + 7) / 8;
    log.logDataUint32("modulusByteLen", L);
    struct Field {
        int child;
        const char *open;
        const char *close;
        uint32_t pad;
    };
    const Field fields[8] = {
        {1, "<RSAKeyValue>\r\n\t<Modulus>", "</Modulus>", L},
        {2, "\r\n\t<Exponent>", "</Exponent>", 0},
        {3, "\r\n\t<D>", "</D>", L},
        {4, "\r\n\t<P>", "</P>", L / 2},
        {5, "\r\n\t<Q>", "</Q>", L / 2},
        {6, "\r\n\t<DP>", "</DP>", L / 2},
        {7, "\r\n\t<DQ>", "</DQ>", L / 2},
        {8, "\r\n\t<InverseQ>", "</InverseQ>", L / 2},
    };
    for (const Field &f : fields) {
        Asn1 *c = top.p->getChild(f.child);
        const bool ok = c && out.append(f.open) && c->getUnsignedEncodedPadded(out, true, f.pad) && out.append(f.close);
        if (!ok) {
            out.secureClear();
            return false;
        }
    }
    if (!out.append("\r\n</RSAKeyValue>")) {
        out.secureClear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- SSH line and CRT values

bool appendSshMpInt(const mp_int &v, DataBuffer &out)
{
    const uint32_t count = ((uint32_t)v.bitCount() + 8) / 8;
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!v.toUnsignedBytes(bytes))
        return false;
    if (!out.appendUint32BE(count))
        return false;
    // count is at least the magnitude's byte count: pad on the left.
    return out.appendByteN(0, count - bytes.getSize()) && out.appendBuffer(bytes);
}

bool rsa_key::sshKeyFingerprintLine(orvane::StringBuffer &out)
{
    out.clear();
    DataBuffer blob;
    blob.appendUint32BE(7);
    blob.appendStr("ssh-rsa");
    appendSshMpInt(e, blob);
    appendSshMpInt(n, blob);
    unsigned char md5[16];
    hashBytes(blob.getData(), blob.getSize(), kHashMd5, md5);
    out.append("ssh-rsa ");
    out.appendInt(getModulusBits());
    out.appendChar(' ');
    for (int i = 0; i < 16; i++) {
        if (i)
            out.appendChar(':');
        out.appendHexValue(md5[i], true, 2);
    }
    return true;
}

bool computeRsaCrtValues(const mp_int &p, const mp_int &q, uint32_t e, const mp_int &d, const mp_int &qInv,
                         rsa_key &key)
{
    key.e.setUint32(e);
    d.copyTo(key.d);
    qInv.copyTo(key.qInv);
    p.copyTo(key.p);
    q.copyTo(key.q);
    // n = p q, dP = d mod (p - 1), dQ = d mod (q - 1).
    mp_int pm1(p), qm1(q);
    p.mul(q, key.n);
    pm1.subDigit(1, pm1);
    qm1.subDigit(1, qm1);
    d.mod(pm1, key.dP);
    d.mod(qm1, key.dQ);
    key.isPrivateFlag = 1;
    LogNull quiet;
    return key.acceptLoaded(quiet);
}

// ---------------------------------------------------------------- consistency

namespace {

// x * y mod m == 1, for m > 1.
bool inverseOf(const mp_int &x, const mp_int &y, const mp_int &m)
{
    mp_int r;
    return x.mulMod(y, m, r) == mpOk && r.compareDigit(1) == mpEqual;
}

}  // namespace

bool rsa_key::checkKeyNumbers(LogBase &log) const
{
    if (n.isNegative() || n.compareDigit(1) != mpGreater || (n.getDigit(0) & 1) == 0) {
        log.logError("Invalid RSA modulus");
        return false;
    }
    if (e.isNegative() || e.compareDigit(3) == mpLess || (e.getDigit(0) & 1) == 0 || e.compare(n) != mpLess) {
        log.logError("Invalid RSA public exponent");
        log.logDataUint32("eBits", (uint32_t)e.bitCount());
        return false;
    }
    if (isPrivateFlag != 1)
        return true;
    bool ok = true;
    for (const mp_int *v : {&d, &p, &q, &dP, &dQ, &qInv})
        ok = ok && !v->isNegative() && !v->isZero();
    mp_int t, pm1, qm1, r;
    ok = ok && p.compareDigit(2) == mpGreater && q.compareDigit(2) == mpGreater && p.compare(q) != mpEqual;
    ok = ok && p.mul(q, t) == mpOk && t.compare(n) == mpEqual;
    ok = ok && p.copyTo(pm1) == mpOk && q.copyTo(qm1) == mpOk && pm1.subDigit(1, pm1) == mpOk &&
         qm1.subDigit(1, qm1) == mpOk;
    ok = ok && d.mod(pm1, r) == mpOk && r.compare(dP) == mpEqual;
    ok = ok && d.mod(qm1, r) == mpOk && r.compare(dQ) == mpEqual;
    ok = ok && inverseOf(e, dP, pm1) && inverseOf(e, dQ, qm1) && inverseOf(qInv, q, p);
    if (!ok)
        log.logError("The RSA key's numbers do not belong together.");
    return ok;
}

bool rsa_key::acceptLoaded(LogBase &log)
{
    if (checkKeyNumbers(log))
        return true;
    clear();
    return false;
}
