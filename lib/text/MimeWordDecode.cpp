// Decoding of RFC 2047 encoded words in a header value. Unknown charsets pass their bytes
// through; a conversion error is logged and whatever was converted is kept.
#include "text/MimeWordDecode.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "text/CodePage.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncode.h"
#include "text/_ovCharset.h"

namespace {

bool onlyBlanks(const char *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t')
            return false;
    return true;
}

}  // namespace

bool QB_DecodeToUtf8(orvane::StringBuffer &text, LogBase &log)
{
    if (log.m_mimeDetail)
        log.logDataSb("QB_DecodeToUtf8_input", text);
    const char *s = text.getString();
    const uint32_t len = text.length();
    DataBuffer result;
    uint32_t pos = 0;
    while (pos < len) {
        const char *start = cstrFindSubstring(s + pos, "=?");
        if (!start) {
            if (!onlyBlanks(s + pos, len - pos))
                result.appendNonNulBytes((const unsigned char *)s + pos, len - pos);
            break;
        }
        const uint32_t at = (uint32_t)(start - s);
        if (!onlyBlanks(s + pos, at - pos))
            result.appendNonNulBytes((const unsigned char *)s + pos, at - pos);

        // charset '?' letter '?' text "?="; anything missing drops the rest of the input.
        const char *charsetStart = start + 2;
        const char *q1 = cstrFindChar(charsetStart, '?');
        if (!q1 || q1[1] == 0 || q1[2] != '?' || q1[3] == 0)
            break;
        const char letter = q1[1];
        const char *wordText = q1 + 3;
        const char *wordEnd = cstrFindSubstring(wordText, "?=");
        if (!wordEnd)
            break;

        orvane::StringBuffer charset;
        charset.appendN(charsetStart, (uint32_t)(q1 - charsetStart));
        if (charset.equalsNoCase("8bit"))
            charset.setString("utf-8");

        const uint32_t wordLen = (uint32_t)(wordEnd - wordText);
        if (wordLen) {
            uint32_t n = 0;
            unsigned char *bytes = (letter == 'B' || letter == 'b')
                                       ? ContentCoding::decodeBase64Block(wordText, wordLen, &n)
                                       : ContentCoding::decodeQWordText(wordText, wordLen, &n);
            if (bytes && n) {
                orvane::StringBuffer probe;
                probe.appendSb(charset);
                if (charset.equalsNoCase("utf-8")) {
                    result.appendNonNulBytes(bytes, n);
                } else if (!isKnownCharsetName(probe)) {
                    result.appendNonNulBytes(bytes, n);
                    if (log.m_mimeDetail)
                        log.logDataSb(letter == 'B' || letter == 'b' ? "invalidBCharset" : "invalidQCharset", charset);
                } else {
                    EncodingConvert ec;
                    DataBuffer utf8;
                    if (!ec.convertFromCharset(charset, kCodePageUtf8, bytes, n, utf8, log)) {
                        log.logError("Errors in decoding from the specified charset.");
                        log.logDataSb("charset", charset);
                    }
                    result.appendNonNulBytes(utf8.getData(), utf8.getSize());
                }
            }
            deleteBytes(bytes);
        }
        pos = (uint32_t)(wordEnd + 2 - s);
    }
    text.clearNoFree();
    text.appendN(result.getData(), result.getSize());
    if (log.m_mimeDetail)
        log.logDataSb("QB_DecodeToUtf8_output", text);
    return true;
}

bool decodeStarEncoded(const orvane::StringBuffer &value, const char *defaultCharset, orvane::StringBuffer &out,
                       orvane::StringBuffer &charsetOut, LogBase &log)
{
    LogContextExitor ctx(log, "decodeStarEncoded");
    charsetOut.clear();
    const char *v = value.getString();
    const char *text = v;
    orvane::StringBuffer charset;
    // Only charset''text (an empty language part) is recognised; other forms are taken whole.
    if (const char *quotes = cstrFindSubstring(v, "''")) {
        const char *apostrophe = cstrFindChar(v, '\'');
        charset.appendN(v, (uint32_t)(apostrophe - v));
        charset.toLowerCase();
        charsetOut.appendSb(charset);
        text = quotes + 2;
    } else {
        charset.append((defaultCharset && *defaultCharset) ? defaultCharset : "utf-8");
    }
    DataBuffer bytes;
    if (cstrFindChar(text, '%'))
        urlDecodeToDb(text, bytes);
    else
        bytes.append(text, cstrLength(text));

    int codePage = charsetNameToCodePage(charset);
    if (codePage == 0)
        codePage = kCodePageUtf8;
    if (codePage == kCodePageUtf8)
        return out.appendN((const char *)bytes.getData(), bytes.getSize());
    EncodingConvert ec;
    DataBuffer utf8;
    ec.EncConvert(codePage, kCodePageUtf8, bytes.getData(), bytes.getSize(), utf8, log);
    return out.appendN((const char *)utf8.getData(), utf8.getSize());
}
