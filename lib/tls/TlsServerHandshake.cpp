// The server handshake driver (SSL 3.0 to TLS 1.2): the ClientHello, the version and the
// ServerHello, the server flight, the client's Certificate, ClientKeyExchange, CertificateVerify,
// ChangeCipherSpec and Finished, then ours. Every handshake is a full one (the session id is
// empty); a failure logs, may alert, sets a connect-fail code and returns false.
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/_ovStringTable.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"

using namespace tls;

namespace {

void failUnlessSet(SocketParams &params, uint32_t code)
{
    if (params.m_connectFailReason == 0)
        params.m_connectFailReason = code;
}

constexpr unsigned char kHelloRequest[4] = {kHsHelloRequest, 0, 0, 0};

}  // namespace

bool TlsProtocol::serverHandshake(bool renegotiation, bool clientInitiated, _clsTls &settings, TlsEndpoint &endpoint,
                                  uint32_t idleMs, SocketParams &params, CertChainHolder *chain, LogBase &log)
{
    if (!isValidObject())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "serverHandshake");
    if (chain && chain != m_serverChain && !setServerChain(chain, log))
        return false;

    settings.m_negotiatedVersion.clear();
    settings.m_negotiatedCipher.clear();
    setProtocolLimits(settings.m_tlsProtocol, log);
    m_serverMode = true;
    if (!renegotiation)
        m_clientRenegotiations = 0;
    m_lastAlertLevel = 0;
    m_lastAlertDescription = 0;
    if (!ensureTlsSettings())
        return false;
    m_settings->copyTlsSettings(settings);
    m_settings->m_minAcceptableRsaSize = settings.m_minAcceptableRsaSize;
    m_minRsaKeySize = settings.m_minAcceptableRsaSize;

    const bool ok =
        serverHandshake2(renegotiation, renegotiation && !clientInitiated, endpoint, settings, idleMs, params, log);
    if (!ok)
        releaseHandshakeMessages();
    clearTranscript();
    return ok;
}

