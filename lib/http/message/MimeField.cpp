// MimeField: normalising a field when it is set, and writing it back for a code page (plain,
// Q/B encoded, attribute list, address list) with folding. ParamString and the boundary.
#include "http/message/MimeField.h"

#include <cstring>
#include <iterator>
#include <new>

#include "crypto/random/RandomSource.h"
#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "http/message/_ovEmailAddress.h"
#include "text/CodePage.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/Iso2022.h"
#include "text/MimeWordDecode.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

constexpr uint32_t kFoldLimit = 78;  // a line up to this column is never folded
constexpr uint32_t kFoldSpaceColumn = 68;  // a blank beyond this column may break the line
constexpr uint32_t kFoldMinColumn = 32;  // no break before this column
constexpr uint32_t kLongRunColumn = 900;  // unbreakable run that B-encoding may fold instead
constexpr uint32_t kMaxAttributeData = 999000000;

bool nameIsOneOf(const StringBuffer &name, const char *const *list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (asciiEqualsNoCase(asciiView(name.getString(), name.length()), list[i]))
            return true;
    return false;
}

const char *const kAddressNames[] = {"to",        "cc",        "bcc",         "from",
                                     "sender",    "reply-to",  "return-path", "resent-from",
                                     "resent-to", "resent-cc", "resent-bcc",  "OVX-Bounce-Address"};
const char *const kAttributeNames[] = {"content-type", "content-location", "content-disposition"};
const char *const kCollapsedNames[] = {"received", "dkim-signature", "domainkey-signature"};
const char *const kNeverLongEncoded[] = {"Authorization", "idToken", "Cookie"};

bool has8bit(const unsigned char *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return true;
    return false;
}

bool isEncodedWordHint(const StringBuffer &v)
{
    return v.containsChar('?') && (v.containsSubstring("?Q?") || v.containsSubstring("?B?") ||
                                   v.containsSubstring("?q?") || v.containsSubstring("?b?"));
}

// Code pages whose text is written B-encoded (multi-byte and some single-byte ones).
bool prefersBEncoding(int cp)
{
    switch (cp) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 52936:
    case 874:
    case 1361:
    case 1256:
    case 20866:
    case 21866:
    case 28596: return true;
    default: return cp >= 50001 && cp <= 64999;
    }
}

bool convertFromUtf8(int toCodePage, const StringBuffer &utf8, DataBuffer &out)
{
    EncodingConvert ec;
    LogNull quiet;
    return ec.EncConvert(kCodePageUtf8, toCodePage, (const unsigned char *)utf8.getString(), utf8.length(), out, quiet);
}

bool hasLineBreak(const StringBuffer &s)
{
    return std::memchr(s.getString(), '\r', s.length()) || std::memchr(s.getString(), '\n', s.length());
}

// Bytes a field name may not hold; they are written as '-'. The apostrophe is a token
// character: "Transfer'Encoding" is a field of its own and must never read as Transfer-Encoding.
bool nameNeedsDashes(const StringBuffer &name)
{
    for (uint32_t i = 0; i < name.length(); ++i) {
        switch (name.charAt(i)) {
        case ' ':
        case '<':
        case '>':
        case '"':
        case '\r':
        case '\n': return true;
        default: break;
        }
    }
    return false;
}

