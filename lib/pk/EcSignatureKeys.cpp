// ECDSA public and private keys of the signature interface.
#include "pk/EcSignatureKeys.h"

#include <algorithm>
#include <new>

#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DsaSigCodec.h"
#include "pk/Ecdsa.h"

std::unique_ptr<EcPublicKey> EcPublicKey::create(const _ovEccKey &key, LogBase &log)
{
    if (key.getCurve().byteSize == 0) {
        log.logError("No ECC key loaded.");
        return nullptr;
    }
    std::unique_ptr<EcPublicKey> k(new (std::nothrow) EcPublicKey());
    if (!k)
        return nullptr;
    k->m_key.copyPublicFrom(key);
    if (!eccPublicPointOnCurve(k->m_key, log)) {
        log.logError("ECC public key is not a point of its curve.");
        return nullptr;
    }
    return k;
}

VerifyResult EcPublicKey::verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                                       std::span<const unsigned char> sig, LogBase &log) const
{
    LogContextExitor ctx(log, "ecVerifyDigest");
    if (!sigDigestFits(params, digest, log))
        return VerifyResult::Error;
    if (digest.size() > UINT32_MAX)
        return VerifyResult::Error;
    // Each form is read strictly: a DER check takes no raw pair and a raw check no DER.
    mp_int r, s;
    const bool decoded = params.format == SigFormat::Der ? dsaSigFromDer(sig, r, s)
                                                         : dsaSigFromRaw(sig, m_key.getCurve().byteSize, r, s);
    if (!decoded) {
        log.logError("Failed to unpack ASN.1 DSA/ECDSA signature.");
        log.logDataUint32("sigLen", (uint32_t)std::min<size_t>(sig.size(), UINT32_MAX));
        return VerifyResult::Invalid;
    }
    return eccVerifyRS(m_key, r, s, digest.data(), (uint32_t)digest.size(), log);
}

std::unique_ptr<EcPrivateKey> EcPrivateKey::create(const _ovEccKey &key, LogBase &log)
{
    if (!key.isPrivate()) {
        log.logError("Not a private key.");
        return nullptr;
    }
    std::unique_ptr<EcPrivateKey> k(new (std::nothrow) EcPrivateKey());
    if (!k)
        return nullptr;
    k->m_key.copyFrom(key);
    return k;
}

bool EcPrivateKey::signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                              LogBase &log) const
{
    sig.clear();
    if (!sigDigestFits(params, digest, log) || digest.size() > UINT32_MAX)
        return false;
    _ovPrngR250 rng;
    if (!eccSignHash(m_key, digest.data(), (uint32_t)digest.size(), rng, params.format == SigFormat::Der, sig, log)) {
        sig.clear();
        return false;
    }
    return true;
}

std::unique_ptr<PublicKey> EcPrivateKey::publicKey() const
{
    LogNull quiet;
    return EcPublicKey::create(m_key, quiet);
}
