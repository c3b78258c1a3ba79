// The library's own TLS channel: what a connection holds when its transport is TLS. It joins
// one endpoint (a raw socket or a tunnel connection) with one TLS engine and offers the ways to
// establish a channel, application-data send and receive, shutdown with close-notify, a forced
// close and the socket-option forwarders.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "net/TlsChannel.h"
#include "net/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

class LogBase;
class OrvaneSocket;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTransport;
class CertChainHolder;
class ExtPtrArray;
class TlsSessionInfo;
class _clsTls;

// Tests of the connect retry rules install this to choose the connect-fail code of each client
// handshake attempt; while one is installed no handshake is run.
class TlsHandshakeObserver {
public:
    virtual ~TlsHandshakeObserver() = default;
    // The connect-fail code of this attempt (0: none).
    virtual uint32_t onHandshakeAttempt(const _clsTls &settings, bool tls13Enabled) = 0;
};

// Returns the observer that was installed before; null removes it.
TlsHandshakeObserver *setTlsHandshakeObserver(TlsHandshakeObserver *observer);

class SChannelOrvane : public OrvaneObject, public TlsChannel {
public:
    // Teardown wait of the establishing calls, the forced close and the destructor.
    static constexpr uint32_t kTeardownWaitMs = 300;

    SChannelOrvane();
    ~SChannelOrvane() override;
    SChannelOrvane(const SChannelOrvane &) = delete;
    SChannelOrvane &operator=(const SChannelOrvane &) = delete;

    uint32_t heapSize() const override { return 0; }

    // ---- Establishing a channel ----
    bool connectImplicitSsl(const orvane::StringBuffer &host, uint32_t port, _clsTls &settings, uint32_t idleMs,
                            SocketParams &params, LogBase &log) override;
    bool connectThroughSshTunnel(const orvane::StringBuffer &host, _clsTls &settings, Socket2 &tunnel, uint32_t idleMs,
                                 SocketParams &params, LogBase &log) override;
    // Takes the connected socket over, then runs the client handshake (the server handshake for
    // an accepted socket).
    bool convertToTls(const orvane::StringBuffer &host, _clsTls &settings, OrvaneSocket &socket, uint32_t idleMs,
                      SocketParams &params, LogBase &log) override;
    // The chain (certificate 0 with its private key) an accepted socket is served with; the
    // channel keeps a reference. Null removes it.
    bool setServerChain(CertChainHolder *chain, LogBase &log) { return m_tls.setServerChain(chain, log); }
    // A DN text a client certificate's root must carry; the first makes the server ask for, and
    // require, a client certificate.
    bool addAcceptableClientCaDn(const char *dn) { return m_tls.addAcceptableClientCaDn(dn); }
    bool isTls13Enabled() const override { return m_tls.isTls13Allowed(); }
    void setTls13Enabled(bool on) override { m_tls.setTls13Enabled(on); }
    void setFallbackRetry(bool on) override { m_tls.setFallbackRetry(on); }
    // Terminates the endpoint with a 300 ms wait and resets the engine.
    void forceClose(LogBase &log, bool quick) override;