// The value written since `start` keeps a CR or LF only as a fold: CR LF, a blank, then some
// text before the next line break. Every other CR or LF (caller text that would end the
// header line early and start a field or a body of its own) becomes a space.
void neutraliseLineBreaks(StringBuffer &out, uint32_t start)
{
    const uint32_t len = out.length();
    const char *s = out.getString();
    bool any = false;
    for (uint32_t i = start; i < len; ++i)
        if (s[i] == '\r' || s[i] == '\n') {
            any = true;
            break;
        }
    if (!any)
        return;
    StringBuffer fixed;
    fixed.appendN(s, start);
    for (uint32_t i = start; i < len; ++i) {
        const char c = s[i];
        if (c != '\r' && c != '\n') {
            fixed.appendChar(c);
            continue;
        }
        if (c == '\r' && i + 2 < len && s[i + 1] == '\n' && isBlank((unsigned char)s[i + 2], BlankSet::SpaceTab)) {
            uint32_t j = i + 2;
            while (j < len && isBlank((unsigned char)s[j], BlankSet::SpaceTab))
                ++j;
            if (j < len && s[j] != '\r' && s[j] != '\n') {
                fixed.appendTwoChars('\r', '\n');
                ++i;
                continue;
            }
        }
        fixed.appendChar(' ');
    }
    out.setSb(fixed);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

MimeField::MimeField() = default;

MimeField::~MimeField() { clearTag(m_fieldTag); }

MimeField *MimeField::createNew() { return new (std::nothrow) MimeField(); }

MimeField *MimeField::clone() const
{
    if (!isValidField())
        return nullptr;
    MimeField *f = createNew();
    if (!f)
        return nullptr;
    f->m_name.setSb(m_name);
    f->m_value.setSb(m_value);
    f->m_allowFolding = m_allowFolding;
    f->m_allowEncoding = m_allowEncoding;
    f->m_kind = m_kind;
    return f;
}

bool MimeField::nameEquals(const char *text) const
{
    return isValidField() && text && asciiEqualsNoCase(asciiView(m_name.getString(), m_name.length()), text);
}

void maskCredentialFieldValue(const StringBuffer &name, const StringBuffer &value, StringBuffer &out)
{
    out.clear();
    if (!name.equalsNoCase("Authorization") && !name.equalsNoCase("Proxy-Authorization")) {
        out.setSb(value);
        return;
    }
    const char *v = value.getString();
    while (*v == ' ' || *v == '\t')
        ++v;
    const char *end = v;
    while (*end && *end != ' ' && *end != '\t')
        ++end;
    out.appendN(v, static_cast<uint32_t>(end - v));
    if (out.length() != 0)
        out.appendChar(' ');
    out.append("***");
}

void MimeField::mfSetContents(const char *name, const char *value, const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "mfSetContents", log.m_verbose);
    m_name.setString(name ? name : "");
    m_name.trimWhitespace();
    m_value.setString(value ? value : "");
    if (log.m_verbose) {
        log.logDataSb("mf_name", m_name);
        StringBuffer shown;
        maskCredentialFieldValue(m_name, m_value, shown);
        log.logDataSb("mf_value", shown);
    }
    setMfPostProcess(ctrl, log);
}

bool MimeField::mfSetContentsSb(const StringBuffer &line, const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField())
        return false;
    const char *s = line.getString();
    const char *colon = static_cast<const char *>(std::memchr(s, ':', line.length()));
    if (!colon)
        return false;
    LogContextExitor ctx(log, "mfSetContentsSb", log.m_verbose);
    const uint32_t nameLen = (uint32_t)(colon - s);
    m_name.clear();
    m_name.appendN(s, nameLen);
    m_name.trimWhitespace();
    uint32_t v = nameLen + 1;
    if (v < line.length() && isBlank((unsigned char)s[v], BlankSet::SpaceTab))
        ++v;
    m_value.clear();
    m_value.appendN(s + v, line.length() - v);
    setMfPostProcess(ctrl, log);
    return true;
}

void MimeField::setMfPostProcess(const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "setMfPostProcess", log.m_verbose);
    m_allowFolding = true;
    m_allowEncoding = true;
    m_kind = MimeFieldKind::Text;
    if (ctrl.m_plainFields) {
        m_allowFolding = false;
        m_allowEncoding = false;
    }
    const bool isAddress = !ctrl.m_plainFields && nameIsOneOf(m_name, kAddressNames, std::size(kAddressNames));

    if (m_value.containsSubstring("name*0=") && (m_value.containsSubstring("?B?") || m_value.containsSubstring("?Q?")))
        combineStarQB(m_value.containsSubstring("filename*0=") ? "filename" : "name", log);

    if (isEncodedWordHint(m_value)) {
        m_allowEncoding = true;
        if (!isAddress)
            QB_DecodeToUtf8(m_value, log);
    }
    if (!isAddress && hasLineBreak(m_value)) {
        const bool hadBreaks = m_value.removeChar('\r') + m_value.removeChar('\n') != 0;
        if (hadBreaks && log.m_verbose)
            log.logDataSb("unfoldedMimeHeader", m_name);
    }
    // CR and LF join the characters a name may not hold: a name is never written as two lines.
    if (nameNeedsDashes(m_name))
        for (char c : {' ', '<', '>', '"', '\r', '\n'})
            m_name.replaceChar(c, '-');
    if (ctrl.m_mailOption && nameIsOneOf(m_name, kCollapsedNames, std::size(kCollapsedNames)))
        m_value.collapseWhitespace();

    if (!ctrl.m_plainFields) {
        if (isAddress)
            m_kind = MimeFieldKind::AddressList;
        else if (nameIsOneOf(m_name, kAttributeNames, std::size(kAttributeNames)))
            m_kind = MimeFieldKind::Attributes;
    }
    if (m_kind == MimeFieldKind::Attributes)
        m_value.replaceChar('\t', ' ');

    if (m_allowEncoding && (nameEquals("received") || nameEquals("content-transfer-encoding"))) {
        m_allowFolding = false;
        m_allowEncoding = false;
        m_value.replaceChar('\t', ' ');
    }
    if (nameEquals("user-agent"))
        m_allowFolding = false;
    m_value.trimWhitespace();
}

