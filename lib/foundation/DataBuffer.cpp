// DataBuffer storage, appends, edits and search. Owned blocks come from allocBytes and go back
// through deleteBytes; a secure buffer zeroes every owned block it releases (growth, shrink,
// adoption and destruction alike), over the whole capacity so stale tails are covered too.
#include "foundation/DataBuffer.h"
#include <algorithm>
#include <new>
#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/UnicodeTransform.h"

namespace {

inline uint16_t readUnit(const unsigned char *p)
{
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

inline void writeUnit(unsigned char *p, uint16_t u) { std::memcpy(p, &u, 2); }

}  // namespace

DataBuffer::~DataBuffer()
{
    clearTag(m_validity);
    releaseBlock();
    m_data = nullptr;
    // Kept through dead-store elimination: the inline appends rely on a dead buffer having
    // no room.
    clearTag(m_size);
    clearTag(m_capacity);
}

DataBuffer *DataBuffer::createNewObject() { return new (std::nothrow) DataBuffer(); }

// Frees an owned block (the whole block wiped first when secure); a borrowed pointer is only
// forgotten. Leaves the fields for the caller to reset.
void DataBuffer::releaseBlock()
{
    if (m_data && !m_borrowed) {
        if (m_secure)
            secureWipe(m_data, m_blockSize);
        deleteBytes(m_data);
    }
}

// The capacity always follows the growth rules exactly; behind it, a growing block is
// allocated with hidden room (up to the size again, at most 12,000,000 bytes, or a quarter of
// the size when that is more), so that the next growth steps only raise the capacity instead
// of copying. The room grows with the size, so a buffer filled to gigabytes is copied a
// bounded number of times per doubling rather than once per 12 MB step. Shrinking always
// makes a new exact block.
bool DataBuffer::reallocExact(uint32_t n)
{
    if (n == 0)
        return false;
    if (m_data && !m_borrowed && n >= m_capacity && n <= m_blockSize) {
        m_capacity = n;
        return true;
    }
    uint32_t alloc = n;
    if (n > m_capacity) {
        const uint32_t room = m_size < 12000000u ? m_size : std::max<uint32_t>(12000000u, m_size / 4);
        uint64_t roomy = (uint64_t)m_size + room;
        if (roomy > n && roomy <= 0xFFFFFFFFull)
            alloc = (uint32_t)roomy;
    }
    unsigned char *block = allocBytes(alloc);
    if (block == nullptr && alloc != n)
        block = allocBytes(alloc = n);
    if (block == nullptr)
        return false;
    // Callers never ask for less than size; clamp anyway so a wrong caller cannot overrun.
    uint32_t keep = m_size <= n ? m_size : n;
    if (keep && m_data)
        std::memcpy(block, m_data, keep);
    releaseBlock();
    m_data = block;
    m_blockSize = alloc;
    m_size = keep;
    m_capacity = n;
    m_borrowed = 0;
    return true;
}

bool DataBuffer::ensureBuffer(uint32_t n)
{
    if (n == 0 || m_capacity >= n)
        return true;
    if (!checkValidity())
        return false;
    return reallocExact(n);
}

bool DataBuffer::growForAppend(uint32_t n)
{
    if (!checkValidity())
        return false;
    uint32_t extra;
    if (n >= 12000000u) {
        extra = n;
    } else {
        uint32_t step;
        if (m_size >= 12000000u)
            step = 12000000u;
        else if (m_size >= 8000000u)
            step = 8000000u;
        else if (m_size >= 4000000u)
            step = 4000000u;
        else if (m_size >= 3000000u)
            step = 3000000u;
        else if (m_size >= 2000000u)
            step = 2000000u;
        else if (m_size >= 1000000u)
            step = 1000000u;
        else if (m_size >= 100000u)
            step = 100000u;
        else if (m_size >= 50000u)
            step = 50000u;
        else
            step = 20000u;
        extra = n > step ? n : step;
    }
    uint64_t want = (uint64_t)m_size + extra;
    if (want > 0xFFFFFFFFull)
        return false;
    if (reallocExact((uint32_t)want))
        return true;
    if ((uint64_t)n + 400 < extra)
        return reallocExact(m_size + n + 400);  // cannot overflow: n + 400 < extra
    return false;
}

bool DataBuffer::minimizeMemoryUsage()
{
    if ((uint64_t)m_size + 4 < m_capacity)
        return reallocExact(m_size + 4);
    return true;
}

unsigned char *DataBuffer::getAppendPtr(uint32_t n)
{
    if (!checkValidity())
        return nullptr;
    uint64_t need = (uint64_t)m_size + n + 1;
    if (need > 0xFFFFFFFFull)
        return nullptr;
    if (m_capacity < need && !reallocExact((uint32_t)need))
        return nullptr;
    return m_data + m_size;
}

void DataBuffer::addToSize(uint32_t n)
{
    if ((uint64_t)m_size + n <= m_capacity)
        m_size += n;
}

uint32_t DataBuffer::setSize(uint32_t n)
{
    m_size = n < m_capacity ? n : m_capacity;
    return m_size;
}

uint32_t DataBuffer::shorten(uint32_t n)
{
    uint32_t drop = n < m_size ? n : m_size;
    m_size -= drop;
    return drop;
}

void DataBuffer::clear()
{
    m_size = 0;
    if (m_borrowed) {
        m_data = nullptr;
        m_capacity = 0;
        m_blockSize = 0;
        m_borrowed = 0;
    }
}

void DataBuffer::clearAndFree()
{
    releaseBlock();
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_blockSize = 0;
    m_borrowed = 0;
}

void DataBuffer::secureClear()
{
    if (m_data)
        secureWipe(m_data, m_size);
    m_size = 0;
}

void DataBuffer::secureClearAndFree()
{
    if (m_data)
        secureWipe(m_data, m_size);
    clearAndFree();
}

void DataBuffer::forgetData()
{
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_blockSize = 0;
    m_borrowed = 0;
}

unsigned char *DataBuffer::releaseData()
{
    unsigned char *p = m_data;
    forgetData();
    return p;
}

void DataBuffer::borrowData(const void *p, uint32_t n)
{
    releaseBlock();
    m_data = static_cast<unsigned char *>(const_cast<void *>(p));
    m_size = m_data ? n : 0;
    m_capacity = m_size;
    m_blockSize = 0;
    m_borrowed = m_data ? 1 : 0;
}

void DataBuffer::takeData(void *p, uint32_t n) { takeDataWithCapacity(p, n, n); }

void DataBuffer::takeDataWithCapacity(void *p, uint32_t size, uint32_t capacity)
{
    if (p == m_data && p != nullptr) {
        // Adopting our own block again: only the bookkeeping changes.
        m_size = size <= capacity ? size : capacity;
        m_capacity = capacity;
        if (!m_borrowed && m_blockSize > capacity)
            capacity = m_blockSize;  // keep wiping the whole block
        m_blockSize = capacity;
        m_borrowed = 0;
        return;
    }
    releaseBlock();
    m_data = static_cast<unsigned char *>(p);
    m_capacity = m_data ? capacity : 0;
    m_blockSize = m_capacity;
    m_size = m_data ? (size <= capacity ? size : capacity) : 0;
    m_borrowed = 0;
}

void DataBuffer::takeBuffer(DataBuffer &other)
{
    if (&other == this)
        return;
    if (other.m_size == 0) {
        clear();
        return;
    }
    releaseBlock();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_blockSize = other.m_blockSize;
    m_borrowed = other.m_borrowed;
    other.forgetData();
}

void DataBuffer::swapData(DataBuffer &other)
{
    if (&other == this)
        return;
    if (other.m_size == 0) {
        clear();
        return;
    }
    unsigned char *mine = m_borrowed ? nullptr : m_data;
    uint32_t myCapacity = m_borrowed ? 0 : m_capacity;
    uint32_t myBlockSize = m_borrowed ? 0 : m_blockSize;
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_blockSize = other.m_blockSize;
    m_borrowed = other.m_borrowed;
    other.m_data = mine;
    other.m_size = 0;
    other.m_capacity = mine ? myCapacity : 0;
    other.m_blockSize = mine ? myBlockSize : 0;
    other.m_borrowed = 0;
}

bool DataBuffer::is7bit(uint32_t n) const
{
    if (!checkValidity())
        return false;
    if (m_data == nullptr)
        return true;
    uint32_t count = (n == 0 || n >= m_size) ? m_size : n;
    for (uint32_t i = 0; i < count; ++i)
        if (m_data[i] & 0x80)
            return false;
    return true;
}

// ---- Appends ----

bool DataBuffer::appendSlow(const void *bytes, uint32_t n)
{
    if (!checkValidity())
        return false;
    const unsigned char *src = static_cast<const unsigned char *>(bytes);
    if (m_capacity - m_size < n) {
        // The source may lie inside our own block (appending a buffer to itself); keep its
        // offset so it can be found again in the new block.
        bool inside = m_data && src >= m_data && src < m_data + m_capacity;
        size_t offset = inside ? (size_t)(src - m_data) : 0;
        if (!growForAppend(n))
            return false;
        if (inside)
            src = m_data + offset;
    }
    std::memmove(m_data + m_size, src, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendBuffer(const DataBuffer &other) { return append(other.m_data, other.m_size); }

bool DataBuffer::appendStr(const char *s)
{
    if (s == nullptr)
        return true;
    return append(s, (uint32_t)std::strlen(s));
}

bool DataBuffer::appendBufferRange(const DataBuffer &other, uint32_t offset, uint32_t n)
{
    if (!checkValidity() || offset >= other.m_size)
        return false;
    uint32_t avail = other.m_size - offset;
    return append(other.m_data + offset, n < avail ? n : avail);
}

bool DataBuffer::appendNonNulBytes(const void *bytes, uint32_t n)
{
    if (bytes == nullptr || n == 0)
        return true;
    if (!checkValidity())
        return false;
    const unsigned char *src = static_cast<const unsigned char *>(bytes);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        kept += src[i] != 0;
    if (kept == 0)
        return true;
    if (m_capacity - m_size < kept) {
        bool inside = m_data && src >= m_data && src < m_data + m_capacity;
        size_t offset = inside ? (size_t)(src - m_data) : 0;
        if (!growForAppend(kept))
            return false;
        if (inside)
            src = m_data + offset;
    }
    unsigned char *dst = m_data + m_size;
    for (uint32_t i = 0; i < n; ++i)
        if (src[i] != 0)
            *dst++ = src[i];
    m_size += kept;
    return true;
}

// Byte-at-a-time growth: 64, 256, 1,024, then 10,000 bytes beyond the size; no retry.
bool DataBuffer::smallStepGrow(uint32_t n)
{
    if (m_capacity - m_size >= n)
        return true;
    uint32_t step = m_size < 64 ? 64 : m_size < 256 ? 256 : m_size < 1024 ? 1024 : 10000;
    uint64_t want = (uint64_t)m_size + step;
    if (want > 0xFFFFFFFFull)
        return false;
    return reallocExact((uint32_t)want);
}

bool DataBuffer::appendByteSlow(unsigned char b)
{
    if (!checkValidity() || !smallStepGrow(1))
        return false;
    m_data[m_size++] = b;
    return true;
}

bool DataBuffer::appendTwoBytes(unsigned char b1, unsigned char b2)
{
    if (!checkValidity() || !smallStepGrow(2))
        return false;
    m_data[m_size] = b1;
    m_data[m_size + 1] = b2;
    m_size += 2;
    return true;
}

bool DataBuffer::appendByteN(unsigned char b, uint32_t n)
{
    if (n == 0)
        return true;
    if (!checkValidity())
        return false;
    if (m_capacity - m_size < n) {
        uint64_t want = (uint64_t)m_size + n + 10000;
        if (want > 0xFFFFFFFFull || !reallocExact((uint32_t)want))
            return false;
    }
    std::memset(m_data + m_size, b, n);
    m_size += n;
    return true;
}

// Fixed-width appends share the append growth rule (retry at size + n + 400).
bool DataBuffer::appendFixed(const unsigned char *bytes, uint32_t n)
{
    if (!checkValidity())
        return false;
    if (m_capacity - m_size < n && !growForAppend(n))
        return false;
    std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendUint16BE(uint16_t v)
{
    const unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
    return appendFixed(b, 2);
}

bool DataBuffer::appendUint16LE(uint16_t v)
{
    const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    return appendFixed(b, 2);
}

bool DataBuffer::appendUint32BE(uint32_t v)
{
    const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                (unsigned char)v};
    return appendFixed(b, 4);
}

bool DataBuffer::appendUint32LE(uint32_t v)
{
    const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                (unsigned char)(v >> 24)};
    return appendFixed(b, 4);
}

bool DataBuffer::appendDouble(double v)
{
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    return appendFixed(b, 8);
}

bool DataBuffer::appendWideZ(const char16_t *s)
{
    if (!checkValidity())
        return false;
    if (s == nullptr) {
        if (m_capacity - m_size < 2) {
            uint64_t want = (uint64_t)m_size + 10002;
            if (want > 0xFFFFFFFFull || !reallocExact((uint32_t)want))
                return false;
        }
        m_data[m_size] = 0;
        m_data[m_size + 1] = 0;
        m_size += 2;
        return true;
    }
    uint64_t units = 0;
    while (s[units] != 0)
        ++units;
    uint64_t bytes = units * 2 + 2;
    if (bytes > 0xFFFFFFFFull)
        return false;
    return append(s, (uint32_t)bytes);
}

bool DataBuffer::appendDecimalByteList(const char *text)
{
    if (text == nullptr || *text == 0)
        return true;
    if (!checkValidity())
        return false;
    const char *p = text;
    while (*p) {
        const char *start = p;
        while (*p == ' ' || *p == '\t')
            ++p;
        uint32_t used = 0;
        uint32_t v = parseDecimalUint32Ex(p, &used);
        if (v > 255)
            return false;
        if (used > 0) {
            // Digits were used when the last consumed character is one (not just a '+').
            if (p[used - 1] >= '0' && p[used - 1] <= '9')
                appendByte((unsigned char)v);  // a byte that cannot be stored is skipped
            p += used;
        }
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')
            ++p;
        if (p == start)
            ++p;  // nothing consumed here: skip one unknown character
    }
    return true;
}

bool DataBuffer::prepend(const void *bytes, uint32_t n)
{
    if (bytes == nullptr || n == 0)
        return true;
    if (!checkValidity())
        return false;
    uint64_t total = (uint64_t)m_size + n;
    if (total > 0xFFFFFFFFull)
        return false;
    const unsigned char *src = static_cast<const unsigned char *>(bytes);
    if (total > m_capacity || m_borrowed) {
        // Build the new content in a fresh exact block, so the source may even alias ours.
        unsigned char *block = allocBytes((uint32_t)total);
        if (block == nullptr)
            return false;
        std::memcpy(block, src, n);
        if (m_size)
            std::memcpy(block + n, m_data, m_size);
        releaseBlock();
        m_data = block;
        m_size = (uint32_t)total;
        m_capacity = (uint32_t)total;
        m_blockSize = (uint32_t)total;
        m_borrowed = 0;
        return true;
    }
    bool inside = src >= m_data && src < m_data + m_capacity;
    if (inside) {
        unsigned char *copy = allocBytes(n);
        if (copy == nullptr)
            return false;
        std::memcpy(copy, src, n);
        std::memmove(m_data + n, m_data, m_size);
        std::memcpy(m_data, copy, n);
        deleteBytes(copy);
    } else {
        std::memmove(m_data + n, m_data, m_size);
        std::memcpy(m_data, src, n);
    }
    m_size = (uint32_t)total;
    return true;
}

// ---- Edits ----

bool DataBuffer::removeChunk(int32_t start, int32_t n)
{
    if (start < 0)
        return false;
    if (n <= 0 || (uint32_t)start >= m_size)
        return true;
    if (!checkValidity())
        return false;
    uint64_t end = (uint64_t)(uint32_t)start + (uint32_t)n;
    if (end >= m_size) {
        m_size = (uint32_t)start;
        return true;
    }
    std::memmove(m_data + start, m_data + end, m_size - end);
    m_size -= (uint32_t)n;
    return true;
}

void DataBuffer::removeHead(uint32_t n)
{
    if (n == 0)
        return;
    if (n >= m_size) {
        clear();
        return;
    }
    if (!checkValidity())
        return;
    if (m_borrowed) {
        // Borrowed memory is not ours to rewrite: step the view forward instead.
        m_data += n;
        m_size -= n;
        m_capacity -= n;
        return;
    }
    std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

void DataBuffer::replaceChar(unsigned char from, unsigned char to)
{
    if (!checkValidity() || from == to)
        return;
    for (uint32_t i = 0; i < m_size; ++i)
        if (m_data[i] == from)
            m_data[i] = to;
}

void DataBuffer::reverseBytes()
{
    if (!checkValidity() || m_size < 2)
        return;
    ::reverseBytes(m_data, m_size);
}

void DataBuffer::byteSwap16()
{
    if (!checkValidity())
        return;
    for (uint32_t i = 0; i + 1 < m_size; i += 2) {
        unsigned char t = m_data[i];
        m_data[i] = m_data[i + 1];
        m_data[i + 1] = t;
    }
}

void DataBuffer::byteSwap32()
{
    if (!checkValidity())
        return;
    uint32_t i = 0;
    for (; i + 4 <= m_size; i += 4) {
        unsigned char *p = m_data + i;
        unsigned char t0 = p[0], t1 = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = t1;
        p[3] = t0;
    }
    uint32_t tail = m_size - i;
    if (tail == 2 || tail == 3) {
        unsigned char *p = m_data + i;
        unsigned char t = p[0];
        p[0] = p[tail - 1];
        p[tail - 1] = t;
    }
}

void DataBuffer::dropNonAscii()
{
    if (!checkValidity())
        return;
    uint32_t out = 0;
    for (uint32_t i = 0; i < m_size; ++i) {
        unsigned char c = m_data[i];
        if (c != 0 && c < 0x80)
            m_data[out++] = c;
    }
    m_size = out;
}

bool DataBuffer::exclusiveOr(const DataBuffer &a, const DataBuffer &b)
{
    if (!checkValidity() || a.m_size != b.m_size)
        return false;
    uint32_t n = a.m_size;
    if (n == 0) {
        clear();
        return true;
    }
    if (&a != this && &b != this) {
        if (m_capacity < n) {
            uint32_t oldSize = m_size;
            m_size = 0;  // old content is replaced, no need to copy it
            if (!reallocExact(n)) {
                m_size = oldSize;
                return false;
            }
        } else if (m_borrowed) {
            if (!reallocExact(m_capacity))
                return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        m_data[i] = a.m_data[i] ^ b.m_data[i];
    m_size = n;
    return true;
}

bool DataBuffer::ensureOneTrailingNul()
{
    if (!checkValidity())
        return false;
    if (m_size > 0 && m_data[m_size - 1] == 0) {
        while (m_size > 1 && m_data[m_size - 2] == 0)
            --m_size;
        return true;
    }
    return appendByte(0);
}

// ---- Search and comparison ----

bool DataBuffer::equals(const DataBuffer &other) const
{
    if (m_size != other.m_size)
        return false;
    return m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0;
}

bool DataBuffer::equalsBytes(const void *bytes, uint32_t n) const
{
    if (n != m_size)
        return false;
    if (n == 0)
        return true;
    return bytes != nullptr && std::memcmp(m_data, bytes, n) == 0;
}

bool DataBuffer::beginsWith(const void *bytes, uint32_t n) const
{
    if (m_size < n || m_data == nullptr || bytes == nullptr)
        return false;
    return n == 0 || std::memcmp(m_data, bytes, n) == 0;
}

bool DataBuffer::endsWithStr(const char *s) const
{
    if (s == nullptr)
        return false;
    size_t n = std::strlen(s);
    if (n == 0)
        return true;
    if (n > m_size)
        return false;
    return std::memcmp(m_data + m_size - n, s, n) == 0;
}

bool DataBuffer::containsChar(unsigned char c) const
{
    return m_size != 0 && std::memchr(m_data, c, m_size) != nullptr;
}

bool DataBuffer::containsSubstring(const char *s, uint32_t n) const
{
    if (s == nullptr || m_data == nullptr || m_size == 0)
        return false;
    uint32_t range = (n == 0 || n >= m_size) ? m_size : n;
    return findBytesIn(m_data, range, s, (uint32_t)std::strlen(s)) != nullptr;
}

const unsigned char *DataBuffer::findBytes(const void *bytes, uint32_t n) const
{
    return findBytesIn(m_data, m_size, bytes, n);
}

// memchr finds candidates for the first byte; the last byte is checked before the full
// compare, which keeps long runs of a repeated first byte cheap.
const unsigned char *DataBuffer::findBytesIn(const void *hay, uint32_t hayLen, const void *bytes, uint32_t n)
{
    if (hay == nullptr || bytes == nullptr || n == 0 || n > hayLen)
        return nullptr;
    const unsigned char *h = static_cast<const unsigned char *>(hay);
    const unsigned char *needle = static_cast<const unsigned char *>(bytes);
    const unsigned char first = needle[0];
    if (n == 1)
        return static_cast<const unsigned char *>(std::memchr(h, first, hayLen));
    const unsigned char last = needle[n - 1];
    const unsigned char *p = h;
    const unsigned char *const stop = h + (hayLen - n);  // last possible start
    while (p <= stop) {
        p = static_cast<const unsigned char *>(std::memchr(p, first, (size_t)(stop - p) + 1));
        if (p == nullptr)
            return nullptr;
        if (p[n - 1] == last && std::memcmp(p + 1, needle + 1, n - 2) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

bool DataBuffer::parseUint16(uint32_t &pos, bool littleEndian, uint16_t &out) const
{
    if ((uint64_t)pos + 2 > m_size)
        return false;
    const unsigned char *p = m_data + pos;
    out = littleEndian ? (uint16_t)(p[0] | (p[1] << 8)) : (uint16_t)((p[0] << 8) | p[1]);
    pos += 2;
    return true;
}

bool DataBuffer::copyBytesAt(bool inStoredOrder, uint32_t offset, uint32_t n, void *dest) const
{
    if (dest == nullptr || n > 40 || offset >= m_size || (uint64_t)offset + n > m_size)
        return false;
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = m_data + offset;
    if (inStoredOrder) {
        std::memcpy(d, s, n);
    } else {
        for (uint32_t i = 0; i < n; ++i)
            d[i] = s[n - 1 - i];
    }
    return true;
}

// ---- 16-bit units ----

bool DataBuffer::chopAtWideChar(char16_t unit)
{
    if (unit == 0 || !checkValidity())
        return false;
    uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i) {
        if (readUnit(m_data + 2 * i) == unit) {
            writeUnit(m_data + 2 * i, 0);
            m_size = 2 * i + 2;
            return true;
        }
    }
    m_size = units * 2;
    return false;
}

void DataBuffer::removeWideChar(char16_t unit)
{
    if (unit == 0 || !checkValidity())
        return;
    uint32_t units = m_size / 2;
    uint32_t out = 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u = readUnit(m_data + 2 * i);
        if (u != unit)
            writeUnit(m_data + 2 * out++, u);
    }
    // An odd trailing byte stays after the kept units.
    if (m_size & 1)
        m_data[2 * out] = m_data[m_size - 1];
    m_size = 2 * out + (m_size & 1);
}

void DataBuffer::replaceWideChar(char16_t from, char16_t to)
{
    if (from == 0 || to == 0 || !checkValidity())
        return;
    uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i)
        if (readUnit(m_data + 2 * i) == from)
            writeUnit(m_data + 2 * i, to);
}

void DataBuffer::toLowerWide()
{
    if (!checkValidity())
        return;
    for (uint32_t i = 0; i + 1 < m_size; i += 2)
        writeUnit(m_data + i, ucs2ToLower(readUnit(m_data + i)));
}

void DataBuffer::toUpperWide()
{
    if (!checkValidity())
        return;
    for (uint32_t i = 0; i + 1 < m_size; i += 2)
        writeUnit(m_data + i, ucs2ToUpper(readUnit(m_data + i)));
}

uint32_t DataBuffer::replaceAllWideNoCase(XString &find, XString &replacement)
{
    if (!checkValidity() || !m_data)
        return 0;
    const uint32_t findUnits = find.getSizeUtf16() / 2;
    const uint32_t replBytes = replacement.getSizeUtf16();
    const uint32_t units = m_size / 2;
    if (findUnits == 0 || units < findUnits)
        return 0;
    const char16_t *needle = find.getUtf16();
    const char16_t *repl = replacement.getUtf16();

    // The search reads units in place; borrowed memory may sit at an odd address.
    DataBuffer aligned;
    aligned.m_secure = m_secure;
    const unsigned char *base = m_data;
    if (reinterpret_cast<uintptr_t>(base) % alignof(char16_t) != 0) {
        if (!aligned.append(m_data, m_size))
            return 0;
        base = aligned.getData();
    }
    const char16_t *hay = reinterpret_cast<const char16_t *>(base);
    const char16_t *hit = utf16FindNoCase(hay, units, needle, findUnits);
    if (!hit)
        return 0;

    DataBuffer out;
    out.m_secure = m_secure;
    uint32_t pos = 0;
    uint32_t count = 0;
    while (hit) {
        const uint32_t at = static_cast<uint32_t>(hit - hay);
        // Out of memory part way: the content stays as it was.
        if (!out.append(base + 2 * pos, 2 * (at - pos)) || !out.append(repl, replBytes))
            return 0;
        ++count;
        pos = at + findUnits;
        hit = pos < units ? utf16FindNoCase(hay + pos, units - pos, needle, findUnits) : nullptr;
    }
    // The rest follows: the terminator, and an odd last byte if there is one.
    if (!out.append(base + 2 * pos, m_size - 2 * pos))
        return 0;
    takeBuffer(out);  // an empty result clears the content
    return count;
}

// ---- String buffers and hex ----

bool DataBuffer::appendSb(const orvane::StringBuffer &sb) { return append(sb.getString(), sb.length()); }

void DataBuffer::takeStringBuffer(orvane::StringBuffer &sb)
{
    uint32_t length = 0, size = 0;
    char *block = sb.takeBlock(&length, &size);
    if (block == nullptr)
        return;  // the string keeps its text when its copy cannot be made
    takeDataWithCapacity(block, length, size);
}

void DataBuffer::toHexStr(const void *bytes, uint32_t n, bool colons, orvane::StringBuffer &out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (bytes == nullptr || n == 0)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    // Pieces of at most 500 characters; a byte takes up to 3, so flush before passing 497.
    char block[512];
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (used + 3 > 500) {
            out.appendN(block, used);
            used = 0;
        }
        block[used++] = kDigits[p[i] >> 4];
        block[used++] = kDigits[p[i] & 15];
        if (colons && i + 1 < n)
            block[used++] = ':';
    }
    if (used)
        out.appendN(block, used);
}

void DataBuffer::toHexString(orvane::StringBuffer &out) const { toHexStr(m_data, m_size, false, out); }
