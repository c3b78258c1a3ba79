// The activity log's tree: nodes (LogEntry2) with their text, HTML and XML renderers, and
// the stack of open contexts (_ovErrorLog). The XML form is always well-formed: element
// names are reduced to XML name characters and text that markup could break goes into
// CDATA sections, split wherever the text itself holds "]]>".
#include "foundation/_ovLogger.h"

#include <new>

#include "foundation/platform/SystemClock.h"

using orvane::StringBuffer;

namespace {

void appendSpaces(StringBuffer &out, int n)
{
    if (n > 0)
        out.appendCharN(' ', static_cast<uint32_t>(n));
}

void appendElapsed(StringBuffer &out, uint32_t ms)
{
    out.appendChar('(');
    out.appendUint(ms);
    out.append("ms)");
}

void appendHtmlEscaped(StringBuffer &out, const char *s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        default: out.appendChar(*s); break;
        }
    }
}

// ---- XML helpers ----

bool isXmlNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isXmlNameChar(unsigned char c) { return isXmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A name as an XML element name: characters outside [A-Za-z0-9_.-] become '_', and a name
// starting with a digit, '-' or '.' gets a leading '_'. ':' is replaced too, since an undeclared
// prefix would break namespace well-formedness. Valid names pass unchanged.
void appendXmlName(StringBuffer &out, const StringBuffer *name)
{
    const unsigned char *s = name ? reinterpret_cast<const unsigned char *>(name->getString()) : nullptr;
    if (!s || !*s) {
        out.appendChar('_');
        return;
    }
    // A replaced first character already starts the name with '_'.
    if (isXmlNameChar(*s) && !isXmlNameStart(*s))
        out.appendChar('_');
    for (; *s; ++s)
        out.appendChar(isXmlNameChar(*s) ? static_cast<char>(*s) : '_');
}

// Length of the UTF-8 sequence at s (of at most n bytes) when it encodes a character XML
// allows; 0 otherwise. Allowed: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
uint32_t xmlCharLength(const unsigned char *s, uint32_t n)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    uint32_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (uint32_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    const uint32_t minForLen[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minForLen[len] || cp > 0x10FFFF)
        return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

// Copies text into out with every byte that does not start an allowed XML character
// replaced by '?'. Returns false when nothing needed replacing (out is then left empty).
bool cleanXmlChars(const char *text, uint32_t n, StringBuffer &out)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    uint32_t i = 0;
    while (i < n) {
        uint32_t len = xmlCharLength(s + i, n - i);
        if (len == 0)
            break;
        i += len;
    }
    if (i == n)
        return false;
    out.appendN(text, i);
    while (i < n) {
        uint32_t len = xmlCharLength(s + i, n - i);
        if (len == 0) {
            out.appendChar('?');
            i += 1;
        } else {
            out.appendN(text + i, len);
            i += len;
        }
    }
    return true;
}

bool startsWithAt(const char *s, const char *prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix)
            return false;
    return true;
}

// True when text is well-formed character content made only of plain text and complete
// CDATA sections: no '<' or '&' outside a section and no "]]>" outside one.
bool isPlainTextWithCdata(const char *s)
{
    while (*s) {
        if (startsWithAt(s, "<![CDATA[")) {
            const char *end = cstrFindSubstring(s + 9, "]]>");
            if (!end)
                return false;
            s = end + 3;
            continue;
        }
        if (*s == '<' || *s == '&' || startsWithAt(s, "]]>"))
            return false;
        ++s;
    }
    return true;
}

void appendCdata(StringBuffer &out, const char *s)
{
    out.append("<![CDATA[");
    for (;;) {
        const char *split = cstrFindSubstring(s, "]]>");
        if (!split) {
            out.append(s);
            break;
        }
        // Close the section between "]]" and ">" and reopen it, so no "]]>" ends it early.
        out.appendN(s, static_cast<uint32_t>(split - s) + 2);
        out.append("]]><![CDATA[");
        s = split + 2;
    }
    out.append("]]>");
}

bool needsCdata(const char *s)
{
    for (; *s; ++s)
        if (*s == '\n' || *s == '\t' || *s == '&' || *s == '>' || *s == '<')
            return true;
    return false;
}

