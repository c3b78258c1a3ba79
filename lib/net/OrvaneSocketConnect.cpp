// OrvaneSocket: construction, host-name normalisation, socket creation and binding, options,
// and the connect paths (IPv4 only for local hosts, else getaddrinfo with IPv4/IPv6 choice
// and the cached-IP and IPv6-preference fallbacks).
#include <cstring>

#include "foundation/LogBase.h"
#include "net/DnsCache.h"
#include "net/HostnameResolve.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

std::atomic<bool> g_ipv6PreferenceFailed{false};

// The host's socket layer needs no start-up and always has getaddrinfo: both are no-ops.
bool startupWSA(LogBase &) { return true; }
bool checkStartupWSA() { return true; }

bool SocketDataReceiver::onDataWhileSending(const unsigned char *, uint32_t, bool &abort, SocketParams &, LogBase &)
{
    abort = false;
    return true;
}

OrvaneSocket::OrvaneSocket() : m_sendBufSize(g_defaultSoSndBuf.load()), m_recvBufSize(g_defaultSoRcvBuf.load())
{
    checkStartupWSA();
}

void OrvaneSocket::dropSocket()
{
    const PlatformSocket s = m_socket.exchange(kInvalidSocket);
    if (s != kInvalidSocket)
        socketApi().close(s);
    m_connected = false;
}

namespace {

void hostPortText(const orvane::StringBuffer &host, uint32_t port, orvane::StringBuffer &out)
{
    out.appendSb(host);
    out.appendChar(':');
    out.appendUint(port);
}

// The Windows-layout socket address for the "bindSockAddr" line.
void logRawSockAddr(const PlatformSockAddr &a, LogBase &log)
{
    unsigned char raw[28] = {};
    const uint32_t fam = static_cast<uint32_t>(a.family);
    raw[0] = static_cast<unsigned char>(fam & 0xff);
    raw[1] = static_cast<unsigned char>(fam >> 8);
    raw[2] = static_cast<unsigned char>(a.port >> 8);
    raw[3] = static_cast<unsigned char>(a.port & 0xff);
    uint32_t n = 16;
    if (a.family == AddrFamily::Inet6) {
        std::memcpy(raw + 8, a.addr, 16);
        n = 28;
    } else {
        std::memcpy(raw + 4, a.addr, 4);
    }
    log.logHex("bindSockAddr", raw, n);
}

}  // namespace

bool OrvaneSocket::normalizeHostname(orvane::StringBuffer &host, SocketParams &params, LogBase &log)
{
    host.trimWhitespace();
    host.replaceFirst("ftp://", "", false);
    host.replaceFirst("http://", "", false);
    host.replaceFirst("https://", "", false);
    host.removeChar('/');
    host.trimWhitespace();
    if (host.containsChar(':') && !host.containsChar('.') && host.beginsWith("[")) {
        host.removeChar('[');
        host.removeChar(']');
    }
    if (host.equalsNoCase("localhost")) {
        host.setString("127.0.0.1");
        m_connectedIp.setString("127.0.0.1");
    }
    if (host.length() == 0) {
        params.setConnectFailReason(ConnectFailReason::EmptyHostname);
        log.logError("Cannot connect, hostname is zero length");
        return false;
    }
    return true;
}

