// Opening stores, the searches over them and the legacy key provider.
#include "pki/windows/CertificateStore.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/OrvaneX509.h"
#include "pki/windows/MsCertificate.h"
#include "pki/windows/WinBinding.h"
#include "text/ContentCoding.h"

namespace {

enum : uint32_t { kProvParamBytes = 1024 };

// Walks the store from the start. visit returns true to take the context it is given (the walk
// then stops and the context belongs to the taker); the walk releases every other one.
template <class Visit>
SysCertContext *walkStore(SysCertStore *store, LogBase &log, Visit visit)
{
    Crypt32 &c = crypt32();
    for (SysCertContext *ctx = c.CertEnumCertificatesInStore(store, nullptr, log); ctx;
         ctx = c.CertEnumCertificatesInStore(store, ctx, log)) {
        if (visit(ctx))
            return ctx;
    }
    return nullptr;
}

// A new MsCertificate holding the context (taken over); null, with the context freed, on failure.
MsCertificate *wrapContext(SysCertContext *ctx, LogBase &log)
{
    if (!ctx)
        return nullptr;
    MsCertificate *m = MsCertificate::create();
    if (!m) {
        crypt32().CertFreeCertificateContext(ctx, log);
        return nullptr;
    }
    if (!m->initializeCert(ctx, false, log)) {
        delete m;
        return nullptr;
    }
    return m;
}

// The text with "," appended (the search patterns all end in a comma).
void withComma(const orvane::StringBuffer &dn, orvane::StringBuffer &out)
{
    out.setString(dn.getString());
    out.appendChar(',');
}

// The two patterns of a subject or issuer part: part=value and part="value", each followed by
// a comma (the quoted one only when quotedComma is set).
void partPatterns(const char *part, const char *value, bool quotedComma, orvane::StringBuffer &plain,
                  orvane::StringBuffer &quoted)
{
    plain.setString(part);
    plain.appendChar('=');
    plain.append(value);
    plain.appendChar(',');
    quoted.setString(part);
    quoted.append("=\"");
    quoted.append(value);
    quoted.append(quotedComma ? "\"," : "\"");
}

// The end of a search whose log context is open only in verbose mode.
MsCertificate *endVerboseSearch(SysCertContext *found, bool verbose, LogBase &log)
{
    if (found && verbose)
        log.logInfo("Found matching certificate.");
    MsCertificate *m = wrapContext(found, log);
    if (verbose)
        log.leaveContext();
    return m;
}

// Files of the store's folder that the open passed over: the store goes on without them.
void logSkippedFiles(const SysCertStore &store, LogBase &log)
{
    for (const SysSkippedFile &f : store.m_skipped) {
        switch (f.why) {
        case StoreFileSkip::Unreadable: log.logInfo("Skipped a store file that cannot be read."); break;
        case StoreFileSkip::NoCertificate: log.logInfo("Skipped a store file that holds no certificate."); break;
        case StoreFileSkip::NoPrivateKey: log.logInfo("Skipped a key file that holds no usable private key."); break;
        case StoreFileSkip::Outside: log.logInfo("Skipped a store entry that leads outside its store folder."); break;
        }
        log.logData("path", f.path.c_str());
    }
}

}  // namespace

