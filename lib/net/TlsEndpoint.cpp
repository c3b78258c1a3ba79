// The TLS endpoint: forwards to its raw socket or its tunnel connection, reads exact lengths,
// and counts its users so that a teardown never frees a transport under a running call.
#include "net/TlsEndpoint.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {

// Raises the use count for a scope.
class UseScope {
public:
    explicit UseScope(UseCountedObject &o) : m_o(o) { m_o.incUseCount(); }
    ~UseScope() { m_o.decUseCount(); }
    UseScope(const UseScope &) = delete;
    UseScope &operator=(const UseScope &) = delete;

private:
    UseCountedObject &m_o;
};

bool tunnelLive(Socket2 *t) { return t && t->isValidObject(); }

}  // namespace

TlsEndpoint::~TlsEndpoint()
{
    releaseTransports();
    m_pending.secureClear();
    m_recvScratch.secureClear();
    m_splitScratch.secureClear();
}

// ---------------------------------------------------------------------------------------
// The socket

OrvaneSocket *TlsEndpoint::acquireSocket()
{
    CritSecExitor lock(this);
    OrvaneSocket *s = getUnderlyingSocket();
    if (s)
        incUseCount();
    return s;
}

void TlsEndpoint::releaseSocket() { decUseCount(); }

OrvaneSocket *TlsEndpoint::getUnderlyingSocket()
{
    if (m_rawSocket)
        return m_rawSocket;
    if (tunnelLive(m_tunnel))
        return m_tunnel->getUnderlyingSocket();
    m_rawSocket = new (std::nothrow) OrvaneSocket();
    return m_rawSocket;
}

void TlsEndpoint::setSshTunnel(Socket2 *tunnel)
{
    releaseTransports();
    if (tunnel) {
        tunnel->incRefCount();
        CritSecExitor lock(this);
        m_tunnel = tunnel;
    }
}

void TlsEndpoint::releaseTransports()
{
    enterCriticalSection();
    // The use count is changed under this same lock, so leaving it lets users finish.
    for (uint32_t i = 0; i < kTeardownSteps && m_useCount != 0; ++i) {
        leaveCriticalSection();
        sleepMs(kTeardownStepMs);
        enterCriticalSection();
    }
    if (m_useCount != 0) {
        // A call is still inside after about 10 s: its transport must outlive it, so nothing is
        // freed now; the next teardown (or the destructor's) tries again.
        leaveCriticalSection();
        return;
    }
    m_pending.secureClear();
    delete m_rawSocket;
    m_rawSocket = nullptr;
    Socket2 *t = m_tunnel;
    m_tunnel = nullptr;
    leaveCriticalSection();
    if (t)
        t->decRefCount();
}

// ---------------------------------------------------------------------------------------
// Forwarders

bool TlsEndpoint::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    UseScope use(*this);
    bool ok = false;
    if (m_rawSocket)
        ok = m_rawSocket->getSockName(addr, port, log);
    if (tunnelLive(m_tunnel))
        ok = m_tunnel->getSockName(addr, port, log);
    return ok;
}

bool TlsEndpoint::setKeepAlive(bool on)
{
    UseScope use(*this);
    if (m_rawSocket)
        return m_rawSocket->setKeepAlive(on);
    if (tunnelLive(m_tunnel))
        return m_tunnel->setKeepAlive(on);
    return false;
}

bool TlsEndpoint::setTcpNoDelay(bool on, LogBase &log)
{
    UseScope use(*this);
    if (m_rawSocket) {
        m_rawSocket->setTcpNoDelay(on, log);
        return true;
    }
    if (tunnelLive(m_tunnel)) {
        m_tunnel->setTcpNoDelay(on, log);
        return true;
    }
    return false;
}

void TlsEndpoint::setMaxRecvBandwidth(uint32_t bytesPerSec)
{
    UseScope use(*this);
    if (m_rawSocket)
        m_rawSocket->setMaxRecvBandwidth(bytesPerSec);
    if (tunnelLive(m_tunnel))
        m_tunnel->setMaxRecvBandwidth(bytesPerSec);
}

