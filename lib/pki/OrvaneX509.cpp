// The certificate parse (one pass of the DER cursor over the whole structure), PKCS#7 bundles,
// names, serial number, validity and the public key.
#include "pki/OrvaneX509.h"

#include <algorithm>
#include <new>

#include "doc/asn1/AlgorithmIdentifier.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/DerXml.h"
#include "doc/asn1/Oid.h"
#include "doc/xml/ClsXml.h"
#include "foundation/ByteCursor.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/DistinguishedName.h"
#include "pki/NameConstraints.h"
#include "pki/SystemCerts.h"
#include "pki/X509KeyCheck.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"
#include "services/AsnTime.h"

namespace {

enum : uint8_t {
    kDerExplicitVersion = derContext(0, true),
    kDerIssuerUid = derContext(1, false),
    kDerSubjectUid = derContext(2, false),
    kDerExplicitExtensions = derContext(3, true),
    kDerPkcs7Certificates = derContext(0, true),
};
// The version field holds the version number minus one.
enum : int { kX509V1 = 0, kX509V2 = 1, kX509V3 = 2, kMaxX509Version = kX509V3 };
enum : uint8_t { kDerTrue = 0xFF, kDerFalse = 0x00 };

// Deviations from strict DER that the loader tolerates because certificates in use carry them
// and the common peers read them too.
[[maybe_unused]] constexpr const char *kAcceptedInvalid[] = {
    "an explicitly encoded v1 version",
    "an explicitly encoded critical FALSE",
};

// Content of a DER INTEGER: at least one octet and no redundant leading octet.
bool isMinimalInteger(DerBytes c)
{
    const DerIntegerForm f = derIntegerForm(c);
    return f != DerIntegerForm::Empty && f != DerIntegerForm::NotMinimal;
}

// An OBJECT IDENTIFIER whose content is valid: a subidentifier padded with a leading 0x80 would
// compare unequal to the OID it spells and hide, say, a critical basicConstraints.
bool readOid(ByteCursor &c, DerElement &oid)
{
    ByteCursor probe = c;
    DerElement e;
    if (!probe.derExpect(kDerOid, e) || checkOidContent(e.content.data(), e.content.size()) != OidContentStatus::Ok)
        return false;
    oid = e;
    c = probe;
    return true;
}

// A DER BIT STRING's content: the unused-bits octet (0 to 7, 0 when there are no bits) and
// unused bits that are zero. bits receives the bytes after the unused-bits octet.
bool readBitString(ByteCursor &c, DerBytes &bits, bool wholeBytes)
{
    DerElement e;
    if (!c.derExpect(kDerBitString, e) || derBitStringForm(e.content) != DerBitStringForm::Der ||
        (wholeBytes && e.content[0] != 0))
        return false;
    bits = e.content.subspan(1);
    return true;
}

// UniqueIdentifier ::= BIT STRING, here under an IMPLICIT [1] or [2] tag.
bool readUniqueId(const DerElement &e) { return derBitStringForm(e.content) == DerBitStringForm::Der; }

// AlgorithmIdentifier ::= SEQUENCE { algorithm OID, parameters ANY OPTIONAL }
bool readAlgorithm(ByteCursor &c, DerBytes &whole, DerBytes &oid, DerBytes &params)
{
    DerElement seq;
    if (!c.derExpect(kDerSequence, seq))
        return false;
    ByteCursor body = seq.contents();
    DerElement o;
    if (!readOid(body, o))
        return false;
    params = {};
    DerElement p;
    if (!body.empty()) {
        if (!body.derRead(p) || !body.empty())
            return false;
        params = p.encoding;
    }
    whole = seq.encoding;
    oid = o.content;
    return true;
}

// Name ::= SEQUENCE OF SET SIZE (1..MAX) OF SEQUENCE { type OID, value ANY }, every value of a
// type its attribute allows.
bool readName(ByteCursor &c, DerBytes &whole, const char *which, LogBase &log)
{
    DerElement name;
    const DnStatus s = c.derExpect(kDerSequence, name) ? checkNameDer(name.encoding) : DnStatus::NotDer;
    if (s != DnStatus::Ok) {
        log.logError(which);
        log.logError(dnStatusText(s));
        return false;
    }
    whole = name.encoding;
    return true;
}

// The signature AlgorithmIdentifier of a certificate: RSASSA-PSS carries its parameters there.
bool signatureParamsValid(DerBytes oid, DerBytes params, LogBase &log)
{
    if (!x509oid::equals(oid, x509oid::kRsaPss))
        return true;
    const PssParamsStatus s = params.empty() ? PssParamsStatus::NotDer : checkPssParamsDer(params);
    if (s == PssParamsStatus::Ok)
        return true;
    log.logError(params.empty() ? "An RSASSA-PSS signature algorithm needs its parameters." : pssParamsStatusText(s));
    return false;
}

bool readTime(ByteCursor &c, OrvaneSysTime &out, LogBase &log)
{
    DerElement t;
    if (!c.derRead(t) || !(t.is(kDerUtcTime) || t.is(kDerGeneralizedTime))) {
        log.logError("Unexpected date/time content.");
        return false;
    }
    const AsnTimeStatus s = parseAsnTime(t.content, t.is(kDerGeneralizedTime), out);
    if (s != AsnTimeStatus::Ok) {
        log.logError("Invalid certificate validity time.");
        log.logData("timeError", asnTimeStatusText(s));
        return false;
    }
    return true;
}

}  // namespace

