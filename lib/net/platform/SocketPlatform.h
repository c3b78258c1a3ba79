// The host's TCP sockets and name look-up behind the narrow interface the socket code needs.
// Errors come back as the socket error numbers the socket code's texts are written for
// (`SockErr`); no call raises SIGPIPE. Tests replace the whole interface through setSocketApi.
#pragma once
#include <cstdint>

using PlatformSocket = int;
constexpr PlatformSocket kInvalidSocket = -1;

// Socket error numbers as the callers and their log texts know them; host errors are mapped
// onto these. A host error without a counterpart becomes kUnmappedBase | host number.
enum class SockErr : uint32_t {
    None = 0,
    NotEnoughMemory = 8,
    Interrupted = 10004,
    BadHandle = 10009,
    Access = 10013,
    Fault = 10014,
    Invalid = 10022,
    TooManyFiles = 10024,
    WouldBlock = 10035,
    InProgress = 10036,
    Already = 10037,
    NotSocket = 10038,
    DestAddrRequired = 10039,
    MsgSize = 10040,
    ProtoType = 10041,
    NoProtoOpt = 10042,
    ProtoNoSupport = 10043,
    SockTypeNoSupport = 10044,
    OpNotSupported = 10045,
    PfNoSupport = 10046,
    AfNoSupport = 10047,
    AddrInUse = 10048,
    AddrNotAvail = 10049,
    NetDown = 10050,
    NetUnreach = 10051,
    NetReset = 10052,
    ConnAborted = 10053,
    ConnReset = 10054,
    NoBufs = 10055,
    IsConn = 10056,
    NotConn = 10057,
    Shutdown = 10058,
    TimedOut = 10060,
    ConnRefused = 10061,
    Loop = 10062,
    NameTooLong = 10063,
    HostDown = 10064,
    HostUnreach = 10065,
    VerNotSupported = 10092,
    NotInitialised = 10093,
    ProviderFailedInit = 10106,
    TypeNotFound = 10109,
    HostNotFound = 11001,
    TryAgain = 11002,
    NoRecovery = 11003,
    NoData = 11004,
};
constexpr uint32_t kUnmappedBase = 0x40000000;

inline uint32_t sockErrNum(SockErr e) { return static_cast<uint32_t>(e); }

// Address families, socket types, protocols and look-up flags in the callers' numbering.
enum class AddrFamily : uint32_t { Unspec = 0, Inet = 2, Inet6 = 23 };
constexpr int kSockStream = 1;
constexpr int kIpprotoTcp = 6;
constexpr uint32_t kAiNumericHost = 4;
constexpr uint32_t kAiNumericServ = 8;

// One socket address: 4 (IPv4) or 16 (IPv6) address bytes in network order, port in host order.
struct PlatformSockAddr {
    AddrFamily family = AddrFamily::Inet;
    uint16_t port = 0;
    unsigned char addr[16] = {};
    uint32_t scopeId = 0;
};

// One entry of a look-up answer; a list is built with newAddrInfo and freed with freeAddrInfo.
struct PlatformAddrInfo {
    uint32_t flags = 0;
    AddrFamily family = AddrFamily::Unspec;
    int sockType = 0;
    int protocol = 0;
    PlatformSockAddr addr;
    PlatformAddrInfo *next = nullptr;
};

struct PlatformAddrHints {
    uint32_t flags = 0;
    AddrFamily family = AddrFamily::Unspec;
    int sockType = 0;
    int protocol = 0;
};

enum class SockOpt { SendBuf, RecvBuf, KeepAlive, NoDelay, Error, ReuseAddr };
enum class ShutdownHow { Receive = 0, Send = 1, Both = 2 };

// One socket of a wait: the wanted conditions in, what happened out. A connect that failed
// shows as `excepted` (not writable) when `wantExcept` is set.
struct PlatformPollEntry {
    PlatformSocket socket = kInvalidSocket;
    bool wantRead = false;
    bool wantWrite = false;
    bool wantExcept = false;
    bool readable = false;
    bool writable = false;
    bool excepted = false;
};

class SocketApi {
public:
    virtual ~SocketApi() = default;

    // The calling thread's last error of this interface.
    virtual uint32_t lastError();
    virtual void setLastError(uint32_t code);

    virtual PlatformSocket socket(AddrFamily family, int type, int protocol);
    virtual bool close(PlatformSocket s);
    virtual bool setNonBlocking(PlatformSocket s, bool on);
    // Non-blocking: false with WouldBlock while the connect is in progress.
    virtual bool connect(PlatformSocket s, const PlatformSockAddr &addr);
    virtual bool bind(PlatformSocket s, const PlatformSockAddr &addr);
    virtual bool listen(PlatformSocket s, int backlog);
    // Non-blocking on a non-blocking listener: kInvalidSocket with WouldBlock when no connection
    // waits. The new socket is blocking, close-on-exec, and peer holds its remote address.
    virtual PlatformSocket accept(PlatformSocket s, PlatformSockAddr &peer);
    // -1 with the error set; never raises SIGPIPE.
    virtual int send(PlatformSocket s, const void *data, uint32_t n);
    virtual int recv(PlatformSocket s, void *buf, uint32_t n, bool peek);
    virtual bool shutdown(PlatformSocket s, ShutdownHow how);
    // SockOpt::Error reads the pending error as a socket error number.
    virtual bool getIntOption(PlatformSocket s, SockOpt opt, int &value);
    virtual bool setIntOption(PlatformSocket s, SockOpt opt, int value);
    // Keep-alive probes: first after timeMs of silence, then every intervalMs.
    virtual bool setKeepAliveValues(PlatformSocket s, bool on, uint32_t timeMs, uint32_t intervalMs);
    virtual bool setLinger(PlatformSocket s, bool on, uint16_t seconds);
    virtual bool getSockName(PlatformSocket s, PlatformSockAddr &out);
    // Waits up to timeoutMs (0: no wait) for any entry; the count of entries with an event,
    // 0 on timeout, -1 on error.
    virtual int poll(PlatformPollEntry *entries, uint32_t count, uint32_t timeoutMs);

    // Look-ups: 0 or a socket error number (11001 ...); the list is the caller's.
    virtual uint32_t getAddrInfo(const char *host, const char *port, const PlatformAddrHints &hints,
                                 PlatformAddrInfo **out);
    // The first IPv4 address of a name (network order); false when there is none.
    virtual bool hostByName(const char *host, uint32_t &addrNetOrder);
};

// The interface in use (the host's unless a test replaced it). Returns the previous one;
// null restores the host's.
SocketApi &socketApi();
SocketApi *setSocketApi(SocketApi *api);

PlatformAddrInfo *newAddrInfo();
// Not part of the replaceable interface: a look-up thread that outlives its caller frees its
// list without reaching for whatever interface is installed by then.
void freeAddrInfo(PlatformAddrInfo *list);

// The dotted-IPv4 parse of the host's classic address conversion (short and hexadecimal forms
// accepted); 0xffffffff (the "none" answer) for text it refuses and for 255.255.255.255.
uint32_t platformInetAddr(const char *text);
