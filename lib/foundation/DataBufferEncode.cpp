// The byte buffer's entry points to the named binary-to-text encodings: encoding by name
// (its own name table, appending to a string) and decoding by name or number (appending
// bytes; a name that is not an encoding is taken as a charset); and the Unicode form guess.
#include <cstring>
#include <initializer_list>

#include "foundation/DataBuffer.h"
#include "text/CodePage.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "pk/mp_int.h"
#include "text/ContentCoding.h"
#include "text/EncodingByName.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"
#include "text/UrlEncode.h"
#include "text/_ovCharset.h"

namespace {

bool isOneOf(const orvane::StringBuffer &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name.equalsNoCase(n))
            return true;
    return false;
}

// Encodes into a scratch string, lower-cases it and appends it.
bool appendLowerHex(const void *bytes, uint32_t n, bool colons, orvane::StringBuffer &out)
{
    orvane::StringBuffer hex;
    DataBuffer::toHexStr(bytes, n, colons, hex);
    hex.toLowerCase();
    return out.appendSb(hex);
}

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

// "qp-N": N characters per line; a missing, zero or negative N keeps 76.
uint32_t qpLineLength(const orvane::StringBuffer &name)
{
    const int32_t v = parseDecimalInt32(name.getString() + 3);
    return v > 0 ? (uint32_t)v : 76;
}

}  // namespace

bool DataBuffer::encodeBytes(const char *encodingName, const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    if (!bytes)
        n = 0;
    orvane::StringBuffer name(encodingName ? encodingName : "");
    name.trimWhitespace();
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    LogNull log;

    if (isOneOf(name, {"base64", "base-64"}))
        return ContentCoding::encodeBase64(p, n, out);
    if (isOneOf(name, {"base64_mime"})) {
        ContentCoding cc;
        return cc.encodeBase64Lines(p, n, out);
    }
    if (isOneOf(name, {"base58"}))
        return ContentCoding::encodeBase58(p, n, out, log);
    if (isOneOf(name, {"modBase64"}))
        return ContentCoding::encodeBase64Url(p, n, out);
    if (isOneOf(name, {"base64url"})) {
        orvane::StringBuffer t;
        if (!ContentCoding::encodeBase64Url(p, n, t))
            return false;
        while (t.lastChar() == '=')
            t.shorten(1);
        return out.appendSb(t);
    }
    if (isOneOf(name, {"Base32"}))
        return ContentCoding::encodeBase32(p, n, out);
    if (name.beginsWithNoCase("qp-")) {
        ContentCoding cc;
        cc.setLineLength(qpLineLength(name));
        return cc.encodeQuotedPrintable(p, n, out);
    }
    if (isOneOf(name, {"qp", "quoted-printable"})) {
        ContentCoding cc;
        return cc.encodeQuotedPrintable(p, n, out);
    }
    if (isOneOf(name, {"hex", "hexidecimal"})) {
        toHexStr(p, n, false, out);
        return true;
    }
    if (isOneOf(name, {"hexlower", "hex_lower", "hex-lower"})) {
        appendLowerHex(p, n, false, out);
        return true;
    }
    if (isOneOf(name, {"base64_crEntity"})) {
        ContentCoding cc;
        return cc.encodeBase64XmlCr(p, n, out);
    }
    if (isOneOf(name, {"base64_cr13Entity"})) {
        ContentCoding cc;
        orvane::StringBuffer t;
        if (!cc.encodeBase64XmlCr(p, n, t))
            return false;
        t.replaceAll("&#xD;", "&#13;");
        return out.appendSb(t);
    }
    if (name.beginsWith("finger") || name.beginsWith("thumb")) {
        appendLowerHex(p, n, true, out);
        return true;
    }
    if (isOneOf(name, {"declist"}))
        return appendDecimalList(p, n, out);
    if (isOneOf(name, {"asc", "ascii", "ansi"}))
        return out.appendN(p, n);
    if (isOneOf(name, {"url", "url_rfc3986", "url_oauth"})) {
        urlEncodeStd(p, n, out);
        return true;
    }
    if (isOneOf(name, {"url_rfc1738"})) {
        urlEncodeRfc1738(p, n, out);
        return true;
    }
    if (isOneOf(name, {"url_rfc2396"})) {
        urlEncodeRfc2396(p, n, out);
        return true;
    }
    if (isOneOf(name, {"uu"})) {
        DataBuffer view;
        view.borrowData(p, n);
        Uu uu;
        uu.uu_encode(view, "", "", out);
        return true;
    }
    if (isOneOf(name, {"B"}))
        return ContentCoding::encodeRfc2047B(p, n, "utf-8", out);
    if (isOneOf(name, {"Q"})) {
        ContentCoding cc;
        cc.m_qWordOption = true;
        return cc.encodeRfc2047Q(p, n, "utf-8", out);
    }
    if (isOneOf(name, {"eda"}))
        return ContentCoding::encodeAlphabet43(p, n, out);
    if (isOneOf(name, {"decimal"})) {
        mp_int v;
        if (v.loadUnsignedBytes(p, n))
            v.toRadixString(out, 10);
        return true;
    }
    if (isOneOf(name, {"json"})) {
        orvane::StringBuffer t;
        if (!t.appendN(p, n) || !t.jsonEscape())
            return false;
        return out.appendSb(t);
    }
    if (isOneOf(name, {"ascii85"}))
        return ContentCoding::encodeAscii85(p, n, out);

    out.clearNoFree();
    return false;
}

