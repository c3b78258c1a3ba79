// MimeHeader: the field list, its edits and look-ups, the Content-Type record and the four
// writers (stored order and the three request field orders).
#include "http/message/MimeHeader.h"

#include <cstring>
#include <string>

#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "text/CodePage.h"
#include "text/MimeWordDecode.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

bool isBlankValue(const char *v)
{
    for (; *v; ++v)
        if (!isBlank(*v, BlankSet::SpaceTabCrLf))
            return false;
    return true;
}

bool namesMatch(const char *a, const char *b)
{
    const size_t na = std::strlen(a);
    return na == std::strlen(b) && cstrCompareNoCaseN(a, b, (uint32_t)na) == 0;
}

bool isOneOf(const MimeField &f, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (f.nameEquals(names[i]))
            return true;
    return false;
}

void trimView(const char *&b, const char *&e)
{
    while (b < e && isBlank(*b, BlankSet::SpaceTabCrLf))
        ++b;
    while (e > b && isBlank(e[-1], BlankSet::SpaceTabCrLf))
        --e;
}

// Credentials of every scheme are masked, in every emitter; Basic and Bearer keep their
// long-standing "Authorization: Basic ***" form.
void logHeaderLine(LogBase &log, const StringBuffer &line)
{
    if (!log.m_verbose)
        return;
    StringBuffer name, value, shown;
    if (!line.splitAtFirstChar(':', name, value)) {
        log.logDataSb("headerField", line);
        return;
    }
    name.trimWhitespace();
    maskCredentialFieldValue(name, value, shown);
    if (shown.equalsSb(value)) {
        log.logDataSb("headerField", line);
        return;
    }
    name.append(": ");
    name.appendSb(shown);
    log.logDataSb("headerField", name);
}

}  // namespace

// ---- ContentTypeInfo ------------------------------------------------------------------------

