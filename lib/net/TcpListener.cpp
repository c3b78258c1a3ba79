// Listening and accepting over the platform socket layer; the readable wait of the receive
// side (slices, abort checks, timeout flag) is reused for the accept wait.
#include "net/TcpListener.h"

#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"

TcpListener::~TcpListener() { close(); }

void TcpListener::close()
{
    const PlatformSocket s = m_socket.exchange(kInvalidSocket);
    if (s != kInvalidSocket)
        socketApi().close(s);
    m_port = 0;
}

bool TcpListener::bindAndListen(const char *address, uint32_t port, int backlog, LogBase &log)
{
    LogContextExitor ctx(log, "bindAndListen");
    close();
    if (address == nullptr)
        address = "";
    if (port > 0xffff) {
        log.logError("Invalid port number.");
        log.logDataUint32("port", port);
        return false;
    }
    PlatformSockAddr addr;
    addr.port = static_cast<uint16_t>(port);
    if (*address == '\0' || isDottedIpv4Address(address)) {
        addr.family = AddrFamily::Inet;
        if (*address != '\0' && !parseIpv4Address(address, addr.addr)) {
            log.logError("Invalid IPv4 address");
            log.logData("ipv4Addr", address);
            return false;
        }
    } else {
        addr.family = AddrFamily::Inet6;
        if (!parseIpv6Address(address, addr.addr)) {
            log.logError("Invalid IPv6 address");
            log.logData("ipv6Addr", address);
            return false;
        }
    }

    SocketApi &api = socketApi();
    const PlatformSocket s = api.socket(addr.family, kSockStream, 0);
    if (s == kInvalidSocket) {
        logLastSocketError(nullptr, log);
        log.logError("Failed to create the listening socket.");
        return false;
    }
    // A restarted server may bind while connections of its earlier run are in TIME_WAIT.
    api.setIntOption(s, SockOpt::ReuseAddr, 1);
    if (!api.bind(s, addr)) {
        const uint32_t err = api.lastError();
        logSocketError(err, nullptr, log);
        if (err == sockErrNum(SockErr::Access) || err == sockErrNum(SockErr::AddrInUse))
            log.logError("It may be that another process on this same computer is already listening on the same port.");
        log.logError("Socket bind failed.");
        log.logData("address", address);
        log.logDataUint32("port", port);
        api.close(s);
        return false;
    }
    PlatformSockAddr bound;
    if (!api.listen(s, backlog > 0 ? backlog : kDefaultListenBacklog) || !api.getSockName(s, bound) ||
        !api.setNonBlocking(s, true)) {
        logLastSocketError(nullptr, log);
        log.logError("Failed to listen on the socket.");
        api.close(s);
        return false;
    }
    m_port = bound.port;
    m_socket = s;
    if (log.m_verbose)
        log.logDataUint32("listenPort", m_port);
    return true;
}

bool TcpListener::accept(OrvaneSocket &out, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "acceptConnection");
    params.initFlags();
    SocketApi &api = socketApi();
    for (;;) {
        const PlatformSocket s = m_socket.load();
        if (s == kInvalidSocket) {
            log.logError("Not listening.");
            params.m_fatalError = 1;
            return false;
        }
        if (!waitReadableSocket(s, waitMs, params, log)) {
            if (params.m_timedOut && params.m_logTimeouts)
                log.logError("Timed out waiting for an incoming connection.");
            else if (!params.m_aborted && !params.m_timedOut)
                log.logError("Failed to wait for an incoming connection.");
            return false;
        }
        PlatformSockAddr peer;
        const PlatformSocket conn = api.accept(s, peer);
        if (conn != kInvalidSocket) {
            out.adoptAccepted(conn, peer);
            if (log.m_verbose) {
                log.logDataSb("remoteIp", out.connectedIp());
                log.logDataUint32("remotePort", peer.port);
            }
            return true;
        }
        const uint32_t err = api.lastError();
        // The peer gave up between the wait and the accept: wait for the next one.
        if (err == sockErrNum(SockErr::WouldBlock) || err == sockErrNum(SockErr::ConnAborted))
            continue;
        logSocketError(err, &params, log);
        log.logError("Failed to accept an incoming connection.");
        params.m_fatalError = 1;
        return false;
    }
}
