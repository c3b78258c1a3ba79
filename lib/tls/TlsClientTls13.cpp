// The client's TLS 1.3 flight: handshake keys from the (EC)DHE secret, the encrypted server
// flight (optional CertificateRequest, Certificate, CertificateVerify, Finished), the client
// Finished and the application keys; after the handshake, KeyUpdate in both directions.
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "net/SocketParams.h"
#include "pki/_ovPublicKey.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule13.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

enum : uint32_t {
    kCertVerifyPadLength = 64,  // the 0x20 bytes that open the signed content
    kKeyUpdateBodyLength = 1,
};
constexpr unsigned char kCertVerifyPad = 0x20;

enum KeyUpdateRequest : uint8_t {
    kUpdateNotRequested = 0,
    kUpdateRequested = 1,
};

// Signature scheme bytes of a CertificateVerify.
enum : uint8_t {
    kSchemeSha1 = 0x02,
    kSchemeSha256 = 0x04,
    kSchemeSha384 = 0x05,
    kSchemeSha512 = 0x06,
    kSchemeFamily08 = 0x08,
    kSigByteEcdsa = 0x03,
};

// The padding and digest a CertificateVerify scheme asks for; false for a scheme TLS 1.3
// forbids or we do not verify. PKCS#1 v1.5 and SHA-1 schemes are refused outright; the
// 04-06 families are ECDSA only and need an EC key.
bool certVerifyScheme(uint32_t scheme, const _ovPublicKey &key, int &padding, int &hashId)
{
    const uint8_t hi = (uint8_t)(scheme >> 8), lo = (uint8_t)scheme;
    padding = (int)SigPadding::Pkcs1v15;
    switch (hi) {
    case kSchemeSha256: hashId = kHashSha256; break;
    case kSchemeSha384: hashId = kHashSha384; break;
    case kSchemeSha512: hashId = kHashSha512; break;
    case kSchemeFamily08:
        switch (lo) {
        case 0x04: case 0x09: hashId = kHashSha256; padding = (int)SigPadding::Pss; return key.isRsa();
        case 0x05: case 0x0a: hashId = kHashSha384; padding = (int)SigPadding::Pss; return key.isRsa();
        case 0x06: case 0x0b: hashId = kHashSha512; padding = (int)SigPadding::Pss; return key.isRsa();
        case 0x07: hashId = kHashSha256; return true;  // Ed25519: the key decides
        default: return false;
        }
    case kSchemeSha1:
    default: return false;
    }
    return lo == kSigByteEcdsa && key.isEcc();
}

}  // namespace

bool TlsProtocol::clientTls13Flight(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    {
        LogContextExitor ctx(log, "compute_early_traffic_secret", tlsDebug(log));
        const TlsCipherSuite *row = m_serverHello ? findTlsSuiteById(m_serverHello->m_cipherSuite) : nullptr;
        if (!row || row->keyExchange != kKxTls13)
            return tls13Fail("Unable to find cipher suite indicated in ServerHello.", endpoint, params, log);
        // No pre-shared key is offered: a ServerHello without a key share agreed on nothing.
        if (!m_serverHello->m_hasKeyShare || m_preMasterSecret.getSize() == 0)
            return tls13Fail("Expected the premaster secret to be available at this point.", endpoint, params, log);
    }
    if (!tls13DeriveHandshakeKeys(endpoint, params, log))
        return false;
    if (!installTls13KeysAndIvs(log))
        return tls13Fail("Failed to install TLS13 keys after ServerHello.", endpoint, params, log);

    TlsIncomingSummary summary;
    if (!readHandshakeMessages(summary, true, endpoint, params, idleMs, log)) {
        if (params.m_connectFailReason == 0)
            params.m_connectFailReason = kFailTls13;
        return false;
    }
    if (summary.changeCipherSpec) {
        // The compatibility-mode ChangeCipherSpec: consumed once.
        m_ccsReceived = false;
        summary = TlsIncomingSummary();
        if (m_queue.empty() && !readHandshakeMessages(summary, false, endpoint, params, idleMs, log)) {
            if (params.m_connectFailReason == 0)
                params.m_connectFailReason = kFailTls13;
            return false;
        }
    }
    return processTls13ServerFlight(summary, endpoint, idleMs, params, log);
}

