// ByteBuilder: writes into a DataBuffer (growing it) or a fixed block; any write that does
// not fit fails the builder for good, so a half-written element is never reported as done.
#include "foundation/ByteBuilder.h"

#include <cstring>
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"

ByteBuilder::ByteBuilder(DataBuffer &db) : m_db(&db), m_start(db.getSize())
{
    if (!db.checkValidity())
        m_failed = true;
}

ByteBuilder::ByteBuilder(void *block, size_t capacity)
    : m_block(static_cast<unsigned char *>(block)), m_capacity(block ? capacity : 0)
{
}

unsigned char *ByteBuilder::reserve(size_t n)
{
    if (m_failed)
        return nullptr;
    if (m_db) {
        // DataBuffer sizes are 32-bit.
        if (n > 0xFFFFFFFFu - m_db->getSize()) {
            m_failed = true;
            return nullptr;
        }
        unsigned char *p = m_db->getAppendPtr(static_cast<uint32_t>(n));
        if (!p) {
            m_failed = true;
            return nullptr;
        }
        m_db->addToSize(static_cast<uint32_t>(n));
        m_used += n;
        return p;
    }
    if (m_capacity - m_used < n) {
        m_failed = true;
        return nullptr;
    }
    unsigned char *p = m_block + m_used;
    m_used += n;
    return p;
}

unsigned char *ByteBuilder::at(size_t offset) { return m_db ? m_db->getData() + m_start + offset : m_block + offset; }

bool ByteBuilder::u8(uint8_t v)
{
    unsigned char *p = reserve(1);
    if (p)
        *p = v;
    return p != nullptr;
}

#define BYTEBUILDER_INT(name, type, size, store)                                                                       \
    bool ByteBuilder::name(type v)                                                                                     \
    {                                                                                                                  \
        unsigned char *p = reserve(size);                                                                              \
        if (p)                                                                                                         \
            store(p, v);                                                                                               \
        return p != nullptr;                                                                                           \
    }
BYTEBUILDER_INT(u16be, uint16_t, 2, store16be)
BYTEBUILDER_INT(u16le, uint16_t, 2, store16le)
BYTEBUILDER_INT(u32be, uint32_t, 4, store32be)
BYTEBUILDER_INT(u32le, uint32_t, 4, store32le)
BYTEBUILDER_INT(u64be, uint64_t, 8, store64be)
BYTEBUILDER_INT(u64le, uint64_t, 8, store64le)
#undef BYTEBUILDER_INT

bool ByteBuilder::u24be(uint32_t v)
{
    if (v > 0xFFFFFF) {
        m_failed = true;
        return false;
    }
    unsigned char *p = reserve(3);
    if (p)
        store24be(p, v);
    return p != nullptr;
}

bool ByteBuilder::u24le(uint32_t v)
{
    if (v > 0xFFFFFF) {
        m_failed = true;
        return false;
    }
    unsigned char *p = reserve(3);
    if (p)
        store24le(p, v);
    return p != nullptr;
}

bool ByteBuilder::bytes(const void *src, size_t n)
{
    if (n && !src) {
        m_failed = true;
        return false;
    }
    unsigned char *p = reserve(n);
    if (p && n)
        std::memcpy(p, src, n);
    return p != nullptr;
}

bool ByteBuilder::fill(uint8_t v, size_t n)
{
    unsigned char *p = reserve(n);
    if (p && n)
        std::memset(p, v, n);
    return p != nullptr;
}

ByteBuilder::Mark ByteBuilder::open(LengthPrefix width)
{
    Mark m{m_used, width};
    fill(0, static_cast<size_t>(width));
    return m;
}

bool ByteBuilder::close(const Mark &m)
{
    const size_t w = static_cast<size_t>(m.width);
    const size_t len = m_used - m.at - w;  // checked below before use
    const bool fits = w < 4 ? len >> (8 * w) == 0 : len <= 0xFFFFFFFFu;
    if (m_failed || m.at + w > m_used || !fits) {
        m_failed = true;
        return false;
    }
    // Looked up now, not at open(): the DataBuffer may have moved while growing.
    unsigned char *p = at(m.at);
    for (size_t i = 0; i < w; ++i)
        p[i] = static_cast<unsigned char>(len >> (8 * (w - 1 - i)));
    return true;
}

ByteBuilder::DerMark ByteBuilder::derOpen(uint8_t identifier)
{
    u8(identifier);
    DerMark m{m_used};
    u8(0);
    return m;
}

bool ByteBuilder::derClose(const DerMark &m)
{
    if (m_failed || m.at + 1 > m_used) {
        m_failed = true;
        return false;
    }
    const size_t len = m_used - m.at - 1;
    if (len > 0xFFFFFFFFu) {
        m_failed = true;
        return false;
    }
    if (len < 0x80) {
        *at(m.at) = static_cast<unsigned char>(len);
        return true;
    }
    size_t octets = 1;
    while (octets < 4 && (len >> (8 * octets)) != 0)
        ++octets;
    if (!reserve(octets))
        return false;
    // Looked up after reserve(): the DataBuffer may have moved while growing.
    unsigned char *p = at(m.at);
    std::memmove(p + 1 + octets, p + 1, len);
    p[0] = static_cast<unsigned char>(0x80 | octets);
    for (size_t i = 0; i < octets; ++i)
        p[1 + i] = static_cast<unsigned char>(len >> (8 * (octets - 1 - i)));
    return true;
}

bool ByteBuilder::der(uint8_t identifier, const void *content, size_t n)
{
    const DerMark m = derOpen(identifier);
    bytes(content, n);
    return derClose(m);
}
