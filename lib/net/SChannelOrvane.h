// The TLS channel before the TLS protocol exists: every handshake fails with "TLS is not built
// yet." and the channel never reports itself connected, so a connection never runs over it.
// The TLS layer replaces this file with the real channel behind the same interface.
#pragma once
#include <cstdint>

#include "net/TlsChannel.h"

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

class SChannelOrvane final : public TlsChannel {
public:
    SChannelOrvane() = default;
    SChannelOrvane(const SChannelOrvane &) = delete;
    SChannelOrvane &operator=(const SChannelOrvane &) = delete;

    bool connectImplicitSsl(const orvane::StringBuffer &host, uint32_t port, _clsTls &settings, uint32_t waitMs,
                            SocketParams &params, LogBase &log) override;
    bool connectThroughSshTunnel(const orvane::StringBuffer &host, _clsTls &settings, Socket2 &carrier,
                                 uint32_t waitMs, SocketParams &params, LogBase &log) override;
    bool convertToTls(const orvane::StringBuffer &host, _clsTls &settings, OrvaneSocket &socket, uint32_t waitMs,
                      SocketParams &params, LogBase &log) override;
    bool isTls13Enabled() const override { return m_tls13Enabled; }
    void setTls13Enabled(bool on) override { m_tls13Enabled = on; }
    void forceClose(LogBase &, bool) override {}

    bool receive(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log) override;
    bool waitForData(SocketParams &, LogBase &) override { return false; }
    bool send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
              uint32_t &sent, SocketParams &params, LogBase &log) override;
    bool isConnected(bool, LogBase &) override { return false; }
    // Nothing to tear down.
    bool close(const StreamClose &, LogBase &) override { return true; }
    bool isInvalidSocket() override { return true; }
    OrvaneSocket *underlyingSocket() override { return nullptr; }

    // No socket under the channel: the options do nothing.
    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log) override;
    bool setKeepAlive(bool) override { return false; }
    void setTcpNoDelay(bool, LogBase &) override {}
    void setSoRcvBuf(uint32_t, LogBase &) override {}
    void setSoSndBuf(uint32_t, LogBase &) override {}
    void setMaxRecvBandwidth(uint32_t) override {}
    void setMaxSendBandwidth(uint32_t) override {}
    void setBulkSendBehavior(bool, bool) override {}
    void setPerfMonEnabled(bool) override {}
    void beginPerformanceChunk(bool, LogBase &) override {}
    void endPerformanceChunk(bool, ProgressMonitor *, LogBase &) override {}
    void logSocketOptions(LogBase &) override {}

private:
    bool m_tls13Enabled = true;
};
