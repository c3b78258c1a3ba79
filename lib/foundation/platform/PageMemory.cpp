// Page memory on POSIX hosts: anonymous mappings and madvise hints. Where large pages are off
// or unknown, the hints fail quietly and the memory works as ordinary pages.
#include "foundation/platform/PageMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void *pageMapLarge(size_t bytes)
{
    if (bytes == 0 || bytes % kLargePageBytes != 0 || bytes > SIZE_MAX - kLargePageBytes)
        return nullptr;
    // Over-map by one large page and trim both ends so the start is aligned.
    const size_t span = bytes + kLargePageBytes;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLargePageBytes - 1) & ~uintptr_t(kLargePageBytes - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t tail = start + span - (aligned + bytes);
    if (tail)
        munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    void *p = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void pageUnmap(void *p, size_t bytes)
{
    if (p && bytes)
        (void)munmap(p, bytes);
}

void pageDecommit(void *p, size_t bytes)
{
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t last = (start + bytes) & ~(page - 1);
    if (p && start + bytes > start && last > first)
        (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

void pageAdviseLarge(void *p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + kLargePageBytes - 1) & ~uintptr_t(kLargePageBytes - 1);
    const uintptr_t last = (start + bytes) & ~uintptr_t(kLargePageBytes - 1);
    if (p && start + bytes > start && last > first)
        (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
