// Host-name resolution: the IPv4 resolver (one address, always on a background thread) and
// the address-list resolver (on a background thread when the operation has a heartbeat or
// "ForceDnsBgThread" is set). The caller's thread polls, checking the time limit and aborts.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "net/platform/SocketPlatform.h"

class LogBase;
class ProgressMonitor;

// One IPv4 request, shared by the caller and its thread (one reference each).
class HostnameResolve : public RefCountedObject {
public:
    // One reference for the caller; null when memory runs out.
    static HostnameResolve *createNew();
    ~HostnameResolve() override = default;

    orvane::StringBuffer m_hostname;
    ProgressMonitor *m_progressMonitor = nullptr;  // borrowed
    orvane::StringBuffer m_ipText;  // written by the thread before running clears
    std::atomic<bool> m_running{false};
    uint32_t m_address = 0;  // network order; 0 = none
};

// One address-list request. A list the thread produced after its caller gave up is freed
// with the request.
class HostnameResolveIpv6 : public RefCountedObject {
public:
    static HostnameResolveIpv6 *createNew();
    ~HostnameResolveIpv6() override;

    // Hands the list to the caller (who frees it with freeAddrInfo).
    PlatformAddrInfo *takeList();

    std::atomic<bool> m_running{false};
    ProgressMonitor *m_progressMonitor = nullptr;
    orvane::StringBuffer m_hostname;
    uint32_t m_port = 0;
    bool m_result = false;
    PlatformAddrHints m_hints;
    PlatformAddrInfo *m_list = nullptr;
};

bool domainLookupIpv4_win32(const orvane::StringBuffer &host, uint32_t timeoutMs, LogBase &log, ProgressMonitor *pm,
                            orvane::StringBuffer &ipText, uint32_t &address, bool &aborted, bool &timedOut);
bool resolveHostnameIpv4(HostnameResolve &req, const orvane::StringBuffer &host, uint32_t timeoutMs, LogBase &log,
                         ProgressMonitor *pm, orvane::StringBuffer &ipText, uint32_t &address, bool &aborted,
                         bool &timedOut);
bool resolveHostname6(HostnameResolveIpv6 &req, const orvane::StringBuffer &host, uint32_t port, uint32_t timeoutMs,
                      LogBase &log, ProgressMonitor *pm, AddrFamily family, uint32_t hintFlags, int protocol,
                      int sockType, bool &aborted, bool &timedOut);
// True when the host is dotted IPv4 text (the answer is the host) or the cache knows it.
bool ipLiteralOrCachedIp(const char *host, orvane::StringBuffer &ipOut);
