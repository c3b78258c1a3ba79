// A fixed stack block that gathers a converter's output and appends it to a byte or string
// buffer in pieces. Once an append fails the block stays failed, so converters can stop and
// report failure instead of leaving a silent gap in their output.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace textout {

inline bool appendTo(DataBuffer &out, const void *p, uint32_t n) { return out.append(p, n); }
// Encoders never write a zero byte, so appendN's trailing-NUL trim never bites.
inline bool appendTo(orvane::StringBuffer &out, const void *p, uint32_t n) { return out.appendN(p, n); }

template <typename Sink, size_t N>
class OutputBlock {
public:
    explicit OutputBlock(Sink &out) : m_out(out) {}
    OutputBlock(const OutputBlock &) = delete;
    OutputBlock &operator=(const OutputBlock &) = delete;

    // Makes room for n more bytes (n <= N), flushing when needed; false once an append failed.
    bool room(uint32_t n)
    {
        if (m_len + n > N)
            return flush();
        return m_ok;
    }
    // Caller made room first.
    void put(unsigned char b) { m_buf[m_len++] = b; }
    bool putChecked(unsigned char b)
    {
        if (!room(1))
            return false;
        m_buf[m_len++] = b;
        return true;
    }
    bool putBytes(const void *p, uint32_t n)
    {
        const unsigned char *s = static_cast<const unsigned char *>(p);
        for (uint32_t i = 0; i < n; ++i)
            if (!putChecked(s[i]))
                return false;
        return true;
    }
    bool flush()
    {
        if (m_ok && m_len)
            m_ok = appendTo(m_out, m_buf, m_len);
        m_len = 0;
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    Sink &m_out;
    uint32_t m_len = 0;
    bool m_ok = true;
    unsigned char m_buf[N];
};

}  // namespace textout
