// The switch between the portable and the vector scans of the XML parser.
#include "doc/xml/XmlScan.h"

#include <atomic>

namespace {
std::atomic<bool> g_forcePortable{false};
}  // namespace

namespace xmlscan {

void forcePortable(bool on) { g_forcePortable.store(on, std::memory_order_relaxed); }

bool vectorActive()
{
#ifdef ORVANE_XML_SCAN_SSE2
    return !g_forcePortable.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace xmlscan
