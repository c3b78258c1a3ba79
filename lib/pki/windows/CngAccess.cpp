// Binding of the hash and key-storage providers, hashing, key export, provider listing and
// signing with a certificate's key.
#include "pki/windows/CngAccess.h"

#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "foundation/_ovBufferSet.h"
#include "pk/RsaPadding.h"
#include "pki/Certificate.h"
#include "pki/windows/CapiSign.h"
#include "pki/windows/MsCertificate.h"

namespace {

constexpr const char *kBcryptFunctions[] = {
    "BCryptGenerateKeyPair", "BCryptFinalizeKeyPair", "BCryptExportKey",  "BCryptDestroyKey",
    "BCryptCloseAlgorithmProvider", "BCryptOpenAlgorithmProvider", "BCryptGetProperty", "BCryptCreateHash",
    "BCryptHashData",        "BCryptDestroyHash",     "BCryptFinishHash",
};

constexpr const char *kNcryptFunctions[] = {
    "NCryptDecrypt",   "NCryptOpenKey",   "NCryptImportKey",          "NCryptCreatePersistedKey",
    "NCryptFinalizeKey", "NCryptExportKey", "NCryptEnumKeys",         "NCryptFreeBuffer",
    "NCryptEnumStorageProviders", "NCryptOpenStorageProvider", "NCryptSignHash", "NCryptFreeObject",
    "NCryptSetProperty", "NCryptGetProperty",
};

}  // namespace

BoundFunctionSet::BoundFunctionSet(const char *dllName, const char *loadFailure,
                                   std::span<const char *const> functions, const char *missingAll, SysLoader loader)
    : m_lib(dllName, loadFailure, loader), m_functions(functions), m_missingAll(missingAll)
{
}

bool BoundFunctionSet::bind(LogBase &log)
{
    if (m_bound.load())
        return true;
    if (m_failed.load())
        return false;
    void *module = m_lib.library(log);
    if (!module) {
        m_failed = true;
        return false;
    }
    for (const char *name : m_functions) {
        if (m_lib.loader().symbol(module, name))
            continue;
        if (!m_failed.exchange(true)) {
            orvane::StringBuffer msg(m_missingAll ? m_missingAll : name);
            if (!m_missingAll)
                msg.append(" function not found.");
            log.logError(msg.getString());
        }
        return false;
    }
    m_bound = true;
    return true;
}

Bcrypt::Bcrypt(SysLoader loader)
    : BoundFunctionSet("bcrypt.dll", "Failed to load bcrypt.dll", kBcryptFunctions, "BCrypt function(s) not found.",
                       loader)
{
}

Ncrypt::Ncrypt(SysLoader loader)
    : BoundFunctionSet("ncrypt.dll", "Failed to load ncrypt.dll", kNcryptFunctions, nullptr, loader)
{
}

Bcrypt &bcrypt()
{
    static Bcrypt lib;
    return lib;
}

Ncrypt &ncrypt()
{
    static Ncrypt lib;
    return lib;
}

bool bindBcrypt(LogBase &log) { return bcrypt().bind(log); }
bool bindNcrypt(LogBase &log) { return ncrypt().bind(log); }
bool isNcryptAvailable(LogBase &log) { return bindNcrypt(log); }

void freeNcryptObject(SysKeyHandle *handle)
{
    LogNull quiet;
    if (handle && bindNcrypt(quiet))
        sysNCryptFreeObject(handle);
}

// ---- Hashing ----

namespace {

bool cngHashableId(int hashId) { return hashId == 1 || hashId == 7 || hashId == 2 || hashId == 3; }

}  // namespace

// No system hash provider is part of this platform: for the ids it would serve, the binding is
// tried (its failure is reported once and remembered) and the caller hashes with the library's
// own digests. Nothing is appended.
bool msCngHash(int hashId, const unsigned char *data, uint32_t n, DataBuffer &out, LogBase &log)
{
    (void)data;
    (void)n;
    (void)out;
    if (cngHashableId(hashId))
        bindBcrypt(log);
    return false;
}

