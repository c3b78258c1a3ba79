// DSA public and private keys of the signature interface.
#include "pk/DsaSignatureKeys.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DsaSigCodec.h"

namespace {

// The width of r and s in the raw form: the byte length of q.
uint32_t halfWidth(const dsa_key &key) { return key.subgroupOrder().unsignedByteCount(); }

}  // namespace

std::unique_ptr<DsaPublicKey> DsaPublicKey::create(const dsa_key &key, LogBase &log)
{
    std::unique_ptr<DsaPublicKey> k(new (std::nothrow) DsaPublicKey());
    if (!k)
        return nullptr;
    k->m_key.copyPublicFrom(key);
    if (!k->m_key.checkParameters(false, log))
        return nullptr;
    return k;
}

VerifyResult DsaPublicKey::verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                                        std::span<const unsigned char> sig, LogBase &log) const
{
    LogContextExitor ctx(log, "dsaVerifyDigest");
    if (!sigDigestFits(params, digest, log))
        return VerifyResult::Error;
    if (params.format == SigFormat::Der)
        return dsaVerifyAsnSig(sig, digest, m_key, log);
    mp_int r, s;
    if (!dsaSigFromRaw(sig, halfWidth(m_key), r, s)) {
        log.logError("DSA signature length is not twice the size of q");
        return VerifyResult::Invalid;
    }
    return dsaVerifyHash(r, s, digest, m_key, log);
}

std::unique_ptr<DsaPrivateKey> DsaPrivateKey::create(const dsa_key &key, LogBase &log)
{
    if (!key.isPrivate()) {
        log.logError("Not a private key.");
        return nullptr;
    }
    std::unique_ptr<DsaPrivateKey> k(new (std::nothrow) DsaPrivateKey());
    if (!k)
        return nullptr;
    k->m_key.copyFrom(key);
    if (!k->m_key.checkParameters(true, log))
        return nullptr;
    return k;
}

bool DsaPrivateKey::signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                               LogBase &log) const
{
    sig.clear();
    if (!sigDigestFits(params, digest, log))
        return false;
    mp_int r, s;
    if (!m_key.signHash(digest, r, s, log))
        return false;
    const bool ok = params.format == SigFormat::Der ? dsaSigToDer(r, s, sig) : dsaSigToRaw(r, s, halfWidth(m_key), sig);
    if (!ok)
        sig.clear();
    return ok;
}

std::unique_ptr<PublicKey> DsaPrivateKey::publicKey() const
{
    LogNull quiet;
    return DsaPublicKey::create(m_key, quiet);
}
