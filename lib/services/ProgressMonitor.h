// Turns the byte counts of one long operation into PercentDone events, sends a periodic
// AbortCheck heartbeat while no percentage rises, and answers whether the operation must stop.
#pragma once
#include <cstdint>

#include "foundation/LogBase.h"
#include "foundation/OrvaneObject.h"

class ProgressEvent;

class ProgressMonitor : public OrvaneObject {
public:
    // scale is clamped to 10..100,000 (below 10 becomes 100); a negative total becomes 0.
    ProgressMonitor(ProgressEvent *sink, uint32_t heartbeatMs, uint32_t scale, int64_t total);
    ~ProgressMonitor() override;

    bool consumeProgress(int64_t amount, LogBase &log);
    void consumeProgressNoHeartbeat(int64_t amount, LogBase &log);
    void consumeRemainingCB(LogBase &log);
    bool abortCheck(LogBase &log);
    bool checkAborted(LogBase &log);
    void progressReset(int64_t newTotal, LogBase &log);
    ProgressEvent *getProgressEvent() const;
    bool isAsyncCall() const { return m_isAsyncCall; }
    void progressInfo(const char *name, const char *value);
    void progressInfoInt64(const char *name, int64_t value);
    void progressInfoInt(const char *name, int32_t value);

    // Percentage of amount against total on this monitor's scale.
    uint32_t percentOf(int64_t amount, int64_t total) const;

    ProgressEvent *m_sink;
    bool m_isAsyncCall;
    bool m_aborted;
    int64_t m_total;
    int64_t m_consumed;
    uint32_t m_scale;
    uint32_t m_lastPercentFired;
    uint32_t m_heartbeatMs;
    uint32_t m_lastEventTick;
    uint32_t m_lastHeartbeatTick;
    bool m_suspendPercent;
    bool m_noHeartbeat;

private:
    bool sinkLive() const;
    void raisePercentDone(uint32_t percent, bool *answer);
    void raiseAbortCheck(bool *answer);
};

// Scoped holder of the monitor of one public call.
class ProgressMonitorHolder {
public:
    // Without a sink the holder holds null.
    ProgressMonitorHolder(ProgressEvent *sink, uint32_t heartbeatMs, uint32_t scale, int64_t total);
    virtual ~ProgressMonitorHolder();
    ProgressMonitorHolder(const ProgressMonitorHolder &) = delete;
    ProgressMonitorHolder &operator=(const ProgressMonitorHolder &) = delete;

    ProgressMonitor *getPm();
    void consumeRemaining(LogBase &log);

    ProgressMonitor *m_pm;
};