CertificateStore::CertificateStore(SysCertStore *handle, bool localMachine)
    : m_handle(handle), m_location(localMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER")
{
}

CertificateStore::~CertificateStore()
{
    if (m_handle) {
        LogNull quiet;
        crypt32().CertCloseStore(m_handle, kCertCloseStoreCheck, quiet);
    }
}

CertificateStore *openCertStore(bool localMachine, const char16_t *storeName, bool readOnly, LogBase &log)
{
    LogContextExitor lc(log, "openCertStore");
    uint32_t flags = localMachine ? kCertSystemStoreLocalMachine : kCertSystemStoreCurrentUser;
    if (readOnly)
        flags |= kCertStoreReadOnly;
    SysCertStore *h = crypt32().CertOpenStore(kCertStoreProvSystemW, 0, flags, storeName, log);
    if (!h) {
        log.logLastWindowsError();
        return nullptr;
    }
    logSkippedFiles(*h, log);
    auto *store = new (std::nothrow) CertificateStore(h, localMachine);
    if (!store)
        crypt32().CertCloseStore(h, kCertCloseStoreCheck, log);
    return store;
}

CertificateStore *openCurrentUserMyStore(bool readOnly, LogBase &log) { return openCertStore(false, u"MY", readOnly, log); }

CertificateStore *openLocalMachineMyStore(bool readOnly, LogBase &log) { return openCertStore(true, u"MY", readOnly, log); }

MsCertificate *CertificateStore::findCertByCnAndKeyId(const char *commonName, const DataBuffer &keyId,
                                                      bool acceptSelfIssued, LogBase &log)
{
    LogContextExitor lc(log, "findCertByCnAndKeyId");
    if (!m_handle) {
        log.logError("No certificate store opened.");
        return nullptr;
    }
    orvane::StringBuffer plain, quoted;
    partPatterns("CN", commonName ? commonName : "", true, plain, quoted);
    SysCertContext *found = walkStore(m_handle, log, [&](SysCertContext *ctx) {
        orvane::StringBuffer subject, issuer;
        certSubjectDnText(ctx, subject, log);
        orvane::StringBuffer text;
        withComma(subject, text);
        if (!text.containsSubstring(plain.getString()) && !text.containsSubstring(quoted.getString()))
            return false;
        DataBuffer ski, aki;
        certKeyIdentifiers(ctx, ski, aki, log);
        if (!ski.equals(keyId)) {
            if (log.m_verbose)
                log.logInfo("Skipping because subject key identifier does not match.");
            return false;
        }
        if (acceptSelfIssued)
            return true;
        certIssuerDnText(ctx, issuer, log);
        if (!issuer.equals(subject.getString()))
            return true;
        if (log.m_verbose)
            log.logInfo("Skipping because cert is self-issued.");
        return false;
    });
    return wrapContext(found, log);
}

MsCertificate *CertificateStore::findCertBySerialAndIssuerCN(const char *serialHex, const char *issuer, LogBase &log)
{
    if (!m_handle || !issuer || !*issuer)
        return nullptr;
    const orvane::StringBuffer issuerText(issuer);
    if (issuerText.containsSubstring("CN=") || issuerText.containsSubstring("OU="))
        return findCertBySerialAndIssuerDN(serialHex, issuer, log);
    const bool verbose = log.m_verbose;
    if (verbose)
        log.enterContext("findCertBySerialAndIssuerCN");
    orvane::StringBuffer plain, quoted;
    partPatterns("CN", issuer, false, plain, quoted);
    SysCertContext *found = walkStore(m_handle, log, [&](SysCertContext *ctx) {
        if (!serialHexMatches(ctx, serialHex))
            return false;
        orvane::StringBuffer dn;
        certIssuerDnText(ctx, dn, log);
        orvane::StringBuffer text;
        withComma(dn, text);
        return text.containsSubstring(plain.getString()) || text.containsSubstring(quoted.getString());
    });
    return endVerboseSearch(found, verbose, log);
}

MsCertificate *CertificateStore::findCertBySerialAndIssuerDN(const char *serialHex, const char *issuerDn, LogBase &log)
{
    if (!m_handle)
        return nullptr;
    const bool verbose = log.m_verbose;
    if (verbose)
        log.enterContext("findCertBySerialAndIssuerDN");
    orvane::StringBuffer wanted(issuerDn ? issuerDn : "");
    wanted.trimWhitespace();
    SysCertContext *found = walkStore(m_handle, log, [&](SysCertContext *ctx) {
        if (!serialHexMatches(ctx, serialHex))
            return false;
        orvane::StringBuffer dn;
        certIssuerDnText(ctx, dn, log);
        XString x;
        x.setFromUtf8(dn.getString());
        return x.equalsIgnoreCaseUtf8(wanted.getString());
    });
    return endVerboseSearch(found, verbose, log);
}

MsCertificate *CertificateStore::findCertBySubjectKeyId(const char *keyIdBase64, bool preferSelfSigned, LogBase &log)
{
    LogContextExitor lc(log, "findCertBySubjectKeyId");
    if (!m_handle) {
        log.logError("No certificate store opened.");
        return nullptr;
    }
    DataBuffer wanted;
    const char *b64 = keyIdBase64 ? keyIdBase64 : "";
    ContentCoding::decodeBase64ToDb(b64, static_cast<uint32_t>(std::strlen(b64)), wanted);
    SysCertContext *candidate = nullptr;
    Crypt32 &c = crypt32();
    SysCertContext *found = walkStore(m_handle, log, [&](SysCertContext *ctx) {
        DataBuffer ski, aki;
        certKeyIdentifiers(ctx, ski, aki, log);
        if (!ski.equals(wanted))
            return false;
        if (!preferSelfSigned)
            return true;
        if (aki.equals(ski))
            return true;
        if (!candidate)
            candidate = c.CertDuplicateCertificateContext(ctx, log);
        return false;
    });
    if (found) {
        if (candidate)
            c.CertFreeCertificateContext(candidate, log);
        return wrapContext(found, log);
    }
    return wrapContext(candidate, log);
}

MsCertificate *CertificateStore::findCertBySubject(const char *part, const char *value, LogBase &log)
{
    if (MsCertificate *m = findCertBySubjectPart(part, value, false, false, log))
        return m;
    return findCertBySubjectPart(part, value, true, false, log);
}

MsCertificate *CertificateStore::findCertBySubjectPart(const char *part, const char *value, bool outsideValidity,
                                                       bool secureEmail, LogBase &log)
{
    if (!m_handle) {
        log.logError("No certificate store opened.");
        return nullptr;
    }
    const char *partName = part ? part : "CN";
    const char *v = value ? value : "";
    const orvane::StringBuffer partSb(partName);
    orvane::StringBuffer first, second;
    partPatterns(partName, v, true, first, second);
    if (partSb.equals("DN"))
        first.setString(v);
    const bool noCase = partSb.equals("E");
    SysCertContext *found = walkStore(m_handle, log, [&](SysCertContext *ctx) {
        if (certIsOutsideValidity(ctx) != outsideValidity)
            return false;
        orvane::StringBuffer dn;
        certSubjectDnText(ctx, dn, log);
        dn.chopAtSubstring(" + SERIALNUMBER=", false);
        dn.appendChar(',');
        const bool match = noCase ? (dn.containsSubstringNoCase(first.getString()) ||
                                     dn.containsSubstringNoCase(second.getString()))
                                  : (dn.containsSubstring(first.getString()) || dn.containsSubstring(second.getString()));
        if (!match)
            return false;
        if (!secureEmail)
            return true;
        bool eku = false, email = false;
        certSecureEmailUsage(ctx, eku, email, log);
        if (!eku || email)
            return true;
        if (log.m_verbose)
            log.logInfo("Skipping because cert is not for secure email...");
        return false;
    });
    return wrapContext(found, log);
}

MsCertificate *CertificateStore::msFindIssuer(MsCertificate &cert, LogBase &log)
{
    LogContextExitor lc(log, "msFindIssuer");
    if (!m_handle)
        return nullptr;
    SysCertContext *ctx = crypt32().CertFindCertificateInStore(m_handle, kX509Pkcs7Encoding, 0, kCertFindIssuerOf,
                                                               cert.context(), nullptr, log);
    if (!ctx)
        return nullptr;
    LogNull quiet;
    return wrapContext(ctx, quiet);
}

// ---- Legacy provider ----

CryptoSP::CryptoSP(SysKeyHandle *handle) : m_handle(handle)
{
    unsigned char buf[kProvParamBytes];
    uint32_t size = sizeof buf;
    if (sysCryptGetProvParam(m_handle, kPpContainer, buf, size, 0))
        m_containerName.appendN(reinterpret_cast<const char *>(buf), static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(buf), size)));
    size = sizeof buf;
    if (sysCryptGetProvParam(m_handle, kPpName, buf, size, 0))
        m_providerName.appendN(reinterpret_cast<const char *>(buf), static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(buf), size)));
    uint32_t value = 0;
    size = sizeof value;
    if (sysCryptGetProvParam(m_handle, kPpImpType, reinterpret_cast<unsigned char *>(&value), size, 0))
        m_implType = value;
    size = sizeof value;
    if (sysCryptGetProvParam(m_handle, kPpVersion, reinterpret_cast<unsigned char *>(&value), size, 0))
        m_version = value;
}

