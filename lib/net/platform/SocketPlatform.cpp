// POSIX sockets, poll and getaddrinfo behind SocketApi. Descriptors are non-blocking through
// O_NONBLOCK, sends use MSG_NOSIGNAL, and errno / EAI_* values are mapped to socket error numbers.
#include "net/platform/SocketPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

thread_local uint32_t t_lastError = 0;

uint32_t mapErrno(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return sockErrNum(SockErr::Interrupted);
    case EBADF: return sockErrNum(SockErr::BadHandle);
    case EACCES:
    case EPERM: return sockErrNum(SockErr::Access);
    case EFAULT: return sockErrNum(SockErr::Fault);
    case EINVAL: return sockErrNum(SockErr::Invalid);
    case EMFILE:
    case ENFILE: return sockErrNum(SockErr::TooManyFiles);
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return sockErrNum(SockErr::WouldBlock);
    case EALREADY: return sockErrNum(SockErr::Already);
    case ENOTSOCK: return sockErrNum(SockErr::NotSocket);
    case EDESTADDRREQ: return sockErrNum(SockErr::DestAddrRequired);
    case EMSGSIZE: return sockErrNum(SockErr::MsgSize);
    case EPROTOTYPE: return sockErrNum(SockErr::ProtoType);
    case ENOPROTOOPT: return sockErrNum(SockErr::NoProtoOpt);
    case EPROTONOSUPPORT: return sockErrNum(SockErr::ProtoNoSupport);
    case ESOCKTNOSUPPORT: return sockErrNum(SockErr::SockTypeNoSupport);
    case EOPNOTSUPP: return sockErrNum(SockErr::OpNotSupported);
    case EPFNOSUPPORT: return sockErrNum(SockErr::PfNoSupport);
    case EAFNOSUPPORT: return sockErrNum(SockErr::AfNoSupport);
    case EADDRINUSE: return sockErrNum(SockErr::AddrInUse);
    case EADDRNOTAVAIL: return sockErrNum(SockErr::AddrNotAvail);
    case ENETDOWN: return sockErrNum(SockErr::NetDown);
    case ENETUNREACH: return sockErrNum(SockErr::NetUnreach);
    case ENETRESET: return sockErrNum(SockErr::NetReset);
    case ECONNABORTED: return sockErrNum(SockErr::ConnAborted);
    // A send after the peer reset the connection fails with EPIPE here.
    case EPIPE:
    case ECONNRESET: return sockErrNum(SockErr::ConnReset);
    case ENOBUFS:
    case ENOMEM: return sockErrNum(SockErr::NoBufs);
    case EISCONN: return sockErrNum(SockErr::IsConn);
    case ENOTCONN: return sockErrNum(SockErr::NotConn);
    case ESHUTDOWN: return sockErrNum(SockErr::Shutdown);
    case ETIMEDOUT: return sockErrNum(SockErr::TimedOut);
    case ECONNREFUSED: return sockErrNum(SockErr::ConnRefused);
    case ELOOP: return sockErrNum(SockErr::Loop);
    case ENAMETOOLONG: return sockErrNum(SockErr::NameTooLong);
    case EHOSTDOWN: return sockErrNum(SockErr::HostDown);
    case EHOSTUNREACH: return sockErrNum(SockErr::HostUnreach);
    default: return kUnmappedBase | static_cast<uint32_t>(e);
    }
}

uint32_t mapEai(int e, int savedErrno)
{
    switch (e) {
    case 0: return 0;
    case EAI_NONAME: return sockErrNum(SockErr::HostNotFound);
    case EAI_AGAIN: return sockErrNum(SockErr::TryAgain);
    case EAI_FAIL: return sockErrNum(SockErr::NoRecovery);
#ifdef EAI_NODATA
    case EAI_NODATA: return sockErrNum(SockErr::NoData);
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return sockErrNum(SockErr::NoData);
#endif
    case EAI_FAMILY: return sockErrNum(SockErr::AfNoSupport);
    case EAI_SOCKTYPE: return sockErrNum(SockErr::SockTypeNoSupport);
    case EAI_SERVICE: return sockErrNum(SockErr::TypeNotFound);
    case EAI_MEMORY: return sockErrNum(SockErr::NotEnoughMemory);
    case EAI_BADFLAGS: return sockErrNum(SockErr::Invalid);
    case EAI_SYSTEM: return mapErrno(savedErrno);
    default: return sockErrNum(SockErr::NoRecovery);
    }
}