bool TlsProtocol::serverHandshake2(bool renegotiation, bool sendHelloRequest, TlsEndpoint &endpoint,
                                   _clsTls &settings, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "serverHandshake2");
    m_serverMode = true;
    m_handshakeComplete = false;
    releaseHandshakeMessages();
    // A client-initiated renegotiation has already queued and hashed its ClientHello.
    if (peekHandshakeMessageType() != kHsClientHello)
        clearTranscript();
    m_closeNotifyReceived = false;
    params.m_tlsCloseNotify = 0;
    m_ccsReceived = false;
    m_masterSecretReady = false;
    m_sessionReused = false;
    // Until the version is chosen, what we send (an alert) goes out in TLS 1.0 records.
    if (!renegotiation)
        setNegotiatedVersion(kMajorVersion, kMinorTls10);

    auto fail = [&](const char *text, uint8_t alert, uint32_t code) {
        if (text)
            log.logError(text);
        if (alert != kNoAlert)
            sendFatalAlert(params, alert, endpoint, log);
        params.m_connectFailReason = code;
        return false;
    };
    TlsIncomingSummary summary;
    // Reads records until a message is queued (or, with stopAtCcs, the ChangeCipherSpec came).
    auto read = [&](bool stopAtCcs) {
        if (!m_queue.empty())
            return true;
        summary = TlsIncomingSummary();
        if (readHandshakeMessages(summary, stopAtCcs, endpoint, params, idleMs, log))
            return true;
        failUnlessSet(params, kFailReadHandshake);
        return false;
    };

    if (sendHelloRequest) {
        if (tlsDebug(log))
            log.logInfo("Sending HelloRequest...");
        if (!sendHandshakeMessages(kHelloRequest, sizeof kHelloRequest, m_major, m_minor, endpoint, idleMs, params,
                                   log)) {
            log.logError("Failed to send HelloRequest.");
            return false;
        }
    }
    if (tlsDebug(log))
        log.logDataBool("bInitialHandshake", !renegotiation);

    if (!svrReadClientHello(!renegotiation, endpoint, idleMs, params, log)) {
        log.logError("Failed to receive ClientHello.");
        failUnlessSet(params, kFailNoClientHello);
        return false;
    }
    if (!svrChooseProtocolVersion(endpoint, params, log))
        return fail("Unable to agree on a TLS protocol version.", kNoAlert, kFailNoVersion);
    uint8_t helloAlert = kAlertInternalError;
    if (!buildServerHello(settings, log, &helloAlert))
        return fail(nullptr, helloAlert, kFailBuildServerHello);
    if (!ensureTlsSettings())
        return fail(nullptr, kAlertInternalError, kFailInternal);
    recordNegotiatedNames(settings);
    recordNegotiatedNames(*m_settings);

    {
        DataBuffer flight;
        if (!compileToServerHelloDone(flight, log))
            return fail(nullptr, kAlertInternalError, kFailInternal);
        appendTranscript(flight.getData(), flight.getSize());
        if (!sendHandshakeMessages(flight.getData(), flight.getSize(), m_major, m_minor, endpoint, idleMs, params,
                                   log)) {
            failUnlessSet(params, kFailSendServerFlight);
            return false;
        }
        if (tlsDebug(log))
            log.logInfo("Sent handshake messages up to and including ServerHelloDone.");
    }

    if (!read(false))
        return false;
    if (peekHandshakeMessageType() == kHsCertificate) {
        LogContextExitor hc(log, "handleClientCert");
        if (!svrProcessCertificate(endpoint, settings, params, log)) {
            params.m_connectFailReason = kFailClientCert;
            return false;
        }
        if (!read(false))
            return false;
    } else if (peekHandshakeMessageType() == kHsCertificateUrl) {
        LogContextExitor hu(log, "handleClientCertUrl");
        LogContextExitor su(log, "svrProcessCertificateUrl");
        TlsHandshakeMessage *m = dequeueAnyMessage(log);
        if (!m || m->m_type != kHsCertificateUrl) {
            if (m)
                m->decRefCount();
            return fail("Expected CertificateUrl, but did not receive it..", kAlertUnexpectedMessage,
                        kFailCertificateUrl);
        }
        m->decRefCount();
        if (tlsDebug(log))
            log.logInfo("Logging received client certificate URL....");
        if (!read(false))
            return false;
    }

    const bool haveClientCert = m_clientCerts && m_clientCerts->numCerts() > 0;
    if (m_caNames && m_caNames->numStrings() > 0 && !haveClientCert)
        return fail("The server requires a valid client cert, but the client provided none.",
                    kAlertHandshakeFailure, kFailClientCert);

    if (peekHandshakeMessageType() != kHsClientKeyExchange)
        return fail("Expected to receive the ClientKeyExchange message.", kAlertUnexpectedMessage,
                    kFailUnexpectedMessage);
    if (!svrProcessClientKeyExchange(endpoint, params, log)) {
        params.m_connectFailReason = kFailClientKeyExchange;
        return false;
    }
    if (!read(true))
        return false;

    if (!m_queue.empty()) {
        if (peekHandshakeMessageType() != kHsCertificateVerify)
            return fail("Expected to receive the CertificateVerify message.", kAlertUnexpectedMessage,
                        kFailUnexpectedMessage);
        if (!svrProcessCertificateVerify(endpoint, params, log)) {
            params.m_connectFailReason = kFailClientCertVerify;
            return false;
        }
        if (!m_ccsReceived && !read(true))
            return false;
    } else if (haveClientCert) {
        // A certificate counts only with the proof that its key is held.
        return fail("The client sent a certificate without a CertificateVerify.", kAlertHandshakeFailure,
                    kFailClientCertVerify);
    }

    if (!m_ccsReceived)
        return fail("Did not receive the expected ChangeCipherSpec", kAlertUnexpectedMessage, kFailUnexpectedMessage);
    if (tlsDebug(log))
        log.logInfo("ChangeCipherSpec has been received.");
    m_ccsReceived = false;
    if (!deriveKeys(endpoint, params, false, log))
        return fail("Failed to derive keys.", kNoAlert, kFailInternal);
    if (tlsDebug(log))
        log.logInfo("Derived keys.");
    installIncomingParams(m_pendingIn);
    if (tlsDebug(log))
        log.logInfo("Installed new incoming security params.");

    if (!read(false)) {
        log.logError("Failed to read the HANDSHAKE_FINISHED message.");
        return false;
    }
    if (peekHandshakeMessageType() != kHsFinished) {
        log.logError("Expected FINISHED message from client, but received something else.");
        log.logDataInt("handshakeMessageType", peekHandshakeMessageType());
        return fail(nullptr, kAlertUnexpectedMessage, kFailUnexpectedMessage);
    }
    if (tlsDebug(log))
        log.logInfo("Dequeue the FINISHED message...");
    TlsFinished *fin = dequeueFinished(log);
    if (!fin)
        return fail(nullptr, kAlertUnexpectedMessage, kFailUnexpectedMessage);
    holdFinished(true, fin);
    unsigned char expected[TlsFinished::kMaxVerifyData];
    uint32_t expectedLen = 0;
    if (!calcFinished(true, false, expected, expectedLen, endpoint, params, log))
        return fail("Failed to calculate expected FINISHED verify data.", kNoAlert, kFailInternal);
    if (expectedLen != fin->m_verifyDataLen || !constantTimeEqual(expected, fin->m_verifyData, expectedLen))
        return fail("Verify data in client FINISHED message is invalid.", kAlertHandshakeFailure,
                    kFailServerFinished);

    if (!sendChangeCipherSpecAndFinished(false, endpoint, idleMs, params, log))
        return false;
    m_handshakeComplete = true;
    saveSecureRenegInfo(false, log);
    return true;
}

