// How a connection reaches its target: the proxy choice (SOCKS4, SOCKS5, an HTTP proxy with or
// without a CONNECT tunnel, direct, or a direct-tcpip channel of a held SSH tunnel), TLS on top,
// and the SSH channel operations.
#include "foundation/LogBase.h"
#include "net/ConnectRules.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"
#include "net/proxy/HttpProxyClient.h"
#include "net/proxy/SocksClient.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshReadParams.h"
#include "net/ssh/SshTransport.h"

namespace {

// The client side of a direct-tcpip channel opened by a connect.
constexpr uint32_t kDirectTcpipMaxPacket = 32768;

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
        if (m_ssh.hasTransport()) {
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
    if (m_ssh.hasTransport()) {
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
    // Through a tunnel the old channel is closed (the tunnel kept) and a new one opened; TLS
    // through a tunnel gives its tunnel back first.
    if (m_ssh.hasTransport() || (m_kind == TransportKind::Tls && m_tls->sshTransport())) {
        SshReadParams rp;
        if (m_ssh.hasTransport())
            m_ssh.sshTransport()->fillReadTimeouts(rp);
        LogNull quiet;
        sshCloseChannel(rp, params, quiet);
    }
    if (m_ssh.hasTransport()) {
        SshReadParams rp;
        m_ssh.sshTransport()->fillReadTimeouts(rp);
        if (!sshOpenChannel(host, port, kDirectTcpipMaxPacket, rp, params, log))
            return false;
        m_kind = TransportKind::SshChannel;
        return !tls || tlsThroughTunnel(host, settings, m_waitLimitMs, params, log);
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
    if (m_ssh.hasTransport())
        return tlsThroughTunnel(host, settings, waitMs, params, log);
    if (!m_tls->convertToTls(host, settings, m_tcp.socket(), waitMs, params, log))
        return false;
    useTls();
    return true;
}

bool Socket2::tlsThroughTunnel(const orvane::StringBuffer &host, _clsTls &settings, uint32_t waitMs,
                               SocketParams &params, LogBase &log)
{
    if (log.m_verbose)
        log.logInfo("Setting up SSL/TLS to run through an SSH tunnel...");
    Socket2 *inner = createNewSocket2();
    if (!inner)
        return false;
    inner->incRefCount();  // ours for this call; the TLS channel takes its own
    const int32_t channel = m_ssh.channel();
    inner->setSshTunnel(m_ssh.take(), channel);
    inner->setMaxWaitMs(waitMs);
    if (m_tcpNoDelay)
        m_tls->setTcpNoDelay(true, log);
    const bool ok = m_tls->connectThroughSshTunnel(host, settings, *inner, waitMs, params, log);
    inner->decRefCount();
    if (!ok) {
        logConnectFailReason(params.m_connectFailReason, log);
        useTcp();
        return false;
    }
    useTls();
    return true;
}

bool Socket2::sshOpenChannel(const orvane::StringBuffer &hostIn, uint32_t port, uint32_t maxPacket, SshReadParams &rp,
                             SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshOpenChannel");
    orvane::StringBuffer host;
    host.appendSb(hostIn);
    host.trimWhitespace();
    if (!m_ssh.hasTransport()) {
        log.logError("No SSH connection established!");
        return false;
    }
    SshTransport *t = m_ssh.sshTransport();
    SshChannelPool &pool = t->channelPool();
    if (m_ssh.channel() != -1) {
        if (SshChannel *old = pool.chkoutChannel(m_ssh.channel())) {
            if (!old->m_closeReceived) {
                log.logInfo("Closing SSH Channel. (SSH tunnel remains open.)");
                bool disconnected = false;
                t->closeChannel(m_ssh.channel(), disconnected, rp, params, log);
            }
            pool.returnChannel(old);
        }
        pool.releaseChannel(m_ssh.channel());
        m_ssh.setChannel(-1);
    }
    SshChannel *ch = createSshChannel();
    if (!ch) {
        log.logError("Failed to allocated new SSH channel");
        return false;
    }
    ch->m_kind = kSshChannelKindDirectTcpip;
    ch->m_typeName.setString("direct-tcpip");
    ch->m_clientInitialWindow = kSshInitialWindow;
    ch->m_clientRemainingWindow = kSshInitialWindow;
    ch->m_clientMaxPacket = maxPacket;
    ch->m_targetHost.appendSb(host);
    ch->m_targetPort = port;
    rp.m_channelBeingOpened = ch;
    if (log.m_verbose)
        log.logInfo("Opening new SSH channel within SSH tunnel.");
    uint32_t msgType = 0, failCode = 0;
    int32_t num = -1;
    orvane::StringBuffer failReason;
    bool disconnected = false;
    const bool ok = t->sshTransportOpenChannel(ch, msgType, num, failCode, failReason, rp, params, log, disconnected);
    rp.m_channelBeingOpened = nullptr;
    if (ok) {
        m_ssh.setChannel(num);
        log.logDataInt("clientChannelNum", num);
        if (log.m_verbose) {
            log.logInfo("[SSH] Direct TCP/IP channel successfully opened.");
            log.logDataInt("sshChannelNum", num);
        }
        return true;
    }
    m_ssh.setChannel(-1);
    log.logError("Failed to open direct-tcpip channel");
    log.logDataUint32("failCode", failCode);
    log.logDataSb("failReason", failReason);
    if (disconnected) {
        log.logError("SSH server disconnected.");
        m_ssh.release();
        useTcp();
    }
    return false;
}

bool Socket2::sshCloseChannel(SocketParams &params, LogBase &log)
{
    SshReadParams rp;
    if (SshTransport *t = getSshTransport())
        t->fillReadTimeouts(rp);
    return sshCloseChannel(rp, params, log);
}

bool Socket2::sshCloseChannel(SshReadParams &rp, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshCloseChannel");
    if (rp.m_debug && !rp.m_pHandler)
        log.logError("No m_pHandler.");
    if (!m_ssh.hasTransport() && m_kind == TransportKind::Tls && m_tls->sshTransport()) {
        releaseSshTransport(params, log);
        // The inner connection closes its channel and hands its transport reference over.
        SshTransport *back = m_tls->closeSshChannel(params, log);
        m_ssh.adopt(back, -1);
        useTcp();
        return true;
    }
    if (m_ssh.hasTransport()) {
        const int32_t num = m_ssh.channel();
        if (num == -1)
            return true;
        SshTransport *t = m_ssh.sshTransport();
        bool disconnected = false;
        const bool ok = t->closeChannel(num, disconnected, rp, params, log);
        t->channelPool().releaseChannel(num);
        m_ssh.setChannel(-1);
        if (disconnected) {
            log.logError("SSH server disconnected.");
            m_ssh.release();
            useTcp();
        }
        return ok;
    }
    log.logError("No SSH connection exists.");
    return false;
}

bool Socket2::sshCloseTunnel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshCloseTunnel");
    if (m_kind == TransportKind::Tls)
        m_tls->closeSshTunnel(params, log);
    releaseSshTransport(params, log);
    useTcp();
    return true;
}