void TlsEndpoint::setMaxSendBandwidth(uint32_t bytesPerSec)
{
    UseScope use(*this);
    if (m_rawSocket)
        m_rawSocket->setMaxSendBandwidth(bytesPerSec);
    if (tunnelLive(m_tunnel))
        m_tunnel->setMaxSendBandwidth(bytesPerSec);
}

void TlsEndpoint::setPerfMonEnabled(bool on)
{
    UseScope use(*this);
    if (m_rawSocket)
        m_rawSocket->m_rateMonitoring = on;
    if (tunnelLive(m_tunnel))
        m_tunnel->setPerfMonEnabled(on);
}

bool TlsEndpoint::isInvalidSocket()
{
    UseScope use(*this);
    if (m_rawSocket)
        return m_rawSocket->isInvalidSocket();
    if (tunnelLive(m_tunnel))
        return m_tunnel->isInvalidSocket();
    return false;
}

bool TlsEndpoint::isConnected(LogBase &log)
{
    UseScope use(*this);
    if (m_rawSocket)
        return m_rawSocket->isConnected_recv_peek(log);
    if (tunnelLive(m_tunnel))
        return m_tunnel->isSock2Connected(true, log);
    return false;
}

bool TlsEndpoint::waitForData(SocketParams &params, LogBase &log)
{
    UseScope use(*this);
    if (m_pending.getSize())
        return true;
    if (m_rawSocket)
        return m_rawSocket->waitForData(params, log);
    if (tunnelLive(m_tunnel))
        return m_tunnel->waitForData(params, log);
    return false;
}

int32_t TlsEndpoint::getSshChannelNum()
{
    UseScope use(*this);
    return tunnelLive(m_tunnel) ? m_tunnel->getSshChannelNum() : 0;
}

SshTransport *TlsEndpoint::getSshTransport()
{
    UseScope use(*this);
    return tunnelLive(m_tunnel) ? m_tunnel->getSshTransport() : nullptr;
}

bool TlsEndpoint::sendFinOnly(LogBase &log)
{
    UseScope use(*this);
    if (m_rawSocket)
        m_rawSocket->sendFinOnly(log);
    return true;
}

// ---------------------------------------------------------------------------------------
// Data

bool TlsEndpoint::sendBytes(const DataBuffer &data, bool callerFlag, uint32_t idleMs, uint32_t &sent, LogBase &log,
                            SocketParams &params)
{
    UseScope use(*this);
    sent = 0;
    params.m_transportKind = static_cast<uint32_t>(TransportKind::Tls);
    if (m_rawSocket)
        return m_rawSocket->sendBytes(data, kDefaultSendChunk, true, callerFlag, idleMs, sent, log, params);
    if (tunnelLive(m_tunnel))
        return m_tunnel->sendBytes(data, kDefaultSendChunk, callerFlag, idleMs, sent, log, params);
    log.logError("No socket connection.");
    return false;
}

bool TlsEndpoint::receiveN(uint32_t n, DataBuffer &out, uint32_t timeoutMs, SocketParams &params, LogBase &log,
                           uint32_t &received)
{
    UseScope use(*this);
    received = 0;
    const bool noWait = timeoutMs == kNoWaitTimeoutMs;
    const uint32_t wait = noWait ? kNoWaitPollMs : timeoutMs;
    const uint32_t before = out.getSize();
    bool ok = false;
    if (m_rawSocket) {
        unsigned char *room = out.getAppendPtr(n);
        if (!room)
            return false;
        uint32_t count = n;
        ok = m_rawSocket->recvToBuffer(room, count, noWait, wait, params, log);
        out.addToSize(count);
    } else if (tunnelLive(m_tunnel)) {
        ok = readNFromTunnel(n, out, noWait, wait, params, log);
    } else {
        return false;
    }
    received = out.getSize() - before;
    return ok;
}

