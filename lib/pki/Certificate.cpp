// Certificate and CertificateHolder: accessors over the parsed certificate, the private key it
// goes with, and parsing on first use.
#include "pki/Certificate.h"

#include <new>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/SystemCerts.h"
#include "pki/X509Oids.h"
#include "pki/windows/CertStoreSlots.h"
#include "pki/windows/MsCertificate.h"
#include "pki/windows/MsKeyExport.h"
#include "pki/windows/Pkcs11Session.h"
#include "pki/windows/ScMinidriverSession.h"
#include "text/ContentCoding.h"
#include "text/DerToPem.h"

namespace {

enum : uint32_t { kBase64LineLength = 64 };

struct NamedPart {
    const char *name;
    std::string_view oid;
};

// The part names both getSubjectPart and getIssuerPart know; "SERIALNUMBER" is the subject's only.
constexpr NamedPart kNamedParts[] = {
    {"CN", x509oid::kCommonName}, {"C", x509oid::kCountry}, {"L", x509oid::kLocality},
    {"O", x509oid::kOrganization}, {"OU", x509oid::kOrgUnit}, {"E", x509oid::kEmail},
    {"S", x509oid::kState},       {"ST", x509oid::kState},
};

}  // namespace

Certificate::Certificate() = default;

Certificate::~Certificate()
{
    m_magic = 0;
    m_smartCardPin.secureClear();
    delete m_msCert;
    if (m_pkcs11)
        m_pkcs11->decRefCount();
    if (m_card)
        m_card->decRefCount();
}

Certificate *Certificate::createNew()
{
    Certificate *c = new (std::nothrow) Certificate();
    if (!c)
        return nullptr;
    if (!c->m_x509.getX509()) {
        delete c;
        return nullptr;
    }
    c->incRefCount();
    return c;
}

Certificate *Certificate::createFromX509(OrvaneX509 *x509)
{
    if (!x509)
        return nullptr;
    Certificate *c = createNew();
    if (c)
        c->m_x509.setX509(x509);
    return c;
}

bool Certificate::loadX509(const unsigned char *der, uint32_t n, SystemCerts *repository, LogBase &log)
{
    OrvaneX509 *x = m_magic == kCertificateMagic ? m_x509.getX509() : nullptr;
    return x && x->loadX509DerAlt(der, n, repository, log);
}

OrvaneX509 *Certificate::getX509() const
{
    if (m_magic != kCertificateMagic)
        return nullptr;
    OrvaneX509 *x = m_x509.getX509();
    return x && x->isLoaded() ? x : nullptr;
}

bool Certificate::getSubjectDN(XString &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->dn_getDN(true, true, out, log);
}

bool Certificate::getIssuerDN(XString &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->dn_getDN(false, true, out, log);
}

bool Certificate::getSubjectDNValues(XString &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->dn_getDN(true, false, out, log);
}

bool Certificate::getIssuerDNValues(XString &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->dn_getDN(false, false, out, log);
}

namespace {

bool namePartByName(OrvaneX509 *x, bool subject, const char *name, XString &out, LogBase &log)
{
    out.clear();
    if (!x || !name)
        return false;
    const orvane::StringBuffer n(name);
    for (const NamedPart &p : kNamedParts) {
        if (n.equals(p.name))
            return x->getNamePart(subject, x509oid::bytes(p.oid), out, log);
    }
    if (subject && n.equals("SERIALNUMBER"))
        return x->getNamePart(true, x509oid::bytes(x509oid::kSerialNumber), out, log);
    const bool found = subject ? x->getSubjectPart(name, out, log) : x->getIssuerPart(name, out, log);
    if (!found) {
        log.logError(subject ? "Unrecognized certificate subject part" : "Unrecognized certificate issuer part");
        log.logData("part", name);
    }
    return found;
}

}  // namespace

bool Certificate::getSubjectPart(const char *name, XString &out, LogBase &log)
{
    return namePartByName(getX509(), true, name, out, log);
}

bool Certificate::getIssuerPart(const char *name, XString &out, LogBase &log)
{
    return namePartByName(getX509(), false, name, out, log);
}

bool Certificate::getSerialNumber(XString &out)
{
    out.clear();
    OrvaneX509 *x = getX509();
    orvane::StringBuffer hex;
    return x && x->getSerialNumber(hex) && out.setFromSbUtf8(hex);
}

