// The transfer rate over the whole run and the "time left" suffix of the overall progress line.
#pragma once
#include <cstdint>
#include <string>

class TransferRate {
public:
    // A file starts: the pause before it does not count.
    void restart(uint32_t now, uint64_t bytesDone)
    {
        m_rateTick = now;
        m_rateBytes = bytesDone;
    }
    // The dialog's first tick: the time of the first sample.
    void setTick(uint32_t now) { m_rateTick = now; }
    // Samples the rate at most once a second and returns the suffix for current of total bytes:
    // empty until 10 s are sampled or while the rate is not above 0.01 MiB/s.
    std::u16string update(uint32_t now, uint64_t current, uint64_t total);

    float mibSampled() const { return m_mib; }
    float secondsSampled() const { return m_seconds; }

private:
    uint32_t m_rateTick = 0;
    uint64_t m_rateBytes = 0;
    float m_mib = 0;
    float m_seconds = 0;
};

// The suffix for an estimated number of seconds left.
std::u16string timeLeftSuffix(float remaining);
