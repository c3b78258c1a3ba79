// Certificate contexts and their private keys: names, extensions, serial numbers, the
// key-provider record and key-handle acquisition.
#include "pki/windows/MsCertificate.h"

#include <cstring>
#include <new>
#include <vector>

#include "doc/asn1/Oid.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "pki/OrvaneX509.h"
#include "pki/SafeBagAttributes.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/CngAccess.h"
#include "pki/windows/WinBinding.h"

namespace {

// The six key-usage bits kept, in the order of the flags (0x08 and 0x01 are not kept).
constexpr unsigned char kKeyUsageMasks[6] = {0x80, 0x40, 0x20, 0x10, 0x04, 0x02};

// Extended key usages kept, with their flag index.
constexpr struct {
    const char *oid;
    int index;
} kEkuFlags[] = {
    {"1.3.6.1.5.5.7.3.1", 2}, {"1.3.6.1.5.5.7.3.2", 3}, {"1.3.6.1.5.5.7.3.3", 4},
    {"1.3.6.1.5.5.7.3.4", 1}, {"1.3.6.1.5.5.7.3.8", 5},
};

constexpr const char *kEmailProtection = "1.3.6.1.5.5.7.3.4";

bool oidContentText(DerBytes oid, orvane::StringBuffer &out)
{
    out.clear();
    return oidContentToText(oid.data(), oid.size(), false, out);
}

void dnText(const SysCertContext *ctx, bool subject, orvane::StringBuffer &out, LogBase &log)
{
    out.clear();
    if (ctx)
        certNameDnText(subject ? ctx->x509().subjectDer() : ctx->x509().issuerDer(), out, log);
}

// Decodes one extension value into buf; false when it cannot be decoded or is empty.
bool decodeExtension(const X509Extension &ext, std::vector<unsigned char> &buf, LogBase &log)
{
    orvane::StringBuffer oid;
    if (!oidContentText(ext.oid, oid))
        return false;
    uint32_t size = 0;
    Crypt32 &c = crypt32();
    if (!c.CryptDecodeObject(kX509Pkcs7Encoding, oid.getString(), ext.value.data(),
                             static_cast<uint32_t>(ext.value.size()), 0, nullptr, size, log) ||
        size == 0)
        return false;
    buf.assign(size, 0);
    return c.CryptDecodeObject(kX509Pkcs7Encoding, oid.getString(), ext.value.data(),
                               static_cast<uint32_t>(ext.value.size()), 0, buf.data(), size, log);
}

const X509Extension *findExt(const SysCertContext *ctx, const char *dotted)
{
    for (const X509Extension &e : ctx->x509().extensions()) {
        orvane::StringBuffer oid;
        if (oidContentText(e.oid, oid) && oid.equals(dotted))
            return &e;
    }
    return nullptr;
}

}  // namespace

// ---- CertKeyProvInfo ----

void CertKeyProvInfo::copyFrom(const CertKeyProvInfo &other)
{
    providerName.setString(other.providerName.getString());
    containerName.setString(other.containerName.getString());
    provType = other.provType;
    machineKeyset = other.machineKeyset;
    silent = other.silent;
    keyExchange = other.keyExchange;
}

void CertKeyProvInfo::copyToBagAttributes(SafeBagAttributes &attrs) const
{
    attrs.setFriendlyName(containerName.getString());
    attrs.setCspName(providerName.getString());
}

// ---- MsCertificate ----

MsCertificate::MsCertificate() { m_secureDataKey.m_secure = 1; }

MsCertificate *MsCertificate::create() { return new (std::nothrow) MsCertificate(); }

MsCertificate::~MsCertificate()
{
    delete m_cryptoSp;
    m_cryptoSp = nullptr;
    releasePrivateKeyHandle();
    if (m_ctx) {
        LogNull quiet;
        crypt32().CertFreeCertificateContext(m_ctx, quiet);
    }
    m_cachedKey.secureClear();
    m_secureDataKey.secureClear();
    m_lastPin.secureClear();
}

