// The stream of a connection that runs over a channel of an SSH tunnel: holds one reference to
// the transport and the client channel number (-1 while no channel is open). Receives and sends
// go through the transport's channel operations; socket options go to the transport's socket.
#pragma once
#include <cstdint>

#include "net/StreamTransport.h"

class SshReadParams;

// The connected test of a tunnel: the transport's connection, then (checkChannel) a channel
// number other than 0.
bool sshTunnelConnected(SshTransport &t, int32_t channelNum, bool checkChannel, LogBase &log);

class SshChannelStream final : public StreamTransport {
public:
    SshChannelStream() = default;
    ~SshChannelStream() override;
    SshChannelStream(const SshChannelStream &) = delete;
    SshChannelStream &operator=(const SshChannelStream &) = delete;

    TransportKind kind() const override { return TransportKind::SshChannel; }

    // A transport whose validity tag does not match counts as absent.
    bool hasTransport() const;
    // Takes over the caller's reference (a different one held before is released).
    void adopt(SshTransport *transport, int32_t channelNum);
    // Hands the reference to the caller and forgets it; the channel becomes -1.
    SshTransport *take();
    // Releases the reference; the channel becomes -1.
    void release();
    int32_t channel() const { return m_channel; }
    void setChannel(int32_t num) { m_channel = num; }
    // The read parameters of a channel operation: the channel, the idle limit from a caller's
    // wait (0 no wait, kNoWaitTimeoutMs no wait, 0 the long default) and the total limit.
    void fillReadParams(SshReadParams &rp, uint32_t waitMs, bool noWait) const;

    // One read of channel data or of the channel's other messages. When the channel's CLOSE,
    // the server's DISCONNECT or the channel's loss ends the read, the tunnel is released
    // (hasTransport() is then false and the connection falls back to TCP).
    bool receive(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log) override;
    bool waitForData(SocketParams &params, LogBase &log) override;
    // send sets the tunnel's idle limit to the wait; sendBuffer leaves it.
    bool send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
              uint32_t &sent, SocketParams &params, LogBase &log) override;
    bool sendBuffer(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs, uint32_t &sent,
                    SocketParams &params, LogBase &log) override;
    bool sendsExcludeReceives() const override { return true; }

    bool isConnected(bool checkChannel, LogBase &log) override;
    // Closes the channel (the tunnel stays).
    bool close(const StreamClose &how, LogBase &log) override;
    bool isInvalidSocket() override;
    OrvaneSocket *underlyingSocket() override;

    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log) override;
    bool setKeepAlive(bool on) override;
    void setTcpNoDelay(bool on, LogBase &log) override;
    void setSoRcvBuf(uint32_t size, LogBase &log) override;
    void setSoSndBuf(uint32_t size, LogBase &log) override;
    void setMaxRecvBandwidth(uint32_t bytesPerSec) override;
    void setMaxSendBandwidth(uint32_t bytesPerSec) override;
    void setBulkSendBehavior(bool on, bool earlyPacing) override;
    void setPerfMonEnabled(bool on) override;
    void beginPerformanceChunk(bool receive, LogBase &log) override;
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log) override;
    void logSocketOptions(LogBase &log) override;

    SshTransport *sshTransport() override { return hasTransport() ? m_transport : nullptr; }
    int32_t sshChannelNum() override { return m_channel; }

private:
    bool sendWith(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                  bool setIdle, uint32_t &sent, SocketParams &params, LogBase &log);

    SshTransport *m_transport = nullptr;  // one reference when set
    int32_t m_channel = -1;
};
