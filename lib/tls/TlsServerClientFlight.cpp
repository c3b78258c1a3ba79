// The client's flight as the server receives it: the client's Certificate (validated up to one
// of the acceptable client CAs), the ClientKeyExchange (RSA key transport, or the DHE or ECDHE
// agreement with the flight's ephemeral key) and the CertificateVerify that proves the client
// holds the key of its certificate. Also the CertificateVerify digest both sides use.
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/_ovStringTable.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/OrvaneBignum.h"
#include "pk/OrvaneDh.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pk/RsaVerify.h"
#include "pki/CertChain.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "pki/_ovPublicKey.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"

using namespace tls;

namespace {

enum : uint32_t {
    kPreMasterLength = 48,
    kPreMasterTail = 46,  // after the two version bytes
    kPkcs1MinPadding = 8,
    kCertVerifyMaxDigest = 64,
};

// TLS 1.2 hash bytes a CertificateVerify may name, and their registry ids.
struct CertVerifyHash {
    uint32_t wire;
    int id;
    const char *verboseLine;  // of the TLS 1.2 CertificateVerify digest
};
// MD5 is not among them: the CertificateRequest does not offer it.
constexpr CertVerifyHash kCertVerifyHashes[] = {
    {kHashByteSha1, kHashSha1, "using SHA1..."},       {kHashByteSha256, kHashSha256, "using SHA256..."},
    {kHashByteSha384, kHashSha384, "using SHA384..."}, {kHashByteSha512, kHashSha512, "using SHA512..."},
};

const char *curveNameOfGroup(uint32_t group)
{
    switch (group) {
    case kGroupSecp256r1: return "secp256r1";
    case kGroupSecp384r1: return "secp384r1";
    case kGroupSecp521r1: return "secp521r1";
    case kGroupSecp256k1: return "secp256k1";
    default: return nullptr;
    }
}

}  // namespace

// The decrypted block em (k bytes) is a PKCS#1 v1.5 type 2 block carrying exactly 48 bytes:
// 00 02, at least eight non-zero padding bytes, 00, the 48 bytes. All ones when it is, else 0;
// every byte is read and no branch depends on them.
uint32_t tlsRsaPremasterBlockMask(const unsigned char *em, uint32_t k)
{
    if (k < kPreMasterLength + 3 + kPkcs1MinPadding)
        return 0;
    const uint32_t sep = k - kPreMasterLength - 1;
    uint32_t good = ctMaskZero(em[0]) & ctMaskEqual(em[1], 2) & ctMaskZero(em[sep]);
    for (uint32_t i = 2; i < sep; ++i)
        good &= ~ctMaskZero(em[i]);
    return good;
}

