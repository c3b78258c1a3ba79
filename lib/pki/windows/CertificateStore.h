// Stores of the system store library opened by name and location, the searches that find one
// certificate in a store, and the legacy key provider object. A search walks the store from the
// start and hands out its find as a new MsCertificate (owned by the caller), or null.
#pragma once
#include <cstdint>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "pki/platform/SystemStoreApi.h"

class DataBuffer;
class LogBase;
class MsCertificate;

class CertificateStore : public NonRefCountedObj {
public:
    CertificateStore(SysCertStore *handle, bool localMachine);
    ~CertificateStore() override;
    CertificateStore(const CertificateStore &) = delete;
    CertificateStore &operator=(const CertificateStore &) = delete;

    SysCertStore *handle() const { return m_handle; }
    // "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
    const char *location() const { return m_location.getString(); }
    // Opened as a system store by name (every store opened here is).
    bool isSystemStore() const { return m_systemStore; }

    MsCertificate *findCertByCnAndKeyId(const char *commonName, const DataBuffer &keyId, bool acceptSelfIssued,
                                        LogBase &log);
    MsCertificate *findCertBySerialAndIssuerCN(const char *serialHex, const char *issuer, LogBase &log);
    MsCertificate *findCertBySerialAndIssuerDN(const char *serialHex, const char *issuerDn, LogBase &log);
    MsCertificate *findCertBySubjectKeyId(const char *keyIdBase64, bool preferSelfSigned, LogBase &log);
    // Valid certificates first; expired or not yet valid ones only when no valid one matches.
    MsCertificate *findCertBySubject(const char *part, const char *value, LogBase &log);
    MsCertificate *findCertBySubjectPart(const char *part, const char *value, bool outsideValidity,
                                         bool secureEmail, LogBase &log);
    MsCertificate *msFindIssuer(MsCertificate &cert, LogBase &log);

private:
    SysCertStore *m_handle;  // closed by the destructor
    orvane::StringBuffer m_location;
    bool m_systemStore = true;
};

// Null when the store cannot be opened (the system's error is logged).
CertificateStore *openCertStore(bool localMachine, const char16_t *storeName, bool readOnly, LogBase &log);
CertificateStore *openCurrentUserMyStore(bool readOnly, LogBase &log);
CertificateStore *openLocalMachineMyStore(bool readOnly, LogBase &log);

// A legacy provider: its handle (released by the destructor) and what it says about itself.
class CryptoSP : public NonRefCountedObj {
public:
    // Takes over the handle and reads the container and provider names, the implementation type
    // and the version.
    explicit CryptoSP(SysKeyHandle *handle);
    ~CryptoSP() override;
    CryptoSP(const CryptoSP &) = delete;
    CryptoSP &operator=(const CryptoSP &) = delete;

    SysKeyHandle *handle() const { return m_handle; }
    const orvane::StringBuffer &containerName() const { return m_containerName; }
    const orvane::StringBuffer &providerName() const { return m_providerName; }
    uint32_t m_provType = 0;
    uint32_t m_implType = 4;  // CRYPT_IMPL_UNKNOWN until read
    uint32_t m_version = 0;
    bool m_verifyContext = false;

private:
    SysKeyHandle *m_handle;
    orvane::StringBuffer m_containerName;
    orvane::StringBuffer m_providerName;
};

CryptoSP *acquireCSP(const char *providerName, uint32_t providerType, const char *keyContainer, bool machineKeyset,
                     bool verifyContext, LogBase &log);
