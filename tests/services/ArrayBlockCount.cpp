// Counting replacements of the array forms of new and delete; the blocks come from malloc.
#include "ArrayBlockCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_live{0};

void *allocCounted(size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (p)
        g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void releaseCounted(void *p)
{
    if (!p)
        return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void *operator new[](size_t n)
{
    void *p = allocCounted(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return allocCounted(n); }
void operator delete[](void *p) noexcept { releaseCounted(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { releaseCounted(p); }
void operator delete[](void *p, size_t) noexcept { releaseCounted(p); }

long liveArrayBlocks() { return g_live.load(std::memory_order_relaxed); }
