// Name look-ups through the socket seam (a fake answers for any test name; only "localhost"
// reaches the host's resolver): threads, time limits, aborts, the retries, the DNS cache with
// its rotation, and connects by name.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/XString.h"
#include "net/DnsCache.h"
#include "net/HostnameResolve.h"
#include "net/OrvaneSocket.h"
#include "net/PeerServer.h"
#include "net/_clsTcp.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "support/PythonPeer.h"

using nettest::Clock;
using nettest::contains;
using nettest::msSince;

namespace {

// Answers names from a table; "slow.test" blocks until released. Records what was asked and
// whether it ran off the caller's thread. Names outside the table fail like unknown hosts,
// except "localhost", which goes to the host's resolver.
class FakeResolver : public nettest::ScopedSocketApi {
public:
    FakeResolver() : m_caller(std::this_thread::get_id()) {}
    ~FakeResolver() override
    {
        release();
        std::unique_lock<std::mutex> lk(m_mutex);
        m_cv.wait(lk, [&] { return m_active == 0; });
    }

    uint32_t getAddrInfo(const char *host, const char *port, const PlatformAddrHints &hints,
                         PlatformAddrInfo **out) override
    {
        *out = nullptr;
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            m_asked.push_back(host);
            m_offThread.push_back(std::this_thread::get_id() != m_caller);
            if (std::strcmp(host, "slow.test") == 0) {
                // Nothing of this object is touched after the count drops: the destructor waits for it.
                ++m_active;
                m_cv.wait(lk, [&] { return m_released; });
                --m_active;
                m_cv.notify_all();
                return sockErrNum(SockErr::HostNotFound);
            }
        }
        if (std::strcmp(host, "localhost") == 0)
            return SocketApi::getAddrInfo(host, port, hints, out);
        auto it = m_table.find(host);
        if (it == m_table.end())
            return sockErrNum(SockErr::HostNotFound);
        PlatformAddrInfo *list = nullptr;
        for (auto ip = it->second.rbegin(); ip != it->second.rend(); ++ip) {
            PlatformAddrInfo *e = nettest::addrEntry(ip->c_str(), list);
            if (hints.family == AddrFamily::Unspec || e->family == hints.family) {
                list = e;
            } else {
                e->next = nullptr;
                ::freeAddrInfo(e);
            }
        }
        if (!list)
            return sockErrNum(SockErr::NoData);
        *out = list;
        return 0;
    }

    void release()
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    std::vector<std::string> asked()
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_asked;
    }
    bool allOffThread()
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        for (bool b : m_offThread)
            if (!b)
                return false;
        return !m_offThread.empty();
    }

    std::map<std::string, std::vector<std::string>> m_table;

private:
    std::thread::id m_caller;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_asked;
    std::vector<bool> m_offThread;
    bool m_released = false;
    int m_active = 0;
};

class StopAfter : public ProgressEvent {
public:
    explicit StopAfter(int n) : m_n(n) {}
    void AbortCheck(bool *abort) override { *abort = ++m_asked >= m_n; }
    void ProgressInfo(const char *name, const char *value) override
    {
        infos.push_back(std::string(name) + "=" + value);
    }
    int m_n, m_asked = 0;
    std::vector<std::string> infos;
};

// Switches the process-wide cache on for one test and leaves it off and empty.
class CacheOn {
public:
    CacheOn()
    {
        dnsCacheSetEnabled(true);
        flush();
    }
    ~CacheOn()
    {
        flush();
        dnsCacheSetEnabled(false);
        dnsCacheSetLifetimeMs(0);
    }
    static void flush()
    {
        // Two rotations through empty names leave both generations empty.
        dnsCacheInsert("", "");
        dnsCacheInsert("", "");
    }
};

}  // namespace