bool DataBuffer::encodeContents(const char *encodingName, orvane::StringBuffer &out) const
{
    return encodeBytes(encodingName, m_data, m_size, out);
}

bool DataBuffer::appendEncoded(const char *text, const char *encodingName)
{
    if (!text || !*text)
        return true;
    if (!encodingName)
        return false;
    const int code = encodingNameToCode(encodingName);
    if (code != 0)
        return appendEncodedByCode(text, code);
    orvane::StringBuffer charset(encodingName);
    charset.toLowerCase();
    charset.trimWhitespace();
    return appendEncodedByCode(text, charsetNameToCodePage(charset));
}

bool DataBuffer::appendEncodedByCode(const char *text, int code)
{
    if (!text || !*text)
        return true;
    const uint32_t n = (uint32_t)std::strlen(text);
    LogNull log;
    switch (code) {
    case 0:
    case 6:
    case kCodePageUtf8: return append(text, n);
    case 7: return ContentCoding::decodeBase32(text, *this);
    case 17: return ContentCoding::decodeBase58(text, *this, log);
    case 1:
    case 2:
    case 3:
    case 4:
    case 10:
    // 11 to 14 are the other URL encodings: decoded as URL text, not taken as code pages
    // (there are none with those numbers).
    case 11:
    case 12:
    case 13:
    case 14:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: {
        orvane::StringBuffer sb;
        if (!sb.appendN(text, n))
            return false;
        return decodeByEncodingCode(code, sb, *this, true, log);
    }
    default: {
        EncodingConvert ec;
        return ec.EncConvert(kCodePageUtf8, code, reinterpret_cast<const unsigned char *>(text), n, *this, log);
    }
    }
}

int DataBuffer::detectUnicodeForm() const
{
    if (!checkValidity() || !m_data || m_size == 0)
        return -1;
    const unsigned char *p = m_data;
    const uint32_t n = m_size;
    // Marks first, longest first: FF FE is also the start of the UTF-32LE mark.
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
        return kCodePageUtf32Le;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
        return kCodePageUtf32Be;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return kCodePageUtf16Le;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return kCodePageUtf16Be;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return kCodePageUtf8;
    // Zero high bytes of ASCII text sit at odd offsets in UTF-16LE, at even ones in UTF-16BE.
    const uint32_t t = n / 8 > 1 ? n / 8 : 1;
    for (uint32_t start : {1u, 0u}) {
        uint32_t zeros = 0;
        for (uint32_t i = start; i < n && zeros <= 32; i += 2)
            zeros += p[i] == 0;
        if (zeros > 32 || (zeros >= 1 && zeros >= t))
            return start == 1 ? kCodePageUtf16Le : kCodePageUtf16Be;
    }
    return -1;
}
