// The server's first flight: Certificate from the server chain, the DHE (group 14) or ECDHE
// ServerKeyExchange signed with the key of certificate 0, the CertificateRequest of the
// acceptable client CA names and ServerHelloDone. The ephemeral key made here stays in the
// engine until the ClientKeyExchange arrives.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovStringTable.h"
#include "net/_clsTcp.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/OrvaneDh.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pki/CertChain.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSuites.h"

using namespace tls;

namespace {

enum : uint32_t {
    kDheGroup = 14,  // the 2048-bit MODP group, generator 2
    kDheExponentBits = 2048,
    kCurveTypeNamed = 3,
};

// TLS 1.2 signature bytes the server writes (the hash bytes are tls::SigHashByte).
enum : uint8_t {
    kSigByteRsa = 1,
    kSigByteEcdsa = 3,
};

// Certificate types of a CertificateRequest.
enum : uint8_t {
    kCertTypeRsaSign = 1,
    kCertTypeDssSign = 2,
};

constexpr uint32_t kSha1Length = 20;

void appendPrefixed16(ByteBuilder &b, const DataBuffer &v)
{
    const ByteBuilder::Mark m = b.open(LengthPrefix::U16);
    b.bytes(v.getData(), v.getSize());
    b.close(m);
}

// Type 12, a 24-bit length and the body.
bool appendServerKeyExchange(const DataBuffer &body, DataBuffer &out, LogBase &log)
{
    ByteBuilder b(out);
    b.u8(kHsServerKeyExchange);
    const ByteBuilder::Mark m = b.open(LengthPrefix::U24);
    b.bytes(body.getData(), body.getSize());
    b.close(m);
    if (tlsDebug(log))
        log.logDataUint32("ServerKeyExchangeSize", body.getSize());
    return b.ok();
}

}  // namespace

void TlsProtocol::releaseServerKeys()
{
    delete m_serverDh;
    m_serverDh = nullptr;
    delete m_serverEcdhKey;
    m_serverEcdhKey = nullptr;
}

TlsServerKeyExchange *TlsProtocol::newServerKeyExchange()
{
    if (m_serverKeyExchange)
        m_serverKeyExchange->decRefCount();
    m_serverKeyExchange = TlsServerKeyExchange::createNew();
    return m_serverKeyExchange;
}

bool TlsProtocol::compileToServerHelloDone(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "compileToServerHelloDone");
    if (!compileServerHello(out, log))
        return false;

    std::unique_ptr<DataBuffer[]> ders;
    std::vector<const DataBuffer *> chain;
    if (m_serverChain) {
        const uint32_t n = m_serverChain->getNumCerts();
        ders.reset(new (std::nothrow) DataBuffer[n]);
        if (!ders)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!m_serverChain->getCertBinary((int)i, ders[i], log)) {
                log.logError("Failed to get server certificate.");
                log.logDataUint32("index", i);
                return false;
            }
            chain.push_back(&ders[i]);
        }
    }
    if (!buildCertificatesMessage(m_serverChain ? &chain : nullptr, out, log))
        return false;

    switch (m_currentSuite.keyExchange) {
    case kKxEcdheRsa:
    case kKxEcdheEcdsa:
        if (!addServerEcDheEx(out, log))
            return false;
        break;
    case kKxDheRsa:
    case kKxDheDss:
        if (!addServerDheEx(out, log))
            return false;
        break;
    default:
        break;
    }

    if (!m_caNames) {
        if (tlsDebug(log))
            log.logInfo("Not sending a CertificateRequest.");
    } else if (m_caNames->numStrings() == 0) {
        if (tlsDebug(log)) {
            log.logInfo("Not sending a CertificateRequest because app did not provide acceptable DN's");
            log.logInfo("*** Make sure to call AddSslAcceptableClientCaDn prior to calling InitSslServer.");
        }
    } else {
        if (tlsDebug(log)) {
            log.logDataInt("NumAcceptableCaDNs", m_caNames->numStrings());
            log.logInfo("Sending a CertificateRequest.");
        }
        if (!buildCertificateRequest(out, log))
            return false;
    }

    ByteBuilder b(out);
    b.u8(kHsServerHelloDone);
    b.u24be(0);
    return b.ok();
}