bool TlsProtocol::processTls13ServerFlight(TlsIncomingSummary &summary, TlsEndpoint &endpoint, uint32_t idleMs,
                                           SocketParams &params, LogBase &log)
{
    auto read = [&]() {
        if (!m_queue.empty())
            return true;
        if (readHandshakeMessages(summary, false, endpoint, params, idleMs, log))
            return true;
        if (params.m_connectFailReason == 0)
            params.m_connectFailReason = kFailReadHandshake;
        return false;
    };
    auto fail = [&](const char *text, uint8_t alert) {
        failWithAlert(text, alert, endpoint, params, log);
        params.m_connectFailReason = kFailTls13;
        return false;
    };

    if (!read())
        return false;
    // EncryptedExtensions heads the flight; the dispatcher notes it and drops it.
    if (!m_encryptedExtensionsSeen)
        return unexpectedHandshakeMessage(m_queue.empty() ? -1 : peekHandshakeMessageType(), kHsEncryptedExtensions,
                                          endpoint, params, log);
    if (m_queue.empty())
        return unexpectedHandshakeMessage(-1, kHsCertificate, endpoint, params, log);
    if (peekHandshakeMessageType() == kHsCertificateRequest) {
        LogContextExitor cr(log, "handleCertificateRequest13");
        TlsCertificateRequest *req = dequeueCertificateRequest(log);
        if (!req) {
            log.logError("Expected ServerCertificateRequest message, but did not receive it.");
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            params.m_connectFailReason = kFailUnexpectedMessage;
            return false;
        }
        params.m_clientCertRequested = 1;
        if (m_certRequest)
            m_certRequest->decRefCount();
        m_certRequest = req;
        if (!read())
            return false;
    }
    if (peekHandshakeMessageType() != kHsCertificate)
        return unexpectedHandshakeMessage(peekHandshakeMessageType(), kHsCertificate, endpoint, params, log);
    {
        LogContextExitor sc(log, "tls13_server_cert");
        TlsCertificates *certs = dequeueCertificate(log);
        if (!certs) {
            log.logError("Expected server certificates, but did not receive it.");
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            params.m_connectFailReason = kFailUnexpectedMessage;
            return false;
        }
        holdServerCerts(certs);
        if (m_settings && !checkTlsPinSet(endpoint, *m_settings, params, log))
            return false;
    }
    if (!read())
        return false;
    if (peekHandshakeMessageType() != kHsCertificateVerify)
        return unexpectedHandshakeMessage(peekHandshakeMessageType(), kHsCertificateVerify, endpoint, params, log);
    if (!tls13ProcessCertificateVerify("TLS 1.3, server CertificateVerify", endpoint, params, log))
        return false;
    if (!read())
        return false;
    if (peekHandshakeMessageType() != kHsFinished)
        return unexpectedHandshakeMessage(peekHandshakeMessageType(), kHsFinished, endpoint, params, log);
    if (!tls13DeriveFinishedKeys(log))
        return fail("Failed to derive the TLS 1.3 finished keys.", kAlertHandshakeFailure);
    if (!tls13ProcessFinished(endpoint, params, log))
        return false;
    if (!tls13UpdateTrafficKeys(true, endpoint, params, log))
        return false;

    const uint32_t numCerts = numClientCerts();
    if (tlsDebug(log))
        log.logDataUint32("numClientCerts", numCerts);
    corkOutput();
    struct Uncork {
        TlsProtocol &e;
        ~Uncork() { e.m_corked = false; e.m_corkedRecords.clear(); }
    } dropOnFailure{*this};
    if (m_certRequest) {
        if (log.m_verbose || tlsDebug(log))
            log.logInfo(numCerts ? "Sending client-side certificate(s)..." : "Sending 0-length certificate (this is normal).");
        if (!sendClientCertificates(endpoint, idleMs, params, log)) {
            log.logError(numCerts ? "Failed to send client certificate." : "Failed to send 0-length certificate.");
            if (params.m_connectFailReason == 0)
                params.m_connectFailReason = kFailSendClientCert;
            return false;
        }
    } else if (tlsDebug(log)) {
        log.logInfo("No client certificate required by the server.");
    }
    if (!tls13SendFinished(endpoint, idleMs, params, log))
        return false;
    if (!uncorkOutput(endpoint, idleMs, params, log)) {
        log.logError("Failed to send our TLS 1.3 Finished message.");
        params.m_connectFailReason = kFailTls13;
        return false;
    }
    if (!installTls13KeysAndIvs(log))
        return fail("Failed to install TLS13 keys after Finished.", kAlertHandshakeFailure);
    m_handshakeComplete = true;
    if (!m_queue.empty())
        logHandshakeQueue(log);
    return true;
}