bool TlsProtocol::svrProcessCertificate(TlsEndpoint &endpoint, _clsTls &settings, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "svrProcessCertificate");
    if (m_clientCerts)
        m_clientCerts->decRefCount();
    m_clientCerts = dequeueCertificate(log);
    if (!m_clientCerts) {
        log.logError("Expected Certificates, but did not receive it..");
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
    if (tlsDebug(log)) {
        log.logInfo("Logging received client certificates....");
        logCertificates(*m_clientCerts, log);
    }
    if (m_caNames && m_caNames->numStrings() > 0) {
        // An empty list is a certificate withheld, not a bad one.
        if (m_clientCerts->numCerts() == 0) {
            log.logError("The server requires a valid client cert, but the client provided none.");
            sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
            return false;
        }
        if (!validateCerts(*m_clientCerts, true, m_caNames, settings.getSystemCerts(), log)) {
            log.logError("Client certificate not verified.");
            sendFatalAlert(params, kAlertUnsupportedCertificate, endpoint, log);
            return false;
        }
        return true;
    }
    // Without acceptable CA names no CertificateRequest went out: a certificate cannot be
    // validated against anything, so it is never taken on trust.
    log.logInfo("The acceptable client cert DN authorities is empty.");
    if (m_clientCerts->numCerts() > 0) {
        log.logError("The client sent a certificate that was not requested.");
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
    return true;
}

bool TlsProtocol::svrProcessClientKeyExchange(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "svrProcessClientKeyExchange");
    auto fail = [&](const char *text, uint8_t alert) { return failWithAlert(text, alert, endpoint, params, log); };
    if (!m_clientHello)
        return fail("Cannot process the ClientKeyExchange without a previous ClientHello.", kAlertUnexpectedMessage);
    if (peekHandshakeMessageType() != kHsClientKeyExchange)
        return fail("Expected ClientKeyExchange, but did not receive it..", kAlertUnexpectedMessage);
    if (m_clientKeyExchange)
        m_clientKeyExchange->decRefCount();
    m_clientKeyExchange = static_cast<TlsClientKeyExchange *>(dequeueAnyMessage(log));
    if (!m_clientKeyExchange)
        return fail("Expected ClientKeyExchange, but did not receive it..", kAlertUnexpectedMessage);
    const DataBuffer &data = m_clientKeyExchange->m_exchangeKeys;
    if (tlsDebug(log)) {
        log.logInfo("Dequeued ClientKeyExchange message.");
        log.logInfo("Decrypting encrypted pre-master secret...");
        log.logDataUint32("EncryptedPreMasterSecretLen", data.getSize());
    }
    m_preMasterSecret.secureClear();
    m_masterSecret.secureClear();
    m_masterSecretReady = false;
    m_preMasterRandomized = false;

    switch (m_currentSuite.keyExchange) {
    case kKxRsa: {
        m_clientKeyExchangeKind = kCkxRsa;
        if (!m_serverChain)
            return fail("No server cert chain.", kAlertInternalError);
        bool keyFound = false;
        const std::shared_ptr<_ovPublicKey> keyPtr = m_serverChain->firstPrivateKey(keyFound, log);
        if (!keyPtr && !keyFound)
            return fail("Server certificate does not have a private key.", kAlertInternalError);
        if (!keyPtr || !keyPtr->isRsa() || !keyPtr->getRsaKey())
            return fail("Failed to parse RSA DER key.", kAlertInternalError);
        _ovPublicKey &key = *keyPtr;
        if (!ensureTlsSettings())
            return fail("Failed to create the TLS settings.", kAlertInternalError);
        if (!m_settings->checkRsaKeySize((uint32_t)key.getKeySizeBits(), log))
            return fail(nullptr, kAlertInsufficientSecurity);

        // RFC 5246 7.4.7.1: the stand-in secret is drawn before decrypting, and whether the
        // block was good picks between the two without a branch, so a bad block and a wrong
        // secret look the same to the client until its Finished fails.
        unsigned char premaster[kPreMasterLength];
        premaster[0] = (unsigned char)m_clientHello->m_major;
        premaster[1] = (unsigned char)m_clientHello->m_minor;
        unsigned char fallback[kPreMasterTail];
        if (!fillRandomBytes(kPreMasterTail, fallback))
            return fail("Failed to generate random bytes.", kAlertInternalError);
        const uint32_t k = ((uint32_t)key.getRsaKey()->getModulusBits() + 7) / 8;
        DataBuffer em;
        em.m_secure = 1;
        uint32_t good = 0;
        // The ciphertext's length and range are public; only the block's content is secret.
        if (data.getSize() == k && rsaExptmod(data.getData(), k, kRsaPrivate, *key.getRsaKey(), true, em, log) &&
            em.getSize() == k)
            good = tlsRsaPremasterBlockMask(em.getData(), k);
        const unsigned char *decrypted = em.getSize() == k ? em.getData() + k - kPreMasterTail : fallback;
        for (uint32_t i = 0; i < kPreMasterTail; ++i)
            premaster[2 + i] = (unsigned char)ctSelect(good, decrypted[i], fallback[i]);
        m_preMasterRandomized = (~good & 1) != 0;
        setPreMasterSecret(premaster, kPreMasterLength, true);
        secureWipe(premaster, sizeof premaster);
        secureWipe(fallback, sizeof fallback);
        em.secureClear();
        break;
    }
    case kKxDheRsa:
    case kKxDheDss: {
        m_clientKeyExchangeKind = kCkxDhe;
        if (!m_serverKeyExchange || !m_serverDh)
            return fail("Missing server key exchange info.", kAlertInternalError);
        OrvaneBignum yc;
        if (data.getSize() == 0 || !yc.loadBytes(data.getData(), data.getSize()))
            return fail("Failed to load the client's DH public value.", kAlertDecodeError);
        // Yc outside 2..p-2 would hand the client a known or two-valued secret.
        if (!m_serverDh->computeK(yc))
            return fail("The client's DH public value is out of range.", kAlertIllegalParameter);
        DataBuffer secret;
        secret.m_secure = 1;
        if (!m_serverDh->sharedSecret().toBytes(secret))
            return fail("Failed to compute the DH shared secret.", kAlertInternalError);
        setPreMasterSecret(secret.getData(), secret.getSize(), false);
        secret.secureClear();
        break;
    }
    case kKxEcdheRsa:
    case kKxEcdheEcdsa: {
        m_clientKeyExchangeKind = kCkxEcdhe;
        if (!m_serverKeyExchange || !m_serverEcdhKey)
            return fail("Missing server ECC key exchange info.", kAlertInternalError);
        const char *curve = curveNameOfGroup(m_serverKeyExchange->m_namedCurve);
        _ovEccKey client;
        if (!curve || !client.loadSshPubKey(curve, data.getData(), data.getSize(), log)) {
            // The loader refuses a point off its curve: a well-formed point it refused is one.
            _ovEccPoint form;
            LogNull quiet(log);
            if (curve && form.loadEccPoint(data.getData(), data.getSize(), quiet))
                return fail("The client's ECDH public key is not on the curve.", kAlertIllegalParameter);
            return fail("Failed to load clients's ECDH public key.", kAlertInternalError);
        }
        DataBuffer secret;
        secret.m_secure = 1;
        if (!sharedSecret(*m_serverEcdhKey, client, secret, log))
            return fail("Failed to calculate the ECDH shared secret.", kAlertIllegalParameter);
        setPreMasterSecret(secret.getData(), secret.getSize(), false);
        secret.secureClear();
        break;
    }
    default:
        return fail("Unsupported key exchange for the ClientKeyExchange.", kAlertInternalError);
    }
    if (tlsDebug(log))
        log.logDataUint32("premasterSecretLen", m_preMasterSecret.getSize());
    if (!computeMasterSecret(log))
        return fail(nullptr, kAlertInternalError);
    return true;
}

