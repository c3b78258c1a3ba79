// Text and file entry points of the parser, and the conversion of a loaded XML file to UTF-8:
// byte-order marks, zero-byte patterns of UTF-16/UTF-32, else the encoding its declaration names.
#include <cstring>

#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlCharset.h"
#include "doc/xml/XmlParser.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "text/EncodingConvert.h"
#include "text/_ovCharset.h"

namespace {

enum CodePage : int {
    kLatin1 = 28591,
    kUtf8 = 65001,
    kUtf16Le = 1200,
    kUtf16Be = 1201,
    kUtf32Le = 12000,
    kUtf32Be = 12001,
};

// The Unicode form told by a byte-order mark (markLen receives its size) or by the zero bytes
// around the first "<"; 0 when neither says anything.
int unicodeFormAtStart(const unsigned char *p, uint32_t n, uint32_t &markLen)
{
    markLen = 0;
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
        return markLen = 4, kUtf32Le;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
        return markLen = 4, kUtf32Be;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return markLen = 2, kUtf16Le;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return markLen = 2, kUtf16Be;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return markLen = 3, kUtf8;
    if (n >= 4 && p[0] == 0 && p[1] == 0)
        return kUtf32Be;
    if (n >= 4 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        return kUtf32Le;
    if (n >= 2 && p[0] == 0)
        return kUtf16Be;
    if (n >= 2 && p[1] == 0)
        return kUtf16Le;
    return 0;
}

// The value of encoding="..." (or '...') inside a leading "<?xml ... ?>", or false.
bool declaredEncoding(const unsigned char *p, uint32_t n, orvane::StringBuffer &out)
{
    const char *s = reinterpret_cast<const char *>(p);
    const uint32_t window = n < 1024 ? n : 1024;
    uint32_t i = 0;
    while (i < window && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    if (window - i < 5 || std::memcmp(s + i, "<?xml", 5) != 0)
        return false;
    const char *end = reinterpret_cast<const char *>(DataBuffer::findBytesIn(s + i, window - i, "?>", 2));
    if (!end)
        return false;
    const char *enc =
        reinterpret_cast<const char *>(DataBuffer::findBytesIn(s + i, (uint32_t)(end - s - i), "encoding", 8));
    if (!enc)
        return false;
    const char *q = enc + 8;
    while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n'))
        ++q;
    if (q >= end || *q != '=')
        return false;
    ++q;
    while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n'))
        ++q;
    if (q >= end || (*q != '"' && *q != '\''))
        return false;
    const char quote = *q++;
    const char *close = q;
    while (close < end && *close != quote)
        ++close;
    if (close >= end)
        return false;
    out.clear();
    out.appendN(q, (uint32_t)(close - q));
    return true;
}

}  // namespace

bool convertXmlToUtf8(DataBuffer &db, LogBase &log)
{
    const unsigned char *p = db.getData();
    const uint32_t n = db.getSize();
    if (!p || n == 0)
        return true;
    uint32_t markLen = 0;
    const int form = unicodeFormAtStart(p, n, markLen);
    EncodingConvert conv;
    DataBuffer out;
    if (form == kUtf8) {
        db.removeHead(markLen);
        return true;
    }
    if (form != 0) {
        if (!conv.EncConvert(form, kUtf8, p + markLen, n - markLen, out, log)) {
            log.logError("Failed to convert XML to utf-8");
            return false;
        }
        db.takeBuffer(out);
        return true;
    }
    orvane::StringBuffer name;
    if (!declaredEncoding(p, n, name))
        return true;
    orvane::StringBuffer normalised;
    normalised.appendSb(name);
    const int cp = charsetNameToCodePage(normalised);
    if (cp == 0 || cp == kUtf8)
        return true;
    if (cp == kLatin1) {
        // Every ISO-8859-1 byte is the code point of the same value, C1 controls included; the
        // charset engine reads this name as Windows-1252, which XML text must not.
        for (uint32_t i = 0; i < n; ++i) {
            if (p[i] < 0x80) {
                out.appendByte(p[i]);
            } else {
                out.appendByte((unsigned char)(0xC0 | (p[i] >> 6)));
                out.appendByte((unsigned char)(0x80 | (p[i] & 0x3F)));
            }
        }
        db.takeBuffer(out);
        return true;
    }
    if (!conv.EncConvert(cp, kUtf8, p, n, out, log)) {
        log.logError("Failed to convert XML to utf-8");
        log.logDataSb("charset", name);
        return false;
    }
    db.takeBuffer(out);
    return true;
}

bool convertXmlFromUtf8(const orvane::StringBuffer &charset, const unsigned char *utf8, uint32_t n, bool bom,
                        DataBuffer &out, LogBase &log)
{
    orvane::StringBuffer normalised;
    normalised.appendSb(charset);
    if (charsetNameToCodePage(normalised) == kLatin1) {
        // Code points up to U+00FF are the bytes themselves (see convertXmlToUtf8).
        for (uint32_t i = 0; i < n;) {
            const unsigned char b = utf8[i];
            if (b < 0x80) {
                out.appendByte(b);
                ++i;
            } else if ((b == 0xC2 || b == 0xC3) && i + 1 < n && (utf8[i + 1] & 0xC0) == 0x80) {
                out.appendByte((unsigned char)(((b & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
                i += 2;
            } else {
                log.logError("Character not representable in ISO-8859-1");
                return false;
            }
        }
        return true;
    }
    EncodingConvert conv;
    const bool ok = bom ? conv.convertToCharsetWithBom(kUtf8, charset, utf8, n, out, log)
                        : conv.convertToCharset(kUtf8, charset, utf8, n, out, log);
    return ok && !conv.getFoundErrors();
}

TreeNode *TreeNode::parseXmlFile(const char *path, LogBase &log, bool trimContent, bool replaceSameName,
                                 bool lowerCaseNames)
{
    DataBuffer db;
    if (!db.loadFile(path, &log))
        return nullptr;
    if (!convertXmlToUtf8(db, log))
        return nullptr;
    orvane::StringBuffer text;
    if (!text.takeFromDb(db))
        return nullptr;
    return parseXmlString(text, log, trimContent, replaceSameName, lowerCaseNames);
}
