// DER element reads of the house cursor: the identifier and length rules of X.690's
// distinguished encoding, checked before the cursor moves.
#include "foundation/ByteCursor.h"

namespace {

// Longest length field accepted: four octets, so a length always fits 32 bits.
constexpr unsigned kMaxDerLengthOctets = 4;
// Longest high tag number accepted: four octets of seven bits.
constexpr unsigned kMaxDerTagOctets = 4;
constexpr uint8_t kDerLongLength = 0x80;
constexpr uint8_t kDerMoreOctets = 0x80;
constexpr uint32_t kDerFirstHighTag = 31;
constexpr uint8_t kDerMaxUnusedBits = 7;

}  // namespace

bool ByteCursor::derRead(DerElement &out)
{
    ByteCursor c = *this;
    const unsigned char *start = c.m_p;
    uint8_t id;
    if (!c.u8(id))
        return false;
    DerElement e;
    e.identifier = id;
    e.tagClass = static_cast<uint8_t>(id >> 6);
    e.constructed = (id & kDerConstructedBit) != 0;
    e.tag = id & kDerTagMask;
    if (e.tag == kDerTagMask) {
        // High tag number form: base 128, no leading zero group, and only for numbers that do
        // not fit the first octet.
        uint32_t tag = 0;
        for (unsigned i = 0;; ++i) {
            uint8_t b;
            if (i == kMaxDerTagOctets || !c.u8(b) || (i == 0 && b == kDerMoreOctets))
                return false;
            tag = tag << 7 | (b & 0x7F);
            if (!(b & kDerMoreOctets))
                break;
        }
        if (tag < kDerFirstHighTag)
            return false;
        e.tag = tag;
    }
    uint8_t first;
    if (!c.u8(first))
        return false;
    size_t length = first;
    if (first & kDerLongLength) {
        const unsigned octets = first & 0x7F;
        // 0x80 is BER's indefinite length; DER has none, and 0xFF is reserved.
        if (octets == 0 || octets > kMaxDerLengthOctets)
            return false;
        length = 0;
        for (unsigned i = 0; i < octets; ++i) {
            uint8_t b;
            if (!c.u8(b) || (i == 0 && b == 0))
                return false;
            length = length << 8 | b;
        }
        if (length < kDerLongLength)
            return false;
    }
    if (!c.bytes(length, e.content))
        return false;
    e.encoding = {start, static_cast<size_t>(c.m_p - start)};
    out = e;
    *this = c;
    return true;
}

bool ByteCursor::derExpect(uint8_t id, DerElement &out)
{
    ByteCursor c = *this;
    DerElement e;
    if (!c.derRead(e) || !e.is(id))
        return false;
    out = e;
    *this = c;
    return true;
}

bool ByteCursor::derExpect(uint8_t id, ByteCursor &content)
{
    DerElement e;
    if (!derExpect(id, e))
        return false;
    content = e.contents();
    return true;
}

bool ByteCursor::derOptional(uint8_t id, DerElement &out, bool &present)
{
    present = false;
    uint8_t next;
    if (!peek(next) || next != id)
        return true;
    if (!derExpect(id, out))
        return false;
    present = true;
    return true;
}

bool ByteCursor::derFind(uint8_t id, DerElement &out)
{
    ByteCursor c = *this;
    DerElement e;
    while (c.derRead(e)) {
        if (e.is(id)) {
            out = e;
            *this = c;
            return true;
        }
    }
    return false;
}

DerIntegerForm derIntegerForm(std::span<const unsigned char> c)
{
    if (c.empty())
        return DerIntegerForm::Empty;
    if (c.size() > 1 && ((c[0] == 0x00 && c[1] < 0x80) || (c[0] == 0xFF && c[1] >= 0x80)))
        return DerIntegerForm::NotMinimal;
    if (c[0] & 0x80)
        return DerIntegerForm::Negative;
    return c.size() == 1 && c[0] == 0 ? DerIntegerForm::Zero : DerIntegerForm::Positive;
}

DerBitStringForm derBitStringForm(std::span<const unsigned char> c)
{
    if (c.empty())
        return DerBitStringForm::NoCount;
    const uint8_t unused = c[0];
    if (unused > kDerMaxUnusedBits || (unused && c.size() == 1))
        return DerBitStringForm::BadCount;
    return unused && (c.back() & ((1u << unused) - 1)) ? DerBitStringForm::UnusedBitsSet : DerBitStringForm::Der;
}