bool MsCertificate::initializeCert(SysCertContext *ctx, bool duplicate, LogBase &log)
{
    LogContextExitor lc(log, "initializeCert");
    if (m_ctx && m_ctx != ctx) {
        crypt32().CertFreeCertificateContext(m_ctx, log);
        m_ctx = nullptr;
    }
    if (!ctx)
        return false;
    m_ctx = duplicate ? crypt32().CertDuplicateCertificateContext(ctx, log) : ctx;
    if (!m_ctx)
        return false;
    certIssuerDnText(m_ctx, m_issuerDn, log);
    certSubjectDnText(m_ctx, m_subjectDn, log);
    readExtensions(log);
    log.logInfo("MsCertificate.initializeCert finished.");
    return true;
}

void MsCertificate::readExtensions(LogBase &log)
{
    for (bool &b : m_keyUsage)
        b = false;
    for (bool &b : m_extUsage)
        b = false;
    m_email.clear();
    for (const X509Extension &ext : m_ctx->x509().extensions()) {
        orvane::StringBuffer oid;
        if (!oidContentText(ext.oid, oid))
            continue;
        const bool ku = oid.equals("2.5.29.15"), san = oid.equals("2.5.29.17"), eku = oid.equals("2.5.29.37");
        if (!ku && !san && !eku)
            continue;
        std::vector<unsigned char> buf;
        if (!decodeExtension(ext, buf, log))
            continue;
        if (ku) {
            const auto *bits = reinterpret_cast<const SysBitBlob *>(buf.data());
            if (bits->cbData == 0)
                continue;
            for (int i = 0; i < 6; ++i)
                m_keyUsage[i] = (bits->pbData[0] & kKeyUsageMasks[i]) != 0;
        } else if (san) {
            const auto *names = reinterpret_cast<const SysAltNameInfo *>(buf.data());
            for (uint32_t i = 0; i < names->cAltEntry; ++i) {
                const SysAltNameEntry &e = names->rgAltEntry[i];
                if (e.choice == kAltNameRfc822 && e.rfc822Name) {
                    // The last one wins.
                    XString x;
                    x.setFromUtf16(e.rfc822Name);
                    m_email.setString(x.getUtf8());
                }
            }
        } else {
            m_extUsage[0] = true;
            const auto *usage = reinterpret_cast<const SysEnhKeyUsage *>(buf.data());
            for (uint32_t i = 0; i < usage->cUsageIdentifier; ++i) {
                for (const auto &f : kEkuFlags) {
                    if (std::strcmp(usage->rgpszUsageIdentifier[i], f.oid) == 0)
                        m_extUsage[f.index] = true;
                }
            }
        }
    }
}

bool MsCertificate::getDer(DataBuffer &out, LogBase &log) const
{
    if (!m_ctx) {
        log.logError("Failed to get DER encoded certificate: no cert context found");
        return false;
    }
    const DerBytes der = m_ctx->x509().certDer();
    if (der.empty()) {
        log.logError("Failed to get DER encoded certificate: no encoded data found within cert context");
        return false;
    }
    return out.append(der.data(), static_cast<uint32_t>(der.size()));
}

