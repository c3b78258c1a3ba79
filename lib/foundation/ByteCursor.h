// ByteCursor: the bounds-checked reader over outside bytes. Every read checks the length
// first; a read that does not fit returns false and leaves the cursor where it was.
// Usage:
//   ByteCursor c(data, n);
//   uint16_t type; ByteCursor body;
//   if (!c.u16be(type) || !c.prefixed24(body)) return Status::Truncated;
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include "foundation/ByteOrder.h"

// First identifier octets of the DER elements the library reads and writes (class, constructed
// bit and a tag number below 31 in one byte).
enum DerId : uint8_t {
    kDerBoolean = 0x01,
    kDerInteger = 0x02,
    kDerBitString = 0x03,
    kDerOctetString = 0x04,
    kDerNull = 0x05,
    kDerOid = 0x06,
    kDerEnumerated = 0x0A,
    kDerUtf8String = 0x0C,
    kDerNumericString = 0x12,
    kDerPrintableString = 0x13,
    kDerT61String = 0x14,
    kDerIa5String = 0x16,
    kDerUtcTime = 0x17,
    kDerGeneralizedTime = 0x18,
    kDerVisibleString = 0x1A,
    kDerUniversalString = 0x1C,
    kDerBmpString = 0x1E,
    kDerSequence = 0x30,
    kDerSet = 0x31,
};

// Identifier bits of the first octet.
enum DerIdBits : uint8_t {
    kDerClassMask = 0xC0,
    kDerClassContext = 0x80,
    kDerConstructedBit = 0x20,
    kDerTagMask = 0x1F,  // all ones: the tag number follows in further octets
};

// The identifier of a context-specific [n] element, n below 31.
constexpr uint8_t derContext(uint8_t n, bool constructed)
{
    return static_cast<uint8_t>(kDerClassContext | (constructed ? kDerConstructedBit : 0) | (n & kDerTagMask));
}

class ByteCursor;

// How INTEGER content stands to X.690's rules: DER wants at least one octet and no redundant
// leading octet (00 before a clear top bit, FF before a set one). Negative is told apart because
// most fields that carry a size or a key number must not be.
enum class DerIntegerForm { Positive, Zero, Negative, Empty, NotMinimal };
DerIntegerForm derIntegerForm(std::span<const unsigned char> content);
// How BIT STRING content stands to X.690: an unused-bits octet of 0 to 7 (BER and DER), 0 when no
// bits follow; DER also wants the unused bits themselves zero.
enum class DerBitStringForm { Der, NoCount, BadCount, UnusedBitsSet };
DerBitStringForm derBitStringForm(std::span<const unsigned char> content);

// One DER element as read from a cursor: its identifier, its content and its whole encoding
// (identifier, length and content), both views into the cursor's bytes.
struct DerElement {
    uint8_t identifier = 0;  // the first identifier octet
    uint8_t tagClass = 0;  // 0 universal, 1 application, 2 context-specific, 3 private
    bool constructed = false;
    uint32_t tag = 0;  // the tag number, also when it takes further octets
    std::span<const unsigned char> content;
    std::span<const unsigned char> encoding;

    // True for an element named by a one-octet identifier (tag number below 31).
    bool is(uint8_t id) const { return identifier == id && (id & kDerTagMask) != kDerTagMask; }
    inline ByteCursor contents() const;
};

class ByteCursor {
public:
    ByteCursor() = default;
    // A null block has nothing to read (and no pointer arithmetic is done on it).
    ByteCursor(const void *p, size_t n) : m_p(static_cast<const unsigned char *>(p)), m_end(p ? m_p + n : m_p) {}
    explicit ByteCursor(std::span<const unsigned char> s) : ByteCursor(s.data(), s.size()) {}

    size_t remaining() const { return static_cast<size_t>(m_end - m_p); }
    bool empty() const { return m_p == m_end; }
    // The unread bytes.
    const unsigned char *data() const { return m_p; }
    std::span<const unsigned char> rest() const { return {m_p, remaining()}; }

