// Storage of orvane::StringBuffer: inline-to-heap growth, shrinking, wiping of secure text,
// factories and handing text over to and from other buffers.
//
// A secure buffer zeroes every block it gives up - the whole block, not just the current
// text, because clearNoFree/setString leave older text behind the new length.
#include "foundation/StringBuffer.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/SecureWipe.h"

namespace orvane {

StringBuffer::StringBuffer()
    : m_magic(kLiveMarker), m_secure(0), m_data(m_inline), m_heap(nullptr), m_capacity(kInlineSize), m_length(0),
      m_growBy(kDefaultGrowBy)
{
    m_inline[0] = 0;
}

StringBuffer::StringBuffer(const char *text) : StringBuffer()
{
    // Leaves the buffer empty when the first heap block cannot be had.
    append(text);
}

StringBuffer::~StringBuffer()
{
    if (m_secure)
        secureWipe(m_inline, kInlineSize);
    releaseHeap();
    m_magic = 0;
    m_secure = 0;
    m_data = nullptr;
    m_inline[0] = 0;
    m_capacity = 0;  // the room test now fails, so every append reaches ensureRoom and stops
    m_length = 0;
    m_growBy = 0;
}

uint32_t StringBuffer::heapSize() const { return m_heap ? m_capacity : 0; }

void StringBuffer::resetToEmptyInline()
{
    m_data = m_inline;
    m_inline[0] = 0;
    m_length = 0;
    m_growBy = kDefaultGrowBy;
}

// ---- Factories ----

StringBuffer *StringBuffer::createNew() { return new (std::nothrow) StringBuffer(); }

StringBuffer *StringBuffer::createWithSlack(uint32_t growBy)
{
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (sb)
        sb->m_growBy = growBy;
    return sb;
}

StringBuffer *StringBuffer::createFromCString(const char *text)
{
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (sb && !sb->append(text)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer *StringBuffer::createFromBytes(const void *bytes, uint32_t n)
{
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return nullptr;
    if (!sb->ensureRoom(n) || !sb->appendN(bytes, n)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer *StringBuffer::clone() const
{
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return nullptr;
    // growBy 0 makes a heap copy exactly length + 1 bytes. The copy keeps the secure flag
    // so that secret text is never duplicated into a buffer that would not wipe it.
    sb->m_secure = m_secure;
    sb->m_growBy = 0;
    bool ok = sb->appendRaw(m_data, m_length);
    sb->m_growBy = kDefaultGrowBy;
    if (!ok) {
        delete sb;
        return nullptr;
    }
    return sb;
}

char *StringBuffer::dupCString() const
{
    char *p = reinterpret_cast<char *>(allocBytes(m_length + 1));
    if (p)
        std::memcpy(p, m_data, m_length + 1);
    return p;
}

void StringBuffer::deleteSb(StringBuffer *sb) { OrvaneObject::deleteObject(sb); }

// ---- Storage ----

// A buffer destroyed in place (a member of a dead object) is refused by its live marker;
// the sanitizer's dynamic-type check would stop that designed read first.
__attribute__((no_sanitize("vptr"))) bool StringBuffer::ensureRoom(uint32_t n)
{
    if (m_magic != kLiveMarker)
        return false;
    const uint64_t need = (uint64_t)m_length + n;
    if (need < m_capacity)
        return true;

    const uint64_t size = need + m_growBy + 1;
    if (size > 0xFFFFFFFFu)
        return false;  // sizes are 32-bit
    char *block = reinterpret_cast<char *>(allocBytes((uint32_t)size));
    if (!block)
        return false;
    std::memcpy(block, m_data, m_length + 1);

    if (!m_heap) {
        // First move: growBy is kept. The inline copy is abandoned, so wipe it.
        if (m_secure)
            secureWipe(m_inline, kInlineSize);
    } else {
        releaseHeap();
        uint32_t half = (uint32_t)(size / 2);
        if (m_growBy < kMaxGrowBy)
            m_growBy = half < kMaxGrowBy ? half : kMaxGrowBy;
    }
    m_heap = block;
    m_data = block;
    m_capacity = (uint32_t)size;
    return true;
}

// Append path when the bytes do not fit. The bytes may be part of our own text (appending a
// buffer's text to itself): growth frees that block, so the source is found again in the
// new one, where ensureRoom copied the text to the same offsets.
bool StringBuffer::appendGrowing(const void *bytes, uint32_t n)
{
    const uintptr_t src = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t text = reinterpret_cast<uintptr_t>(m_data);
    const bool own = src >= text && src <= text + m_length;
    if (!ensureRoom(n))
        return false;
    const char *from = own ? m_data + (src - text) : static_cast<const char *>(bytes);
    char *dst = m_data + m_length;
    std::memmove(dst, from, n);
    dst[n] = 0;
    m_length += n;
    return true;
}

void StringBuffer::releaseHeap()
{
    if (m_heap) {
        if (m_secure)
            secureWipe(m_heap, m_capacity);
        deleteBytes(m_heap);
        m_heap = nullptr;
        m_capacity = kInlineSize;
    }
    m_data = m_inline;
}

void StringBuffer::clear()
{
    if (m_secure)
        secureWipe(m_inline, kInlineSize);
    releaseHeap();
    resetToEmptyInline();
}

void StringBuffer::clearNoFree()
{
    m_length = 0;
    if (m_heap)
        m_heap[0] = 0;
    m_inline[0] = 0;
    m_growBy = kDefaultGrowBy;
}

void StringBuffer::secureClear()
{
    secureWipe(m_inline, kInlineSize);
    if (m_heap)
        secureWipe(m_heap, m_capacity);
    clear();
}

void StringBuffer::minimizeMemory()
{
    if (!m_heap)
        return;
    if (m_length < kInlineSize) {
        std::memcpy(m_inline, m_heap, m_length + 1);
        releaseHeap();
        return;
    }
    if ((uint64_t)m_capacity <= (uint64_t)m_length + 256)
        return;
    char *block = reinterpret_cast<char *>(allocBytes(m_length + 1));
    if (!block)
        return;
    std::memcpy(block, m_heap, m_length + 1);
    releaseHeap();
    m_heap = block;
    m_data = block;
    m_capacity = m_length + 1;
}

bool StringBuffer::setString(const char *text)
{
    if (text && text >= m_data && text <= m_data + m_length) {
        // The source lies in our own text: copy it out before emptying.
        StringBuffer tmp;
        tmp.m_secure = m_secure;
        if (!tmp.append(text))
            return false;
        clearNoFree();
        return appendRaw(tmp.m_data, tmp.m_length);
    }
    clearNoFree();
    if (!text || !*text)
        return true;
    return appendRaw(text, (uint32_t)std::strlen(text));
}

bool StringBuffer::setSb(const StringBuffer &other)
{
    if (&other == this)
        return true;
    clearNoFree();
    return appendN(other.m_data, other.m_length);
}

void StringBuffer::shorten(uint32_t n)
{
    if (n > m_length)
        n = m_length;
    std::memset(m_data + m_length - n, 0, n);
    m_length -= n;
}

uint32_t StringBuffer::truncateTo(uint32_t n)
{
    if (n < m_length) {
        std::memset(m_data + n, 0, m_length - n);
        m_length = n;
    }
    return m_length;
}

// ---- Handing text over ----

char *StringBuffer::takeBlock(uint32_t *lengthOut, uint32_t *sizeOut)
{
    char *p;
    uint32_t size;
    if (m_heap) {
        p = m_heap;
        size = m_capacity;
        m_heap = nullptr;
        m_capacity = kInlineSize;
    } else {
        size = m_length + 1;
        p = reinterpret_cast<char *>(allocBytes(size));
        if (!p)
            return nullptr;
        std::memcpy(p, m_inline, size);
        if (m_secure)
            secureWipe(m_inline, kInlineSize);
    }
    if (lengthOut)
        *lengthOut = m_length;
    if (sizeOut)
        *sizeOut = size;
    resetToEmptyInline();
    return p;
}

char *StringBuffer::takeString(uint32_t *lengthOut) { return takeBlock(lengthOut, nullptr); }

bool StringBuffer::takeFromDb(DataBuffer &db)
{
    clear();
    if (!db.checkValidity())
        return false;
    if (db.m_borrowed) {
        // Memory the byte buffer does not own cannot be taken over: copy it instead.
        if (!appendN(db.getData(), db.getSize()))
            return false;
        db.clear();
        return true;
    }
    if (!db.ensureOneTrailingNul())
        return false;
    if (db.m_secure)
        m_secure = 1;  // the text stays secret in its new home
    if (db.getSize() <= 1) {
        db.clearAndFree();
        return true;
    }
    const uint32_t size = db.getSize();
    const uint32_t cap = db.getCapacity();
    char *block = reinterpret_cast<char *>(db.releaseData());
    m_heap = block;
    m_data = block;
    m_capacity = cap;
    m_length = size - 1;
    return true;
}

void StringBuffer::moveFrom(StringBuffer &other)
{
    if (&other == this)
        return;
    if (m_secure)
        secureWipe(m_inline, kInlineSize);
    releaseHeap();
    if (other.m_heap) {
        m_heap = other.m_heap;
        m_data = m_heap;
        m_capacity = other.m_capacity;
        other.m_heap = nullptr;
        other.m_capacity = kInlineSize;
    } else {
        std::memcpy(m_inline, other.m_inline, other.m_length + 1);
        m_data = m_inline;
        if (other.m_secure)
            secureWipe(other.m_inline, kInlineSize);
    }
    m_length = other.m_length;
    m_growBy = other.m_growBy;
    other.resetToEmptyInline();
}

}  // namespace orvane