bool msCngHashBufferSet(const _ovBufferSet &set, int hashId, unsigned char *out, LogBase &log)
{
    (void)set;
    (void)out;
    if (cngHashableId(hashId))
        bindBcrypt(log);
    return false;
}

const char16_t *cngHashName(int hashId)
{
    switch (hashId) {
    case 2:
        return u"SHA384";
    case 3:
        return u"SHA512";
    case 4:
        return u"MD2";
    case 5:
        return u"MD5";
    case 7:
        return u"SHA256";
    case 8:
        return u"MD4";
    default:
        return u"SHA1";
    }
}

// ---- Export ----

namespace {

enum CngExportParam : uint32_t {
    kExportIterations = 2048,
    kExportSaltBytes = 8,
    kExportBlobSlack = 512,
    kExportLengthSlack = 256,
    kAlgGroupBytes = 128,
};

enum CngExportPolicy : uint32_t {
    kPolicyAllowExport = 0x1,
    kPolicyAllowPlaintextExport = 0x2,
    kPolicyAllowArchiving = 0x4,
    kPolicyAllowPlaintextArchiving = 0x8,
};

constexpr char kPbeOid[] = "1.2.840.113549.1.12.1.3";  // PKCS#12 PBE, SHA-1, three-key triple DES

std::u16string utf16Of(const char *utf8)
{
    XString x;
    x.setFromUtf8(utf8 ? utf8 : "");
    const char16_t *w = x.getUtf16();
    return w ? std::u16string(w) : std::u16string();
}

struct NcryptHandle {
    SysKeyHandle *h = nullptr;
    ~NcryptHandle()
    {
        if (h)
            sysNCryptFreeObject(h);
    }
};

}  // namespace