bool TlsProtocol::tls13ProcessCertificateVerify(const char *context, TlsEndpoint &endpoint, SocketParams &params,
                                                LogBase &log)
{
    LogContextExitor ctx(log, "tls13ProcessCertificateVerify");
    auto fail = [&](const char *text, uint8_t alert) { return failWithAlert(text, alert, endpoint, params, log); };
    auto *cv = static_cast<TlsCertificateVerify *>(dequeueCertificateVerify(log));
    if (!cv)
        return fail("Expected CertifificateVerify, but did not receive it..", kAlertHandshakeFailure);
    struct Release {
        TlsCertificateVerify *m;
        ~Release() { m->decRefCount(); }
    } release{cv};

    if (m_lenBeforeCertVerify == 0)
        return fail("No handshake data for CertificateVerify hash.", kAlertHandshakeFailure);
    if (!m_serverCerts || m_serverCerts->numCerts() == 0)
        return fail("Unable to check CertificateVerify message: no certificate.", kAlertCertificateUnknown);
    DataBuffer spki;
    if (!getServerCertPublicKey(spki, log))
        return fail("Failed to get public key from client certificate.", kAlertBadCertificate);
    _ovPublicKey key;
    if (!key.loadAnyDer(spki, log))
        return fail("Invalid public key DER.", kAlertBadCertificate);

    int padding = 0, hashId = 0;
    if (!certVerifyScheme(cv->m_signatureScheme, key, padding, hashId)) {
        log.logDataUint32("unsupportedHashAlg", 0);
        log.logDataHex32("signatureScheme", cv->m_signatureScheme);
        return fail("The CertificateVerify signature scheme is not allowed here.", kAlertHandshakeFailure);
    }

    const int prfHash = tls13HashId();
    const uint32_t hashLen = hashAlgorithmLength(prfHash);
    DataBuffer content;
    content.appendByteN(kCertVerifyPad, kCertVerifyPadLength);
    content.append(context, (uint32_t)std::strlen(context));
    content.appendByte(0);
    unsigned char th[kTls13MaxHashLength];
    if (!tls13TranscriptHash(prfHash, m_transcript.getData(), m_lenBeforeCertVerify, th))
        return fail("No handshake data for CertificateVerify hash.", kAlertHandshakeFailure);
    content.append(th, hashLen);

    const VerifyResult r = key.verifyTls13Signature(
        padding, hashId, std::span<const unsigned char>(content.getData(), content.getSize()),
        std::span<const unsigned char>(cv->m_signature.getData(), cv->m_signature.getSize()), log);
    if (r == VerifyResult::Error)
        return fail("Unable to verify the CertificateVerify signature.", kAlertBadCertificate);
    if (r != VerifyResult::Valid)
        return fail("The CertificateVerify signature was invalid.", kAlertBadCertificate);
    if (tlsDebug(log))
        log.logInfo("CertificateVerify signature is valid.");
    return true;
}

bool TlsProtocol::tls13ProcessFinished(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13ProcessFinished");
    auto fail = [&](const char *text) {
        log.logError(text);
        sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
        return false;
    };
    TlsFinished *fin = dequeueFinished(log);
    if (!fin)
        return fail("Expected Finished, but did not receive it..");
    holdFinished(false, fin);
    const int hashId = tls13HashId();
    const uint32_t hashLen = hashAlgorithmLength(hashId);
    if (fin->m_verifyDataLen != hashLen) {
        log.logDataUint32("verifyDataSz", fin->m_verifyDataLen);
        log.logDataUint32("hashSz", hashLen);
        return fail("The verify data is not the expected size.");
    }
    unsigned char expected[kTls13MaxHashLength];
    if (m_serverFinishedKey.getSize() != hashLen ||
        !tls13FinishedVerifyData(hashId, m_serverFinishedKey.getData(), m_transcript.getData(), m_lenBeforeFinished,
                                 expected))
        return fail("Finished verify data does not match calculated verify data.");
    if (!constantTimeEqual(expected, fin->m_verifyData, hashLen))
        return fail("Finished verify data does not match calculated verify data.");
    return true;
}