void MimeField::combineStarQB(const char *baseName, LogBase &log)
{
    if (!isValidField() || !baseName || !m_value.containsChar(';'))
        return;
    LogContextExitor ctx(log, "combineStarQB", log.m_verbose);
    const std::string entry(m_value.getString(), m_value.length());
    const std::string tail = entry.substr(entry.find(';') + 1);
    std::string joined;
    bool marked = false;
    for (int i = 0; i < 100; ++i) {
        const std::string key = std::string(baseName) + "*" + std::to_string(i) + "=";
        const size_t at = tail.find(key);
        if (at == std::string::npos)
            break;
        const size_t open = at + key.size();
        if (open >= tail.size() || tail[open] != '"')
            break;
        const size_t close = tail.find('"', open + 1);
        if (close == std::string::npos)
            break;
        joined.append(tail, open + 1, close - open - 1);
        const std::string piece = tail.substr(at, close + 1 - at);
        m_value.replaceFirst(piece.c_str(), i == 0 ? "NAME_RESULT" : "", false);
        if (i == 0)
            marked = true;
    }
    if (!marked)
        return;
    m_value.replaceFirst("NAME_RESULT ;", "NAME_RESULT;", false);
    const std::string result = std::string(baseName) + "=\"" + joined + "\"";
    m_value.replaceFirst("NAME_RESULT", result.c_str(), false);
}

// ---- Writing ----------------------------------------------------------------------------------

void MimeField::emitMfEncoded(StringBuffer &out, int codePage, const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "emitMfEncoded", log.m_verbose);
    out.clear();
    out.appendSb(m_name);
    out.appendTwoChars(':', ' ');
    emitMfEncodedValue(out, codePage, ctrl, log);
}

void MimeField::emitMfEncodedValue(StringBuffer &out, int codePage, const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "emitMfEncodedValue", log.m_verbose);
    if (log.m_verbose)
        log.logDataSb("fieldName", m_name);
    if (codePage == 0 || codePage == kCodePageUtf7)
        codePage = kCodePageUtf8;
    const uint32_t start = out.length();
    const auto *utf8 = reinterpret_cast<const unsigned char *>(m_value.getString());
    const uint32_t n = m_value.length();
    const bool eightBit = has8bit(utf8, n);

    if (codePage == kCodePageUsAscii) {
        if (!eightBit)
            appendWithFolding(out, utf8, n, codePage, log);
        else
            emitMfData(out, false, utf8, n, kCodePageUtf8, ctrl, log);
    } else if (codePage >= 50220 && codePage <= 50225 && !eightBit) {
        out.appendSb(m_value);
    } else if (prefersBEncoding(codePage)) {
        DataBuffer conv;
        if (convertFromUtf8(codePage, m_value, conv))
            emitMfData(out, false, conv.getData(), conv.getSize(), codePage, ctrl, log);
        else
            emitMfData(out, false, utf8, n, kCodePageUtf8, ctrl, log);
    } else if (codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) {
        emitMfData(out, false, utf8, n, kCodePageUtf8, ctrl, log);
    } else if (codePage == kCodePageUtf8) {
        emitMfData(out, !eightBit, utf8, n, kCodePageUtf8, ctrl, log);
    } else {
        DataBuffer conv;
        if (convertFromUtf8(codePage, m_value, conv)) {
            emitMfData(out, true, conv.getData(), conv.getSize(), codePage, ctrl, log);
        } else {
            DataBuffer latin2;
            if ((codePage == kCodePageLatin1 || codePage == kCodePageWindows1252) &&
                convertFromUtf8(28592, m_value, latin2))
                emitMfData(out, true, latin2.getData(), latin2.getSize(), 28592, ctrl, log);
            else
                emitMfData(out, true, utf8, n, kCodePageUtf8, ctrl, log);
        }
    }
    neutraliseLineBreaks(out, start);
}

