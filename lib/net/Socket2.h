// The library's byte-stream connection: one object fronts one stream at a time (plain TCP, a
// TLS channel, or an SSH channel) through the stream interface, keeps a pushback view for
// until-match and exact-length reads and a read-ahead buffer for data-source reads, and
// serialises senders and receivers.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/DataBuffer.h"
#include "foundation/DataBufferView.h"
#include "foundation/OrvaneCritSec.h"
#include "net/SocketParams.h"
#include "net/SshChannelStream.h"
#include "net/TcpTransport.h"
#include "net/TlsChannel.h"
#include "services/DataSource.h"
#include "services/Output.h"
#include "services/ReadUntilMatch.h"

class ExtPtrArray;
class SshReadParams;
class SshTransport;
class _clsTls;

constexpr uint32_t kSocket2DefaultWaitMs = 30000;
constexpr uint32_t kSocket2ReadStep = 4096;
constexpr uint32_t kSshDefaultWaitMs = 21600000;

class Socket2 : public _ovOutput, public _ovDataSource, public ReadUntilMatchSrc, public _ovStreamIo {
public:
    // Count 0: the first owner takes its reference with incRefCount. Null when memory runs out.
    static Socket2 *createNewSocket2();
    ~Socket2() override;

    // ---- Receiving ----
    bool receiveBytes(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log);
    bool receiveAtLeastNBytes(DataBuffer &buf, uint32_t minSize, uint32_t maxPerStep, uint32_t waitMs,
                              SocketParams &params, LogBase &log);
    bool rumReceiveBytes(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, bool &endOfStream, _ovIoParams &params,
                         LogBase &log);
    DataBufferView *rumGetBuffer() { return &m_pushback; }
    bool rumIsConnected(LogBase &log) { return isSock2Connected(true, log); }
    bool pushBackBytes(const unsigned char *bytes, uint32_t n);

    // ---- Sending ----
    bool sendBytes2(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                    uint32_t &sent, LogBase &log, SocketParams &params);
    bool sendBytes(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs, uint32_t &sent, LogBase &log,
                   SocketParams &params);
    bool sendBytesReportPartial(const unsigned char *data, uint32_t count, uint32_t chunkSize, uint32_t waitMs,
                                LogBase &log, SocketParams &params);
    bool waitForRenegotiation(uint32_t waitMs, SocketParams &params, LogBase &log);

    // ---- State and closing ----
    bool isSock2Connected(bool checkChannel, LogBase &log);
    bool sockClose(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, LogBase &log, ProgressMonitor *pm,
                   bool abortive);
    void sockCloseQuiet(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor *pm);
    bool waitForData(SocketParams &params, LogBase &log);
    bool isInvalidSocket();
    OrvaneSocket *getUnderlyingSocket();
    int32_t transportKind() const { return static_cast<int32_t>(m_kind); }
    uint32_t maxWaitMs() const { return m_waitLimitMs; }
    void setMaxWaitMs(uint32_t ms);
    bool getSslSessionInfo(void *sessionInfo);
    // The server's certificates of a TLS connection; false (with a verbose error) otherwise.
    bool getRemoteServerCerts(ExtPtrArray &certs, LogBase *log);

    // ---- SSH tunnel ----
    SshTransport *getSshTransport();
    int32_t getSshChannelNum();
    SshTransport *takeSshTransport();
    // The caller's reference moves in (a different transport held before is released); kind 3
    // with a transport, 1 without.
    void setSshTunnel(SshTransport *transport, int32_t channelNum);
    // Releases the transport: channel -1, kind 1.
    void dropSshTunnel();
    // As the last holder also disconnects and closes the transport; the kind stays.
    void releaseSshTransport(SocketParams &params, LogBase &log);

