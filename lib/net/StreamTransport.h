// The byte stream a connection runs over: a TCP socket, a TLS channel or an SSH channel. A
// connection (`Socket2`) holds exactly one active stream and calls it without knowing which it
// is; every implementation reports its results in the `SocketParams` flags and its reasons in
// the log, and returns false on failure.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;
class OrvaneSocket;
class ProgressMonitor;
class SshTransport;

// How a close goes: graceful unless abortive; forceShutdown skips waiting for the peer's side;
// sendCloseNotify asks a secure channel to announce the end first. maxWaitMs bounds the whole close.
struct StreamClose {
    bool forceShutdown = false;
    bool sendCloseNotify = false;
    bool abortive = false;
    uint32_t maxWaitMs = 0;
    ProgressMonitor *pm = nullptr;
};

class StreamTransport {
public:
    virtual ~StreamTransport() = default;

    // What the connection reports as its transport kind and writes into SocketParams before a send.
    virtual TransportKind kind() const = 0;

    // ---- Receiving (the caller serialises receivers) ----
    // One receive step: waits up to waitMs (0: the stream's long default; kNoWaitTimeoutMs: no
    // wait) and appends what arrived, at most maxBytes (a secure channel appends whatever one of
    // its records holds). True with nothing appended is allowed; callers loop. Bytes appended
    // before a failure stay in buf.
    virtual bool receive(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log) = 0;
    // True when data can be read now (a readable wait on the stream's own rules).
    virtual bool waitForData(SocketParams &params, LogBase &log) = 0;

    // ---- Sending (the caller serialises senders) ----
    // Sends all count bytes, in pieces of at most chunkSize where the stream has pieces; noWait
    // polls instead of waiting. sent is the count handed over, also after a failure.
    virtual bool send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                      uint32_t &sent, SocketParams &params, LogBase &log) = 0;
    // The same for a buffer's bytes; a stream may treat the buffer form differently (TCP refuses
    // an empty buffer before it looks at the connection).
    virtual bool sendBuffer(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs, uint32_t &sent,
                            SocketParams &params, LogBase &log);
    // True while another thread's renegotiation holds the stream; a sender waits until it ends.
    virtual bool isRenegotiating() const { return false; }
    // True when sends and receives share one lock (an SSH channel's packets go both ways through
    // one transport); otherwise one thread may send while another receives.
    virtual bool sendsExcludeReceives() const { return false; }

    // ---- State and closing ----
    // checkChannel: a channel inside a tunnel must still be open, not only the tunnel.
    virtual bool isConnected(bool checkChannel, LogBase &log) = 0;
    virtual bool close(const StreamClose &how, LogBase &log) = 0;
    virtual bool isInvalidSocket() = 0;
    // The raw TCP socket under the stream; null when there is none (yet).
    virtual OrvaneSocket *underlyingSocket() = 0;

    // ---- Socket options (forwarded to the TCP socket under the stream, where there is one) ----
    virtual bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log) = 0;
    virtual bool setKeepAlive(bool on) = 0;
    virtual void setTcpNoDelay(bool on, LogBase &log) = 0;
    virtual void setSoRcvBuf(uint32_t size, LogBase &log) = 0;
    virtual void setSoSndBuf(uint32_t size, LogBase &log) = 0;
    // Bytes per second, 0 unlimited.
    virtual void setMaxRecvBandwidth(uint32_t bytesPerSec) = 0;
    virtual void setMaxSendBandwidth(uint32_t bytesPerSec) = 0;
    virtual void setBulkSendBehavior(bool on, bool earlyPacing) = 0;
    virtual void setPerfMonEnabled(bool on) = 0;
    virtual void beginPerformanceChunk(bool receive, LogBase &log) = 0;
    virtual void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log) = 0;
    virtual void logSocketOptions(LogBase &log) = 0;

    // ---- What only a secure channel has ----
    // The saved session of the last handshake (a TlsSessionInfo); false without one.
    virtual bool getSslSessionInfo(void *sessionInfo);
    // The peer's certificates; a plain stream logs "Connection is not SSL/TLS." (verbose only).
    virtual bool getRemoteServerCerts(ExtPtrArray &certs, LogBase *log);

    // ---- What only a stream through an SSH tunnel has ----
    // The tunnel under the stream (an SSH channel, or a secure channel carried by one); null otherwise.
    virtual SshTransport *sshTransport() { return nullptr; }
    // The tunnel's channel number; 0 without a tunnel.
    virtual int32_t sshChannelNum() { return 0; }
    // Closes the channel and hands the tunnel back to the caller (null when there is none).
    virtual SshTransport *closeSshChannel(SocketParams &params, LogBase &log);
    // Gives up the tunnel under the stream.
    virtual void closeSshTunnel(SocketParams &params, LogBase &log);
};
