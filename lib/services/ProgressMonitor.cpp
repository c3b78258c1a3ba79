// Progress monitor: percentage scaling, heartbeat and the stop question.
#include "services/ProgressMonitor.h"

#include <new>

#include "foundation/ClsBase.h"
#include "foundation/platform/SystemClock.h"
#include "services/ProgressEvent.h"
#include "services/ThreadPool.h"

ProgressMonitor::ProgressMonitor(ProgressEvent *sink, uint32_t heartbeatMs, uint32_t scale, int64_t total)
    : m_sink(sink), m_isAsyncCall(false), m_aborted(false), m_total(total < 0 ? 0 : total), m_consumed(0),
      m_scale(scale < 10 ? 100 : (scale > 100000 ? 100000 : scale)), m_lastPercentFired(0), m_heartbeatMs(heartbeatMs),
      m_lastEventTick(platformTickCountMs()), m_lastHeartbeatTick(0), m_suspendPercent(false), m_noHeartbeat(false)
{
    if (ProgressEvent::isLive(sink))
        m_isAsyncCall = sink->m_isAsync != 0;
}

ProgressMonitor::~ProgressMonitor() { m_sink = nullptr; }

bool ProgressMonitor::sinkLive() const { return ProgressEvent::isLive(m_sink); }

// Exceptions from the application's sink are swallowed; the answer then stays false.
void ProgressMonitor::raisePercentDone(uint32_t percent, bool *answer)
{
    if (!sinkLive())
        return;
    try {
        m_sink->PercentDone(percent, answer);
    } catch (...) {
        *answer = false;
    }
}

void ProgressMonitor::raiseAbortCheck(bool *answer)
{
    if (!sinkLive())
        return;
    try {
        m_sink->AbortCheck(answer);
    } catch (...) {
        *answer = false;
    }
}

uint32_t ProgressMonitor::percentOf(int64_t amount, int64_t total) const
{
    if (total <= 0)
        return m_scale;
    while (total > 1000000) {
        total = static_cast<int64_t>(static_cast<uint64_t>(total) / 10);
        amount /= 10;
    }
    return static_cast<uint32_t>((static_cast<int64_t>(m_scale) * amount) / total);
}

bool ProgressMonitor::consumeProgress(int64_t amount, LogBase &log)
{
    if (!isValidObject())
        return false;
    const int64_t n = amount < 0 ? 0 : amount;
    const bool counting = !m_suspendPercent && m_total > 0;
    if (counting && g_verboseProgress)
        log.logDataInt64("consumeProgress", n);

    uint32_t before = 0;
    bool answer = false;
    if (counting) {
        before = percentOf(m_consumed, m_total);
        m_consumed += n;
        if (m_consumed > m_total) {
            if (g_verboseProgress) {
                log.logError("Amount consumed is greater than the total.");
                log.logDataInt64("m_consumed64", m_consumed);
                log.logDataInt64("m_totalAmount64", m_total);
            }
            m_consumed = m_total;
        }
    }
    const uint32_t after = counting ? percentOf(m_consumed, m_total) : 0;
    if (!m_sink)
        return m_aborted;

    const uint32_t now = platformTickCountMs();
    if (!m_suspendPercent && after > before && after > m_lastPercentFired) {
        m_lastEventTick = now;
        m_lastPercentFired = after;
        if (g_verboseProgress)
            log.logDataUint32("percentDoneCB", after);
        raisePercentDone(after, &answer);
    } else if (!m_noHeartbeat && m_heartbeatMs != 0 && now - m_lastEventTick > m_heartbeatMs) {
        m_lastHeartbeatTick = m_lastEventTick = now;
        raiseAbortCheck(&answer);
    }
    if (answer)
        m_aborted = true;
    return m_aborted;
}

