// Socket operation parameters (flags, the three abort checks, result lines, wait slices),
// the bandwidth throttle and the rate monitor's events.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/BandwidthThrottle.h"
#include "net/PeerServer.h"
#include "net/PerformanceMon.h"
#include "net/SocketParams.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"

using nettest::Clock;
using nettest::contains;
using nettest::msSince;

namespace {

class Events : public ProgressEvent {
public:
    explicit Events(bool abort = false, bool async = false) : m_abort(abort) { m_isAsync = async; }
    void AbortCheck(bool *abort) override
    {
        ++checks;
        *abort = m_abort;
    }
    void SendRate(uint64_t total, uint32_t rate) override { sends.push_back({total, rate}); }
    void ReceiveRate(uint64_t total, uint32_t rate) override { receives.push_back({total, rate}); }
    void ProgressInfo(const char *name, const char *value) override
    {
        infos.push_back(std::string(name) + "=" + value);
    }
    bool m_abort;
    int checks = 0;
    std::vector<std::pair<uint64_t, uint32_t>> sends, receives;
    std::vector<std::string> infos;
};

}  // namespace

TEST(SocketParams, FlagQueriesAndInitFlags)
{
    SocketParams p(nullptr);
    EXPECT_TRUE(p.isSocketParams());
    EXPECT_EQ(p.m_transportKind, 1u);
    EXPECT_EQ(p.m_logTimeouts, 1);
    EXPECT_FALSE(p.isAsyncCall());
    struct Case {
        unsigned char SocketParams::*flag;
        bool any, nonTimeout, onlyTimeout;
    } cases[] = {
        {&SocketParams::m_timedOut, true, false, true},        {&SocketParams::m_aborted, true, true, false},
        {&SocketParams::m_fatalError, true, true, false},      {&SocketParams::m_connectionClosed, true, true, false},
        {&SocketParams::m_otherFailure, true, true, false},    {&SocketParams::m_wouldBlockOnPoll, false, false, false},
        {&SocketParams::m_sshChannelEof, false, false, false},
    };
    for (const Case &c : cases) {
        p.initFlags();
        p.*c.flag = 1;
        EXPECT_EQ(p.hasAnyFailure(), c.any);
        EXPECT_EQ(p.hasNonTimeoutError(), c.nonTimeout);
        EXPECT_EQ(p.hasOnlyTimeout(), c.onlyTimeout);
    }
    p.initFlags();
    p.m_timedOut = p.m_aborted = 1;
    EXPECT_FALSE(p.hasOnlyTimeout());
    // initFlags leaves the TLS fields, the kind and the proxy fields alone.
    p.m_tlsCloseNotify = 1;
    p.m_transportKind = 2;
    p.m_proxied = 1;
    p.m_connectFailReason = 7;
    p.m_socketErrorClass = 4;
    p.initFlags();
    EXPECT_FALSE(p.hasAnyFailure());
    EXPECT_EQ(p.m_connectFailReason, 0u);
    EXPECT_EQ(p.m_socketErrorClass, 0u);
    EXPECT_EQ(p.m_tlsCloseNotify, 1);
    EXPECT_EQ(p.m_transportKind, 2u);
    EXPECT_EQ(p.m_proxied, 1);
    _ovIoParams plain(nullptr);
    EXPECT_FALSE(plain.isSocketParams());
}

TEST(SocketParams, AbortChecksTreatTheRequestDifferently)
{
    SocketParams p(nullptr);
    _ovLogger log;
    EXPECT_FALSE(p.checkAbortAndHeartbeat(log));
    log.m_abortRequested = true;
    EXPECT_TRUE(p.checkAbortAndHeartbeat(log));  // left set
    EXPECT_TRUE(log.m_abortRequested);
    EXPECT_FALSE(p.m_aborted);
    EXPECT_TRUE(p.checkAbort(log));  // consumed into the flag
    EXPECT_FALSE(log.m_abortRequested);
    EXPECT_TRUE(p.m_aborted);

    // The plain variant asks the monitor when there is one.
    Events stop(true);
    ProgressMonitor pm(&stop, 0, 100, 0);
    _ovIoParams plain(&pm);
    EXPECT_FALSE(plain.checkAbort(log));
    log.m_abortRequested = true;
    EXPECT_TRUE(plain.checkAbort(log));
    EXPECT_FALSE(log.m_abortRequested);
    _ovIoParams bare(nullptr);
    log.m_abortRequested = true;
    EXPECT_TRUE(bare.checkAbort(log));
    EXPECT_FALSE(bare.checkAbort(log));

    // Between wait slices the monitor's heartbeat asks the application.
    ProgressMonitor beat(&stop, 1, 100, 0);
    SocketParams withMonitor(&beat);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(withMonitor.checkAbortAndHeartbeat(log));
    EXPECT_EQ(stop.checks, 1);
    EXPECT_FALSE(withMonitor.m_aborted);  // the caller sets it
}