// Character data of an element. Text that markup could break is wrapped in CDATA, except
// text that already holds its own complete CDATA sections and is well-formed as it stands.
void appendXmlText(StringBuffer &out, const StringBuffer &value)
{
    StringBuffer cleaned;
    const char *s = value.getString();
    if (cleanXmlChars(s, value.length(), cleaned))
        s = cleaned.getString();
    if (!needsCdata(s)) {
        out.append(s);
        return;
    }
    if (cstrFindSubstring(s, "<![CDATA[") && cstrFindSubstring(s, "]]>") && isPlainTextWithCdata(s)) {
        out.append(s);
        return;
    }
    appendCdata(out, s);
}

// Raw lines are written as they are when they form well-formed content, else as CDATA.
void appendXmlRaw(StringBuffer &out, const StringBuffer &text)
{
    StringBuffer cleaned;
    const char *s = text.getString();
    if (cleanXmlChars(s, text.length(), cleaned))
        s = cleaned.getString();
    if (isPlainTextWithCdata(s))
        out.append(s);
    else
        appendCdata(out, s);
}

}  // namespace

// ---------------------------------------------------------------- LogEntry2

LogEntry2 *LogEntry2::createNew() { return new (std::nothrow) LogEntry2(); }

LogEntry2::~LogEntry2()
{
    m_entryMark = 0;
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_text);
    m_name = nullptr;
    m_text = nullptr;
    deleteChildren();
    if (m_children) {
        OrvaneObject::deleteObject(m_children);
        m_children = nullptr;
    }
}

void LogEntry2::deleteChildren()
{
    if (!m_children)
        return;
    const int n = m_children->getSize();
    for (int i = 0; i < n; ++i) {
        LogEntry2 *child = static_cast<LogEntry2 *>(m_children->elementAt(i));
        if (!child)
            continue;
        child->m_placement = 'o';
        OrvaneObject::deleteObject(child);
    }
    m_children->forgetAll();
}

int LogEntry2::childCount() const { return m_children ? m_children->getSize() : 0; }

bool LogEntry2::setContext(const char *name, bool timed)
{
    if (!isLiveEntry())
        return false;
    if (m_children)
        deleteChildren();
    else
        m_children = ExtPtrArray::createNew();
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_text);
    m_text = nullptr;
    m_name = StringBuffer::createFromCString(name ? name : "");
    m_kind = 'C';
    m_elapsedKnown = 0;
    m_ticks = timed ? platformTickCountMs() : 0;
    return m_name != nullptr && m_children != nullptr;
}

bool LogEntry2::setTextEntry(const char *text, unsigned char kind)
{
    if (!isLiveEntry())
        return false;
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_text);
    m_name = nullptr;
    m_text = StringBuffer::createFromCString(text ? text : "");
    m_kind = kind;
    return m_text != nullptr;
}

bool LogEntry2::setError(const char *text) { return setTextEntry(text, 'E'); }
bool LogEntry2::setInfo(const char *text) { return setTextEntry(text, 'I'); }
bool LogEntry2::setRawText(const char *text) { return setTextEntry(text, 'X'); }

bool LogEntry2::setNameValue(const char *name, const char *value)
{
    if (!isLiveEntry())
        return false;
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_text);
    m_name = StringBuffer::createFromCString(name ? name : "");
    m_text = StringBuffer::createFromCString(value ? value : "");
    m_kind = 'T';
    return m_name != nullptr && m_text != nullptr;
}

bool LogEntry2::canAddChild() const { return isLiveEntry() && m_children && m_children->getSize() < kMaxChildren; }

bool LogEntry2::addChild(LogEntry2 *entry)
{
    if (!isLiveEntry() || !m_children || !entry || !entry->isLiveEntry() || entry->m_placement == 's')
        return false;
    if (!m_children->appendObject(entry))
        return false;
    entry->m_placement = 's';
    return true;
}

uint32_t LogEntry2::finishTiming()
{
    if (!isLiveEntry() || m_ticks == 0)
        return 0;
    const uint32_t now = platformTickCountMs();
    m_ticks = (m_ticks < now) ? now - m_ticks : 0;
    m_elapsedKnown = 1;
    return m_ticks;
}

