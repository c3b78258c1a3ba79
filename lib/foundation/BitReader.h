// Bit readers over a block of outside bytes, most-significant-bit first (bzip2) and
// least-significant-bit first (deflate). Neither reads outside the block: past its end they
// supply zero bits and remember it, so a decoder checks overrun() once per unit of work.
// LsbBitStream is the least-significant-bit-first reader of a decoder fed in pieces: it keeps
// its unused bits between pieces and reads each piece through a ByteCursor.
// Usage:
//   LsbBitReader br(p, n);
//   uint32_t type = br.get(3);
//   if (br.overrun()) return Status::Truncated;
// get(n) takes 1..32 bits; peek(n)/skip(n) take up to 32 bits after a need32().
#pragma once
#include <cstddef>
#include <cstdint>
#include "foundation/ByteCursor.h"
#include "foundation/ByteOrder.h"

class MsbBitReader {
public:
    MsbBitReader(const unsigned char *p, size_t n) : m_p(p), m_end(p + n) {}

    uint32_t get(int n)
    {
        if (m_bits < n)
            refill();
        uint32_t v = uint32_t(m_buf >> (64 - n));
        m_buf <<= n;
        m_bits -= n;
        return v;
    }
    // Makes at least 32 bits available to peek()/skip().
    void need32()
    {
        if (m_bits < 32)
            refill();
    }
    uint32_t peek(int n) const { return uint32_t(m_buf >> (64 - n)); }
    void skip(int n)
    {
        m_buf <<= n;
        m_bits -= n;
    }
    // True once a bit beyond the end of the input was consumed. The zero padding always sits
    // at the bottom of the valid bits, so it was reached exactly when it exceeds what is left.
    bool overrun() const { return m_padBits > uint64_t(m_bits); }

private:
    // Tops the buffer up to at least 57 valid bits. The fast path loads 8 bytes but counts only
    // the whole bytes that fit; the extra low bits it leaves equal the bytes that follow, so
    // OR-ing them in again later changes nothing.
    void refill()
    {
        if (m_end - m_p >= 8) {
            m_buf |= load64be(m_p) >> m_bits;
            m_p += (63 - m_bits) >> 3;
            m_bits |= 56;
            return;
        }
        while (m_bits <= 56) {
            uint64_t b = 0;
            if (m_p < m_end)
                b = *m_p++;
            else
                m_padBits += 8;
            m_buf |= b << (56 - m_bits);
            m_bits += 8;
        }
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    uint64_t m_buf = 0;  // valid bits at the top
    int m_bits = 0;
    uint64_t m_padBits = 0;
};

class LsbBitReader {
public:
    LsbBitReader(const unsigned char *p, size_t n) : m_start(p), m_p(p), m_end(p + n) {}

    uint32_t get(int n)
    {
        if (m_bits < n)
            refill();
        uint32_t v = uint32_t(m_buf & ((uint64_t(1) << n) - 1));
        m_buf >>= n;
        m_bits -= n;
        return v;
    }
    void need32()
    {
        if (m_bits < 32)
            refill();
    }
    uint32_t peek(int n) const { return uint32_t(m_buf & ((uint64_t(1) << n) - 1)); }
    void skip(int n)
    {
        m_buf >>= n;
        m_bits -= n;
    }
    // Drops the bits up to the next byte boundary.
    void alignToByte() { skip(m_bits & 7); }
    // Whole input bytes consumed; after alignToByte() this is where byte-wise reading resumes.
    size_t bytePosition() const
    {
        const uint64_t fetched = uint64_t(m_p - m_start) * 8 + m_padBits;
        return size_t((fetched - uint64_t(m_bits) + 7) / 8);
    }
    bool overrun() const { return m_padBits > uint64_t(m_bits); }

private:
    // As MsbBitReader::refill, mirrored: valid bits sit at the bottom of the buffer and the
    // extra high bits of the fast path equal the next byte's low bits.
    void refill()
    {
        if (m_end - m_p >= 8) {
            m_buf |= load64le(m_p) << m_bits;
            m_p += (63 - m_bits) >> 3;
            m_bits |= 56;
            return;
        }
        while (m_bits <= 56) {
            uint64_t b = 0;
            if (m_p < m_end)
                b = *m_p++;
            else
                m_padBits += 8;
            m_buf |= b << m_bits;
            m_bits += 8;
        }
    }

    const unsigned char *m_start;
    const unsigned char *m_p;
    const unsigned char *m_end;
    uint64_t m_buf = 0;  // valid bits at the bottom
    int m_bits = 0;
    uint64_t m_padBits = 0;
};

class LsbBitStream {
public:
    // Continues with a new piece; the bits still buffered from earlier pieces come first.
    void feed(const unsigned char *p, size_t n)
    {
        m_buf &= lowBits(m_bits);  // nothing above the count may stand for bytes of another piece
        m_in = ByteCursor(p, n);
    }
    // Loads whole bytes of the piece until more than 48 bits are buffered or the piece is used
    // up. At most 56 bits are then buffered, so refill8's shift stays below 64.
    void fill()
    {
        uint8_t b = 0;
        while (m_bits <= 48 && m_in.u8(b)) {
            m_buf |= uint64_t(b) << m_bits;
            m_bits += 8;
        }
    }
    // When 8 bytes of the piece remain: loads them, counting only the whole bytes that fit (at
    // least 56 bits are then buffered, never more than 63). The bits loaded above the count
    // are the next bytes of the piece, which a later load ORs in again at the same place.
    // False, with nothing loaded, when fewer than 8 bytes remain.
    bool refill8()
    {
        if (m_in.remaining() < 8)
            return false;
        m_buf |= load64le(m_in.data()) << m_bits;
        // The whole bytes that fit, (63 - m_bits) / 8 for m_bits in 0..63: written so that the
        // compiler sees at most 7 of the 8 bytes checked above and drops skip's own check.
        (void)m_in.skip(7 - ((unsigned(m_bits) >> 3) & 7));
        m_bits |= 56;
        return true;
    }
    int available() const { return m_bits; }
    // The next n (<= 32, <= available) bits, not consumed.
    uint32_t peek(int n) const { return uint32_t(m_buf & lowBits(n)); }
    // The buffered bits at the bottom of a 64-bit word; only available() of them are input.
    uint64_t word() const { return m_buf; }
    // Consumes n (<= available) bits.
    void skip(int n)
    {
        m_buf >>= n;
        m_bits -= n;
    }
    uint32_t take(int n)
    {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    void alignToByte() { skip(m_bits & 7); }
    // Bytes of the piece not yet loaded.
    size_t pieceRemaining() const { return m_in.remaining(); }
    // Moves n bytes of the piece straight to dst (false, nothing moved, when fewer remain).
    // In order only when no whole byte is buffered (available() < 8).
    bool copyBytes(void *dst, size_t n)
    {
        m_buf &= lowBits(m_bits);  // the lookahead bits stood for the bytes now taken
        return m_in.copy(dst, n);
    }
    // Whole bytes not consumed: those buffered and those of the piece not yet loaded.
    size_t unusedBytes() const { return m_in.remaining() + size_t(m_bits / 8); }
    void reset()
    {
        m_buf = 0;
        m_bits = 0;
        m_in = ByteCursor();
    }

private:
    static uint64_t lowBits(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

    ByteCursor m_in;
    uint64_t m_buf = 0;  // valid bits at the bottom
    int m_bits = 0;
};
