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
