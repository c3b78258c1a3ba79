// Strict codec of (r, s) signatures: a DER reader that accepts exactly what the DER writer
// below produces for some pair, and the fixed-width raw form.
#include "pk/DsaSigCodec.h"

#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "pk/mp_int.h"

namespace {

// One INTEGER, non-negative and minimal: no empty content, no sign bit, no needless 00.
bool readUnsignedInteger(ByteCursor &c, mp_int &out)
{
    DerElement e;
    if (!c.derExpect(kDerInteger, e))
        return false;
    const DerIntegerForm form = derIntegerForm(e.content);
    if (form != DerIntegerForm::Positive && form != DerIntegerForm::Zero)
        return false;
    return out.loadUnsignedBytes(e.content.data(), (uint32_t)e.content.size());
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

DsaSigDerStatus readDsaSigDer(std::span<const unsigned char> der, mp_int &r, mp_int &s)
{
    using S = DsaSigDerStatus;
    ByteCursor c(der);
    DerElement top;
    if (!c.derRead(top) || !c.empty())
        return S::Undecodable;
    ByteCursor seq = top.constructed ? top.contents() : ByteCursor();
    const struct {
        mp_int &v;
        S missing, notInteger;
    } parts[2] = {{r, S::MissingR, S::RNotInteger}, {s, S::MissingS, S::SNotInteger}};
    for (const auto &part : parts) {
        ByteCursor probe = seq;
        DerElement e;
        if (seq.empty())
            return part.missing;
        if (!probe.derRead(e))
            return S::Undecodable;
        if (!e.is(kDerInteger))
            return part.notInteger;
        if (!readUnsignedInteger(seq, part.v))
            return S::NotCanonical;
    }
    if (!seq.empty()) {
        DerElement extra;
        return seq.derRead(extra) ? S::NotCanonical : S::Undecodable;
    }
    return top.is(kDerSequence) ? S::Ok : S::NotCanonical;
}

bool dsaSigFromDer(std::span<const unsigned char> der, mp_int &r, mp_int &s)
{
    return readDsaSigDer(der, r, s) == DsaSigDerStatus::Ok;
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
    ByteBuilder b(out);
    const auto seq = b.derOpen(kDerSequence);
    b.der(kDerInteger, ri.getData(), ri.getSize());
    b.der(kDerInteger, si.getData(), si.getSize());
    return b.derClose(seq) && b.ok();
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
