// Packed attribute list: names and values concatenated in one buffer, their lengths alternating
// in one integer array. Lookups walk the length array with a running offset.
#include "doc/xml/AttributeSet.h"
#include "doc/xml/XmlNodePool.h"

#include <cstring>
#include <new>

#include "foundation/AsciiChar.h"
#include "foundation/ExtIntArray.h"
#include "foundation/PlainString.h"

namespace {

constexpr int kLengthsInitial = 6;
constexpr int kLengthsGrowBy = 15;
constexpr int kMaxRemovals = 101;

bool bytesEqual(const char *a, const char *b, uint32_t n, bool caseSensitive)
{
    return caseSensitive ? std::memcmp(a, b, n) == 0 : asciiEqualsNoCase(asciiView(a, n), asciiView(b, n));
}

}  // namespace

AttributeSet::~AttributeSet()
{
    delete m_lengths;
    m_lengths = nullptr;
    if (m_text)
        orvane::StringBuffer::deleteSb(m_text);
    m_text = nullptr;
}

AttributeSet *AttributeSet::createNew()
{
    void *p = xmlNodePool().allocate();
    return p ? ::new (p) AttributeSet() : nullptr;
}

bool AttributeSet::ensureStorage()
{
    if (!m_lengths) {
        ExtIntArray *a = XmlPooledInts::createNew();
        if (!a)
            return false;
        if (!a->initialize(kLengthsInitial, kLengthsGrowBy)) {
            delete a;
            return false;
        }
        m_lengths = a;
    }
    if (!m_text) {
        m_text = XmlPooledText::createNew();
        if (!m_text)
            return false;
    }
    return true;
}

int AttributeSet::numAttributes() const { return m_lengths ? m_lengths->getSize() / 2 : 0; }

uint32_t AttributeSet::offsetOf(int i) const
{
    uint32_t off = 0;
    const int32_t *len = m_lengths->m_ints;
    for (int k = 0; k < 2 * i; ++k)
        off += (uint32_t)len[k];
    return off;
}

bool AttributeSet::nameAt(int i, const char *&p, uint32_t &n) const
{
    if (i < 0 || i >= numAttributes() || !m_text)
        return false;
    p = m_text->getString() + offsetOf(i);
    n = (uint32_t)m_lengths->m_ints[2 * i];
    return true;
}

bool AttributeSet::valueAt(int i, const char *&p, uint32_t &n) const
{
    if (i < 0 || i >= numAttributes() || !m_text)
        return false;
    p = m_text->getString() + offsetOf(i) + (uint32_t)m_lengths->m_ints[2 * i];
    n = (uint32_t)m_lengths->m_ints[2 * i + 1];
    return true;
}

int AttributeSet::findName(const char *name, uint32_t n, uint32_t *offset) const
{
    if (!name || n == 0 || !m_lengths || !m_text)
        return -1;
    const int count = numAttributes();
    const int32_t *len = m_lengths->m_ints;
    const char *text = m_text->getString();
    uint32_t off = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t nl = (uint32_t)len[2 * i];
        if (nl == n && std::memcmp(text + off, name, n) == 0) {
            if (offset)
                *offset = off;
            return i;
        }
        off += nl + (uint32_t)len[2 * i + 1];
    }
    return -1;
}

bool AttributeSet::appendPair(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
{
    if (!ensureStorage())
        return false;
    orvane::StringBuffer copy;
    if (m_replaceSameName) {
        // Removal moves the packed text, so work from a copy of the name.
        copy.appendN(name, nameLen);
        removeAttribute(copy.getString());
        name = copy.getString();
        nameLen = copy.length();
    }
    const uint32_t before = m_text->length();
    if (!m_text->appendN(name, nameLen) || !m_text->appendN(value, valueLen)) {
        m_text->truncateTo(before);
        return false;
    }
    if (!m_lengths->append((int32_t)nameLen))
        return false;
    if (!m_lengths->append((int32_t)valueLen)) {
        m_lengths->pop();
        return false;
    }
    return true;
}

bool AttributeSet::addAttribute(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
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
    uint32_t off = 0;
    const int i = findName(name, cstrLength(name), &off);
    if (i < 0)
        return false;
    out.appendN(m_text->getString() + off + (uint32_t)m_lengths->m_ints[2 * i], (uint32_t)m_lengths->m_ints[2 * i + 1]);
    return true;
}

bool AttributeSet::hasAttribute(const char *name) const { return findName(name, cstrLength(name), nullptr) >= 0; }

bool AttributeSet::hasAttrWithValue(const char *name, const char *value) const
{
    const uint32_t n = cstrLength(name);
    if (n == 0 || !m_lengths || !m_text)
        return false;
    const uint32_t vn = cstrLength(value);
    const int count = numAttributes();
    const int32_t *len = m_lengths->m_ints;
    const char *text = m_text->getString();
    uint32_t off = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t nl = (uint32_t)len[2 * i];
        const uint32_t vl = (uint32_t)len[2 * i + 1];
        if (nl == n && vl == vn && std::memcmp(text + off, name, n) == 0 &&
            std::memcmp(text + off + nl, value ? value : "", vn) == 0)
            return true;
        off += nl + vl;
    }
    return false;
}

bool AttributeSet::matchAttribute(const char *namePattern, bool caseSensitive, const char *valuePattern) const
{
    const uint32_t pn = cstrLength(namePattern);
    if (pn == 0 || !m_lengths || !m_text)
        return false;
    if (!valuePattern)
        valuePattern = "";
    const bool localOnly = pn >= 2 && namePattern[0] == '*' && namePattern[1] == ':';
    const char *want = localOnly ? namePattern + 2 : namePattern;
    const uint32_t wantLen = localOnly ? pn - 2 : pn;
    const int count = numAttributes();
    const int32_t *len = m_lengths->m_ints;
    const char *text = m_text->getString();
    orvane::StringBuffer value;
    uint32_t off = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t nl = (uint32_t)len[2 * i];
        const uint32_t vl = (uint32_t)len[2 * i + 1];
        const char *name = text + off;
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
        off += nl + vl;
    }
    return false;
}

bool AttributeSet::removeAttribute(const char *name)
{
    const uint32_t n = cstrLength(name);
    bool removed = false;
    for (int k = 0; k < kMaxRemovals; ++k) {
        uint32_t off = 0;
        const int i = findName(name, n, &off);
        if (i < 0)
            break;
        const uint32_t total = (uint32_t)m_lengths->m_ints[2 * i] + (uint32_t)m_lengths->m_ints[2 * i + 1];
        m_text->removeChunk(off, total);
        m_lengths->removeAt(2 * i + 1);
        m_lengths->removeAt(2 * i);
        removed = true;
    }
    return removed;
}

void AttributeSet::removeAll()
{
    if (m_lengths)
        m_lengths->clear();
    if (m_text)
        m_text->clear();
}

void AttributeSet::serialize(orvane::StringBuffer &out) const
{
    const int count = numAttributes();
    if (count == 0)
        return;
    const int32_t *len = m_lengths->m_ints;
    const char *text = m_text->getString();
    char piece[128];
    uint32_t off = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t nl = (uint32_t)len[2 * i];
        const uint32_t vl = (uint32_t)len[2 * i + 1];
        out.appendChar(' ');
        out.appendN(text + off, nl);
        out.appendTwoChars('=', '"');
        const char *v = text + off + nl;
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
        off += nl + vl;
    }
}
