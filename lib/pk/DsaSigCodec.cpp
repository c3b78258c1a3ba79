// Strict codec of (r, s) signatures: a DER reader that accepts exactly what the DER writer
// below produces for some pair, and the fixed-width raw form.
#include "pk/DsaSigCodec.h"

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "pk/mp_int.h"

namespace {

enum : uint8_t {
    kDerInteger = 0x02,
    kDerSequence = 0x30,
    kDerLongForm = 0x80,
};

// A DER length: short form below 128, else the fewest bytes (at most four) with no leading zero.
bool readLength(ByteCursor &c, size_t &len)
{
    uint8_t first = 0;
    if (!c.u8(first))
        return false;
    if (first < kDerLongForm) {
        len = first;
        return true;
    }
    const uint8_t n = first & 0x7F;
    if (n == 0 || n > 4)
        return false;
    size_t v = 0;
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (!c.u8(b) || (i == 0 && b == 0))
            return false;
        v = v << 8 | b;
    }
    if (v < kDerLongForm)
        return false;
    len = v;
    return true;
}

// One INTEGER, non-negative and minimal: no empty content, no sign bit, no needless 00.
bool readUnsignedInteger(ByteCursor &c, mp_int &out)
{
    uint8_t tag = 0;
    size_t len = 0;
    ByteCursor body;
    if (!c.u8(tag) || tag != kDerInteger || !readLength(c, len) || !c.slice(len, body) || len == 0)
        return false;
    const unsigned char *p = body.data();
    if (p[0] & 0x80)
        return false;
    if (len > 1 && p[0] == 0 && !(p[1] & 0x80))
        return false;
    return len <= UINT32_MAX && out.loadUnsignedBytes(p, (uint32_t)len);
}

void appendLength(DataBuffer &out, size_t len)
{
    if (len < kDerLongForm) {
        out.appendByte((unsigned char)len);
        return;
    }
    unsigned char b[4];
    int n = 0;
    for (size_t v = len; v; v >>= 8)
        b[n++] = (unsigned char)v;
    out.appendByte((unsigned char)(kDerLongForm | n));
    while (n)
        out.appendByte(b[--n]);
}

// The INTEGER content of a non-negative value: its magnitude, 00 in front when the top bit is set.
bool integerContent(const mp_int &v, DataBuffer &out)
{
    if (v.isNegative())
        return false;
    DataBuffer mag;
    if (!v.toUnsignedBytes(mag))
        return false;
    if (mag.getSize() == 0 || (mag.getData()[0] & 0x80))
        out.appendByte(0);
    return out.appendBuffer(mag);
}

}  // namespace

bool dsaSigFromDer(std::span<const unsigned char> der, mp_int &r, mp_int &s)
{
    ByteCursor c(der);
    uint8_t tag = 0;
    size_t len = 0;
    ByteCursor seq;
    if (!c.u8(tag) || tag != kDerSequence || !readLength(c, len) || !c.slice(len, seq) || !c.empty())
        return false;
    return readUnsignedInteger(seq, r) && readUnsignedInteger(seq, s) && seq.empty();
}

bool dsaSigFromRaw(std::span<const unsigned char> raw, uint32_t width, mp_int &r, mp_int &s)
{
    if (width == 0 || raw.size() != 2 * (size_t)width)
        return false;
    return r.loadUnsignedBytes(raw.data(), width) && s.loadUnsignedBytes(raw.data() + width, width);
}

bool dsaSigToDer(const mp_int &r, const mp_int &s, DataBuffer &out)
{
    DataBuffer ri, si;
    if (!integerContent(r, ri) || !integerContent(s, si))
        return false;
    DataBuffer body;
    body.appendByte(kDerInteger);
    appendLength(body, ri.getSize());
    body.appendBuffer(ri);
    body.appendByte(kDerInteger);
    appendLength(body, si.getSize());
    body.appendBuffer(si);
    out.appendByte(kDerSequence);
    appendLength(out, body.getSize());
    return out.appendBuffer(body);
}

bool dsaSigToRaw(const mp_int &r, const mp_int &s, uint32_t width, DataBuffer &out)
{
    for (const mp_int *v : {&r, &s}) {
        if (v->isNegative() || v->unsignedByteCount() > width)
            return false;
        DataBuffer mag;
        if (!v->toUnsignedBytes(mag) || !out.appendByteN(0, width - mag.getSize()) || !out.appendBuffer(mag))
            return false;
    }
    return true;
}
