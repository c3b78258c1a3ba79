// Default comparison of the library quicksort: string buffers in byte order.
#include "foundation/OrvaneQSorter.h"
#include <cstring>
#include <utility>
#include "foundation/StringBuffer.h"

int OrvaneQSorter::qsortCompare(int mode, const void *a, const void *b)
{
    if ((mode != 1 && mode != 2) || a == nullptr || b == nullptr)
        return 0;
    const orvane::StringBuffer *sa = *static_cast<const orvane::StringBuffer *const *>(a);
    const orvane::StringBuffer *sb = *static_cast<const orvane::StringBuffer *const *>(b);
    if (sa == nullptr || sb == nullptr)
        return 0;
    if (mode == 2)
        std::swap(sa, sb);
    uint32_t la = sa->length(), lb = sb->length();
    int c = std::memcmp(sa->getString(), sb->getString(), la < lb ? la : lb);
    if (c != 0)
        return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}
