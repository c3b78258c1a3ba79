// Send or receive rate of a connection: bytes are gathered in chunks timed by the tick
// count, and the application's rate event is raised at most once a second while data flows.
#pragma once
#include <cstdint>

class LogBase;
class ProgressMonitor;

class PerformanceMon {
public:
    explicit PerformanceMon(bool sending);

    void beginPerformanceChunk(LogBase &log);
    void updatePerformance32(uint32_t byteCount, ProgressMonitor *pm, LogBase &log);
    void endPerformanceChunk(ProgressMonitor *pm, LogBase &log);

    // Bytes per second over the finished chunks and the current one.
    uint32_t currentRate(uint32_t now) const;

    bool m_sending;
    uint64_t m_chunkBytes;
    uint32_t m_chunkStartTick;
    uint64_t m_totalBytes;  // of finished chunks
    uint64_t m_totalMs;     // of finished chunks
    uint32_t m_lastEventTick;

    static constexpr uint32_t kEventIntervalMs = 1000;

private:
    void raise(ProgressMonitor *pm, uint32_t now);
};