bool TlsProtocol::buildCertificateRequest(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "buildCertificateRequest");
    const int n = m_caNames ? m_caNames->numStrings() : 0;
    if (n == 0) {
        log.logError("No acceptable client CA names.");
        return false;
    }
    if (tlsDebug(log))
        log.logDataInt("numAcceptableCAs", n);
    DataBuffer msg;
    ByteBuilder b(msg);
    b.u8(kHsCertificateRequest);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    const ByteBuilder::Mark types = b.open(LengthPrefix::U8);
    b.u8(kCertTypeRsaSign);
    b.u8(kCertTypeDssSign);
    b.close(types);
    if (m_minor >= kMinorTls12) {
        const ByteBuilder::Mark algs = b.open(LengthPrefix::U16);
        b.u8(kHashByteSha256);
        b.u8(kSigByteRsa);
        b.u8(kHashByteSha1);
        b.u8(kSigByteRsa);
        b.close(algs);
    }
    const ByteBuilder::Mark cas = b.open(LengthPrefix::U16);
    for (int i = 0; i < n; ++i) {
        orvane::StringBuffer dn;
        DataBuffer der;
        if (!m_caNames->getString(i, dn) || !dnStringToDer(dn.getString(), der, log)) {
            log.logError("Failed to encode an acceptable CA name.");
            log.logDataSb("AcceptableCA", dn);
            return false;
        }
        if (tlsDebug(log))
            log.logDataSb("AcceptableCA", dn);
        appendPrefixed16(b, der);
    }
    b.close(cas);
    b.close(body);
    if (!b.ok()) {
        log.logError("The acceptable CA names do not fit a CertificateRequest.");
        return false;
    }
    if (tlsDebug(log))
        log.logDataUint32("CertificateRequestSize", msg.getSize() - 4);
    return out.appendBuffer(msg);
}

std::shared_ptr<_ovPublicKey> TlsProtocol::serverPrivateKey(LogBase &log)
{
    if (!m_serverChain) {
        log.logError("No server cert chain.");
        return nullptr;
    }
    bool keyFound = false;
    std::shared_ptr<_ovPublicKey> key = m_serverChain->firstPrivateKey(keyFound, log);
    if (!key)
        log.logError(keyFound ? "Invalid private key DER." : "Failed to get the server certificate private key.");
    return key;
}

namespace {

// Signs the ServerKeyExchange digest with the server key: RSA PKCS#1 v1.5 (TLS 1.2 under a
// SHA-256 DigestInfo, older versions over the raw MD5 + SHA-1 pair) or, for an ECDHE_ECDSA
// suite, ECDSA with DER output (TLS 1.2 over SHA-256, older versions over the SHA-1 part).
bool signKeyExchange(_ovPublicKey &key, bool ecdsaSuite, bool tls12, const DataBuffer &digest, _clsTls &settings,
                     DataBuffer &sig, LogBase &log)
{
    if (ecdsaSuite) {
        if (!key.isEcc() || !key.getEccKey()) {
            log.logError("The server key does not match the ECDSA cipher suite.");
            return false;
        }
        const unsigned char *h = digest.getData();
        uint32_t hLen = digest.getSize();
        if (!tls12 && hLen > kSha1Length) {
            h += hLen - kSha1Length;
            hLen = kSha1Length;
        }
        _ovPrngR250 rng;
        return eccSignHash(*key.getEccKey(), h, hLen, rng, true, sig, log);
    }
    if (!key.isRsa() || !key.getRsaKey()) {
        log.logError("Non-RSA keys not supported.");
        return false;
    }
    if (!settings.checkRsaKeySize((uint32_t)key.getKeySizeBits(), log))
        return false;
    if (tls12)
        return padAndSignHash(digest.getData(), digest.getSize(), kRsaPadPkcs15, kHashSha256, 0, *key.getRsaKey(),
                              kRsaPrivate, true, sig, log);
    return signSslSig(digest.getData(), digest.getSize(), *key.getRsaKey(), sig, log);
}

}  // namespace

