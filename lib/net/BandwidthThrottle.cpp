// Sliding-window throttle of the socket's send and receive directions and the bulk pacing.
#include "net/BandwidthThrottle.h"

#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

void BandwidthThrottle::emptyAll()
{
    for (BandwidthBucket &b : m_buckets)
        b.empty();
}

int64_t BandwidthThrottle::bookedBytes() const
{
    int64_t sum = 0;
    for (const BandwidthBucket &b : m_buckets)
        sum += b.m_bytes;
    return sum;
}

bool BandwidthThrottle::throttle(uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    if (m_rate == 0 || n == 0)
        return false;

    const uint32_t now = getTickCount();
    int64_t sum = 0;
    uint32_t oldest = 0;
    bool haveOldest = false;
    if (now >= kWindowMs) {
        for (BandwidthBucket &b : m_buckets) {
            if (b.m_bytes == 0 || b.m_startTick == 0)
                continue;
            if (now - b.m_startTick > kWindowMs) {
                b.empty();
                continue;
            }
            sum += b.m_bytes;
            if (!haveOldest || b.m_startTick < oldest) {
                oldest = b.m_startTick;
                haveOldest = true;
            }
        }
    }

    const uint32_t now2 = getTickCount();
    if (haveOldest && now2 < oldest) {  // the clock wrapped
        emptyAll();
        return false;
    }

    int found = -1;
    for (int i = 0; i < kBuckets; ++i) {
        BandwidthBucket &b = m_buckets[i];
        if (b.m_startTick == 0)
            continue;
        if (b.m_startTick > now2) {
            b.empty();
            continue;
        }
        if (now2 - b.m_startTick <= kBucketMs) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        for (int i = 0; i < kBuckets; ++i) {
            if (m_buckets[i].m_startTick == 0) {
                found = i;
                m_buckets[i].m_startTick = now2;
                m_buckets[i].m_bytes = 0;
                break;
            }
        }
    }
    if (found < 0) {
        emptyAll();
        return false;
    }
    m_buckets[found].m_bytes += n;
    m_current = found;

    if (!haveOldest)
        return false;
    const uint64_t need = static_cast<uint64_t>(sum + n) * 1000 / static_cast<uint64_t>(m_rate);
    const uint64_t elapsed = now2 - oldest;
    if (need <= elapsed)
        return false;

    uint64_t sleep = need - elapsed;
    if (sleep > kMaxSleepMs)
        sleep = kMaxSleepMs;
    const uint32_t heartbeat = pm ? pm->m_heartbeatMs : 0;
    if (heartbeat != 0 && heartbeat <= sleep) {
        while (sleep > 0) {
            const uint32_t piece = sleep < heartbeat ? static_cast<uint32_t>(sleep) : heartbeat;
            sleepMs(piece);
            sleep -= piece;
            if (pm->abortCheck(log))
                return true;
        }
        return false;
    }
    sleepMs(static_cast<uint32_t>(sleep));
    return false;
}

void BandwidthThrottle::adjustBytes(int64_t delta)
{
    if (m_current < 0 || m_current >= kBuckets)
        return;
    BandwidthBucket &b = m_buckets[m_current];
    b.m_bytes += delta;
    if (b.m_bytes < 0)
        b.m_bytes = 0;
}
