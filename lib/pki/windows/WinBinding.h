// Run-time binding of the system libraries the store routes call: each library is loaded once
// by name, each entry point looked up once by name; a library or entry point that is missing
// stays missing for the life of the binding, and its calls fail at once with last error 1.
// The Crypt32 and Advapi32 objects are the store library and the legacy key API as the routes
// call them; the process-wide ones serve the library, tests make their own with another loader.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>

#include "pki/platform/SystemStoreApi.h"

class LogBase;

// How a binding reaches the system's loader (tests put a refusing one in its place).
struct SysLoader {
    void *(*load)(const char *name) = sysLoadLibrary;
    void *(*symbol)(void *library, const char *name) = sysLibrarySymbol;
};

class BoundLibrary {
public:
    // loadFailure: the error logged (once) when the library does not load.
    BoundLibrary(const char *dllName, const char *loadFailure, SysLoader loader);
    // The loaded library; null when it failed (logged the first time only).
    void *library(LogBase &log);
    // Loads without logging; false when the library is missing.
    bool present();
    bool hasFailed() const { return m_failed.load(); }
    const SysLoader &loader() const { return m_loader; }

private:
    void *load(LogBase *log);

    const char *m_name;
    const char *m_loadFailure;
    SysLoader m_loader;
    std::atomic<void *> m_module{nullptr};
    std::atomic<bool> m_failed{false};
};

// One entry point's binding state.
class BoundEntry {
public:
    explicit BoundEntry(const char *name) : m_name(name) {}
    // True when the entry point can be called. Missing: last error 1 and false.
    bool bind(BoundLibrary &lib, LogBase &log);
    bool hasFailed() const { return m_failed.load(); }
    void markFailed() { m_failed = true; }

private:
    const char *m_name;
    std::atomic<void *> m_address{nullptr};
    std::atomic<bool> m_failed{false};
};

// The certificate store library.
class Crypt32 {
public:
    explicit Crypt32(SysLoader loader = SysLoader());
    Crypt32(const Crypt32 &) = delete;
    Crypt32 &operator=(const Crypt32 &) = delete;

    SysCertStore *CertOpenStore(uint32_t provider, uint32_t encoding, uint32_t flags, const char16_t *name,
                                LogBase &log);
    bool CertCloseStore(SysCertStore *store, uint32_t flags, LogBase &log);
    SysCertContext *CertEnumCertificatesInStore(SysCertStore *store, SysCertContext *prev, LogBase &log);
    SysCertContext *CertFindCertificateInStore(SysCertStore *store, uint32_t encoding, uint32_t flags,
                                               uint32_t findType, const SysCertContext *para, SysCertContext *prev,
                                               LogBase &log);
    SysCertContext *CertCreateCertificateContext(uint32_t encoding, const unsigned char *der, uint32_t n, LogBase &log);
    SysCertContext *CertDuplicateCertificateContext(SysCertContext *ctx, LogBase &log);
    bool CertFreeCertificateContext(SysCertContext *ctx, LogBase &log);
    bool CertGetCertificateContextProperty(const SysCertContext *ctx, uint32_t propId, void *buf, uint32_t &size,
                                           LogBase &log);
    uint32_t CertNameToStrW(uint32_t encoding, std::span<const unsigned char> nameDer, uint32_t strType,
                            char16_t *buf, uint32_t sizeChars, LogBase &log);
    bool CryptDecodeObject(uint32_t encoding, const char *structType, const unsigned char *value, uint32_t n,
                           uint32_t flags, void *buf, uint32_t &size, LogBase &log);
    bool CryptAcquireCertificatePrivateKey(const SysCertContext *ctx, uint32_t flags, SysKeyHandle *&handle,
                                           uint32_t &keySpec, bool &callerFree, LogBase &log);
    // Whether CryptAcquireCertificatePrivateKey can be called (its failure logged when it cannot).
    bool bindAcquireCertificatePrivateKey(LogBase &log);

private:
    bool bindAcquire(LogBase &log);

    BoundLibrary m_lib;
    BoundEntry m_open{"CertOpenStore"}, m_close{"CertCloseStore"}, m_enum{"CertEnumCertificatesInStore"},
        m_find{"CertFindCertificateInStore"}, m_create{"CertCreateCertificateContext"},
        m_dup{"CertDuplicateCertificateContext"}, m_free{"CertFreeCertificateContext"},
        m_prop{"CertGetCertificateContextProperty"}, m_nameToStr{"CertNameToStrW"}, m_decode{"CryptDecodeObject"},
        m_acquire{"CryptAcquireCertificatePrivateKey"};
};

// The legacy key API: CryptSetProvParam is bound at run time, the rest is linked.
class Advapi32 {
public:
    explicit Advapi32(SysLoader loader = SysLoader());
    Advapi32(const Advapi32 &) = delete;
    Advapi32 &operator=(const Advapi32 &) = delete;

    bool CryptSetProvParam(SysKeyHandle *prov, uint32_t param, const char *data, uint32_t flags, LogBase &log);

private:
    BoundLibrary m_lib;
    BoundEntry m_setProvParam{"CryptSetProvParam"};
};

// The process-wide bindings.
Crypt32 &crypt32();
Advapi32 &advapi32();