bool Certificate::getSubjectKeyId(orvane::StringBuffer &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->getSubjectKeyIdentifier(out, log);
}

bool Certificate::getAuthorityKeyId(DataBuffer &bytes, orvane::StringBuffer *text, LogBase &log)
{
    (void)log;
    bytes.clear();
    OrvaneX509 *x = getX509();
    DerBytes id;
    if (!x || !x->authorityKeyIdBytes(id))
        return false;
    bytes.append(id.data(), static_cast<uint32_t>(id.size()));
    if (text)
        ContentCoding::encodeBase64(id.data(), static_cast<uint32_t>(id.size()), *text);
    return bytes.getSize() != 0;
}

bool Certificate::getEmailAddress(XString &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->getEmailAddress(out, log);
}

bool Certificate::getRfc822Name(XString &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->getRfc822Name(out, log);
}

bool Certificate::getOcspUrl(orvane::StringBuffer &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->getOcspUrl(out, log);
}

bool Certificate::isSelfIssued(LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->isSelfIssued(log);
}

bool Certificate::getDer(DataBuffer &out)
{
    OrvaneX509 *x = getX509();
    if (!x)
        return false;
    const uint32_t before = out.getSize();
    x->getCertDer(out);
    return out.getSize() > before;
}

bool Certificate::getEncodedBase64(orvane::StringBuffer &out)
{
    OrvaneX509 *x = getX509();
    if (!x)
        return false;
    const DerBytes der = x->certDer();
    ContentCoding coder;
    coder.setLineLength(kBase64LineLength);
    return coder.encodeBase64Lines(der.data(), static_cast<uint32_t>(der.size()), out);
}

bool Certificate::appendPem(orvane::StringBuffer &out)
{
    OrvaneX509 *x = getX509();
    if (!x)
        return false;
    const DerBytes der = x->certDer();
    return derToPem("CERTIFICATE", der.data(), static_cast<uint32_t>(der.size()), out);
}

bool Certificate::getPartDer(int which, DataBuffer &out, LogBase &log)
{
    (void)log;
    OrvaneX509 *x = getX509();
    if (!x)
        return false;
    const DerBytes part = which == 0 ? x->issuerDer() : which == 1 ? x->subjectDer() : x->publicKeyBits();
    return out.append(part.data(), static_cast<uint32_t>(part.size())) && !part.empty();
}

bool Certificate::getPublicKeyDer(DataBuffer &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->x509_getPublicKey(out, log);
}

bool Certificate::getPublicKeyText(orvane::StringBuffer &out, LogBase &log)
{
    OrvaneX509 *x = getX509();
    return x && x->x509GetKeyModulus(out, log);
}

bool getCertPublicKey(Certificate &cert, _ovPublicKey &key, LogBase &log)
{
    LogContextExitor ctx(log, "getCertPublicKey");
    key.clear();
    OrvaneX509 *x = cert.getX509();
    if (!x) {
        log.logError("Unable to get certificate's public key DER.");
        return false;
    }
    if (!x->loadPublicKey(key, log)) {
        log.logError("Unable to load public key DER.");
        return false;
    }
    return true;
}

int Certificate::getPublicKeyType(int &bits, LogBase &log)
{
    bits = 0;
    _ovPublicKey key;
    LogNull quiet(log);
    if (!getCertPublicKey(*this, key, quiet))
        return kKeyTypeNone;
    bits = key.getKeySizeBits();
    return key.getKeyTypeCode();
}

bool Certificate::getSmartCardPin(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_smartCardPin);
    return !out.isEmpty();
}

void Certificate::setSmartCardPin(const char *pin)
{
    CritSecExitor cs(this);
    m_smartCardPin.secureClear();
    m_smartCardPin.setSecureX(true);
    m_smartCardPin.setFromUtf8(pin);
}

bool Certificate::setPrivateKey(const _ovPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    m_key.clear();
    return m_key.copyFrom(key, log);
}

bool Certificate::hasPrivateKey()
{
    CritSecExitor cs(this);
    return m_key.isPrivateKey();
}

bool Certificate::copyPrivateKey(_ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    return m_key.isPrivateKey() && out.copyFrom(m_key, log);
}

