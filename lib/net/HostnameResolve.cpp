// Background-thread name look-ups with polling, time limits and abort checks, the IPv4
// look-up with its retries (cleaned name, "www." before a one-dot name) and dnsLookup.
#include "net/HostnameResolve.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/DnsCache.h"
#include "net/OrvaneSocket.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"
#include "services/platform/ThreadPlatform.h"

namespace {

constexpr int kFastPollSteps = 200;
constexpr uint32_t kFastPollMs = 2;
constexpr uint32_t kSlowPollMs = 10;

// The bare host of a name: no scheme, path or port.
void bareHost(orvane::StringBuffer &name)
{
    name.replaceFirst("http://", "", false);
    name.replaceFirst("https://", "", false);
    name.chopAtFirstChar('/');
    name.chopAtFirstChar(':');
    name.trimWhitespace();
}

// "%d.%d.%d.%d" with each part a byte.
bool fourBytes(const orvane::StringBuffer &text, uint32_t &address)
{
    unsigned char b[4];
    if (!parseIpv4Address(text.getString(), b))
        return false;
    address = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
              static_cast<uint32_t>(b[3]) << 24;  // network order in memory
    return true;
}

void hostnameResolveThreadProc(void *arg)
{
    HostnameResolve *req = static_cast<HostnameResolve *>(arg);
    try {
        uint32_t addr = 0;
        if (socketApi().hostByName(req->m_hostname.getString(), addr) && addr != 0) {
            req->m_address = addr;
            req->m_ipText.clear();
            formatIpv4Address(reinterpret_cast<const unsigned char *>(&addr), req->m_ipText);
        } else {
            req->m_address = 0;
            req->m_ipText.clear();
        }
    } catch (...) {
    }
    req->m_running.store(false, std::memory_order_release);
    req->decRefCount();
}

void hostnameResolveIpv6ThreadProc(void *arg)
{
    HostnameResolveIpv6 *req = static_cast<HostnameResolveIpv6 *>(arg);
    try {
        LogNull quiet;
        req->m_list = nullptr;
        req->m_result = getAddressInfo(req->m_hostname.getString(), req->m_port, req->m_hints, quiet, &req->m_list);
    } catch (...) {
    }
    req->m_running.store(false, std::memory_order_release);
    req->decRefCount();
}

}  // namespace

HostnameResolve *HostnameResolve::createNew()
{
    HostnameResolve *r = new (std::nothrow) HostnameResolve();
    if (r)
        r->incRefCount();
    return r;
}

HostnameResolveIpv6 *HostnameResolveIpv6::createNew()
{
    HostnameResolveIpv6 *r = new (std::nothrow) HostnameResolveIpv6();
    if (r)
        r->incRefCount();
    return r;
}

HostnameResolveIpv6::~HostnameResolveIpv6()
{
    freeAddrInfo(m_list);
    m_list = nullptr;
}

PlatformAddrInfo *HostnameResolveIpv6::takeList()
{
    PlatformAddrInfo *list = m_list;
    m_list = nullptr;
    return list;
}

bool resolveHostnameIpv4(HostnameResolve &req, const orvane::StringBuffer &host, uint32_t timeoutMs, LogBase &log,
                         ProgressMonitor *pm, orvane::StringBuffer &ipText, uint32_t &address, bool &aborted,
                         bool &timedOut)
{
    ipText.clear();
    address = 0;
    aborted = false;
    timedOut = false;
    req.m_hostname.setSb(host);
    bareHost(req.m_hostname);
    if (req.m_hostname.length() == 0) {
        log.logError("Invalid hostname for resolving hostname to IP address.");
        log.logDataSb("hostname", host);
        return false;
    }
    if (pm)
        pm->progressInfo("HostnameResolve", req.m_hostname.getString());
    log.logDataSb("dnsCacheLookup", req.m_hostname);

    orvane::StringBuffer known;
    if (isDottedIpv4Address(req.m_hostname.getString()))
        known.setSb(req.m_hostname);
    else
        dnsCacheLookup(req.m_hostname.getString(), known);
    if (known.length() != 0 && fourBytes(known, address)) {
        ipText.setSb(known);
        if (pm)
            pm->progressInfo("ResolvedToIp", known.getString());
        log.logDataSb("dnsCacheHit", known);
        return true;
    }
    address = 0;

    req.m_progressMonitor = pm;
    req.m_running = true;
    req.incRefCount();
    const uint32_t start = getTickCount();
    if (!platformStartThread(hostnameResolveThreadProc, &req)) {
        req.m_running = false;
        req.decRefCount();
        log.logError("Failed to start background thread for resolving IPV4 domain name.");
        return false;
    }
    log.logInfo("Resolving domain name (IPV4)");

    uint32_t sleptSinceCheck = 0;
    for (int step = 0; req.m_running.load(std::memory_order_acquire); ++step) {
        const uint32_t nap = step < kFastPollSteps ? kFastPollMs : kSlowPollMs;
        sleepMs(nap);
        sleptSinceCheck += nap;
        if (pm && sleptSinceCheck >= pm->m_heartbeatMs) {
            sleptSinceCheck = 0;
            if (pm->abortCheck(log)) {
                aborted = true;
                log.logError("DNS lookup aborted by application callback");
                return false;
            }
        }
        const uint32_t now = getTickCount();
        if (timeoutMs != 0 && now >= start && now - start > timeoutMs) {
            timedOut = true;
            return false;
        }
    }
    ipText.setSb(req.m_ipText);
    address = req.m_address;
    if (ipText.length() != 0) {
        dnsCacheInsert(req.m_hostname.getString(), ipText.getString());
        if (pm)
            pm->progressInfo("ResolvedToIp", ipText.getString());
    }
    log.logDataSb("resolvedToIp", ipText);
    return ipText.length() != 0;
}