OrvaneX509::~OrvaneX509() = default;

OrvaneX509 *OrvaneX509::createNew()
{
    OrvaneX509 *x = new (std::nothrow) OrvaneX509();
    if (x)
        x->incRefCount();
    return x;
}

OrvaneX509::Range OrvaneX509::rangeOf(DerBytes part) const
{
    if (part.empty())
        return {};
    return {static_cast<uint32_t>(part.data() - m_der.getData()), static_cast<uint32_t>(part.size())};
}

DerBytes OrvaneX509::certDer() const
{
    if (!isLoaded())
        return {};
    return {m_der.getData(), m_der.getSize()};
}

bool OrvaneX509::parseCertificate(LogBase &log)
{
    ByteCursor top(m_der.getData(), m_der.getSize());
    ByteCursor cert;
    if (!top.derExpect(kDerSequence, cert) || !top.empty()) {
        log.logError("The certificate is not one DER SEQUENCE.");
        return false;
    }
    DerElement tbs;
    if (!cert.derExpect(kDerSequence, tbs)) {
        log.logError("No TBSCertificate.");
        return false;
    }
    DerBytes sigAlg, sigAlgOid, sigAlgParams, signature;
    if (!readAlgorithm(cert, sigAlg, sigAlgOid, sigAlgParams) || !readBitString(cert, signature, true) ||
        !cert.empty()) {
        log.logError("Invalid certificate signature algorithm or value.");
        return false;
    }
    if (!signatureParamsValid(sigAlgOid, sigAlgParams, log))
        return false;

    ByteCursor t = tbs.contents();
    DerElement e;
    bool present = false;
    int version = 0;
    if (!t.derOptional(kDerExplicitVersion, e, present)) {
        log.logError("Invalid certificate version.");
        return false;
    }
    if (present) {
        ByteCursor v = e.contents();
        DerElement vi;
        if (!v.derExpect(kDerInteger, vi) || !v.empty() || vi.content.size() != 1 || vi.content[0] > kMaxX509Version) {
            log.logError("Invalid certificate version.");
            return false;
        }
        version = vi.content[0];
    }
    DerElement serial;
    if (!t.derExpect(kDerInteger, serial) || !isMinimalInteger(serial.content)) {
        log.logError("Invalid certificate serial number.");
        return false;
    }
    DerBytes tbsSigAlg, tbsSigOid, tbsSigParams;
    if (!readAlgorithm(t, tbsSigAlg, tbsSigOid, tbsSigParams)) {
        log.logError("Invalid certificate signature algorithm.");
        return false;
    }
    if (!signatureParamsValid(tbsSigOid, tbsSigParams, log))
        return false;
    // The outer algorithm is not signed: only the TBSCertificate's copy is, so the two must agree
    // byte for byte or the signature could be checked under an algorithm the issuer never chose.
    if (!std::ranges::equal(sigAlg, tbsSigAlg)) {
        log.logError("The certificate's signature algorithm differs from the one its TBSCertificate names.");
        return false;
    }
    DerBytes issuer, subject;
    if (!readName(t, issuer, "Invalid certificate issuer name.", log))
        return false;
    ByteCursor validity;
    if (!t.derExpect(kDerSequence, validity)) {
        log.logError("Failed to get X509 certificate Valid-From date/timme");
        return false;
    }
    OrvaneSysTime notBefore, notAfter;
    if (!readTime(validity, notBefore, log) || !readTime(validity, notAfter, log) || !validity.empty())
        return false;
    if (!readName(t, subject, "Invalid certificate subject name.", log))
        return false;
    DerElement spki;
    DerBytes keyAlg, keyAlgOid, keyAlgParams, keyBits;
    ByteCursor spkiBody;
    if (!t.derExpect(kDerSequence, spki) || !(spkiBody = spki.contents(), true) ||
        !readAlgorithm(spkiBody, keyAlg, keyAlgOid, keyAlgParams) || !readBitString(spkiBody, keyBits, false) ||
        !spkiBody.empty()) {
        log.logError("No SubjectPublicKeyInfo found in ASN.1");
        return false;
    }
    const SpkiStatus keyStatus = checkSubjectPublicKey(spki.encoding, log);
    if (keyStatus != SpkiStatus::Ok) {
        log.logError("Invalid certificate public key.");
        log.logError(spkiStatusText(keyStatus));
        return false;
    }
    // issuerUniqueID and subjectUniqueID: [1] and [2] IMPLICIT BIT STRING, version 2 or 3 only.
    for (uint8_t uid : {kDerIssuerUid, kDerSubjectUid}) {
        if (!t.derOptional(uid, e, present) || !(present ? readUniqueId(e) : true)) {
            log.logError("Invalid certificate unique identifier.");
            return false;
        }
        if (present && version == kX509V1) {
            log.logError("A version 1 certificate has no unique identifiers.");
            return false;
        }
    }
    std::vector<X509Extension> extensions;
    if (!t.derOptional(kDerExplicitExtensions, e, present)) {
        log.logError("Invalid certificate extensions.");
        return false;
    }
    if (present && version != kX509V3) {
        log.logError("Extensions are only allowed in a version 3 certificate.");
        log.logDataInt("version", version + 1);
        return false;
    }
    if (present) {
        ByteCursor wrap = e.contents();
        ByteCursor list;
        if (!wrap.derExpect(kDerSequence, list) || !wrap.empty() || list.empty()) {
            log.logError("Invalid certificate extensions.");
            return false;
        }
        while (!list.empty()) {
            ByteCursor ext;
            DerElement oid, crit, value;
            bool hasCrit = false;
            if (!list.derExpect(kDerSequence, ext) || !readOid(ext, oid) ||
                !ext.derOptional(kDerBoolean, crit, hasCrit) ||
                (hasCrit && (crit.content.size() != 1 || (crit.content[0] != kDerTrue && crit.content[0] != kDerFalse))) ||
                !ext.derExpect(kDerOctetString, value) || !ext.empty()) {
                log.logError("Invalid certificate extension.");
                return false;
            }
            for (const X509Extension &x : extensions) {
                if (x509oid::equals(x.oid, std::string_view(reinterpret_cast<const char *>(oid.content.data()),
                                                             oid.content.size()))) {
                    log.logError("The certificate has the same extension twice.");
                    orvane::StringBuffer text;
                    x509oid::toText(oid.content, text);
                    log.logDataSb("oid", text);
                    return false;
                }
            }
            extensions.push_back({oid.content, hasCrit && crit.content[0] == kDerTrue, value.content});
        }
    }
    DerBytes badOid;
    const char *reason = nullptr;
    if (!nameExtensionsWellFormed(extensions, badOid, reason)) {
        log.logError("Invalid certificate name extension.");
        log.logData("reason", reason);
        orvane::StringBuffer text;
        x509oid::toText(badOid, text);
        log.logDataSb("oid", text);
        return false;
    }
    if (!t.empty()) {
        log.logError("Unexpected data at the end of the TBSCertificate.");
        return false;
    }

    m_version = version + 1;
    m_tbs = rangeOf(tbs.encoding);
    m_serial = rangeOf(serial.content);
    m_tbsSigAlg = rangeOf(tbsSigAlg);
    m_issuer = rangeOf(issuer);
    m_subject = rangeOf(subject);
    m_spki = rangeOf(spki.encoding);
    m_spkiAlgOid = rangeOf(keyAlgOid);
    m_keyBits = rangeOf(keyBits);
    m_sigAlg = rangeOf(sigAlg);
    m_sigAlgOid = rangeOf(sigAlgOid);
    m_sigAlgParams = rangeOf(sigAlgParams);
    m_signature = rangeOf(signature);
    m_notBefore = notBefore;
    m_notAfter = notAfter;
    m_extensions = std::move(extensions);
    return true;
}