bool TlsProtocol::addServerDheEx(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addServerDheEx");
    releaseServerKeys();
    m_serverDh = new (std::nothrow) OrvaneDh();
    if (!m_serverDh || !m_serverDh->useOakleyGroup(kDheGroup) || !m_serverDh->create_E(kDheExponentBits, log)) {
        log.logError("Failed to create the server DH key.");
        return false;
    }
    if (!newServerKeyExchange())
        return false;
    TlsServerKeyExchange &ske = *m_serverKeyExchange;
    m_serverDh->getPGE(ske.m_dhP, ske.m_dhG, ske.m_dhYs);
    if (tlsDebug(log))
        log.logDataUint32("e_numBytes", ske.m_dhYs.getSize());
    ByteBuilder b(ske.m_params);
    appendPrefixed16(b, ske.m_dhP);
    appendPrefixed16(b, ske.m_dhG);
    appendPrefixed16(b, ske.m_dhYs);
    if (!b.ok())
        return false;
    return finishServerKeyExchange(false, out, log);
}

bool TlsProtocol::addServerEcDheEx(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addServerEcDheEx");
    if (!m_clientHello) {
        log.logError("No client hello.");
        return false;
    }
    releaseServerKeys();
    m_serverEcdhKey = new (std::nothrow) _ovEccKey();
    if (!m_serverEcdhKey)
        return false;
    const TlsServerCurve *curve = serverEcdheCurve(*m_clientHello);
    if (!curve) {
        log.logError("Client does not support any ECC curves supported by this server.");
        return false;
    }
    if (tlsDebug(log))
        log.logData("namedCurve", curve->name);
    _ovPrngR250 rng;
    DataBuffer point;
    if (!generateNewKey_ecc(*m_serverEcdhKey, curve->name, rng, log) ||
        !m_serverEcdhKey->exportPublicPoint(point, log)) {
        log.logError("Failed to generate the server ECDH key.");
        return false;
    }
    if (!newServerKeyExchange())
        return false;
    TlsServerKeyExchange &ske = *m_serverKeyExchange;
    ske.m_isEcdhe = true;
    ske.m_namedCurve = curve->id;
    if (point.getSize() > sizeof ske.m_ecPoint)
        return false;
    ske.m_ecPointLength = point.getSize();
    std::memcpy(ske.m_ecPoint, point.getData(), point.getSize());
    ByteBuilder b(ske.m_params);
    b.u8(kCurveTypeNamed);
    b.u16be(curve->id);
    const ByteBuilder::Mark m = b.open(LengthPrefix::U8);
    b.bytes(point.getData(), point.getSize());
    b.close(m);
    if (!b.ok())
        return false;
    return finishServerKeyExchange(m_currentSuite.keyExchange == kKxEcdheEcdsa, out, log);
}

bool TlsProtocol::finishServerKeyExchange(bool ecdsaSuite, DataBuffer &out, LogBase &log)
{
    TlsServerKeyExchange &ske = *m_serverKeyExchange;
    const bool tls12 = m_minor >= kMinorTls12;
    DataBuffer body;
    body.appendBuffer(ske.m_params);
    if (tls12) {
        ske.m_hashAlg = kHashByteSha256;
        ske.m_signAlg = ecdsaSuite ? kSigByteEcdsa : kSigByteRsa;
        body.appendByte((unsigned char)ske.m_hashAlg);
        body.appendByte((unsigned char)ske.m_signAlg);
    }
    DataBuffer digest;
    if (!composeVerifyData(tls12 ? kHashSha256 : kHashSslShaMd5, digest, log))
        return false;
    const std::shared_ptr<_ovPublicKey> key = serverPrivateKey(log);
    if (!key)
        return false;
    if (!ensureTlsSettings()) {
        log.logError("Failed to create the TLS settings.");
        return false;
    }
    ske.m_signature.clear();
    if (!signKeyExchange(*key, ecdsaSuite, tls12, digest, *m_settings, ske.m_signature, log)) {
        log.logError("Failed to sign the server key exchange.");
        return false;
    }
    ByteBuilder b(body);
    appendPrefixed16(b, ske.m_signature);
    return b.ok() && appendServerKeyExchange(body, out, log);
}