bool cng_exportPrivateKey(const char *keyName, const char *storageProvider, bool machineKeyset, bool silent,
                          const XString &password, DataBuffer &blob, bool &notExportable, int &failPoint,
                          uint32_t &status, LogBase &log)
{
    LogContextExitor lc(log, "cng_exportPrivateKey");
    failPoint = 0;
    status = 0;
    blob.m_secure = 1;
    blob.secureClear();
    notExportable = false;
    log.logData("keyName", keyName ? keyName : "");
    log.logData("storageProvider", storageProvider ? storageProvider : "");
    log.logDataBool("machineKeyset", machineKeyset);
    log.logDataBool("silentFlag", silent);
    if (!bindNcrypt(log))
        return false;

    NcryptHandle prov, key;
    const std::u16string provName = utf16Of(storageProvider);
    status = sysNCryptOpenStorageProvider(prov.h, provName.c_str(), 0);
    if (status != 0) {
        log.logError("NCryptOpenStorageProvider failed.");
        log.logDataHex32("secStatus", status);
        failPoint = kCngExportProvider;
        return false;
    }
    const std::u16string name = utf16Of(keyName);
    const uint32_t openFlags = (machineKeyset ? uint32_t(kNcryptMachineKey) : 0u) | (silent ? uint32_t(kNcryptSilent) : 0u);
    status = sysNCryptOpenKey(prov.h, key.h, name.c_str(), 0, openFlags);
    if (status != 0) {
        log.logError("NCryptOpenKey failed.");
        log.logDataHex32("secStatus", status);
        failPoint = kCngExportOpenKey;
        return false;
    }

    {
        LogContextExitor g(log, "msCngGetKeyAlgorithmGroup");
        unsigned char group[kAlgGroupBytes] = {};
        uint32_t got = 0;
        const uint32_t st = sysNCryptGetProperty(key.h, u"Algorithm Group", group, sizeof group, got, 0);
        XString groupText;
        if (st != 0) {
            log.logError("Failed to get NCRYPT_ALGORITHM_GROUP_PROPERTY");
            log.logDataHex32("secStatus", st);
            log.logError("Unable to get key algorithm group, assuming RSA.");
            groupText.setFromUtf8("RSA");
        } else {
            groupText.appendUtf16LeN(group, got / 2 > 0 ? got / 2 - 1 : 0);
        }
        log.logData("keyAlgorithmGroup", groupText.getUtf8());
    }
    {
        LogContextExitor p(log, "msCngGetKeyExportPolicy");
        unsigned char value[4] = {};
        uint32_t got = 0;
        const uint32_t st = sysNCryptGetProperty(key.h, u"Export Policy", value, sizeof value, got, 0);
        if (st == 0 && got == sizeof value) {
            const uint32_t policy = uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16 |
                                    uint32_t(value[3]) << 24;
            log.logDataBool("exportAllowed", policy & kPolicyAllowExport);
            log.logDataBool("exportAllowedInPlainText", policy & kPolicyAllowPlaintextExport);
            log.logDataBool("exportOnceAllowed", policy & kPolicyAllowArchiving);
            log.logDataBool("exportOnceAllowedInPlainText", policy & kPolicyAllowPlaintextArchiving);
            const bool refused = !(policy & (kPolicyAllowExport | kPolicyAllowPlaintextExport));
            if (refused || (policy & (kPolicyAllowArchiving | kPolicyAllowPlaintextArchiving))) {
                log.logError(refused ? "This private key is non-exportable."
                                     : "This private key may only be exported once for archive purposes.");
                notExportable = true;
                failPoint = kCngExportPolicy;
                return false;
            }
        } else {
            log.logError("Failed to get NCRYPT_EXPORT_POLICY_PROPERTY");
            log.logDataHex32("secStatus", st);
            log.logError("Unable to get key export policy, assuming exportable.");
        }
    }

    // The password travels to the key-storage layer in a buffer that is wiped when this returns.
    DataBuffer secret;
    secret.m_secure = 1;
    const DataBuffer &pw16 = const_cast<XString &>(password).getUtf16Db();
    secret.append(pw16.getData(), pw16.getSize());
    secret.appendUint16LE(0);
    DataBuffer oid;
    oid.append(kPbeOid, sizeof kPbeOid);
    DataBuffer param;
    param.appendUint32LE(kExportIterations);
    param.appendUint32LE(kExportSaltBytes);
    if (!appendRandomBytes(kExportSaltBytes, param)) {
        secret.secureClear();
        return false;
    }
    SysNcryptBuffer buffers[3] = {
        {secret.getSize(), kNcryptBufferPkcsSecret, secret.getData()},
        {oid.getSize(), kNcryptBufferPkcsAlgOid, oid.getData()},
        {param.getSize(), kNcryptBufferPkcsAlgParam, param.getData()},
    };
    const SysNcryptBufferDesc desc{0, 3, buffers};
    const uint32_t exportFlags = silent ? uint32_t(kNcryptSilent) : 0u;
    uint32_t size = 0;
    status = sysNCryptExportKey(key.h, nullptr, u"PKCS8_PRIVATEKEY", &desc, nullptr, 0, size, exportFlags);
    if (status != 0) {
        secret.secureClear();
        log.logError("NCryptExportKey failed.");
        log.logDataHex32("secStatus", status);
        failPoint = kCngExportSize;
        return false;
    }
    log.logDataUint32("exportBlobSize", size);
    unsigned char *out = blob.getAppendPtr(size + kExportBlobSlack);
    uint32_t got = 0;
    status = out ? sysNCryptExportKey(key.h, nullptr, u"PKCS8_PRIVATEKEY", &desc, out, size + kExportLengthSlack, got,
                                      exportFlags)
                 : uint32_t(kNteBufferTooSmall);
    secret.secureClear();
    if (status != 0) {
        log.logError("NCryptExportKey failed.");
        log.logDataHex32("secStatus", status);
        failPoint = kCngExportBlob;
        return false;
    }
    blob.addToSize(got);
    log.logDataUint32("exportBlobSize", got);
    // The key, then its provider, are freed by the handles' destructors in that order.
    return true;
}

