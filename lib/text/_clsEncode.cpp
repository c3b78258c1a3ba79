// Encoding and decoding under a public object's encoding settings. Decoding goes through
// decodeByEncodingCode except for uuencode, which also reports the mode and file name found.
#include "text/_clsEncode.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/mp_int.h"
#include "text/ContentCoding.h"
#include "text/EncodingByName.h"
#include "text/ItidaCanon.h"
#include "text/Uu.h"
#include "text/UrlEncode.h"

namespace {

bool appendDecimalList(const unsigned char *bytes, uint32_t n, orvane::StringBuffer &out)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (i && !out.appendChar(','))
            return false;
        if (!out.appendUint(bytes[i]))
            return false;
    }
    return true;
}

}  // namespace

_clsEncode::_clsEncode() : m_uuMode("644"), m_uuFileName("file.dat"), m_charset("utf-8") {}

bool _clsEncode::encodeBytes(const DataBuffer &bytes, XString &out, bool append, LogBase &log)
{
    const unsigned char *p = bytes.getData();
    const uint32_t n = bytes.getSize();
    if (!append)
        out.clear();

    // The text is built apart so that lower-casing touches only what this call adds.
    orvane::StringBuffer text;
    bool ok;
    bool replaceOutput = false;
    switch (m_encodingCode) {
    case 1: ok = ContentCoding::encodeBase64(p, n, text); break;
    case 2: {
        ContentCoding cc;
        ok = cc.encodeQuotedPrintable(p, n, text);
        break;
    }
    case 3:
    case 25:
        DataBuffer::toHexStr(p, n, false, text);
        ok = true;
        break;
    case 4:
    case 13:
    case 14: ok = urlEncodeStd(p, n, text); break;
    case 6: ok = text.appendN(p, n); break;
    case 7: ok = ContentCoding::encodeBase32(p, n, text); break;
    case 8: {
        Uu uu;
        uu.uu_encode(bytes, m_uuMode.getString(), m_uuFileName.getUtf8(), text);
        ok = true;
        break;
    }
    case 10: ok = ContentCoding::encodeBase64Url(p, n, text); break;
    case 11: ok = urlEncodeRfc1738(p, n, text); break;
    case 12: ok = urlEncodeRfc2396(p, n, text); break;
    case 15: {
        ContentCoding cc;
        cc.m_qWordOption = true;
        ok = cc.encodeRfc2047Q(p, n, m_charset.getUtf8(), text);
        break;
    }
    case 16: ok = ContentCoding::encodeRfc2047B(p, n, m_charset.getUtf8(), text); break;
    case 17: ok = ContentCoding::encodeBase58(p, n, text, log); break;
    case 18:
        DataBuffer::toHexStr(p, n, true, text);
        ok = true;
        break;
    case 19: {
        mp_int v;
        ok = v.loadUnsignedBytes(p, n) && v.toRadixString(text, 10) == mpOk;
        break;
    }
    case 20:
        ok = ContentCoding::encodeBase64Url(p, n, text);
        while (text.lastChar() == '=')
            text.shorten(1);
        break;
    case 21: ok = ContentCoding::encodeAlphabet43(p, n, text); break;
    case 22:
        ok = text.appendN(p, n) && text.jsonEscape();
        replaceOutput = true;
        break;
    case 23:
        ok = appendDecimalList(p, n, text);
        replaceOutput = true;
        break;
    case 24: {
        ContentCoding cc;
        ok = cc.encodeBase64Lines(p, n, text);
        break;
    }
    case 26: ok = ContentCoding::encodeAscii85(p, n, text); break;
    case 29: {
        DataBuffer canon;
        ok = ItidaCanonFirstDoc(bytes, canon, log) && text.appendN(canon.getData(), canon.getSize());
        break;
    }
    default: return false;
    }
    if (m_encodingCode == 18 || m_encodingCode == 25)
        text.toLowerCase();
    if (replaceOutput)
        out.clear();
    return out.appendSbUtf8(text) && ok;
}

bool _clsEncode::decodeText(XString &text, DataBuffer &out, bool append, LogBase &log)
{
    if (m_encodingCode == 8) {
        if (!append)
            out.clear();
        Uu uu;
        orvane::StringBuffer mode, name;
        const bool ok = uu.uu_decode(text.getUtf8(), out, mode, name);
        m_uuMode.setSb(mode);
        m_uuFileName.setFromAnsi(name.getString());
        return ok;
    }

    orvane::StringBuffer sb;
    if (!sb.appendSb(m_encodingCode == 6 ? text.getAnsiSb() : text.getCurrentSb()))
        return false;
    if ((m_encodingCode == 1 || m_encodingCode == 24) && sb.containsSubstring("&#")) {
        // Only the first kind of CR entity found is removed.
        if (sb.replaceAll("&#xd;", "") == 0 && sb.replaceAll("&#13;", "") == 0)
            sb.replaceAll("&#xD;", "");
    }
    return decodeByEncodingCode(m_encodingCode, sb, out, append, log);
}