bool pkcs7Certificates(DerBytes der, std::vector<DerBytes> &certs, LogBase &log)
{
    (void)log;
    // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }
    // SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo SEQUENCE,
    //                           certificates [0] IMPLICIT SET OF Certificate OPTIONAL, ... }
    certs.clear();
    ByteCursor top(der);
    ByteCursor info, content, signedData, set;
    DerElement type, e;
    if (!top.derExpect(kDerSequence, info) || !top.empty() || !info.derExpect(kDerOid, type) ||
        !x509oid::equals(type.content, x509oid::kPkcs7SignedData) || !info.derExpect(derContext(0, true), content) ||
        !content.derExpect(kDerSequence, signedData) || !signedData.derExpect(kDerInteger, e) ||
        !signedData.derExpect(kDerSet, e) || !signedData.derExpect(kDerSequence, e) ||
        !signedData.derExpect(kDerPkcs7Certificates, set))
        return false;
    while (!set.empty()) {
        if (!set.derRead(e))
            return false;
        certs.push_back(e.encoding);
    }
    return true;
}

bool OrvaneX509::loadPkcs7(SystemCerts *repository, LogBase &log)
{
    std::vector<DerBytes> certs;
    if (!pkcs7Certificates({m_der.getData(), m_der.getSize()}, certs, log)) {
        log.logError("Unrecognized PKCS7 cert format.");
        return false;
    }
    if (log.m_verbose)
        log.logDataInt("numPkcs7Certs", static_cast<int>(certs.size()));
    if (certs.empty()) {
        log.logError("The PKCS7 bundle holds no certificate.");
        return false;
    }
    DataBuffer first;
    first.append(certs[0].data(), static_cast<uint32_t>(certs[0].size()));
    for (const DerBytes &c : certs) {
        if (log.m_verbose)
            log.logInfo("Loading PKCS7 (p7b) certificate...");
        if (repository)
            repository->addCertDer(c.data(), static_cast<uint32_t>(c.size()), log);
    }
    m_der.takeBuffer(first);
    const bool ok = parseCertificate(log);
    if (log.m_verbose)
        log.logDataBool("success", ok);
    return ok;
}