    // ---- Forwarded options ----
    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log);
    bool setKeepAlive(bool on);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);
    void logSocketOptions(LogBase &log);
    void setBulkSendBehavior(bool on, bool earlyPacing);
    void setMaxRecvBandwidth(uint32_t bytesPerSec);
    // A receive bandwidth limit is in force (reads then go in small, throttled steps).
    bool hasRecvLimit() { return m_tcp.socket().hasRecvLimit(); }
    void setMaxSendBandwidth(uint32_t bytesPerSec);
    void setTcpNoDelay(bool on, LogBase &log);
    void setSoRcvBuf(uint32_t size, LogBase &log);
    void setSoSndBuf(uint32_t size, LogBase &log);
    void setPerfMonEnabled(bool on);

    // ---- Connection set-up (Socket2Connect.cpp) ----
    bool socket2Connect(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                        uint32_t waitLimitMs, SocketParams &params, LogBase &log);
    bool convertToTls(const orvane::StringBuffer &host, _clsTls &settings, uint32_t waitMs, SocketParams &params,
                      LogBase &log);
    bool socks5Connect(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                       SocketParams &params, LogBase &log);
    // A direct-tcpip channel to host:port in the held transport (an open channel is closed first).
    bool sshOpenChannel(const orvane::StringBuffer &host, uint32_t port, uint32_t maxPacket, SshReadParams &rp,
                        SocketParams &params, LogBase &log);
    // Closes the channel and keeps the tunnel; over TLS through a tunnel the tunnel comes back
    // into this connection.
    bool sshCloseChannel(SshReadParams &rp, SocketParams &params, LogBase &log);
    // The same with the read limits of the held transport.
    bool sshCloseChannel(SocketParams &params, LogBase &log);
    bool sshCloseTunnel(SocketParams &params, LogBase &log);

    // ---- Stream interfaces ----
    // _ovOutput: sends with the wait limit (writeBytes of the output base lands here).
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log) override;
    // _ovDataSource: reads through the read-ahead buffer.
    bool readSourceChunk(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream, _ovIoParams &params,
                         uint32_t timeoutMs, LogBase &log) override;
    bool readSourceDb(DataBuffer &out, bool &endOfStream, _ovIoParams &params, uint32_t max, uint32_t timeoutMs,
                      LogBase &log) override;
    bool endOfStream() override;
    // ReadUntilMatchSrc: the pushback view and one until-match step.
    DataBufferView *getReadAheadBuffer() override { return rumGetBuffer(); }
    bool receiveMore(DataBuffer &out, uint32_t maxBytes, uint32_t timeoutMs, bool &endOfStream, SocketParams &params,
                     LogBase &log) override;
    bool isConnected(LogBase &log) override { return rumIsConnected(log); }

    bool isValidObject() const { return m_refTag == kRefCountedTag; }
    // The embedded TCP socket: proxy handshakes run on it before TLS takes it over.
    OrvaneSocket &tcpSocket() { return m_tcp.socket(); }
    bool tcpNoDelayRemembered() const { return m_tcpNoDelay; }

private:
    Socket2() = default;
    // The receive step of every receive operation; the caller holds no lock.
    bool receiveStep(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log);
    // The send of sendBytes2 and sendBytes: data/count, or db when given (the TCP socket refuses an
    // empty DataBuffer before it looks at the connection). abortText is logged when the progress
    // monitor aborts after the send.
    bool sendStep(const unsigned char *data, uint32_t count, const DataBuffer *db, uint32_t chunkSize, bool noWait,
                  uint32_t waitMs, uint32_t &sent, const char *abortText, LogBase &log, SocketParams &params);
    bool connect2(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings, SocketParams &params,
                  LogBase &log);
    void clearPushback();
    void applyRateLimits(const _clsTls &settings);
    // The stream operations go to: the own SSH transport's channel, else the TLS channel (kind
    // 2), else the TCP socket.
    StreamTransport *stream();
    void useTcp() { m_kind = TransportKind::Tcp; }
    void useTls() { m_kind = TransportKind::Tls; }
    // TLS over the held tunnel's channel: a new inner connection takes the tunnel over and carries
    // the TLS channel; kind 2 on success, 1 on failure.
    bool tlsThroughTunnel(const orvane::StringBuffer &host, _clsTls &settings, uint32_t waitMs, SocketParams &params,
                          LogBase &log);
    void recordProxiedTarget(const orvane::StringBuffer &host, uint32_t port, SocketParams &params);
    // The TCP tunnel through a proxy is up: take it as the transport, then TLS over it when asked.
    bool finishTunnel(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                      const char *tlsFailure, bool closeOnTlsFailure, SocketParams &params, LogBase &log);

    OrvaneCritSec m_recvLock;
    OrvaneCritSec m_sendLock;
    OrvaneCritSec m_pushbackLock;
    DataBufferView m_pushback;
    DataBuffer m_readAhead;
    TcpTransport m_tcp;
    std::unique_ptr<TlsChannel> m_tls;  // made with the connection, never null afterwards
    SshChannelStream m_ssh;
    TransportKind m_kind = TransportKind::Tcp;
    bool m_tcpNoDelay = false;
    uint32_t m_waitLimitMs = kSocket2DefaultWaitMs;
};

// Logs the refusal of parameters that are not socket parameters.
void logInvalidSocketParams(LogBase &log);