bool OrvaneSocket::connectSocket(const orvane::StringBuffer &host, uint32_t port, _clsTcp &tcp, SocketParams &params,
                                 LogBase &log)
{
    LogContextExitor ctx(log, "connectSocket");
    if (log.m_verbose) {
        log.logDataSb("domainOrIpAddress", host);
        log.logDataUint32("port", port);
        log.logDataUint32("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    if (host.containsChar('@'))
        log.logError("It seems you are passing in an email address where a domain or IP address is needed?  "
                     "That's strange...");
    params.m_connectFailReason = 0;
    ProgressMonitor *pm = params.m_progressMonitor;
    if (pm) {
        orvane::StringBuffer hp;
        hostPortText(host, port, hp);
        pm->progressInfo("SocketConnect", hp.getString());
    }

    const bool local = host.equalsNoCase("localhost") || host.equals("127.0.0.1");
    const bool ipv6Capable = true;  // getaddrinfo is always there on this host
    bool ok = false;
    if (!ipv6Capable || local) {
        if (tcp.m_preferIpv6 && !local)
            log.logInfo("ipv6 functionality is not available for this particular runtime environment.");
        ok = connect_ipv4(host, port, tcp, params, log);
    } else {
        bool cachedUsed = false;
        if (g_ipv6PreferenceFailed && tcp.m_preferIpv6) {
            tcp.m_preferIpv6 = false;
            ok = connect_ipv6_or_ipv4(host, port, tcp, true, cachedUsed, params, log);
            tcp.m_preferIpv6 = true;
        }
        if (!ok) {
            ok = connect_ipv6_or_ipv4(host, port, tcp, true, cachedUsed, params, log);
            if (!ok && !params.m_timedOut && cachedUsed)
                ok = connect_ipv6_or_ipv4(host, port, tcp, false, cachedUsed, params, log);
            if (!ok && tcp.m_preferIpv6 && !params.m_timedOut) {
                tcp.m_preferIpv6 = false;
                ok = connect_ipv6_or_ipv4(host, port, tcp, false, cachedUsed, params, log);
                tcp.m_preferIpv6 = true;
                if (ok)
                    g_ipv6PreferenceFailed = true;
            }
        }
    }
    if (!isValidSocketObject())
        return false;
    if (ok) {
        m_finSent = false;
        if (pm) {
            orvane::StringBuffer hp;
            hostPortText(host, port, hp);
            pm->progressInfo("SocketConnected", hp.getString());
        }
    }
    return ok;
}

bool OrvaneSocket::connect_ipv4(const orvane::StringBuffer &hostIn, uint32_t port, _clsTcp &tcp, SocketParams &params,
                                LogBase &log)
{
    LogContextExitor ctx(log, "connect_ipv4");
    if (log.m_verbose) {
        log.logDataSb("hostname", hostIn);
        log.logDataUint32("port", port);
        log.logDataUint32("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    params.initFlags();
    m_connectedIp.clear();
    // A copy: the caller keeps the name it asked for (a later certificate check uses it).
    orvane::StringBuffer host;
    host.setSb(hostIn);
    if (!normalizeHostname(host, params, log))
        return false;
    if (!checkStartupWSA())
        return false;

    PlatformSockAddr addr;
    addr.family = AddrFamily::Inet;
    addr.port = static_cast<uint16_t>(port);
    const uint32_t literal = platformInetAddr(host.getString());
    std::memcpy(addr.addr, &literal, 4);

    if (!isDottedIpv4Address(host.getString())) {
        orvane::StringBuffer ip;
        uint32_t resolved = 0;
        bool aborted = false, timedOut = false;
        bool ok;
        {
            LogContextExitor lookupCtx(log, "domainLookup_ipv4");
            const uint32_t start = getTickCount();
            ok = domainLookupIpv4_win32(host, tcp.m_connectTimeoutMs, log, params.m_progressMonitor, ip, resolved,
                                        aborted, timedOut);
            if (log.m_verbose)
                log.logElapsedMs("domainLookup_ipv4", start);
        }
        params.m_aborted = aborted;
        params.m_timedOut = timedOut;
        m_connectedIp.setSb(ip);
        if (!ok || ip.length() == 0) {
            params.m_otherFailure = 1;
            log.logError("Cannot get host by name..");
            log.logDataSb("hostname", host);
            params.setConnectFailReason(aborted    ? ConnectFailReason::AppAborted
                                        : timedOut ? ConnectFailReason::DnsTimeout
                                                   : ConnectFailReason::DnsFailed);
            return false;
        }
        if (resolved == 0) {
            params.setConnectFailReason(ConnectFailReason::DnsFailed);
            params.m_otherFailure = 1;
            return false;
        }
        if (log.m_verbose)
            log.logDataSb("connectToIpAddress", ip);
        std::memcpy(addr.addr, &resolved, 4);
    } else {
        m_connectedIp.setSb(host);
    }

    if (!createSocket_ipv4(tcp, log, true) || isInvalidSocket()) {
        params.setConnectFailReason(ConnectFailReason::InternalError);
        log.logError("Cannot connect, invalid socket");
        return false;
    }
    return connect(tcp, addr, params, log);
}

bool OrvaneSocket::connect_ipv6_or_ipv4(const orvane::StringBuffer &hostIn, uint32_t port, _clsTcp &tcp,
                                        bool useCachedIp, bool &cachedIpUsed, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "connect_ipv6_or_ipv4");
    cachedIpUsed = false;
    params.initFlags();
    m_connectedIp.clear();
    orvane::StringBuffer host;
    host.setSb(hostIn);
    if (!normalizeHostname(host, params, log)) {
        log.logError("Failed to normalize hostname.");
        return false;
    }
    if (useCachedIp) {
        orvane::StringBuffer ip;
        if (ipLiteralOrCachedIp(host.getString(), ip)) {
            host.setSb(ip);
            cachedIpUsed = true;
        }
    }
    if (!checkStartupWSA()) {
        log.logError("checkStartupWSA failed.");
        return false;
    }

    PlatformAddrHints hints;
    hints.flags = kAiNumericServ;
    hints.family = AddrFamily::Unspec;
    hints.sockType = kSockStream;
    hints.protocol = 0;
    unsigned char scratch[16];
    bool numeric = false;
    if (parseIpv4Address(host.getString(), scratch)) {
        hints.family = AddrFamily::Inet;
        hints.flags |= kAiNumericHost;
        numeric = true;
        if (log.m_verbose)
            log.logInfo("This is an IPV4 numeric address.");
    } else if (parseIpv6Address(host.getString(), scratch)) {
        hints.family = AddrFamily::Inet6;
        hints.flags |= kAiNumericHost;
        numeric = true;
        if (log.m_verbose)
            log.logInfo("This is an IPV6 numeric address.");
    }

    PlatformAddrInfo *list = nullptr;
    struct ListOwner {
        PlatformAddrInfo *&list;
        ~ListOwner() { freeAddrInfo(list); }
    } owner{list};

    if (numeric) {
        if (log.m_verbose)
            log.logInfo("Domain to IP address resolution not needed.");
        if (!getAddressInfo(host.getString(), port, hints, log, &list)) {
            log.logError("getAddressInfo failed.");
            params.setConnectFailReason(ConnectFailReason::DnsFailed);
            params.m_otherFailure = 1;
            return false;
        }
    } else {
        if (log.m_verbose)
            log.logInfo("Multi-threaded domain to IP address resolution");
        HostnameResolveIpv6 *req = HostnameResolveIpv6::createNew();
        if (!req) {
            params.setConnectFailReason(ConnectFailReason::InternalError);
            return false;
        }
        bool aborted = false, timedOut = false;
        const bool ok = resolveHostname6(*req, host, port, tcp.m_connectTimeoutMs, log, params.m_progressMonitor,
                                         hints.family, hints.flags, hints.protocol, hints.sockType, aborted, timedOut);
        list = req->takeList();
        req->decRefCount();
        if (!ok) {
            params.m_aborted = aborted;
            params.m_timedOut = timedOut;
            params.m_otherFailure = 1;
            params.setConnectFailReason(aborted    ? ConnectFailReason::AppAborted
                                        : timedOut ? ConnectFailReason::DnsTimeout
                                                   : ConnectFailReason::DnsFailed);
            log.logError("Domain to IP address resolution failed.");
            return false;
        }
    }
    if (!list) {
        log.logError("No address info result list.");
        params.setConnectFailReason(ConnectFailReason::DnsFailed);
        params.m_otherFailure = 1;
        return false;
    }

    const PlatformAddrInfo *entry = nullptr;
    if (tcp.m_preferIpv6) {
        if (log.m_verbose)
            log.logInfo("The application prefers IPv6 over IPv4. Looking for IPv6 addresses first...");
        entry = findIpAddrInfo(list, AddrFamily::Inet6, log);
        if (!entry)
            entry = findIpAddrInfo(list, AddrFamily::Inet, log);
    } else {
        entry = findIpAddrInfo(list, AddrFamily::Inet, log);
        if (!entry) {
            if (log.m_verbose)
                log.logInfo("No IPv4 address found, checking for IPv6...");
            entry = findIpAddrInfo(list, AddrFamily::Inet6, log);
        }
    }
    if (!entry) {
        log.logError("No IPv4 or IPv6 addresses found.");
        params.setConnectFailReason(ConnectFailReason::DnsFailed);
        params.m_otherFailure = 1;
        return false;
    }

    const bool v6 = entry->family == AddrFamily::Inet6;
    if (log.m_verbose)
        log.logInfo(v6 ? "connecting to IPV6 address..." : "connecting to IPV4 address...");
    m_connectedIp.clear();  // normalising "localhost" may have filled it already
    if (v6)
        formatIpv6Address(entry->addr.addr, m_connectedIp);
    else
        formatIpv4Address(entry->addr.addr, m_connectedIp);
    if (log.m_verbose)
        log.logDataSb("ipAddress", m_connectedIp);
    dnsCacheInsert(host.getString(), m_connectedIp.getString());

    if (!createSocket(tcp, entry, log, true) || isInvalidSocket()) {
        params.setConnectFailReason(ConnectFailReason::InternalError);
        log.logError("Failed to create socket for connecting.");
        return false;
    }
    PlatformSockAddr addr = entry->addr;
    addr.port = static_cast<uint16_t>(port);
    return connect(tcp, addr, params, log);
}

bool getAddressInfo(const char *host, uint32_t port, const PlatformAddrHints &hints, LogBase &log,
                    PlatformAddrInfo **out)
{
    LogContextExitor ctx(log, "getAddressInfo");
    if (!checkStartupWSA())
        return false;
    if (!out) {
        log.logError("No results object for getaddrinfo.");
        return false;
    }
    *out = nullptr;
    orvane::StringBuffer portText;
    portText.appendUint(port);
    // Host names are UTF-8 here, so the second call the 8-bit form would need is the same call.
    uint32_t rc;
    try {
        rc = socketApi().getAddrInfo(host, portText.getString(), hints, out);
    } catch (...) {
        log.logError("Failed to get host address info. (6)");
        log.logData("hostOrIpAddr", host);
        log.logDataUint32("port", port);
        return false;
    }
    if (rc == 0)
        return true;
    log.logError("Failed to get host address info. (3)");
    logSocketError(rc, nullptr, log);
    log.logData("hostOrIpAddr", host);
    log.logDataUint32("port", port);
    if (rc == sockErrNum(SockErr::NoRecovery))
        log.logInfo("The operating system's documentation of this look-up error explains its usual causes.");
    log.logInfo("Versions of Windows earlier than Windows XP are limited to handling IPv4 only");
    log.logInfo("On Windows Server 2003 and Windows XP, IPv6 addresses are returned only if IPv6 is installed on the "
                "local computer.");
    return false;
}

const PlatformAddrInfo *findIpAddrInfo(const PlatformAddrInfo *list, AddrFamily family, LogBase &log)
{
    LogContextExitor ctx(log, "findIpAddrInfo", log.m_verbose);
    if (!list) {
        if (log.m_verbose)
            log.logInfo("addrInfo is null");
        return nullptr;
    }
    for (int pass = 0; pass < 4; ++pass) {
        for (const PlatformAddrInfo *e = list; e; e = e->next) {
            if (e->family != family)
                continue;
            const bool streamOrAny = e->sockType == 0 || e->sockType == 1;
            bool match = false;
            switch (pass) {
            case 0: match = e->sockType == kSockStream && e->protocol == kIpprotoTcp; break;
            case 1: match = streamOrAny && e->protocol == kIpprotoTcp; break;
            case 2: match = e->sockType == kSockStream; break;
            default: match = streamOrAny; break;
            }
            if (match)
                return e;
        }
    }
    return nullptr;
}

bool OrvaneSocket::connect(_clsTcp &tcp, const PlatformSockAddr &addr, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "connect", log.m_verbose);
    if (!isValidSocketObject())
        return false;
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket) {
        params.setConnectFailReason(ConnectFailReason::InternalError);
        log.logError("Cannot connect, invalid socket");
        return false;
    }
    const uint32_t timeoutMs = tcp.m_connectTimeoutMs ? tcp.m_connectTimeoutMs : kDefaultSendTimeoutMs;
    SocketApi &api = socketApi();
    api.setNonBlocking(s, true);
    if (!api.connect(s, addr)) {
        const uint32_t err = api.lastError();
        if (err != sockErrNum(SockErr::WouldBlock)) {
            params.setConnectFailReason(ConnectFailReason::Rejected);
            logSocketError(err, &params, log);
            closeSocket();
            return false;
        }
        if (log.m_verbose) {
            log.logInfo("Waiting for the connect to complete...");
            log.logDataUint32("connectTimeoutMs", timeoutMs);
        }
        const bool ready = waitWriteable(timeoutMs, false, true, params, log);
        if (!isValidSocketObject())
            return false;
        if (!ready) {
            params.setConnectFailReason(params.m_aborted    ? ConnectFailReason::AppAborted
                                        : params.m_timedOut ? ConnectFailReason::Timeout
                                                            : ConnectFailReason::Rejected);
            params.logSocketResults("failedWaitToConnect", log);
            closeSocket();
            return false;
        }
    }
    int soError = 0;
    if (!api.getIntOption(s, SockOpt::Error, soError)) {
        // Without the pending error the outcome is unknown: the connect counts as failed.
        log.logError("Failed to get SO_ERROR on socket.");
        logLastSocketError(&params, log);
        params.setConnectFailReason(ConnectFailReason::Rejected);
        closeSocket();
        return false;
    }
    if (soError != 0) {
        log.logError("getsockopt indicates an error.");
        logSocketError(static_cast<uint32_t>(soError), &params, log);
        params.setConnectFailReason(ConnectFailReason::Rejected);
        closeSocket();
        return false;
    }
    m_connected = true;
    m_finSent = false;
    if (log.m_verbose) {
        orvane::StringBuffer myIp;
        uint32_t myPort = 0;
        if (getSockName(myIp, myPort, log)) {
            log.logDataSb("myIP", myIp);
            log.logDataUint32("myPort", myPort);
        }
    }
    m_recvPerf.resetPerformanceMon(log);
    m_sendPerf.resetPerformanceMon(log);
    if (log.m_verbose)
        log.logInfo("socket connect successful.");
    return true;
}

bool OrvaneSocket::createWith(AddrFamily family, int type, int protocol, LogBase &)
{
    const PlatformSocket s = socketApi().socket(family, type, protocol);
    if (s == kInvalidSocket)
        return false;
    m_socket = s;
    m_accepted = false;
    return true;
}

bool OrvaneSocket::createSocket_ipv4(_clsTcp &tcp, LogBase &log, bool bind)
{
    LogContextExitor ctx(log, "createSocket_ipv4", log.m_verbose);
    if (!checkStartupWSA())
        return false;
    closeSocket();
    SocketApi &api = socketApi();
    if (!createWith(AddrFamily::Inet, kSockStream, 0, log)) {
        const uint32_t firstErr = api.lastError();
        if (firstErr == sockErrNum(SockErr::Invalid)) {
            log.logInfo("Retry with IPPROTO_TCP explicitly specified...");
            createWith(AddrFamily::Inet, kSockStream, kIpprotoTcp, log);
        } else if (firstErr == sockErrNum(SockErr::InProgress)) {
            sleepMs(20);
            if (!createWith(AddrFamily::Inet, kSockStream, 0, log)) {
                sleepMs(20);
                createWith(AddrFamily::Inet, kSockStream, kIpprotoTcp, log);
            }
        }
        if (isInvalidSocket()) {
            if (firstErr != sockErrNum(SockErr::NotInitialised)) {
                logLastSocketError(nullptr, log);
                log.logError("Failed to create TCP socket (AF_INET / SOCK_STREAM)");
                return false;
            }
            if (!startupWSA(log)) {
                log.logError("startupWSA failed (B)");
                return false;
            }
            if (!createWith(AddrFamily::Inet, kSockStream, 0, log)) {
                logLastSocketError(nullptr, log);
                log.logError("Failed to create TCP socket (AF_INET/SOCK_STREAM)");
                return false;
            }
        }
    }
    m_addressFamily = static_cast<uint32_t>(AddrFamily::Inet);
    if (!tcp.m_sndBufSystemDefault)
        applySendBufSize(log);
    if (!tcp.m_rcvBufSystemDefault)
        applyRecvBufSize(log);
    if (bind && (tcp.m_bindIpAddr.length() != 0 || tcp.m_bindPort != 0)) {
        log.logDataSb("bindIpAddr1", tcp.m_bindIpAddr);
        if (tcp.m_bindPort)
            log.logDataUint32("bindPort", tcp.m_bindPort);
        bool inUse = false;
        if (!bindIpv4(tcp.m_bindPort, tcp.m_bindIpAddr.getString(), inUse, log)) {
            log.logError("Failed to bind to local IP address");
            closeSocket();
            return false;
        }
    }
    return true;
}

bool OrvaneSocket::createSocket(_clsTcp &tcp, const PlatformAddrInfo *entry, LogBase &log, bool bind)
{
    LogContextExitor ctx(log, "createSocket", log.m_verbose);
    if (!checkStartupWSA())
        return false;
    if (!entry) {
        log.logError("NULL pointer passed to createSocket_ipv6");
        return false;
    }
    closeSocket();
    if (!createWith(entry->family, entry->sockType, entry->protocol, log) &&
        !createWith(entry->family == AddrFamily::Inet6 ? AddrFamily::Inet6 : AddrFamily::Inet, kSockStream, kIpprotoTcp,
                    log)) {
        log.logDataUint32("ai_family", static_cast<uint32_t>(entry->family));
        log.logDataInt("ai_socktype", entry->sockType);
        log.logDataInt("ai_protocol", entry->protocol);
        const uint32_t err = logLastSocketError(nullptr, log);
        if (err == sockErrNum(SockErr::Invalid))
            log.logInfo("This error is known to occur when the program is run from certain network shares; the "
                        "operating system's documentation of socket creation explains it.");
        return false;
    }
    m_addressFamily = static_cast<uint32_t>(entry->family);
    if (!tcp.m_sndBufSystemDefault)
        applySendBufSize(log);
    if (!tcp.m_rcvBufSystemDefault)
        applyRecvBufSize(log);
    setKeepAlive(true);
    if (bind && (tcp.m_bindIpAddr.length() != 0 || tcp.m_bindPort != 0)) {
        log.logDataSb("bindIpAddr3", tcp.m_bindIpAddr);
        if (tcp.m_bindPort)
            log.logDataUint32("bindPort", tcp.m_bindPort);
        bool inUse = false;
        const bool ok = entry->family == AddrFamily::Inet6
                            ? bindIpv6(tcp.m_bindPort, tcp.m_bindIpAddr.getString(), inUse, log)
                            : bindIpv4(tcp.m_bindPort, tcp.m_bindIpAddr.getString(), inUse, log);
        if (!ok) {
            log.logError("Failed to bind to local IP address");
            closeSocket();
            return false;
        }
    }
    return true;
}

bool OrvaneSocket::bindAddr(const PlatformSockAddr &addr, bool &addrInUse, LogBase &log)
{
    addrInUse = false;
    if (log.m_verbose)
        logRawSockAddr(addr, log);
    SocketApi &api = socketApi();
    if (!api.bind(m_socket.load(), addr)) {
        const uint32_t err = api.lastError();
        addrInUse = err == sockErrNum(SockErr::AddrInUse);
        if (err == sockErrNum(SockErr::Access))
            log.logInfo("It may be that another process on this same computer is already listening on the same port.");
        logSocketError(err, nullptr, log);
        log.logError("Socket bind failed.");
        return false;
    }
    if (log.m_verbose)
        log.logInfo("Socket bind successful.");
    return true;
}

bool OrvaneSocket::bindIpv4(uint32_t port, const char *text, bool &addrInUse, LogBase &log)
{
    PlatformSockAddr addr;
    addr.family = AddrFamily::Inet;
    addr.port = static_cast<uint16_t>(port);
    if (text && *text) {
        const uint32_t a = platformInetAddr(text);
        std::memcpy(addr.addr, &a, 4);
    }
    return bindAddr(addr, addrInUse, log);
}

bool OrvaneSocket::bindIpv6(uint32_t port, const char *text, bool &addrInUse, LogBase &log)
{
    PlatformSockAddr addr;
    addr.family = AddrFamily::Inet6;
    addr.port = static_cast<uint16_t>(port);
    if (text && *text && !parseIpv6Address(text, addr.addr)) {
        addrInUse = false;
        log.logError("Invalid IPv6 address");
        log.logData("ipv6Addr", text);
        return false;
    }
    return bindAddr(addr, addrInUse, log);
}

bool OrvaneSocket::setKeepAlive(bool on)
{
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket)
        return false;
    SocketApi &api = socketApi();
    if (on)
        api.setKeepAliveValues(s, true, kKeepAliveTimeMs, kKeepAliveIntervalMs);
    api.setIntOption(s, SockOpt::KeepAlive, on ? 1 : 0);
    return true;
}