void MimeField::emitMfData(StringBuffer &out, bool qEncoding, const unsigned char *bytes, uint32_t n, int codePage,
                           const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField())
        return;
    switch (m_kind) {
    case MimeFieldKind::Attributes: emitMfAttributes(out, qEncoding, bytes, n, codePage, ctrl, log); return;
    case MimeFieldKind::AddressList: {
        StringBuffer probe;
        probe.appendN(bytes, n);
        if (!ctrl.m_mailOption || probe.containsSubstringNoCase("undisclosed-recipients") || nameEquals("From")) {
            if (log.m_verbose)
                log.logInfo("Emitting MF Text...");
            emitMfText(out, qEncoding, bytes, n, codePage, ctrl, log);
            return;
        }
        if (!m_value.containsChar('@')) {
            if (log.m_verbose)
                log.logInfo("Emitting MF Text....");
            emitMfText(out, qEncoding, bytes, n, codePage, ctrl, log);
            return;
        }
        if (log.m_verbose)
            log.logInfo("Emitting MF Address List...");
        LogContextExitor ctx(log, "emitMfAddressList", log.m_verbose);
        ExtPtrArray list;
        list.m_ownsObjects = true;
        parseEmailAddressList(m_value.getString(), list, 0, log);
        if (log.m_verbose) {
            log.logDataSb("m_mfName", m_name);
            log.logDataSb("m_value", m_value);
            log.logDataInt("numAddrs", list.getSize());
        }
        emitAsMimeField(list, codePage, true, true, qEncoding, out, log);
        list.removeAllObjects();
        return;
    }
    default: emitMfText(out, qEncoding, bytes, n, codePage, ctrl, log);
    }
}

void MimeField::emitMfText(StringBuffer &out, bool qEncoding, const unsigned char *bytes, uint32_t n, int codePage,
                           const MimeControl &, LogBase &log)
{
    if (!isValidField())
        return;
    LogContextExitor ctx(log, "emitMfText", log.m_verbose);
    if (codePage == kCodePageUtf7)
        codePage = kCodePageUtf8;
    if (!needsEncoding(bytes, n, codePage, log)) {
        if (log.m_verbose) {
            log.logInfo("Does not need encoding...");
            log.logDataBool("m_allowFolding", m_allowFolding);
        }
        if (m_allowFolding)
            appendWithFolding(out, bytes, n, codePage, log);
        else
            out.appendN(bytes, n);
        return;
    }
    StringBuffer charset;
    codePageToCharsetName(codePage, charset);
    const bool fold = m_kind == MimeFieldKind::Text && m_allowFolding;
    if (qEncoding) {
        ContentCoding cc;
        cc.m_qWordOption = m_kind == MimeFieldKind::AddressList;
        cc.qEncodeHeaderValue(bytes, n, fold, codePage, charset.getString(), out);
    } else {
        ContentCoding::bEncodeHeaderValue(bytes, n, fold, codePage, charset.getString(), out, log);
    }
}