bool TlsProtocol::svrReadClientHello(bool initial, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                                     LogBase &log)
{
    LogContextExitor ctx(log, "svrReadClientHello");
    TlsIncomingSummary summary;
    if (peekHandshakeMessageType() != kHsClientHello) {
        if (!readHandshakeMessages(summary, false, endpoint, params, idleMs, log))
            return false;
    }
    if (summary.changeCipherSpec || m_ccsReceived) {
        log.logError("Received ChangeCipherSpec while trying to read ClientHello.");
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
    if (peekHandshakeMessageType() != kHsClientHello) {
        holdClientHello(nullptr);
        log.logError("Expected ClientHello but did not receive it.");
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
    holdClientHello(static_cast<TlsClientHello *>(dequeueAnyMessage(log)));
    if (tlsDebug(log))
        log.logInfo("Dequeued ClientHello message.");

    if (!initial) {
        const TlsClientHello &ch = *m_clientHello;
        if (!ch.m_hasRenegotiationInfo) {
            log.logInfo("Client does not support the secure renegotiation_info extension.");
        } else {
            const DataBuffer &got = ch.m_renegotiatedConnection;
            const bool same = got.getSize() == m_savedClientVerifyData.getSize() &&
                              constantTimeEqual(got.getData(), m_savedClientVerifyData.getData(), got.getSize());
            if (same) {
                log.logInfo("Client renegotiation verify data is correct.");
            } else {
                log.logError("Client renegotiation verify data does not match.");
                log.logDataUint32("receivedVerifyDataSize", got.getSize());
                log.logDataBufferHex("receivedVerifyData", got);
                log.logDataBufferHex("savedClientVerifyData", m_savedClientVerifyData);
                log.logDataBufferHex("savedServerVerifyData", m_savedServerVerifyData);
            }
        }
        // Without secure renegotiation on the connection a new handshake could be spliced in
        // front of the old one's data (RFC 5746): refused.
        if (!m_secureRenegotiation) {
            log.logError("The connection did not agree on secure renegotiation; refusing to renegotiate.");
            sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
            return false;
        }
    }
    if (!checkRenegotiationInfo(false, endpoint, params, log))
        return false;
    if (tlsDebug(log))
        log.logInfo("Received ClientHello!");
    return true;
}