bool MsCertificate::getKeyProviderInfo(LogBase &log)
{
    if (m_provInfoLoaded)
        return true;
    if (m_provInfoFailed || !m_ctx) {
        if (log.m_verbose)
            log.logError("No key provider info is available.");
        return false;
    }
    LogContextExitor lc1(log, "getKeyProviderInfo");
    LogContextExitor lc2(log, "getCryptKeyProvInfo");
    Crypt32 &c = crypt32();
    uint32_t size = 0;
    if (!c.CertGetCertificateContextProperty(m_ctx, kCertKeyProvInfoPropId, nullptr, size, log)) {
        log.logLastWindowsError();
        log.logError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed.");
        m_provInfoFailed = true;
        return false;
    }
    std::vector<unsigned char> buf;
    try {
        buf.assign(size + 32, 0);
    } catch (...) {
        log.logError("Unable to allocate memory for key provider info.");
        m_provInfoFailed = true;
        return false;
    }
    uint32_t got = size + 32;
    if (!c.CertGetCertificateContextProperty(m_ctx, kCertKeyProvInfoPropId, buf.data(), got, log)) {
        log.logLastWindowsError();
        log.logError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID (2) failed.");
        m_provInfoFailed = true;
        return false;
    }
    const auto *info = reinterpret_cast<const SysKeyProvInfo *>(buf.data());
    XString container, provider;
    if (info->containerName)
        container.setFromUtf16(info->containerName);
    if (info->providerName)
        provider.setFromUtf16(info->providerName);
    m_provInfo.containerName.setString(container.getUtf8());
    m_provInfo.providerName.setString(provider.getUtf8());
    m_provInfo.provType = info->provType;
    m_provInfo.machineKeyset = (info->flags & kCryptMachineKeyset) != 0;
    m_provInfo.silent = (info->flags & kCryptSilent) != 0;
    m_provInfo.keyExchange = (info->keySpec & kAtKeyExchange) != 0;

    static constexpr const char *kBit4id = "Bit4id Key Storage Provider";
    if (!m_provInfo.providerName.equals(kBit4id) && log.m_options.containsSubstringNoCase("ForceBit4id")) {
        log.logInfo("Forcing the use of the Bit4id Key Storage Provider...");
        log.logData("notUsing", m_provInfo.providerName.getString());
        m_provInfo.providerName.setString(kBit4id);
    }
    if (log.m_verbose) {
        log.logData("keyContainerName", m_provInfo.containerName.getString());
        log.logData("cspName", m_provInfo.providerName.getString());
        log.logDataHex32("dwFlags", info->flags);
        log.logDataHex32("dwKeySpec", info->keySpec);
        log.logDataBool("forKeyExchange", (info->keySpec & 1) != 0);
        log.logDataBool("forSignature", (info->keySpec & 2) != 0);
        log.logDataBool("silent", m_provInfo.silent);
    }
    m_provInfoLoaded = true;
    return true;
}

bool MsCertificate::getCspName(orvane::StringBuffer &out, LogBase &log)
{
    if (!getKeyProviderInfo(log))
        return false;
    out.setString(m_provInfo.providerName.getString());
    return true;
}

bool MsCertificate::getKeyContainerName(orvane::StringBuffer &out, LogBase &log)
{
    if (!getKeyProviderInfo(log))
        return false;
    out.setString(m_provInfo.containerName.getString());
    return true;
}

bool MsCertificate::getSilentFlag(LogBase &log) { return getKeyProviderInfo(log) && m_provInfo.silent; }

CertKeyProvInfo *MsCertificate::getKeyProvInfoRecord(LogBase &log)
{
    if (!m_provInfoLoaded && !m_provInfoFailed)
        getKeyProviderInfo(log);
    return m_provInfoLoaded ? &m_provInfo : nullptr;
}

CryptoSP *MsCertificate::getCryptoSP(bool verifyContext, LogBase &log)
{
    if (m_cryptoSp)
        return m_cryptoSp;
    LogContextExitor lc(log, "getCryptoSP");
    if (!getKeyProviderInfo(log)) {
        log.logError("Unable to get the key provider info.");
        return nullptr;
    }
    m_cryptoSp = acquireCSP(m_provInfo.providerName.getString(), m_provInfo.provType,
                            m_provInfo.containerName.getString(), m_provInfo.machineKeyset, verifyContext, log);
    if (!m_cryptoSp)
        log.logError("Failed to acquire legacy CSP.");
    return m_cryptoSp;
}

void MsCertificate::dropCryptoSP()
{
    delete m_cryptoSp;
    m_cryptoSp = nullptr;
}

void MsCertificate::setLastPin(const char *pin)
{
    m_lastPin.secureClear();
    m_lastPin.setSecureX(true);
    m_lastPin.setFromUtf8(pin ? pin : "");
}