bool OrvaneX509::loadX509DerAlt(const unsigned char *der, uint32_t n, SystemCerts *repository, LogBase &log)
{
    LogContextExitor ctx(log, "loadX509DerAlt");
    CritSecExitor cs(this);
    if (isLoaded()) {
        log.logError("The certificate object is already loaded.");
        return false;
    }
    m_der.clear();
    if (!der || n == 0 || !m_der.append(der, n)) {
        log.logError("Cert DER is empty.");
        return false;
    }
    // A PKCS#7 ContentInfo starts with its content type; a certificate with its TBSCertificate.
    ByteCursor top(m_der.getData(), m_der.getSize());
    ByteCursor body;
    uint8_t firstInner = 0;
    const bool pkcs7 = top.derExpect(kDerSequence, body) && body.peek(firstInner) && firstInner == kDerOid;
    const bool ok = pkcs7 ? loadPkcs7(repository, log) : parseCertificate(log);
    if (!ok) {
        m_der.clear();
        return false;
    }
    m_loaded.store(true, std::memory_order_release);
    return true;
}

bool OrvaneX509::loadX509Der(const DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadX509Der");
    return loadX509DerAlt(der.getData(), der.getSize(), nullptr, log);
}

void OrvaneX509::getCertDer(DataBuffer &out) const
{
    const DerBytes d = certDer();
    out.append(d.data(), static_cast<uint32_t>(d.size()));
}

