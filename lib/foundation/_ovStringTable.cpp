// String table: all strings in one buffer, offsets and lengths beside it, every operation
// under the table's own (recursive) lock.
#include "foundation/_ovStringTable.h"

#include <algorithm>
#include <new>

#include "foundation/PlainString.h"

_ovStringTable::~_ovStringTable()
{
    CritSecExitor lock(this);
    m_offsets.clear();
    m_lengths.clear();
    m_text.clear();
    m_count = 0;
}

_ovStringTable *_ovStringTable::createNew() { return new (std::nothrow) _ovStringTable(); }

uint32_t _ovStringTable::heapSize() const
{
    return m_text.heapSize() + m_cmpA.heapSize() + m_cmpB.heapSize() +
           (uint32_t)(m_offsets.m_capacity + m_lengths.m_capacity) * (uint32_t)sizeof(int32_t);
}

bool _ovStringTable::appendSb(bool allowEmpty, const orvane::StringBuffer &s)
{
    CritSecExitor lock(this);
    if (s.length() == 0 && !allowEmpty)
        return false;
    const uint32_t oldLength = m_text.length();
    // Offsets are 32-bit signed: refuse text that would no longer fit.
    if ((uint64_t)oldLength + s.length() > 0x7FFFFFFF)
        return false;
    if (s.length() && !m_text.appendN(s.getString(), s.length()))
        return false;
    // appendN drops trailing NUL bytes, so the stored length is what actually arrived.
    const uint32_t added = m_text.length() >= oldLength ? m_text.length() - oldLength : 0;
    if (!m_offsets.append((int32_t)oldLength)) {
        m_text.shorten(added);
        return false;
    }
    if (!m_lengths.append((int32_t)added)) {
        m_offsets.pop();
        m_text.shorten(added);
        return false;
    }
    ++m_count;
    return true;
}

bool _ovStringTable::getString(int index, orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    if (index < 0 || index >= m_count)
        return false;
    const uint32_t offset = (uint32_t)m_offsets.elementAt(index);
    const uint32_t n = (uint32_t)m_lengths.elementAt(index);
    if (n == 0)
        return true;
    const char *p = m_text.pCharAt(offset);
    if (p == nullptr || (uint64_t)offset + n > m_text.length())
        return false;
    return out.appendN(p, n);
}

int _ovStringTable::numStrings()
{
    CritSecExitor lock(this);
    return m_count;
}

void _ovStringTable::clear()
{
    CritSecExitor lock(this);
    m_offsets.clear();
    m_lengths.clear();
    m_text.clear();
    m_count = 0;
}

bool _ovStringTable::appendSplit(const char *text, char delimiter, bool honourQuotes, bool honourEscapes)
{
    CritSecExitor lock(this);
    if (text == nullptr)
        return true;
    orvane::StringBuffer piece;
    bool inQuotes = false;
    bool escaped = false;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (honourEscapes && escaped) {
            escaped = false;
            if (!piece.appendChar(c))
                return false;
            continue;
        }
        if (honourEscapes && c == '\\') {
            escaped = true;
            if (!piece.appendChar(c))
                return false;
            continue;
        }
        if (honourQuotes && c == '"') {
            inQuotes = !inQuotes;
            if (!piece.appendChar(c))
                return false;
            continue;
        }
        if (c == delimiter && !(honourQuotes && inQuotes)) {
            if (!appendSb(true, piece))
                return false;
            piece.clear();
            continue;
        }
        if (!piece.appendChar(c))
            return false;
    }
    return appendSb(true, piece);
}

int _ovStringTable::qsortCompare(int mode, const void *a, const void *b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    if (mode < kSortAscending || mode > kSortDescendingNoCase)
        return 0;
    CritSecExitor lock(this);
    const int32_t ia = *static_cast<const int32_t *>(a);
    const int32_t ib = *static_cast<const int32_t *>(b);
    if (ia < 0 || ia >= m_count || ib < 0 || ib >= m_count)
        return 0;
    m_cmpA.clearNoFree();
    m_cmpB.clearNoFree();
    if (!getString(ia, m_cmpA) || !getString(ib, m_cmpB))
        return 0;
    const bool noCase = mode == kSortAscendingNoCase || mode == kSortDescendingNoCase;
    const uint32_t la = m_cmpA.length(), lb = m_cmpB.length();
    const uint32_t n = std::min(la, lb);
    int c = 0;
    if (noCase) {
        for (uint32_t i = 0; i < n && c == 0; ++i)
            c = (int)asciiToLower((unsigned char)m_cmpA.charAt(i)) - (int)asciiToLower((unsigned char)m_cmpB.charAt(i));
    } else {
        c = memCompare(m_cmpA.getString(), m_cmpB.getString(), n);
    }
    if (c == 0)
        c = la < lb ? -1 : (la > lb ? 1 : 0);
    else
        c = c < 0 ? -1 : 1;
    const bool descending = mode == kSortDescending || mode == kSortDescendingNoCase;
    return descending ? -c : c;
}
