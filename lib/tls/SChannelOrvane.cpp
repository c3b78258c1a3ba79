// The TLS channel: establishing calls, application data, closing and the forwarders.
#include "tls/SChannelOrvane.h"

#include <atomic>
#include <new>

#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/OrvaneSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "services/ProgressMonitor.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsSessionInfo.h"

namespace {

std::atomic<TlsHandshakeObserver *> g_handshakeObserver{nullptr};

// Socket options that act on the raw socket only: nothing happens without one.
template <class F>
void withRawSocket(TlsEndpoint &ep, F f)
{
    if (OrvaneSocket *s = ep.acquireSocket()) {
        f(*s);
        ep.releaseSocket();
    }
}

template <class F>
void withRawSocketOrError(TlsEndpoint &ep, LogBase &log, F f)
{
    OrvaneSocket *s = ep.acquireSocket();
    if (!s) {
        log.logError("No socket connection.");
        return;
    }
    f(*s);
    ep.releaseSocket();
}

}  // namespace

TlsHandshakeObserver *setTlsHandshakeObserver(TlsHandshakeObserver *observer)
{
    return g_handshakeObserver.exchange(observer);
}

TlsChannel *newTlsChannel() { return new (std::nothrow) SChannelOrvane(); }

SChannelOrvane::SChannelOrvane() { m_tls.checkObjectValidity(); }

SChannelOrvane::~SChannelOrvane()
{
    m_tls.checkObjectValidity();
    LogNull quiet;
    m_endpoint.terminateEndpoint(kTeardownWaitMs, nullptr, quiet, false);
    m_tls.checkObjectValidity();
    m_serverCertDer.clear();
}

void SChannelOrvane::prepare(LogBase &log)
{
    m_serverCertDer.clear();
    m_serverCertVerified = false;
    m_endpoint.terminateEndpoint(kTeardownWaitMs, nullptr, log, false);
    m_tls.resetState(true, false, log);
}

void SChannelOrvane::reportHandshake(SocketParams &params, const char *value)
{
    if (ProgressMonitor *pm = params.m_progressMonitor)
        pm->progressInfo("SslHandshake", value);
}

bool SChannelOrvane::runClientHandshake(const orvane::StringBuffer &host, _clsTls &settings, uint32_t idleMs,
                                        SocketParams &params, LogBase &log)
{
    if (TlsHandshakeObserver *obs = g_handshakeObserver.load()) {
        params.m_connectFailReason = obs->onHandshakeAttempt(settings, m_tls.isTls13Allowed());
        log.logError("The TLS client handshake attempt was scripted.");
        return false;
    }
    return m_tls.clientHandshake(false, host, m_endpoint, settings, idleMs, params, log);
}

bool SChannelOrvane::clientHandshakeAndChecks(EstablishingCall call, const orvane::StringBuffer &host,
                                              _clsTls &settings, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    // Indexed by EstablishingCall: the number in the message tells which call failed.
    static const char *const kHandshakeFailed[] = {"Client handshake failed. (1)", "Client handshake failed. (2)",
                                                   "Client handshake failed. (3)"};
    static const char *const kVerifyFailed[] = {"Server certificate verification failed. (1)",
                                                "Server certificate verification failed. (2)",
                                                "Server certificate verification failed. (3)"};
    static const char *const kRequirementFailed[] = {
        "Server certificate did not have the user-specified requirement. (1)",
        "Server certificate did not have the user-specified requirement. (2)",
        "Server certificate did not have the user-specified requirement. (3)"};
    if (!runClientHandshake(host, settings, idleMs, params, log)) {
        log.logError(kHandshakeFailed[call]);
        if (call == kConvert)
            log.logDataInt("connectionClosed", params.m_connectionClosed);
        return false;
    }
    if (!isValidObject())
        return false;
    reportHandshake(params, "Finished");
    // A resumed session brought no certificate: the ones saved with it are checked, so that
    // resumption never skips a check the full handshake would make.
    if (call == kConvert && m_tls.wasSessionReused() && tlsDebug(log)) {
        log.logInfo("No server certificate to check because this session was re-used.");
        log.logInfo("Checking the server certificates saved with the session.");
    }
    keepServerCert();
    if (!checkServerCert(host, settings, params, log)) {
        log.logError(kVerifyFailed[call]);
        return false;
    }
    if (!checkServerCertRequirement(settings, params, log)) {
        log.logError(kRequirementFailed[call]);
        return false;
    }
    return true;
}