bool OrvaneX509::dn_getDN(bool subject, bool withNames, XString &out, LogBase &log) const
{
    out.clear();
    if (!isLoaded())
        return false;
    orvane::StringBuffer text;
    if (!renderDnText(subject ? subjectDer() : issuerDer(), withNames, text, log))
        return false;
    out.setFromSbUtf8(text);
    return true;
}

Asn1 *OrvaneX509::getDnAsn(bool subject, LogBase &log) const
{
    if (!isLoaded())
        return nullptr;
    const DerBytes name = subject ? subjectDer() : issuerDer();
    return Asn1::decodeFirst(name.data(), static_cast<uint32_t>(name.size()), log);
}

bool OrvaneX509::getNamePart(bool subject, DerBytes oid, XString &out, LogBase &log) const
{
    out.clear();
    if (!isLoaded()) {
        log.logError(subject ? "Navigation to the certificate subject failed." : "Cannot get certificate issuer value (1)");
        return false;
    }
    // The first attribute with the OID in encoded order, multi-valued RDNs included.
    ByteCursor top(subject ? subjectDer() : issuerDer());
    ByteCursor rdns, set, atv;
    if (!top.derExpect(kDerSequence, rdns))
        return false;
    while (rdns.derExpect(kDerSet, set)) {
        while (set.derExpect(kDerSequence, atv)) {
            DerElement type, value;
            if (!atv.derExpect(kDerOid, type) || !atv.derRead(value) || type.content.size() != oid.size() ||
                !std::equal(oid.begin(), oid.end(), type.content.begin()))
                continue;
            orvane::StringBuffer text;
            appendDnValueText(value, text);
            if (subject && value.is(kDerBmpString))
                log.logDataSb("bmpStr", text);
            out.setFromSbUtf8(text);
            return true;
        }
    }
    return false;
}

bool OrvaneX509::namePartText(bool subject, const char *oid, XString &out, LogBase &log) const
{
    DataBuffer content;
    if (!x509oid::fromText(oid, content)) {
        out.clear();
        return false;
    }
    return getNamePart(subject, {content.getData(), content.getSize()}, out, log);
}

bool OrvaneX509::getIssuerPart(const char *oid, XString &out, LogBase &log) const
{
    return namePartText(false, oid, out, log);
}

bool OrvaneX509::getSubjectPart(const char *oid, XString &out, LogBase &log) const
{
    return namePartText(true, oid, out, log);
}

#define X509_NAME_PART(getter, subject, oid)                                                                           \
    bool OrvaneX509::getter(XString &out, LogBase &log) const { return getNamePart(subject, x509oid::bytes(oid), out, log); }
X509_NAME_PART(getIssuerCN, false, x509oid::kCommonName)
X509_NAME_PART(getSubjectCN, true, x509oid::kCommonName)
X509_NAME_PART(getIssuerC, false, x509oid::kCountry)
X509_NAME_PART(getSubjectC, true, x509oid::kCountry)
X509_NAME_PART(getIssuerL, false, x509oid::kLocality)
X509_NAME_PART(getSubjectL, true, x509oid::kLocality)
X509_NAME_PART(getIssuerST, false, x509oid::kState)
X509_NAME_PART(getSubjectST, true, x509oid::kState)
X509_NAME_PART(getIssuerO, false, x509oid::kOrganization)
X509_NAME_PART(getSubjectO, true, x509oid::kOrganization)
X509_NAME_PART(getIssuerOU, false, x509oid::kOrgUnit)
X509_NAME_PART(getSubjectOU, true, x509oid::kOrgUnit)
X509_NAME_PART(getIssuerE, false, x509oid::kEmail)
X509_NAME_PART(getSubjectE, true, x509oid::kEmail)
#undef X509_NAME_PART

