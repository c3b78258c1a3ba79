// OrvaneSocket: the four ways a connection ends (draining termination, passive close,
// half-close, plain close), the hand-over of an open socket, and the small queries.
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "services/SystemWrappers.h"

namespace {

constexpr uint32_t kMaxDrainMs = 30000;
constexpr uint32_t kDrainRead = 32;
constexpr uint32_t kHandOverDrainMs = 10;

// Holds the closing flag for one close; a close that finds it held does nothing.
class ClosingHold {
public:
    explicit ClosingHold(std::atomic<bool> &flag) : m_flag(flag), m_taken(!flag.exchange(true)) {}
    ~ClosingHold()
    {
        if (m_taken)
            m_flag.store(false);
    }
    ClosingHold(const ClosingHold &) = delete;
    ClosingHold &operator=(const ClosingHold &) = delete;
    bool taken() const { return m_taken; }

private:
    std::atomic<bool> &m_flag;
    bool m_taken;
};

}  // namespace

OrvaneSocket::~OrvaneSocket()
{
    if (!isInvalidSocket()) {
        LogNull quiet;
        terminateConnection(false, kHandOverDrainMs, nullptr, quiet);
    }
    clearTag(m_magic);
}

bool OrvaneSocket::terminateConnection(bool quick, uint32_t drainLimitMs, ProgressMonitor *, LogBase &log)
{
    LogContextExitor ctx(log, "terminateConnection");
    if (isInvalidSocket())
        return true;
    ClosingHold closing(m_closing);
    if (!closing.taken())
        return true;
    const PlatformSocket s = m_socket.load();
    SocketApi &api = socketApi();
    if (!quick)
        sleepMs(1);
    bool clean = true;
    if (!quick && !m_finSent) {
        const bool shut = api.shutdown(s, ShutdownHow::Send);
        m_finSent = true;
        if (!shut) {
            log.logError("error on socket shutdown.");
            logLastSocketError(nullptr, log);
            dropSocket();
            return false;
        }
        // Drain until the peer closes, an error, or the limit.
        const uint32_t limit = drainLimitMs >= 1 && drainLimitMs <= kMaxDrainMs ? drainLimitMs : kMaxDrainMs;
        uint32_t start = getTickCount();
        unsigned char scrap[kDrainRead];
        clean = false;
        for (;;) {
            const int n = api.recv(s, scrap, kDrainRead, false);
            if (n == 0) {
                if (log.m_verbose)
                    log.logInfo("TCP connection cleanly closed by peer.");
                clean = true;
                break;
            }
            if (n < 0 && api.lastError() != sockErrNum(SockErr::WouldBlock))
                break;
            const uint32_t now = getTickCount();
            if (now < start)
                start = now;
            if (now - start >= limit)
                break;
        }
    }
    if (log.m_options.containsSubstringNoCase("AbortiveClose"))
        api.setLinger(s, true, 0);
    if (!api.close(s)) {
        log.logError("error on closesocket.");
        logLastSocketError(nullptr, log);
        clean = false;
    }
    m_socket = kInvalidSocket;
    if (log.m_verbose)
        log.logInfo(clean ? "Cleanly terminated TCP connection." : "Terminated TCP connection.");
    m_connected = false;
    return clean;
}

bool OrvaneSocket::passiveClose(LogBase &log)
{
    if (isInvalidSocket())
        return true;
    ClosingHold closing(m_closing);
    if (!closing.taken())
        return true;
    LogContextExitor ctx(log, "passiveClose");
    sleepMs(1);
    const PlatformSocket s = m_socket.load();
    SocketApi &api = socketApi();
    if (!api.shutdown(s, ShutdownHow::Both)) {
        if (log.m_verbose) {
            log.logError("error on socket shutdown.");
            logLastSocketError(nullptr, log);
        }
        dropSocket();
        return false;
    }
    bool ok = true;
    if (!api.close(s)) {
        log.logError("error on closesocket.");
        logLastSocketError(nullptr, log);
        ok = false;
    }
    m_socket = kInvalidSocket;
    m_connected = false;
    if (log.m_verbose)
        log.logInfo(ok ? "Passive socket closing complete." : "Passive socket closing finished.");
    return ok;
}