TEST(SocketParams, ResultLinesAndWaitSlices)
{
    SocketParams p(nullptr);
    _ovLogger log;
    p.m_timedOut = p.m_aborted = p.m_connectionClosed = p.m_fatalError = p.m_sshChannelEof = p.m_sshChannelClosed =
        p.m_wouldBlockOnPoll = 1;
    p.logSocketResults("op", log);
    const char *lines[] = {"Socket operation timeout.",
                           "Socket operation aborted by application.",
                           "Socket connection closed.",
                           "Socket fatal error.",
                           "SSH channel EOF.",
                           "SSH channel closed.",
                           "Socket send would block on poll."};
    const std::string text = nettest::logText(log);
    size_t at = 0;
    for (const char *line : lines) {
        const size_t next = text.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << text;
        at = next;
    }
    SocketParams quiet(nullptr);
    quiet.m_timedOut = 1;
    quiet.m_logTimeouts = 0;
    _ovLogger empty;
    quiet.logSocketResults("op", empty);
    EXPECT_FALSE(contains(nettest::logText(empty), "Socket operation timeout."));

    struct Case {
        uint32_t heartbeat;
        bool withMonitor, async;
        uint32_t slice;
    } cases[] = {{0, false, false, 333}, {0, true, false, 333}, {0, true, true, 66},
                 {10, true, false, 50},  {49, true, true, 50},  {250, true, false, 250}};
    for (const Case &c : cases) {
        Events ev(false, c.async);
        ProgressMonitor pm(&ev, c.heartbeat, 100, 0);
        SocketParams sp(c.withMonitor ? &pm : nullptr);
        EXPECT_EQ(readableWaitSliceMs(sp), c.slice) << c.heartbeat;
    }
}

TEST(BandwidthThrottle, HoldsTheRateAndCorrects)
{
    LogNull log;
    BandwidthThrottle off;
    auto t0 = Clock::now();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(off.throttle(1 << 20, nullptr, log));
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_EQ(off.bookedBytes(), 0);  // rate 0 keeps no buckets

    // 20,000 B/s: the first 4096 bytes pass, the second charge waits about 410 ms.
    BandwidthThrottle t;
    t.setRate(20000);
    t0 = Clock::now();
    EXPECT_FALSE(t.throttle(4096, nullptr, log));
    EXPECT_LT(msSince(t0), 150);
    EXPECT_FALSE(t.throttle(4096, nullptr, log));
    const long waited = msSince(t0);
    EXPECT_GE(waited, 405);
    EXPECT_LT(waited, 3000);

    // Corrections never go below zero.
    EXPECT_EQ(t.bookedBytes(), 8192);  // both charges fell in one bucket
    t.adjustBytes(-5000);
    EXPECT_EQ(t.bookedBytes(), 3192);
    BandwidthThrottle one;
    one.setRate(20000);
    one.throttle(4096, nullptr, log);
    one.adjustBytes(-5000);
    EXPECT_EQ(one.bookedBytes(), 0);

    // A sleep cut into heartbeat pieces stops at the application's answer.
    Events stop(true);
    ProgressMonitor pm(&stop, 20, 100, 0);
    BandwidthThrottle slow;
    slow.setRate(1000);
    EXPECT_FALSE(slow.throttle(4096, &pm, log));
    t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(slow.throttle(4096, &pm, log));
    EXPECT_LT(msSince(t0), 3000);
}

TEST(PerformanceMon, RateEventsEvery400MsWhenChanged)
{
    Events ev;
    ProgressMonitor pm(&ev, 0, 100, 0);
    _ovLogger log;
    PerformanceMon recv(PerfDirection::Receive);
    recv.beginPerformanceChunk(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    recv.updatePerformance32(1000, &pm, log);  // first one passes the interval
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recv.updatePerformance32(1000, &pm, log);  // too soon
    ASSERT_EQ(ev.receives.size(), 1u);
    EXPECT_EQ(ev.receives[0].first, 1000u);
    EXPECT_EQ(ev.infos, (std::vector<std::string>{"RcvByteCount=1000",
                                                  "RcvBytesPerSec=" + std::to_string(ev.receives[0].second)}));
    recv.endPerformanceChunk(&pm, log);  // forced
    ASSERT_EQ(ev.receives.size(), 2u);
    EXPECT_EQ(ev.receives[1].first, 2000u);
    EXPECT_EQ(recv.m_totalBytes, 2000u);
    EXPECT_EQ(recv.m_chunkBytes, 0u);

    // Without a sink nothing fires but the snapshot stays current.
    PerformanceMon send(PerfDirection::Send);
    send.beginPerformanceChunk(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send.updatePerformance32(5000, nullptr, log);
    EXPECT_EQ(send.m_lastTotal, 5000u);
    EXPECT_GT(send.m_lastRate, 0u);
    send.resetPerformanceMon(log);
    EXPECT_EQ(send.m_lastTotal, 0u);
    EXPECT_EQ(send.m_totalBytes, 0u);
    EXPECT_TRUE(ev.sends.empty());
}
