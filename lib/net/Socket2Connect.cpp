// How a connection reaches its target: the proxy choice (SOCKS4, SOCKS5, an HTTP proxy with or
// without a CONNECT tunnel, or direct), TLS on top, and the SSH channel operations, which fail
// plainly while the SSH transport is not built.
#include "foundation/LogBase.h"
#include "net/ConnectRules.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"
#include "net/proxy/HttpProxyClient.h"
#include "net/proxy/SocksClient.h"

namespace {

constexpr const char *kSshNotBuilt = "The SSH tunnel is not built yet.";

// Process-wide default of the bulk-send behaviour after a connect: off.
constexpr bool kBulkSendDefault = false;

}  // namespace

void Socket2::recordProxiedTarget(const orvane::StringBuffer &host, uint32_t port, SocketParams &params)
{
    params.m_proxied = 1;
    params.m_proxiedTargetHost.clear();
    params.m_proxiedTargetHost.appendSb(host);
    params.m_proxiedTargetPort = port;
}

void Socket2::applyRateLimits(const _clsTls &settings)
{
    if (settings.m_maxRecvBandwidth)
        setMaxRecvBandwidth(settings.m_maxRecvBandwidth);
    if (settings.m_maxSendBandwidth)
        setMaxSendBandwidth(settings.m_maxSendBandwidth);
}

bool Socket2::socket2Connect(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                             uint32_t waitLimitMs, SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    LogContextExitor ctx(log, "socket2Connect");
    m_waitLimitMs = waitLimitMs;
    clearPushback();
    applyRateLimits(settings);

    bool ok = false;
    switch (chooseConnectPath(settings, tls, host.getString(), log)) {
    case ConnectPath::Socks4: {
        LogContextExitor socksCtx(log, "socks4Connect");
        if (m_sshTransport) {
            log.logError("Found existing SSH Tunnel when trying to connect via SOCKS4 proxy.");
            log.logError("discarding the SSH tunnel...");
            sshCloseTunnel(params, log);
        }
        params.m_proxied = 0;
        params.m_proxiedTargetHost.clear();
        orvane::StringBuffer resolvedIp;
        if (!socks4Connect(m_tcp.socket(), host, port, m_waitLimitMs, settings, resolvedIp, params, log))
            return false;
        // On a TLS failure the TCP connection to the proxy stays open until the connection is closed.
        ok = finishTunnel(host, port, tls, settings, "Failed to establish SSL/TLS channel after SOCKS4 connection.",
                          false, params, log);
        break;
    }
    case ConnectPath::Socks5: ok = socks5Connect(host, port, tls, settings, params, log); break;
    case ConnectPath::HttpProxyTunnel:
        if (log.m_verbose)
            log.logInfo("Using HTTP proxy CONNECT...");
        if (!httpProxyConnect(tls, m_tcp.socket(), host, port, m_waitLimitMs, settings, params, log))
            return false;
        ok = finishTunnel(host, port, tls, settings, "Failed to establish SSL/TLS channel after HTTP proxy connection.",
                          true, params, log);
        break;
    case ConnectPath::HttpProxyNoTunnel: {
        if (log.m_verbose)
            log.logInfo("Using HTTP proxy without CONNECT...");
        if (tls)
            settings.m_sniHostname.setFromSbUtf8(host);
        orvane::StringBuffer proxyHost;
        proxyHost.appendSb(settings.m_httpProxyHost);
        ok = connect2(proxyHost, settings.m_httpProxyPort, tls, settings, params, log);
        break;
    }
    case ConnectPath::Direct: ok = connect2(host, port, tls, settings, params, log); break;
    }
    if (!ok)
        return false;
    setBulkSendBehavior(kBulkSendDefault, isCloudServiceHost(host.getString()));
    applyRateLimits(settings);
    return true;
}

bool Socket2::socks5Connect(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                            SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "socks5Connect");
    if (m_sshTransport) {
        log.logError("Found existing SSH Tunnel when trying to connect via SOCKS5 proxy.");
        log.logError("discarding the SSH tunnel...");
        sshCloseTunnel(params, log);
    }
    params.m_proxied = 0;
    params.m_proxiedTargetHost.clear();
    orvane::StringBuffer boundAddr;
    int boundPort = 0;
    if (!settings.socks5Connect(m_tcp.socket(), host, port, m_waitLimitMs, settings, boundAddr, boundPort, params, log))
        return false;
    return finishTunnel(host, port, tls, settings, "Failed to establish SSL/TLS channel after SOCKS5 connection.", true,
                        params, log);
}