void ProgressMonitor::consumeProgressNoHeartbeat(int64_t amount, LogBase &log)
{
    if (!isValidObject() || m_suspendPercent || amount < 0)
        return;
    const bool saved = m_noHeartbeat;
    m_noHeartbeat = true;
    consumeProgress(amount, log);
    m_noHeartbeat = saved;
}

void ProgressMonitor::consumeRemainingCB(LogBase &log)
{
    if (!isValidObject() || m_suspendPercent)
        return;
    const int64_t rest = m_total - m_consumed;
    if (rest > 0)
        consumeProgressNoHeartbeat(rest, log);
}

bool ProgressMonitor::abortCheck(LogBase &log)
{
    if (!isValidObject())
        return false;
    if (g_threadPoolFinalizing && m_isAsyncCall) {
        log.logInfo("Aborting async method call because the thread pool is being finalized.");
        return true;
    }
    if (log.m_abortRequested) {
        m_aborted = true;
        log.m_abortRequested = false;
        return true;
    }
    if (m_aborted)
        return true;
    if (!m_sink)
        return false;
    if (sinkLive() && m_sink->m_abortRequested.load())
        return true;
    if (m_heartbeatMs == 0)
        return false;
    const uint32_t now = platformTickCountMs();
    if (now <= m_lastHeartbeatTick) {
        m_lastHeartbeatTick = now;
        return false;
    }
    if (now - m_lastHeartbeatTick < m_heartbeatMs)
        return false;
    m_lastHeartbeatTick = m_lastEventTick = now;
    if (!m_aborted)
        raiseAbortCheck(&m_aborted);
    return m_aborted;
}

bool ProgressMonitor::checkAborted(LogBase &log)
{
    if (!isValidObject()) {
        log.logError("Invalid ProgressMonitor Object!");
        return true;
    }
    if (log.m_abortRequested) {
        m_aborted = true;
        log.m_abortRequested = false;
        return true;
    }
    return m_aborted;
}

void ProgressMonitor::progressReset(int64_t newTotal, LogBase &log)
{
    if (!isValidObject())
        return;
    if (g_verboseProgress)
        log.logDataInt64("progressReset", newTotal);
    m_consumed = 0;
    m_aborted = false;
    m_lastPercentFired = 0;
    m_total = newTotal < 0 ? 0 : newTotal;
}

ProgressEvent *ProgressMonitor::getProgressEvent() const { return isValidObject() ? m_sink : nullptr; }

void ProgressMonitor::progressInfo(const char *name, const char *value)
{
    if (!isValidObject() || !name || !value || !sinkLive())
        return;
    try {
        m_sink->ProgressInfo(name, value);
    } catch (...) {
    }
}

void ProgressMonitor::progressInfoInt64(const char *name, int64_t value)
{
    if (!isValidObject() || !name || !sinkLive())
        return;
    orvane::StringBuffer text;
    text.appendInt64(value);
    progressInfo(name, text.getString());
}

void ProgressMonitor::progressInfoInt(const char *name, int32_t value) { progressInfoInt64(name, value); }

// ---------------------------------------------------------------- ProgressMonitorHolder

ProgressMonitorHolder::ProgressMonitorHolder(ProgressEvent *sink, uint32_t heartbeatMs, uint32_t scale, int64_t total)
    : m_pm(nullptr)
{
    if (sink)
        m_pm = new (std::nothrow) ProgressMonitor(sink, heartbeatMs, scale, total < 0 ? 0 : total);
}

ProgressMonitorHolder::~ProgressMonitorHolder()
{
    OrvaneObject::deleteObject(m_pm);
    m_pm = nullptr;
}

ProgressMonitor *ProgressMonitorHolder::getPm()
{
    if (m_pm && !m_pm->isValidObject())
        m_pm = nullptr;
    return m_pm;
}

void ProgressMonitorHolder::consumeRemaining(LogBase &log)
{
    if (ProgressMonitor *pm = getPm())
        pm->consumeRemainingCB(log);
}
