// Rate measurement for the output sinks and connections.
#include "net/PerformanceMon.h"

#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

PerformanceMon::PerformanceMon(bool sending)
    : m_sending(sending), m_chunkBytes(0), m_chunkStartTick(0), m_totalBytes(0), m_totalMs(0), m_lastEventTick(0) {}

void PerformanceMon::beginPerformanceChunk(LogBase &) {
    m_chunkBytes = 0;
    m_chunkStartTick = getTickCount();
    m_lastEventTick = m_chunkStartTick;
}

uint32_t PerformanceMon::currentRate(uint32_t now) const {
    uint64_t ms = m_totalMs + (now >= m_chunkStartTick ? now - m_chunkStartTick : 0);
    uint64_t bytes = m_totalBytes + m_chunkBytes;
    if (ms == 0) return 0;
    uint64_t rate = bytes * 1000 / ms;
    return rate > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

void PerformanceMon::raise(ProgressMonitor *pm, uint32_t now) {
    ProgressEvent *sink = pm ? pm->getProgressEvent() : nullptr;
    if (!sink) return;
    m_lastEventTick = now;
    const uint64_t count = m_totalBytes + m_chunkBytes;
    // "SendByteCount"/"SendBytesPerSec" and "RecvByteCount"/"RecvBytesPerSec" are the two values
    // of these events.
    if (m_sending)
        sink->SendRate(count, currentRate(now));
    else
        sink->ReceiveRate(count, currentRate(now));
}

void PerformanceMon::updatePerformance32(uint32_t byteCount, ProgressMonitor *pm, LogBase &) {
    if (byteCount == 0) return;
    m_chunkBytes += byteCount;
    if (!pm || !pm->getProgressEvent()) return;
    uint32_t now = getTickCount();
    if (now - m_lastEventTick >= kEventIntervalMs) raise(pm, now);
}

void PerformanceMon::endPerformanceChunk(ProgressMonitor *pm, LogBase &) {
    if (!pm || !pm->getProgressEvent()) return;
    uint32_t now = getTickCount();
    if (now < m_chunkStartTick) {
        // The tick count went backwards: measure afresh from here.
        m_chunkStartTick = now;
        m_chunkBytes = 0;
        return;
    }
    raise(pm, now);
    m_totalMs += now - m_chunkStartTick;
    m_totalBytes += m_chunkBytes;
    m_chunkBytes = 0;
    m_chunkStartTick = now;
}
