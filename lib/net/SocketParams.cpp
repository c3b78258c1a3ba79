// Result flags, abort checks and result lines of one socket operation.
#include "net/SocketParams.h"

#include "foundation/LogBase.h"
#include "services/ProgressMonitor.h"

bool _ovIoParams::checkAbort(LogBase &log)
{
    if (m_progressMonitor)
        return m_progressMonitor->checkAborted(log);
    if (log.m_abortRequested) {
        log.m_abortRequested = false;
        return true;
    }
    return false;
}

SocketParams::SocketParams(ProgressMonitor *pm) : _ovIoParams(pm) { m_isSocketParams = 1; }

SocketParams::~SocketParams()
{
    initFlags();
    m_proxyResponseHeader.clear();
    m_proxiedTargetHost.clear();
}

void SocketParams::initFlags()
{
    m_timedOut = 0;
    m_aborted = 0;
    m_fatalError = 0;
    m_connectionClosed = 0;
    m_wouldBlockOnPoll = 0;
    m_sshChannelClosed = 0;
    m_sshChannelEof = 0;
    m_socketErrorClass = 0;
    m_connectFailReason = 0;
    m_otherFailure = 0;
}

bool SocketParams::hasAnyFailure() const
{
    return m_timedOut || m_aborted || m_fatalError || m_connectionClosed || m_otherFailure;
}

bool SocketParams::hasNonTimeoutError() const
{
    return m_aborted || m_fatalError || m_connectionClosed || m_otherFailure;
}

bool SocketParams::hasOnlyTimeout() const { return m_timedOut && !hasNonTimeoutError(); }

bool SocketParams::isAsyncCall() const { return m_progressMonitor && m_progressMonitor->isAsyncCall(); }

bool SocketParams::checkAbort(LogBase &log)
{
    if (log.m_abortRequested) {
        log.m_abortRequested = false;
        m_aborted = 1;
    }
    return m_aborted != 0;
}

bool SocketParams::checkAbortAndHeartbeat(LogBase &log)
{
    if (log.m_abortRequested)
        return true;
    return m_progressMonitor && m_progressMonitor->abortCheck(log);
}

void SocketParams::logSocketResults(const char *label, LogBase &log) const
{
    if (m_timedOut && m_logTimeouts)
        log.logData(label, "Socket operation timeout.");
    if (m_aborted)
        log.logData(label, "Socket operation aborted by application.");
    if (m_connectionClosed)
        log.logData(label, "Socket connection closed.");
    if (m_fatalError)
        log.logData(label, "Socket fatal error.");
    if (m_sshChannelEof)
        log.logData(label, "SSH channel EOF.");
    if (m_sshChannelClosed)
        log.logData(label, "SSH channel closed.");
    if (m_wouldBlockOnPoll)
        log.logData(label, "Socket send would block on poll.");
}

uint32_t readableWaitSliceMs(const SocketParams &params)
{
    const ProgressMonitor *pm = params.m_progressMonitor;
    if (pm && pm->m_heartbeatMs != 0)
        return pm->m_heartbeatMs < 50 ? 50 : pm->m_heartbeatMs;
    return params.isAsyncCall() ? 66 : 333;
}
