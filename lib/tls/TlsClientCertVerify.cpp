// CertificateVerify bytes on the client.
#include "tls/TlsClientCertVerify.h"

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaPadding.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"

namespace {

enum : uint32_t {
    kMd5Length = 16,
    kMd5Sha1Length = 36,
};

struct WireHash {
    uint32_t wire;
    int id;
};

// The order in which a server's offer is searched: the SHA-2 family first, so SHA-1 is used
// only when the server allows nothing better. MD5 is never used.
constexpr WireHash kPreference[] = {
    {tls::kHashByteSha256, kHashSha256}, {tls::kHashByteSha384, kHashSha384},
    {tls::kHashByteSha512, kHashSha512}, {tls::kHashByteSha1, kHashSha1},
};

uint32_t wireHashOf(int id)
{
    for (const WireHash &w : kPreference)
        if (w.id == id)
            return w.wire;
    return 0;
}

}  // namespace

bool TlsCertificateRequest::chooseCertVerifyHash(int keySigCode, int &hashId, LogBase &log) const
{
    LogContextExitor ctx(log, "chooseCertVerifyHash");
    hashId = kHashSha1;
    if (m_numSigAlgs == 0) {
        log.logError("There are no sig and hash algs to choose from..");
        return false;
    }
    for (const WireHash &w : kPreference) {
        for (uint32_t i = 0; i < m_numSigAlgs && i < kMaxSigAlgs; ++i) {
            if (static_cast<int>(m_sigAlgs[i]) == keySigCode && m_hashAlgs[i] == w.wire) {
                hashId = w.id;
                return true;
            }
        }
    }
    log.logError("No valid hash alg chosen...");
    return false;
}

int tlsSignatureCodeOfKeyType(int keyType)
{
    switch (keyType) {
    case kTlsKeyRsa: return 1;
    case kTlsKeyDsa: return 2;
    case kTlsKeyEcdsa: return 3;
    case kTlsKeyEd25519: return 9;
    default: return 0;
    }
}

bool buildCertVerifyDataToSign(int keyType, uint32_t minor, const unsigned char *hash, uint32_t hashLen, int hashId,
                               DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "buildCertVerifyDataToSign");
    out.clear();
    if (keyType == kTlsKeyRsa && minor == tls::kMinorTls12)
        return rsaDigestInfo(hashId, hash, hashLen, out, log);
    // Before TLS 1.2 an ECDSA key signs the SHA-1 half of the MD5 and SHA-1 pair only (RFC 4492);
    // the pair itself would be cut to the curve size and no peer could check it.
    if (keyType == kTlsKeyEcdsa && minor != tls::kMinorTls12 && hashLen == kMd5Sha1Length)
        return out.append(hash + kMd5Length, hashLen - kMd5Length);
    if (keyType == kTlsKeyRsa || keyType == kTlsKeyEcdsa)
        return out.append(hash, hashLen);
    log.logError("Not a supported private key type.");
    log.logDataInt("privateKeyType", keyType);
    return false;
}

bool sigToCertVerifyMsg(int keyType, int hashId, uint32_t minor, DataBuffer &sig, LogBase &log)
{
    LogContextExitor ctx(log, "sigToCertVerifyMsg");
    if (minor != tls::kMinorTls12)
        return true;
    if (keyType != kTlsKeyRsa && keyType != kTlsKeyEcdsa) {
        log.logError("Need to implement CertVerify signing for TLS certificate verify for non-RSA...");
        return false;
    }
    const uint32_t sigCode = static_cast<uint32_t>(tlsSignatureCodeOfKeyType(keyType));
    const bool weak = hashId == kHashSha1 || hashId == kHashMd5;
    const uint32_t wire = keyType == kTlsKeyEcdsa && weak ? 0 : wireHashOf(hashId);
    if (wire == 0) {
        log.logDataInt("invalidHashAlg", hashId);
        return false;
    }
    DataBuffer body;
    ByteBuilder b(body);
    b.u8(static_cast<uint8_t>(wire));
    b.u8(static_cast<uint8_t>(sigCode));
    const ByteBuilder::Mark len = b.open(LengthPrefix::U16);
    b.bytes(sig.getData(), sig.getSize());
    b.close(len);
    if (!b.ok())
        return false;
    sig.clear();
    sig.takeBuffer(body);
    return true;
}

bool buildCertVerifyMessage(uint32_t minor, const DataBuffer &body, DataBuffer &out)
{
    out.clear();
    ByteBuilder b(out);
    b.u8(tls::kHsCertificateVerify);
    const ByteBuilder::Mark msg = b.open(LengthPrefix::U24);
    if (minor == tls::kMinorTls12) {
        b.bytes(body.getData(), body.getSize());
    } else {
        const ByteBuilder::Mark sig = b.open(LengthPrefix::U16);
        b.bytes(body.getData(), body.getSize());
        b.close(sig);
    }
    b.close(msg);
    return b.ok();
}
