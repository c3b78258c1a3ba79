// The library's one raw TCP socket: non-blocking, with its own rate monitors and throttles.
// Connect and options, send/receive/waits, name look-up and closing live in separate files;
// every blocking point is a wait slice followed by an abort check.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "net/BandwidthThrottle.h"
#include "net/PerformanceMon.h"
#include "net/SocketParams.h"
#include "net/platform/SocketPlatform.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class XString;
class _clsTcp;

constexpr uint32_t kOrvaneSocketMagic = 0x4901fb2a;
constexpr uint32_t kMaxRecvPerCall = 1048576;
constexpr uint32_t kDefaultSendChunk = 16800;
constexpr uint32_t kMinSendChunk = 1024;
constexpr uint32_t kKeepAliveTimeMs = 119000;
constexpr uint32_t kKeepAliveIntervalMs = 29000;
constexpr uint32_t kMinSockBufSize = 4096;
constexpr uint32_t kMaxSockBufSize = 8388608;

// Receives bytes that arrive while a long send is running.
class SocketDataReceiver {
public:
    virtual ~SocketDataReceiver() = default;
    virtual bool onDataWhileSending(const unsigned char *data, uint32_t n, bool &abort, SocketParams &params,
                                    LogBase &log);
};

// Pacing of large sends: early pacing from 64 KiB to 256 KiB, then an adaptive bulk throttle.
class _ovSockBulkSendBehavior {
public:
    virtual ~_ovSockBulkSendBehavior() = default;

    bool m_enabled = false;
    int64_t m_bytesSent = 0;
    uint32_t m_startTick = 0;
    BandwidthThrottle m_bulkThrottle;
    uint32_t m_adjustTick = 0;
    uint32_t m_wouldBlockCount = 0;
    bool m_earlyPacing = false;
};

// A set of sockets for a wait, at most 512, between two guard words.
class ovFdSet : public NonRefCountedObj {
public:
    static constexpr uint32_t kGuard = 0x3004bc8d;
    static constexpr uint32_t kMax = 512;

    ovFdSet() = default;
    ~ovFdSet() override;

    // Nothing for a socket already present or beyond 512.
    void add(PlatformSocket s);
    bool contains(PlatformSocket s) const;
    uint32_t count() const { return m_count; }
    void clear() { m_count = 0; }
    // Keeps only the sockets for which keep(i) is true.
    template <class F>
    void keepIf(F keep);

    uint32_t m_guard1 = kGuard;
    uint32_t m_count = 0;
    PlatformSocket m_sockets[kMax] = {};
    unsigned char m_reserve[128] = {};
    uint32_t m_guard2 = kGuard;
};

// Waits like select: afterwards each given set holds only its ready sockets. Returns the
// number of ready sockets, 0 on timeout, -1 on error (the error in socketApi().lastError()).
int ovSelect(ovFdSet *readSet, ovFdSet *writeSet, ovFdSet *exceptSet, uint32_t timeoutMs);

class OrvaneSocket {
public:
    OrvaneSocket();
    virtual ~OrvaneSocket();
    OrvaneSocket(const OrvaneSocket &) = delete;
    OrvaneSocket &operator=(const OrvaneSocket &) = delete;

    // ---- Connect and options ----
    bool connectSocket(const orvane::StringBuffer &host, uint32_t port, _clsTcp &tcp, SocketParams &params,
                       LogBase &log);
    bool connect_ipv4(const orvane::StringBuffer &host, uint32_t port, _clsTcp &tcp, SocketParams &params,
                      LogBase &log);
    bool connect_ipv6_or_ipv4(const orvane::StringBuffer &host, uint32_t port, _clsTcp &tcp, bool useCachedIp,
                              bool &cachedIpUsed, SocketParams &params, LogBase &log);
    bool connect(_clsTcp &tcp, const PlatformSockAddr &addr, SocketParams &params, LogBase &log);
    bool createSocket_ipv4(_clsTcp &tcp, LogBase &log, bool bind);
    bool createSocket(_clsTcp &tcp, const PlatformAddrInfo *entry, LogBase &log, bool bind);
    bool bindIpv4(uint32_t port, const char *addr, bool &addrInUse, LogBase &log);
    bool bindIpv6(uint32_t port, const char *addr, bool &addrInUse, LogBase &log);
    bool setKeepAlive(bool on);
    void setTcpNoDelay(bool on, LogBase &log);
    void setSoSndBuf(uint32_t size, LogBase &log);
    void setSoRcvBuf(uint32_t size, LogBase &log);
    void applySendBufSize(LogBase &log);
    void applyRecvBufSize(LogBase &log);
    // Trims, drops a URL scheme and every '/', unbrackets an IPv6 literal, maps "localhost".
    bool normalizeHostname(orvane::StringBuffer &host, SocketParams &params, LogBase &log);
    bool dnsLookup(const orvane::StringBuffer &domain, uint32_t timeoutMs, SocketParams &params, LogBase &log,
                   XString &ipOut);