void MsCertificate::releasePrivateKeyHandle()
{
    if (m_keyHandle && m_callerFrees) {
        if (m_isCng)
            freeNcryptObject(m_keyHandle);
        else
            sysCryptReleaseContext(m_keyHandle, 0);
    } else if (m_keyHandle) {
        // Not ours to release: the reference the acquisition gave is dropped all the same.
        m_keyHandle->decRefCount();
    }
    m_keyHandle = nullptr;
    m_callerFrees = false;
    m_isCng = false;
    m_keySpec = 0;
    m_acquiredSilently = false;
}

bool MsCertificate::acquireWith(uint32_t flags, LogBase &log)
{
    SysKeyHandle *h = nullptr;
    uint32_t spec = 0;
    bool callerFree = false;
    if (!crypt32().CryptAcquireCertificatePrivateKey(m_ctx, flags, h, spec, callerFree, log))
        return false;
    if (m_keyHandle)
        releasePrivateKeyHandle();
    m_keyHandle = h;
    m_keySpec = spec;
    m_callerFrees = callerFree;
    m_isCng = spec == kCertNcryptKeySpec;
    if (h && log.m_verbose) {
        log.logInfo("Acquired cert private key.");
        orvane::StringBuffer t;
        keySpecText(spec, t);
        log.logData("keySpec", t.getString());
    }
    return true;
}

MsAcquire MsCertificate::acquirePrivateKey(bool preferCng, LogBase &log)
{
    LogContextExitor lc(log, "acquirePrivateKey");
    if (m_keyHandle)
        return MsAcquire::Ok;
    uint32_t flags = kAcquireSilent;
    if (isNcryptAvailable(log))
        flags |= preferCng ? kAcquirePreferNcrypt : kAcquireAllowNcrypt;
    if (!acquireWith(flags, log)) {
        const uint32_t err = sysGetLastError();
        if (err == kNteSilentContext)
            return MsAcquire::NeedsDialog;
        log.logLastWindowsError();
        return MsAcquire::Failed;
    }
    m_acquiredSilently = true;
    return MsAcquire::Ok;
}

MsCertificate *msCert_createFromDer(const unsigned char *der, uint32_t n, LogBase &log)
{
    LogContextExitor lc(log, "msCert_createFromDer");
    if (log.m_verbose)
        log.logInfo("Creating MS cert context...");
    SysCertContext *ctx = crypt32().CertCreateCertificateContext(kX509AsnEncoding, der, n, log);
    if (!ctx) {
        log.logError("Microsoft CertCreateCertificateContext function failed.");
        log.logLastWindowsError();
        return nullptr;
    }
    MsCertificate *m = MsCertificate::create();
    if (!m || !m->initializeCert(ctx, false, log)) {
        if (m)
            delete m;
        else
            crypt32().CertFreeCertificateContext(ctx, log);
        return nullptr;
    }
    return m;
}

// ---- Bare contexts ----

bool certNameDnText(DerBytes nameDer, orvane::StringBuffer &out, LogBase &log)
{
    out.clear();
    Crypt32 &c = crypt32();
    const uint32_t n = c.CertNameToStrW(kX509Pkcs7Encoding, nameDer, kCertX500NameStr, nullptr, 0, log);
    if (n < 2)
        return false;
    std::vector<char16_t> buf(n);
    const uint32_t got = c.CertNameToStrW(kX509Pkcs7Encoding, nameDer, kCertX500NameStr, buf.data(), n, log);
    if (got < 2)
        return false;
    XString x;
    x.setFromUtf16N(buf.data(), got - 1);
    out.append(x.getUtf8());
    // Only the first state part is renamed, as the text always had it.
    out.replaceFirst(", S=", ", ST=", false);
    return true;
}

void certIssuerDnText(const SysCertContext *ctx, orvane::StringBuffer &out, LogBase &log)
{
    dnText(ctx, false, out, log);
}

