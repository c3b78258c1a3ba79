// Progress monitor: scaling, rising percentages, heartbeats, sticky aborts and cancellation.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/LogBase.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"

namespace {

class Sink : public ProgressEvent {
public:
    std::vector<uint32_t> percents;
    int abortChecks = 0;
    bool answer = false;
    void PercentDone(uint32_t p, bool *abort) override
    {
        percents.push_back(p);
        *abort = answer;
    }
    void AbortCheck(bool *abort) override
    {
        ++abortChecks;
        *abort = answer;
    }
};

}  // namespace

TEST(ProgressMonitor, ScaleIsClamped)
{
    Sink s;
    struct Case {
        uint32_t in, stored;
    };
    for (Case c : {Case{5, 100}, Case{10, 10}, Case{1000000, 100000}, Case{100000, 100000}}) {
        SCOPED_TRACE(c.in);
        ProgressMonitor pm(&s, 0, c.in, 10);
        EXPECT_EQ(pm.m_scale, c.stored);
    }
    ProgressMonitor neg(&s, 0, 100, -5);
    EXPECT_EQ(neg.m_total, 0);
}

TEST(ProgressMonitor, PercentageOfLargeTotals)
{
    Sink s;
    ProgressMonitor pm(&s, 0, 100, 1);
    EXPECT_EQ(pm.percentOf(2500000000LL, 5000000000LL), 50u);
    EXPECT_EQ(pm.percentOf(7, 0), 100u);
    ProgressMonitor fine(&s, 0, 100000, 1);
    EXPECT_EQ(fine.percentOf(INT64_MAX / 3, INT64_MAX), 33333u);
}

TEST(ProgressMonitor, RisingPercentagesOnlyAndClampedToTotal)
{
    LogNull log;
    Sink s;
    ProgressMonitor pm(&s, 0, 100, 100);
    for (int64_t n : {30, 30, 50})
        EXPECT_FALSE(pm.consumeProgress(n, log));
    EXPECT_EQ(s.percents, (std::vector<uint32_t>{30, 60, 100}));
    EXPECT_EQ(pm.m_consumed, 100);

    Sink s2;
    ProgressMonitor small(&s2, 0, 100, 1000);
    small.consumeProgress(1, log);
    EXPECT_TRUE(s2.percents.empty());
    small.consumeRemainingCB(log);
    EXPECT_EQ(s2.percents, (std::vector<uint32_t>{100}));
}

TEST(ProgressMonitor, AbortIsStickyUntilReset)
{
    LogNull log;
    Sink s;
    s.answer = true;
    ProgressMonitor pm(&s, 0, 100, 100);
    EXPECT_TRUE(pm.consumeProgress(10, log));
    s.answer = false;
    EXPECT_TRUE(pm.consumeProgress(10, log));
    EXPECT_TRUE(pm.abortCheck(log));
    pm.progressReset(50, log);
    EXPECT_FALSE(pm.consumeProgress(10, log));
    EXPECT_EQ(pm.m_total, 50);
}

TEST(ProgressMonitor, HeartbeatTiming)
{
    LogNull log;
    Sink s;
    ProgressMonitor pm(&s, 30, 100, 0);
    // The first abortCheck of a new monitor beats at once; consumeProgress waits one interval.
    EXPECT_FALSE(pm.abortCheck(log));
    EXPECT_EQ(s.abortChecks, 1);
    EXPECT_FALSE(pm.abortCheck(log));
    EXPECT_EQ(s.abortChecks, 1);
    pm.consumeProgress(5, log);
    EXPECT_EQ(s.abortChecks, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    pm.consumeProgress(5, log);
    EXPECT_EQ(s.abortChecks, 2);
    EXPECT_TRUE(s.percents.empty());  // total 0: no percentages at all
}

TEST(ProgressMonitor, SuspendedPercentCountsNothing)
{
    LogNull log;
    Sink s;
    ProgressMonitor pm(&s, 0, 100, 100);
    pm.m_suspendPercent = true;
    pm.consumeProgress(50, log);
    EXPECT_EQ(pm.m_consumed, 0);
    EXPECT_TRUE(s.percents.empty());
}

TEST(ProgressMonitor, CanceledSinkStopsWithoutAnEvent)
{
    LogNull log;
    Sink s;
    s.m_abortRequested = 1;
    ProgressMonitor pm(&s, 10, 100, 100);
    EXPECT_TRUE(pm.abortCheck(log));
    EXPECT_EQ(s.abortChecks, 0);
    EXPECT_FALSE(pm.m_aborted);
    // consumeProgress does not read the flag itself.
    EXPECT_FALSE(pm.consumeProgress(5, log));
}

TEST(ProgressMonitor, LogAbortRequestAndInvalidMonitor)
{
    LogNull log;
    Sink s;
    ProgressMonitor pm(&s, 0, 100, 100);
    log.m_abortRequested = true;
    EXPECT_TRUE(pm.checkAborted(log));
    EXPECT_FALSE(log.m_abortRequested);
    EXPECT_TRUE(pm.m_aborted);
    ProgressMonitorHolder none(nullptr, 0, 100, 10);
    EXPECT_EQ(none.getPm(), nullptr);
    ProgressMonitorHolder held(&s, 0, 100, -1);
    ASSERT_TRUE(held.getPm());
    EXPECT_EQ(held.getPm()->m_total, 0);
}
