// The engine's alerts, ChangeCipherSpec, close_notify and renegotiation: the records go out
// through writeTlsRecord, received alerts change the engine's state, and the renegotiation_info
// of each hello is checked against the verify data kept from the handshake before.
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "services/ProgressMonitor.h"
#include "tls/TlsAlert.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"

using namespace tls;

bool TlsProtocol::sendAlert(uint8_t level, uint8_t description, TlsEndpoint &endpoint, uint32_t idleMs,
                            SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendAlert");
    if (log.m_verbose)
        logTlsAlert(level, description, log);
    if (!m_currentOut) {
        logTlsRecordStatus(TlsRecordStatus::NoOutgoingParams, log);
        return false;
    }
    const unsigned char body[kTlsAlertBodyLength] = {level, description};
    CritSecLeaver unlocked(*this);
    return writeTlsRecord(*m_currentOut, body, kTlsAlertBodyLength, kContentAlert, m_major, m_minor, endpoint,
                          tlsAlertTimeout(idleMs), params, log);
}

bool TlsProtocol::sendFatalAlert(SocketParams &params, uint8_t description, TlsEndpoint &endpoint, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendFatalAlert");
    endpoint.setTcpNoDelay(true, log);
    const bool ok = sendAlert(kAlertFatal, description, endpoint, kTlsFatalAlertWaitMs, params, log);
    if (endpoint.isConnected(log))
        log.logInfo("Closing connection after sending fatal TLS alert.");
    endpoint.terminateEndpoint(kTlsFatalAlertWaitMs, params.getProgressMonitor(), log, false);
    return ok;
}

bool TlsProtocol::failWithAlert(const char *text, uint8_t alert, TlsEndpoint &endpoint, SocketParams &params,
                                LogBase &log)
{
    if (text)
        log.logError(text);
    if (alert)
        sendFatalAlert(params, alert, endpoint, log);
    return false;
}

bool TlsProtocol::sendCloseNotify(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendCloseNotify");
    endpoint.setTcpNoDelay(true, log);
    return sendAlert(kAlertWarning, kAlertCloseNotify, endpoint, idleMs, params, log);
}

bool TlsProtocol::sendChangeCipherSpec(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendChangeCipherSpec");
    if (!m_currentOut) {
        logTlsRecordStatus(TlsRecordStatus::NoOutgoingParams, log);
        return false;
    }
    const unsigned char one = 1;
    return writeTlsRecord(*m_currentOut, &one, kTlsCcsBodyLength, kContentChangeCipherSpec, m_major, m_minor,
                          endpoint, tlsAlertTimeout(idleMs), params, log);
}

bool TlsProtocol::readCloseNotify(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "readCloseNotify");
    // Application data arriving meanwhile is kept for a later read.
    DataBuffer *target = m_targetBuffer;
    m_targetBuffer = nullptr;
    bool ok = true;
    for (;;) {
        TlsIncomingSummary summary;
        if (!readIncomingMessages(false, endpoint, idleMs, params, summary, log)) {
            log.logError("Failed to read TLS close-notify");
            ok = false;
            break;
        }
        if (summary.closeNotify)
            break;
        if (summary.fatalAlert) {
            ok = false;
            break;
        }
    }
    m_targetBuffer = target;
    return ok;
}

bool TlsProtocol::processAlert(const DataBuffer &plain, TlsEndpoint &endpoint, SocketParams &params,
                               TlsIncomingSummary &summary, LogBase &log)
{
    LogContextExitor ctx(log, "processAlert");
    TlsAlertReceived a;
    const TlsRecordStatus st = readTlsAlert(plain.getData(), plain.getSize(), a);
    if (st != TlsRecordStatus::Ok) {
        logTlsRecordStatus(st, log);
        sendFatalAlert(params, (uint8_t)tlsRecordStatusInfo(st).alert, endpoint, log);
        return false;
    }
    m_lastAlertLevel = a.level;
    m_lastAlertDescription = a.description;
    logTlsAlert(a.level, a.description, log);
    if (a.closeNotify) {
        m_closeNotifyReceived = true;
        params.m_tlsCloseNotify = 1;
        summary.closeNotify = true;
    }
    if (a.fatal) {
        if (endpoint.isConnected(log))
            log.logInfo("Closing connection in response to fatal SSL/TLS alert.");
        endpoint.terminateEndpoint(kTlsFatalAlertWaitMs, params.getProgressMonitor(), log, false);
        // The keys of both directions go; whatever comes next is read and written in the clear.
        TlsSecurityParams *in = TlsSecurityParams::createNew();
        TlsSecurityParams *out = TlsSecurityParams::createNew();
        if (in)
            installIncomingParams(in);
        if (out)
            installOutgoingParams(out);
        summary.fatalAlert = true;
    } else {
        summary.warningAlert = true;
    }
    return true;
}

void TlsProtocol::saveSecureRenegInfo(bool clientSide, LogBase &log)
{
    LogContextExitor ctx(log, "saveSecureRenegInfo");
    m_savedClientVerifyData.secureClear();
    m_savedServerVerifyData.secureClear();
    if (clientSide) {
        if (!m_serverHello)
            log.logError("Server hello message is missing.");
        else {
            m_secureRenegotiation = m_serverHello->m_renegotiationInfo;
            log.logDataBool("serverHello_extRenegotiateInfo", m_secureRenegotiation);
        }
    } else {
        if (!m_clientHello)
            log.logError("Client hello message is missing.");
        else {
            m_secureRenegotiation = m_clientHello->m_hasRenegotiationInfo || m_clientHello->m_hasRenegotiationScsv;
            log.logDataBool("clientHello_extRenegotiateInfo", m_secureRenegotiation);
        }
    }
    if (!m_clientFinished)
        log.logError("No client_finished message available.");
    else {
        m_savedClientVerifyData.append(m_clientFinished->m_verifyData, m_clientFinished->m_verifyDataLen);
        log.logDataUint32("clientFinishedVerifyDataSize", m_clientFinished->m_verifyDataLen);
    }
    if (!m_serverFinished)
        log.logError("No server_finished message available.");
    else {
        m_savedServerVerifyData.append(m_serverFinished->m_verifyData, m_serverFinished->m_verifyDataLen);
        log.logDataUint32("serverFinishedVerifyDataSize", m_serverFinished->m_verifyDataLen);
    }
}