void SChannelOrvane::keepServerCert()
{
    m_serverCertDer.clear();
    if (m_tls.numServerCerts() == 0)
        return;
    LogNull quiet;
    if (const DataBuffer *der = m_tls.serverCertDerAt(0, quiet))
        m_serverCertDer.append(der->getData(), der->getSize());
}

// ---------------------------------------------------------------------------------------
// Establishing

bool SChannelOrvane::connectImplicitSsl(const orvane::StringBuffer &host, uint32_t port, _clsTls &settings,
                                        uint32_t idleMs, SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    LogContextExitor ctx(log, "connectImplicitSsl");
    prepare(log);
    params.initFlags();

    OrvaneSocket *sock = m_endpoint.acquireSocket();
    bool connected = false;
    if (!sock) {
        log.logError("No socket connection.");
    } else {
        connected = sock->connectSocket(host, port, settings, params, log);
        m_endpoint.releaseSocket();
    }
    if (!connected) {
        if (log.m_verbose)
            log.logError("pmConnect failed.");
        return false;
    }
    if (!isValidObject())
        return false;
    reportHandshake(params, "Starting");
    m_tls.ensureSecurityParams(log);
    if (!clientHandshakeAndChecks(kImplicit, host, settings, idleMs, params, log))
        return false;
    if (log.m_verbose)
        log.logInfo("SSL/TLS Channel Established.");
    return true;
}

bool SChannelOrvane::connectThroughSshTunnel(const orvane::StringBuffer &host, _clsTls &settings, Socket2 &tunnel,
                                             uint32_t idleMs, SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    params.initFlags();
    prepare(log);
    m_endpoint.setSshTunnel(&tunnel);
    reportHandshake(params, "Starting");
    if (!isValidObject() || !clientHandshakeAndChecks(kTunnel, host, settings, idleMs, params, log))
        return false;
    log.logInfo("Secure Channel through SSH Established.");
    return true;
}

bool SChannelOrvane::convertToTls(const orvane::StringBuffer &host, _clsTls &settings, OrvaneSocket &socket,
                                  uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "convertToTls", log.m_verbose);
    params.initFlags();
    // The server role needs the chain set by setServerChain; without one an accepted socket
    // is refused before it is touched.
    const bool server = socket.isAccepted();
    if (server && !m_tls.serverChain()) {
        log.logError("No server certificate has been specified.");
        params.m_connectFailReason = tls::kFailNoServerCert;
        return false;
    }
    prepare(log);
    OrvaneSocket *own = m_endpoint.acquireSocket();
    if (!own) {
        log.logError("No socket connection.");
        return false;
    }
    own->takeSocket(socket);
    m_endpoint.releaseSocket();
    reportHandshake(params, "Starting");
    if (server) {
        if (!m_tls.serverHandshake(false, false, settings, m_endpoint, idleMs, params, nullptr, log)) {
            log.logError("Server handshake failed. (1)");
            return false;
        }
        if (log.m_verbose)
            log.logInfo("Secure Channel Established.");
        return true;
    }
    if (log.m_options.containsSubstringNoCase("EnableTls13"))
        m_tls.setTls13Enabled(true);
    else if (log.m_options.containsSubstringNoCase("DisableTls13"))
        m_tls.setTls13Enabled(false);
    if (!clientHandshakeAndChecks(kConvert, host, settings, idleMs, params, log))
        return false;
    if (log.m_verbose)
        log.logInfo("Secure Channel Established.");
    return true;
}

// ---------------------------------------------------------------------------------------
// Data and closing

bool SChannelOrvane::scSendBytes(const unsigned char *data, uint32_t n, uint32_t idleMs, uint32_t &sent, LogBase &log,
                                 SocketParams &params)
{
    sent = 0;
    if (!data || n == 0)
        return true;
    if (!m_tls.sendApplicationData(data, n, m_endpoint, idleMs, params, log))
        return false;
    sent = n;
    return true;
}

bool SChannelOrvane::scReceiveBytes(DataBuffer &out, uint32_t idleMs, bool returnAfterRenegotiation,
                                    bool &renegotiated, SocketParams &params, LogBase &log, bool &closeNotifyReceived)
{
    renegotiated = false;
    closeNotifyReceived = false;
    const bool ok =
        m_tls.receiveApplicationData(m_endpoint, out, idleMs, returnAfterRenegotiation, renegotiated, params, log);
    closeNotifyReceived = m_tls.closeNotifyReceived();
    return ok;
}

bool SChannelOrvane::receive(DataBuffer &buf, uint32_t, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    bool renegotiated = false, closeNotify = false;
    return scReceiveBytes(buf, waitMs, false, renegotiated, params, log, closeNotify);
}

