// Percent-encoding and decoding (see UrlEncode.h).
#include "text/UrlEncode.h"

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "text/OutputBlock.h"

using textout::OutputBlock;

namespace {

enum KeepSet { kUnreserved, kRfc1738, kRfc2396, kStd };

// One bit per keep-set for each 7-bit byte.
struct KeepTable {
    unsigned char bits[128] = {};
    KeepTable()
    {
        const char *extra[4] = {"-._~", "!$'()*+,-._", "!'()*-._~", ",-._~"};
        for (int set = 0; set < 4; ++set) {
            for (int c = 0; c < 128; ++c)
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                    bits[c] |= (unsigned char)(1 << set);
            for (const char *p = extra[set]; *p; ++p)
                bits[(unsigned char)*p] |= (unsigned char)(1 << set);
        }
    }
};

bool encodeWith(KeepSet set, const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    static const KeepTable table;
    static const char hex[] = "0123456789ABCDEF";
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    const unsigned char mask = (unsigned char)(1 << set);
    OutputBlock<orvane::StringBuffer, 50> block(out);
    for (uint32_t i = 0; i < n; ++i) {
        if (!block.room(3))
            return false;
        unsigned c = p[i];
        if (c < 128 && (table.bits[c] & mask)) {
            block.put((unsigned char)c);
        } else {
            block.put('%');
            block.put((unsigned char)hex[c >> 4]);
            block.put((unsigned char)hex[c & 15]);
        }
    }
    return block.flush();
}

// Unchecked, as the decoder's rule states: a byte below 'A' is taken as a digit, any other as a
// letter of either case (unlike hexDigitValue, which refuses what is no hex digit).
int hexValue(unsigned char c) { return c < 'A' ? c - '0' : (c & 0x4F) - 55; }

}  // namespace

bool urlEncodeUnreserved(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return encodeWith(kUnreserved, bytes, n, out);
}
bool urlEncodeRfc1738(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return encodeWith(kRfc1738, bytes, n, out);
}
bool urlEncodeRfc2396(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return encodeWith(kRfc2396, bytes, n, out);
}
bool urlEncodeStd(const void *bytes, uint32_t n, orvane::StringBuffer &out) { return encodeWith(kStd, bytes, n, out); }

bool DataBuffer::urlEncodeInto(orvane::StringBuffer &out) const { return urlEncodeStd(getData(), getSize(), out); }

bool urlEncodeSb(orvane::StringBuffer &sb)
{
    orvane::StringBuffer encoded;
    if (!urlEncodeStd(sb.getString(), sb.length(), encoded))
        return false;
    sb.moveFrom(encoded);
    return true;
}

bool urlDecodeToDb(const char *text, DataBuffer &out)
{
    if (!text)
        return true;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    OutputBlock<DataBuffer, 50> block(out);
    while (*p) {
        unsigned char c = *p++;
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // A cut escape ends the text; its characters are dropped.
            if (p[0] == 0 || p[1] == 0)
                break;
            c = (unsigned char)(16 * hexValue(p[0]) + hexValue(p[1]));
            p += 2;
        }
        if (!block.putChecked(c))
            return false;
    }
    return block.flush();
}

bool orvane::StringBuffer::urlDecode()
{
    DataBuffer decoded;
    if (!urlDecodeToDb(getString(), decoded))
        return false;
    uint32_t n = 0;
    const unsigned char *d = decoded.getData();
    while (n < decoded.getSize() && d[n] != 0)
        ++n;
    orvane::StringBuffer text;
    if (!text.appendN(d, n))
        return false;
    moveFrom(text);
    return true;
}