void LogEntry2::pruneEmptyLastChild()
{
    if (!isLiveEntry() || !m_children)
        return;
    LogEntry2 *last = static_cast<LogEntry2 *>(m_children->lastElement());
    if (!last || !last->isLiveEntry() || !last->isContext() || last->childCount() != 0)
        return;
    m_children->pop();
    last->m_placement = 'o';
    OrvaneObject::deleteObject(last);
}

void LogEntry2::renderText(StringBuffer &out, int depth) const
{
    if (!isLiveEntry())
        return;
    const int indent = depth * 2;
    switch (m_kind) {
    case 'E':
    case 'I':
    case 'X':
        if (!m_text)
            return;
        appendSpaces(out, indent);
        out.appendSb(*m_text);
        out.append("\r\n");
        return;
    case 'T':
        if (!m_name || !m_text)
            return;
        appendSpaces(out, indent);
        out.appendSb(*m_name);
        out.append(": ");
        out.appendSb(*m_text);
        out.append("\r\n");
        return;
    case 'C': {
        if (!m_name || !m_children)
            return;
        appendSpaces(out, indent);
        out.appendSb(*m_name);
        if (hasElapsed())
            appendElapsed(out, m_ticks);
        out.append(":\r\n");
        const int n = m_children->getSize();
        for (int i = 0; i < n; ++i)
            if (const LogEntry2 *child = static_cast<const LogEntry2 *>(m_children->elementAt(i)))
                child->renderText(out, depth + 1);
        appendSpaces(out, indent);
        out.append("--");
        out.appendSb(*m_name);
        out.append("\r\n");
        return;
    }
    default: return;
    }
}

void LogEntry2::renderHtml(StringBuffer &out) const
{
    if (!isLiveEntry())
        return;
    switch (m_kind) {
    case 'E':
    case 'I':
    case 'X':
        if (!m_text)
            return;
        appendHtmlEscaped(out, m_text->getString());
        out.append("<br>\r\n");
        return;
    case 'T':
        if (!m_name || !m_text)
            return;
        out.appendSb(*m_name);
        out.append(": ");
        appendHtmlEscaped(out, m_text->getString());
        out.append("<br>\r\n");
        return;
    case 'C': {
        if (!m_name || !m_children)
            return;
        out.appendSb(*m_name);
        if (hasElapsed())
            appendElapsed(out, m_ticks);
        out.append(":<blockquote>\r\n");
        const int n = m_children->getSize();
        for (int i = 0; i < n; ++i)
            if (const LogEntry2 *child = static_cast<const LogEntry2 *>(m_children->elementAt(i)))
                child->renderHtml(out);
        out.append("</blockquote>\r\n");
        return;
    }
    default: return;
    }
}

