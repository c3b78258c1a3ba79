// The byte pipe under a TLS channel: a raw TCP socket it owns, or a tunnel connection that
// carries an SSH channel. Reads are exact-length (tunnel surplus is kept for the next read);
// a use count lets calls run in parallel while a teardown waits for them to leave.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

class LogBase;
class OrvaneSocket;
class ProgressMonitor;
class SocketParams;
class Socket2;
class SshTransport;

class TlsEndpoint : public UseCountedObject {
public:
    // Teardown waits this many steps of kTeardownStepMs for calls in progress.
    static constexpr uint32_t kTeardownSteps = 500;
    static constexpr uint32_t kTeardownStepMs = 20;
    // A no-wait receive is passed on with this timeout.
    static constexpr uint32_t kNoWaitPollMs = 5;
    static constexpr uint32_t kTunnelReadStep = 4096;
    static constexpr uint32_t kTunnelReadSlack = 1024;

    TlsEndpoint() = default;
    ~TlsEndpoint() override;
    TlsEndpoint(const TlsEndpoint &) = delete;
    TlsEndpoint &operator=(const TlsEndpoint &) = delete;

    // ---- The socket under the endpoint ----
    // The raw socket (the tunnel's, else a new one that the endpoint keeps), with the use
    // count raised; give it back with releaseSocket. Null only when memory runs out.
    OrvaneSocket *acquireSocket();
    void releaseSocket();
    // As acquireSocket, without the lock and the use count.
    OrvaneSocket *getUnderlyingSocket();
    bool isSshTunnel() const { return m_tunnel != nullptr; }
    // Teardown, then one reference to the tunnel (null: no tunnel).
    void setSshTunnel(Socket2 *tunnel);
    // Waits (up to 500 x 20 ms) for calls in progress, then frees the transports.
    void releaseTransports();

    // ---- Forwarded socket operations ----
    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log);
    bool setKeepAlive(bool on);
    bool setTcpNoDelay(bool on, LogBase &log);
    void setMaxRecvBandwidth(uint32_t bytesPerSec);
    void setMaxSendBandwidth(uint32_t bytesPerSec);
    void setPerfMonEnabled(bool on);
    bool isInvalidSocket();
    bool isConnected(LogBase &log);
    bool waitForData(SocketParams &params, LogBase &log);
    int32_t getSshChannelNum();
    SshTransport *getSshTransport();
    bool sendFinOnly(LogBase &log);
    uint32_t pendingBytes() const { return m_pending.getSize(); }

    // ---- Data ----
    bool sendBytes(const DataBuffer &data, bool callerFlag, uint32_t idleMs, uint32_t &sent, LogBase &log,
                   SocketParams &params);
    // Appends exactly n bytes unless the read fails; received is how much the buffer grew.
    // A timeout of 0xabcd0123 does not wait.
    bool receiveN(uint32_t n, DataBuffer &out, uint32_t timeoutMs, SocketParams &params, LogBase &log,
                  uint32_t &received);
    bool recvToBuffer(unsigned char *mem, uint32_t &len, bool noWait, uint32_t timeoutMs, SocketParams &params,
                      LogBase &log);
    // Closes the connection (the raw socket object stays for reuse) and drops pending bytes.
    void terminateEndpoint(uint32_t waitMs, ProgressMonitor *pm, LogBase &log, bool quick);

    // ---- The SSH tunnel ----
    SshTransport *sshTlsEndpointCloseChannel(SocketParams &params, LogBase &log);
    bool sshTlsEndpointCloseTunnel(SocketParams &params, LogBase &log);

private:
    bool readNFromTunnel(uint32_t n, DataBuffer &out, bool noWait, uint32_t timeoutMs, SocketParams &params,
                         LogBase &log);

    DataBuffer m_pending;
    Socket2 *m_tunnel = nullptr;  // one reference
    OrvaneSocket *m_rawSocket = nullptr;  // owned
    DataBuffer m_recvScratch;
    DataBuffer m_splitScratch;
};