uint32_t failWithErrno()
{
    t_lastError = mapErrno(errno);
    return t_lastError;
}

int hostFamily(AddrFamily f)
{
    switch (f) {
    case AddrFamily::Inet: return AF_INET;
    case AddrFamily::Inet6: return AF_INET6;
    default: return AF_UNSPEC;
    }
}

AddrFamily ourFamily(int f)
{
    if (f == AF_INET)
        return AddrFamily::Inet;
    if (f == AF_INET6)
        return AddrFamily::Inet6;
    return AddrFamily::Unspec;
}

socklen_t toHost(const PlatformSockAddr &a, sockaddr_storage &ss)
{
    std::memset(&ss, 0, sizeof ss);
    if (a.family == AddrFamily::Inet6) {
        auto *s6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(a.port);
        std::memcpy(&s6->sin6_addr, a.addr, 16);
        s6->sin6_scope_id = a.scopeId;
        return sizeof(sockaddr_in6);
    }
    auto *s4 = reinterpret_cast<sockaddr_in *>(&ss);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a.port);
    std::memcpy(&s4->sin_addr, a.addr, 4);
    return sizeof(sockaddr_in);
}

bool fromHost(const sockaddr *sa, PlatformSockAddr &out)
{
    out = PlatformSockAddr();
    if (sa->sa_family == AF_INET6) {
        const auto *s6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        out.family = AddrFamily::Inet6;
        out.port = ntohs(s6->sin6_port);
        std::memcpy(out.addr, &s6->sin6_addr, 16);
        out.scopeId = s6->sin6_scope_id;
        return true;
    }
    if (sa->sa_family == AF_INET) {
        const auto *s4 = reinterpret_cast<const sockaddr_in *>(sa);
        out.family = AddrFamily::Inet;
        out.port = ntohs(s4->sin_port);
        std::memcpy(out.addr, &s4->sin_addr, 4);
        return true;
    }
    return false;
}

bool optionLevelName(SockOpt opt, int &level, int &name)
{
    switch (opt) {
    case SockOpt::SendBuf:
        level = SOL_SOCKET;
        name = SO_SNDBUF;
        return true;
    case SockOpt::RecvBuf:
        level = SOL_SOCKET;
        name = SO_RCVBUF;
        return true;
    case SockOpt::KeepAlive:
        level = SOL_SOCKET;
        name = SO_KEEPALIVE;
        return true;
    case SockOpt::NoDelay:
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        return true;
    case SockOpt::Error:
        level = SOL_SOCKET;
        name = SO_ERROR;
        return true;
    case SockOpt::ReuseAddr:
        level = SOL_SOCKET;
        name = SO_REUSEADDR;
        return true;
    }
    return false;
}

SocketApi g_hostApi;
std::atomic<SocketApi *> g_api{nullptr};

}  // namespace

uint32_t SocketApi::lastError() { return t_lastError; }
void SocketApi::setLastError(uint32_t code) { t_lastError = code; }

PlatformSocket SocketApi::socket(AddrFamily family, int type, int protocol)
{
    const int hostType = type == kSockStream ? SOCK_STREAM : type;
    const int s = ::socket(hostFamily(family), hostType | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        failWithErrno();
        return kInvalidSocket;
    }
    return s;
}

