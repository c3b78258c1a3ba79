// The certificate repository and the system certificates. CertRepository is an in-memory index
// of the certificates it is given (by issuer and serial number, subject, subject key identifier
// and e-mail address); SystemCerts answers lookups from it and, when it does not know the
// answer, from the trusted-root caches and then the system certificate stores (whose root and
// intermediate stores list the system's trusted roots), adding what it finds. Every object that
// needs such lookups derives from SystemCertsHolder.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/RefCountedObject.h"
#include "pki/windows/CertStoreSlots.h"

class Certificate;
class CertificateHolder;
class LogBase;
class MsCertificate;
class OrvaneX509;
class _ovHashMap;
namespace orvane {
class StringBuffer;
}

enum SystemCertsMagic : uint32_t {
    kSystemCertsMagic = 0x522b9cf2,
    kCertRepositoryMagic = 0x66890aff,
};

class CertRepository : public OrvaneCritSec {
public:
    static constexpr uint32_t kHashBuckets = 400;

    CertRepository();
    ~CertRepository() override;
    CertRepository(const CertRepository &) = delete;
    CertRepository &operator=(const CertRepository &) = delete;

    // Adds (or, for the same issuer and serial with another key, replaces) the certificate.
    bool addCertificate_3(Certificate *cert, LogBase &log);
    // Lookups hand out a certificate the repository keeps (no reference added).
    Certificate *lookupBySubject(std::span<const unsigned char> subjectDer, LogBase &log);
    Certificate *crpFindBySubjectKeyId(std::span<const unsigned char> keyId, LogBase &log);
    Certificate *certReposFindIssuer(Certificate *cert, LogBase &log);
    Certificate *findByHashKey(const char *hashKey);
    Certificate *findByEmail(const char *email);
    bool ensureHashMaps(LogBase &log);
    int numCerts();

private:
    bool insertHolder(const char *key, Certificate *cert, const char *failure, LogBase &log);
    uint32_t m_magic = kCertRepositoryMagic;
    std::vector<std::string> m_keys;  // every hash key added, in order
    _ovHashMap *m_bySubject = nullptr;  // subject DER (hex) -> hash key
    _ovHashMap *m_issuerOf = nullptr;  // hash key -> issuer DER (hex)
    _ovHashMap *m_byEmail = nullptr;  // e-mail address -> hash key
    _ovHashMap *m_certs = nullptr;  // hash key, "SubjectKeyId:" + hex key id -> CertificateHolder
};

// The hash key of a certificate: its serial number in upper-case hex, ":", the issuer Name's DER
// in hex. False (out empty) for a certificate without a serial number or issuer.
bool constructSerialIssuerHashKey(Certificate &cert, orvane::StringBuffer &out, LogBase &log);

class SystemCerts : public RefCountedObject {
public:
    // One reference for the caller; null when memory runs out.
    static SystemCerts *createNew();
    ~SystemCerts() override;
    SystemCerts(const SystemCerts &) = delete;
    SystemCerts &operator=(const SystemCerts &) = delete;

    bool isValid() const { return m_magic == kSystemCertsMagic; }
    // Parses the DER and adds the certificate.
    bool addCertDer(const unsigned char *der, uint32_t n, LogBase &log);
    bool addCertificate_2(Certificate *cert, LogBase &log);
    // Looks a DN (text) up in the two trusted-root caches and adds the first certificate found
    // whose subject is that name.
    bool addFromTrustedRootsBySubjectDN(const char *dnText, std::span<const unsigned char> subjectDer, LogBase &log);
    // Lookups: the repository first, then the trusted-root caches, then the system stores, whose
    // finds are added to the repository. The certificate stays owned by the repository.
    Certificate *findBySubject(std::span<const unsigned char> subjectDer, LogBase &log);
    Certificate *findBySubjectKeyId(std::span<const unsigned char> keyId, LogBase &log);
    // The same with the base64 text of the identifier.
    Certificate *findBySubjectKeyIdText(const char *keyIdBase64, LogBase &log);
    Certificate *sysCertsFindIssuer(Certificate *cert, LogBase &log);
    // The stored context of the certificate with this serial number (hex) and issuer CN (owned
    // by the caller); null when no store holds it.
    MsCertificate *msFindMsCertBySerialAndIssuerCN(const char *serialHex, const char *issuerCn, LogBase &log);
    int numRepositoryCerts() { return m_repository.numCerts(); }

    // ---- Store imports: each adds the certificate a store search found; true when one was added ----
    // By one part of the subject ("DN": the store's text of the whole name); MY, CA, ROOT,
    // CertificationAuthority, AuthRoot, TrustedPeople, TrustedPublisher.
    bool msAddBySubjectPart(const char *part, const char *value, bool quiet, LogBase &log);
    // By subject key identifier (base64); startAtRoots skips the personal and intermediate stores.
    bool msFindCertBySubjectKeyId(bool startAtRoots, const char *keyIdBase64, LogBase &log);
    // The issuer by its CN and the certificate's authority key identifier.
    bool msAddIssuer1(Certificate *cert, bool quiet, LogBase &log);
    // The issuer by the stores' own issuer search.
    bool msAddIssuer2(Certificate *cert, bool quiet, LogBase &log);
    // Adds the certificate of a store's find (taken over; null adds nothing).
    bool msAddCert(MsCertificate *found, bool quiet, LogBase &log);

private:
    SystemCerts();

    uint32_t m_magic = kSystemCertsMagic;
    CertStoreSlots m_stores;  // under the SystemCerts lock
    CertRepository m_repository;
};

// The repository reference of objects that look certificates up.
class SystemCertsHolder {
public:
    SystemCertsHolder();
    virtual ~SystemCertsHolder();
    SystemCertsHolder(const SystemCertsHolder &) = delete;
    SystemCertsHolder &operator=(const SystemCertsHolder &) = delete;

    SystemCerts *getSystemCerts() const { return m_certs; }
    // Null or the object already held changes nothing.
    void setSystemCerts(SystemCerts *certs);

private:
    SystemCerts *m_certs = nullptr;
};
