// secureWipe: memset followed by a compiler barrier that treats the zeroed memory as read,
// so the stores cannot be removed even when the block is freed right after.
#include "foundation/SecureWipe.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<SecureWipeObserver> g_observer{nullptr};
}

void secureWipe(void *p, size_t n)
{
    if (!p || !n)
        return;
    if (SecureWipeObserver o = g_observer.load(std::memory_order_relaxed))
        o(p, n);
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

void setSecureWipeObserver(SecureWipeObserver observer) { g_observer.store(observer, std::memory_order_relaxed); }
