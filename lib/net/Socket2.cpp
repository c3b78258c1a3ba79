// The connection object: receive steps, sends, the connected test, closing and the option
// forwarders, each handed to the active stream.
#include "net/Socket2.h"

#include <algorithm>
#include <new>

#include "foundation/LogBase.h"
#include "net/ssh/SshReadParams.h"
#include "net/ssh/SshTransport.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {
constexpr uint32_t kQuietCloseMaxMs = 100;
constexpr uint32_t kDestroyCloseMs = 60;
constexpr uint32_t kRenegotiationSleepMs = 10;
constexpr uint32_t kPartialRetryMaxWaitMs = 1499;
}  // namespace

void logInvalidSocketParams(LogBase &log)
{
    log.logError("Internal error: Socket/IO params not valid. Please report this to the library's maintainers.");
}

Socket2 *Socket2::createNewSocket2()
{
    Socket2 *s = new (std::nothrow) Socket2();
    if (s == nullptr)
        return nullptr;
    s->m_tls.reset(newTlsChannel());
    if (!s->m_tls) {
        delete s;
        return nullptr;
    }
    return s;
}

Socket2::~Socket2()
{
    if (!isValidObject())
        return;
    LogNull log;
    sockClose(true, false, kDestroyCloseMs, log, nullptr, false);
    if (m_ssh.hasTransport()) {
        SshChannelPool &pool = m_ssh.sshTransport()->channelPool();
        pool.checkForClosedChannels(log);
        if (m_ssh.channel() != -1)
            pool.releaseChannel(m_ssh.channel());
    }
    m_ssh.release();
}

StreamTransport *Socket2::stream()
{
    if (m_ssh.hasTransport())
        return &m_ssh;
    if (m_kind == TransportKind::Tls)
        return m_tls.get();
    return &m_tcp;
}

// ---------------------------------------------------------------- receiving

bool Socket2::receiveStep(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(&m_recvLock);
    params.initFlags();
    StreamTransport *s = stream();
    const bool ok = s->receive(buf, maxBytes, waitMs, params, log);
    // The channel's end (or the server's) gave up the tunnel.
    if (s == &m_ssh && !m_ssh.hasTransport())
        useTcp();
    return ok;
}

bool Socket2::receiveBytes(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    return receiveStep(buf, maxBytes, waitMs, params, log);
}

bool Socket2::receiveAtLeastNBytes(DataBuffer &buf, uint32_t minSize, uint32_t maxPerStep, uint32_t waitMs,
                                   SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    while (buf.getSize() < minSize)
        if (!receiveStep(buf, maxPerStep, waitMs, params, log))
            return false;
    return true;
}

bool Socket2::pushBackBytes(const unsigned char *bytes, uint32_t n)
{
    if (!isValidObject())
        return false;
    CritSecExitor lock(&m_pushbackLock);
    return m_pushback.append(bytes, n);
}

void Socket2::clearPushback()
{
    CritSecExitor lock(&m_pushbackLock);
    m_pushback.clear();
}

