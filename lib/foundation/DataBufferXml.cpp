// DataBuffer's text conversions: an XML document of any Unicode form or declared charset to
// UTF-8 in place, the encoding attribute of a declaration, and UTF-16 or charset content to
// strings.
#include "foundation/DataBuffer.h"

#include <cctype>
#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/EncodingConvert.h"
#include "text/_ovCharset.h"

namespace {

enum CodePage : int { kUtf16Le = 1200, kUtf16Be = 1201, kUtf32Le = 12000, kUtf32Be = 12001, kUtf8 = 65001 };
constexpr uint32_t kZeroScanBytes = 200;

// Case-insensitive search for an ASCII word in [p, p + n); the offset or n when absent.
uint32_t findNoCase(const unsigned char *p, uint32_t n, const char *word, uint32_t from = 0)
{
    const size_t at = asciiFindNoCase(asciiView(p, n), word, from);
    return at == std::string_view::npos ? n : (uint32_t)at;
}

}  // namespace

bool DataBuffer::convertXmlToUtf8(LogBase &log)
{
    LogContextExitor ctx(log, "convertXmlToUtf8");
    if (!checkValidity() || !m_data)
        return false;
    EncodingConvert conv;
    // Converts the whole content; a result with bytes replaces it. An empty result leaves the
    // content in place and is a failure (the document would otherwise be lost).
    auto convertFrom = [&](int from, const orvane::StringBuffer *charset) {
        DataBuffer out;
        if (charset)
            conv.convertFromCharset(*charset, kUtf8, m_data, m_size, out, log);
        else
            conv.EncConvert(from, kUtf8, m_data, m_size, out, log);
        if (out.getSize() == 0)
            return false;
        clear();
        appendBuffer(out);
        return true;
    };
    const unsigned char *d = m_data;
    if (m_size >= 2 && d[0] == 0xFF && d[1] == 0xFE)
        return convertFrom(kUtf16Le, nullptr);
    if (m_size >= 2 && d[0] == 0xFE && d[1] == 0xFF)
        return convertFrom(kUtf16Be, nullptr);
    if (m_size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        removeHead(3);
        return true;
    }
    bool zerosSeen = false;
    if (m_size > 4 && std::memchr(d, 0, m_size < kZeroScanBytes ? m_size : kZeroScanBytes)) {
        const struct {
            bool applies;
            int from;
        } guesses[] = {{d[1] == 0 && d[3] == 0, kUtf16Le},
                       {d[0] == 0 && d[2] == 0, kUtf16Be},
                       {d[0] == 0 && d[1] == 0, kUtf32Be},
                       {d[2] == 0 && d[3] == 0, kUtf32Le}};
        for (const auto &g : guesses)
            if (g.applies && convertFrom(g.from, nullptr))
                return true;
        zerosSeen = true;
    }
    const uint32_t start = findNoCase(m_data, m_size, "<?xml");
    if (start == m_size)
        return true;
    const void *close = std::memchr(m_data + start, '>', m_size - start);
    if (!close)
        return true;
    orvane::StringBuffer decl;
    for (const unsigned char *p = m_data + start; p < (const unsigned char *)close; p++)
        if (*p != ' ')
            decl.appendChar((char)std::tolower(*p));
    const char *text = decl.getString();
    const char *value = std::strstr(text, "encoding=\"");
    if (!value)
        value = std::strstr(text, "encoding='");
    if (!value)
        return true;
    value += 10;
    const char *end = std::strchr(value, '"');
    if (!end)
        end = std::strchr(value, '\'');
    if (!end)
        return true;
    orvane::StringBuffer charset;
    charset.appendN(value, (uint32_t)(end - value));
    if (charset.length() == 0 || !isKnownCharsetName(charset) || std::strcmp(charset.getString(), "utf-8") == 0)
        return true;
    if (std::strcmp(charset.getString(), "utf-16") == 0 && !zerosSeen)
        return true;
    if (log.m_verbose)
        log.logData("convertFromCharset", charset.getString());
    return convertFrom(0, &charset);
}

bool DataBuffer::getXmlEncoding(const char *text, orvane::StringBuffer &out)
{
    out.clear();
    if (!text)
        return false;
    const uint32_t n = (uint32_t)std::strlen(text);
    const unsigned char *p = (const unsigned char *)text;
    uint32_t at = findNoCase(p, n, "encoding");
    if (at == n)
        return false;
    const char *eq = std::strchr(text + at, '=');
    if (!eq)
        return false;
    const char *v = eq + 1;
    while (*v == ' ' || *v == '\t' || *v == '\r' || *v == '\n')
        v++;
    if (v[0] == '"' && v[1] == '\'')
        v += 2;
    else if (*v == '"' || *v == '\'')
        v++;
    const char *end = std::strpbrk(v, "\"'");
    if (!end || end == v)
        return false;
    return out.appendN(v, (uint32_t)(end - v));
}

void DataBuffer::cvUnicodeToUtf8(orvane::StringBuffer &out) const
{
    out.clearNoFree();
    if (m_size == 0 || !m_data)
        return;
    EncodingConvert conv;
    LogNull quiet;
    DataBuffer utf8;
    conv.EncConvert(kUtf16Le, kUtf8, m_data, m_size, utf8, quiet);
    out.appendN(utf8.getData(), utf8.getSize());
}

void DataBuffer::toXString(const char *charsetName, XString &out) const
{
    out.weakClear();
    _ovCharset cs;
    cs.setByName(charsetName);
    if (m_size == 0 || !m_data)
        return;
    EncodingConvert conv;
    LogNull quiet;
    DataBuffer units;
    conv.EncConvert(cs.getCodePage(), kUtf16Le, m_data, m_size, units, quiet);
    if (units.getSize() >= 2)
        out.appendUtf16LeN(units.getData(), units.getSize() / 2);
}
