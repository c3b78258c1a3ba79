// The three legacy-API signers and the steps they share (the PIN, signing a digest).
#include "pki/windows/CapiSign.h"

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/MsCertificate.h"
#include "pki/windows/WinBinding.h"

namespace {

enum CapiLimit : uint32_t {
    kMaxInput = 128,
    kMaxInputV2 = 256,
    kSignatureArea = 512,
    kSslHashPairBytes = 36,
};

constexpr const char *kEnhancedRsaAesCsp = "Microsoft Enhanced RSA and AES Cryptographic Provider";

bool isSha2(int id) { return id == kHashSha256 || id == kHashSha384 || id == kHashSha512; }

// Hands the certificate's PIN to the provider when it differs from the key's last one. False
// only when the provider refused it and the certificate says to stop.
bool setPin(Certificate &cert, MsCertificate &ms, SysKeyHandle *prov, const char *context, const char *info,
            const char *pinMessage, LogBase &log)
{
    XString pin;
    pin.setSecureX(true);
    if (!cert.getSmartCardPin(pin) || pin.equalsX(ms.lastPin())) {
        pin.secureClear();
        return true;
    }
    if (context)
        log.enterContext(context);
    if (info)
        log.logInfo(info);
    bool go = true;
    if (!advapi32().CryptSetProvParam(prov, kPpSignaturePin, pin.getAnsi(), 0, log)) {
        log.logError("CryptSetProvParam failed.");
        log.logError(pinMessage);
        log.logLastWindowsError();
        log.logInfo("Incorrect Smartcard PIN");
        go = !cert.stopOnPinFailure();
    }
    if (go)
        ms.setLastPin(pin.getUtf8());
    pin.secureClear();
    if (context)
        log.leaveContext();
    return go;
}

enum class SignStage { Ok, CreateHash, SetHash, SignHash };

// Creates the hash object, sets the digest as its value and signs it; the signature is reversed
// into sig. The hash object is gone when this returns.
SignStage signDigest(SysKeyHandle *prov, uint32_t algId, int hashId, const unsigned char *hash, uint32_t len,
                     uint32_t keySpec, uint32_t flags, DataBuffer &sig, LogBase &log, uint32_t *createError = nullptr)
{
    SysCapiHash *h = nullptr;
    if (!sysCryptCreateHash(prov, algId, nullptr, 0, h)) {
        if (createError)
            *createError = sysGetLastError();
        log.logDataInt("hashAlg", hashId);
        log.logDataUint32("algId", algId);
        log.logLastWindowsError();
        log.logError("Failed to create HCRYPTHASH");
        return SignStage::CreateHash;
    }
    if (!sysCryptSetHashParam(h, kHpHashVal, hash, len, 0)) {
        log.logLastWindowsError();
        sysCryptDestroyHash(h);
        log.logError("Failed to CryptSetHashParam");
        return SignStage::SetHash;
    }
    unsigned char area[kSignatureArea];
    uint32_t size = sizeof area;
    if (!sysCryptSignHashA(h, keySpec, nullptr, flags, area, size)) {
        const uint32_t err = sysGetLastError();
        sysCryptDestroyHash(h);
        sysSetLastError(err);
        return SignStage::SignHash;
    }
    if (log.m_verbose)
        log.logDataUint32("cryptSigSize", size);
    sig.clear();
    for (uint32_t i = size; i > 0; --i)
        sig.appendByte(area[i - 1]);
    sysCryptDestroyHash(h);
    return SignStage::Ok;
}

// The signature cleared and the certificate's context with its key; null, with the error
// logged, when the certificate has none.
MsCertificate *signerMsCert(Certificate &cert, DataBuffer &sig, LogBase &log)
{
    sig.clear();
    MsCertificate *ms = cert.getMsCertificate(log);
    if (!ms)
        log.logError("Failed to get MsCertificate.");
    return ms;
}

void logKeySpec(uint32_t keySpec, LogBase &log)
{
    orvane::StringBuffer t;
    if (keySpec == kCertNcryptKeySpec || keySpec == kAtSignature || keySpec == kAtKeyExchange)
        keySpecText(keySpec, t);
    else
        t.appendHexValue(keySpec, true, 0);
    log.logData("dwKeySpec", t.getString());
}

}  // namespace

uint32_t capiHashAlgId(int hashId)
{
    switch (hashId) {
    case kHashNone:
        return 0;
    case kHashSha384:
        return kCalgSha384;
    case kHashSha512:
        return kCalgSha512;
    case kHashMd5:
        return kCalgMd5;
    case kHashSha256:
        return kCalgSha256;
    default:
        return kCalgSha1;
    }
}

