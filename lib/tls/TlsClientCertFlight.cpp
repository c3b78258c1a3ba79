// The client's certificate and its CertificateVerify: the chain taken from the settings, the
// Certificate message in both layouts, and the signature over the handshake hash by the route
// that holds the key (software DER, smart card, token). PINs are never logged.
#include <memory>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "pk/Ecdsa.h"
#include "pk/SignatureKeys.h"
#include "pki/CertChain.h"
#include "pki/Certificate.h"
#include "pki/_ovPublicKey.h"
#include "pki/windows/CapiSign.h"
#include "pki/windows/CngAccess.h"
#include "pki/windows/DeviceSign.h"
#include "tls/TlsClientCertVerify.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"

using namespace tls;

namespace {

enum : uint32_t {
    kCertVerifyMaxDigest = 64,
    kP521Bits = 521,
};

// Signs the prepared bytes with a software key: PKCS#1 v1.5 block type 1 over them as given
// (they already hold the DigestInfo where one belongs), or ECDSA in DER.
bool softwareSign(_ovPublicKey &key, const DataBuffer &toSign, DataBuffer &sig, LogBase &log)
{
    std::unique_ptr<PrivateKey> priv = key.toPrivateKey(log);
    if (!priv)
        return false;
    SigParams p;
    p.hashId = kHashNone;
    p.format = SigFormat::Der;
    return priv->signDigest(p, {toSign.getData(), toSign.getSize()}, sig, log);
}

// An ECDSA signature that left a device as r || s, in the DER form TLS carries.
bool wrapEcdsa(int keyType, DataBuffer &sig, LogBase &log)
{
    if (keyType != kTlsKeyEcdsa)
        return true;
    DataBuffer der;
    if (!eccWrapSigAsn_forTls(sig, der, log))
        return false;
    sig.clear();
    sig.takeBuffer(der);
    return true;
}

}  // namespace

void TlsProtocol::holdClientCertChain(CertChainHolder *chain)
{
    if (chain)
        chain->incRefCount();
    if (m_clientCertChain)
        m_clientCertChain->decRefCount();
    m_clientCertChain = chain;
}

uint32_t TlsProtocol::numClientCerts()
{
    return m_clientCertChain ? m_clientCertChain->getNumCerts() : 0;
}

bool TlsProtocol::buildCertificatesMessage13(CertChainHolder *chain, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "buildCertificatesMessage13");
    out.clear();
    if (!m_certRequest) {
        log.logError("Did not previously receive a CertificateRequest handshake message.");
        return false;
    }
    const uint32_t n = chain ? chain->getNumCerts() : 0;
    if (log.m_verbose)
        log.logDataUint32("numCerts", n);
    ByteBuilder b(out);
    b.u8(kHsCertificate);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    const ByteBuilder::Mark context = b.open(LengthPrefix::U8);
    b.bytes(m_certRequest->m_context, m_certRequest->m_contextLength);
    b.close(context);
    const ByteBuilder::Mark list = b.open(LengthPrefix::U24);
    for (uint32_t i = 0; i < n; ++i) {
        DataBuffer der;
        if (!chain->getCertBinary(static_cast<int>(i), der, log))
            continue;  // an entry without DER is left out
        const ByteBuilder::Mark one = b.open(LengthPrefix::U24);
        b.bytes(der.getData(), der.getSize());
        b.close(one);
        b.u16be(0);  // no certificate extensions
    }
    b.close(list);
    b.close(body);
    return b.ok();
}

bool TlsProtocol::clientCertVerifyHash(int keyType, bool consultRequest, int &hashId, unsigned char *out,
                                       uint32_t &outLen, LogBase &log)
{
    log.logDataInt("privateKeyType", keyType);
    if (m_minor == kMinorTls12) {
        const int sigCode = tlsSignatureCodeOfKeyType(keyType);
        if (sigCode == 0) {
            log.logError("Unsupported key type");
            return false;
        }
        if (consultRequest) {
            if (!m_certRequest) {
                log.logError("Cannot choose signature and hash algorithm; no server cert request message.");
                return false;
            }
            if (!m_certRequest->chooseCertVerifyHash(sigCode, hashId, log)) {
                log.logError("Failed to choose signature and hash algorithm for client cert verify -- no supported "
                             "algorithms available.");
                return false;
            }
        }
    }
    return calcCertVerify(true, hashId, out, outLen, log);
}