bool TlsProtocol::calcCertVerify(bool clientSide, int &hashId, unsigned char *out, uint32_t &outLen, LogBase &log)
{
    LogContextExitor ctx(log, "calcCertVerify");
    outLen = 0;
    const uint32_t n = clientSide ? m_transcript.getSize() : m_lenBeforeCertVerify;
    if (n == 0 || n > m_transcript.getSize()) {
        log.logError("No handshake data for CertificateVerify hash.");
        return false;
    }
    if (log.m_verbose)
        log.logInfo(m_minor == kMinorTls12   ? "Calculating cert verify MAC for TLS 1.2"
                    : m_minor == kMinorSsl30 ? "Calculating cert verify MAC for SSL v3.0"
                                             : "Calculating cert verify MAC for TLS 1.0/1.1");
    const bool haveMaster = m_masterSecret.getSize() == kTlsMasterSecretLength;
    if (m_minor == kMinorSsl30 && !haveMaster) {
        log.logError("No master secret for the SSL 3.0 CertificateVerify hash.");
        return false;
    }
    if (!tlsCertVerifyDigest(m_minor, hashId, haveMaster ? m_masterSecret.getData() : nullptr, m_transcript.getData(),
                             n, out, outLen)) {
        log.logError("Unsupported hash algorithm chosen");
        log.logDataInt("hashAlg", hashId);
        return false;
    }
    if (log.m_verbose && m_minor == kMinorTls12) {
        for (const CertVerifyHash &h : kCertVerifyHashes)
            if (h.id == hashId)
                log.logInfo(h.verboseLine);
    }
    return true;
}