bool TlsProtocol::tls13SendFinished(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13SendFinished");
    const int hashId = tls13HashId();
    const uint32_t hashLen = hashAlgorithmLength(hashId);
    unsigned char verify[kTls13MaxHashLength];
    TlsFinished *fin = TlsFinished::createNew();
    const bool made = fin && m_clientFinishedKey.getSize() == hashLen &&
                      tls13FinishedVerifyData(hashId, m_clientFinishedKey.getData(), m_transcript.getData(),
                                              m_transcript.getSize(), verify) &&
                      fin->setVerifyData(verify, hashLen);
    if (fin)
        holdFinished(true, fin);
    if (!made || !sendFinished(true, endpoint, params, idleMs, log)) {
        log.logError("Failed to send our TLS 1.3 Finished message.");
        params.m_connectFailReason = kFailTls13;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// KeyUpdate

namespace {
// secret = HKDF-Expand-Label(secret, "traffic upd", "", Hash.length), in place.
bool nextTrafficSecret(int hashId, DataBuffer &secret)
{
    const uint32_t n = secret.getSize();
    unsigned char next[kTls13MaxHashLength];
    if (n == 0 || n > sizeof next ||
        !tls13ExpandLabel(hashId, secret.getData(), n, "traffic upd", nullptr, 0, next, n))
        return false;
    secret.secureClear();
    const bool ok = secret.append(next, n);
    secureWipe(next, sizeof next);
    return ok;
}
}  // namespace

bool TlsProtocol::processKeyUpdate(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "processKeyUpdate");
    // Every queued KeyUpdate moves the receiving keys one generation on.
    bool answer = false;
    while (peekHandshakeMessageType() == kHsKeyUpdate) {
        if (TlsHandshakeMessage *m = dequeueAnyMessage(log))
            m->decRefCount();
        if (!m_pendingIn)
            m_pendingIn = TlsSecurityParams::createNew();
        if (!m_pendingIn || !nextTrafficSecret(tls13HashId(), m_serverTrafficSecret) ||
            !deriveTrafficKeys(false, log) ||
            !m_pendingIn->setKeys(m_currentSuite, true, m_serverKey.getData(), m_serverKey.getSize(), nullptr, 0,
                                  m_serverIv.getData(), m_serverIv.getSize(), log)) {
            log.logError("Failed to update the receiving keys.");
            sendFatalAlert(params, kAlertInternalError, endpoint, log);
            return false;
        }
        installIncomingParams(m_pendingIn);
        answer = true;
    }
    if (log.m_verbose)
        log.logInfo("Updated the TLS 1.3 receiving keys.");
    if (answer && m_keyUpdateRequested) {
        m_keyUpdateRequested = false;
        return sendKeyUpdate(false, endpoint, idleMs, params, log);
    }
    return true;
}

bool TlsProtocol::sendKeyUpdate(bool requestUpdate, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                                LogBase &log)
{
    LogContextExitor ctx(log, "sendKeyUpdate");
    if (!m_handshakeComplete || m_minor != kMinorTls13) {
        log.logError("KeyUpdate needs a completed TLS 1.3 handshake.");
        return false;
    }
    const unsigned char msg[] = {kHsKeyUpdate, 0, 0, kKeyUpdateBodyLength,
                                 requestUpdate ? kUpdateRequested : kUpdateNotRequested};
    if (!sendHandshakeMessages(msg, sizeof msg, m_major, m_minor, endpoint, idleMs, params, log))
        return false;
    if (!m_pendingOut)
        m_pendingOut = TlsSecurityParams::createNew();
    if (!m_pendingOut || !nextTrafficSecret(tls13HashId(), m_clientTrafficSecret) || !deriveTrafficKeys(true, log) ||
        !m_pendingOut->setKeys(m_currentSuite, false, m_clientKey.getData(), m_clientKey.getSize(), nullptr, 0,
                               m_clientIv.getData(), m_clientIv.getSize(), log)) {
        log.logError("Failed to update the sending keys.");
        return false;
    }
    installOutgoingParams(m_pendingOut);
    return true;
}