TEST(HostnameResolve, Ipv4LookupRunsOnAThreadWithItsRetries)
{
    FakeResolver fake;
    fake.m_table = {{"www.one.test", {"10.0.0.3"}}, {"a.b.test", {"10.0.0.4"}}, {"h.test", {"10.0.0.5"}}};
    struct Case {
        const char *name;
        bool ok;
        const char *ip;
        std::vector<std::string> asked;
    } cases[] = {
        {"one.test", true, "10.0.0.3", {"one.test", "www.one.test"}},
        {"One.Test ", true, "10.0.0.3", {"One.Test", "one.test", "www.one.test"}},
        {"x.y.test", false, "", {"x.y.test"}},  // two dots: no "www." retry
        {"http://h.test:8080/path", true, "10.0.0.5", {"h.test"}},
        {"'a.b.test'", true, "10.0.0.4", {"'a.b.test'", "a.b.test"}},
    };
    size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter never(1 << 30);
        ProgressMonitor pm(&never, 0, 100, 0);
        orvane::StringBuffer ip;
        uint32_t addr = 0;
        bool aborted = true, timedOut = true;
        _ovLogger log;
        EXPECT_EQ(domainLookupIpv4_win32(orvane::StringBuffer(c.name), 0, log, &pm, ip, addr, aborted, timedOut), c.ok);
        EXPECT_STREQ(ip.getString(), c.ip);
        EXPECT_FALSE(aborted || timedOut);
        const auto asked = fake.asked();
        EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(seen), asked.end()), c.asked);
        seen = asked.size();
        if (c.ok) {
            unsigned char b[4];
            std::memcpy(b, &addr, 4);
            EXPECT_EQ(b[0], 10);
            EXPECT_TRUE(contains(nettest::logText(log), "Resolving domain name (IPV4)"));
            EXPECT_EQ(never.infos.back(), std::string("ResolvedToIp=") + c.ip);
        }
    }
    EXPECT_TRUE(fake.allOffThread());

    // Literals and "localhost" never reach the resolver.
    OrvaneSocket sock;
    for (const char *lit : {"10.1.2.3", " LocalHost ", "127.1"}) {
        SocketParams p(nullptr);
        XString out;
        _ovLogger log;
        EXPECT_TRUE(sock.dnsLookup(orvane::StringBuffer(lit), 1000, p, log, out)) << lit;
    }
    EXPECT_EQ(fake.asked().size(), seen);
    SocketParams p(nullptr);
    XString out;
    _ovLogger log;
    EXPECT_FALSE(sock.dnsLookup(orvane::StringBuffer("  "), 1000, p, log, out));
    EXPECT_TRUE(contains(nettest::logText(log), "DNS lookup failed; domain name is empty"));
    EXPECT_TRUE(sock.dnsLookup(orvane::StringBuffer("h.test"), 1000, p, log, out));
    EXPECT_STREQ(out.getUtf8(), "10.0.0.5");
}

TEST(HostnameResolve, TimeLimitsAndAborts)
{
    FakeResolver fake;
    {
        orvane::StringBuffer ip;
        uint32_t addr = 0;
        bool aborted = false, timedOut = false;
        _ovLogger log;
        auto t0 = Clock::now();
        EXPECT_FALSE(
            domainLookupIpv4_win32(orvane::StringBuffer("slow.test"), 100, log, nullptr, ip, addr, aborted, timedOut));
        EXPECT_GE(msSince(t0), 100);
        EXPECT_LT(msSince(t0), 2000);
        EXPECT_TRUE(timedOut);
        EXPECT_TRUE(contains(nettest::logText(log), "DNS timed out."));
    }
    {
        StopAfter stop(3);
        ProgressMonitor pm(&stop, 10, 100, 0);
        orvane::StringBuffer ip;
        uint32_t addr = 0;
        bool aborted = false, timedOut = false;
        _ovLogger log;
        EXPECT_FALSE(
            domainLookupIpv4_win32(orvane::StringBuffer("slow.test"), 0, log, &pm, ip, addr, aborted, timedOut));
        EXPECT_TRUE(aborted);
        EXPECT_TRUE(contains(nettest::logText(log), "DNS lookup aborted by application callback"));
        // An abort ends the look-up: no "www." retry after it.
        for (const std::string &name : fake.asked())
            EXPECT_EQ(name, "slow.test");
    }
    struct Case {
        const char *name;
        uint32_t heartbeat;
        bool force;
        uint32_t limit;
        bool timedOut;
    } cases[] = {{"forced thread, limit", 0, true, 100, true}, {"heartbeat thread, limit", 20, false, 150, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter never(1 << 30);
        ProgressMonitor pm(&never, c.heartbeat, 100, 0);
        HostnameResolveIpv6 *req = HostnameResolveIpv6::createNew();
        bool aborted = false, timedOut = false;
        _ovLogger log;
        if (c.force)
            log.m_options.setString("forcednsbgthread");
        auto t0 = Clock::now();
        EXPECT_FALSE(resolveHostname6(*req, orvane::StringBuffer("slow.test"), 443, c.limit, log, &pm,
                                      AddrFamily::Unspec, kAiNumericServ, 0, kSockStream, aborted, timedOut));
        EXPECT_GE(msSince(t0), static_cast<long>(c.limit));
        EXPECT_EQ(timedOut, c.timedOut);
        EXPECT_TRUE(contains(nettest::logText(log), "Timeout in resolving domain name."));
        req->decRefCount();  // the thread holds its own reference and finishes later
    }
    fake.release();
    EXPECT_TRUE(fake.allOffThread());
}

TEST(HostnameResolve, AddressListOnTheCallersThreadUnlessAsked)
{
    FakeResolver fake;
    fake.m_table = {{"dual.test", {"127.0.0.1", "::1"}}};
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        FakeResolver one;
        one.m_table = fake.m_table;
        HostnameResolveIpv6 *req = HostnameResolveIpv6::createNew();
        bool aborted = false, timedOut = false;
        _ovLogger log;
        if (force)
            log.m_options.setString("ForceDnsBgThread");
        ASSERT_TRUE(resolveHostname6(*req, orvane::StringBuffer("https://dual.test:99/x"), 443, 5000, log, nullptr,
                                     AddrFamily::Unspec, kAiNumericServ, 0, kSockStream, aborted, timedOut));
        PlatformAddrInfo *list = req->takeList();
        req->decRefCount();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->family, AddrFamily::Inet);
        ASSERT_NE(list->next, nullptr);
        EXPECT_EQ(list->next->family, AddrFamily::Inet6);
        freeAddrInfo(list);
        EXPECT_EQ(one.asked(), std::vector<std::string>{"dual.test"});
        EXPECT_EQ(one.allOffThread(), force);
    }
}