    [[nodiscard]] bool u8(uint8_t &v)
    {
        return fixed<1>(v, [](const unsigned char *p) { return *p; });
    }
    [[nodiscard]] bool u16be(uint16_t &v) { return fixed<2>(v, load16be); }
    [[nodiscard]] bool u16le(uint16_t &v) { return fixed<2>(v, load16le); }
    [[nodiscard]] bool u24be(uint32_t &v) { return fixed<3>(v, load24be); }
    [[nodiscard]] bool u24le(uint32_t &v) { return fixed<3>(v, load24le); }
    [[nodiscard]] bool u32be(uint32_t &v) { return fixed<4>(v, load32be); }
    [[nodiscard]] bool u32le(uint32_t &v) { return fixed<4>(v, load32le); }
    [[nodiscard]] bool u64be(uint64_t &v) { return fixed<8>(v, load64be); }
    [[nodiscard]] bool u64le(uint64_t &v) { return fixed<8>(v, load64le); }

    // The next n bytes, as a view or as a cursor of their own.
    [[nodiscard]] bool bytes(size_t n, std::span<const unsigned char> &out)
    {
        if (remaining() < n)
            return false;
        out = {m_p, n};
        m_p += n;
        return true;
    }
    [[nodiscard]] bool slice(size_t n, ByteCursor &out)
    {
        if (remaining() < n)
            return false;
        out = ByteCursor(m_p, n);
        m_p += n;
        return true;
    }
    // Copies the next n bytes to dst.
    [[nodiscard]] bool copy(void *dst, size_t n)
    {
        if (remaining() < n)
            return false;
        if (n)
            std::memcpy(dst, m_p, n);
        m_p += n;
        return true;
    }
    // A slice whose length precedes it as a big-endian integer of 1, 2, 3 or 4 bytes. Fails
    // without moving when the prefix or the slice does not fit.
    [[nodiscard]] bool prefixed8(ByteCursor &out) { return prefixed(1, out); }
    [[nodiscard]] bool prefixed16(ByteCursor &out) { return prefixed(2, out); }
    [[nodiscard]] bool prefixed24(ByteCursor &out) { return prefixed(3, out); }
    [[nodiscard]] bool prefixed32(ByteCursor &out) { return prefixed(4, out); }

    [[nodiscard]] bool skip(size_t n)
    {
        if (remaining() < n)
            return false;
        m_p += n;
        return true;
    }
    // The byte at offset ahead of the cursor, without moving.
    [[nodiscard]] bool peek(uint8_t &v, size_t ahead = 0) const
    {
        if (remaining() <= ahead)
            return false;
        v = m_p[ahead];
        return true;
    }
    // ---- DER elements (X.690 distinguished encoding) ----
    // Each read takes one whole element with a definite length in its shortest form and a tag
    // number in its shortest form, its content inside the unread bytes; on anything else it
    // fails without moving. Constructed content is not looked into: callers read it through
    // DerElement::contents(), so no child can run past its parent.
    [[nodiscard]] bool derRead(DerElement &out);
    // The next element, which must carry this one-octet identifier.
    [[nodiscard]] bool derExpect(uint8_t id, DerElement &out);
    [[nodiscard]] bool derExpect(uint8_t id, ByteCursor &content);
    // The next element when it carries the identifier (present set); true with present clear
    // when the cursor is empty or the next identifier differs. False only for a malformed
    // element with that identifier.
    [[nodiscard]] bool derOptional(uint8_t id, DerElement &out, bool &present);
    // Skips elements up to the first with the identifier and reads it; false (not moved) when
    // none comes before the end or an element on the way is malformed.
    [[nodiscard]] bool derFind(uint8_t id, DerElement &out);

    // True (and moves past it) when the unread bytes start with the n bytes of s.
    [[nodiscard]] bool consumeIf(const void *s, size_t n)
    {
        if (remaining() < n || std::memcmp(m_p, s, n) != 0)
            return false;
        m_p += n;
        return true;
    }

private:
    template <size_t N, class T, class Load>
    bool fixed(T &v, Load load)
    {
        if (remaining() < N)
            return false;
        v = static_cast<T>(load(m_p));
        m_p += N;
        return true;
    }
    bool prefixed(size_t width, ByteCursor &out)
    {
        if (remaining() < width)
            return false;
        size_t n = 0;
        for (size_t i = 0; i < width; ++i)
            n = n << 8 | m_p[i];
        if (remaining() - width < n)
            return false;
        out = ByteCursor(m_p + width, n);
        m_p += width + n;
        return true;
    }

    const unsigned char *m_p = nullptr;
    const unsigned char *m_end = nullptr;
};

inline ByteCursor DerElement::contents() const { return ByteCursor(content); }
