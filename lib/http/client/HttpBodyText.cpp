// A response body as UTF-8 text: byte-order marks, the header's charset, JSON as UTF-8, a
// declared charset in HTML or XML, and Windows-1252 when nothing says otherwise.
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"
#include "http/message/HttpBodyTypes.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

enum CodePage : int {
    kCpUtf16Le = 1200,
    kCpUtf16Be = 1201,
    kCpWindows1252 = 1252,
    kCpUsAscii = 20127,
    kCpUtf8 = 65001
};

// charset="..." (or charset=...) inside the first 4096 bytes of a document.
void declaredCharset(const DataBuffer &body, StringBuffer &out)
{
    out.clear();
    StringBuffer head;
    head.appendN(body.getData(), body.getSize() < 4096 ? body.getSize() : 4096);
    const char *s = head.getString();
    const char *p = nullptr;
    StringBuffer lower;
    lower.appendSb(head);
    lower.toLowerCase();
    const char *found = lower.findSubstring("charset=");
    if (!found) {
        found = lower.findSubstring("encoding=");
        if (!found)
            return;
        p = s + (found - lower.getString()) + 9;
    } else {
        p = s + (found - lower.getString()) + 8;
    }
    if (*p == '"' || *p == '\'')
        ++p;
    while (*p && *p != '"' && *p != '\'' && *p != ' ' && *p != ';' && *p != '>' && *p != '?' && *p != '/')
        out.appendChar(*p++);
}

// The bytes converted to UTF-8, every byte kept (UTF-16 text ends in zero bytes).
bool convertBytes(int fromCodePage, const unsigned char *bytes, uint32_t n, StringBuffer &out, LogBase &log)
{
    out.clear();
    out.appendBytes(bytes, n);
    return out.convertEncoding(fromCodePage, kCpUtf8, log);
}

void takeBytes(DataBuffer &body, XString &out)
{
    body.replaceChar(0, ' ');
    out.appendUtf8N(reinterpret_cast<const char *>(body.getData()), body.getSize());
}

void takeText(StringBuffer &text, XString &out)
{
    text.replaceChar(0, ' ');
    out.appendUtf8N(text.getString(), text.length());
}

}  // namespace

bool convertResponseBodyToUtf8(DataBuffer &body, HttpResult &result, XString &out, LogBase &log)
{
    LogContextExitor ctx(log, "convertResponseBodyToUtf8");
    out.clear();
    if (body.getSize() == 0)
        return true;
    if (log.m_verbose)
        log.logDataUint32("responseBodySize", body.getSize());
    const unsigned char *b = body.getData();
    if (body.getSize() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        StringBuffer utf8;
        convertBytes(b[0] == 0xFF ? kCpUtf16Le : kCpUtf16Be, b + 2, body.getSize() - 2, utf8, log);
        out.appendUtf8N(utf8.getString(), utf8.length());
        return true;
    }
    StringBuffer contentType;
    result.m_header.getHeaderField("content-type", contentType);
    if (log.m_verbose)
        log.logDataSb("responseContentType", contentType);
    bool html = false, xml = false, json = false, text = false;
    if (contentType.length()) {
        if (isTextContentType(contentType.getString())) {
            text = true;
            html = contentType.containsSubstringNoCase("html");
            xml = !html && contentType.containsSubstringNoCase("xml");
            json = !html && !xml && contentType.containsSubstringNoCase("json");
        }
    } else {
        StringBuffer head;
        head.appendN(b, body.getSize() < 1024 ? body.getSize() : 1024);
        xml = head.containsSubstring("<?xml");
        html = !xml && head.containsSubstring("<!DOCTYPE HTML");
        text = xml || html;
    }
    if (text) {
        StringBuffer charset;
        result.m_header.getCharset(charset);
        if (charset.length())
            log.logDataSb("responseHdrCharset", charset);
        else if (json)
            charset.append("utf-8");
        if (charset.length() == 0 && !body.is7bit(body.getSize()) && (html || xml)) {
            declaredCharset(body, charset);
            if (html && charset.length())
                log.logDataSb("htmlCharset", charset);
        }
        if (charset.length() == 0 && body.getSize() > 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            log.logInfo("Response begins with utf-8 preamble.");
            charset.append("utf-8");
        }
        if (charset.length() == 0) {
            log.logInfo("No charset specified, assuming Windows-1252");
            charset.append("windows-1252");
        }
        const int cp = charsetNameToCodePage(charset);
        if (cp == kCpUtf8 || cp == kCpUsAscii || cp <= 0) {
            takeBytes(body, out);
        } else {
            log.logInfo("Converting to utf-8 charset.");
            log.logDataInt("fromCodePage", cp);
            StringBuffer c;
            if (convertBytes(cp, b, body.getSize(), c, log) && c.length()) {
                takeText(c, out);
            } else {
                takeBytes(body, out);
            }
        }
        if (!out.isEmpty())
            body.clear();
        return true;
    }
    log.logInfo("HTTP response body was binary (not text)");
    takeBytes(body, out);
    return true;
}
