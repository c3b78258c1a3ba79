// The TLS channel a connection embeds. The TLS protocol is not built yet: every handshake fails
// with "TLS is not built yet." and the channel never reports itself connected, so a connection
// never runs over it. The interface is the one the connection and its set-up drive.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;
class OrvaneSocket;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTransport;
class DataBuffer;
class _clsTls;

// Tests of the connect retry rules install this to observe each handshake attempt and choose
// its connect-fail code. An attempt never succeeds through it.
class TlsHandshakeObserver {
public:
    virtual ~TlsHandshakeObserver() = default;
    // The connect-fail code of this attempt (0: none).
    virtual uint32_t onHandshakeAttempt(const _clsTls &settings, bool tls13Enabled) = 0;
};

// Returns the observer that was installed before; null removes it.
TlsHandshakeObserver *setTlsHandshakeObserver(TlsHandshakeObserver *observer);

class SChannelOrvane {
public:
    SChannelOrvane() = default;
    SChannelOrvane(const SChannelOrvane &) = delete;
    SChannelOrvane &operator=(const SChannelOrvane &) = delete;

    bool connectImplicitSsl(const orvane::StringBuffer &host, uint32_t port, _clsTls &settings, uint32_t waitMs,
                            SocketParams &params, LogBase &log);
    bool connectThroughSshTunnel(const orvane::StringBuffer &host, _clsTls &settings, Socket2 &carrier, uint32_t waitMs,
                                 SocketParams &params, LogBase &log);
    bool convertToTls(const orvane::StringBuffer &host, _clsTls &settings, OrvaneSocket &socket, uint32_t waitMs,
                      SocketParams &params, LogBase &log);

    bool isTls13Enabled() const { return m_tls13Enabled; }
    void setTls13Enabled(bool on) { m_tls13Enabled = on; }

    void forceClose(LogBase &log, bool flag);
    bool shutdownChannel(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, LogBase &log,
                         ProgressMonitor *pm);
    bool scReceiveBytes(DataBuffer &out, uint32_t waitMs, SocketParams &params, LogBase &log);
    bool scSendBytes(const unsigned char *data, uint32_t n, uint32_t waitMs, uint32_t &sent, LogBase &log,
                     SocketParams &params);
    bool isRenegotiating() const { return false; }
    bool isConnected() const { return false; }
    bool waitForData(SocketParams &params, LogBase &log);

    SshTransport *getSshTransport() const { return nullptr; }
    int32_t getSshChannelNum() const { return 0; }
    bool isSshTunnel() const { return false; }
    // Without a tunnel under the channel there is no transport to hand back.
    SshTransport *sshTlsCloseChannel(SocketParams &params, LogBase &log);
    void sshTlsCloseTunnel(SocketParams &params, LogBase &log);

    OrvaneSocket *getUnderlyingSocket() { return nullptr; }
    bool isInvalidSocket() const { return true; }

private:
    bool m_tls13Enabled = true;
};