    // ---- Send, receive, waits ----
    bool receiveSome(unsigned char *buf, uint32_t &count, bool noWait, uint32_t timeoutMs, SocketParams &params,
                     LogBase &log);
    bool recvToBuffer(unsigned char *buf, uint32_t &count, bool noWaitFirst, uint32_t timeoutMs, SocketParams &params,
                      LogBase &log);
    bool receiveN(unsigned char *buf, uint32_t count, uint32_t timeoutMs, SocketParams &params, LogBase &log,
                  uint32_t &received);
    // Longest header block and single line the two readers below take from a peer by default.
    static constexpr uint32_t kMaxHeaderBlockBytes = 1024 * 1024;
    static constexpr uint32_t kMaxLineBytes = 64 * 1024;
    // Read through the first empty line (or the first line end). More than maxBytes from the
    // peer without one fails: "Received line exceeds the maximum length.".
    bool receiveUntilBlankLine(DataBuffer &out, uint32_t timeoutMs, LogBase &log, SocketParams &params,
                               uint32_t maxBytes = kMaxHeaderBlockBytes);
    bool receiveUntilCrlf(DataBuffer &out, uint32_t timeoutMs, LogBase &log, SocketParams &params,
                          uint32_t maxBytes = kMaxLineBytes);
    bool sendData(const unsigned char *data, uint32_t len, uint32_t chunkSize, bool capChunks, bool poll,
                  uint32_t timeoutMs, uint32_t &sent, LogBase &log, SocketParams &params);
    bool sendBytes(const DataBuffer &db, uint32_t chunkSize, bool capChunks, bool poll, uint32_t timeoutMs,
                   uint32_t &sent, LogBase &log, SocketParams &params);
    bool sendSb(const orvane::StringBuffer &sb, uint32_t chunkSize, bool poll, uint32_t timeoutMs, LogBase &log,
                SocketParams &params);
    bool waitForData(SocketParams &params, LogBase &log);
    bool waitWriteable(uint32_t timeoutMs, bool poll, bool forConnect, SocketParams &params, LogBase &log);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);
    void setMaxSendBandwidth(uint32_t bytesPerSec) { m_sendThrottle.setRate(bytesPerSec); }
    void setMaxRecvBandwidth(uint32_t bytesPerSec) { m_recvThrottle.setRate(bytesPerSec); }
    bool hasRecvLimit() const { return m_recvThrottle.rate() != 0; }
    void setBulkSendBehavior(bool on, bool earlyPacing);

    // ---- Closing and queries ----
    bool terminateConnection(bool quick, uint32_t drainLimitMs, ProgressMonitor *pm, LogBase &log);
    bool passiveClose(LogBase &log);
    bool sendFinOnly(LogBase &log);
    void closeSocket();
    bool takeSocket(OrvaneSocket &other);
    // Takes a connection a listener accepted (closing any connection held before): the socket
    // becomes non-blocking and connected to peer, and counts as accepted until it is replaced.
    void adoptAccepted(PlatformSocket s, const PlatformSockAddr &peer);
    // The socket came from a listener: a secure channel on it runs the server side.
    bool isAccepted() const { return m_accepted; }
    bool isConnected_recv_peek(LogBase &log);
    bool isInvalidSocket() const { return m_socket.load() == kInvalidSocket; }
    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log);
    void logSocketOptions(LogBase &log);

    // ---- Small accessors ----
    bool isConnected() const { return m_connected.load(); }
    bool finSent() const { return m_finSent; }
    uint32_t addressFamily() const { return m_addressFamily; }
    const orvane::StringBuffer &connectedIp() const { return m_connectedIp; }
    uint32_t sendBufSize() const { return m_sendBufSize; }
    uint32_t recvBufSize() const { return m_recvBufSize; }
    bool isValidSocketObject() const { return m_magic == kOrvaneSocketMagic; }

    _ovSockBulkSendBehavior m_bulk;
    uint32_t m_magic = kOrvaneSocketMagic;
    std::atomic<bool> m_sendBusy{false};
    std::atomic<bool> m_recvBusy{false};
    std::atomic<bool> m_closing{false};
    uint32_t m_sendBufSize;
    uint32_t m_recvBufSize;
    PerformanceMon m_recvPerf{PerfDirection::Receive};
    PerformanceMon m_sendPerf{PerfDirection::Send};
    BandwidthThrottle m_sendThrottle;
    BandwidthThrottle m_recvThrottle;
    std::atomic<bool> m_connected{false};
    bool m_finSent = false;
    std::atomic<PlatformSocket> m_socket{kInvalidSocket};
    uint32_t m_addressFamily = static_cast<uint32_t>(AddrFamily::Inet);
    orvane::StringBuffer m_connectedIp;
    bool m_countSendsAsProgress = true;
    bool m_countRecvsAsProgress = true;
    bool m_rateMonitoring = false;