void certSubjectDnText(const SysCertContext *ctx, orvane::StringBuffer &out, LogBase &log)
{
    dnText(ctx, true, out, log);
}

void certKeyIdentifiers(const SysCertContext *ctx, DataBuffer &subjectKeyId, DataBuffer &authorityKeyId, LogBase &log)
{
    subjectKeyId.clear();
    authorityKeyId.clear();
    if (!ctx)
        return;
    std::vector<unsigned char> buf;
    if (const X509Extension *ski = findExt(ctx, "2.5.29.14"); ski && decodeExtension(*ski, buf, log)) {
        const auto *b = reinterpret_cast<const SysDataBlob *>(buf.data());
        subjectKeyId.append(b->pbData, b->cbData);
    }
    if (const X509Extension *aki = findExt(ctx, "2.5.29.35"); aki && decodeExtension(*aki, buf, log)) {
        const auto *a = reinterpret_cast<const SysAuthorityKeyId *>(buf.data());
        if (a->keyId.pbData)
            authorityKeyId.append(a->keyId.pbData, a->keyId.cbData);
    }
}

void certSerialHex(const SysCertContext *ctx, orvane::StringBuffer &out)
{
    out.clear();
    if (!ctx)
        return;
    const DerBytes serial = ctx->x509().serialContent();
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : serial) {
        out.appendChar(kHex[b >> 4]);
        out.appendChar(kHex[b & 15]);
    }
}

bool serialHexMatches(const SysCertContext *ctx, const char *wantedHex)
{
    if (!ctx || !wantedHex)
        return false;
    orvane::StringBuffer mine;
    certSerialHex(ctx, mine);
    if (mine.equalsNoCase(wantedHex))
        return true;
    return mine.beginsWith("00") && orvane::StringBuffer(mine.getString() + 2).equalsNoCase(wantedHex);
}

void certSecureEmailUsage(const SysCertContext *ctx, bool &ekuPresent, bool &emailProtection, LogBase &log)
{
    ekuPresent = false;
    emailProtection = false;
    const X509Extension *eku = ctx ? findExt(ctx, "2.5.29.37") : nullptr;
    std::vector<unsigned char> buf;
    if (!eku || !decodeExtension(*eku, buf, log))
        return;
    ekuPresent = true;
    const auto *usage = reinterpret_cast<const SysEnhKeyUsage *>(buf.data());
    for (uint32_t i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::strcmp(usage->rgpszUsageIdentifier[i], kEmailProtection) == 0)
            emailProtection = true;
    }
}

bool certIsOutsideValidity(const SysCertContext *ctx)
{
    if (!ctx)
        return true;
    LogNull quiet;
    return ctx->x509().isExpired(quiet);
}

bool isSoftwareCspName(const char *providerName)
{
    if (!providerName)
        return false;
    const orvane::StringBuffer n(providerName);
    return n.beginsWith("Microsoft") && !n.containsSubstring("Smart Card");
}

void keySpecText(uint32_t keySpec, orvane::StringBuffer &out)
{
    out.clear();
    switch (keySpec) {
    case kAtKeyExchange:
        out.append("AT_KEYEXCHANGE");
        break;
    case kAtSignature:
        out.append("AT_SIGNATURE");
        break;
    case kCertNcryptKeySpec:
        out.append("CERT_NCRYPT_KEY_SPEC");
        break;
    default:
        out.appendUint(keySpec);
        break;
    }
}

// ---- Key handles ----

bool msCapiAcquireCertPrivateKey(MsCertificate &cert, LogBase &log)
{
    LogContextExitor lc(log, "msCapiAcquireCertPrivateKey");
    if (!cert.m_ctx) {
        if (log.m_verbose)
            log.logError("No cert context is available.");
        return false;
    }
    if (cert.m_keyHandle && !cert.m_acquiredSilently && !cert.m_isCng)
        return true;
    cert.releasePrivateKeyHandle();
    bool ok = cert.acquireWith(0, log);
    if (!ok && sysGetLastError() == kNteSilentContext)
        ok = cert.acquireWith(0, log);
    if (!ok || !cert.m_keyHandle) {
        log.logLastWindowsError();
        log.logError("CryptAcquireCertificatePrivateKey failed.");
        return false;
    }
    cert.m_acquiredSilently = false;
    cert.m_isCng = false;
    return true;
}