namespace {

// The shared time check between attempts: false (timed out) when the limit is spent,
// otherwise the limit shrinks by the time spent.
bool timeLeft(uint32_t &timeoutMs, uint32_t start, bool &timedOut, LogBase &log)
{
    const uint32_t now = getTickCount();
    if (timeoutMs == 0 || now < start)
        return true;
    const uint32_t spent = now - start;
    if (spent >= timeoutMs) {
        timedOut = true;
        log.logError("DNS timed out.");
        return false;
    }
    timeoutMs -= spent;
    return true;
}

bool attempt(const char *context, const orvane::StringBuffer &name, uint32_t timeoutMs, LogBase &log,
             ProgressMonitor *pm, orvane::StringBuffer &ipText, uint32_t &address, bool &aborted, bool &timedOut,
             bool &allocFailed)
{
    allocFailed = false;
    HostnameResolve *req = HostnameResolve::createNew();
    if (!req) {
        allocFailed = true;
        return false;
    }
    bool ok;
    {
        LogContextExitor ctx(log, context);
        ok = resolveHostnameIpv4(*req, name, timeoutMs, log, pm, ipText, address, aborted, timedOut);
    }
    req->decRefCount();
    return ok && ipText.length() != 0;
}

}  // namespace

bool domainLookupIpv4_win32(const orvane::StringBuffer &host, uint32_t timeoutMs, LogBase &log, ProgressMonitor *pm,
                            orvane::StringBuffer &ipText, uint32_t &address, bool &aborted, bool &timedOut)
{
    LogContextExitor ctx(log, "domainLookupIpv4_win32");
    ipText.clear();
    address = 0;
    aborted = false;
    timedOut = false;
    if (!checkStartupWSA())
        return false;

    bool allocFailed = false;
    uint32_t start = getTickCount();
    if (attempt("resolveHostname1", host, timeoutMs, log, pm, ipText, address, aborted, timedOut, allocFailed))
        return true;
    // An abort is the application's answer for the whole look-up, not for one spelling.
    if (allocFailed || aborted || !timeLeft(timeoutMs, start, timedOut, log))
        return false;

    // The name as typed may carry stray characters; retry with them removed.
    orvane::StringBuffer cleaned;
    cleaned.setSb(host);
    cleaned.trimWhitespace();
    for (const char c : {' ', '\t', '\r', '\n', '\'', '"', '<', '>', ':', '/', '@', '?'})
        cleaned.removeChar(c);
    if (cleaned.length() == 0)
        return false;
    cleaned.toLowerCase();

    if (cleaned.length() < host.length()) {
        start = getTickCount();
        if (attempt("resolveHostname2", cleaned, timeoutMs, log, pm, ipText, address, aborted, timedOut, allocFailed))
            return true;
        if (allocFailed) {
            log.logError("Memory allocation error");
            return false;
        }
        if (aborted || !timeLeft(timeoutMs, start, timedOut, log))
            return false;
    }
    // A bare domain such as "example.com" is tried once more as "www.example.com".
    if (cleaned.countChar('.') == 1) {
        orvane::StringBuffer www("www.");
        www.appendSb(cleaned);
        if (attempt("resolveHostname3", www, timeoutMs, log, pm, ipText, address, aborted, timedOut, allocFailed))
            return true;
        if (allocFailed)
            log.logError("Memory allocation error");
    }
    return false;
}

