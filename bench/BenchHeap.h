// One allocator setting for the whole process, for rows that compare the work itself: glibc
// otherwise moves its mmap threshold as large blocks are freed and hands freed pages back to the
// system, so a side that frees its memory per pass pays fresh pages (costly on this machine) that
// a side keeping its own blocks does not. The setting holds until the process ends: rows measured
// without it run in a process of their own (--benchmark_filter).
#pragma once
#include <malloc.h>

inline void warmHeap()
{
    static const bool pinned = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)pinned;
}
