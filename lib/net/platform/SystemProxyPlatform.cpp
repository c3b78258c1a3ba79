// The system proxy source: the registry reader unless a test installed another.
#include "net/platform/SystemProxyPlatform.h"

#include <atomic>

#include "services/Registry.h"

namespace {

std::atomic<SystemProxySource> g_source{nullptr};

}  // namespace

SystemProxySource setSystemProxySource(SystemProxySource source) { return g_source.exchange(source); }

bool readSystemProxy(const char *scheme, orvane::StringBuffer &proxy, bool &enabled, LogBase &log)
{
    if (SystemProxySource source = g_source.load())
        return source(scheme, proxy, enabled, log);
    return readIeProxyRegistry(scheme, proxy, enabled, log);
}
