// Run-time binding of the store library and the legacy key API.
#include "pki/windows/WinBinding.h"

#include "foundation/LogBase.h"

BoundLibrary::BoundLibrary(const char *dllName, const char *loadFailure, SysLoader loader)
    : m_name(dllName), m_loadFailure(loadFailure), m_loader(loader)
{
}

void *BoundLibrary::load(LogBase *log)
{
    if (void *m = m_module.load())
        return m;
    if (m_failed.load())
        return nullptr;
    void *m = m_loader.load(m_name);
    if (m) {
        m_module = m;
        return m;
    }
    // Only the first failure is reported; later calls fail without a message.
    if (!m_failed.exchange(true) && log) {
        log->logLastWindowsError();
        log->logError(m_loadFailure);
    }
    return nullptr;
}

void *BoundLibrary::library(LogBase &log) { return load(&log); }

bool BoundLibrary::present() { return load(nullptr) != nullptr; }

bool BoundEntry::bind(BoundLibrary &lib, LogBase &log)
{
    if (m_address.load())
        return true;
    if (!m_failed.load()) {
        void *module = lib.library(log);
        void *address = module ? lib.loader().symbol(module, m_name) : nullptr;
        if (address) {
            m_address = address;
            return true;
        }
        // A library that did not load leaves its entry points to fail through it.
        if (module)
            m_failed = true;
    }
    sysSetLastError(kErrorInvalidFunction);
    return false;
}

// ---- Crypt32 ----

namespace {

bool refuseNullStore(const void *store, LogBase &log)
{
    if (store)
        return false;
    log.logError("hCertStore is null");
    return true;
}

bool refuseNullContext(const void *ctx, LogBase &log)
{
    if (ctx)
        return false;
    log.logError("pCertContext is null");
    return true;
}

}  // namespace

Crypt32::Crypt32(SysLoader loader) : m_lib("crypt32.dll", "Failed to load crypt32.dll", loader) {}

SysCertStore *Crypt32::CertOpenStore(uint32_t provider, uint32_t encoding, uint32_t flags, const char16_t *name,
                                     LogBase &log)
{
    if (!m_open.bind(m_lib, log))
        return nullptr;
    return sysCertOpenStore(provider, encoding, flags, name);
}

bool Crypt32::CertCloseStore(SysCertStore *store, uint32_t flags, LogBase &log)
{
    if (!m_close.bind(m_lib, log) || refuseNullStore(store, log))
        return false;
    return sysCertCloseStore(store, flags);
}

SysCertContext *Crypt32::CertEnumCertificatesInStore(SysCertStore *store, SysCertContext *prev, LogBase &log)
{
    if (!m_enum.bind(m_lib, log) || refuseNullStore(store, log))
        return nullptr;
    return sysCertEnumCertificatesInStore(store, prev);
}

SysCertContext *Crypt32::CertFindCertificateInStore(SysCertStore *store, uint32_t encoding, uint32_t flags,
                                                    uint32_t findType, const SysCertContext *para,
                                                    SysCertContext *prev, LogBase &log)
{
    if (!m_find.bind(m_lib, log) || refuseNullStore(store, log))
        return nullptr;
    return sysCertFindCertificateInStore(store, encoding, flags, findType, para, prev);
}

SysCertContext *Crypt32::CertCreateCertificateContext(uint32_t encoding, const unsigned char *der, uint32_t n,
                                                      LogBase &log)
{
    if (!m_create.bind(m_lib, log))
        return nullptr;
    return sysCertCreateCertificateContext(encoding, der, n);
}

SysCertContext *Crypt32::CertDuplicateCertificateContext(SysCertContext *ctx, LogBase &log)
{
    if (!m_dup.bind(m_lib, log) || refuseNullContext(ctx, log))
        return nullptr;
    return sysCertDuplicateCertificateContext(ctx);
}

bool Crypt32::CertFreeCertificateContext(SysCertContext *ctx, LogBase &log)
{
    if (!m_free.bind(m_lib, log) || refuseNullContext(ctx, log))
        return false;
    return sysCertFreeCertificateContext(ctx);
}

bool Crypt32::CertGetCertificateContextProperty(const SysCertContext *ctx, uint32_t propId, void *buf,
                                                uint32_t &size, LogBase &log)
{
    if (!m_prop.bind(m_lib, log) || refuseNullContext(ctx, log))
        return false;
    return sysCertGetCertificateContextProperty(ctx, propId, buf, size);
}

uint32_t Crypt32::CertNameToStrW(uint32_t encoding, std::span<const unsigned char> nameDer, uint32_t strType,
                                 char16_t *buf, uint32_t sizeChars, LogBase &log)
{
    if (!m_nameToStr.bind(m_lib, log))
        return 0;
    return sysCertNameToStrW(encoding, nameDer, strType, buf, sizeChars);
}

bool Crypt32::CryptDecodeObject(uint32_t encoding, const char *structType, const unsigned char *value, uint32_t n,
                                uint32_t flags, void *buf, uint32_t &size, LogBase &log)
{
    if (!m_decode.bind(m_lib, log))
        return false;
    return sysCryptDecodeObject(encoding, structType, value, n, flags, buf, size);
}

bool Crypt32::bindAcquire(LogBase &log)
{
    const bool wasFailed = m_acquire.hasFailed();
    if (m_acquire.bind(m_lib, log))
        return true;
    // A missing address is reported once, when it is found missing.
    if (!wasFailed && m_acquire.hasFailed()) {
        log.logLastWindowsError();
        log.logError("Failed to find CryptAcquireCertificatePrivateKey function in crypt32.dll");
    }
    sysSetLastError(kErrorInvalidFunction);
    return false;
}

bool Crypt32::CryptAcquireCertificatePrivateKey(const SysCertContext *ctx, uint32_t flags, SysKeyHandle *&handle,
                                                uint32_t &keySpec, bool &callerFree, LogBase &log)
{
    handle = nullptr;
    keySpec = 0;
    callerFree = false;
    if (!bindAcquire(log))
        return false;
    return sysCryptAcquireCertificatePrivateKey(ctx, flags, handle, keySpec, callerFree);
}

bool Crypt32::bindAcquireCertificatePrivateKey(LogBase &log) { return bindAcquire(log); }

// ---- Advapi32 ----

Advapi32::Advapi32(SysLoader loader) : m_lib("advapi32.dll", "Failed to load advapi32.dll", loader) {}

bool Advapi32::CryptSetProvParam(SysKeyHandle *prov, uint32_t param, const char *data, uint32_t flags, LogBase &log)
{
    if (!m_setProvParam.bind(m_lib, log)) {
        log.logError("No CryptSetProvParam function!");
        sysSetLastError(kErrorInvalidFunction);
        return false;
    }
    return sysCryptSetProvParam(prov, param, data, flags);
}

Crypt32 &crypt32()
{
    static Crypt32 lib;
    return lib;
}

Advapi32 &advapi32()
{
    static Advapi32 lib;
    return lib;
}
