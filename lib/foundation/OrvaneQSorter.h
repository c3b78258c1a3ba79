// Comparison interface called by the library quicksort. The default order compares
// string buffers byte-wise (mode 1 ascending, mode 2 descending).
#pragma once

class OrvaneQSorter {
public:
    OrvaneQSorter() = default;
    // a and b point at the elements being compared; for the default body each element is an
    // orvane::StringBuffer pointer. Returns negative, zero or positive.
    virtual int qsortCompare(int mode, const void *a, const void *b);
    virtual ~OrvaneQSorter() = default;
};