bool Certificate::certGetPrivateKeyAsDER(DataBuffer &out, bool &keyOnDevice, LogBase &log)
{
    LogContextExitor ctx(log, "certGetPrivateKeyAsDER");
    CritSecExitor cs(this);
    out.m_secure = 1;
    out.secureClear();
    keyOnDevice = false;
    if (m_key.isPrivateKey())
        m_key.toPrivKeyDer(false, out, log);
    if (out.getSize() != 0) {
        if (log.m_verbose)
            log.logData("status", "success");
        return true;
    }
    // A key on a card or a token stays there and is used through the session.
    if (m_card) {
        keyOnDevice = true;
        log.logInfo("Will use the existing ScMinidriver session for private key operations.");
        return false;
    }
    if (m_pkcs11 && m_pkcs11Key) {
        keyOnDevice = true;
        log.logInfo("Will use the existing PKCS11 session for private key operations.");
        return false;
    }
    if (log.m_verbose)
        log.logInfo("Checking via Crypto API for a private key...");
    MsCertificate *ms = getMsCertificate(log);
    if (!ms) {
        log.logError("Failed to get as MsCertificate.");
        return false;
    }
    bool notExportable = false;
    bool ok = msCertGetPrivateKeyAsDER(*ms, false, out, notExportable, log);
    keyOnDevice = notExportable;
    if (ok) {
        _ovPublicKey key;
        ok = key.loadAnyDer(out, log) && m_key.copyFrom(key, log);
        if (ok) {
            if (const CertKeyProvInfo *info = ms->getKeyProvInfoRecord(log))
                info->copyToBagAttributes(m_key.bagAttributes());
        }
    }
    log.logData("status", ok ? "success" : "failed");
    return ok;
}

MsCertificate *Certificate::getMsCertificate(LogBase &log)
{
    CritSecExitor cs(this);
    if (m_msCert)
        return m_msCert;
    LogContextExitor ctx(log, "buildMsCertContext");
    OrvaneX509 *x = getX509();
    if (!x)
        return nullptr;
    const DerBytes der = x->certDer();
    if (der.empty())
        return nullptr;
    orvane::StringBuffer serial;
    XString issuerCn;
    x->getSerialNumber(serial);
    x->getIssuerCN(issuerCn, log);
    CertStoreSlots stores;
    m_msCert = msFindMsCertBySerialAndIssuerCN(stores, serial.getString(), issuerCn.getUtf8(), log);
    if (!m_msCert)
        m_msCert = msCert_createFromDer(der.data(), static_cast<uint32_t>(der.size()), log);
    return m_msCert;
}

void Certificate::setMsCertificate(MsCertificate *ms)
{
    CritSecExitor cs(this);
    if (ms == m_msCert)
        return;
    delete m_msCert;
    m_msCert = ms;
}

void Certificate::setKeyProviderNames(const CertKeyProvInfo &info)
{
    CritSecExitor cs(this);
    info.copyToBagAttributes(m_key.bagAttributes());
}

void Certificate::setPkcs11Key(Pkcs11Session *session, unsigned long keyHandle, int keyType, uint32_t sigLen)
{
    CritSecExitor cs(this);
    if (session)
        session->incRefCount();
    if (m_pkcs11)
        m_pkcs11->decRefCount();
    m_pkcs11 = session;
    m_pkcs11Key = session ? keyHandle : 0;
    m_pkcs11KeyType = session ? keyType : 0;
    m_pkcs11SigLen = session ? sigLen : 0;
}

void Certificate::clearPkcs11Key(Pkcs11Session *session)
{
    CritSecExitor cs(this);
    if (!session || session != m_pkcs11)
        return;
    // The session itself is clearing its cache: it is alive, and this drop cannot be its last.
    m_pkcs11 = nullptr;
    m_pkcs11Key = 0;
    m_pkcs11KeyType = 0;
    m_pkcs11SigLen = 0;
    session->decRefCount();
}

void Certificate::setScMinidriverKey(ScMinidriverSession *session, int containerIndex, bool keyExchange)
{
    CritSecExitor cs(this);
    if (session)
        session->incRefCount();
    if (m_card)
        m_card->decRefCount();
    m_card = session;
    m_cardContainer = session ? containerIndex : 0;
    m_cardKeyExchange = session && keyExchange;
}