bool TlsEndpoint::recvToBuffer(unsigned char *mem, uint32_t &len, bool noWait, uint32_t timeoutMs,
                               SocketParams &params, LogBase &log)
{
    if (len == 0)
        return true;
    if (!mem)
        return false;
    UseScope use(*this);
    if (m_rawSocket)
        return m_rawSocket->recvToBuffer(mem, len, noWait, timeoutMs, params, log);
    if (!tunnelLive(m_tunnel)) {
        len = 0;
        return false;
    }
    m_recvScratch.clear();
    const bool ok = readNFromTunnel(len, m_recvScratch, noWait, timeoutMs, params, log);
    const uint32_t n = m_recvScratch.getSize() < len ? m_recvScratch.getSize() : len;
    if (n)
        std::memcpy(mem, m_recvScratch.getData(), n);
    m_recvScratch.secureClear();
    len = n;
    return ok;
}

bool TlsEndpoint::readNFromTunnel(uint32_t n, DataBuffer &out, bool noWait, uint32_t timeoutMs, SocketParams &params,
                                  LogBase &log)
{
    if (!out.ensureBuffer(out.getSize() + n + kTunnelReadSlack)) {
        log.logError("Out of memory for receive buffer..");
        log.logDataUint32("numBytesRequested", n);
        return false;
    }
    ProgressMonitor *pm = params.m_progressMonitor;
    const uint32_t held = m_pending.getSize();
    if (held > n) {
        out.append(m_pending.getData(), n);
        m_splitScratch.clear();
        m_splitScratch.append(m_pending.getData() + n, held - n);
        m_pending.secureClear();
        m_pending.append(m_splitScratch.getData(), m_splitScratch.getSize());
        m_splitScratch.secureClear();
        if (pm)
            pm->consumeProgressNoHeartbeat(n, log);
        return true;
    }
    if (held) {
        out.append(m_pending.getData(), held);
        m_pending.secureClear();
        if (held == n) {
            if (pm)
                pm->consumeProgressNoHeartbeat(n, log);
            return true;
        }
        n -= held;
    }
    if (n == 0)
        return true;

    const uint32_t wait = noWait ? kNoWaitTimeoutMs : timeoutMs;
    while (n > 0) {
        Socket2 *t = m_tunnel;
        if (!tunnelLive(t))
            break;
        const uint32_t before = out.getSize();
        bool ok;
        {
            UseScope use(*this);
            ok = t->receiveBytes(out, kTunnelReadStep, wait, params, log);
        }
        const uint32_t grew = out.getSize() - before;
        if (grew >= n) {
            const uint32_t surplus = grew - n;
            if (surplus) {
                m_pending.append(out.getData() + out.getSize() - surplus, surplus);
                out.shorten(surplus);
            }
            return true;
        }
        n -= grew;
        if (!ok)
            break;
    }
    if (tunnelLive(m_tunnel)) {
        params.logSocketResults("readN_ssh", log);
        log.logDataUint32("idleTimeoutMs_wf", wait);
    } else {
        log.logError("No connection anymore.");
    }
    return false;
}

void TlsEndpoint::terminateEndpoint(uint32_t waitMs, ProgressMonitor *pm, LogBase &log, bool quick)
{
    UseScope use(*this);
    if (m_rawSocket)
        m_rawSocket->terminateConnection(quick, waitMs, pm, log);
    else if (tunnelLive(m_tunnel))
        m_tunnel->sockClose(true, true, waitMs, log, pm, false);
    m_pending.secureClear();
}

// ---------------------------------------------------------------------------------------
// The SSH tunnel

SshTransport *TlsEndpoint::sshTlsEndpointCloseChannel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshTlsEndpointCloseChannel");
    UseScope use(*this);
    if (!tunnelLive(m_tunnel)) {
        log.logInfo("No SSH tunnel connection exists.");
        return nullptr;
    }
    m_tunnel->sshCloseChannel(params, log);
    return m_tunnel->takeSshTransport();
}

bool TlsEndpoint::sshTlsEndpointCloseTunnel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshTlsEndpointCloseTunnel");
    UseScope use(*this);
    if (!tunnelLive(m_tunnel)) {
        log.logInfo("No SSH tunnel connection exists.");
        return true;
    }
    return m_tunnel->sshCloseTunnel(params, log);
}
