// A connection's stream over an SSH channel: the transport's channel reads and sends, and the
// socket options of the transport's TCP socket.
#include "net/SshChannelStream.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "net/ssh/SshReadParams.h"
#include "net/ssh/SshTransport.h"

SshChannelStream::~SshChannelStream() { release(); }

bool SshChannelStream::hasTransport() const { return m_transport && m_transport->m_refTag == kRefCountedTag; }

void SshChannelStream::adopt(SshTransport *transport, int32_t channelNum)
{
    if (transport != m_transport)
        release();
    else if (transport)
        transport->decRefCount();  // the caller's reference replaces the one held
    m_transport = transport;
    m_channel = channelNum;
}

SshTransport *SshChannelStream::take()
{
    SshTransport *t = m_transport;
    m_transport = nullptr;
    m_channel = -1;
    return t;
}

void SshChannelStream::release()
{
    if (SshTransport *t = take())
        t->decRefCount();
}

void SshChannelStream::fillReadParams(SshReadParams &rp, uint32_t waitMs, bool noWait) const
{
    rp.m_channelNum = m_channel;
    rp.m_idleTimeoutMs = (noWait || waitMs == kNoWaitTimeoutMs) ? 0 : waitMs == 0 ? kDefaultSendTimeoutMs : waitMs;
    rp.m_totalTimeoutMs_wf = waitMs;
}

bool SshChannelStream::receive(DataBuffer &buf, uint32_t, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    if (!hasTransport()) {
        log.logError("No SSH connection exists.");
        return false;
    }
    if (m_channel == -1) {
        log.logError("No SSH channel for reading.");
        return false;
    }
    SshReadParams rp;
    fillReadParams(rp, waitMs, false);
    rp.m_dataPickup = &buf;
    bool ok = m_transport->readChannelData(m_channel, false, rp, params, log);
    params.m_sshChannelEof = rp.m_eofReceived;
    params.m_sshChannelClosed = rp.m_closeReceived;
    if (rp.m_eofReceived)
        log.logInfo("Received EOF on SSH channel.");
    // The whole tunnel is given up, not only the channel: the connection goes back to TCP.
    if (rp.m_closeReceived) {
        log.logInfo("Received Close on SSH channel.");
        release();
    } else if (rp.m_disconnectReceived) {
        log.logInfo("Disconnected from SSH server.");
        release();
        ok = false;
    } else if (rp.m_channelGone) {
        log.logInfo("Channel no longer exists..");
        release();
        ok = false;
    }
    return ok;
}

bool SshChannelStream::waitForData(SocketParams &params, LogBase &log)
{
    return hasTransport() && m_transport->pollIncoming(params, log);
}

bool SshChannelStream::sendWith(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait,
                                uint32_t waitMs, bool setIdle, uint32_t &sent, SocketParams &params, LogBase &log)
{
    sent = 0;
    if (!hasTransport()) {
        log.logError("No SSH connection exists.");
        return false;
    }
    SshReadParams rp;
    fillReadParams(rp, waitMs, noWait);
    if (setIdle)
        m_transport->setIdleTimeoutMs(waitMs);
    if (!m_transport->channelSendData2(m_channel, data, count, chunkSize, rp, params, log))
        return false;
    sent = count;
    return true;
}

bool SshChannelStream::send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait,
                            uint32_t waitMs, uint32_t &sent, SocketParams &params, LogBase &log)
{
    return sendWith(data, count, chunkSize, noWait, waitMs, true, sent, params, log);
}

bool SshChannelStream::sendBuffer(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                                  uint32_t &sent, SocketParams &params, LogBase &log)
{
    return sendWith(db.getData(), db.getSize(), chunkSize, noWait, waitMs, false, sent, params, log);
}

bool sshTunnelConnected(SshTransport &t, int32_t channelNum, bool checkChannel, LogBase &log)
{
    if (!t.isConnected(log)) {
        if (log.m_verbose)
            log.logInfo("SSH tunnel is not connected.");
        return false;
    }
    if (!checkChannel)
        return true;
    if (log.m_verbose)
        log.logInfo("Checking SSH channel...");
    return channelNum != 0;
}

bool SshChannelStream::isConnected(bool checkChannel, LogBase &log)
{
    return hasTransport() && sshTunnelConnected(*m_transport, m_channel, checkChannel, log);
}

bool SshChannelStream::close(const StreamClose &how, LogBase &log)
{
    if (!hasTransport() || m_channel == -1)
        return true;
    SocketParams params(how.pm);
    SshReadParams rp;
    m_transport->fillReadTimeouts(rp);
    bool disconnected = false;
    const bool ok = m_transport->closeChannel(m_channel, disconnected, rp, params, log);
    m_transport->channelPool().releaseChannel(m_channel);
    m_channel = -1;
    return ok;
}

bool SshChannelStream::isInvalidSocket() { return !hasTransport() || m_transport->isInvalidSocket(); }

OrvaneSocket *SshChannelStream::underlyingSocket()
{
    return hasTransport() ? m_transport->endpoint().getUnderlyingSocket() : nullptr;
}

bool SshChannelStream::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    return hasTransport() && m_transport->getSockName(addr, port, log);
}

bool SshChannelStream::setKeepAlive(bool on) { return hasTransport() && m_transport->setKeepAlive(on); }

void SshChannelStream::setTcpNoDelay(bool on, LogBase &log)
{
    if (hasTransport())
        m_transport->setTcpNoDelay(on, log);
}

void SshChannelStream::setMaxRecvBandwidth(uint32_t bytesPerSec)
{
    if (hasTransport())
        m_transport->setMaxRecvBandwidth(bytesPerSec);
}

void SshChannelStream::setMaxSendBandwidth(uint32_t bytesPerSec)
{
    if (hasTransport())
        m_transport->setMaxSendBandwidth(bytesPerSec);
}

void SshChannelStream::setPerfMonEnabled(bool on)
{
    if (hasTransport())
        m_transport->setPerfMonEnabled(on);
}

// The options the transport does not forward itself go to its raw socket.
void SshChannelStream::setSoRcvBuf(uint32_t size, LogBase &log)
{
    if (OrvaneSocket *s = underlyingSocket())
        s->setSoRcvBuf(size, log);
}

void SshChannelStream::setSoSndBuf(uint32_t size, LogBase &log)
{
    if (OrvaneSocket *s = underlyingSocket())
        s->setSoSndBuf(size, log);
}

void SshChannelStream::setBulkSendBehavior(bool on, bool earlyPacing)
{
    if (OrvaneSocket *s = underlyingSocket())
        s->setBulkSendBehavior(on, earlyPacing);
}

void SshChannelStream::beginPerformanceChunk(bool receive, LogBase &log)
{
    if (OrvaneSocket *s = underlyingSocket())
        s->beginPerformanceChunk(receive, log);
}

void SshChannelStream::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    if (OrvaneSocket *s = underlyingSocket())
        s->endPerformanceChunk(receive, pm, log);
}

void SshChannelStream::logSocketOptions(LogBase &log)
{
    if (OrvaneSocket *s = underlyingSocket())
        s->logSocketOptions(log);
}