bool msCalcSslCertVerify(Certificate &cert, const unsigned char *hash, uint32_t len, int hashId, DataBuffer &sig,
                         LogBase &log)
{
    if (!hash || len == 0 || len > kMaxInput)
        return false;
    LogContextExitor lc(log, "msCalcSslCertVerify");
    if (log.m_verbose)
        logHashAlgorithm(hashId, log);
    if (!crypt32().bindAcquireCertificatePrivateKey(log))
        return msPadAndSignHash(cert, hashId, hash, len, true, sig, log);
    MsCertificate *ms = signerMsCert(cert, sig, log);
    if (!ms)
        return false;
    const bool acquired = msCapiAcquireCertPrivateKey(*ms, log);
    logKeySpec(ms->keySpec(), log);
    if (!acquired || !ms->keyHandle() || ms->keySpec() == kCertNcryptKeySpec)
        return msPadAndSignHash(cert, hashId, hash, len, true, sig, log);
    if (!setPin(cert, *ms, ms->keyHandle(), "setSmartCardPin6", "setting smart card pin..",
                "Failed to set the smartcard PIN. (4)", log))
        return false;
    uint32_t algId;
    if (len == kSslHashPairBytes || hashId == kHashSslShaMd5)
        algId = kCalgSsl3ShaMd5;
    else if (hashId == kHashSha256 || hashId == kHashSha384 || hashId == kHashSha512 || hashId == kHashMd5)
        algId = capiHashAlgId(hashId);
    else
        algId = kCalgSha1;
    const SignStage st = signDigest(ms->keyHandle(), algId, hashId, hash, len, ms->keySpec(),
                                    hashId == 0 ? uint32_t(kCryptNoHashOid) : 0u, sig, log);
    if (st == SignStage::SignHash)
        log.logLastWindowsError();
    return st == SignStage::Ok;
}

bool msPadAndSignHash(Certificate &cert, int hashId, const unsigned char *hash, uint32_t len, bool preferSignatureKey,
                      DataBuffer &sig, LogBase &log)
{
    if (!hash || len == 0 || len > kMaxInput)
        return false;
    LogContextExitor lc(log, "msPadAndSignHash");
    logHashAlgorithm(hashId, log);
    MsCertificate *ms = signerMsCert(cert, sig, log);
    if (!ms)
        return false;
    CertKeyProvInfo *record = ms->getKeyProvInfoRecord(log);
    log.logData("cert_key_container", record ? record->containerName.getString() : "");
    log.logData("cert_def_provider", record ? record->providerName.getString() : "");
    CryptoSP *sp = ms->getCryptoSP(false, log);
    if (!sp)
        return false;
    if (!setPin(cert, *ms, sp->handle(), nullptr, nullptr, "Failed to set the smartcard PIN. (2)", log))
        return false;
    const uint32_t algId = hashId == kHashSslShaMd5 ? uint32_t(kCalgSsl3ShaMd5) : capiHashAlgId(hashId);
    const uint32_t first = preferSignatureKey ? kAtSignature : kAtKeyExchange;
    const uint32_t second = preferSignatureKey ? kAtKeyExchange : kAtSignature;
    uint32_t createError = 0;
    SignStage st = signDigest(sp->handle(), algId, hashId, hash, len, first, 0, sig, log, &createError);
    if (st == SignStage::CreateHash) {
        if (createError != kNteBadAlgid || !isSha2(hashId))
            return false;
        LogContextExitor retry(log, "retryWithEnhancedRsaAesCsp");
        ms->setRecordProviderName(kEnhancedRsaAesCsp);
        ms->dropCryptoSP();
        sp = ms->getCryptoSP(false, log);
        if (!sp)
            return false;
        st = signDigest(sp->handle(), algId, hashId, hash, len, first, 0, sig, log);
        if (st == SignStage::CreateHash || st == SignStage::SetHash)
            return false;
    } else if (st == SignStage::SetHash) {
        return false;
    }
    if (st == SignStage::SignHash)
        st = signDigest(sp->handle(), algId, hashId, hash, len, second, 0, sig, log);
    if (st == SignStage::Ok)
        return true;
    log.logLastWindowsError();
    log.logData("failedToSignWith", second == kAtKeyExchange ? "AT_KEYEXCHANGE" : "AT_SIGNATURE");
    return false;
}

bool msPadAndSignHashV2(Certificate &cert, int hashId, const unsigned char *hash, uint32_t len, DataBuffer &sig,
                        LogBase &log)
{
    if (!hash || len == 0 || len > kMaxInputV2)
        return false;
    LogContextExitor lc(log, "msPadAndSignHashV2");
    if (log.m_verbose)
        logHashAlgorithm(hashId, log);
    if (!crypt32().bindAcquireCertificatePrivateKey(log)) {
        log.logInfo("Unable to acquire private key function.");
        return msPadAndSignHash(cert, hashId, hash, len, true, sig, log);
    }
    MsCertificate *ms = signerMsCert(cert, sig, log);
    if (!ms)
        return false;
    if (!msCapiAcquireCertPrivateKey(*ms, log) || !ms->keyHandle())
        return msPadAndSignHash(cert, hashId, hash, len, true, sig, log);
    if (!setPin(cert, *ms, ms->keyHandle(), "setSmartCardPin5", "setting smart card pin..",
                "Failed to set the smartcard PIN. (3)", log))
        return false;
    uint32_t algId = capiHashAlgId(hashId);
    if (hashId == 0) {
        orvane::StringBuffer csp;
        if (!ms->getCspName(csp, log)) {
            log.logError("Failed to get MS Certificate.");
            return false;
        }
        algId = (csp.equals("VinRCSP") || csp.equals("EVOLIUM REDTRUST CSP")) ? uint32_t(kCalgSha256) : 0u;
    }
    const SignStage st = signDigest(ms->keyHandle(), algId, hashId, hash, len, ms->keySpec(),
                                    hashId == 0 ? uint32_t(kCryptNoHashOid) : 0u, sig, log);
    if (st == SignStage::Ok)
        return true;
    if (st == SignStage::SignHash) {
        log.logError("CryptSignHash failed.");
        log.logLastWindowsError();
    }
    return msPadAndSignHash(cert, hashId, hash, len, true, sig, log);
}