// ---- CertificateHolder ----

CertificateHolder::~CertificateHolder()
{
    m_magic = 0;
    clearPending();
    if (m_cert)
        m_cert->decRefCount();
    if (m_repository)
        m_repository->decRefCount();
}

void CertificateHolder::clearPending()
{
    delete m_pendingText;
    m_pendingText = nullptr;
    delete m_pendingBytes;
    m_pendingBytes = nullptr;
    delete m_pendingDer;
    m_pendingDer = nullptr;
}

CertificateHolder *CertificateHolder::createFromPemText(const char *text, uint32_t n, SystemCerts *repository)
{
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (!h)
        return nullptr;
    h->m_pendingText = new (std::nothrow) orvane::StringBuffer();
    if (!h->m_pendingText || !h->m_pendingText->appendN(text, n)) {
        delete h;
        return nullptr;
    }
    h->m_pendingText->replaceAll("&#13;", "");
    if (repository) {
        repository->incRefCount();
        h->m_repository = repository;
    }
    return h;
}

CertificateHolder *CertificateHolder::createFromBytes(const unsigned char *bytes, uint32_t n, SystemCerts *repository)
{
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (!h)
        return nullptr;
    h->m_pendingBytes = new (std::nothrow) DataBuffer();
    if (!h->m_pendingBytes || !h->m_pendingBytes->append(bytes, n)) {
        delete h;
        return nullptr;
    }
    if (repository) {
        repository->incRefCount();
        h->m_repository = repository;
    }
    return h;
}

CertificateHolder *CertificateHolder::createFromDer(const unsigned char *der, uint32_t n, LogBase &log)
{
    (void)log;
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (!h)
        return nullptr;
    h->m_pendingDer = new (std::nothrow) DataBuffer();
    if (!h->m_pendingDer || !h->m_pendingDer->append(der, n)) {
        delete h;
        return nullptr;
    }
    return h;
}

CertificateHolder *CertificateHolder::createFromCert(Certificate *cert, LogBase &log)
{
    (void)log;
    if (!cert)
        return nullptr;
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (h)
        h->setCert(cert);
    return h;
}

CertificateHolder *CertificateHolder::createFromX509(OrvaneX509 *x509, LogBase &log)
{
    Certificate *cert = Certificate::createFromX509(x509);
    if (!cert)
        return nullptr;
    CertificateHolder *h = createFromCert(cert, log);
    cert->decRefCount();
    return h;
}

CertificateHolder *CertificateHolder::createFromMsCert(MsCertificate *ms, bool quiet, LogBase &log)
{
    Certificate *cert = ::createFromMsCert(ms, quiet, log);
    if (!cert)
        return nullptr;
    CertificateHolder *h = createFromCert(cert, log);
    cert->decRefCount();
    return h;
}

Certificate *CertificateHolder::getCertPtr(LogBase &log)
{
    if (m_magic != kCertificateHolderMagic)
        return nullptr;
    if (!m_cert && (m_pendingText || m_pendingBytes || m_pendingDer)) {
        Certificate *parsed = nullptr;
        if (m_pendingText)
            parsed = certCreateFromText(m_pendingText->getString(), m_pendingText->length(), m_repository, log);
        else if (m_pendingBytes)
            parsed = createFromBinary(m_pendingBytes->getData(), m_pendingBytes->getSize(), m_repository, log);
        else
            parsed = certCreateFromDer(m_pendingDer->getData(), m_pendingDer->getSize(), m_repository, log);
        m_cert = parsed;  // takes over the reference
        clearPending();
    }
    return Certificate::isValid(m_cert) ? m_cert : nullptr;
}

Certificate *CertificateHolder::getNthCert(ExtPtrArray &holders, int i, LogBase &log)
{
    auto *h = static_cast<CertificateHolder *>(holders.elementAt(i));
    return h ? h->getCertPtr(log) : nullptr;
}

void CertificateHolder::setCert(Certificate *cert)
{
    if (!Certificate::isValid(cert) || cert == m_cert)
        return;
    clearPending();
    cert->incRefCount();
    if (m_cert)
        m_cert->decRefCount();
    m_cert = cert;
}