bool msCngListStorageProviders(ExtPtrArraySb &out, LogBase &log)
{
    const bool verbose = log.m_verbose;
    if (verbose)
        log.enterContext("msCngListStorageProviders");
    std::vector<std::u16string> names;
    const bool ok = bindNcrypt(log) && sysNCryptEnumStorageProviders(names, kNcryptSilent) == 0;
    int listed = 0;
    if (ok) {
        for (const std::u16string &n : names) {
            XString x;
            x.setFromUtf16(n.c_str());
            if (out.appendString(x.getUtf8()))
                ++listed;
            if (verbose)
                log.logData("providerName", x.getUtf8());
        }
    }
    if (verbose)
        log.leaveContext();
    return listed > 0;
}

// ---- Signing ----

namespace {

enum : uint32_t { kSignatureSlack = 32 };

bool isSha2(int hashId) { return hashId == 7 || hashId == 2 || hashId == 3; }

bool innerSign(Certificate &cert, bool isRsa, bool pss, int hashId, int keyBits, const unsigned char *hash,
               uint32_t hashLen, bool release, bool &cardError, DataBuffer &sig, LogBase &log)
{
    LogContextExitor lc(log, "msCngSignWithCert_inner");
    sig.clear();
    if (!bindNcrypt(log)) {
        log.logInfo("No ncrypt.dll found on this system.  Cannot use Microsoft CNG.  Must use older Crypto API...");
        return msPadAndSignHashV2(cert, hashId, hash, hashLen, sig, log);
    }
    MsCertificate *ms = cert.getMsCertificate(log);
    if (!ms) {
        log.logError("Failed to get MS Certificate.");
        return false;
    }
    orvane::StringBuffer container, csp;
    ms->getKeyContainerName(container, log);
    ms->getCspName(csp, log);
    CertKeyProvInfo *record = ms->getKeyProvInfoRecord(log);
    log.logData("subjectDN", ms->subjectDn().getString());
    log.logData("keyContainerName", container.getString());
    log.logData("cspName", csp.getString());
    log.logDataBool("silent", record && record->silent);
    logHashAlgorithm(hashId, log);
    if (log.m_verbose) {
        log.logDataBool("isRsa", isRsa);
        log.logDataBool("pss", pss);
    }
    if (!msHasPrivateKey(*ms, false, log)) {
        log.logError("MS cert has no private key.");
        return false;
    }
    if (release)
        msCngReleasePrivateKeyContext(*ms, log);

    if (!(ms->isCngKey() || hashId == 0)) {
        LogContextExitor legacy(log, "legacyProvider");
        if (isSha2(hashId) && (csp.equals("Microsoft Strong Cryptographic Provider") ||
                               csp.equals("Microsoft Enhanced Cryptographic Provider v1.0") ||
                               csp.equals("Microsoft Base Smart Card Crypto Provider"))) {
            log.logError("The Microsoft CSP does not support SHA256, SHA384, or SHA512.");
            log.logInfo("Re-install your certificate + private key such that the private key is exportable to allow "
                        "Orvane to do the signing instead of being restricted by Microsoft's CSP.");
            return false;
        }
        return msPadAndSignHashV2(cert, hashId, hash, hashLen, sig, log);
    }

    if (!msCngAcquireCertPrivateKey(*ms, log))
        return false;
    log.logInfo("Acquired CNG private key.");
    log.logDataHex32("dwKeySpec", ms->keySpec());
    log.logInfo(ms->keySpec() == kCertNcryptKeySpec ? "key is CERT_NCRYPT_KEY_SPEC"
                : ms->keySpec() == kAtSignature     ? "key is AT_SIGNATURE"
                                                    : "key is AT_KEYEXCHANGE");

    XString pin;
    pin.setSecureX(true);
    if (cert.getSmartCardPin(pin) &&
        (log.m_options.containsSubstringNoCase("AlwaysSetCardPin") || !pin.equalsX(ms->lastPin()))) {
        LogContextExitor pinCtx(log, "setSmartCardPin4");
        log.logInfo("setting smart card pin... (4)");
        DataBuffer pin16;
        pin16.m_secure = 1;
        const DataBuffer &w = pin.getUtf16Db();
        pin16.append(w.getData(), w.getSize());
        pin16.appendUint16LE(0);
        const uint32_t st = sysNCryptSetProperty(ms->keyHandle(), u"SmartCardPin", pin16.getData(), pin16.getSize(), 0);
        pin16.secureClear();
        if (st != 0) {
            log.logError("msCngSign.NCryptSetProperty failed.");
            log.logError("Failed to set the smartcard PIN. (1)");
            log.logDataHex32("secStatus", st);
            log.logInfo("Incorrect Smartcard PIN");
            if (cert.stopOnPinFailure()) {
                pin.secureClear();
                return false;
            }
        } else {
            ms->setLastPin(pin.getUtf8());
        }
    }
    pin.secureClear();

    const char16_t *hashName = hashId == 0 ? nullptr : cngHashName(hashId);
    SysPkcs1PaddingInfo pkcs1{hashName};
    SysPssPaddingInfo pssInfo{hashName, pssSaltLength(hashId, keyBits)};
    const void *padding = nullptr;
    uint32_t flags = 0;
    if (isRsa && pss) {
        log.logInfo("Using RSA PSS padding.");
        padding = &pssInfo;
        flags = kNcryptPadPss;
    } else if (isRsa) {
        log.logInfo("Using RSA PCKS1 padding.");
        padding = &pkcs1;
        flags = kNcryptPadPkcs1;
    }
    auto logStatus = [&](uint32_t st, bool sizing) {
        if (st == kScardEUnexpected)
            cardError = true;
        log.logError(sizing ? "msCngSign.NCryptSignHash failed." : "msCngSign.NCryptSignHash failed..");
        log.logError(sizing ? "Failed to get the signature size." : "Failed to sign.");
        if (!sizing && st == kNteNotSupported)
            log.logError("NTE_NOT_SUPPORTED - The requested operation is not supported.");
        if (st == kNteFail)
            log.logError("NTE_FAIL - If this is a smartcard, check to see if it is expired.");
        log.logDataHex32("secStatus", st);
    };
    uint32_t size = 0;
    uint32_t st = sysNCryptSignHash(ms->keyHandle(), padding, hash, hashLen, nullptr, 0, size, flags);
    if (st != 0) {
        logStatus(st, true);
        return false;
    }
    std::vector<unsigned char> area(size + kSignatureSlack);
    uint32_t got = 0;
    st = sysNCryptSignHash(ms->keyHandle(), padding, hash, hashLen, area.data(), size, got, flags);
    if (st == kNteSilentContext) {
        log.logError("NTE_SILENT_CONTEXT - Provider could not perform the action since the context was acquired as silent.");
        st = sysNCryptSignHash(ms->keyHandle(), padding, hash, hashLen, area.data(), size, got, flags);
    }
    if (st != 0) {
        logStatus(st, false);
        const bool verbose = log.m_verbose;
        log.m_verbose = true;
        ExtPtrArraySb providers;
        providers.m_ownsObjects = true;
        msCngListStorageProviders(providers, log);
        log.m_verbose = verbose;
        return false;
    }
    return sig.append(area.data(), got);
}

}  // namespace

bool msCngSignWithCert(Certificate &cert, bool isRsa, bool pss, int hashId, int keyBits, const unsigned char *hash,
                       uint32_t hashLen, DataBuffer &sig, LogBase &log)
{
    LogContextExitor lc(log, "msCngSignWithCert");
    bool cardError = false;
    bool ok = innerSign(cert, isRsa, pss, hashId, keyBits, hash, hashLen, false, cardError, sig, log);
    if (!ok && cardError) {
        cardError = false;
        ok = innerSign(cert, isRsa, pss, hashId, keyBits, hash, hashLen, true, cardError, sig, log);
    }
    if (!ok && isRsa && pss) {
        log.logInfo("Retry without PSS.");
        cardError = false;
        ok = innerSign(cert, isRsa, false, hashId, keyBits, hash, hashLen, false, cardError, sig, log);
        if (!ok && cardError) {
            cardError = false;
            ok = innerSign(cert, isRsa, false, hashId, keyBits, hash, hashLen, true, cardError, sig, log);
        }
    }
    return ok;
}