bool OrvaneSocket::sendFinOnly(LogBase &log)
{
    LogContextExitor ctx(log, "sendFinOnly");
    if (isInvalidSocket())
        return true;
    if (m_finSent) {
        log.logError("Already sent FIN.");
        return true;
    }
    sleepMs(1);
    SocketApi &api = socketApi();
    const bool shut = api.shutdown(m_socket.load(), ShutdownHow::Send);
    m_finSent = true;
    if (shut)
        return true;
    ClosingHold closing(m_closing);
    if (closing.taken()) {
        log.logError("error on socket shutdown(SD_SEND).");
        logLastSocketError(nullptr, log);
        dropSocket();
    }
    return false;
}

void OrvaneSocket::closeSocket()
{
    if (isInvalidSocket())
        return;
    ClosingHold closing(m_closing);
    if (!closing.taken())
        return;
    dropSocket();
    m_finSent = false;
}

bool OrvaneSocket::takeSocket(OrvaneSocket &other)
{
    if (!isInvalidSocket()) {
        LogNull quiet;
        terminateConnection(false, kHandOverDrainMs, nullptr, quiet);
    }
    m_rateMonitoring = other.m_rateMonitoring;
    m_addressFamily = other.m_addressFamily;
    m_socket = other.m_socket.exchange(kInvalidSocket);
    m_connected = other.m_connected.load();
    m_connectedIp.setSb(other.m_connectedIp);
    m_sendBufSize = other.m_sendBufSize;
    m_recvBufSize = other.m_recvBufSize;
    m_accepted = other.m_accepted;
    other.m_connected = false;
    other.m_finSent = false;
    LogNull quiet;
    applyRecvBufSize(quiet);
    applySendBufSize(quiet);
    return true;
}

void OrvaneSocket::adoptAccepted(PlatformSocket s, const PlatformSockAddr &peer)
{
    LogNull quiet;
    if (!isInvalidSocket())
        terminateConnection(false, kHandOverDrainMs, nullptr, quiet);
    socketApi().setNonBlocking(s, true);
    m_socket = s;
    m_addressFamily = static_cast<uint32_t>(peer.family);
    m_connectedIp.clear();
    if (peer.family == AddrFamily::Inet6)
        formatIpv6Address(peer.addr, m_connectedIp);
    else
        formatIpv4Address(peer.addr, m_connectedIp);
    m_connected = true;
    m_finSent = false;
    m_accepted = true;
    applyRecvBufSize(quiet);
    applySendBufSize(quiet);
}

bool OrvaneSocket::isConnected_recv_peek(LogBase &log)
{
    if (isInvalidSocket())
        m_connected = false;
    if (!m_connected || m_closing)
        return false;
    if (m_recvBusy || m_sendBusy)
        return true;
    unsigned char b;
    SocketApi &api = socketApi();
    const int n = api.recv(m_socket.load(), &b, 1, true);
    if (n == 0) {
        passiveClose(log);
        return false;
    }
    if (n > 0)
        return true;
    const uint32_t err = api.lastError();
    if (err == sockErrNum(SockErr::WouldBlock))
        return true;
    LogContextExitor ctx(log, "isConnected_recv_peek");
    logSocketError(err, nullptr, log);
    return false;
}

bool OrvaneSocket::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    const bool v4 = m_addressFamily == static_cast<uint32_t>(AddrFamily::Inet);
    LogContextExitor ctx(log, v4 ? "ov_getsockname_ipv4" : "ov_getsockname_ipv6");
    addr.clear();
    port = 0;
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket) {
        log.logError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    PlatformSockAddr name;
    if (!socketApi().getSockName(s, name)) {
        log.logError(v4 ? "Failed to getsockname" : "Failed to getsockname ipv6");
        logLastSocketError(nullptr, log);
        return false;
    }
    if (name.family == AddrFamily::Inet6)
        formatIpv6Address(name.addr, addr);
    else
        formatIpv4Address(name.addr, addr);
    port = name.port;
    return true;
}

void OrvaneSocket::logSocketOptions(LogBase &log)
{
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket)
        return;
    LogContextExitor ctx(log, "socketOptions");
    SocketApi &api = socketApi();
    const struct {
        SockOpt opt;
        const char *name;
    } options[] = {{SockOpt::SendBuf, "SO_SNDBUF"},
                   {SockOpt::RecvBuf, "SO_RCVBUF"},
                   {SockOpt::NoDelay, "TCP_NODELAY"},
                   {SockOpt::KeepAlive, "SO_KEEPALIVE"}};
    for (const auto &o : options) {
        int v = 0;
        if (api.getIntOption(s, o.opt, v))
            log.logDataInt(o.name, v);
    }
}
