// The library quicksort: three-way partitioning with median-of-three (ninther above 40
// elements), insertion sort for small or already-ordered ranges. The element order comes
// from an OrvaneQSorter; the sort is not stable.
#include <cstddef>
#include <cstring>

#include "foundation/OrvaneQSorter.h"
#include "foundation/PlainString.h"

namespace {

struct Sorter {
    OrvaneQSorter *cmpObj;
    int mode;
    size_t es;
    bool words;  // base and element size are multiples of 4

    int cmp(const char *a, const char *b) const { return cmpObj->qsortCompare(mode, a, b); }

    void swapN(char *a, char *b, size_t n) const
    {
        if (words) {
            for (size_t i = 0; i < n; i += 4) {
                uint32_t t;
                std::memcpy(&t, a + i, 4);
                std::memcpy(a + i, b + i, 4);
                std::memcpy(b + i, &t, 4);
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                char t = a[i];
                a[i] = b[i];
                b[i] = t;
            }
        }
    }
    void swap(char *a, char *b) const { swapN(a, b, es); }

    char *med3(char *a, char *b, char *c) const
    {
        return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                             : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
    }

    void insertionSort(char *a, size_t n) const
    {
        for (char *pm = a + es; pm < a + n * es; pm += es)
            for (char *pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
                swap(pl, pl - es);
    }

    void sort(char *a, size_t n) const
    {
        for (;;) {
            if (n < 7) {
                insertionSort(a, n);
                return;
            }
            char *pm = a + (n / 2) * es;
            if (n > 7) {
                char *pl = a;
                char *pn = a + (n - 1) * es;
                if (n > 40) {
                    size_t d = (n / 8) * es;
                    pl = med3(pl, pl + d, pl + 2 * d);
                    pm = med3(pm - d, pm, pm + d);
                    pn = med3(pn - 2 * d, pn - d, pn);
                }
                pm = med3(pl, pm, pn);
            }
            swap(a, pm);

            // Elements equal to the pivot gather at both ends: [a,pa) and (pd,end).
            char *pa = a + es, *pb = a + es;
            char *pc = a + (n - 1) * es, *pd = pc;
            bool swapped = false;
            for (;;) {
                int r;
                while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pa, pb);
                        pa += es;
                    }
                    pb += es;
                }
                while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pc, pd);
                        pd -= es;
                    }
                    pc -= es;
                }
                if (pb > pc)
                    break;
                swap(pb, pc);
                swapped = true;
                pb += es;
                pc -= es;
            }
            if (!swapped) {
                insertionSort(a, n);
                return;
            }

            char *pn = a + n * es;
            size_t r = (size_t)(pa - a) < (size_t)(pb - pa) ? (size_t)(pa - a) : (size_t)(pb - pa);
            if (r)
                swapN(a, pb - r, r);
            r = (size_t)(pd - pc) < (size_t)(pn - pd) - es ? (size_t)(pd - pc) : (size_t)(pn - pd) - es;
            if (r)
                swapN(pb, pn - r, r);
            if ((r = (size_t)(pb - pa)) > es)
                sort(a, r / es);
            if ((r = (size_t)(pd - pc)) > es) {
                a = pn - r;
                n = r / es;
                continue;
            }
            return;
        }
    }
};

}  // namespace

void quickSort(void *base, uint32_t count, uint32_t elementSize, int mode, OrvaneQSorter *sorter)
{
    if (!base || !sorter || elementSize == 0 || count < 2)
        return;
    char *a = static_cast<char *>(base);
    Sorter s{sorter, mode, elementSize, ((uintptr_t)a % 4 == 0) && (elementSize % 4 == 0)};
    s.sort(a, count);
}
