// Send or receive rate of a connection or an output sink: bytes are gathered in chunks timed
// by the tick count, and the application's rate event is raised at most every 400 ms, and
// only when the total or the rate changed.
#pragma once
#include <cstdint>

class LogBase;
class ProgressEvent;
class ProgressMonitor;

enum class PerfDirection : uint32_t { Plain = 0, Send = 1, Receive = 2 };

class PerformanceMon {
public:
    static constexpr uint32_t kEventIntervalMs = 400;

    explicit PerformanceMon(PerfDirection direction);
    explicit PerformanceMon(bool sending) : PerformanceMon(sending ? PerfDirection::Send : PerfDirection::Receive) {}
    virtual ~PerformanceMon() = default;

    void beginPerformanceChunk(LogBase &log);
    void updatePerformance32(uint32_t byteCount, ProgressMonitor *pm, LogBase &log);
    // Forces a final event and closes the chunk; nothing without a monitor with a sink.
    void endPerformanceChunk(ProgressMonitor *pm, LogBase &log);
    void resetPerformanceMon(LogBase &log);
    // Recomputes the last total and rate without an event.
    void updateRateSnapshot();
    void checkFireEvent(bool force, ProgressEvent *sink, LogBase &log);

    PerfDirection m_direction;
    uint64_t m_totalMs = 0;  // elapsed of closed chunks
    uint64_t m_totalBytes = 0;  // bytes of closed chunks
    uint32_t m_chunkStartTick;
    uint64_t m_chunkBytes = 0;
    uint32_t m_lastEventTick = 0;
    uint64_t m_lastTotal = 0;
    uint64_t m_lastRate = 0;
    uint32_t m_eventIntervalMs = kEventIntervalMs;

private:
    // Total and bytes per second up to now; false when the rate does not fit 32 bits.
    bool totalAndRate(uint32_t now, uint64_t &total, uint64_t &rate) const;
};
