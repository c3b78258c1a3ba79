// RSA public and private keys of the signature interface, over the RSA engine and its checks.
#include "pk/RsaSignatureKeys.h"

#include <new>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/RsaOps.h"
#include "pk/RsaVerify.h"

namespace {

// The byte count of a span, refused above what the engine's lengths hold.
bool fitsEngine(std::span<const unsigned char> s) { return s.size() <= UINT32_MAX; }

// Ids PKCS#1 v1.5 signs without a DigestInfo.
bool rawPkcs1Id(int hashId) { return hashId == kHashNone || hashId == kHashSslShaMd5; }

void logHashPair(const char *asked, int askedId, const char *allowed, int allowedId, LogBase &log)
{
    orvane::StringBuffer name;
    hashAlgorithmName(askedId, name);
    log.logDataSb(asked, name);
    hashAlgorithmName(allowedId, name);
    log.logDataSb(allowed, name);
}

// RFC 4055 3.3: a key with RSASSA-PSS parameters verifies only PSS signatures made with its hash,
// MGF1 over its MGF hash and a salt at least as long as its own; the salt is checked on the
// recovered block, where its length is known whether the caller fixed it or left it open.
bool fitsPssRestriction(const RsaPssRestriction &r, const SigParams &params, LogBase &log)
{
    if (!r.present)
        return true;
    if (params.padding != SigPadding::Pss) {
        log.logError("The RSASSA-PSS key verifies only RSASSA-PSS signatures.");
        return false;
    }
    if (params.hashId != r.hashId) {
        log.logError("The signature's hash is not the one the RSASSA-PSS key allows.");
        logHashPair("signatureHash", params.hashId, "keyHash", r.hashId, log);
        return false;
    }
    const int mgf = params.mgfHashId ? params.mgfHashId : params.hashId;
    if (mgf != r.mgfHashId) {
        log.logError("The signature's mask generation hash is not the one the RSASSA-PSS key allows.");
        logHashPair("signatureMgfHash", mgf, "keyMgfHash", r.mgfHashId, log);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<RsaPublicKey> RsaPublicKey::create(const rsa_key &key, LogBase &log)
{
    std::unique_ptr<RsaPublicKey> k(new (std::nothrow) RsaPublicKey());
    if (!k || !k->m_key.copyPublicFrom(key, log))
        return nullptr;
    return k;
}

VerifyResult RsaPublicKey::verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                                        std::span<const unsigned char> sig, LogBase &log) const
{
    LogContextExitor ctx(log, "rsaVerifyDigest");
    if (!fitsEngine(digest) || !fitsEngine(sig)) {
        log.logError("Input too large");
        return VerifyResult::Error;
    }
    const RsaPssRestriction &pss = m_key.pssRestriction();
    if (!fitsPssRestriction(pss, params, log))
        return VerifyResult::Invalid;
    const auto dLen = (uint32_t)digest.size();
    const auto sLen = (uint32_t)sig.size();
    switch (params.padding) {
    case SigPadding::Pkcs1v15:
        return verifyPkcs1Digest(sig.data(), sLen, digest.data(), dLen, params.hashId, m_key, log);
    case SigPadding::Pss:
        return verifyPssDigest(sig.data(), sLen, digest.data(), dLen, params.hashId, params.mgfHashId,
                               params.saltLen, m_key, log, pss.present ? pss.minSaltLen : 0);
    }
    log.logError("Invalid padding selector");
    return VerifyResult::Error;
}

std::unique_ptr<RsaPrivateKey> RsaPrivateKey::create(const rsa_key &key, LogBase &log)
{
    if (!key.isPrivate()) {
        log.logError("Not a private key.");
        return nullptr;
    }
    std::unique_ptr<RsaPrivateKey> k(new (std::nothrow) RsaPrivateKey());
    if (!k)
        return nullptr;
    k->m_key.copyFrom(key);
    if (!k->m_key.checkKeyNumbers(log))
        return nullptr;
    return k;
}

bool RsaPrivateKey::signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                               LogBase &log) const
{
    LogContextExitor ctx(log, "rsaSignDigest");
    sig.clear();
    if (!fitsEngine(digest) || digest.empty()) {
        log.logError("Null or empty input");
        return false;
    }
    const auto dLen = (uint32_t)digest.size();
    const bool raw = params.padding == SigPadding::Pkcs1v15 && rawPkcs1Id(params.hashId);
    if (!raw && (hashDigestStatus(params.hashId) != HashStatus::Ok || hashAlgorithmLength(params.hashId) != dLen)) {
        log.logError("Hash length does not match the hash algorithm");
        log.logDataUint32("hashLen", dLen);
        log.logDataInt("hashAlg", params.hashId);
        return false;
    }
    if (params.hashId == kHashSslShaMd5 && dLen != kTlsMd5Sha1Length) {
        log.logError("Hash length does not match the hash algorithm");
        return false;
    }
    bool ok = false;
    if (raw) {
        ok = signSslSig(digest.data(), dLen, m_key, sig, log);
    } else if (params.padding == SigPadding::Pkcs1v15) {
        ok = padAndSignHash(digest.data(), dLen, kRsaPadPkcs15, params.hashId, -1, m_key, kRsaPrivate, true, sig, log);
    } else if (params.padding == SigPadding::Pss) {
        if (params.mgfHashId != 0 && params.mgfHashId != params.hashId) {
            log.logError("PSS signing uses MGF1 with the signature's own hash");
            return false;
        }
        ok = padAndSignHash(digest.data(), dLen, kRsaPadPss, params.hashId, params.saltLen, m_key, kRsaPrivate, true,
                            sig, log);
    } else {
        log.logError("Invalid padding selection");
    }
    if (!ok || sig.getSize() != m_key.modulusBytes()) {
        sig.secureClear();
        return false;
    }
    return true;
}

std::unique_ptr<PublicKey> RsaPrivateKey::publicKey() const
{
    LogNull quiet;
    return RsaPublicKey::create(m_key, quiet);
}