bool Socket2::finishTunnel(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                           const char *tlsFailure, bool closeOnTlsFailure, SocketParams &params, LogBase &log)
{
    useTcp();
    recordProxiedTarget(host, port, params);
    if (m_tcpNoDelay)
        m_tcp.setTcpNoDelay(true, log);
    if (tls && !convertToTls(host, settings, m_waitLimitMs, params, log)) {
        log.logError(tlsFailure);
        if (closeOnTlsFailure)
            m_tcp.socket().terminateConnection(false, m_waitLimitMs, params.m_progressMonitor, log);
        return false;
    }
    return true;
}

bool Socket2::connect2(const orvane::StringBuffer &hostIn, uint32_t port, bool tls, _clsTls &settings,
                       SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "connect2");
    params.initFlags();
    orvane::StringBuffer host;
    host.appendSb(hostIn);
    host.trimWhitespace();
    if (log.m_verbose) {
        log.logDataSb("hostname", host);
        log.logDataUint32("port", port);
        log.logDataBool("ssl", tls);
    }
    if (m_sshTransport) {
        log.logError(kSshNotBuilt);
        return false;
    }
    if (tls) {
        const uint32_t caller = settings.m_tlsProtocol;
        bool ok = m_tls->connectImplicitSsl(host, port, settings, m_waitLimitMs, params, log);
        if (!ok) {
            const uint32_t code = params.m_connectFailReason;
            const auto fail = static_cast<TlsConnectFail>(code);
            if (fail != TlsConnectFail::NoServerHello && fail != TlsConnectFail::Tls13ReadFailed)
                log.logDataUint32("connectFailReason", code);
            // A peer on the path can force these codes: the retry without TLS 1.3 is made only
            // when the caller's settings allow a version below it.
            if (m_tls->isTls13Enabled() && mayRetryWithoutTls13(code, caller)) {
                m_tls->forceClose(log, false);
                m_tls->setTls13Enabled(false);
                log.logError("Failed to read the TLS server hello.  Retry without TLS 1.3");
                m_tls->setFallbackRetry(true);
                ok = m_tls->connectImplicitSsl(host, port, settings, m_waitLimitMs, params, log);
                m_tls->setFallbackRetry(false);
            }
        }
        if (!ok) {
            logConnectFailReason(params.m_connectFailReason, log);
            return false;
        }
        useTls();
        if (m_tcpNoDelay)
            m_tls->setTcpNoDelay(true, log);
        return true;
    }
    if (!m_tcp.socket().connectSocket(host, port, settings, params, log)) {
        logConnectFailReason(params.m_connectFailReason, log);
        return false;
    }
    useTcp();
    if (m_tcpNoDelay)
        m_tcp.setTcpNoDelay(true, log);
    return true;
}

bool Socket2::convertToTls(const orvane::StringBuffer &host, _clsTls &settings, uint32_t waitMs, SocketParams &params,
                           LogBase &log)
{
    params.initFlags();
    if (m_sshTransport) {
        log.logError(kSshNotBuilt);
        return false;
    }
    if (!m_tls->convertToTls(host, settings, m_tcp.socket(), waitMs, params, log))
        return false;
    useTls();
    return true;
}

bool Socket2::sshOpenChannel(const orvane::StringBuffer &, uint32_t, uint32_t, SocketParams &, LogBase &log)
{
    LogContextExitor ctx(log, "sshOpenChannel");
    // setSshTunnel refuses every transport, so none is ever held here.
    log.logError("No SSH connection established!");
    return false;
}

bool Socket2::sshCloseChannel(SocketParams &, LogBase &log)
{
    LogContextExitor ctx(log, "sshCloseChannel");
    if (m_active->sshTransport() != nullptr) {
        log.logError(kSshNotBuilt);
        return false;
    }
    if (m_sshTransport) {
        log.logError(kSshNotBuilt);
        return false;
    }
    log.logError("No SSH connection exists.");
    return false;
}

bool Socket2::sshCloseTunnel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshCloseTunnel");
    m_active->closeSshTunnel(params, log);
    releaseSshTransport(params, log);
    useTcp();
    return true;
}
