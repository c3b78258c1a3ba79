// The plain TCP stream: one raw socket, forwarded to unchanged. The socket stays reachable so
// that proxy handshakes can run on it and a secure channel can take it over.
#pragma once
#include "net/OrvaneSocket.h"
#include "net/StreamTransport.h"

class TcpTransport final : public StreamTransport {
public:
    TcpTransport() = default;
    TcpTransport(const TcpTransport &) = delete;
    TcpTransport &operator=(const TcpTransport &) = delete;

    OrvaneSocket &socket() { return m_socket; }

    TransportKind kind() const override { return TransportKind::Tcp; }

    bool receive(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log) override;
    bool waitForData(SocketParams &params, LogBase &log) override;

    // Chunks are capped at the socket's limit.
    bool send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
              uint32_t &sent, SocketParams &params, LogBase &log) override;
    bool sendBuffer(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs, uint32_t &sent,
                    SocketParams &params, LogBase &log) override;

    // A receive peek: a peer's close counts as not connected.
    bool isConnected(bool checkChannel, LogBase &log) override;
    // Abortive closes without the shutdown and drain.
    bool close(const StreamClose &how, LogBase &log) override;
    bool isInvalidSocket() override { return m_socket.isInvalidSocket(); }
    OrvaneSocket *underlyingSocket() override { return &m_socket; }

    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log) override;
    bool setKeepAlive(bool on) override { return m_socket.setKeepAlive(on); }
    void setTcpNoDelay(bool on, LogBase &log) override { m_socket.setTcpNoDelay(on, log); }
    void setSoRcvBuf(uint32_t size, LogBase &log) override { m_socket.setSoRcvBuf(size, log); }
    void setSoSndBuf(uint32_t size, LogBase &log) override { m_socket.setSoSndBuf(size, log); }
    void setMaxRecvBandwidth(uint32_t bytesPerSec) override { m_socket.setMaxRecvBandwidth(bytesPerSec); }
    void setMaxSendBandwidth(uint32_t bytesPerSec) override { m_socket.setMaxSendBandwidth(bytesPerSec); }
    void setBulkSendBehavior(bool on, bool earlyPacing) override { m_socket.setBulkSendBehavior(on, earlyPacing); }
    void setPerfMonEnabled(bool on) override { m_socket.m_rateMonitoring = on; }
    void beginPerformanceChunk(bool receive, LogBase &log) override { m_socket.beginPerformanceChunk(receive, log); }
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log) override
    {
        m_socket.endPerformanceChunk(receive, pm, log);
    }
    void logSocketOptions(LogBase &log) override { m_socket.logSocketOptions(log); }

private:
    OrvaneSocket m_socket;
};