bool MimeField::needsEncoding(const unsigned char *bytes, uint32_t n, int codePage, LogBase &log) const
{
    if (!isValidField() || !bytes || n == 0 || !m_allowEncoding)
        return false;
    if (codePage >= 50220 && codePage <= 50230) {
        for (uint32_t i = 0; i + 1 < n; ++i) {
            if ((bytes[i] == '(' && bytes[i + 1] == 'B') || (bytes[i] == '$' && bytes[i + 1] == ')')) {
                if (containsEncodedWordMarker(bytes, n)) {
                    if (log.m_verbose)
                        log.logInfo("Not encoding because the data is already Q/B encoded.");
                    return false;
                }
                return true;
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (c < 0x80 && c != '\r' && c != '\n')
            continue;
        if (containsEncodedWordMarker(bytes, n)) {
            if (log.m_verbose)
                log.logInfo(c >= 0x80 ? "Not encoding because the data is already Q/B encoded.."
                                      : "Not encoding because the data is already Q/B encoded...");
            return false;
        }
        return true;
    }
    if (log.m_verbose)
        log.logInfo("Not encoding because the data is 7bit.");
    return false;
}

void MimeField::emitMfAttributes(StringBuffer &out, bool qEncoding, const unsigned char *bytes, uint32_t n,
                                 int codePage, const MimeControl &ctrl, LogBase &log)
{
    if (!isValidField() || !bytes)
        return;
    LogContextExitor ctx(log, "emitMfAttributes", log.m_verbose);
    if (n > kMaxAttributeData)
        log.logError("invalid dataSize detected.");
    const bool jis = codePage == kCodePageIso2022Jp;
    uint32_t pos = 0;
    while (pos < n) {
        uint32_t d = n;
        if (jis) {
            const unsigned char *p = findUnquotedDelimiter(';', '=', bytes + pos, n - pos);
            if (p)
                d = (uint32_t)(p - bytes);
        } else {
            for (uint32_t i = pos; i < n; ++i)
                if (bytes[i] == ';' || bytes[i] == '=' || bytes[i] == 0) {
                    d = i;
                    break;
                }
        }
        if (d == n) {
            emitMfText(out, qEncoding, bytes + pos, n - pos, codePage, ctrl, log);
            break;
        }
        const uint32_t segStart = pos;
        if (d > pos)
            emitMfText(out, qEncoding, bytes + pos, d - pos, codePage, ctrl, log);
        const unsigned char delim = bytes[d];
        if (delim == 0)
            break;
        out.appendChar((char)delim);
        pos = d + 1;
        if (pos >= n)
            break;
        if (delim == ';')
            continue;

        // name=value: the name only decides whether the value may be quoted.
        uint32_t ns = segStart;
        while (ns < d && isBlank(bytes[ns], BlankSet::SpaceTab))
            ++ns;
        StringBuffer attrName;
        attrName.appendN(bytes + ns, d - ns);
        if (log.m_verbose)
            log.logDataSb("attrName", attrName);

        uint32_t vs = pos, ve = n;
        bool quoted = false;
        if (jis) {
            const unsigned char *p = findUnquotedDelimiter(';', '=', bytes + pos, n - pos);
            ve = p ? (uint32_t)(p - bytes) : n;
            pos = ve;
            if (ve - vs >= 2 && bytes[vs] == '"' && bytes[ve - 1] == '"') {
                ++vs;
                --ve;
            }
        } else {
            bool inQ = false;
            for (uint32_t i = pos; i < n; ++i) {
                if (bytes[i] == '"')
                    inQ = !inQ;
                else if (bytes[i] == ';' && !inQ) {
                    ve = i;
                    break;
                }
            }
            pos = ve;
            while (vs < ve && isBlank(bytes[vs], BlankSet::SpaceTabCrLf))
                ++vs;
            while (ve > vs && isBlank(bytes[ve - 1], BlankSet::SpaceTabCrLf))
                --ve;
            if (vs < ve && bytes[vs] == '"') {
                ++vs;
                quoted = true;
            }
            if (ve > vs && bytes[ve - 1] == '"') {
                --ve;
                quoted = true;
            }
        }
        if (ve > vs) {
            StringBuffer enc;
            emitMfText(enc, qEncoding, bytes + vs, ve - vs, codePage, ctrl, log);
            bool quote = enc.containsAnyChar("\t '()-./;=");
            if (attrName.equalsNoCase("charset"))
                quote = false;
            if (ctrl.m_plainFields && !quoted)
                quote = false;
            if (quote)
                out.appendChar('"');
            out.appendSb(enc);
            if (quote)
                out.appendChar('"');
        } else if (quoted) {
            out.appendTwoChars('"', '"');
        }
        if (pos < n && bytes[pos] == ';') {
            out.appendChar(';');
            ++pos;
        }
        const uint32_t blanks = pos;
        while (pos < n && isBlank(bytes[pos], BlankSet::SpaceTab))
            ++pos;
        if (pos > blanks)
            --pos;  // one blank stays in front of the next attribute
    }
}

void MimeField::appendWithFolding(StringBuffer &out, const unsigned char *bytes, uint32_t n, int codePage, LogBase &log)
{
    if (!bytes || n == 0 || !isValidField())
        return;
    const uint32_t startCol = out.length();
    if (!m_allowFolding || startCol + n <= kFoldLimit) {
        out.appendN(bytes, n);
        return;
    }
    LogContextExitor ctx(log, "appendWithFolding", log.m_verbose);
    const bool textKind = m_kind == MimeFieldKind::Text;
    auto isBreak = [&](uint32_t i, uint32_t col, bool inQuotes) {
        if (inQuotes || col <= kFoldMinColumn || i + 1 >= n || bytes[i + 1] == '>')
            return false;
        if (bytes[i] == ' ' && col > kFoldSpaceColumn)
            return true;
        return !textKind && (bytes[i] == ';' || bytes[i] == ',') && bytes[i + 1] == ' ';
    };

    uint32_t col = startCol;
    bool inQ = false;
    bool longRun = false;
    for (uint32_t i = 0; i < n && !longRun; ++i) {
        if (bytes[i] == '"')
            inQ = !inQ;
        if (isBreak(i, col, inQ))
            col = 0;
        else if (++col >= kLongRunColumn)
            longRun = true;
    }
    if (longRun && log.m_options.containsSubstring("B_ENCODE_FOLD_LONG_HEADERS") &&
        !nameIsOneOf(m_name, kNeverLongEncoded, std::size(kNeverLongEncoded))) {
        StringBuffer charset;
        codePageToCharsetName(codePage, charset);
        ContentCoding::bEncodeHeaderValue(bytes, n, true, codePage, charset.getString(), out, log);
        return;
    }

    out.ensureRoom(n + n / 30 + 8);
    col = startCol;
    inQ = false;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (c == '"')
            inQ = !inQ;
        if (isBreak(i, col, inQ)) {
            if (c == ' ') {
                out.appendThreeChars('\r', '\n', ' ');
            } else {
                out.appendChar((char)c);
                out.appendThreeChars('\r', '\n', ' ');
                ++i;  // the blank after ';' or ',' is replaced by the fold
            }
            col = 0;
            continue;
        }
        out.appendChar((char)c);
        col = c == '\n' ? 0 : col + 1;
    }
}

void MimeField::logNameValue(LogBase &log) const
{
    if (!isValidField())
        return;
    log.logDataSb("mimeFieldName", m_name);
    log.logDataSb("mimeFieldValue", m_value);
}

void MimeField::logValue(LogBase &log) const
{
    if (isValidField())
        log.logDataSb("mimeFieldValue", m_value);
}

// ---- Free helpers -----------------------------------------------------------------------------

bool containsEncodedWordMarker(const unsigned char *bytes, uint32_t n)
{
    if (!bytes || n <= 3)
        return false;
    for (uint32_t i = 0; i + 2 < n; ++i) {
        if (bytes[i] != '?' || bytes[i + 2] != '?')
            continue;
        const unsigned char c = bytes[i + 1];
        if (c == 'Q' || c == 'B' || c == 'q' || c == 'b')
            return true;
    }
    return false;
}

void generateMimeBoundary(StringBuffer &out)
{
    out.clear();
    out.appendCharN('-', 12);
    for (int i = 0; i < 12; ++i)
        out.appendTwoChars('0', (char)('0' + randomIntInRange(0, 9)));
}

void ParamString::setString(const char *text, bool honourEscapes)
{
    m_text.clear();
    m_runs.clear();
    if (!text)
        return;
    const size_t n = std::strlen(text);
    if (n == 0 || n > 100000000)
        return;
    std::string run;
    bool inRun = false;
    auto closeRun = [&]() {
        m_text.appendInt((int32_t)m_runs.size());
        m_text.append("]]>");
        m_runs.push_back(run);
        run.clear();
        inRun = false;
    };
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!inRun) {
            if (c == '"') {
                m_text.append("<[[");
                inRun = true;
            } else {
                m_text.appendChar(c);
            }
            continue;
        }
        if (honourEscapes && c == '\\') {
            if (i + 1 >= n)
                break;
            const char next = text[++i];
            if (next != '"')
                run.push_back('\\');
            run.push_back(next);
        } else if (c == '"' || c == '\r' || c == '\n') {
            closeRun();
        } else {
            run.push_back(c);
        }
    }
    if (inRun)
        closeRun();
}

const char *ParamString::getParam(int n) const
{
    return n >= 0 && n < (int)m_runs.size() ? m_runs[(size_t)n].c_str() : nullptr;
}