void LogEntry2::renderXml(StringBuffer &out, int depth) const
{
    if (!isLiveEntry())
        return;
    const int indent = depth * 2;
    switch (m_kind) {
    case 'E':
    case 'I':
        if (!m_text)
            return;
        appendSpaces(out, indent);
        out.append(m_kind == 'E' ? "<error>" : "<info>");
        appendXmlText(out, *m_text);
        out.append(m_kind == 'E' ? "</error>\r\n" : "</info>\r\n");
        return;
    case 'X':
        if (!m_text)
            return;
        appendSpaces(out, indent);
        appendXmlRaw(out, *m_text);
        out.append("\r\n");
        return;
    case 'T':
        if (!m_name || !m_text)
            return;
        appendSpaces(out, indent);
        out.appendChar('<');
        appendXmlName(out, m_name);
        out.appendChar('>');
        appendXmlText(out, *m_text);
        out.append("</");
        appendXmlName(out, m_name);
        out.append(">\r\n");
        return;
    case 'C': {
        if (!m_name || !m_children)
            return;
        appendSpaces(out, indent);
        out.appendChar('<');
        appendXmlName(out, m_name);
        if (hasElapsed()) {
            out.append(" ms=\"");
            out.appendUint(m_ticks);
            out.appendChar('"');
        }
        out.append(">\r\n");
        const int n = m_children->getSize();
        for (int i = 0; i < n; ++i)
            if (const LogEntry2 *child = static_cast<const LogEntry2 *>(m_children->elementAt(i)))
                child->renderXml(out, depth + 1);
        appendSpaces(out, indent);
        out.append("</");
        appendXmlName(out, m_name);
        out.append(">\r\n");
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------- _ovErrorLog

_ovErrorLog::_ovErrorLog() { pushRoot(kDefaultRootName); }

_ovErrorLog::~_ovErrorLog()
{
    LogEntry2 *r = root();
    m_stack.forgetAll();
    if (r) {
        r->m_placement = 'o';
        OrvaneObject::deleteObject(r);
    }
}

bool _ovErrorLog::pushRoot(const char *name)
{
    LogEntry2 *r = LogEntry2::createNew();
    if (!r)
        return false;
    if (!r->setContext(name, false) || !m_stack.appendObject(r)) {
        OrvaneObject::deleteObject(r);
        return false;
    }
    r->m_placement = 's';
    return true;
}

LogEntry2 *_ovErrorLog::root() const { return static_cast<LogEntry2 *>(m_stack.elementAt(0)); }

LogEntry2 *_ovErrorLog::innermost() const { return static_cast<LogEntry2 *>(m_stack.lastElement()); }

void _ovErrorLog::reset(const char *rootName)
{
    LogEntry2 *old = root();
    m_stack.forgetAll();
    if (old) {
        old->m_placement = 'o';
        OrvaneObject::deleteObject(old);
    }
    pushRoot(rootName);
}

// A fresh entry for the given context, or null when there is none, it takes no more
// children, or memory is short.
static LogEntry2 *newEntryUnder(LogEntry2 *parent)
{
    if (!parent || !parent->canAddChild())
        return nullptr;
    return LogEntry2::createNew();
}

void _ovErrorLog::enterContext(const char *name, bool timed)
{
    LogEntry2 *parent = innermost();
    LogEntry2 *e = newEntryUnder(parent);
    if (!e)
        return;
    if (!e->setContext(name, timed) || !parent->addChild(e)) {
        OrvaneObject::deleteObject(e);
        return;
    }
    // The entry now belongs to the parent; the stack only points at it.
    m_stack.appendObject(e);
}

uint32_t _ovErrorLog::leaveContext(bool timed)
{
    if (m_stack.getSize() <= 1)
        return 0;
    LogEntry2 *closed = static_cast<LogEntry2 *>(m_stack.pop());
    const uint32_t elapsed = (timed && closed) ? closed->finishTiming() : 0;
    if (m_stack.getSize() > 1) {
        if (LogEntry2 *parent = innermost())
            parent->pruneEmptyLastChild();
    }
    return elapsed;
}

void _ovErrorLog::addEntry(LogEntry2 *entry, bool ok)
{
    LogEntry2 *parent = innermost();
    if (!ok || !parent || !parent->addChild(entry))
        OrvaneObject::deleteObject(entry);
}

void _ovErrorLog::addError(const char *text)
{
    if (LogEntry2 *e = newEntryUnder(innermost()))
        addEntry(e, e->setError(text));
}

void _ovErrorLog::addInfo(const char *text)
{
    if (LogEntry2 *e = newEntryUnder(innermost()))
        addEntry(e, e->setInfo(text));
}

void _ovErrorLog::addRawText(const char *text)
{
    if (LogEntry2 *e = newEntryUnder(innermost()))
        addEntry(e, e->setRawText(text));
}

void _ovErrorLog::addData(const char *name, const char *value)
{
    if (LogEntry2 *e = newEntryUnder(innermost()))
        addEntry(e, e->setNameValue(name, value));
}

void _ovErrorLog::renderText(StringBuffer &out) const
{
    if (LogEntry2 *r = root())
        r->renderText(out, 0);
}

void _ovErrorLog::renderHtml(StringBuffer &out) const
{
    if (LogEntry2 *r = root())
        r->renderHtml(out);
}

void _ovErrorLog::renderXml(StringBuffer &out) const
{
    if (LogEntry2 *r = root())
        r->renderXml(out, 0);
}