bool TlsProtocol::checkRenegotiationInfo(bool clientSide, TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "checkRenegotiationInfo");
    TlsRenegotiationState state;
    state.renegotiating = m_renegotiating;
    state.secure = m_secureRenegotiation;
    state.clientVerifyData = &m_savedClientVerifyData;
    state.serverVerifyData = &m_savedServerVerifyData;
    TlsRenegotiationOffer offer;
    TlsRecordStatus st = TlsRecordStatus::Ok;
    if (clientSide) {
        if (!m_serverHello) {
            log.logError("Server hello message is missing.");
            return false;
        }
        offer.extension = m_serverHello->m_renegotiationInfo;
        offer.data = m_serverHello->m_renegotiatedConnection.getData();
        offer.n = m_serverHello->m_renegotiatedConnection.getSize();
        st = checkServerRenegotiationInfo(offer, state);
    } else {
        if (!m_clientHello) {
            log.logError("Client hello message is missing.");
            return false;
        }
        offer.extension = m_clientHello->m_hasRenegotiationInfo;
        offer.scsv = m_clientHello->m_hasRenegotiationScsv;
        offer.data = m_clientHello->m_renegotiatedConnection.getData();
        offer.n = m_clientHello->m_renegotiatedConnection.getSize();
        st = checkClientRenegotiationInfo(offer, state);
    }
    if (st == TlsRecordStatus::Ok)
        return true;
    logTlsRecordStatus(st, log);
    sendFatalAlert(params, (uint8_t)tlsRecordStatusInfo(st).alert, endpoint, log);
    return false;
}

bool TlsProtocol::renegotiateOnMessage(TlsEndpoint &endpoint, uint32_t idleMs, bool &renegotiated, bool &stop,
                                       SocketParams &params, LogBase &log)
{
    stop = false;
    const int type = peekHandshakeMessageType();
    ProgressMonitor *pm = params.getProgressMonitor();
    // A client is asked to renegotiate; a server is asked by a new ClientHello.
    if (type == kHsHelloRequest && !m_serverMode) {
        LogContextExitor ctx(log, "handshake_hello_request");
        m_renegotiating = true;
        if (TlsHandshakeMessage *m = dequeueAnyMessage(log))
            m->decRefCount();
        log.logInfo("Dequeued HelloRequest message.");
        if (log.m_verbose) {
            log.logInfo("Need to re-negotiate the security parameters.");
            log.logInfo("Starting the handshake process again...");
        }
        // A renegotiation runs TLS 1.2 or older, and never on a resumed session.
        m_tls13Disabled = true;
        m_tls13Allowed = false;
        log.logInfo("Not re-using the session for re-negotiation...");
        params.m_resumeTlsSession = 0;
        params.m_tlsSessionToResume = nullptr;
        bool ok = ensureTlsSettings();
        if (ok) {
            if (pm)
                pm->progressInfo("TlsRenegotiate", "starting");
            ok = runClientRenegotiation(endpoint, idleMs, params, log);
            if (pm)
                pm->progressInfo("TlsRenegotiate", "finished");
        }
        renegotiated = true;
        if (ok)
            params.m_tlsRenegotiated = 1;
        m_renegotiating = false;
        stop = true;
        return ok;
    }
    if (type == kHsKeyUpdate)
        return processKeyUpdate(endpoint, idleMs, params, log);
    if (type == kHsClientHello && m_serverMode) {
        // Each renegotiation costs us a private-key operation: a client gets only so many.
        const uint32_t limit = ensureTlsSettings() ? m_settings->m_maxClientRenegotiations : 0;
        if (m_clientRenegotiations >= limit) {
            log.logError("Refusing a renegotiation started by the client.");
            log.logDataUint32("clientRenegotiations", m_clientRenegotiations);
            log.logDataUint32("maxClientRenegotiations", limit);
            // The hello is dropped whole; the connection goes on under the current keys.
            clearHandshakeQueue();
            m_framer.reset();
            clearTranscript();
            return sendAlert(kAlertWarning, kAlertNoRenegotiation, endpoint, idleMs, params, log);
        }
        ++m_clientRenegotiations;
        m_renegotiating = true;
        if (pm)
            pm->progressInfo("TlsRenegotiate", "starting");
        const bool ok = runServerRenegotiation(endpoint, idleMs, params, log);
        if (pm)
            pm->progressInfo("TlsRenegotiate", "finished");
        renegotiated = true;
        m_renegotiating = false;
        stop = true;
        return ok;
    }
    log.logError("Received unexpected handshake message when expecting application data..");
    clearHandshakeQueue();
    sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
    return false;
}

bool TlsProtocol::runClientRenegotiation(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    return clientHandshake2(true, endpoint, *m_settings, idleMs, params, log);
}

bool TlsProtocol::runServerRenegotiation(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    if (!ensureTlsSettings())
        return false;
    return serverHandshake(true, true, *m_settings, endpoint, idleMs, params, nullptr, log);
}