bool SChannelOrvane::send(const unsigned char *data, uint32_t count, uint32_t, bool, uint32_t waitMs, uint32_t &sent,
                          SocketParams &params, LogBase &log)
{
    return scSendBytes(data, count, waitMs, sent, log, params);
}

bool SChannelOrvane::close(const StreamClose &how, LogBase &log)
{
    if (how.abortive) {
        forceClose(log, true);
        return true;
    }
    const bool ok = shutdownChannel(how.forceShutdown, how.sendCloseNotify, how.maxWaitMs, log, how.pm);
    if (!how.forceShutdown)
        forceClose(log, false);
    return ok;
}

bool SChannelOrvane::isConnected(bool, LogBase &log) { return m_endpoint.isConnected(log); }

bool SChannelOrvane::getSslSessionInfo(void *sessionInfo)
{
    auto *info = static_cast<TlsSessionInfo *>(sessionInfo);
    return info && info->isValidObject() && m_tls.getSslSessionInfo(*info);
}

bool SChannelOrvane::shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t waitMs, LogBase &log,
                                     ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "shutdownChannel");
    if (m_endpoint.isInvalidSocket())
        return true;
    SocketParams params(pm);
    bool result = true;
    if (sendCloseNotify) {
        if (log.m_verbose)
            log.logInfo("sending close notify...");
        if (!m_tls.sendCloseNotify(m_endpoint, waitMs, params, log))
            log.logError("Failed to send SSL/TLS close notify.");
        if (forceClose)
            m_endpoint.sendFinOnly(log);
        if (log.m_verbose || log.m_extraDetail) {
            LogContextExitor rd(log, "readTlsCloseNotify");
            log.logInfo("reading TLS close notify...");
            result = m_tls.readCloseNotify(m_endpoint, waitMs, params, log);
        } else {
            LogNull quiet(log);
            result = m_tls.readCloseNotify(m_endpoint, waitMs, params, quiet);
        }
        if (!result && log.m_verbose)
            log.logError("Did not receive SSL/TLS close notify (this is common and not an error).");
    }
    if (forceClose) {
        if (log.m_verbose)
            log.logInfo("(bForceClose) socket shutdown..");
        m_endpoint.terminateEndpoint(kTeardownWaitMs, pm, log, false);
        m_tls.resetState(false, false, log);
    }
    return result;
}

void SChannelOrvane::forceClose(LogBase &log, bool quick)
{
    m_endpoint.terminateEndpoint(kTeardownWaitMs, nullptr, log, quick);
    m_tls.resetState(false, false, log);
}

// ---------------------------------------------------------------------------------------
// Tunnel and forwarders

SshTransport *SChannelOrvane::closeSshChannel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshTlsCloseChannel");
    return m_endpoint.sshTlsEndpointCloseChannel(params, log);
}

void SChannelOrvane::closeSshTunnel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshTlsCloseTunnel");
    m_endpoint.sshTlsEndpointCloseTunnel(params, log);
}

bool SChannelOrvane::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    return m_endpoint.getSockName(addr, port, log);
}

void SChannelOrvane::beginPerformanceChunk(bool receive, LogBase &log)
{
    withRawSocket(m_endpoint, [&](OrvaneSocket &s) { s.beginPerformanceChunk(receive, log); });
}

void SChannelOrvane::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    withRawSocket(m_endpoint, [&](OrvaneSocket &s) { s.endPerformanceChunk(receive, pm, log); });
}

void SChannelOrvane::setBulkSendBehavior(bool on, bool earlyPacing)
{
    withRawSocket(m_endpoint, [&](OrvaneSocket &s) { s.setBulkSendBehavior(on, earlyPacing); });
}

void SChannelOrvane::logSocketOptions(LogBase &log)
{
    withRawSocketOrError(m_endpoint, log, [&](OrvaneSocket &s) { s.logSocketOptions(log); });
}

void SChannelOrvane::setTcpNoDelay(bool on, LogBase &log)
{
    withRawSocketOrError(m_endpoint, log, [&](OrvaneSocket &s) { s.setTcpNoDelay(on, log); });
}

void SChannelOrvane::setSoRcvBuf(uint32_t size, LogBase &log)
{
    withRawSocketOrError(m_endpoint, log, [&](OrvaneSocket &s) { s.setSoRcvBuf(size, log); });
}

void SChannelOrvane::setSoSndBuf(uint32_t size, LogBase &log)
{
    withRawSocketOrError(m_endpoint, log, [&](OrvaneSocket &s) { s.setSoSndBuf(size, log); });
}