void OrvaneSocket::setTcpNoDelay(bool on, LogBase &log)
{
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket)
        return;
    if (log.m_verbose)
        log.logInfo(on ? "Turning on TCP_NODELAY." : "Turning off TCP_NODELAY.");
    socketApi().setIntOption(s, SockOpt::NoDelay, on ? 1 : 0);
}

namespace {

uint32_t storedBufSize(uint32_t size)
{
    return size > kMaxSockBufSize ? kMaxSockBufSize : size & ~(kMinSockBufSize - 1);
}

}  // namespace

void OrvaneSocket::applyBufSize(bool send, LogBase &log)
{
    const PlatformSocket s = m_socket.load();
    uint32_t &size = send ? m_sendBufSize : m_recvBufSize;
    if (s == kInvalidSocket || size < kMinSockBufSize || size > kMaxSockBufSize)
        return;
    size = storedBufSize(size);
    if (log.m_verbose) {
        log.logInfo(send ? "Setting SO_SNDBUF size" : "Setting SO_RCVBUF size");
        log.logDataUint32(send ? "sendBufSize" : "recvBufSize", size);
    }
    socketApi().setIntOption(s, send ? SockOpt::SendBuf : SockOpt::RecvBuf, static_cast<int>(size));
}

void OrvaneSocket::setSoSndBuf(uint32_t size, LogBase &log)
{
    if (!isValidSocketObject()) {
        log.logError("Internal error: Socket object already deleted.");
        return;
    }
    if (size == m_sendBufSize || size < kMinSockBufSize)
        return;
    m_sendBufSize = storedBufSize(size);
    applyBufSize(true, log);
}

void OrvaneSocket::setSoRcvBuf(uint32_t size, LogBase &log)
{
    if (size == m_recvBufSize || size < kMinSockBufSize)
        return;
    m_recvBufSize = storedBufSize(size);
    applyBufSize(false, log);
}

void OrvaneSocket::applySendBufSize(LogBase &log) { applyBufSize(true, log); }
void OrvaneSocket::applyRecvBufSize(LogBase &log) { applyBufSize(false, log); }
