// Average-rate limiter: a sliding window of about five one-second buckets; a transfer sleeps
// until the window's bytes, its own included, fit the rate since the oldest bucket began.
#pragma once
#include <cstdint>

class LogBase;
class ProgressMonitor;

class BandwidthBucket {
public:
    virtual ~BandwidthBucket() = default;
    void empty()
    {
        m_startTick = 0;
        m_bytes = 0;
    }

    uint32_t m_startTick = 0;  // 0 = free
    int64_t m_bytes = 0;
};

class BandwidthThrottle {
public:
    static constexpr int kBuckets = 5;
    static constexpr uint32_t kWindowMs = 5000;
    static constexpr uint32_t kBucketMs = 1000;
    static constexpr uint32_t kMaxSleepMs = 10000;

    virtual ~BandwidthThrottle() = default;

    // Books n bytes and sleeps as needed; true when the application aborted during the sleep.
    bool throttle(uint32_t n, ProgressMonitor *pm, LogBase &log);
    // Adds delta to the current bucket, not below 0.
    void adjustBytes(int64_t delta);
    void setRate(int64_t bytesPerSec) { m_rate = bytesPerSec < 0 ? 0 : bytesPerSec; }
    int64_t rate() const { return m_rate; }
    // Bytes booked in the buckets still in use (for tests and logs).
    int64_t bookedBytes() const;

private:
    void emptyAll();

    BandwidthBucket m_buckets[kBuckets];
    int m_current = 0;
    int64_t m_rate = 0;
};