TEST(HostnameResolve, ConnectsByNameAndReportsLookupFailures)
{
    nettest::PeerServer echo("echo", "127.0.0.1");
    ASSERT_TRUE(echo.ok());
    FakeResolver fake;
    fake.m_table = {{"echo.test", {"127.0.0.1"}}};
    for (bool ipv4Path : {false, true}) {
        SCOPED_TRACE(ipv4Path);
        OrvaneSocket sock;
        _clsTcp tcp;
        SocketParams p(nullptr);
        _ovLogger log;
        orvane::StringBuffer host("echo.test");
        const bool ok = ipv4Path ? sock.connect_ipv4(host, echo.port(), tcp, p, log)
                                 : sock.connectSocket(host, echo.port(), tcp, p, log);
        ASSERT_TRUE(ok) << nettest::logText(log);
        EXPECT_STREQ(sock.connectedIp().getString(), "127.0.0.1");
    }
    struct Case {
        const char *host;
        uint32_t timeout;
        ConnectFailReason reason;
        const char *text;
    } cases[] = {
        {"missing.test", 5000, ConnectFailReason::DnsFailed, "Domain to IP address resolution failed."},
        {"missing.test", 5000, ConnectFailReason::DnsFailed, "WSAHOST_NOT_FOUND No such host is known."},
    };
    for (const Case &c : cases) {
        OrvaneSocket sock;
        _clsTcp tcp;
        tcp.m_connectTimeoutMs = c.timeout;
        SocketParams p(nullptr);
        _ovLogger log;
        EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer(c.host), 80, tcp, p, log));
        EXPECT_EQ(p.connectFailReason(), c.reason);
        EXPECT_TRUE(p.m_otherFailure);
        EXPECT_TRUE(contains(nettest::logText(log), c.text)) << nettest::logText(log);
    }
    // A look-up that runs out of time on the IPv4 path gives reason 3.
    OrvaneSocket sock;
    _clsTcp tcp;
    tcp.m_connectTimeoutMs = 100;
    SocketParams p(nullptr);
    _ovLogger log;
    EXPECT_FALSE(sock.connect_ipv4(orvane::StringBuffer("slow.test"), 80, tcp, p, log));
    EXPECT_EQ(p.connectFailReason(), ConnectFailReason::DnsTimeout);
    EXPECT_TRUE(p.m_timedOut);
    EXPECT_TRUE(contains(nettest::logText(log), "Cannot get host by name.."));
}