CryptoSP::~CryptoSP()
{
    if (m_handle)
        sysCryptReleaseContext(m_handle, 0);
}

CryptoSP *acquireCSP(const char *providerName, uint32_t providerType, const char *keyContainer, bool machineKeyset,
                     bool verifyContext, LogBase &log)
{
    LogContextExitor lc(log, "acquireCSP");
    log.logDataQp("providerName", providerName ? providerName : "");
    log.logDataQp("keyContainer", keyContainer ? keyContainer : "");
    log.logDataBool("verifyContext", verifyContext);
    log.logDataBool("machineKeyset", machineKeyset);
    log.logDataHex32("providerType", providerType);
    orvane::StringBuffer provider(providerName ? providerName : "");
    orvane::StringBuffer container(keyContainer ? keyContainer : "");
    provider.trimWhitespace();
    container.trimWhitespace();
    uint32_t flags = machineKeyset ? uint32_t(kCryptMachineKeyset) : 0u;
    if (verifyContext)
        flags |= kCryptVerifyContext;
    const char *prov = provider.length() ? provider.getString() : nullptr;
    const char *cont = (verifyContext || container.length() == 0) ? nullptr : container.getString();
    auto finish = [&](SysKeyHandle *h, const char *noHandleError) -> CryptoSP * {
        if (!h) {
            log.logError(noHandleError);
            return nullptr;
        }
        auto *sp = new (std::nothrow) CryptoSP(h);
        if (!sp) {
            sysCryptReleaseContext(h, 0);
            return nullptr;
        }
        sp->m_provType = providerType;
        sp->m_verifyContext = verifyContext;
        return sp;
    };
    SysKeyHandle *h = nullptr;
    if (sysCryptAcquireContextA(h, cont, prov, providerType, flags))
        return finish(h, "Failed.");
    const uint32_t err = sysGetLastError();
    log.logLastWindowsError();
    if (err == kNteBadKeyset || err == kNteKeysetNotDef) {
        log.logInfo("Retry with new keyset...");
        if (sysCryptAcquireContextA(h, cont, prov, providerType, flags | kCryptNewKeyset))
            return finish(h, "Failed.");
        log.logError("Failed");
        return nullptr;
    }
    log.logError("Failed");
    return nullptr;
}