bool Socket2::rumReceiveBytes(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, bool &eof, _ovIoParams &ioParams,
                              LogBase &log)
{
    eof = false;
    if (!isValidObject())
        return false;
    if (!ioParams.isSocketParams()) {
        logInvalidSocketParams(log);
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(ioParams);
    if (waitMs == 0) {
        if (!waitForData(params, log))
            return false;
        waitMs = kSocket2DefaultWaitMs;
    }
    const uint32_t before = buf.getSize();
    bool ok = receiveStep(buf, maxBytes, waitMs, params, log);
    if (!ok)
        return false;
    if (buf.getSize() == before) {
        // A transport may report success without bytes (an SSH window adjust); keep trying
        // until the wait has passed.
        const uint32_t start = getTickCount();
        while (ok && buf.getSize() == before) {
            ok = receiveStep(buf, maxBytes, waitMs, params, log);
            const uint32_t now = getTickCount();
            if (now < start)
                return false;
            if (buf.getSize() == before && now - start >= waitMs) {
                log.logError("Timed out......");
                params.m_timedOut = 1;
                return false;
            }
        }
    }
    eof = params.isSshChannelEof();
    return ok;
}

bool Socket2::receiveMore(DataBuffer &out, uint32_t maxBytes, uint32_t timeoutMs, bool &eof, SocketParams &params,
                          LogBase &log)
{
    return rumReceiveBytes(out, maxBytes, timeoutMs, eof, params, log);
}

bool Socket2::readSourceChunk(unsigned char *dest, uint32_t max, uint32_t &numRead, bool &eof, _ovIoParams &ioParams,
                              uint32_t timeoutMs, LogBase &log)
{
    if (!isValidObject())
        return false;
    if (!ioParams.isSocketParams()) {
        logInvalidSocketParams(log);
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(ioParams);
    eof = false;
    numRead = 0;
    if (dest == nullptr || max == 0)
        return false;
    CritSecExitor lock(&m_recvLock);
    while (m_readAhead.getSize() == 0) {
        if (!receiveStep(m_readAhead, kSocket2ReadStep, timeoutMs, params, log)) {
            params.logSocketResults("receiveBytesFailure", log);
            log.logDataUint32("numBytesInBufferAfterFail", m_readAhead.getSize());
            eof = true;
            return false;
        }
    }
    const uint32_t n = std::min(max, m_readAhead.getSize());
    std::copy(m_readAhead.getData(), m_readAhead.getData() + n, dest);
    if (n == m_readAhead.getSize())
        m_readAhead.clear();
    else
        m_readAhead.removeHead(n);
    numRead = n;
    eof = params.hasAnyFailure();
    return true;
}

bool Socket2::readSourceDb(DataBuffer &dest, bool &eof, _ovIoParams &ioParams, uint32_t, uint32_t timeoutMs,
                           LogBase &log)
{
    if (!isValidObject())
        return false;
    if (!ioParams.isSocketParams()) {
        logInvalidSocketParams(log);
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(ioParams);
    eof = false;
    CritSecExitor lock(&m_recvLock);
    if (m_readAhead.getSize() != 0) {
        const bool ok = dest.append(m_readAhead.getData(), m_readAhead.getSize());
        m_readAhead.clear();
        return ok;
    }
    const uint32_t before = dest.getSize();
    while (dest.getSize() == before) {
        if (!receiveStep(dest, kSocket2ReadStep, timeoutMs, params, log)) {
            if (log.m_verbose)
                params.logSocketResults("_readSourceDb", log);
            eof = true;
            return false;
        }
    }
    return true;
}

bool Socket2::endOfStream()
{
    LogNull log;
    return !isSock2Connected(true, log);
}

// ---------------------------------------------------------------- sending

bool Socket2::waitForRenegotiation(uint32_t waitMs, SocketParams &params, LogBase &log)
{
    if (!stream()->isRenegotiating())
        return true;
    uint32_t budget = waitMs == kNoWaitTimeoutMs ? 0 : waitMs == 0 ? kDefaultSendTimeoutMs : waitMs;
    do {
        const uint32_t nap = std::min(budget, kRenegotiationSleepMs);
        sleepMs(nap);
        budget -= nap;
        if (budget == 0) {
            log.logError("Timeout waiting for another thread to finish renegotiation.");
            return false;
        }
        if (params.checkAbortAndHeartbeat(log)) {
            log.logError("Application aborted while waiting for another thread to finish renegotiation.");
            return false;
        }
    } while (stream()->isRenegotiating());
    return true;
}

bool Socket2::sendStep(const unsigned char *data, uint32_t count, const DataBuffer *db, uint32_t chunkSize, bool noWait,
                       uint32_t waitMs, uint32_t &sent, const char *abortText, LogBase &log, SocketParams &params)
{
    sent = 0;
    if (!isValidObject())
        return false;
    params.m_transportKind = static_cast<uint32_t>(m_kind);
    bool ok;
    {
        StreamTransport *s = stream();
        CritSecExitor lock(s->sendsExcludeReceives() ? &m_recvLock : &m_sendLock);
        ok = waitForRenegotiation(waitMs, params, log) &&
             (db ? s->sendBuffer(*db, chunkSize, noWait, waitMs, sent, params, log)
                 : s->send(data, count, chunkSize, noWait, waitMs, sent, params, log));
    }
    if (!ok)
        return false;
    ProgressMonitor *pm = params.m_progressMonitor;
    if (pm && pm->abortCheck(log)) {
        log.logError(abortText);
        return false;
    }
    return true;
}

bool Socket2::sendBytes2(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                         uint32_t &sent, LogBase &log, SocketParams &params)
{
    return sendStep(data, count, nullptr, chunkSize, noWait, waitMs, sent, "Socket SendBytes2 aborted by application.",
                    log, params);
}

bool Socket2::sendBytes(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs, uint32_t &sent,
                        LogBase &log, SocketParams &params)
{
    return sendStep(db.getData(), db.getSize(), &db, chunkSize, noWait, waitMs, sent,
                    "Socket SendBytes aborted by application.", log, params);
}

bool Socket2::sendBytesReportPartial(const unsigned char *data, uint32_t count, uint32_t chunkSize, uint32_t waitMs,
                                     LogBase &log, SocketParams &params)
{
    uint32_t sent = 0;
    const bool ok = sendBytes2(data, count, chunkSize, false, waitMs, sent, log, params);
    if (!ok && sent > 0 && params.hasOnlyTimeout()) {
        log.logError("Timeout after partial send.");
        log.logDataUint32("numBytesSent", sent);
        log.logDataUint32("numBytesUnsent", count - sent);
    }
    return ok;
}

bool Socket2::outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &ioParams, LogBase &log)
{
    if (!isValidObject())
        return false;
    if (!ioParams.isSocketParams()) {
        logInvalidSocketParams(log);
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(ioParams);
    uint32_t sent = 0;
    bool ok = sendBytes2(data, n, kSocket2ReadStep, false, m_waitLimitMs, sent, log, params);
    // A short wait limit may cut a large write: one more try for the rest.
    if (!ok && sent > 0 && sent < n && params.hasOnlyTimeout() && m_waitLimitMs >= 1 &&
        m_waitLimitMs <= kPartialRetryMaxWaitMs) {
        uint32_t more = 0;
        ok = sendBytes2(data + sent, n - sent, kSocket2ReadStep, false, m_waitLimitMs, more, log, params);
    }
    return ok;
}

// ---------------------------------------------------------------- state and closing

bool Socket2::isSock2Connected(bool checkChannel, LogBase &log)
{
    if (!isValidObject())
        return false;
    if (m_ssh.hasTransport() || m_kind != TransportKind::Tls)
        return stream()->isConnected(checkChannel, log);
    // TLS through a tunnel: the tunnel's state decides.
    if (SshTransport *t = m_tls->sshTransport())
        return sshTunnelConnected(*t, m_tls->sshChannelNum(), checkChannel, log);
    return m_tls->isConnected(checkChannel, log);
}

bool Socket2::sockClose(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, LogBase &log, ProgressMonitor *pm,
                        bool abortive)
{
    if (!isValidObject())
        return false;
    // Through a tunnel, closing a connection closes its channel and keeps the tunnel.
    if (getSshTransport() != nullptr) {
        SocketParams params(pm);
        return sshCloseChannel(params, log);
    }
    StreamClose how;
    how.forceShutdown = forceShutdown;
    how.sendCloseNotify = sendCloseNotify;
    how.abortive = abortive;
    how.maxWaitMs = maxWaitMs;
    how.pm = pm;
    return stream()->close(how, log);
}

void Socket2::sockCloseQuiet(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor *pm)
{
    LogNull log;
    sockClose(forceShutdown, sendCloseNotify, std::min(maxWaitMs, kQuietCloseMaxMs), log, pm, false);
}

bool Socket2::waitForData(SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    return stream()->waitForData(params, log);
}

bool Socket2::isInvalidSocket() { return stream()->isInvalidSocket(); }

OrvaneSocket *Socket2::getUnderlyingSocket() { return stream()->underlyingSocket(); }

void Socket2::setMaxWaitMs(uint32_t ms)
{
    if (SshTransport *t = getSshTransport())
        t->setIdleTimeoutMs(ms);
    m_waitLimitMs = ms;
}

bool Socket2::getSslSessionInfo(void *sessionInfo) { return stream()->getSslSessionInfo(sessionInfo); }

bool Socket2::getRemoteServerCerts(ExtPtrArray &certs, LogBase *log)
{
    return stream()->getRemoteServerCerts(certs, log);
}

// ---------------------------------------------------------------- SSH tunnel

SshTransport *Socket2::getSshTransport()
{
    if (m_ssh.hasTransport())
        return m_ssh.sshTransport();
    return m_kind == TransportKind::Tls ? m_tls->sshTransport() : nullptr;
}

int32_t Socket2::getSshChannelNum()
{
    if (m_ssh.hasTransport())
        return m_ssh.channel();
    return m_kind == TransportKind::Tls ? m_tls->sshChannelNum() : 0;
}

SshTransport *Socket2::takeSshTransport() { return m_ssh.take(); }

void Socket2::setSshTunnel(SshTransport *transport, int32_t channelNum)
{
    m_ssh.adopt(transport, channelNum);
    m_kind = m_ssh.hasTransport() ? TransportKind::SshChannel : TransportKind::Tcp;
}

void Socket2::dropSshTunnel()
{
    m_ssh.release();
    useTcp();
}

void Socket2::releaseSshTransport(SocketParams &params, LogBase &log)
{
    if (m_ssh.hasTransport() && m_ssh.sshTransport()->getRefCount() == 1) {
        SshTransport *t = m_ssh.sshTransport();
        if (t->isOpen())  // an ended connection already said why, or cannot say anything
            t->sendDisconnect(params, log);
        t->forceClose(log);
    }
    m_ssh.release();
}

// ---------------------------------------------------------------- forwarded options

bool Socket2::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    return stream()->getSockName(addr, port, log);
}

bool Socket2::setKeepAlive(bool on) { return stream()->setKeepAlive(on); }

void Socket2::beginPerformanceChunk(bool receive, LogBase &log) { stream()->beginPerformanceChunk(receive, log); }

void Socket2::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    stream()->endPerformanceChunk(receive, pm, log);
}

void Socket2::logSocketOptions(LogBase &log) { stream()->logSocketOptions(log); }

void Socket2::setBulkSendBehavior(bool on, bool earlyPacing) { stream()->setBulkSendBehavior(on, earlyPacing); }

void Socket2::setMaxRecvBandwidth(uint32_t bytesPerSec) { stream()->setMaxRecvBandwidth(bytesPerSec); }

void Socket2::setMaxSendBandwidth(uint32_t bytesPerSec) { stream()->setMaxSendBandwidth(bytesPerSec); }

void Socket2::setTcpNoDelay(bool on, LogBase &log)
{
    m_tcpNoDelay = on;
    stream()->setTcpNoDelay(on, log);
}

void Socket2::setSoRcvBuf(uint32_t size, LogBase &log)
{
    if (size != 0)
        stream()->setSoRcvBuf(size, log);
}

void Socket2::setSoSndBuf(uint32_t size, LogBase &log)
{
    if (size != 0)
        stream()->setSoSndBuf(size, log);
}

// The embedded TCP socket's switch is set whichever stream is active.
void Socket2::setPerfMonEnabled(bool on)
{
    m_tcp.setPerfMonEnabled(on);
    stream()->setPerfMonEnabled(on);
}