bool OrvaneX509::getSerialNumber(orvane::StringBuffer &out) const
{
    const DerBytes s = serialContent();
    if (s.empty())
        return false;
    return out.appendHexBytes(s.data(), static_cast<uint32_t>(s.size()), false);
}

bool OrvaneX509::getValidityTime(bool validFrom, OrvaneSysTime &out, LogBase &log) const
{
    if (!isLoaded()) {
        log.logError("Failed to get X509 certificate Valid-From date/timme");
        return false;
    }
    out = validFrom ? m_notBefore : m_notAfter;
    return true;
}

bool OrvaneX509::isExpired(LogBase &log) const
{
    if (!isLoaded())
        return true;
    (void)log;
    OrvaneSysTime now;
    now.getCurrentGmt();
    const int64_t t = now.toUnixTime64();
    return t < m_notBefore.toUnixTime64() || t > m_notAfter.toUnixTime64();
}

bool OrvaneX509::x509_getPublicKey(DataBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "x509_getPublicKey");
    out.clear();
    if (!isLoaded())
        return false;
    const DerBytes alg = spkiAlgorithmOid();
    if (x509oid::equals(alg, x509oid::kDsa) || x509oid::equals(alg, x509oid::kEcPublicKey)) {
        if (log.m_verbose)
            log.logInfo("Returning DSA or ECDSA public key from X.509 cert...");
        const DerBytes spki = spkiDer();
        return out.append(spki.data(), static_cast<uint32_t>(spki.size()));
    }
    if (x509oid::equals(alg, x509oid::kGost34310)) {
        LogContextExitor unsupported(log, "unsupportedAlgorithm");
        orvane::StringBuffer text;
        x509oid::toText(alg, text);
        log.logDataSb("oid", text);
        log.logData("algorithmName", "Gost34310WithGost34311");
        log.logError("Orvane does not support Gost34310WithGost34311");
        return false;
    }
    const DerBytes bits = publicKeyBits();
    return out.append(bits.data(), static_cast<uint32_t>(bits.size()));
}

bool OrvaneX509::loadPublicKey(_ovPublicKey &key, LogBase &log) const
{
    key.clear();
    if (!isLoaded())
        return false;
    const DerBytes spki = spkiDer();
    DataBuffer der;
    der.borrowData(spki.data(), static_cast<uint32_t>(spki.size()));
    return key.loadAnyDer(der, log);
}

bool OrvaneX509::x509GetKeyModulus(orvane::StringBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "x509GetKeyModulus");
    out.clear();
    _ovPublicKey key;
    return loadPublicKey(key, log) && key.getPublicKeyIdentity(out);
}

