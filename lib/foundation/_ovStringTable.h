// A compact, lock-protected list of strings held back to back in one text buffer, with the
// offset and length of each in two integer arrays, and a comparison for sorting index lists.
#pragma once
#include <cstdint>

#include "foundation/ExtIntArray.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"
#include "foundation/OrvaneQSorter.h"
#include "foundation/StringBuffer.h"

class _ovStringTable : public OrvaneObject, public OrvaneCritSec, public OrvaneQSorter {
public:
    // Sort modes of qsortCompare; the elements sorted are 32-bit string indexes.
    enum SortMode : int {
        kSortAscending = 10,
        kSortDescending = 11,
        kSortAscendingNoCase = 12,
        kSortDescendingNoCase = 13,
    };

    _ovStringTable() = default;
    ~_ovStringTable() override;
    _ovStringTable(const _ovStringTable &) = delete;
    _ovStringTable &operator=(const _ovStringTable &) = delete;

    static _ovStringTable *createNew();
    uint32_t heapSize() const override;

    // An empty string is added only when allowEmpty is set. Nothing is left half-added.
    bool appendSb(bool allowEmpty, const orvane::StringBuffer &s);
    // Appends string i to out (out is not emptied first); false for an index out of range.
    bool getString(int index, orvane::StringBuffer &out);
    int numStrings();
    void clear();
    // Splits text on the delimiter and appends every piece, empty ones included. Quote and
    // backslash bytes stay in the pieces. A null text adds nothing; "" adds one empty string.
    bool appendSplit(const char *text, char delimiter, bool honourQuotes, bool honourEscapes);
    int qsortCompare(int mode, const void *a, const void *b) override;

private:
    int32_t m_count = 0;
    orvane::StringBuffer m_text;
    ExtIntArray m_offsets;
    ExtIntArray m_lengths;
    orvane::StringBuffer m_cmpA;
    orvane::StringBuffer m_cmpB;
};
