// RFC 2047 encoded words: the single B and Q words that the named encodings write, and the Q
// text of a word in both directions.
#include <cstring>

#include "foundation/PlainString.h"
#include "foundation/AsciiChar.h"
#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"

namespace {

const char *wordCharset(const char *charset) { return (charset && *charset) ? charset : "utf-8"; }

char *qText(const void *bytes, uint32_t n, bool strict, uint32_t *lengthOut)
{
    if (lengthOut)
        *lengthOut = 0;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p)
        n = 0;
    // Every byte takes at most 3 characters.
    const uint64_t size = (uint64_t)n * 3 + 1;
    if (size > 0xFFFFFFFFu)
        return nullptr;
    char *out = reinterpret_cast<char *>(allocBytes((uint32_t)size));
    if (!out)
        return nullptr;
    uint32_t o = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == ' ') {
            out[o++] = '_';
        } else if (b >= '!' && b <= '~' && b != '=' && b != '?' && b != '_' && !(strict && (b == ',' || b == ':'))) {
            out[o++] = (char)b;
        } else {
            out[o++] = '=';
            formatHexByte(b, out + o);
            o += 2;
        }
    }
    out[o] = 0;
    if (lengthOut)
        *lengthOut = o;
    return out;
}

}  // namespace

char *ContentCoding::encodeQWordText(const void *bytes, uint32_t n, uint32_t *lengthOut)
{
    return qText(bytes, n, false, lengthOut);
}

char *ContentCoding::encodeQWordTextStrict(const void *bytes, uint32_t n, uint32_t *lengthOut)
{
    return qText(bytes, n, true, lengthOut);
}

unsigned char *ContentCoding::decodeQWordText(const char *text, uint32_t n, uint32_t *lengthOut)
{
    if (lengthOut)
        *lengthOut = 0;
    if (!text)
        n = 0;
    else if (n == 0)
        n = cstrLength(text);
    unsigned char *out = allocBytes(n + 1);
    if (!out)
        return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    uint32_t o = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '_') {
            out[o++] = ' ';
        } else if (b == '=') {
            const int hi = i + 2 < n ? hexDigitValue(p[i + 1]) : -1;
            const int lo = i + 2 < n ? hexDigitValue(p[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out[o++] = (unsigned char)(hi * 16 + lo);
                i += 2;
            } else {
                out[o++] = '=';
            }
        } else if (b < 0x20 || b == '?' || (b >= 0x7F && b <= 0x9F)) {
            // dropped
        } else {
            out[o++] = b;
        }
    }
    out[o] = 0;
    if (lengthOut)
        *lengthOut = o;
    return out;
}

bool ContentCoding::encodeRfc2047B(const void *bytes, uint32_t n, const char *charset, orvane::StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    return out.append3("=?", wordCharset(charset), "?B?") && encodeBase64(bytes, n, out) && out.append("?=");
}

bool ContentCoding::encodeRfc2047Q(const void *bytes, uint32_t n, const char *charset, orvane::StringBuffer &out) const
{
    uint32_t len = 0;
    char *text = m_qWordOption ? encodeQWordTextStrict(bytes, n, &len) : encodeQWordText(bytes, n, &len);
    if (!text)
        return false;
    const bool ok = out.append3("=?", wordCharset(charset), "?Q?") && out.appendN(text, len) && out.append("?=");
    deleteBytes(text);
    return ok;
}