bool OrvaneX509::isSelfIssued(LogBase &log) const
{
    (void)log;
    if (!isLoaded())
        return false;
    const DerBytes a = issuerDer(), b = subjectDer();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// ---- Holder ----

OrvaneX509Holder::OrvaneX509Holder() : m_cert(OrvaneX509::createNew()) {}

OrvaneX509Holder::~OrvaneX509Holder()
{
    if (m_cert)
        m_cert->decRefCount();
}

OrvaneX509Holder *OrvaneX509Holder::createFromDer(const unsigned char *der, uint32_t n, LogBase &log)
{
    OrvaneX509Holder *h = new (std::nothrow) OrvaneX509Holder();
    if (!h)
        return nullptr;
    if (!h->m_cert || !h->m_cert->loadX509DerAlt(der, n, nullptr, log)) {
        delete h;
        return nullptr;
    }
    return h;
}

OrvaneX509Holder *OrvaneX509Holder::createFromX509(OrvaneX509 *cert, LogBase &log)
{
    (void)log;
    if (!cert)
        return nullptr;
    OrvaneX509Holder *h = new (std::nothrow) OrvaneX509Holder();
    if (h)
        h->setX509(cert);
    return h;
}

OrvaneX509 *OrvaneX509Holder::getNthX509(ExtPtrArray &holders, int i)
{
    auto *h = static_cast<OrvaneX509Holder *>(holders.elementAt(i));
    return h ? h->m_cert : nullptr;
}

void OrvaneX509Holder::setX509(OrvaneX509 *cert)
{
    if (!cert || cert == m_cert)
        return;
    cert->incRefCount();
    if (m_cert)
        m_cert->decRefCount();
    m_cert = cert;
}

// ---- From the DER-XML form ----

namespace {

bool loadOneFromDer(const DataBuffer &der, ExtPtrArrayRc &out, LogBase &log)
{
    OrvaneX509 *x = OrvaneX509::createNew();
    if (!x)
        return false;
    if (!x->loadX509Der(der, log)) {
        x->decRefCount();
        return false;
    }
    if (log.m_verbose) {
        XString dn;
        x->dn_getDN(true, true, dn, log);
        log.logDataX("xDn", dn);
    }
    if (!out.appendRefObject(x)) {
        x->decRefCount();
        return false;
    }
    return true;
}

// One DER element: a certificate, or (as in an OCSP response's [0] element) a SEQUENCE OF
// certificates, whose every certificate is then loaded.
bool loadCertOrList(const DataBuffer &der, ExtPtrArrayRc &out, LogBase &log)
{
    ByteCursor top(der.getData(), der.getSize());
    ByteCursor body;
    uint8_t inner = 0;
    if (!top.derExpect(kDerSequence, body) || !body.peek(inner)) {
        log.logError("Invalid certificate DER.");
        return false;
    }
    // A certificate's elements are a TBSCertificate, an AlgorithmIdentifier and a BIT
    // STRING; a list holds only SEQUENCEs that start with a SEQUENCE.
    bool isList = true;
    ByteCursor scan = body;
    DerElement el;
    while (scan.derRead(el)) {
        ByteCursor elBody = el.contents();
        DerElement tbs;
        if (!el.is(kDerSequence) || !elBody.derExpect(kDerSequence, tbs))
            isList = false;
    }
    isList = isList && scan.empty();
    if (!isList)
        return loadOneFromDer(der, out, log);
    DerElement cert;
    while (body.derRead(cert)) {
        DataBuffer one;
        one.append(cert.encoding.data(), static_cast<uint32_t>(cert.encoding.size()));
        if (!loadOneFromDer(one, out, log))
            return false;
    }
    return true;
}

}  // namespace

bool loadX509_fromXml(ClsXml &element, ExtPtrArrayRc &out, LogBase &log)
{
    LogContextExitor ctx(log, "loadX509_fromXml");
    const int n = element.numChildren();
    if (log.m_verbose)
        log.logDataInt("numCerts", n);
    for (int i = 0; i < n; ++i) {
        if (log.m_verbose)
            log.logInfo("Loading PKCS7 (p7b) certificate...");
        ClsXml *child = element.GetChild(i);
        if (!child)
            return false;
        DataBuffer der;
        const bool converted = xml_to_der(*child, der, log);
        child->decRefCount();
        if (!converted || der.getSize() == 0) {
            log.logError("Failed to convert the certificate XML to DER.");
            return false;
        }
        if (!loadCertOrList(der, out, log))
            return false;
    }
    return true;
}

bool loadX509_fromDerElements(const DataBuffer &elements, ExtPtrArrayRc &out, LogBase &log)
{
    LogContextExitor ctx(log, "loadX509_fromDerElements");
    ByteCursor c(elements.getData(), elements.getSize());
    DerElement el;
    while (!c.empty()) {
        if (!c.derRead(el)) {
            log.logError("Invalid certificate DER.");
            return false;
        }
        DataBuffer der;
        der.append(el.encoding.data(), static_cast<uint32_t>(el.encoding.size()));
        if (!loadCertOrList(der, out, log))
            return false;
    }
    return true;
}