TEST(HostnameResolve, CacheGenerationsAndHits)
{
    orvane::StringBuffer ip;
    dnsCacheInsert("off.test", "10.9.9.9");  // switched off: skipped
    EXPECT_FALSE(dnsCacheLookup("off.test", ip));
    EXPECT_FALSE(ipLiteralOrCachedIp("off.test", ip));
    EXPECT_TRUE(ipLiteralOrCachedIp("10.1.1.1", ip));
    EXPECT_STREQ(ip.getString(), "10.1.1.1");

    CacheOn on;
    dnsCacheInsert("first.test", "10.0.0.1");
    for (uint32_t i = 1; i < kDnsCacheRotateAfter; ++i)
        dnsCacheInsert(("n" + std::to_string(i) + ".test").c_str(), "10.0.0.2");
    ASSERT_TRUE(dnsCacheLookup("first.test", ip));
    dnsCacheInsert("rotate.test", "10.0.0.3");  // the 801st insert rotates
    EXPECT_TRUE(dnsCacheLookup("first.test", ip));  // found in the previous generation
    EXPECT_STREQ(ip.getString(), "10.0.0.1");
    for (uint32_t i = 0; i < kDnsCacheRotateAfter; ++i)
        dnsCacheInsert(("m" + std::to_string(i) + ".test").c_str(), "10.0.0.4");
    EXPECT_TRUE(dnsCacheLookup("rotate.test", ip));
    EXPECT_FALSE(dnsCacheLookup("first.test", ip));  // two rotations later it is gone
    EXPECT_TRUE(ipLiteralOrCachedIp("rotate.test", ip));

    // A hit answers without a thread or a resolver call.
    FakeResolver fake;
    dnsCacheInsert("cached.test", "10.7.7.7");
    HostnameResolve *req = HostnameResolve::createNew();
    uint32_t addr = 0;
    bool aborted = false, timedOut = false;
    _ovLogger log;
    EXPECT_TRUE(
        resolveHostnameIpv4(*req, orvane::StringBuffer("cached.test"), 0, log, nullptr, ip, addr, aborted, timedOut));
    req->decRefCount();
    EXPECT_STREQ(ip.getString(), "10.7.7.7");
    EXPECT_TRUE(contains(nettest::logText(log), "dnsCacheHit: 10.7.7.7")) << nettest::logText(log);
    EXPECT_TRUE(fake.asked().empty());

    // Answers from the resolver are cached by the caller; entries expire with a lifetime.
    fake.m_table = {{"fresh.test", {"10.8.8.8"}}};
    req = HostnameResolve::createNew();
    EXPECT_TRUE(
        resolveHostnameIpv4(*req, orvane::StringBuffer("fresh.test"), 0, log, nullptr, ip, addr, aborted, timedOut));
    req->decRefCount();
    EXPECT_TRUE(dnsCacheLookup("fresh.test", ip));
    dnsCacheSetLifetimeMs(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(dnsCacheLookup("fresh.test", ip));
}

TEST(HostnameResolve, FinalizedCacheStaysOff)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dnsCacheSetEnabled(true);
            dnsCacheInsert("a.test", "10.0.0.1");
            orvane::StringBuffer ip;
            const bool before = dnsCacheLookup("a.test", ip);
            dnsCacheFinalize();
            dnsCacheInsert("b.test", "10.0.0.2");
            const bool after = dnsCacheLookup("a.test", ip) || dnsCacheLookup("b.test", ip);
            std::exit(before && !after && !dnsCacheState().lock.load() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HostnameResolve, LocalhostThroughTheHostResolverLikePython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    bool ok = false;
    const auto peer = pypeer::runLines(R"(
import socket
for fam in (socket.AF_INET, socket.AF_INET6):
    try:
        print(sorted({a[4][0] for a in socket.getaddrinfo('localhost', 80, fam, socket.SOCK_STREAM)})[0])
    except socket.gaierror:
        print('none')
)",
                                       "", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(peer.size(), 2u);
    FakeResolver fake;  // forwards "localhost" only
    const AddrFamily families[] = {AddrFamily::Inet, AddrFamily::Inet6};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(peer[i]);
        StopAfter never(1 << 30);
        ProgressMonitor pm(&never, 5, 100, 0);  // a heartbeat: the look-up runs on a thread
        HostnameResolveIpv6 *req = HostnameResolveIpv6::createNew();
        bool aborted = false, timedOut = false;
        _ovLogger log;
        const bool found = resolveHostname6(*req, orvane::StringBuffer("localhost"), 80, 10000, log, &pm, families[i],
                                            kAiNumericServ, 0, kSockStream, aborted, timedOut);
        PlatformAddrInfo *list = req->takeList();
        req->decRefCount();
        EXPECT_EQ(found, peer[i] != "none");
        if (found) {
            orvane::StringBuffer text;
            if (list->family == AddrFamily::Inet)
                formatIpv4Address(list->addr.addr, text);
            else
                formatIpv6Address(list->addr.addr, text);
            EXPECT_EQ(std::string(text.getString()), peer[i]);
        }
        freeAddrInfo(list);
    }
    orvane::StringBuffer ip;
    uint32_t addr = 0;
    bool aborted = false, timedOut = false;
    _ovLogger log;
    ASSERT_TRUE(
        domainLookupIpv4_win32(orvane::StringBuffer("localhost"), 10000, log, nullptr, ip, addr, aborted, timedOut));
    EXPECT_EQ(std::string(ip.getString()), peer[0]);
    EXPECT_TRUE(fake.allOffThread());
}
