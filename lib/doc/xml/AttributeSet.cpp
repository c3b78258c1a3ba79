// Packed attribute list: one buffer of entries (name and value lengths, name, value); lookups
// walk the entries. The buffer comes from an element's arena or from the heap.
#include "doc/xml/AttributeSet.h"

#include <cstring>
#include <new>

#include "doc/xml/XmlArena.h"
#include "foundation/AsciiChar.h"
#include "foundation/PlainString.h"

namespace {

constexpr int kMaxRemovals = 101;
constexpr uint32_t kFirstBytes = 64;

bool bytesEqual(const char *a, const char *b, uint32_t n, bool caseSensitive)
{
    return caseSensitive ? std::memcmp(a, b, n) == 0 : asciiEqualsNoCase(asciiView(a, n), asciiView(b, n));
}

}  // namespace

AttributeSet::~AttributeSet() { freeBuffer(); }

void AttributeSet::freeBuffer()
{
    if (!m_buf)
        return;
    if (m_bufInline)
        m_bufInline = 0;
    else if (m_arena)
        m_arena->recycle(m_buf, m_cap);
    else
        delete[] m_buf;
    m_buf = nullptr;
    m_cap = m_used = m_count = 0;
}

AttributeSet *AttributeSet::createNew() { return new (std::nothrow) AttributeSet(); }

AttributeSet *AttributeSet::createIn(XmlArena &arena)
{
    // The first buffer comes in the same piece, right after the set.
    void *p = arena.allocate(sizeof(AttributeSet) + kFirstBytes);
    if (!p)
        return nullptr;
    AttributeSet *set = ::new (p) AttributeSet();
    set->m_arena = &arena;
    set->m_buf = reinterpret_cast<char *>(set + 1);
    set->m_cap = kFirstBytes;
    set->m_bufInline = 1;
    return set;
}

bool AttributeSet::reserve(uint32_t total)
{
    if (total <= m_cap)
        return true;
    uint32_t cap = m_cap ? m_cap * 2 : kFirstBytes;
    if (cap < total)
        cap = total;
    char *buf = m_arena ? static_cast<char *>(m_arena->allocate(cap)) : new (std::nothrow) char[cap];
    if (!buf)
        return false;
    if (m_used)
        std::memcpy(buf, m_buf, m_used);
    // A buffer moved out of one arena is recycled into the set's current one: the element's
    // document references both.
    if (m_bufInline)
        m_bufInline = 0;  // stays with the set's piece
    else if (m_buf && m_arena)
        m_arena->recycle(m_buf, m_cap);
    else
        delete[] m_buf;
    m_buf = buf;
    m_cap = cap;
    return true;
}

AttributeSet::Entry AttributeSet::entryAt(uint32_t offset) const
{
    Entry e;
    std::memcpy(&e.nameLen, m_buf + offset, 4);
    std::memcpy(&e.valueLen, m_buf + offset + 4, 4);
    e.name = m_buf + offset + kEntryHead;
    e.value = e.name + e.nameLen;
    e.offset = offset;
    e.size = kEntryHead + e.nameLen + e.valueLen;
    return e;
}

int AttributeSet::numAttributes() const { return (int)m_count; }

bool AttributeSet::entryOf(int i, Entry &e) const
{
    if (i < 0 || (uint32_t)i >= m_count)
        return false;
    uint32_t off = 0;
    for (int k = 0; k < i; ++k)
        off += entryAt(off).size;
    e = entryAt(off);
    return true;
}

bool AttributeSet::nameAt(int i, const char *&p, uint32_t &n) const
{
    Entry e;
    if (!entryOf(i, e))
        return false;
    p = e.name;
    n = e.nameLen;
    return true;
}

bool AttributeSet::valueAt(int i, const char *&p, uint32_t &n) const
{
    Entry e;
    if (!entryOf(i, e))
        return false;
    p = e.value;
    n = e.valueLen;
    return true;
}

bool AttributeSet::findName(const char *name, uint32_t n, Entry &found) const
{
    if (!name || n == 0)
        return false;
    for (uint32_t i = 0, off = 0; i < m_count; ++i) {
        const Entry e = entryAt(off);
        if (e.nameLen == n && std::memcmp(e.name, name, n) == 0) {
            found = e;
            return true;
        }
        off += e.size;
    }
    return false;
}

