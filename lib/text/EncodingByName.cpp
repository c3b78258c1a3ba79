// Encoding names to numbers and the decoders of the numbered binary-to-text encodings. Each
// decoder writes into a scratch buffer first, so that "replace" and "append" differ only in
// whether the output is emptied before the bytes are added.
#include "text/EncodingByName.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/mp_int.h"
#include "text/ContentCoding.h"
#include "text/MimeWordDecode.h"
#include "text/UrlEncode.h"

int encodingNameToCode(const char *name)
{
    if (!name)
        return 0;
    orvane::StringBuffer n(name);
    n.removeChar('-');
    n.removeChar(' ');
    n.trimWhitespace();
    n.toLowerCase();

    if (n.beginsWith("base")) {
        if (n.containsSubstring("32"))
            return 7;
        if (n.containsSubstring("58"))
            return 17;
        if (n.containsSubstring("url"))
            return 20;
        if (n.containsSubstring("mime"))
            return 24;
        return 1;
    }
    if (n.equals("q"))
        return 15;
    if (n.equals("b"))
        return 16;
    if (n.equals("qp") || n.beginsWith("quoted"))
        return 2;
    if (n.equals("hexlower") || n.equals("hex_lower"))
        return 25;
    if (n.beginsWith("hex"))
        return 3;
    if (n.beginsWith("url")) {
        if (n.equals("url_rfc1738"))
            return 11;
        if (n.equals("url_rfc2396"))
            return 12;
        if (n.equals("url_rfc3986"))
            return 13;
        if (n.equals("url_oauth"))
            return 14;
        return 4;
    }
    if (n.beginsWith("ansi"))
        return 6;
    if (n.beginsWith("asc"))
        return n.equals("ascii85") ? 26 : 6;
    if (n.beginsWith("usasc"))
        return 6;
    if (n.beginsWith("modbase"))
        return 10;
    if (n.beginsWith("finger") || n.beginsWith("thumb"))
        return 18;
    if (n.containsSubstring("json"))
        return 22;
    if (n.containsSubstring("declist"))
        return 23;
    if (n.containsSubstring("uu"))
        return 8;
    if (n.beginsWith("dec"))
        return 19;
    if (n.beginsWith("eda"))
        return 21;
    if (n.beginsWith("unicodeescape"))
        return n.beginsWith("unicodeescapeall") ? 27 : 28;
    if (n.beginsWith("itida"))
        return 29;
    return 0;
}

namespace {

// A copy of the text with spaces, tabs, CR and LF trimmed from both ends.
bool trimmedCopy(const orvane::StringBuffer &text, orvane::StringBuffer &out)
{
    if (!out.appendSb(text))
        return false;
    out.trimWhitespace();
    return true;
}

// base64 appended (the codec itself replaces its output).
bool appendBase64(const orvane::StringBuffer &text, DataBuffer &out)
{
    DataBuffer tmp;
    tmp.m_secure = out.m_secure;
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.length(), tmp))
        return false;
    return out.appendBuffer(tmp);
}

// '-' to '+' and '_' to '/', then '=' padding restored when asked.
bool appendBase64UrlSafe(const orvane::StringBuffer &text, bool restorePadding, DataBuffer &out)
{
    orvane::StringBuffer t;
    t.setSecure(out.m_secure != 0);  // the text of a secret (a JWK "d") is wiped like its bytes
    if (!trimmedCopy(text, t))
        return false;
    t.replaceChar('-', '+');
    t.replaceChar('_', '/');
    if (restorePadding) {
        if (t.length() % 4 == 2 && !t.append("=="))
            return false;
        if (t.length() % 4 == 3 && !t.append("="))
            return false;
    }
    return appendBase64(t, out);
}

bool appendHex(const orvane::StringBuffer &text, bool dropColons, DataBuffer &out)
{
    orvane::StringBuffer t;
    if (!t.appendSb(text))
        return false;
    if (dropColons)
        t.removeChar(':');
    t.trimWhitespace();
    return t.hexDecodeInto(out);
}

bool appendDecimal(const orvane::StringBuffer &text, DataBuffer &out)
{
    mp_int v;
    v.loadRadixString(text.getString(), 10);
    return v.toUnsignedBytes(out);
}

bool appendJson(const orvane::StringBuffer &text, DataBuffer &out)
{
    orvane::StringBuffer decoded;
    if (!orvane::StringBuffer::appendJsonUnescaped(text.getString(), text.length(), decoded))
        return false;
    // The result ends at its first zero byte.
    return out.append(decoded.getString(), (uint32_t)std::strlen(decoded.getString()));
}

}  // namespace

bool decodeByEncodingCode(int code, const orvane::StringBuffer &text, DataBuffer &out, bool append, LogBase &log)
{
    DataBuffer bytes;
    bytes.m_secure = out.m_secure;
    bool ok;
    switch (code) {
    case 1:
    case 24: {
        orvane::StringBuffer t;
        if (!trimmedCopy(text, t))
            return false;
        ok = appendBase64(t, bytes);
        break;
    }
    case 2: ok = ContentCoding::decodeQuotedPrintable(text.getString(), text.length(), bytes); break;
    case 3:
    case 25: ok = appendHex(text, false, bytes); break;
    case 4:
    case 11:
    case 12:
    case 13:
    case 14: ok = urlDecodeToDb(text.getString(), bytes); break;
    case 6: ok = bytes.append(text.getString(), text.length()); break;
    case 7: {
        orvane::StringBuffer t;
        if (!trimmedCopy(text, t))
            return false;
        ok = ContentCoding::decodeBase32(t.getString(), bytes);
        break;
    }
    case 10: ok = appendBase64UrlSafe(text, false, bytes); break;
    case 15:
    case 16: {
        orvane::StringBuffer t;
        if (!t.appendSb(text))
            return false;
        log.pushSuppress(true);
        QB_DecodeToUtf8(t, log);
        log.popSuppress();
        ok = bytes.append(t.getString(), t.length());
        break;
    }
    case 17: {
        orvane::StringBuffer t;
        if (!trimmedCopy(text, t))
            return false;
        ok = ContentCoding::decodeBase58(t.getString(), bytes, log);
        break;
    }
    case 18: ok = appendHex(text, true, bytes); break;
    case 19: ok = appendDecimal(text, bytes); break;
    case 20: ok = appendBase64UrlSafe(text, true, bytes); break;
    case 21: ok = ContentCoding::decodeAlphabet43(text.getString(), text.length(), bytes); break;
    case 22: ok = appendJson(text, bytes); break;
    case 23: ok = bytes.appendDecimalByteList(text.getString()); break;
    case 26: ok = ContentCoding::decodeAscii85(text, bytes, log); break;
    default: return false;
    }
    if (!append)
        out.clear();
    // Whatever the decoder produced is kept, also when it reported a problem part way.
    if (!out.appendBuffer(bytes))
        return false;
    return ok;
}
