// SSH wire values over DataBuffer with a moving index.
#include "net/ssh/SshWire.h"

#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pk/OrvaneBignum.h"
#include "pk/mp_int.h"

bool sshPackByte(unsigned char b, DataBuffer &out) { return out.appendByte(b); }

bool sshPackUint32(uint32_t v, DataBuffer &out) { return out.appendUint32BE(v); }

bool sshPackBytes(const void *p, uint32_t n, DataBuffer &out)
{
    ByteBuilder b(out);
    sshPutString(b, std::span<const unsigned char>(static_cast<const unsigned char *>(p), n));
    return b.ok();
}

bool sshPackBinaryString(const DataBuffer &bytes, DataBuffer &out)
{
    return sshPackBytes(bytes.getData(), bytes.getSize(), out);
}

bool sshPackString(const orvane::StringBuffer &text, DataBuffer &out)
{
    return sshPackBytes(text.getString(), text.length(), out);
}

bool sshPackCString(const char *text, DataBuffer &out)
{
    return sshPackBytes(text, text ? (uint32_t)std::strlen(text) : 0, out);
}

bool sshPackMpIntBytes(const unsigned char *p, uint32_t n, DataBuffer &out)
{
    ByteBuilder b(out);
    sshPutMpInt(b, std::span<const unsigned char>(p, n));
    return b.ok();
}

// The length prefix is written by close(), which fails the builder when the length has no
// uint32 form.
void sshPutString(ByteBuilder &b, std::span<const unsigned char> bytes)
{
    const ByteBuilder::Mark m = b.open(LengthPrefix::U32);
    b.bytes(bytes);
    b.close(m);
}

void sshPutString(ByteBuilder &b, std::string_view text)
{
    sshPutString(b, std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(text.data()), text.size()));
}

void sshPutString(ByteBuilder &b, const DataBuffer &bytes)
{
    sshPutString(b, std::span<const unsigned char>(bytes.getData(), bytes.getSize()));
}

void sshPutMpInt(ByteBuilder &b, std::span<const unsigned char> magnitude)
{
    size_t skip = 0;
    while (skip < magnitude.size() && magnitude[skip] == 0)
        ++skip;
    const std::span<const unsigned char> m = magnitude.subspan(skip);
    const ByteBuilder::Mark mark = b.open(LengthPrefix::U32);
    if (!m.empty() && (m[0] & 0x80) != 0)
        b.u8(0);  // a set top bit would read as negative
    b.bytes(m);
    b.close(mark);
}

bool sshReadString(ByteCursor &c, std::span<const unsigned char> &out, uint32_t limit)
{
    uint32_t n = 0;
    return c.u32be(n) && n <= limit && c.bytes(n, out);
}

bool sshPackMpInt(const OrvaneBignum &v, DataBuffer &out)
{
    if (v.isEmpty())
        return false;
    DataBuffer body;
    body.m_secure = 1;  // key-exchange values and private numbers pass through here
    if (!v.toSshMpint(body))
        return false;
    if (!out.appendUint32BE(body.getSize()))
        return false;
    if (body.getSize() == 0)
        return false;
    return out.appendBuffer(body);
}

namespace {

// The unread part of the buffer from idx; empty when idx is at or beyond the end.
ByteCursor cursorAt(const DataBuffer &in, uint32_t idx)
{
    if (idx >= in.getSize())
        return ByteCursor();
    return ByteCursor(in.getData() + idx, in.getSize() - idx);
}

}  // namespace

bool sshParseByte(const DataBuffer &in, uint32_t &idx, unsigned char &out)
{
    ByteCursor c = cursorAt(in, idx);
    uint8_t b;
    if (!c.u8(b))
        return false;
    out = b;
    ++idx;
    return true;
}

bool sshParseBool(const DataBuffer &in, uint32_t &idx, bool &out)
{
    unsigned char b;
    if (!sshParseByte(in, idx, b))
        return false;
    out = b != 0;
    return true;
}

bool sshParseUint32(const DataBuffer &in, uint32_t &idx, uint32_t &out)
{
    out = 0;
    ByteCursor c = cursorAt(in, idx);
    if (!c.u32be(out))
        return false;
    idx += 4;
    return true;
}

bool sshParseBytes(const DataBuffer &in, uint32_t &idx, DataBuffer &out, uint32_t count)
{
    out.clear();
    ByteCursor c = cursorAt(in, idx);
    std::span<const unsigned char> b;
    if (c.empty() || !c.bytes(count, b))
        return false;
    if (count && !out.append(b.data(), count))
        return false;
    idx += count;
    return true;
}

bool sshParseBinaryString(const DataBuffer &in, uint32_t &idx, DataBuffer &out, LogBase &log)
{
    const uint32_t sz = in.getSize();
    if (idx >= sz) {
        log.logError("Error 1 parsing binary string");
        return false;
    }
    ByteCursor c = cursorAt(in, idx);
    uint32_t len;
    if (!c.u32be(len)) {
        log.logError("Error 2 parsing binary string");
        log.logDataUint32("sz", sz);
        return false;
    }
    if (len > kSshMaxBinaryField) {
        log.logError("Error 3 parsing binary string");
        return false;
    }
    idx += 4;
    if (len == 0)
        return true;
    std::span<const unsigned char> b;
    if (!c.bytes(len, b)) {
        log.logError("Error 4 parsing binary string");
        log.logDataUint32("sz", sz);
        log.logDataUint32("sLen", len);
        log.logDataUint32("idx", idx);
        return false;
    }
    if (!out.append(b.data(), len))
        return false;
    idx += len;
    return true;
}

bool sshParseString(const DataBuffer &in, uint32_t &idx, orvane::StringBuffer &out)
{
    out.clear();
    ByteCursor c = cursorAt(in, idx);
    uint32_t len;
    if (!c.u32be(len) || len > kSshMaxTextField)
        return false;
    idx += 4;
    if (len == 0)
        return true;
    std::span<const unsigned char> b;
    if (!c.bytes(len, b))
        return false;
    if (!out.appendN(b.data(), len))
        return false;
    idx += len;
    return true;
}

bool sshParseXString(const DataBuffer &in, uint32_t &idx, XString &out)
{
    orvane::StringBuffer sb;
    out.clear();
    if (!sshParseString(in, idx, sb))
        return false;
    return out.setFromUtf8N(sb.getString(), sb.length());
}

bool sshParseMpInt(const DataBuffer &in, uint32_t &idx, mp_int &out, LogBase &log)
{
    DataBuffer tmp;
    tmp.m_secure = 1;
    if (!sshParseBinaryString(in, idx, tmp, log))
        return false;
    return out.loadUnsignedBytes(tmp.getData(), tmp.getSize());
}
