// The charset an HTML or XML document declares for itself: meta tags (charset, or an
// HTTP-EQUIV Content-Type with its content) and, failing those, the XML declaration. Tags are
// first put into a normal form so attribute values are found whatever their quoting.
#pragma once

class LogBase;
class ParseEngine;
namespace orvane {
class StringBuffer;
}

class _ovHtmlHelp {
public:
    _ovHtmlHelp() = default;
    virtual ~_ovHtmlHelp() = default;

    // The declared charset name, or empty.
    static void getCharset(const orvane::StringBuffer &doc, orvane::StringBuffer &charset, LogBase &log);
    // As getCharset; unicodeSeen is set when a UTF-16 or UTF-32 declaration was met (such a
    // declaration cannot be true of 8-bit text, so the search goes on past it).
    static void findDeclaredCharset(const char *text, orvane::StringBuffer &charset, bool &unicodeSeen);
    // The next tag from the cursor in normal form: '<', the name, then ' name="value"' (single
    // quotes when the value holds a double quote) or ' name', then '>'; CR removed, LF as space.
    static void cleanTag(ParseEngine &pe, orvane::StringBuffer &out, LogBase *log);
    // The value of name="..." or name='...' in a normal-form tag (any case), trimmed, with
    // backslashes as '/'; empty when absent or unterminated.
    static void getAttributeValue(const char *tag, const char *name, orvane::StringBuffer &out);
};
