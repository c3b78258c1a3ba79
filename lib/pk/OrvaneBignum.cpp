// OrvaneBignum storage, byte and serial forms. The words hold key-exchange secrets (exponents,
// shared values): every release wipes them.
#include "pk/OrvaneBignum.h"

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"
#include "pk/mp_int.h"

namespace {

struct SecureBytes : DataBuffer {
    SecureBytes() { m_secure = 1; }
};

}  // namespace

OrvaneBignum::~OrvaneBignum() { clear(); }

void OrvaneBignum::clear()
{
    if (m_words) {
        secureWipe(m_words, (size_t)m_count * sizeof(uint32_t));
        deleteBytes(m_words);
    }
    m_words = nullptr;
    m_count = 0;
}

bool OrvaneBignum::allocate(uint32_t n)
{
    clear();
    if (n == 0 || n > kMaxWords)
        return false;
    uint32_t *w = allocUint32Array(n);
    if (!w)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        w[i] = 0;
    m_words = w;
    m_count = n;
    return true;
}

bool OrvaneBignum::resizeZeroed(uint32_t n) { return allocate(n); }

bool OrvaneBignum::loadBytes(const unsigned char *bytes, uint32_t len)
{
    clear();
    if (bytes == nullptr || len == 0 || len > 4 * (uint64_t)kMaxWords)
        return false;
    if (!allocate((len + 3) / 4))
        return false;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t fromLow = len - 1 - i;  // byte index counted from the least significant
        m_words[fromLow / 4] |= (uint32_t)bytes[i] << (8 * (fromLow % 4));
    }
    while (m_count > 1 && m_words[m_count - 1] == 0)
        --m_count;  // the dropped words are zero: nothing to wipe beyond m_count
    return true;
}

bool OrvaneBignum::fromMpInt(const mp_int &m)
{
    clear();
    SecureBytes bytes;
    if (!m.toUnsignedBytes(bytes) || bytes.getSize() == 0)
        return false;
    return loadBytes(bytes.getData(), bytes.getSize());
}

bool OrvaneBignum::setUint32(uint32_t v)
{
    mp_int m;
    return m.setUint32(v) == mpOk && fromMpInt(m);
}

bool OrvaneBignum::toBytes(DataBuffer &out) const
{
    const uint32_t n = (bitLength() + 7) / 8;
    SecureBytes bytes;
    unsigned char *p = bytes.getAppendPtr(n);
    if (!p)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        p[i] = byteAt(n - 1 - i);
    bytes.addToSize(n);
    return out.appendBuffer(bytes);
}

bool OrvaneBignum::toMpInt(mp_int &m) const
{
    SecureBytes bytes;
    if (!toBytes(bytes))
        return false;
    return m.loadUnsignedBytes(bytes.getData(), bytes.getSize());
}

uint32_t OrvaneBignum::bitLength() const
{
    for (uint32_t w = m_count; w > 0; --w) {
        const uint32_t v = m_words[w - 1];
        if (v != 0)
            return 32 * (w - 1) + (uint32_t)(32 - __builtin_clz(v));
    }
    return 1;
}

int OrvaneBignum::compare(const OrvaneBignum &other) const
{
    const uint32_t n = m_count > other.m_count ? m_count : other.m_count;
    for (uint32_t i = n; i > 0; --i) {
        const uint32_t a = i <= m_count ? m_words[i - 1] : 0;
        const uint32_t b = i <= other.m_count ? other.m_words[i - 1] : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

bool OrvaneBignum::copyFrom(const OrvaneBignum &other)
{
    if (&other == this)
        return true;
    clear();
    if (other.m_count == 0)
        return true;
    if (!allocate(other.m_count))
        return false;
    for (uint32_t i = 0; i < m_count; ++i)
        m_words[i] = other.m_words[i];
    return true;
}

bool OrvaneBignum::setOnesMask(const OrvaneBignum &other)
{
    if (!copyFrom(other))
        return false;
    uint32_t top = m_count;
    while (top > 0 && m_words[top - 1] == 0)
        --top;
    if (top == 0)
        return true;
    const uint32_t v = m_words[top - 1];
    m_words[top - 1] = v == 0xFFFFFFFFu ? v : (uint32_t)((1ull << (32 - __builtin_clz(v))) - 1);
    for (uint32_t i = 0; i + 1 < top; ++i)
        m_words[i] = 0xFFFFFFFFu;
    return true;
}

bool OrvaneBignum::setPowerOfTwo(uint32_t k)
{
    if (!allocate(k / 32 + 1))
        return false;
    m_words[k / 32] = 1u << (k % 32);
    return true;
}

bool OrvaneBignum::setBitValue(uint32_t k, bool on)
{
    if (k / 32 >= m_count)
        return false;
    const uint32_t bit = 1u << (k % 32);
    m_words[k / 32] = on ? (m_words[k / 32] | bit) : (m_words[k / 32] & ~bit);
    return true;
}

bool OrvaneBignum::shiftRightInto(OrvaneBignum &out, uint32_t s) const
{
    const uint32_t bits = bitLength();
    if (bits <= s || &out == this)
        return false;
    if (!out.allocate((bits - s + 31) / 32))
        return false;
    const uint32_t wordShift = s / 32, bitShift = s % 32;
    for (uint32_t i = 0; i < out.m_count; ++i) {
        const uint64_t lo = i + wordShift < m_count ? m_words[i + wordShift] : 0;
        const uint64_t hi = i + wordShift + 1 < m_count ? m_words[i + wordShift + 1] : 0;
        out.m_words[i] = (uint32_t)(((hi << 32) | lo) >> bitShift);
    }
    return true;
}

uint8_t OrvaneBignum::byteAt(uint32_t i) const
{
    if (!m_words || i / 4 >= m_count)
        return 0;
    return (uint8_t)(m_words[i / 4] >> (8 * (i % 4)));
}

uint32_t OrvaneBignum::mpiEncodedSize(uint32_t bits) { return (uint32_t)(((uint64_t)bits + 7) / 8 + 2); }

bool OrvaneBignum::toMpi(DataBuffer &out) const
{
    const uint32_t bits = bitLength();
    if (bits > 0xFFFF)
        return false;
    return out.appendByte((unsigned char)(bits >> 8)) && out.appendByte((unsigned char)bits) && toBytes(out);
}

bool OrvaneBignum::loadMpi(const unsigned char *data, uint32_t len)
{
    ByteCursor c(data, len);
    uint16_t bits = 0;
    std::span<const unsigned char> body;
    if (!c.u16be(bits) || !c.bytes(((uint32_t)bits + 7) / 8, body)) {
        clear();
        return false;
    }
    return loadBytes(body.data(), (uint32_t)body.size());
}

bool OrvaneBignum::toSshMpint(DataBuffer &out) const
{
    SecureBytes bytes;
    if (!toBytes(bytes))
        return false;
    // toBytes gives one 00 for zero: an SSH zero has no bytes at all.
    if (bytes.getSize() == 1 && bytes.getData()[0] == 0)
        return true;
    if ((bytes.getData()[0] & 0x80) && !out.appendByte(0))
        return false;
    return out.appendBuffer(bytes);
}

bool readBignum20(ByteCursor &cursor, OrvaneBignum &value)
{
    std::span<const unsigned char> b;
    if (!cursor.bytes(20, b))
        return false;
    return value.loadBytes(b.data(), 20);
}