bool SocketApi::close(PlatformSocket s)
{
    if (::close(s) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::setNonBlocking(PlatformSocket s, bool on)
{
    const int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0 || ::fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::connect(PlatformSocket s, const PlatformSockAddr &addr)
{
    sockaddr_storage ss;
    const socklen_t len = toHost(addr, ss);
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<sockaddr *>(&ss), len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::bind(PlatformSocket s, const PlatformSockAddr &addr)
{
    sockaddr_storage ss;
    const socklen_t len = toHost(addr, ss);
    if (::bind(s, reinterpret_cast<sockaddr *>(&ss), len) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::listen(PlatformSocket s, int backlog)
{
    if (::listen(s, backlog) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

PlatformSocket SocketApi::accept(PlatformSocket s, PlatformSockAddr &peer)
{
    sockaddr_storage ss;
    int rc;
    do {
        socklen_t len = sizeof ss;
        rc = ::accept4(s, reinterpret_cast<sockaddr *>(&ss), &len, SOCK_CLOEXEC);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        failWithErrno();
        return kInvalidSocket;
    }
    if (!fromHost(reinterpret_cast<sockaddr *>(&ss), peer)) {
        ::close(rc);
        t_lastError = sockErrNum(SockErr::AfNoSupport);
        return kInvalidSocket;
    }
    return rc;
}

int SocketApi::send(PlatformSocket s, const void *data, uint32_t n)
{
    ssize_t rc;
    do {
        rc = ::send(s, data, n, MSG_NOSIGNAL);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        failWithErrno();
        return -1;
    }
    return static_cast<int>(rc);
}

int SocketApi::recv(PlatformSocket s, void *buf, uint32_t n, bool peek)
{
    ssize_t rc;
    do {
        rc = ::recv(s, buf, n, peek ? MSG_PEEK : 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        failWithErrno();
        return -1;
    }
    return static_cast<int>(rc);
}

bool SocketApi::shutdown(PlatformSocket s, ShutdownHow how)
{
    const int h = how == ShutdownHow::Receive ? SHUT_RD : (how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR);
    if (::shutdown(s, h) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::getIntOption(PlatformSocket s, SockOpt opt, int &value)
{
    int level = 0, name = 0;
    if (!optionLevelName(opt, level, name)) {
        t_lastError = sockErrNum(SockErr::NoProtoOpt);
        return false;
    }
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(s, level, name, &v, &len) != 0) {
        failWithErrno();
        return false;
    }
    value = opt == SockOpt::Error ? static_cast<int>(mapErrno(v)) : v;
    return true;
}

bool SocketApi::setIntOption(PlatformSocket s, SockOpt opt, int value)
{
    int level = 0, name = 0;
    if (!optionLevelName(opt, level, name) || opt == SockOpt::Error) {
        t_lastError = sockErrNum(SockErr::NoProtoOpt);
        return false;
    }
    if (::setsockopt(s, level, name, &value, sizeof value) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::setKeepAliveValues(PlatformSocket s, bool on, uint32_t timeMs, uint32_t intervalMs)
{
    if (!on)
        return setIntOption(s, SockOpt::KeepAlive, 0);
    // The host counts in whole seconds.
    int idle = static_cast<int>((timeMs + 999) / 1000);
    int interval = static_cast<int>((intervalMs + 999) / 1000);
    if (idle < 1)
        idle = 1;
    if (interval < 1)
        interval = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::setLinger(PlatformSocket s, bool on, uint16_t seconds)
{
    linger l;
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

bool SocketApi::getSockName(PlatformSocket s, PlatformSockAddr &out)
{
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        failWithErrno();
        return false;
    }
    if (!fromHost(reinterpret_cast<sockaddr *>(&ss), out)) {
        t_lastError = sockErrNum(SockErr::AfNoSupport);
        return false;
    }
    return true;
}

int SocketApi::poll(PlatformPollEntry *entries, uint32_t count, uint32_t timeoutMs)
{
    pollfd small[4];
    std::vector<pollfd> large;
    pollfd *fds = small;
    if (count > 4) {
        try {
            large.resize(count);
        } catch (const std::bad_alloc &) {
            t_lastError = sockErrNum(SockErr::NoBufs);
            return -1;
        }
        fds = large.data();
    }
    for (uint32_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    // The host counts in int milliseconds; longer waits are cut (callers wait in slices).
    const int timeout = timeoutMs > 0x7fffffffu ? 0x7fffffff : static_cast<int>(timeoutMs);
    const int rc = ::poll(fds, count, timeout);
    if (rc < 0) {
        failWithErrno();
        return -1;
    }
    int ready = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PlatformPollEntry &e = entries[i];
        const short r = fds[i].revents;
        e.readable = e.writable = e.excepted = false;
        if (r & POLLNVAL) {
            t_lastError = sockErrNum(SockErr::NotSocket);
            return -1;
        }
        const bool failed = (r & POLLERR) != 0;
        // A failed connect is reported in the exception set only.
        e.excepted = e.wantExcept && failed;
        e.writable = e.wantWrite && !e.excepted && (r & (POLLOUT | POLLERR | POLLHUP)) != 0;
        // A closed or reset connection reads as readable: the next recv tells which.
        e.readable = e.wantRead && (r & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (e.readable || e.writable || e.excepted)
            ++ready;
    }
    return ready;
}

PlatformAddrInfo *newAddrInfo() { return new (std::nothrow) PlatformAddrInfo(); }

uint32_t SocketApi::getAddrInfo(const char *host, const char *port, const PlatformAddrHints &hints,
                                PlatformAddrInfo **out)
{
    *out = nullptr;
    addrinfo h;
    std::memset(&h, 0, sizeof h);
    if (hints.flags & kAiNumericHost)
        h.ai_flags |= AI_NUMERICHOST;
    if (hints.flags & kAiNumericServ)
        h.ai_flags |= AI_NUMERICSERV;
    h.ai_family = hostFamily(hints.family);
    h.ai_socktype = hints.sockType == kSockStream ? SOCK_STREAM : hints.sockType;
    h.ai_protocol = hints.protocol;
    addrinfo *res = nullptr;
    errno = 0;
    const int rc = ::getaddrinfo(host, port, &h, &res);
    if (rc != 0) {
        t_lastError = mapEai(rc, errno);
        return t_lastError;
    }
    PlatformAddrInfo *head = nullptr, **tail = &head;
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        if (!ai->ai_addr)
            continue;
        PlatformAddrInfo *e = newAddrInfo();
        if (!e) {
            ::freeaddrinfo(res);
            freeAddrInfo(head);
            t_lastError = sockErrNum(SockErr::NotEnoughMemory);
            return t_lastError;
        }
        if (!fromHost(ai->ai_addr, e->addr)) {
            delete e;
            continue;
        }
        e->flags = hints.flags;
        e->family = ourFamily(ai->ai_family);
        e->sockType = ai->ai_socktype == SOCK_STREAM ? kSockStream : ai->ai_socktype;
        e->protocol = ai->ai_protocol;
        *tail = e;
        tail = &e->next;
    }
    ::freeaddrinfo(res);
    if (!head) {
        t_lastError = sockErrNum(SockErr::NoData);
        return t_lastError;
    }
    *out = head;
    return 0;
}

void freeAddrInfo(PlatformAddrInfo *list)
{
    while (list) {
        PlatformAddrInfo *next = list->next;
        delete list;
        list = next;
    }
}

bool SocketApi::hostByName(const char *host, uint32_t &addrNetOrder)
{
    addrNetOrder = 0;
    PlatformAddrHints hints;
    hints.family = AddrFamily::Inet;
    hints.sockType = kSockStream;
    PlatformAddrInfo *list = nullptr;
    if (getAddrInfo(host, nullptr, hints, &list) != 0 || !list)
        return false;
    std::memcpy(&addrNetOrder, list->addr.addr, 4);
    freeAddrInfo(list);
    return true;
}

SocketApi &socketApi()
{
    SocketApi *api = g_api.load(std::memory_order_acquire);
    return api ? *api : g_hostApi;
}

SocketApi *setSocketApi(SocketApi *api)
{
    SocketApi *prev = g_api.exchange(api, std::memory_order_acq_rel);
    return prev ? prev : &g_hostApi;
}

uint32_t platformInetAddr(const char *text)
{
    if (!text)
        return 0xffffffffu;
    return ::inet_addr(text);
}
