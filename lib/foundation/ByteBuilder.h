// ByteBuilder: writes the forms ByteCursor reads (integers in both byte orders, slices,
// length-prefixed elements) at the end of a DataBuffer or into a fixed block. A write that
// does not fit (memory, block full, length too large for its prefix) makes the builder
// failed; later writes do nothing, so a sequence is checked once with ok().
// Usage:
//   ByteBuilder b(out);
//   b.u8(22);
//   auto body = b.open(LengthPrefix::U16);   // room for the length
//   b.u32be(x); b.bytes(p, n);
//   b.close(body);                            // length of what was written since open
//   if (!b.ok()) return false;
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

class DataBuffer;

// Big-endian length prefix widths in bytes.
enum class LengthPrefix : uint8_t { U8 = 1, U16 = 2, U24 = 3, U32 = 4 };

class ByteBuilder {
public:
    // Appends after the buffer's current content.
    explicit ByteBuilder(DataBuffer &db);
    // Writes into block[0..capacity).
    ByteBuilder(void *block, size_t capacity);
    ByteBuilder(const ByteBuilder &) = delete;
    ByteBuilder &operator=(const ByteBuilder &) = delete;

    bool ok() const { return !m_failed; }
    // Bytes written by this builder.
    size_t size() const { return m_used; }

    bool u8(uint8_t v);
    bool u16be(uint16_t v);
    bool u16le(uint16_t v);
    bool u24be(uint32_t v);  // the low 24 bits; fails when v does not fit
    bool u24le(uint32_t v);
    bool u32be(uint32_t v);
    bool u32le(uint32_t v);
    bool u64be(uint64_t v);
    bool u64le(uint64_t v);
    bool bytes(const void *p, size_t n);
    bool bytes(std::span<const unsigned char> s) { return bytes(s.data(), s.size()); }
    bool fill(uint8_t v, size_t n);

    // A nested element: open() reserves its length prefix, close() writes the number of
    // bytes written since into it. Elements nest; each is closed once, inner ones first.
    struct Mark {
        size_t at = 0;
        LengthPrefix width = LengthPrefix::U8;
    };
    Mark open(LengthPrefix width);
    bool close(const Mark &m);

    // A nested DER element: derOpen() writes the one-octet identifier and room for a short
    // length; derClose() writes the length in its shortest form, moving the content up when
    // it needs the long form. Elements nest like open()/close().
    struct DerMark {
        size_t at = 0;  // offset of the length octet
    };
    DerMark derOpen(uint8_t identifier);
    bool derClose(const DerMark &m);
    // One whole primitive element.
    bool der(uint8_t identifier, const void *content, size_t n);
    bool der(uint8_t identifier, std::span<const unsigned char> content)
    {
        return der(identifier, content.data(), content.size());
    }

private:
    unsigned char *reserve(size_t n);  // null (and failed) when n more bytes do not fit
    unsigned char *at(size_t offset);

    DataBuffer *m_db = nullptr;
    unsigned char *m_block = nullptr;
    size_t m_capacity = 0;
    size_t m_start = 0;  // offset of the first byte written in the DataBuffer
    size_t m_used = 0;
    bool m_failed = false;
};
