// The certificate repository (keyed by the DER of serial numbers, names and key identifiers)
// and the system certificates around it: the trusted-root caches and the store imports.
#include "pki/SystemCerts.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"
#include "pki/CertCache.h"
#include "pki/Certificate.h"
#include "pki/DistinguishedName.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/MsCertificate.h"
#include "text/ContentCoding.h"

namespace {

constexpr const char *kKeyIdPrefix = "SubjectKeyId:";

void hexKey(std::span<const unsigned char> bytes, orvane::StringBuffer &out)
{
    out.appendHexBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
}

bool sameBytes(std::span<const unsigned char> a, std::span<const unsigned char> b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool constructSerialIssuerHashKey(Certificate &cert, orvane::StringBuffer &out, LogBase &log)
{
    out.clear();
    OrvaneX509 *x = cert.getX509();
    if (!x || x->serialContent().empty()) {
        log.logError("Certificate has no serial number.");
        return false;
    }
    if (x->issuerDer().empty()) {
        log.logError("No Issuer DN.");
        return false;
    }
    hexKey(x->serialContent(), out);
    out.appendChar(':');
    hexKey(x->issuerDer(), out);
    return true;
}

// ---- CertRepository ----

CertRepository::CertRepository() = default;

CertRepository::~CertRepository()
{
    m_magic = 0;
    delete m_bySubject;
    delete m_issuerOf;
    delete m_byEmail;
    delete m_certs;  // deletes the holders, which release their certificates
}

bool CertRepository::ensureHashMaps(LogBase &log)
{
    if (m_bySubject && m_issuerOf && m_byEmail && m_certs)
        return true;
    if (!m_bySubject)
        m_bySubject = _ovHashMap::createNew(kHashBuckets);
    if (!m_issuerOf)
        m_issuerOf = _ovHashMap::createNew(kHashBuckets);
    if (!m_byEmail)
        m_byEmail = _ovHashMap::createNew(kHashBuckets);
    if (!m_certs)
        m_certs = _ovHashMap::createNew(kHashBuckets);
    if (m_bySubject && m_issuerOf && m_byEmail && m_certs)
        return true;
    log.logError("Failed to create cert repository hash map.");
    return false;
}

int CertRepository::numCerts()
{
    CritSecExitor cs(this);
    return static_cast<int>(m_keys.size());
}

bool CertRepository::insertHolder(const char *key, Certificate *cert, const char *failure, LogBase &log)
{
    CertificateHolder *h = CertificateHolder::createFromCert(cert, log);
    if (!h || !m_certs->hashInsert(key, h)) {
        delete h;
        log.logError(failure);
        return false;
    }
    return true;
}

Certificate *CertRepository::findByHashKey(const char *hashKey)
{
    CritSecExitor cs(this);
    if (!m_certs || !hashKey)
        return nullptr;
    auto *h = static_cast<CertificateHolder *>(m_certs->hashLookupSb(orvane::StringBuffer(hashKey)));
    // Serial numbers written with and without a leading zero octet meet.
    if (!h && hashKey[0] == '0' && hashKey[1] == '0')
        h = static_cast<CertificateHolder *>(m_certs->hashLookupSb(orvane::StringBuffer(hashKey + 2)));
    LogNull quiet;
    return h ? h->getCertPtr(quiet) : nullptr;
}

bool CertRepository::addCertificate_3(Certificate *cert, LogBase &log)
{
    LogContextExitor ctx(log, "addCertificate_3");
    CritSecExitor cs(this);
    if (!ensureHashMaps(log))
        return false;
    if (!Certificate::isValid(cert) || !cert->getX509()) {
        log.logError("no pcert!");
        return false;
    }
    OrvaneX509 *x = cert->getX509();
    if (x->subjectDer().empty()) {
        log.logError("Failed to get subject DN");
        return false;
    }
    orvane::StringBuffer hashKey;
    if (!constructSerialIssuerHashKey(*cert, hashKey, log) || hashKey.length() == 0)
        return false;

    if (auto *cached = static_cast<CertificateHolder *>(m_certs->hashLookupSb(hashKey))) {
        Certificate *old = cached->getCertPtr(log);
        OrvaneX509 *ox = old ? old->getX509() : nullptr;
        if (!ox || !sameBytes(ox->spkiDer(), x->spkiDer())) {
            log.logError("Warning: Certificates found having the same issuer:serialNum but with a different public keys!");
            log.logDataSb("hashKey", hashKey);
            cached->setCert(cert);
            return true;
        }
        if (!old->hasPrivateKey() && cert->hasPrivateKey()) {
            log.logInfo("Adding the private key to the cached cert.");
            _ovPublicKey key;
            if (cert->copyPrivateKey(key, log))
                old->setPrivateKey(key, log);
        }
    } else {
        if (log.m_verbose)
            log.logDataSb("certHashEntryB", hashKey);
        if (!insertHolder(hashKey.getString(), cert, "hashInsert-1 failed.", log))
            return false;
    }

    DerBytes ski;
    if (x->subjectKeyIdBytes(ski)) {
        orvane::StringBuffer skiKey(kKeyIdPrefix);
        hexKey(ski, skiKey);
        if (log.m_verbose)
            log.logDataSb("skiHashKey", skiKey);
        if (m_certs->hashContains(skiKey.getString())) {
            if (log.m_verbose)
                log.logInfo("The cert hash map already contains this skiHashKey...");
            m_certs->hashDelete(skiKey.getString());
        }
        if (!insertHolder(skiKey.getString(), cert, "hashInsert-2 failed.", log))
            return false;
    }

    orvane::StringBuffer subjectKey;
    hexKey(x->subjectDer(), subjectKey);
    if (!m_bySubject->hashContains(subjectKey.getString()) &&
        !m_bySubject->hashInsertString(subjectKey.getString(), hashKey.getString())) {
        log.logError("hashInsert-3 failed.");
        return false;
    }
    m_keys.emplace_back(hashKey.getString());

    if (!x->isSelfIssued(log) && !m_issuerOf->hashContains(hashKey.getString())) {
        orvane::StringBuffer issuerKey;
        hexKey(x->issuerDer(), issuerKey);
        if (!m_issuerOf->hashInsertString(hashKey.getString(), issuerKey.getString())) {
            log.logError("hashInsert-4 failed.");
            return false;
        }
    }

    XString email;
    LogNull quiet(log);
    x->getEmailAddress(email, quiet);
    if (!email.isEmpty()) {
        const char *addr = email.getUtf8();
        if (!m_byEmail->hashContains(addr) && !m_byEmail->hashInsertString(addr, hashKey.getString())) {
            log.logError("hashInsert-5 failed.");
            return false;
        }
        orvane::StringBuffer lower(addr);
        lower.toLowerCase();
        if (!lower.equals(addr) && !m_byEmail->hashContains(lower.getString()) &&
            !m_byEmail->hashInsertString(lower.getString(), hashKey.getString())) {
            log.logError("hashInsert-5a failed.");
            return false;
        }
    }
    return true;
}

Certificate *CertRepository::lookupBySubject(std::span<const unsigned char> subjectDer, LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_bySubject)
        return nullptr;
    orvane::StringBuffer subjectKey, hashKey;
    hexKey(subjectDer, subjectKey);
    if (!m_bySubject->hashLookupString(subjectKey.getString(), hashKey))
        return nullptr;
    auto *h = static_cast<CertificateHolder *>(m_certs->hashLookupSb(hashKey));
    return h ? h->getCertPtr(log) : nullptr;
}

Certificate *CertRepository::findByEmail(const char *email)
{
    CritSecExitor cs(this);
    orvane::StringBuffer hashKey;
    if (!m_byEmail || !email || !m_byEmail->hashLookupString(email, hashKey))
        return nullptr;
    return findByHashKey(hashKey.getString());
}

Certificate *CertRepository::crpFindBySubjectKeyId(std::span<const unsigned char> keyId, LogBase &log)
{
    LogContextExitor ctx(log, "crpFindBySubjectKeyId");
    CritSecExitor cs(this);
    if (!ensureHashMaps(log)) {
        log.logError("Failed to create hash maps.");
        return nullptr;
    }
    orvane::StringBuffer key(kKeyIdPrefix);
    hexKey(keyId, key);
    if (log.m_verbose)
        log.logDataSb("findCertBySubjectKeyId", key);
    auto *h = static_cast<CertificateHolder *>(m_certs->hashLookupSb(key));
    return h ? h->getCertPtr(log) : nullptr;
}

Certificate *CertRepository::certReposFindIssuer(Certificate *cert, LogBase &log)
{
    LogContextExitor ctx(log, "certReposFindIssuer");
    CritSecExitor cs(this);
    if (!ensureHashMaps(log)) {
        log.logError("Failed to create internal hash maps.");
        return nullptr;
    }
    OrvaneX509 *x = Certificate::isValid(cert) ? cert->getX509() : nullptr;
    if (!x) {
        log.logError("Failed to get subject DN");
        return nullptr;
    }
    if (x->isSelfIssued(log))
        return nullptr;
    orvane::StringBuffer hashKey, issuerKey;
    if (!constructSerialIssuerHashKey(*cert, hashKey, log))
        return nullptr;
    if (!m_issuerOf->hashLookupString(hashKey.getString(), issuerKey)) {
        if (log.m_verbose)
            log.logError("Not found in the in-memory cert repository.");
        return nullptr;
    }
    if (log.m_verbose)
        log.logDataSb("issuerN", issuerKey);
    DataBuffer issuerDer;
    orvane::StringBuffer::hexDecodeToDb(issuerKey.getString(), issuerKey.length(), issuerDer);
    Certificate *issuer = lookupBySubject({issuerDer.getData(), issuerDer.getSize()}, log);
    if (!issuer && log.m_verbose)
        log.logError("Did not find issuer certificate.");
    return issuer;
}

// ---- SystemCerts ----

SystemCerts::SystemCerts() = default;

SystemCerts::~SystemCerts() { m_magic = 0; }

SystemCerts *SystemCerts::createNew()
{
    SystemCerts *s = new (std::nothrow) SystemCerts();
    if (s)
        s->incRefCount();
    return s;
}

bool SystemCerts::addCertDer(const unsigned char *der, uint32_t n, LogBase &log)
{
    CritSecExitor cs(this);
    Certificate *cert = certCreateFromDer(der, n, nullptr, log);
    if (!cert)
        return false;
    const bool ok = m_repository.addCertificate_3(cert, log);
    cert->decRefCount();
    return ok;
}

bool SystemCerts::addCertificate_2(Certificate *cert, LogBase &log)
{
    CritSecExitor cs(this);
    return m_repository.addCertificate_3(cert, log);
}

bool SystemCerts::addFromTrustedRootsBySubjectDN(const char *dnText, std::span<const unsigned char> subjectDer,
                                                 LogBase &log)
{
    CritSecExitor cs(this);
    if (!dnText || !*dnText)
        return false;
    // The caches are indexed by DN text; what they hand out must carry exactly the name asked for.
    for (int cache = 0; cache < 2; ++cache) {
        DataBuffer der;
        bool notFound = true;
        const bool hit = cache == 0 ? certCacheLookup(dnText, der, notFound) && !notFound
                                    : certCache2Lookup(dnText, der);
        if (!hit || der.getSize() == 0)
            continue;
        Certificate *cert = certCreateFromDer(der.getData(), der.getSize(), nullptr, log);
        if (!cert)
            continue;
        bool added = false;
        if (sameBytes(cert->getX509()->subjectDer(), subjectDer))
            added = m_repository.addCertificate_3(cert, log);
        cert->decRefCount();
        if (added)
            return true;
    }
    return false;
}

Certificate *SystemCerts::findBySubject(std::span<const unsigned char> subjectDer, LogBase &log)
{
    LogContextExitor ctx(log, "findBySubjectDN");
    CritSecExitor cs(this);
    if (subjectDer.empty())
        return nullptr;
    Certificate *cert = m_repository.lookupBySubject(subjectDer, log);
    if (cert)
        return cert;
    orvane::StringBuffer dnText;
    if (renderDnText(subjectDer, false, dnText, log) &&
        addFromTrustedRootsBySubjectDN(dnText.getString(), subjectDer, log))
        cert = m_repository.lookupBySubject(subjectDer, log);
    // The stores match names by their own text; the repository, keyed by the name's DER, then
    // tells whether the find is the name asked for.
    orvane::StringBuffer storeText;
    if (!cert && certNameDnText(subjectDer, storeText, log) && storeText.length() != 0 &&
        msAddBySubjectPart("DN", storeText.getString(), true, log))
        cert = m_repository.lookupBySubject(subjectDer, log);
    return cert;
}

Certificate *SystemCerts::findBySubjectKeyId(std::span<const unsigned char> keyId, LogBase &log)
{
    LogContextExitor ctx(log, "findBySubjectKeyId");
    CritSecExitor cs(this);
    if (keyId.empty())
        return nullptr;
    Certificate *cert = m_repository.crpFindBySubjectKeyId(keyId, log);
    if (cert)
        return cert;
    orvane::StringBuffer keyIdText;
    keyIdText.appendBase64(keyId.data(), static_cast<uint32_t>(keyId.size()));
    if (msFindCertBySubjectKeyId(false, keyIdText.getString(), log))
        cert = m_repository.crpFindBySubjectKeyId(keyId, log);
    return cert;
}

Certificate *SystemCerts::findBySubjectKeyIdText(const char *keyIdBase64, LogBase &log)
{
    DataBuffer keyId;
    if (!keyIdBase64 || !ContentCoding::decodeBase64ToDb(keyIdBase64, orvane::StringBuffer(keyIdBase64).length(), keyId))
        return nullptr;
    return findBySubjectKeyId({keyId.getData(), keyId.getSize()}, log);
}

Certificate *SystemCerts::sysCertsFindIssuer(Certificate *cert, LogBase &log)
{
    LogContextExitor ctx(log, "sysCertsFindIssuer");
    CritSecExitor cs(this);
    OrvaneX509 *x = Certificate::isValid(cert) ? cert->getX509() : nullptr;
    if (!x)
        return nullptr;
    if (x->isSelfIssued(log)) {
        if (log.m_verbose)
            log.logInfo("This is a self-signed cert.");
        return nullptr;
    }
    DerBytes aki;
    if (x->authorityKeyIdBytes(aki)) {
        if (log.m_verbose) {
            log.logHex("dbAuthKeyId", aki.data(), static_cast<uint32_t>(aki.size()));
            log.logBase64("dbAuthKeyId_base64", aki.data(), static_cast<uint32_t>(aki.size()));
        }
        // The key identifier only points the search: the issuer must also carry the issuer Name.
        Certificate *issuer = findBySubjectKeyId(aki, log);
        LogNull quiet(log);
        if (issuer && issuer->getX509() && x->isIssuedBy(*issuer->getX509(), quiet)) {
            if (log.m_verbose)
                log.logInfo("Found issuer using the authority key identifier.");
            return issuer;
        }
    }
    if (Certificate *issuer = m_repository.certReposFindIssuer(cert, log)) {
        if (log.m_verbose)
            log.logInfo("Found issuer within in-memory cert repository.");
        return issuer;
    }
    orvane::StringBuffer issuerDn;
    renderDnText(x->issuerDer(), false, issuerDn, log);
    if (log.m_verbose)
        log.logDataSb("issuerDN", issuerDn);
    if (addFromTrustedRootsBySubjectDN(issuerDn.getString(), x->issuerDer(), log)) {
        if (Certificate *issuer = m_repository.lookupBySubject(x->issuerDer(), log)) {
            if (log.m_verbose)
                log.logInfo("Found trusted root issuer after adding root to in-memory cert repository.");
            return issuer;
        }
    }
    LogContextExitor stores(log, "msFindIssuer");
    bool added = msAddIssuer2(cert, true, log);
    if (!added) {
        added = msAddIssuer1(cert, true, log);
        if (log.m_verbose)
            log.logDataBool("success", added);
    }
    if (!added) {
        if (log.m_verbose)
            log.logInfo("Did not find issuer in Windows certificate stores.");
        return nullptr;
    }
    Certificate *issuer = m_repository.lookupBySubject(x->issuerDer(), log);
    if (log.m_verbose)
        log.logInfo(issuer ? "Found issuer in Windows cert stores" : "Did not find issuer in Windows certificate stores.");
    return issuer;
}

MsCertificate *SystemCerts::msFindMsCertBySerialAndIssuerCN(const char *serialHex, const char *issuerCn, LogBase &log)
{
    CritSecExitor cs(this);
    return ::msFindMsCertBySerialAndIssuerCN(m_stores, serialHex, issuerCn, log);
}

// ---- Store imports ----

bool SystemCerts::msAddCert(MsCertificate *found, bool quiet, LogBase &log)
{
    if (!found) {
        log.logError("no msCert");
        return false;
    }
    CertificateHolder *holder = CertificateHolder::createFromMsCert(found, quiet, log);
    Certificate *cert = holder ? holder->getCertPtr(log) : nullptr;
    if (!cert) {
        delete holder;
        log.logError("no pHolder");
        return false;
    }
    const bool ok = addCertificate_2(cert, log);
    delete holder;
    return ok;
}

bool SystemCerts::msAddBySubjectPart(const char *part, const char *value, bool quiet, LogBase &log)
{
    CritSecExitor cs(this);
    if (!value || !*value)
        return false;
    LogNull silent(log);
    LogBase &searchLog = log.m_verbose ? log : static_cast<LogBase &>(silent);
    MsCertificate *found = m_stores.searchBoth(
        {StoreName::My, StoreName::Ca, StoreName::Root, StoreName::CertificationAuthority, StoreName::AuthRoot,
         StoreName::TrustedPeople, StoreName::TrustedPublisher},
        searchLog, [&](CertificateStore &s) { return s.findCertBySubject(part, value, searchLog); });
    return found && msAddCert(found, quiet, log);
}

bool SystemCerts::msFindCertBySubjectKeyId(bool startAtRoots, const char *keyIdBase64, LogBase &log)
{
    CritSecExitor cs(this);
    if (!keyIdBase64 || !*keyIdBase64)
        return false;
    LogNull silent(log);
    LogBase &searchLog = log.m_verbose ? log : static_cast<LogBase &>(silent);
    auto bySki = [&](bool preferSelfSigned) {
        return [&, preferSelfSigned](CertificateStore &s) {
            return s.findCertBySubjectKeyId(keyIdBase64, preferSelfSigned, searchLog);
        };
    };
    MsCertificate *found = nullptr;
    if (!startAtRoots) {
        found = m_stores.searchBoth({StoreName::My, StoreName::AddressBook}, searchLog, bySki(false));
        if (!found)
            found = m_stores.searchBoth({StoreName::Ca, StoreName::TrustedPeople, StoreName::TrustedPublisher},
                                        searchLog, bySki(true));
    }
    if (!found)
        found = m_stores.searchBoth({StoreName::Root, StoreName::CertificationAuthority, StoreName::AuthRoot},
                                    searchLog, bySki(true));
    // Lookups by key identifier find issuers, whose keys are not looked for.
    return found && msAddCert(found, true, log);
}

bool SystemCerts::msAddIssuer1(Certificate *cert, bool quiet, LogBase &log)
{
    CritSecExitor cs(this);
    OrvaneX509 *x = Certificate::isValid(cert) ? cert->getX509() : nullptr;
    if (!x || !cert->getMsCertificate(log))
        return false;
    XString issuerCn, subjectDn;
    DataBuffer aki;
    x->getIssuerCN(issuerCn, log);
    DerBytes akiBytes;
    if (x->authorityKeyIdBytes(akiBytes))
        aki.append(akiBytes.data(), static_cast<uint32_t>(akiBytes.size()));
    if (log.m_verbose) {
        x->dn_getDN(true, true, subjectDn, log);
        log.logDataX("FindIssuerForCertDN", subjectDn);
        log.logDataX("issuerCN", issuerCn);
        log.logBase64("authorityKeyIdentifier", aki.getData(), aki.getSize());
    }
    const char *cn = issuerCn.getUtf8();
    auto byCnAndKeyId = [&](bool acceptSelfIssued) {
        return [&, acceptSelfIssued](CertificateStore &s) {
            return s.findCertByCnAndKeyId(cn, aki, acceptSelfIssued, log);
        };
    };
    MsCertificate *found = m_stores.searchBoth({StoreName::Ca}, log, byCnAndKeyId(false));
    if (!found)
        found = m_stores.searchBoth({StoreName::Root, StoreName::My}, log, byCnAndKeyId(true));
    if (!found)
        found = m_stores.searchBoth({StoreName::AddressBook, StoreName::CertificationAuthority, StoreName::AuthRoot,
                                     StoreName::TrustedPeople, StoreName::TrustedPublisher},
                                    log, byCnAndKeyId(false));
    if (!found) {
        if (log.m_verbose)
            log.logInfo("Did not find the issuer certificate.");
        return false;
    }
    return msAddCert(found, quiet, log);
}

bool SystemCerts::msAddIssuer2(Certificate *cert, bool quiet, LogBase &log)
{
    CritSecExitor cs(this);
    MsCertificate *ms = Certificate::isValid(cert) ? cert->getMsCertificate(log) : nullptr;
    if (!ms)
        return false;
    MsCertificate *found = m_stores.searchBoth(
        {StoreName::Ca, StoreName::Root, StoreName::My, StoreName::AddressBook, StoreName::CertificationAuthority,
         StoreName::AuthRoot, StoreName::TrustedPeople, StoreName::TrustedPublisher},
        log, [&](CertificateStore &s) { return s.msFindIssuer(*ms, log); });
    if (!found) {
        if (log.m_verbose)
            log.logInfo("Did not find the issuer certificate.");
        return false;
    }
    return msAddCert(found, quiet, log);
}

// ---- SystemCertsHolder ----

SystemCertsHolder::SystemCertsHolder() : m_certs(SystemCerts::createNew()) {}

SystemCertsHolder::~SystemCertsHolder()
{
    if (m_certs)
        m_certs->decRefCount();
}

void SystemCertsHolder::setSystemCerts(SystemCerts *certs)
{
    if (!certs || certs == m_certs)
        return;
    certs->incRefCount();
    if (m_certs)
        m_certs->decRefCount();
    m_certs = certs;
}
