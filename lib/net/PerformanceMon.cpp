// Rate measurement for the sockets and the output sinks, with the rate events.
#include "net/PerformanceMon.h"

#include "foundation/ClsBase.h"
#include "foundation/LogBase.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

PerformanceMon::PerformanceMon(PerfDirection direction) : m_direction(direction), m_chunkStartTick(getTickCount()) {}

void PerformanceMon::beginPerformanceChunk(LogBase &log)
{
    if (g_verboseProgress)
        log.logInfo("beginPerformanceChunk");
    m_chunkBytes = 0;
    m_lastEventTick = 0;
    m_chunkStartTick = getTickCount();
}

void PerformanceMon::updatePerformance32(uint32_t byteCount, ProgressMonitor *pm, LogBase &log)
{
    if (byteCount == 0)
        return;
    if (g_verboseProgress) {
        const char *name = m_direction == PerfDirection::Send      ? "updateSendPerf"
                           : m_direction == PerfDirection::Receive ? "updateReceivePerf"
                                                                   : "updatePerformance32";
        log.logDataUint32(name, byteCount);
    }
    m_chunkBytes += byteCount;
    ProgressEvent *sink = pm ? pm->getProgressEvent() : nullptr;
    if (sink)
        checkFireEvent(false, sink, log);
    else
        updateRateSnapshot();
}

bool PerformanceMon::totalAndRate(uint32_t now, uint64_t &total, uint64_t &rate) const
{
    uint64_t elapsed = m_totalMs + (now - m_chunkStartTick);
    if (elapsed == 0)
        elapsed = 1;
    total = m_totalBytes + m_chunkBytes;
    rate = total * 1000 / elapsed;
    return rate <= 0xFFFFFFFFull;
}

void PerformanceMon::checkFireEvent(bool force, ProgressEvent *sink, LogBase &log)
{
    if (!sink)
        return;
    const uint32_t now = getTickCount();
    if (!force && (now < m_chunkStartTick || now < m_lastEventTick)) {
        resetPerformanceMon(log);
        return;
    }
    if (g_verboseProgress)
        log.logInfo("checkFireEvent...");
    if (!force && now - m_lastEventTick < m_eventIntervalMs)
        return;
    m_lastEventTick = now;
    if (!force && now == m_chunkStartTick)
        return;
    uint64_t total = 0, rate = 0;
    if (!totalAndRate(now, total, rate))
        return;
    if (g_verboseProgress)
        log.logDataInt64("bytesPerSec", static_cast<int64_t>(rate));
    if (total != m_lastTotal || rate != m_lastRate) {
        const bool live = ProgressEvent::isLive(sink);
        try {
            if (m_direction == PerfDirection::Send) {
                if (g_verboseProgress)
                    log.logInfo("firing peSendRate");
                if (live) {
                    sink->SendRate(total, static_cast<uint32_t>(rate));
                    sink->progressInfoUint64("SendByteCount", total);
                    sink->progressInfoInt("SendBytesPerSec", static_cast<int32_t>(rate));
                }
            } else {
                if (g_verboseProgress)
                    log.logInfo("firing peReceiveRate");
                if (live) {
                    sink->ReceiveRate(total, static_cast<uint32_t>(rate));
                    sink->progressInfoUint64("RcvByteCount", total);
                    sink->progressInfoInt("RcvBytesPerSec", static_cast<int32_t>(rate));
                }
            }
        } catch (...) {
            // An application callback that throws does not stop the transfer.
        }
    }
    m_lastTotal = total;
    m_lastRate = rate;
}

void PerformanceMon::endPerformanceChunk(ProgressMonitor *pm, LogBase &log)
{
    if (g_verboseProgress)
        log.logInfo("endPerformanceChunk");
    ProgressEvent *sink = pm ? pm->getProgressEvent() : nullptr;
    if (!sink)
        return;
    checkFireEvent(true, sink, log);
    const uint32_t now = getTickCount();
    if (now < m_chunkStartTick) {
        resetPerformanceMon(log);
        return;
    }
    m_totalMs += now - m_chunkStartTick;
    m_totalBytes += m_chunkBytes;
    m_chunkStartTick = now;
    m_chunkBytes = 0;
    m_lastEventTick = 0;
}

void PerformanceMon::resetPerformanceMon(LogBase &log)
{
    if (g_verboseProgress) {
        log.logInfo(m_direction == PerfDirection::Send      ? "resetSendPerfMon"
                    : m_direction == PerfDirection::Receive ? "resetReceivePerfMon"
                                                            : "resetPerformanceMon");
    }
    m_totalMs = 0;
    m_totalBytes = 0;
    m_chunkBytes = 0;
    m_lastEventTick = 0;
    m_lastTotal = 0;
    m_lastRate = 0;
    m_chunkStartTick = getTickCount();
}

void PerformanceMon::updateRateSnapshot()
{
    const uint32_t now = getTickCount();
    if (now < m_chunkStartTick) {
        LogNull quiet;
        resetPerformanceMon(quiet);
        return;
    }
    if (now == m_chunkStartTick)
        return;
    uint64_t total = 0, rate = 0;
    if (totalAndRate(now, total, rate)) {
        m_lastTotal = total;
        m_lastRate = rate;
    }
}