bool resolveHostname6(HostnameResolveIpv6 &req, const orvane::StringBuffer &host, uint32_t port, uint32_t timeoutMs,
                      LogBase &log, ProgressMonitor *pm, AddrFamily family, uint32_t hintFlags, int protocol,
                      int sockType, bool &aborted, bool &timedOut)
{
    LogContextExitor ctx(log, "resolveHostname6");
    if (log.m_verbose)
        log.logDataUint32("maxTimeMs", timeoutMs);
    aborted = false;
    timedOut = false;
    req.m_hostname.setSb(host);
    req.m_port = port;
    req.m_hints.flags = hintFlags;
    req.m_hints.family = family;
    req.m_hints.protocol = protocol;
    req.m_hints.sockType = sockType;
    bareHost(req.m_hostname);
    if (req.m_hostname.length() == 0) {
        log.logError("Invalid hostname for resolving hostname to IP address.");
        log.logDataSb("hostname", host);
        return false;
    }
    if (pm)
        pm->progressInfo("HostnameResolve", req.m_hostname.getString());

    const bool background = (pm && pm->m_heartbeatMs != 0) || log.m_options.containsSubstringNoCase("ForceDnsBgThread");
    if (!background) {
        freeAddrInfo(req.m_list);
        req.m_list = nullptr;
        req.m_result = getAddressInfo(req.m_hostname.getString(), port, req.m_hints, log, &req.m_list);
        return req.m_result;
    }

    req.m_progressMonitor = pm;
    req.m_running = true;
    req.m_result = false;
    req.incRefCount();
    const uint32_t start = getTickCount();
    if (!platformStartThread(hostnameResolveIpv6ThreadProc, &req)) {
        req.m_running = false;
        req.decRefCount();
        log.logError("Failed to start background thread for resolving domain name.");
        return false;
    }
    if (log.m_verbose)
        log.logInfo("Resolving domain name (IPV4/IPV6)...");

    uint32_t stepsSinceCheck = 0;
    for (int step = 0; req.m_running.load(std::memory_order_acquire); ++step) {
        sleepMs(step < kFastPollSteps ? kFastPollMs : kSlowPollMs);
        if (pm) {
            if (++stepsSinceCheck < pm->m_heartbeatMs)
                continue;
            stepsSinceCheck = 0;
            if (pm->abortCheck(log)) {
                aborted = true;
                log.logError("DNS lookup aborted by application callback");
                return false;
            }
        }
        const uint32_t now = getTickCount();
        if (timeoutMs != 0 && now >= start && now - start > timeoutMs) {
            log.logError("Timeout in resolving domain name.");
            timedOut = true;
            return false;
        }
    }
    return req.m_result;
}

bool ipLiteralOrCachedIp(const char *host, orvane::StringBuffer &ipOut)
{
    ipOut.clear();
    if (isDottedIpv4Address(host))
        return ipOut.setString(host);
    return dnsCacheLookup(host, ipOut);
}

bool OrvaneSocket::dnsLookup(const orvane::StringBuffer &domain, uint32_t timeoutMs, SocketParams &params, LogBase &log,
                             XString &ipOut)
{
    LogContextExitor ctx(log, "dnsLookup");
    if (log.m_verbose)
        log.logDataSb("domain", domain);
    params.initFlags();
    ipOut.clear();
    orvane::StringBuffer name;
    name.setSb(domain);
    name.trimWhitespace();
    if (name.length() == 0) {
        log.logError("DNS lookup failed; domain name is empty");
        return false;
    }
    if (isDottedIpv4Address(name.getString()))
        return ipOut.setFromUtf8(name.getString());
    if (name.equalsNoCase("localhost"))
        return ipOut.setFromUtf8("127.0.0.1");
    if (!checkStartupWSA())
        return false;

    orvane::StringBuffer ip;
    uint32_t address = 0;
    bool aborted = false, timedOut = false;
    bool ok;
    {
        LogContextExitor lookupCtx(log, "domainLookup_ipv4");
        ok = domainLookupIpv4_win32(name, timeoutMs, log, params.m_progressMonitor, ip, address, aborted, timedOut);
    }
    params.m_aborted = aborted;
    params.m_timedOut = timedOut;
    if (ok && ip.length() != 0)
        return ipOut.setFromUtf8(ip.getString());
    log.logError("DNS lookup failed.");
    log.logDataSb("domain", name);
    return false;
}
