// Writes a tree or subtree as XML text, indented (CR LF, four spaces a level, at most 50 levels
// of indentation) or compact, with the document's declaration, style sheets, DOCTYPE and
// instructions before the root. The walk follows the links, so any depth is written.
#include "doc/xml/TreeNode.h"

#include <cstring>

namespace {

constexpr int kMaxIndentDepth = 50;
constexpr uint32_t kIndentStep = 4;
constexpr const char *kEmptyTagName = "nothing";

inline TreeNode *firstKid(const TreeNode *n) { return n->getChild(0); }

void indent(orvane::StringBuffer &out, int depth)
{
    if (depth <= 0)
        return;
    const uint32_t levels = depth > kMaxIndentDepth ? kMaxIndentDepth : (uint32_t)depth;
    out.appendCharN(' ', levels * kIndentStep);
}

const char *tagOrNothing(const TreeNode *n)
{
    const char *t = n->getTag();
    return (t && *t) ? t : kEmptyTagName;
}

// The buffer's own growth steps stop at 500 KB, which turns a large document into many copies of
// the whole text; doubling ahead of it keeps writing linear.
inline void reserveAhead(orvane::StringBuffer &out)
{
    constexpr uint32_t kLowWater = 4096;
    const uint32_t len = out.length();
    if (len >= kLowWater && out.capacity() - len < kLowWater)
        out.ensureRoom(len);
}

// A section cannot hold its own terminator: each "]]>" in the text ends the section after "]]"
// and a new one starts with ">", so every reader joins the sections back into the same text.
void appendCdata(orvane::StringBuffer &out, const char *text)
{
    out.append("<![CDATA[");
    for (const char *end; (end = std::strstr(text, "]]>")) != nullptr; text = end + 2) {
        out.appendN(text, (uint32_t)(end + 2 - text));
        out.append("]]><![CDATA[");
    }
    out.append(text);
    out.append("]]>");
}

// A tag that begins with "!" would read as a comment or declaration: a blank after the "<" keeps
// it an element for the reader, which skips blanks there.
void appendStartTag(orvane::StringBuffer &out, const char *tag)
{
    out.appendChar('<');
    if (*tag == '!')
        out.appendChar(' ');
    out.append(tag);
}

}  // namespace

void TreeNode::writeEndTag(bool compact, orvane::StringBuffer &out, int depth) const
{
    if (!isValid())
        return;
    if (!compact)
        indent(out, depth);
    out.appendTwoChars('<', '/');
    out.append(tagOrNothing(this));
    if (compact)
        out.appendChar('>');
    else
        out.appendThreeChars('>', '\r', '\n');
}

void TreeNode::serialize(bool compact, orvane::StringBuffer &out, int index, int depth, bool omitDecl)
{
    TreeInfo *info = getInfo();
    if (!info || !info->isValid())
        return;
    if (info->m_root == this) {
        if (!omitDecl) {
            out.append("<?xml");
            AttributeSet &decl = info->m_declAttrs;
            orvane::StringBuffer standalone;
            if (decl.getAttribute("standalone", standalone)) {
                decl.removeAttribute("standalone");
                decl.addAttribute("standalone", 10, standalone.getString(), standalone.length());
            }
            decl.serialize(out);
            out.append("?>\r\n");
        }
        for (int i = 0; i < info->m_styleSheets.getSize(); ++i) {
            out.append(info->styleSheet(i));
            out.appendTwoChars('\r', '\n');
        }
        if (info->m_doctype.length()) {
            out.appendSb(info->m_doctype);
            if (!compact)
                out.appendTwoChars('\r', '\n');
        }
        if (info->m_procInstructions.length()) {
            out.appendSb(info->m_procInstructions);
            if (!compact)
                out.appendTwoChars('\r', '\n');
        }
    }

    // Pre-order walk of the subtree; an element's end tag is written when the walk leaves it.
    TreeNode *n = this;
    int d = depth;
    int idx = index;
    for (;;) {
        reserveAhead(out);
        if (n != info->m_root && idx == 0 && !compact)
            out.appendTwoChars('\r', '\n');
        if (!compact)
            indent(out, d);
        appendStartTag(out, tagOrNothing(n));
        if (n->m_attributes && n->m_attributes->numAttributes() > 0)
            n->m_attributes->serialize(out);
        const bool hasText = n->m_textLen > 0;
        bool descend = false;
        if (!hasText && !n->m_numKids) {
            if (compact)
                out.appendTwoChars('/', '>');
            else
                out.append("/>\r\n");
        } else {
            out.appendChar('>');
            if (hasText) {
                if (n->m_cdata)
                    appendCdata(out, n->m_text);
                else
                    out.appendN(n->m_text, n->m_textLen);
            }
            if (firstKid(n)) {
                descend = true;
            } else {
                n->writeEndTag(compact, out, n->m_numKids ? d : 0);
            }
        }
        if (descend) {
            n = firstKid(n);
            ++d;
            idx = 0;
            continue;
        }
        // Leave finished elements until one has a next sibling.
        while (n != this && !n->m_next) {
            n = n->m_parent;
            --d;
            reserveAhead(out);
            n->writeEndTag(compact, out, d);
        }
        if (n == this)
            return;
        n = n->m_next;
        ++idx;
    }
}

bool TreeNode::getDeclEncoding(orvane::StringBuffer &out, bool &found) const
{
    out.clear();
    found = false;
    TreeInfo *info = getInfo();
    if (!info || !info->isValid())
        return false;
    found = info->m_declAttrs.getAttribute("encoding", out);
    return true;
}

void TreeNode::setDeclEncoding(const char *encoding)
{
    TreeInfo *info = getInfo();
    if (!info || !info->isValid())
        return;
    AttributeSet &decl = info->m_declAttrs;
    if (!decl.hasAttribute("version"))
        decl.addAttribute("version", 7, "1.0", 3);
    decl.removeAttribute("encoding");
    if (encoding)
        decl.addAttribute("encoding", 8, encoding, (uint32_t)std::strlen(encoding));
}

void TreeNode::setDefaultEncoding(const char *encoding)
{
    TreeInfo *info = getInfo();
    if (!info || !info->isValid())
        return;
    AttributeSet &decl = info->m_declAttrs;
    if (decl.hasAttribute("encoding"))
        return;
    if (!decl.hasAttribute("version"))
        decl.addAttribute("version", 7, "1.0", 3);
    if (encoding)
        decl.addAttribute("encoding", 8, encoding, (uint32_t)std::strlen(encoding));
}