bool AttributeSet::appendPair(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
{
    if (m_replaceSameName) {
        // Removal moves the packed text, so work from a copy of the name.
        orvane::StringBuffer copy;
        copy.appendN(name, nameLen);
        removeAttribute(copy.getString());
        return appendPacked(copy.getString(), copy.length(), value, valueLen);
    }
    return appendPacked(name, nameLen, value, valueLen);
}

bool AttributeSet::appendGrowing(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
{
    const uint64_t total = (uint64_t)m_used + kEntryHead + nameLen + valueLen;
    if (total > UINT32_MAX / 2 || !reserve((uint32_t)total))
        return false;
    writeEntry(name, nameLen, value, valueLen);
    return true;
}

bool AttributeSet::addAttributeSlow(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
{
    if (!name || nameLen == 0)
        return true;
    if (!value)
        valueLen = 0;
    if (m_lowerCaseNames) {
        orvane::StringBuffer lower;
        lower.appendN(name, nameLen);
        lower.toLowerCase();
        return appendPair(lower.getString(), lower.length(), value, valueLen);
    }
    return appendPair(name, nameLen, value, valueLen);
}

bool AttributeSet::addAttributeSb(orvane::StringBuffer &name, const char *value, uint32_t valueLen)
{
    if (!value)
        valueLen = 0;
    if (m_lowerCaseNames)
        name.toLowerCase();
    return appendPair(name.getString(), name.length(), value, valueLen);
}

bool AttributeSet::getAttribute(const char *name, orvane::StringBuffer &out) const
{
    out.clear();
    Entry e;
    if (!findName(name, cstrLength(name), e))
        return false;
    out.appendN(e.value, e.valueLen);
    return true;
}

bool AttributeSet::hasAttribute(const char *name) const
{
    Entry e;
    return findName(name, cstrLength(name), e);
}

bool AttributeSet::hasAttrWithValue(const char *name, const char *value) const
{
    const uint32_t n = cstrLength(name);
    if (n == 0)
        return false;
    const uint32_t vn = cstrLength(value);
    for (uint32_t i = 0, off = 0; i < m_count; ++i) {
        const Entry e = entryAt(off);
        if (e.nameLen == n && e.valueLen == vn && std::memcmp(e.name, name, n) == 0 &&
            std::memcmp(e.value, value ? value : "", vn) == 0)
            return true;
        off += e.size;
    }
    return false;
}

bool AttributeSet::matchAttribute(const char *namePattern, bool caseSensitive, const char *valuePattern) const
{
    const uint32_t pn = cstrLength(namePattern);
    if (pn == 0)
        return false;
    if (!valuePattern)
        valuePattern = "";
    const bool localOnly = pn >= 2 && namePattern[0] == '*' && namePattern[1] == ':';
    const char *want = localOnly ? namePattern + 2 : namePattern;
    const uint32_t wantLen = localOnly ? pn - 2 : pn;
    orvane::StringBuffer value;
    for (uint32_t i = 0, off = 0; i < m_count; ++i) {
        const Entry e = entryAt(off);
        off += e.size;
        const uint32_t nl = e.nameLen;
        const uint32_t vl = e.valueLen;
        const char *name = e.name;
        bool nameOk;
        if (localOnly) {
            const char *colon = (const char *)std::memchr(name, ':', nl);
            const char *local = colon ? colon + 1 : name;
            const uint32_t localLen = colon ? nl - (uint32_t)(colon + 1 - name) : nl;
            nameOk = localLen == wantLen && bytesEqual(local, want, wantLen, caseSensitive);
        } else {
            nameOk = nl == wantLen && bytesEqual(name, want, wantLen, caseSensitive);
        }
        if (nameOk) {
            if (vl == 0) {
                if (*valuePattern == 0)
                    return true;
            } else {
                value.clear();
                value.appendN(name + nl, vl);
                if (wildcardMatch(value.getString(), valuePattern, true))
                    return true;
            }
        }
    }
    return false;
}

bool AttributeSet::removeAttribute(const char *name)
{
    const uint32_t n = cstrLength(name);
    bool removed = false;
    for (int k = 0; k < kMaxRemovals; ++k) {
        Entry e;
        if (!findName(name, n, e))
            break;
        std::memmove(m_buf + e.offset, m_buf + e.offset + e.size, m_used - e.offset - e.size);
        m_used -= e.size;
        --m_count;
        removed = true;
    }
    return removed;
}

void AttributeSet::removeAll()
{
    m_used = 0;
    m_count = 0;
}

void AttributeSet::serialize(orvane::StringBuffer &out) const
{
    char piece[128];
    for (uint32_t i = 0, off = 0; i < m_count; ++i) {
        const Entry e = entryAt(off);
        off += e.size;
        const uint32_t vl = e.valueLen;
        out.appendChar(' ');
        out.appendN(e.name, e.nameLen);
        out.appendTwoChars('=', '"');
        const char *v = e.value;
        uint32_t used = 0;
        for (uint32_t k = 0; k < vl && v[k]; ++k) {
            // Room for the longest escape ("&quot;", "&apos;": 6 bytes) before each byte.
            if (used > sizeof(piece) - 8) {
                out.appendN(piece, used);
                used = 0;
            }
            const char *esc = nullptr;
            switch (v[k]) {
            case '\t': esc = "&#x9;"; break;
            case '\n': esc = "&#xA;"; break;
            case '\r': esc = "&#xD;"; break;
            case '"': esc = "&quot;"; break;
            case '&': esc = "&amp;"; break;
            case '\'': esc = "&apos;"; break;
            case '<': esc = "&lt;"; break;
            case '>': esc = "&gt;"; break;
            default: piece[used++] = v[k]; continue;
            }
            const uint32_t el = (uint32_t)std::strlen(esc);
            std::memcpy(piece + used, esc, el);
            used += el;
        }
        out.appendN(piece, used);
        out.appendChar('"');
    }
}