private:
    // One receive attempt loop of the receive operations (recv of at most `want` bytes).
    bool recvAttempt(unsigned char *buf, uint32_t want, uint32_t &got, bool noWait, uint32_t timeoutMs,
                     SocketParams &params, LogBase &log);
    bool receiveLine(DataBuffer &out, uint32_t timeoutMs, LogBase &log, SocketParams &params, bool blankLine,
                     uint32_t maxBytes);
    void bulkPaceBeforeSend(uint32_t chunk, ProgressMonitor *pm, LogBase &log, bool &aborted);
    void bulkOnWouldBlock();
    bool readWhileSending(uint32_t chunkSize, uint32_t timeoutMs, SocketParams &params, LogBase &log);
    bool createWith(AddrFamily family, int type, int protocol, LogBase &log);
    void applyBufSize(bool send, LogBase &log);
    bool bindAddr(const PlatformSockAddr &addr, bool &addrInUse, LogBase &log);
    // Closes the handle (if any) and marks the object closed; used on failure paths.
    void dropSocket();

    bool m_accepted = false;
};

// ---- Free functions of the socket layer ----
bool checkStartupWSA();
bool startupWSA(LogBase &log);
bool getAddressInfo(const char *host, uint32_t port, const PlatformAddrHints &hints, LogBase &log,
                    PlatformAddrInfo **out);
const PlatformAddrInfo *findIpAddrInfo(const PlatformAddrInfo *list, AddrFamily family, LogBase &log);
bool isCloudServiceHost(const char *host);
bool isDottedIpv4Address(const char *text);
void formatIpv4Address(const unsigned char *addr4, orvane::StringBuffer &out);
void formatIpv6Address(const unsigned char *addr16, orvane::StringBuffer &out);
bool parseIpv4Address(const char *text, unsigned char *addr4);
bool parseIpv6Address(const char *text, unsigned char *addr16);
bool waitReadableSocket(PlatformSocket s, uint32_t timeoutMs, SocketParams &params, LogBase &log);
void logSocketError(uint32_t code, SocketParams *params, LogBase &log);
uint32_t logLastSocketError(SocketParams *params, LogBase &log);
void logConnectFailReason(uint32_t code, LogBase &log);

// Process-wide: set when a connect succeeded only after the IPv6 preference was dropped.
extern std::atomic<bool> g_ipv6PreferenceFailed;

template <class F>
void ovFdSet::keepIf(F keep)
{
    uint32_t j = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        if (keep(i))
            m_sockets[j++] = m_sockets[i];
    m_count = j;
}
