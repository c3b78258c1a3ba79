// One forward pass over NUL-terminated text. Each step reads from the position and moves it
// forward; no step moves past the terminating NUL, and a step that would ends the parse.
#include "doc/xml/XmlParser.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "doc/xml/AttributeSet.h"
#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlScan.h"
#include "doc/xml/XmlText.h"
#include "foundation/AsciiChar.h"
#include "foundation/ParseEngine.h"
#include "foundation/PlainString.h"

namespace {

constexpr char kCdataOpen[] = "<![CDATA[";
constexpr uint32_t kCdataOpenLen = 9;

inline const char *skipSpace(const char *p)
{
    while (isBlank((unsigned char)*p, BlankSet::SpaceTabCrLf))
        ++p;
    return p;
}

inline const char *scanTo(const char *p, uint8_t cls)
{
    while (!(xmlscan::kByteClass[(unsigned char)*p] & cls))
        ++p;
    return p;
}

inline const char *findByte(const char *p, const char *end, char c)
{
    return (const char *)std::memchr(p, c, (size_t)(end - p));
}

const char *findText(const char *p, const char *end, const char *s, size_t n)
{
    while (p + n <= end) {
        const char *hit = findByte(p, end - n + 1, s[0]);
        if (!hit)
            return nullptr;
        if (std::memcmp(hit, s, n) == 0)
            return hit;
        p = hit + 1;
    }
    return nullptr;
}

// A name's key: two words that hold all of its bytes when it has at most kKeyCovers of them
// (overlapping where it is shorter than 16, no byte read outside it), and a hash of them.
enum : uint32_t { kKeyCovers = 16 };

inline uint64_t loadWord(const char *p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint32_t loadHalf(const char *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

}  // namespace

[[gnu::always_inline]] inline XmlParser::TagKey XmlParser::tagKey(const char *p, uint32_t n)
{
    uint64_t lo, hi;
    if (n >= 8) {
        lo = loadWord(p);
        hi = loadWord(p + n - 8);
        for (uint32_t i = 8; i + 8 < n; i += 8)  // longer names: the middle words count towards the hash
            lo = (lo ^ loadWord(p + i)) * 0x9E3779B97F4A7C15ull;
    } else if (n >= 4) {
        lo = loadHalf(p);
        hi = loadHalf(p + n - 4);
    } else {
        lo = (unsigned char)p[0] | (unsigned)(unsigned char)p[n / 2] << 8 | (unsigned)(unsigned char)p[n - 1] << 16;
        hi = 0;
    }
    const uint64_t h = (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xC2B2AE3D27D4EB4Full) ^ n;
    return {lo, hi, (uint32_t)(h >> 32) ^ (uint32_t)h};
}

namespace {

bool startsNoCase(const char *p, const char *end, const char *s)
{
    return asciiStartsWithNoCase(asciiView(p, (size_t)(end - p)), s);
}

// Appends n bytes without the given bytes.
void appendWithout(orvane::StringBuffer &out, const char *p, uint32_t n, const char *drop)
{
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (std::strchr(drop, p[i]) && p[i] != 0) {
            out.appendN(p + start, i - start);
            start = i + 1;
        }
    }
    out.appendN(p + start, n - start);
}

// Attribute values: "&#x9;", "&#xA;", "&#xD;" and the five named entities, in one pass.
void decodeAttrValue(orvane::StringBuffer &v)
{
    if (!v.containsChar('&'))
        return;
    if (v.containsChar('#')) {
        v.replaceAll("&#x9;", "\t");
        v.replaceAll("&#xA;", "\n");
        v.replaceAll("&#xD;", "\r");
    }
    xmltext::decodeFrom(v, 0);
}

// How a DOCTYPE whose text starts at p (just after its "<") ends: at the ">" where the count of
// "<" minus ">" returns to zero, the count starting at 1 (close), or nowhere before end. With
// quotes honoured, a quoted literal, a comment or a processing instruction of the internal subset
// is passed over whole, so its brackets do not count; one left open is reported by its closer.
struct DoctypeScan {
    const char *close = nullptr;
    const char *openCloser = "";
    int depth = 1;
};

DoctypeScan scanDoctype(const char *p, const char *end, bool honourQuotes)
{
    DoctypeScan s;
    for (const char *q = p; q < end; ++q) {
        if (honourQuotes) {
            const char *close = nullptr;
            const char *closer = nullptr;
            if (*q == '"' || *q == '\'') {
                close = findByte(q + 1, end, *q);
                closer = *q == '"' ? "\"" : "'";
            } else if (end - q >= 4 && std::memcmp(q, "<!--", 4) == 0) {
                close = findText(q + 4, end, "-->", 3);
                closer = "-->";
            } else if (end - q >= 2 && q[0] == '<' && q[1] == '?') {
                close = findText(q + 2, end, "?>", 2);
                closer = "?>";
            }
            if (closer) {
                if (!close) {
                    s.openCloser = closer;
                    return s;
                }
                q = close + std::strlen(closer) - 1;
                continue;
            }
        }
        if (*q == '<')
            ++s.depth;
        else if (*q == '>' && --s.depth == 0) {
            s.close = q;
            return s;
        }
    }
    return s;
}

}  // namespace

XmlParser::XmlParser(const char *text, uint32_t len, uint32_t pos, bool trimContent, bool replaceSameName,
                     bool lowerCaseNames)
    : m_base(text), m_p(text + (pos < len ? pos : len)), m_end(text + len), m_trim(trimContent),
      m_replaceSameName(replaceSameName), m_lowerCaseNames(lowerCaseNames), m_vector(xmlscan::vectorActive())
{
    // A table sized to the text: a short text clears few slots.
    while (m_tagMask + 1 < kMaxTagSlots && (m_tagMask + 1) * 64 < len)
        m_tagMask = m_tagMask * 2 + 1;
    std::memset(m_tags, 0, sizeof(TagSlot) * (m_tagMask + 1));
    // Parsing stops at the first NUL even when the buffer holds more.
    const char *nul = (const char *)std::memchr(m_p, 0, (size_t)(m_end - m_p));
    if (nul)
        m_end = nul;
}

TreeNode *XmlParser::run()
{
    m_root = TreeNode::createRoot("empty");
    if (!m_root)
        return nullptr;
    m_info = m_root->m_info;
    m_arena = m_info->m_arena;
    // The position travels in registers from step to step rather than through a member, and the
    // steps of text and tags, with what they call per element, are compiled into this loop
    // (measured: calls and their register saves cost more than the work of a short step).
    Next at{m_p, Step::Outside};
    while (at.step != Step::Done && at.p < m_end) {
        switch (at.step) {
        case Step::Outside: at = outside(at.p); break;
        case Step::Text: at = text(at.p); break;
        case Step::Cdata: at = cdata(at.p); break;
        case Step::Markup: at = markup(at.p); break;
        case Step::Done: break;
        }
    }
    m_p = at.p;
    // A text that ends (or holds a NUL) before its root element closes gives a tree that may
    // lack what followed; callers that need the whole document ask for this. The elements left
    // open are closed as an end tag closes them, so the tree reads back the same once written.
    m_info->m_cutShort = m_rootClosed ? 0 : 1;
    if (m_rootStarted)
        for (TreeNode *n = m_rootClosed ? nullptr : m_cur; n; n = n->m_parent)
            trimLayout(n);
    return m_root;
}

// p[1] is readable: p is before the terminating NUL.
bool XmlParser::isCdataOpen(const char *p) const
{
    return p[0] == '<' && p[1] == '!' && m_end - p >= (ptrdiff_t)kCdataOpenLen &&
           std::memcmp(p, kCdataOpen, kCdataOpenLen) == 0;
}

XmlParser::Next XmlParser::outside(const char *p)
{
    const char *lt = xmlscan::findByte(m_vector, p, m_end, '<');
    if (lt == m_end)
        return {m_end, Step::Done};
    return {lt + 1, Step::Markup};
}

[[gnu::always_inline]] inline bool XmlParser::appendRun(const char *ws, uint32_t wsLen, const char *run,
                                                        uint32_t runLen)
{
    TreeNode *c = m_cur;
    if (runLen == 0)
        return c->textAppend(ws, wsLen);
    if (c->m_textCap == 0 && (m_trim || wsLen == 0))  // most elements hold one run
        return c->textStart(m_arena, run, runLen);
    if (!m_trim && wsLen)
        return c->textAppend(ws, wsLen) && c->textAppend(run, runLen);
    if (c->m_textLen && !c->textAppend(" ", 1))
        return false;
    return c->textAppend(run, runLen);
}

[[gnu::always_inline]] inline XmlParser::Next XmlParser::text(const char *p)
{
    const char *ws = p;
    p = xmlscan::skipBlanks(m_vector, p, m_end);
    const uint32_t wsLen = m_trim ? 0 : (uint32_t)(p - ws);
    if (*p == '<') {
        // Markup right after the blanks: they are content only in an element without children.
        if (isCdataOpen(p))
            return {p, Step::Cdata};
        if (wsLen && !m_cur->hasChildren() && !appendRun(ws, wsLen, nullptr, 0))
            return {p + 1, Step::Done};
        return {p + 1, Step::Markup};
    }
    const char *run = p;
    const char *runEnd = xmlscan::findByte(m_vector, p, m_end, '<');
    const char *lt = runEnd < m_end ? runEnd : nullptr;
    if (m_trim)
        while (runEnd > run && isBlank((unsigned char)runEnd[-1], BlankSet::SpaceTabCrLf))
            --runEnd;
    const uint32_t runLen = (uint32_t)(runEnd - run);
    if (runLen) {
        if (!appendRun(ws, wsLen, run, runLen))
            return {lt ? lt + 1 : m_end, Step::Done};
    } else if (wsLen && !m_cur->hasChildren()) {
        if (!appendRun(ws, wsLen, nullptr, 0))
            return {lt ? lt + 1 : m_end, Step::Done};
    }
    if (!lt)
        return {m_end, Step::Done};
    if (isCdataOpen(lt))
        return {lt, Step::Cdata};
    return {lt + 1, Step::Markup};
}

// Text that follows a CDATA section up to the next tag belongs to the same character data: it is
// joined without a separator and, since the element's content is now raw text, decoded first.
// Returns the position of that tag (or the end); null when out of memory.
const char *XmlParser::appendCdataTail(const char *p)
{
    const char *start = p;
    const char *stop = xmlscan::findByte(m_vector, p, m_end, '<');
    const char *after = stop;
    if (m_trim) {
        while (start < stop && isBlank((unsigned char)*start, BlankSet::SpaceTabCrLf))
            ++start;
        while (stop > start && isBlank((unsigned char)stop[-1], BlankSet::SpaceTabCrLf))
            --stop;
    }
    if (start == stop)
        return after;
    m_value.clear();
    if (!m_value.appendN(start, (uint32_t)(stop - start)))
        return nullptr;
    xmltext::decodeFrom(m_value, 0);
    return m_cur->textAppend(m_value.getString(), m_value.length()) ? after : nullptr;
}

XmlParser::Next XmlParser::cdata(const char *p)
{
    for (;;) {
        p += kCdataOpenLen;
        TreeNode *cur = m_cur;
        cur->m_cdata = 1;
        const char *close = findText(p, m_end, "]]>", 3);
        if (!close) {
            cur->textAppend(p, (uint32_t)(m_end - p));
            return {m_end, Step::Done};
        }
        if (!cur->textAppend(p, (uint32_t)(close - p)))
            return {p, Step::Done};
        const char *tag = appendCdataTail(close + 3);
        if (!tag)
            return {xmlscan::findByte(m_vector, close + 3, m_end, '<'), Step::Done};
        p = tag;
        if (p >= m_end)
            return {p, Step::Done};
        if (isCdataOpen(p))
            continue;
        return {p + 1, Step::Markup};  // past the "<"
    }
}

// After a "<": end tags and start tags straight away, the rest (and blanks first) below.
[[gnu::always_inline]] inline XmlParser::Next XmlParser::markup(const char *p)
{
    const char c = *p;
    if (c == '/')
        return endTag(p);
    if (c != '!' && c != '?' && !isBlank((unsigned char)c, BlankSet::SpaceTabCrLf))
        return startTag(p);
    return markupOther(p);
}

XmlParser::Next XmlParser::markupOther(const char *p)
{
    const char c = *p;
    p = skipSpace(p);
    if (p >= m_end)
        return {p, Step::Done};
    switch (c) {
    case '!': {
        if (startsNoCase(p, m_end, "!--")) {
            const char *close = findText(p + 3, m_end, "-->", 3);
            if (!close)
                return {p, Step::Done};
            p = close + 3;
        } else if (startsNoCase(p, m_end, "!DOCTYPE")) {
            const char *q = scanDoctype(p, m_end, true).close;
            const bool counted = !q;
            if (counted)
                q = scanDoctype(p, m_end, false).close;  // an unclosed quote: count brackets alone
            if (!q)
                return {m_end, Step::Done};
            m_info->m_doctype.appendChar('<');
            m_info->m_doctype.appendN(p, (uint32_t)(q + 1 - p));
            if (counted) {
                // Read again with quotes honoured, the text would run on into what follows it:
                // close what it leaves open so that it ends in the same place.
                const DoctypeScan open = scanDoctype(p, q + 1, true);
                if (!open.close) {
                    m_info->m_doctype.append(open.openCloser);
                    for (int i = 0; i < open.depth; ++i)
                        m_info->m_doctype.appendChar('>');
                }
            }
            m_info->m_doctype.appendChar('\n');
            p = q + 1;
        } else {
            const char *gt = findByte(p, m_end, '>');
            if (!gt)
                return {p, Step::Done};
            p = gt + 1;
        }
        break;
    }
    case '?': {
        ++p;
        if (startsNoCase(p, m_end, "xml ")) {
            p = scanTo(p, xmlscan::kStopName);
            p = skipSpace(p);
            if (*p == '/')
                ++p;
            p = m_base + readDeclAttrs(m_base, (uint32_t)(m_end - m_base), (uint32_t)(p - m_base), m_info->m_declAttrs);
        } else if (startsNoCase(p, m_end, "xml-stylesheet")) {
            const char *gt = findByte(p, m_end, '>');
            if (!gt)
                return {p, Step::Done};
            orvane::StringBuffer *sheet = orvane::StringBuffer::createNew();
            if (!sheet)
                return {p, Step::Done};
            sheet->append("<?");
            sheet->appendN(p, (uint32_t)(gt - p));
            sheet->appendChar('>');
            if (!m_info->m_styleSheets.appendSb(sheet)) {
                orvane::StringBuffer::deleteSb(sheet);
                return {p, Step::Done};
            }
            p = gt + 1;
        } else {
            const char *close = findText(p, m_end, "?>", 2);
            if (close) {
                orvane::StringBuffer &pi = m_info->m_procInstructions;
                pi.append("<?");
                pi.appendN(p, (uint32_t)(close + 2 - p));
                pi.appendChar('\n');
                p = close + 2;
            }
        }
        break;
    }
    case '/': return endTag(p);
    default: return startTag(p);
    }
    return {p, m_cur ? Step::Text : Step::Outside};
}

// Without trimming, the content of an element with children loses the layout whitespace at its
// ends when the element closes.
void XmlParser::trimLayout(TreeNode *n)
{
    if (!m_trim && n->hasChildren() && n->hasText()) {
        n->textTrim();
        if (n->m_textLen == 0)
            n->textDrop();
    }
}

[[gnu::always_inline]] inline XmlParser::Next XmlParser::endTag(const char *p)
{
    // The end tag runs to the next ">", or stops in front of a "<" that comes first.
    const char *q = xmlscan::findEither(m_vector, p, m_end, '>', '<');
    if (q >= m_end)
        return {m_end, Step::Done};
    p = *q == '>' ? q + 1 : q;
    if (!m_cur)
        return {p, Step::Outside};
    TreeNode *cur = m_cur;
    trimLayout(cur);
    if (cur == m_root) {
        m_rootClosed = true;
        return {p, Step::Done};
    }
    m_cur = cur->m_parent;
    return {p, Step::Text};
}

[[gnu::always_inline]] inline XmlParser::Next XmlParser::startTag(const char *p)
{
    // One scan finds the end of the name and whether it needs filtering.
    const char *nameStart = p;
    const xmlscan::NameEnd name = xmlscan::scanName(p, m_end, xmlscan::kStopName);
    p = name.end;
    if (p >= m_end)
        return {p, Step::Done};
    const uint32_t nameLen = (uint32_t)(p - nameStart);
    p = skipSpace(p);
    bool selfClosing = false;
    if (*p == '/') {
        selfClosing = true;
        ++p;
    }

    TreeNode *node;
    if (!m_rootStarted) {
        m_rootStarted = true;
        node = m_root;
    } else {
        node = TreeNode::createIn(m_arena);
        if (!node || !linkLast(node))
            return {p, Step::Done};
    }
    if (!setTag(node, nameStart, nameLen, name.clean))
        return {p, Step::Done};

    while (p < m_end && *p != '>') {
        const char *before = p;
        const char *an = p;
        const xmlscan::NameEnd attrName = xmlscan::scanName(p, m_end, xmlscan::kStopAttr);
        p = attrName.end;
        const uint32_t anLen = (uint32_t)(p - an);
        p = skipSpace(p);
        // The value is used where it stands unless an entity has to be decoded.
        const char *value = "";
        uint32_t valueLen = 0;
        if (*p == '=') {
            p = skipSpace(p + 1);
            const char q = *p;
            const char *v;
            bool entity;
            if (q == '"' || q == '\'') {
                // One scan finds the closing quote and whether an "&" comes first; *p is readable
                // at m_end (the terminating NUL).
                v = ++p;
                p = xmlscan::findEither(m_vector, p, m_end, q, '&');
                entity = *p == '&';
                if (entity)
                    p = xmlscan::findByte(m_vector, p + 1, m_end, q);
                valueLen = (uint32_t)(p - v);
                if (*p == q)
                    ++p;
            } else {
                // An unquoted value ends at whitespace, ">" or "/>".
                v = p;
                while (p < m_end && !isBlank((unsigned char)*p, BlankSet::SpaceTabCrLf) && *p != '>' &&
                       !(*p == '/' && p[1] == '>'))
                    ++p;
                valueLen = (uint32_t)(p - v);
                entity = std::memchr(v, '&', valueLen) != nullptr;
            }
            value = v;
            if (entity) {
                m_value.clear();
                m_value.appendN(v, valueLen);
                decodeAttrValue(m_value);
                value = m_value.getString();
                valueLen = m_value.length();
            }
        }
        if (anLen && !addAttribute(node, an, anLen, attrName.clean, value, valueLen))
            return {p, Step::Done};
        p = skipSpace(p);
        if (*p == '/') {
            selfClosing = true;
            p = skipSpace(p + 1);
        }
        if (p == before)  // cannot happen with the scans above; guards against a stall
            ++p;
    }
    if (p < m_end)
        ++p;  // past ">"
    if (selfClosing) {
        if (node == m_root) {
            m_rootClosed = true;
            return {p, Step::Done};
        }
        return {p, Step::Text};  // m_cur stays the parent
    }
    m_cur = node;
    return {p, Step::Text};
}

// A name made only of tag characters (clean) that does not begin as a number is kept as
// written; any other goes through the node's filter, as an attribute set by a caller would.
[[gnu::always_inline]] inline bool XmlParser::addAttribute(TreeNode *node, const char *name, uint32_t n, bool clean,
                                                           const char *value, uint32_t valueLen)
{
    if (clean && !(name[0] >= '0' && name[0] <= '9') && name[0] != '-' && name[0] != '.') {
        // The set an element of this parse gets is made for these flags and this arena.
        AttributeSet *set = node->m_attributes;
        if (!set)
            set = node->ensureAttributes(m_replaceSameName, m_lowerCaseNames);
        return set && set->addAttribute(name, n, value, valueLen);
    }
    m_name.clear();
    appendWithout(m_name, name, n, "\"'<");
    return !m_name.length() || node->addAttributeSb(m_name, value, valueLen, m_replaceSameName, m_lowerCaseNames);
}

[[gnu::always_inline]] inline bool XmlParser::linkLast(TreeNode *node)
{
    TreeNode *parent = m_cur;
    if (parent->m_numKids == parent->m_kidCap && !parent->growKids())
        return false;
    if (parent->m_numKids) {
        TreeNode *left = parent->m_kids[parent->m_numKids - 1];
        left->m_next = node;
        node->m_prev = left;
    }
    parent->m_kids[parent->m_numKids++] = node;
    node->m_parent = parent;
    node->m_info = m_info;
    return true;
}

// Tags repeat: each distinct one is stored once per document and shared by its elements (a
// shared tag is never recycled; setTag gives an element its own).
[[gnu::always_inline]] inline bool XmlParser::setTag(TreeNode *node, const char *raw, uint32_t n, bool clean)
{
    const char *name = raw;
    if (!clean) {
        m_name.clear();
        for (uint32_t i = 0; i < n; ++i)
            if (xmltext::isTagChar((unsigned char)raw[i]) && !m_name.appendChar(raw[i]))
                return false;
        name = m_name.getString();
        n = m_name.length();
    }
    if (n == 0)
        return node->setTag("");
    const TagKey key = tagKey(name, n);
    for (uint32_t i = key.hash;; ++i) {
        const TagSlot &slot = m_tags[i & m_tagMask];
        if (!slot.tag)
            break;
        if (slot.key.hash == key.hash && slot.len == n && slot.key.lo == key.lo && slot.key.hi == key.hi &&
            (n <= kKeyCovers || std::memcmp(slot.tag, name, n) == 0)) {
            node->m_tag = slot.tag;
            node->m_tagOwned = 0;
            return true;
        }
    }
    char *copy = m_arena->copyText(name, n);
    if (!copy)
        return false;
    node->m_tag = copy;
    node->m_tagOwned = 0;
    if (m_tagCount < (m_tagMask + 1) / 2) {
        uint32_t i = key.hash;
        while (m_tags[i & m_tagMask].tag)
            ++i;
        m_tags[i & m_tagMask] = TagSlot{key, n, copy};
        ++m_tagCount;
    } else {
        node->m_tagOwned = 1;  // not shared: the element owns it
    }
    return true;
}

uint32_t XmlParser::readDeclAttrs(const char *text, uint32_t len, uint32_t pos, AttributeSet &set)
{
    const char *p = text + pos;
    const char *end = text + len;
    orvane::StringBuffer name, value;
    while (p < end && *p != '>') {
        const char *before = p;
        p = skipSpace(p);
        const char *n = p;
        p = scanTo(p, xmlscan::kStopDecl);
        name.clear();
        appendWithout(name, n, (uint32_t)(p - n), "\"");
        p = skipSpace(p);
        value.clear();
        if (*p == '=') {
            p = skipSpace(p + 1);
            bool quoted = false;
            if (*p == '"') {
                ++p;
                quoted = true;
            }
            if (*p == '\'') {
                ++p;
                quoted = true;
            }
            const char *v = p;
            while (p < end && *p != '"' && *p != '\'' && *p != '\r' && *p != '\n' &&
                   (quoted || (*p != ' ' && *p != '\t')))
                ++p;
            appendWithout(value, v, (uint32_t)(p - v), "\"");
            if (value.containsChar('&'))
                xmltext::decodeFrom(value, 0);
            if (*p == '"')
                ++p;
            if (*p == '\'')
                ++p;
        }
        if (name.length())
            set.addAttribute(name.getString(), name.length(), value.getString(), value.length());
        p = skipSpace(p);
        if (*p == '?')
            p = skipSpace(p + 1);
        if (p == before)
            ++p;
    }
    if (p < end)
        ++p;  // past ">"
    return (uint32_t)(p - text);
}

TreeNode *parseXmlDocument(ParseEngine &scanner, LogBase &, bool trimContent, bool replaceSameName, bool lowerCaseNames)
{
    const orvane::StringBuffer &text = scanner.text();
    if (text.length() == 0)
        return nullptr;
    XmlParser parser(text.getString(), text.length(), (uint32_t)scanner.position(), trimContent, replaceSameName,
                     lowerCaseNames);
    TreeNode *root = parser.run();
    scanner.setPosition((int32_t)parser.position());
    return root;
}

AttributeSet *parseXmlDeclAttrs(ParseEngine &scanner, AttributeSet *set)
{
    AttributeSet *made = nullptr;
    if (!set) {
        made = set = AttributeSet::createNew();
        if (!set)
            return nullptr;
    }
    const orvane::StringBuffer &text = scanner.text();
    scanner.setPosition(
        (int32_t)XmlParser::readDeclAttrs(text.getString(), text.length(), (uint32_t)scanner.position(), *set));
    if (made && made->numAttributes() == 0) {
        delete made;
        return nullptr;
    }
    return set;
}

TreeNode *TreeNode::parseXmlString(const orvane::StringBuffer &text, LogBase &, bool trimContent, bool replaceSameName,
                                   bool lowerCaseNames)
{
    // Parsed in place rather than copied into a scanner; the text ends at its first NUL as a
    // scanner's copy would (the parser looks for it).
    if (text.getString()[0] == 0)
        return nullptr;
    XmlParser parser(text.getString(), text.length(), 0, trimContent, replaceSameName, lowerCaseNames);
    return parser.run();
}
