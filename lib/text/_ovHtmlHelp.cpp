// Charset sniffing over a ParseEngine: every "<meta" tag is captured to its closing '>' outside
// quotes, normalised, and asked for its charset; declarations of UTF-16 or UTF-32 are noted and
// passed over, since the text being read is 8-bit.
#include "text/_ovHtmlHelp.h"

#include "foundation/LogBase.h"
#include "foundation/ParseEngine.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "text/CodePage.h"
#include "text/_ovCharset.h"

namespace {

constexpr int kMaxAttributes = 101;
const char kWhitespace[] = " \t\r\n";

bool namesUnicode(const orvane::StringBuffer &name)
{
    orvane::StringBuffer probe;
    probe.appendSb(name);
    const int cp = charsetNameToCodePage(probe);
    return cp == kCodePageUtf16Le || cp == kCodePageUtf16Be || cp == kCodePageUtf32Le || cp == kCodePageUtf32Be;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The content's charset: after "CHARSET=" up to a double quote, else a ';', else a space.
void charsetFromContent(const orvane::StringBuffer &content, orvane::StringBuffer &out)
{
    const char *at = cstrFindSubstringNoCase(content.getString(), "CHARSET=");
    const char *v = at + 8;
    const char *end = cstrFindChar(v, '"');
    if (!end)
        end = cstrFindChar(v, ';');
    if (!end)
        end = cstrFindChar(v, ' ');
    out.appendN(v, end ? (uint32_t)(end - v) : cstrLength(v));
}

void finishTag(orvane::StringBuffer &out, LogBase *log, const char *how)
{
    out.removeChar('\r');
    out.replaceChar('\n', ' ');
    if (log)
        log->logDataSb(how, out);
}

}  // namespace

void _ovHtmlHelp::getCharset(const orvane::StringBuffer &doc, orvane::StringBuffer &charset, LogBase &log)
{
    bool unicodeSeen = false;
    findDeclaredCharset(doc.getString(), charset, unicodeSeen);
    if (log.m_verbose) {
        log.logDataSb("htmlCharset", charset);
        if (unicodeSeen)
            log.logDataBool("unicodeDeclared", true);
    }
}

void _ovHtmlHelp::findDeclaredCharset(const char *text, orvane::StringBuffer &charset, bool &unicodeSeen)
{
    charset.clear();
    unicodeSeen = false;
    ParseEngine pe;
    pe.setString(text);
    while (pe.seekNoCase("<meta")) {
        orvane::StringBuffer raw;
        pe.captureToCharOutsideQuotes('>', raw);
        raw.appendChar('>');
        ParseEngine tagPe;
        tagPe.setString(raw.getString());
        orvane::StringBuffer tag;
        cleanTag(tagPe, tag, nullptr);

        orvane::StringBuffer found;
        getAttributeValue(tag.getString(), "charset", found);
        if (found.length() == 0) {
            orvane::StringBuffer equiv, content;
            getAttributeValue(tag.getString(), "HTTP-EQUIV", equiv);
            getAttributeValue(tag.getString(), "content", content);
            if (!equiv.equalsNoCase("content-type") || content.length() == 0)
                continue;
            if (cstrFindSubstringNoCase(content.getString(), "CHARSET="))
                charsetFromContent(content, found);
            else
                getAttributeValue(tag.getString(), "CHARSET", found);
            if (found.length() == 0)
                return;  // an empty declaration ends the search
        }
        if (namesUnicode(found)) {
            unicodeSeen = true;
            continue;
        }
        charset.appendSb(found);
        return;
    }

    const char *decl = cstrFindSubstring(text ? text : "", "<?xml ");
    if (!decl)
        return;
    const char *enc = cstrFindSubstringNoCase(decl, "encoding=\"");
    if (!enc)
        return;
    enc += 10;
    const char *end = cstrFindChar(enc, '"');
    charset.appendN(enc, end ? (uint32_t)(end - enc) : cstrLength(enc));
    if (namesUnicode(charset)) {
        unicodeSeen = true;
        charset.clear();
    }
}

void _ovHtmlHelp::getAttributeValue(const char *tag, const char *name, orvane::StringBuffer &out)
{
    out.clear();
    if (!tag || !name)
        return;
    for (char quote : {'"', '\''}) {
        orvane::StringBuffer pattern;
        pattern.append(name);
        pattern.appendTwoChars('=', quote);
        const char *at = cstrFindSubstringNoCase(tag, pattern.getString());
        if (!at)
            continue;
        const char *v = at + pattern.length();
        const char *end = cstrFindChar(v, quote);
        if (!end)
            return;
        out.appendN(v, (uint32_t)(end - v));
        out.trimWhitespace();
        out.replaceChar('\\', '/');
        return;
    }
}

void _ovHtmlHelp::cleanTag(ParseEngine &pe, orvane::StringBuffer &out, LogBase *log)
{
    out.clear();
    if (!pe.seekPast("<")) {
        if (log)
            log->logDataSb("clean_tag_1", out);
        return;
    }
    out.appendChar('<');
    pe.skipChars(kWhitespace);
    pe.captureToNextChar4(' ', '\t', '\r', '\n', out);
    pe.skipChars(kWhitespace);
    if (pe.peek() == '>') {
        pe.nextChar();
        out.appendChar('>');
        if (log)
            log->logDataSb("clean_tag_2", out);
        return;
    }
    for (int k = 0; k < kMaxAttributes; ++k) {
        pe.skipChars("\"'");
        orvane::StringBuffer name;
        pe.captureToNextChar7(' ', '\t', '\r', '\n', '\f', '>', '=', name);
        pe.skipChars(kWhitespace);
        const char c = pe.peek();
        if (c == '=') {
            pe.nextChar();
            out.appendChar(' ');
            out.appendSb(name);
            out.appendChar('=');
            pe.skipChars(kWhitespace);
            if (pe.peek() == '\\')
                pe.nextChar();
            orvane::StringBuffer value;
            char quote;
            if (pe.peek() == '"' || pe.peek() == '\'') {
                quote = pe.nextChar();
                const char set[2] = {quote, 0};
                pe.captureUntilInSetUnescaped(set, value);
                const char escaped[3] = {'\\', quote, 0};
                value.replaceAll(escaped, "&quot;");
            } else {
                pe.captureToNextChar4('\r', '\n', ' ', '>', value);
                quote = value.containsChar('"') ? '\'' : '"';
            }
            out.appendChar(quote);
            out.appendSb(value);
            if (pe.peek() == quote)
                pe.nextChar();
            if (out.lastChar() == '\\')
                out.shorten(1);
            out.appendChar(quote);
            pe.skipChars(kWhitespace);
            if (pe.peek() == '>') {
                pe.nextChar();
                out.appendChar('>');
                finishTag(out, log, "clean_tag_4");
                return;
            }
        } else if (isLetter(c)) {
            out.appendChar(' ');
            out.appendSb(name);
        } else if (c == '>') {
            pe.nextChar();
            out.appendChar(' ');
            out.appendSb(name);
            out.appendChar('>');
            finishTag(out, log, "clean_tag_6");
            return;
        } else {
            out.trimWhitespace();
            if (out.lastChar() != '>')
                out.appendChar('>');
            finishTag(out, log, "clean_tag_3");
            return;
        }
    }
    finishTag(out, log, "clean_tag_5");
}