bool TlsProtocol::sendCertificateVerify(DataBuffer &keyDer, Certificate *deviceCert, TlsEndpoint &endpoint,
                                        uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendCertificateVerify");
    if (log.m_verbose)
        log.logInfo("Sending ClientCertVerify message...");
    if (keyDer.getSize() == 0 && !deviceCert) {
        log.logError("No private key was provided for the client certificate.");
        return false;
    }
    if (!m_serverHello) {
        log.logError("No ServerHello available for sending ClientCertVerify");
        return false;
    }
    const bool noCard = log.m_options.containsSubstringNoCase("NoScMinidriver");
    const bool noToken = log.m_options.containsSubstringNoCase("NoPkcs11");

    _ovPublicKey softKey;
    int keyType = 0;
    int keyBits = 0;
    if (keyDer.getSize() != 0) {
        if (!softKey.loadAnyDer(keyDer, log)) {
            log.logError("Invalid private key DER.");
            return false;
        }
        keyType = softKey.getKeyTypeCode();
        keyBits = softKey.getKeySizeBits();
    } else {
        keyType = deviceCert->getPublicKeyType(keyBits, log);
    }

    // ECDSA keys are not matched against the request: SHA-512 for a P-521 software key,
    // SHA-256 otherwise. Other keys take the server's choice (TLS 1.2).
    int hashId = kHashSha1;
    bool consult = true;
    if (keyType == kTlsKeyEcdsa) {
        consult = false;
        hashId = keyDer.getSize() != 0 && keyBits >= static_cast<int>(kP521Bits) ? kHashSha512 : kHashSha256;
    }
    unsigned char digest[kCertVerifyMaxDigest];
    uint32_t digestLen = 0;
    if (!clientCertVerifyHash(keyType, consult, hashId, digest, digestLen, log)) {
        log.logError("Failed to calculate the cert verify hash.");
        return false;
    }
    if (tlsDebug(log)) {
        log.logDataInt("certVerifyHashAlg", hashId);
        log.logDataInt("privateKeySize", keyBits);
    }

    DataBuffer toSign;
    toSign.m_secure = 1;
    DataBuffer body;
    bool signedOk = false;
    if (keyDer.getSize() != 0) {
        LogContextExitor ov(log, "ov_sign");
        if (!buildCertVerifyDataToSign(keyType, m_minor, digest, digestLen, hashId, toSign, log))
            return false;
        if (keyType == kTlsKeyRsa) {
            LogContextExitor rc(log, "rsaClientCert");
            if (!ensureTlsSettings()) {
                log.logError("TLS options failure.");
                return false;
            }
            if (!m_settings->checkRsaKeySize(static_cast<uint32_t>(keyBits), log)) {
                log.logError("RSA key size verification failure.");
                return false;
            }
            signedOk = softwareSign(softKey, toSign, body, log);
        } else if (keyType == kTlsKeyEcdsa) {
            LogContextExitor ec(log, "ecdsaClientCert");
            signedOk = softwareSign(softKey, toSign, body, log);
        }
        if (!signedOk || !sigToCertVerifyMsg(keyType, hashId, m_minor, body, log))
            return false;
    } else {
        // A device signature in the message body's form: ECDSA r || s wrapped as DER.
        auto deviceSigToBody = [&] {
            return wrapEcdsa(keyType, body, log) && sigToCertVerifyMsg(keyType, hashId, m_minor, body, log);
        };
        bool cardSigned = false;
        if (deviceCert->scMinidriverSession() && !noCard) {
            LogContextExitor sc(log, "scMinidriver_sign");
            if (!buildCertVerifyDataToSign(keyType, m_minor, digest, digestLen, hashId, toSign, log))
                return false;
            // The bytes to sign already carry the DigestInfo where one belongs, so the card must
            // not add one of its own: no padding hash.
            if (certCardSign(*deviceCert, "none", "PKCS", toSign, body, log)) {
                cardSigned = true;
                if (!deviceSigToBody())
                    return false;
            }
        }
        Pkcs11Session *token = deviceCert->pkcs11Session();
        log.logDataBool("bOrvaneSignedSuccessfully", false);
        log.logDataBool("bScMinidriverSignedSuccessfully", cardSigned);
        log.logDataBool("bNoPkcs11", noToken);
        if (!token)
            log.logInfo("No PKCS11 session!");
        if (!deviceCert->pkcs11KeyHandle())
            log.logInfo("No PKCS11 private key handle!");
        bool tokenSigned = false;
        if (token && deviceCert->pkcs11KeyHandle() && !cardSigned && !noToken) {
            LogContextExitor tk(log, "certVerify_pkcs11");
            if (!buildCertVerifyDataToSign(keyType, m_minor, digest, digestLen, hashId, toSign, log))
                return false;
            tokenSigned = certTokenSign(*deviceCert, "Already PIN authenticated with the smart card.....", false,
                                        hashId, false, toSign, body, log);
            if (tokenSigned && !deviceSigToBody())
                return false;
        }
        if (!cardSigned && !tokenSigned) {
            LogContextExitor ms(log, "certVerify_cng_capi");
            if (m_minor == kMinorTls12) {
                // The data to sign already carries the DigestInfo: it is signed as given.
                if (!buildCertVerifyDataToSign(keyType, m_minor, digest, digestLen, hashId, toSign, log))
                    return false;
                if (!msCngSignWithCert(*deviceCert, keyType == kTlsKeyRsa, false, 0, keyBits, toSign.getData(),
                                       toSign.getSize(), body, log)) {
                    log.logError("Failed to RSA sign via MS CNG API.");
                    params.m_connectFailReason = kFailCngSign;
                    return false;
                }
                if (log.m_verbose)
                    log.logInfo("Signed CertificateVerify using MS CNG.");
                if (!deviceSigToBody()) {
                    params.m_connectFailReason = kFailCngSign;
                    return false;
                }
            } else if (!msCalcSslCertVerify(*deviceCert, digest, digestLen, hashId, body, log)) {
                log.logError("Failed to TLS 1.1/1.0 sign using MS CryptoAPI.");
                return false;
            }
        }
    }

    if (log.m_verbose)
        log.logDataUint32("signatureSize", body.getSize());
    DataBuffer msg;
    if (!buildCertVerifyMessage(m_minor, body, msg))
        return false;
    appendTranscript(msg.getData(), msg.getSize());
    return sendHandshakeMessages(msg.getData(), msg.getSize(), m_major, m_minor, endpoint, idleMs, params, log);
}
