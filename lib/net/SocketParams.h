// The parameters and results of one socket, proxy, TLS or SSH operation: why it stopped,
// the connect-fail reason, the socket error class and values the layers hand down; plus the
// socket layer's timeout conventions and the stream interface base of the connection object.
#pragma once
#include <cstdint>

#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "net/_ovIoParams.h"

class SocketDataReceiver;

// Timeouts in milliseconds: 0 stands for a long default, kNoWaitTimeoutMs for "do not wait".
constexpr uint32_t kDefaultSendTimeoutMs = 21600000;  // sends, writable waits, connects
constexpr uint32_t kDefaultRecvTimeoutMs = 201600000;  // raw receives and readable waits
constexpr uint32_t kNoWaitTimeoutMs = 0xabcd0123;

enum class TransportKind : uint32_t { Tcp = 1, Tls = 2, SshChannel = 3 };

enum class SocketErrorClass : uint32_t { None = 0, ConnReset = 1, ConnAborted = 2, WouldBlock = 3, Other = 4 };

// Connect-fail reasons; the TLS layer stores further numbers of its own.
enum class ConnectFailReason : uint32_t {
    None = 0,
    EmptyHostname = 1,
    DnsFailed = 2,
    DnsTimeout = 3,
    AppAborted = 4,
    InternalError = 5,
    Timeout = 6,
    Rejected = 7,
    HttpProxyAuth = 50,
    NoServerCert = 104,
    ServerCertValidation = 106,
    AppCertRequirement = 108,
};

class SocketParams : public _ovIoParams {
public:
    explicit SocketParams(ProgressMonitor *pm);
    ~SocketParams() override;

    bool isSshChannelEof() const override { return m_sshChannelEof != 0; }
    bool hasAnyFailure() const override;
    // Consumes a set AbortCurrent request into the aborted flag; does not ask the monitor.
    bool checkAbort(LogBase &log) override;
    bool isTimedOut() const override { return m_timedOut != 0; }
    void setConnectionClosed() override { m_connectionClosed = 1; }
    void setTimedOut() override { m_timedOut = 1; }

    // Clears the per-call result flags, the error class, the reason and other-failure.
    void initFlags();
    bool hasNonTimeoutError() const;
    bool hasOnlyTimeout() const;
    bool isAsyncCall() const;
    // The check between wait slices: true at once for a set AbortCurrent request (left set),
    // else the monitor's abortCheck; sets no flag.
    bool checkAbortAndHeartbeat(LogBase &log);
    void logSocketResults(const char *label, LogBase &log) const;

    void setConnectFailReason(ConnectFailReason r) { m_connectFailReason = static_cast<uint32_t>(r); }
    ConnectFailReason connectFailReason() const { return static_cast<ConnectFailReason>(m_connectFailReason); }

    uint32_t m_transportKind = static_cast<uint32_t>(TransportKind::Tcp);
    SocketDataReceiver *m_dataReceiver = nullptr;  // borrowed
    unsigned char m_timedOut = 0;
    unsigned char m_aborted = 0;
    unsigned char m_fatalError = 0;
    unsigned char m_connectionClosed = 0;
    unsigned char m_wouldBlockOnPoll = 0;
    unsigned char m_sshChannelClosed = 0;
    unsigned char m_sshChannelEof = 0;
    unsigned char m_tlsCloseNotify = 0;
    unsigned char m_tlsRenegotiated = 0;
    unsigned char m_clientCertRequested = 0;
    unsigned char m_resumeTlsSession = 0;
    void *m_tlsSessionToResume = nullptr;  // borrowed
    uint32_t m_socketErrorClass = 0;
    uint32_t m_connectFailReason = 0;
    unsigned char m_otherFailure = 0;
    orvane::StringBuffer m_proxyResponseHeader;
    unsigned char m_logTimeouts = 1;
    unsigned char m_proxied = 0;
    orvane::StringBuffer m_proxiedTargetHost;
    uint32_t m_proxiedTargetPort = 0;
};

// Slice of a readable wait: the heartbeat (1..49 raised to 50); without one 66 ms for an
// asynchronous call, else 333 ms.
uint32_t readableWaitSliceMs(const SocketParams &params);

// Stream interface base of the connection object; the base bodies are the defaults it keeps.
class _ovStreamIo : public RefCountedObject {
public:
    ~_ovStreamIo() override = default;
    virtual bool streamOp1() { return false; }
    virtual bool streamOp2() { return true; }
    virtual bool streamOp3() { return false; }
    virtual bool streamOp4() { return true; }
    virtual bool streamOp5() { return false; }
    virtual bool streamOp6() { return true; }
    virtual bool streamOp7() { return true; }
    virtual int64_t streamOp8() { return -1; }
    virtual void streamOp9() {}
};