    // ---- Data and closing ----
    // A null pointer or length 0 succeeds at once with 0 sent.
    bool scSendBytes(const unsigned char *data, uint32_t n, uint32_t idleMs, uint32_t &sent, LogBase &log,
                     SocketParams &params);
    // Appends what one TLS read yields.
    bool scReceiveBytes(DataBuffer &out, uint32_t idleMs, bool returnAfterRenegotiation, bool &renegotiated,
                        SocketParams &params, LogBase &log, bool &closeNotifyReceived);
    // True unless a close-notify was expected and did not arrive.
    bool shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t waitMs, LogBase &log, ProgressMonitor *pm);
    // The DER of the server's first certificate of the current connection (null without one).
    const DataBuffer *serverCertDer() const { return m_serverCertDer.getSize() ? &m_serverCertDer : nullptr; }
    // Whether the last client handshake's server chain was verified.
    bool serverCertVerified() const { return m_serverCertVerified; }
    // Whether the last client handshake resumed a saved session.
    bool wasSessionReused() const { return m_tls.wasSessionReused(); }
    void checkObjectValidity() { m_tls.checkObjectValidity(); }

    // ---- The stream a connection sees ----
    // One TLS read's worth is appended; maxBytes does not apply.
    bool receive(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log) override;
    bool send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
              uint32_t &sent, SocketParams &params, LogBase &log) override;
    bool waitForData(SocketParams &params, LogBase &log) override { return m_endpoint.waitForData(params, log); }
    bool isRenegotiating() const override { return m_tls.isRenegotiating(); }
    bool isConnected(bool checkChannel, LogBase &log) override;
    bool close(const StreamClose &how, LogBase &log) override;
    bool isInvalidSocket() override { return m_endpoint.isInvalidSocket(); }
    OrvaneSocket *underlyingSocket() override { return m_endpoint.getUnderlyingSocket(); }
    bool getSslSessionInfo(void *sessionInfo) override;
    bool getRemoteServerCerts(ExtPtrArray &certs, LogBase *log) override;

    // ---- The SSH tunnel under the channel ----
    SshTransport *sshTransport() override { return m_endpoint.getSshTransport(); }
    int32_t sshChannelNum() override { return m_endpoint.getSshChannelNum(); }
    SshTransport *closeSshChannel(SocketParams &params, LogBase &log) override;
    void closeSshTunnel(SocketParams &params, LogBase &log) override;
    bool isSshTunnel() const { return m_endpoint.isSshTunnel(); }

    // ---- Forwarders to the endpoint ----
    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log) override;
    bool setKeepAlive(bool on) override { return m_endpoint.setKeepAlive(on); }
    void setPerfMonEnabled(bool on) override { m_endpoint.setPerfMonEnabled(on); }
    void setMaxRecvBandwidth(uint32_t bytesPerSec) override { m_endpoint.setMaxRecvBandwidth(bytesPerSec); }
    void setMaxSendBandwidth(uint32_t bytesPerSec) override { m_endpoint.setMaxSendBandwidth(bytesPerSec); }
    void beginPerformanceChunk(bool receive, LogBase &log) override;
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log) override;
    void setBulkSendBehavior(bool on, bool earlyPacing) override;
    void logSocketOptions(LogBase &log) override;
    void setTcpNoDelay(bool on, LogBase &log) override;
    void setSoRcvBuf(uint32_t size, LogBase &log) override;
    void setSoSndBuf(uint32_t size, LogBase &log) override;

    // The engine and the endpoint, for the connection's own queries and for tests.
    TlsProtocol &engine() { return m_tls; }
    TlsEndpoint &endpoint() { return m_endpoint; }

private:
    // What every establishing call does first: forget the server certificate, close the old
    // connection, reset the engine.
    void prepare(LogBase &log);
    enum EstablishingCall { kConvert = 0, kTunnel = 1, kImplicit = 2 };
    // The client handshake, then the kept server certificate and its check.
    bool clientHandshakeAndChecks(EstablishingCall call, const orvane::StringBuffer &host, _clsTls &settings,
                                  uint32_t idleMs, SocketParams &params, LogBase &log);
    bool runClientHandshake(const orvane::StringBuffer &host, _clsTls &settings, uint32_t idleMs, SocketParams &params,
                            LogBase &log);
    // The server certificate kept after a client handshake.
    void keepServerCert();
    // True when verification was not asked for, or the chain verified and names the host.
    bool checkServerCert(const orvane::StringBuffer &host, _clsTls &settings, SocketParams &params, LogBase &log);
    // validateCerts on the received list with the settings' system certificates.
    bool validateServerCerts(_clsTls &settings, LogBase &log);
    // True when no requirement name and value are set, or the server certificate meets them.
    bool checkServerCertRequirement(_clsTls &settings, SocketParams &params, LogBase &log);
    static void reportHandshake(SocketParams &params, const char *value);

    TlsEndpoint m_endpoint;
    TlsProtocol m_tls;
    bool m_serverCertVerified = false;
    DataBuffer m_serverCertDer;
};