bool msCngAcquireCertPrivateKey(MsCertificate &cert, LogBase &log)
{
    LogContextExitor lc(log, "msCngAcquireCertPrivateKey");
    if (!cert.m_ctx) {
        if (log.m_verbose)
            log.logError("No cert context is available.");
        return false;
    }
    if (cert.m_keyHandle && cert.m_isCng && !cert.m_acquiredSilently)
        return true;
    cert.releasePrivateKeyHandle();
    if (!isNcryptAvailable(log)) {
        if (log.m_verbose)
            log.logError("no ncrypt.dll");
        return false;
    }
    bool ok = cert.acquireWith(kAcquireOnlyNcrypt, log);
    if (!ok && sysGetLastError() == kNteSilentContext)
        ok = cert.acquireWith(kAcquireOnlyNcrypt, log);
    if (!ok || !cert.m_keyHandle) {
        log.logLastWindowsError();
        log.logError("CryptAcquireCertificatePrivateKey failed.");
        return false;
    }
    cert.m_acquiredSilently = false;
    cert.m_isCng = true;
    return true;
}

void msCngReleasePrivateKeyContext(MsCertificate &cert, LogBase &log)
{
    LogContextExitor lc(log, "msCngReleasePrivateKeyContext");
    cert.releasePrivateKeyHandle();
}

bool msHasPrivateKey(MsCertificate &cert, bool silent, LogBase &log)
{
    LogContextExitor lc(log, "msHasPrivateKey");
    if (!crypt32().bindAcquireCertificatePrivateKey(log)) {
        log.logError("Unable to acquire private key function.");
        return false;
    }
    if (cert.m_keyHandle || !cert.m_cachedKey.isEmpty())
        return true;
    auto logIdentity = [&] {
        orvane::StringBuffer name;
        log.logData("subjectDN", cert.m_subjectDn.getString());
        if (cert.getKeyContainerName(name, log))
            log.logData("keyContainerName", name.getString());
        if (cert.getCspName(name, log))
            log.logData("cspName", name.getString());
    };
    if (log.m_verbose) {
        log.logInfo("Checking for private key via Crypto API...");
        logIdentity();
    }
    const bool cng = isNcryptAvailable(log);
    const uint32_t flags = silent ? (cng ? uint32_t(kAcquirePreferNcrypt | kAcquireSilent) : uint32_t(kAcquireSilent))
                                  : (cng ? uint32_t(kAcquirePreferNcrypt) : 0u);
    bool ok = cert.acquireWith(flags, log);
    if (!ok && sysGetLastError() == kCryptENoKeyProperty)
        ok = cert.acquireWith(uint32_t(kAcquireAllowNcrypt) | (silent ? uint32_t(kAcquireSilent) : 0u), log);
    bool result = ok;
    if (ok) {
        cert.m_acquiredSilently = silent;
    } else {
        const uint32_t err = sysGetLastError();
        if (err == kNteSilentContext) {
            result = true;
        } else if (err == kNteBadProvType) {
            log.logLastWindowsError();
            result = cert.getKeyProviderInfo(log);
        } else if (err == kNteBadPublicKey) {
            log.logError("The public key in the certificate does not match the public key returned by the "
                         "cryptographic service provider (CSP).");
            if (!log.m_verbose)
                logIdentity();
            sysSetLastError(err);
            log.logLastWindowsError();
            result = false;
        } else {
            log.logLastWindowsError();
            result = false;
        }
    }
    if (log.m_verbose)
        log.logDataBool("privKeyAcquired", result);
    return result;
}