bool TlsProtocol::svrProcessCertificateVerify(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "svrProcessCertificateVerify");
    auto fail = [&](const char *text, uint8_t alert) { return failWithAlert(text, alert, endpoint, params, log); };
    TlsCertificateVerify *cv = static_cast<TlsCertificateVerify *>(dequeueCertificateVerify(log));
    if (!cv)
        return fail("Expected CertifificateVerify, but did not receive it..", kAlertUnexpectedMessage);
    struct Release {
        TlsCertificateVerify *m;
        ~Release() { m->decRefCount(); }
    } release{cv};

    int hashId = kHashSslShaMd5;
    if (m_minor == kMinorTls12) {
        hashId = kHashNone;
        for (const CertVerifyHash &h : kCertVerifyHashes)
            if (h.wire == cv->m_hashAlg)
                hashId = h.id;
        if (hashId == kHashNone) {
            log.logDataUint32("hashAlg", cv->m_hashAlg);
            return fail("unsupportedHashAlg", kAlertUnexpectedMessage);
        }
    }
    unsigned char digest[kCertVerifyMaxDigest];
    uint32_t digestLen = 0;
    if (!calcCertVerify(false, hashId, digest, digestLen, log))
        return fail("Failed to calculate the certificate verify message.", kAlertUnexpectedMessage);

    if (!m_clientCerts)
        return fail("Unable to check CertificateVerify message: did not receive client certificate.",
                    kAlertUnexpectedMessage);
    const DataBuffer *der = m_clientCerts->certDerAt(0);
    if (!der) {
        log.logError("Certificate not available in TlsCertificates object.");
        return fail("Unable to check CertificateVerify message: no client certificate.", kAlertCertificateUnknown);
    }
    DataBuffer spki;
    if (!certPublicKeyDer(*der, spki, log))
        return fail("Failed to get public key from client certificate.", kAlertCertificateUnknown);
    _ovPublicKey key;
    if (!key.loadAnyDer(spki, log))
        return fail("Invalid public key DER.", kAlertCertificateUnknown);
    if (!key.isRsa() || !key.getRsaKey())
        return fail("Non-RSA keys not supported.", kAlertCertificateUnknown);
    if (!ensureTlsSettings())
        return fail("Failed to create the TLS settings.", kAlertInternalError);
    if (!m_settings->checkRsaKeySize((uint32_t)key.getKeySizeBits(), log))
        return fail(nullptr, kAlertInsufficientSecurity);

    const DataBuffer &sig = cv->m_signature;
    // The expected block is built and compared whole (DigestInfo included in TLS 1.2), so no
    // lenient parse of the client's block can be steered; the fault only picks the words.
    const bool tls12 = m_minor == kMinorTls12;
    RsaSigFault fault = RsaSigFault::None;
    const VerifyResult r =
        tls12 ? verifyPkcs1Digest(sig.getData(), sig.getSize(), digest, digestLen, hashId, *key.getRsaKey(), log,
                                  &fault)
              : verifySslSig(sig.getData(), sig.getSize(), digest, digestLen, *key.getRsaKey(), log, &fault);
    if (r != VerifyResult::Valid) {
        // Another key's signature is no number below this modulus or recovers no frame.
        const bool undecoded = fault == RsaSigFault::Exponentiation || fault == RsaSigFault::Padding;
        if (undecoded && tls12) {
            log.logError("Failed to unsign CertificateVerify signature.");
            return fail("It is likely the wrong certificate, and thus the wrong public key was used to "
                        "unsign/verify this signature.",
                        kAlertDecryptError);
        }
        if (undecoded)
            return fail("Failed to decode CertificateVerify signature.", kAlertDecryptError);
        if (tls12 && isDigestInfoFault(fault))
            return fail("Failed to unpack cert verify ASN.1", kAlertDecryptError);
        return fail("CertificateVerify signature is invalid.", kAlertDecryptError);
    }
    if (tlsDebug(log))
        log.logInfo("CertificateVerify signature is valid.");
    return true;
}