void ContentTypeInfo::parseHeaderValue(const char *value, _ovCharset *charset, LogBase &log)
{
    if (charset)
        charset->clear();
    for (StringBuffer *sb :
         {&m_contentType, &m_name, &m_protocol, &m_micalg, &m_boundary, &m_smimeType, &m_type, &m_reportType})
        sb->clear();
    m_flowed = true;
    m_extra.clearAllParams();
    if (!value)
        return;

    ParamString ps;
    ps.setString(value, true);
    const std::string text(ps.getString().getString(), ps.getString().length());
    size_t pos = text.find_first_of("; \t\r");
    if (pos == std::string::npos)
        pos = text.size();
    m_contentType.appendN(text.data(), (uint32_t)pos);
    m_contentType.toLowerCase();
    m_contentType.removeChar(' ');
    m_contentType.removeChar('\t');
    while (pos < text.size() && std::strchr("; \t\r\n", text[pos]))
        ++pos;
    std::string rest;
    for (size_t i = pos; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\t')
            rest.push_back(text[i]);

    StringBuffer nameStar;
    size_t p = 0;
    while (p < rest.size()) {
        const size_t eq = rest.find('=', p);
        if (eq == std::string::npos)
            break;
        const std::string attr = rest.substr(p, eq - p);
        size_t semi = rest.find(';', eq + 1);
        if (semi == std::string::npos)
            semi = rest.size();
        std::string val = rest.substr(eq + 1, semi - eq - 1);
        p = semi;
        while (p < rest.size() && rest[p] == ';')
            ++p;
        if (val.compare(0, 3, "<[[") == 0) {
            const char *run = ps.getParam(std::atoi(val.c_str() + 3));
            val = run ? run : "";
        }
        StringBuffer v(val.c_str());
        const char *a = attr.c_str();
        auto setLowerTrimmed = [&](StringBuffer &field) {
            field.setSb(v);
            field.toLowerCase();
            field.trimWhitespace();
        };
        if (namesMatch(a, "protocol"))
            setLowerTrimmed(m_protocol);
        else if (namesMatch(a, "micalg"))
            setLowerTrimmed(m_micalg);
        else if (namesMatch(a, "smime-type"))
            setLowerTrimmed(m_smimeType);
        else if (namesMatch(a, "report-type"))
            setLowerTrimmed(m_reportType);
        else if (namesMatch(a, "type"))
            setLowerTrimmed(m_type);
        else if (namesMatch(a, "boundary"))
            m_boundary.setSb(v);
        else if (namesMatch(a, "charset")) {
            if (charset)
                charset->setByName(v.getString());
        } else if (namesMatch(a, "name")) {
            m_name.setSb(v);
            m_name.trimWhitespace();
        } else if (namesMatch(a, "name*0*"))
            nameStar.setSb(v);
        else if (cstrCompareNoCaseN(a, "name*", 5) == 0)
            nameStar.appendSb(v);
        else if (cstrCompareNoCaseN(a, "format", 6) == 0 && v.beginsWith("flowed")) {
        } else
            m_extra.addParam(a, v.getString(), true);
    }
    if (nameStar.length()) {
        StringBuffer decoded, cs;
        decodeStarEncoded(nameStar, nullptr, decoded, cs, log);
        decoded.trimWhitespace();
        m_name.setSb(decoded);
    }
}

// ---- MimeHeader: editing --------------------------------------------------------------------

MimeHeader::~MimeHeader()
{
    for (MimeField *f : m_fields)
        OrvaneObject::deleteObject(f);
}

void MimeHeader::addField(const char *name, const char *value, bool atFront)
{
    LogNull quiet;
    addField(name, value, atFront, quiet);
}

void MimeHeader::addField(const char *name, const char *value, bool atFront, LogBase &log)
{
    if (!value)
        return;
    MimeField *f = MimeField::createNew();
    if (!f)
        return;
    f->mfSetContents(name, value, m_control, log);
    if (atFront)
        m_fields.insert(m_fields.begin(), f);
    else
        m_fields.push_back(f);
}

void MimeHeader::replaceField(const char *name, const char *value)
{
    LogNull quiet;
    replaceFieldEx(name, value, false, false, quiet);
}

void MimeHeader::replaceField(const char *name, const char *value, LogBase &log)
{
    replaceFieldEx(name, value, false, false, log);
}

void MimeHeader::replaceFieldEx(const char *name, const char *value, bool atFront, bool keepEmpty, LogBase &log)
{
    if (!value || (!keepEmpty && isBlankValue(value))) {
        removeField(name, true);
        return;
    }
    if (name && *name) {
        MimeField *first = nullptr;
        for (size_t i = 0; i < m_fields.size();) {
            MimeField *f = m_fields[i];
            if (f->isValidField() && f->nameEquals(name)) {
                if (!first) {
                    first = f;
                    ++i;
                    continue;
                }
                eraseAt(i);
                continue;
            }
            ++i;
        }
        if (first) {
            first->mfSetContents(name, value, m_control, log);
            return;
        }
    }
    addField(name, value, atFront, log);
}

void MimeHeader::eraseAt(size_t i)
{
    OrvaneObject::deleteObject(m_fields[i]);
    m_fields.erase(m_fields.begin() + (ptrdiff_t)i);
}

void MimeHeader::removeField(const char *name, bool all)
{
    if (!name || !*name)
        return;
    for (size_t i = 0; i < m_fields.size();) {
        MimeField *f = m_fields[i];
        if (f->isValidField() && f->nameEquals(name)) {
            eraseAt(i);
            if (!all)
                return;
            continue;
        }
        ++i;
    }
}

void MimeHeader::clear()
{
    for (MimeField *f : m_fields)
        OrvaneObject::deleteObject(f);
    m_fields.clear();
    m_codePage = 0;
}

void MimeHeader::copyFrom(const MimeHeader &other)
{
    if (&other == this) {
        m_codePage = 0;
        return;
    }
    clear();
    for (const MimeField *f : other.m_fields) {
        if (!f->isValidField())
            continue;
        if (MimeField *c = f->clone())
            m_fields.push_back(c);
    }
}

void MimeHeader::addParsedField(MimeField *field, LogBase &log)
{
    if (!field)
        return;
    if (!field->isValidField())
        return;
    if (field->nameEquals("content-type")) {
        replaceFieldEx(field->getName().getString(), field->getValue().getString(), false, false, log);
        if (m_control.m_charset && m_control.m_contentType)
            m_control.m_contentType->parseHeaderValue(field->getValue().getString(), m_control.m_charset, log);
        OrvaneObject::deleteObject(field);
        return;
    }
    m_fields.push_back(field);
}

// ---- MimeHeader: look-ups -------------------------------------------------------------------

MimeField *MimeHeader::getFieldByIndex(int index) const
{
    if (index < 0 || index >= (int)m_fields.size())
        return nullptr;
    MimeField *f = m_fields[(size_t)index];
    return f->isValidField() ? f : nullptr;
}

bool MimeHeader::getFieldNameByIndex(int index, StringBuffer &out) const
{
    const MimeField *f = getFieldByIndex(index);
    return f && out.appendSb(f->getName());
}

bool MimeHeader::getFieldValueByIndex(int index, StringBuffer &out) const
{
    const MimeField *f = getFieldByIndex(index);
    return f && (f->getValue().length() == 0 || out.appendSb(f->getValue()));
}

MimeField *MimeHeader::findField(const char *name) const
{
    if (!name || !*name)
        return nullptr;
    for (MimeField *f : m_fields)
        if (f->isValidField() && f->nameEquals(name))
            return f;
    return nullptr;
}

bool MimeHeader::getFieldValue(const char *name, StringBuffer &out) const
{
    const MimeField *f = findField(name);
    return f && (f->getValue().length() == 0 || out.appendSb(f->getValue()));
}

bool MimeHeader::hasFieldWithValue(const char *name, const char *value) const
{
    if (!name || !*name)
        return false;
    for (const MimeField *f : m_fields)
        if (f->isValidField() && f->nameEquals(name) && f->getValue().equalsNoCase(value))
            return true;
    return false;
}

bool MimeHeader::fieldValueContains(const char *name, const char *pattern, bool noCase) const
{
    if (!name || !*name || !pattern)
        return false;
    for (const MimeField *f : m_fields)
        if (f->isValidField() && f->nameEquals(name) && wildcardMatch(f->getValue().getString(), pattern, !noCase))
            return true;
    return false;
}

bool MimeHeader::getFieldAttribute(const char *fieldName, const char *attrName, StringBuffer &out) const
{
    out.clear();
    if (!fieldName || !attrName || !*fieldName)
        return false;
    const MimeField *f = findField(fieldName);
    if (!f || !f->getValue().containsSubstringNoCase(attrName))
        return false;
    const char *s = f->getValue().getString();
    const char *end = s + f->getValue().length();
    const char *pieceStart = s;
    bool inQuotes = false;
    for (const char *p = s;; ++p) {
        if (p < end) {
            if (*p == '\\' && p + 1 < end) {
                ++p;
                continue;
            }
            if (*p == '"') {
                inQuotes = !inQuotes;
                continue;
            }
            if (*p != ';' || inQuotes)
                continue;
        }
        // One piece [pieceStart, p).
        const char *eq = static_cast<const char *>(std::memchr(pieceStart, '=', (size_t)(p - pieceStart)));
        if (eq) {
            const char *nb = pieceStart, *ne = eq, *vb = eq + 1, *ve = p;
            trimView(nb, ne);
            trimView(vb, ve);
            if (vb < ve && *vb == '"')
                ++vb;
            if (ve > vb && ve[-1] == '"')
                --ve;
            const size_t nameLen = (size_t)(ne - nb);
            if (nameLen == std::strlen(attrName) && cstrCompareNoCaseN(nb, attrName, (uint32_t)nameLen) == 0) {
                out.appendN(vb, (uint32_t)(ve - vb));
                return true;
            }
        }
        if (p >= end)
            break;
        pieceStart = p + 1;
    }
    return false;
}

// ---- MimeHeader: writing --------------------------------------------------------------------

int MimeHeader::emitCodePage(int codePage) const
{
    if (codePage == 0)
        codePage = m_codePage;
    if (codePage == 0 || codePage == kCodePageUtf7)
        codePage = kCodePageUtf8;
    return codePage;
}

void MimeHeader::appendLine(MimeField &f, StringBuffer &out, int codePage, LogBase &log)
{
    if (!m_folding)
        f.setAllowFolding(false);
    StringBuffer line;
    f.emitMfEncoded(line, emitCodePage(codePage), m_control, log);
    out.appendSb(line);
    out.appendTwoChars('\r', '\n');
}

bool MimeHeader::appendFieldLine(const char *fieldName, StringBuffer &out, int codePage, LogBase &log)
{
    MimeField *f = findField(fieldName);
    if (!f)
        return false;
    if (!m_folding)
        f->setAllowFolding(false);
    StringBuffer line;
    f->emitMfEncoded(line, emitCodePage(codePage), m_control, log);
    logHeaderLine(log, line);
    out.appendSb(line);
    out.appendTwoChars('\r', '\n');
    return true;
}

void MimeHeader::getMimeHeader(StringBuffer &out, const char *excludedPrefix, int codePage, bool contentFieldsOnly,
                               LogBase &log)
{
    LogContextExitor ctx(log, "getMimeHeader", log.m_verbose);
    const size_t prefixLen = excludedPrefix ? std::strlen(excludedPrefix) : 0;
    for (MimeField *f : m_fields) {
        if (!f->isValidField())
            continue;
        if (prefixLen && f->getName().beginsWithNoCase(excludedPrefix))
            continue;
        if (contentFieldsOnly && !f->nameEquals("Content-Type") && !f->nameEquals("Content-Transfer-Encoding") &&
            !f->nameEquals("Content-Disposition"))
            continue;
        appendLine(*f, out, codePage, log);
    }
    while (out.lastChar() == '\n')
        out.shorten(2);
}

void MimeHeader::getMimeHeaderHttp1(StringBuffer &out, const char *verb, int codePage,
                                    const MimeHttp1Settings &settings, const char *extraLines, LogBase &log)
{
    LogContextExitor ctx(log, "getMimeHeaderHttp1", log.m_verbose);
    appendFieldLine("User-Agent", out, codePage, log);
    appendFieldLine("Accept", out, codePage, log);
    appendFieldLine("Accept-Language", out, codePage, log);
    if (!appendFieldLine("Accept-Encoding", out, codePage, log)) {
        if (settings.allowGzip)
            out.append("Accept-Encoding: gzip\r\n");
        else if (log.m_options.containsSubstring("EmptyAcceptEncoding"))
            out.append("Accept-Encoding: \r\n");
        else
            out.append("Accept-Encoding: *\r\n");
    }
    appendFieldLine("Referer", out, codePage, log);
    appendHeaderLines(out, extraLines);
    appendFieldLine("Connection", out, codePage, log);
    appendFieldLine("Upgrade-Insecure-Requests", out, codePage, log);
    appendFieldLine("DNT", out, codePage, log);

    static const char *const kExcluded[] = {"User-Agent",
                                            "Accept",
                                            "Accept-Language",
                                            "Accept-Encoding",
                                            "Referer",
                                            "Connection",
                                            "Upgrade-Insecure-Requests",
                                            "DNT",
                                            "Content-Length",
                                            "Transfer-Encoding",
                                            "Expect"};
    for (MimeField *f : m_fields) {
        if (!f->isValidField() || isOneOf(*f, kExcluded, std::size(kExcluded)))
            continue;
        if (f->nameEquals("Content-Type") && !settings.contentTypeSet)
            continue;
        const uint32_t start = out.length();
        appendLine(*f, out, codePage, log);
        if (log.m_verbose) {
            StringBuffer line;
            line.appendN(out.getString() + start, out.length() - start - 2);
            logHeaderLine(log, line);
        }
    }
    if (verb && (std::strcmp(verb, "PUT") == 0 || std::strcmp(verb, "POST") == 0))
        out.append("Content-Length: 0\r\n");
}

void MimeHeader::getMimeHeaderHttp2(StringBuffer &out, int codePage, bool skipContentType, bool skipContentLength,
                                    bool skipExpect, bool skipTransferEncoding, bool skipContentEncoding,
                                    bool skipContentTransferEncoding, LogBase &log)
{
    LogContextExitor ctx(log, "getMimeHeaderHttp2", log.m_verbose);
    static const char *const kFixed[] = {
        "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Connection", "Upgrade-Insecure-Requests", "DNT"};
    for (const char *name : kFixed)
        appendFieldLine(name, out, codePage, log);
    for (MimeField *f : m_fields) {
        if (!f->isValidField() || isOneOf(*f, kFixed, std::size(kFixed)))
            continue;
        if ((skipContentType && f->nameEquals("Content-Type")) ||
            (skipContentLength && f->nameEquals("Content-Length")) || (skipExpect && f->nameEquals("Expect")) ||
            (skipTransferEncoding && f->nameEquals("Transfer-Encoding")) ||
            (skipContentEncoding && f->nameEquals("Content-Encoding")) ||
            (skipContentTransferEncoding && f->nameEquals("Content-Transfer-Encoding")))
            continue;
        if (f->nameEquals("Content-Disposition") && f->getValue().length() == 0)
            continue;
        const uint32_t start = out.length();
        appendLine(*f, out, codePage, log);
        if (log.m_verbose) {
            StringBuffer line;
            line.appendN(out.getString() + start, out.length() - start - 2);
            logHeaderLine(log, line);
        }
    }
}

void MimeHeader::getMimeHeaderHttp3(StringBuffer &out, int codePage, const char *thirdLines, const char *firstLines,
                                    const char *secondLines, bool expect100, LogBase &log)
{
    LogContextExitor ctx(log, "getMimeHeaderHttp3", log.m_verbose);
    appendFieldLine("User-Agent", out, codePage, log);
    appendFieldLine("Accept", out, codePage, log);
    appendFieldLine("Accept-Language", out, codePage, log);
    appendFieldLine("Accept-Encoding", out, codePage, log);
    appendFieldLine("Referer", out, codePage, log);
    appendHeaderLines(out, firstLines);
    appendHeaderLines(out, secondLines);
    appendHeaderLines(out, thirdLines);
    appendFieldLine("Cookie", out, codePage, log);
    appendFieldLine("DNT", out, codePage, log);
    appendFieldLine("Connection", out, codePage, log);
    appendFieldLine("Upgrade-Insecure-Requests", out, codePage, log);
    if (expect100)
        out.append("Expect: 100-continue\r\n");

    static const char *const kExcluded[] = {"User-Agent",
                                            "Accept",
                                            "Accept-Language",
                                            "Accept-Encoding",
                                            "Referer",
                                            "Cookie",
                                            "DNT",
                                            "Connection",
                                            "Upgrade-Insecure-Requests",
                                            "Content-Type",
                                            "Content-Length",
                                            "Transfer-Encoding"};
    for (MimeField *f : m_fields) {
        if (!f->isValidField() || isOneOf(*f, kExcluded, std::size(kExcluded)))
            continue;
        if (expect100 && f->nameEquals("Expect"))
            continue;
        const uint32_t start = out.length();
        appendLine(*f, out, codePage, log);
        if (log.m_verbose) {
            StringBuffer line;
            line.appendN(out.getString() + start, out.length() - start - 2);
            logHeaderLine(log, line);
        }
    }
}

void MimeHeader::logFields(LogBase &log) const
{
    LogContextExitor ctx(log, "mimeHeader");
    for (const MimeField *f : m_fields)
        if (f->isValidField())
            log.logData(f->getName().getString(), f->getValue().getString());
}

void appendHeaderLines(StringBuffer &out, const char *lines)
{
    if (!lines || !*lines)
        return;
    StringBuffer line;
    for (const char *p = lines;; ++p) {
        const bool atEnd = *p == 0;
        if (atEnd || (p[0] == '\r' && p[1] == '\n')) {
            if (line.length() && !isBlankValue(line.getString())) {
                out.appendSb(line);
                out.appendTwoChars('\r', '\n');
            }
            line.clear();
            if (atEnd)
                return;
            ++p;
            continue;
        }
        line.appendChar(*p == '\r' || *p == '\n' ? ' ' : *p);
    }
}
