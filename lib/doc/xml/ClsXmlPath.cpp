// The path language: steps separated by "|", walked from the handle's element without moving
// it; a last step may be a return command ("*" content, "$" move, "(name)" attribute). Reasons
// for a failed walk are logged only with VerboseLogging, except "InvalidCmd".
#include <cstring>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "foundation/PlainString.h"
#include "foundation/XString.h"

namespace {

// Decimal index as the path language reads it: blanks, an optional sign, at least one digit;
// whatever follows is ignored.
bool readIndex(const char *s, int &out)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    if (*s < '0' || *s > '9')
        return false;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
    }
    out = (int)(neg ? -v : v);
    return true;
}

void fail(LogBase &log, const char *text)
{
    if (log.m_verbose)
        log.logError(text);
}

}  // namespace

TreeNode *ClsXml::evalStep(TreeNode *cur, const char *step, uint32_t len, bool autoCreate, LogBase &log)
{
    const bool verbose = log.m_verbose;
    orvane::StringBuffer s;
    s.appendN(step, len);
    const char *t = s.getString();

    if (s.equals("..") || s.equals("++") || s.equals("--")) {
        if (!cur->isValid()) {
            fail(log, "invalid element.");
            return nullptr;
        }
        TreeNode *n = t[0] == '.' ? cur->parent() : t[0] == '+' ? cur->nextSibling() : cur->prevSibling();
        if (!n)
            fail(log, t[0] == '.' ? "no parent element." : t[0] == '+' ? "no next sibling." : "no previous sibling.");
        return n;
    }

    if (s.beginsWith("/T/")) {
        if (!cur->isValid()) {
            fail(log, "Invalid XML node.");
            return nullptr;
        }
        TreeNode *n = cur->searchForTag(nullptr, t + 3);
        if (!n)
            fail(log, "No descendent with this tag.");
        return n;
    }

    if (s.beginsWith("/C/")) {
        orvane::StringBuffer tag, content;
        const char *comma = std::strchr(t + 3, ',');
        if (comma) {
            tag.appendN(t + 3, (uint32_t)(comma - t - 3));
            content.append(comma + 1);
        } else {
            tag.append(t + 3);
        }
        if (verbose) {
            log.logDataSb("tag", tag);
            log.logDataSb("content", content);
        }
        if (!cur->isValid()) {
            fail(log, "Invalid XML node.");
            return nullptr;
        }
        TreeNode *n = cur->searchForContent(nullptr, tag.getString(), content.getString());
        if (!n)
            fail(log, "No descendent with this tag and content.");
        return n;
    }

    if (s.beginsWith("/A/")) {
        const char *c1 = std::strchr(t + 3, ',');
        const char *c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
        if (!c2) {
            log.logData("InvalidCmd", t);
            return nullptr;
        }
        orvane::StringBuffer tag, name;
        tag.appendN(t + 3, (uint32_t)(c1 - t - 3));
        name.appendN(c1 + 1, (uint32_t)(c2 - c1 - 1));
        const char *value = c2 + 1;
        if (verbose) {
            log.logDataSb("tag", tag);
            log.logDataSb("attrName", name);
            log.logData("attrValue", value);
        }
        if (!cur->isValid()) {
            fail(log, "Invalid XML node.");
            return nullptr;
        }
        TreeNode *n = cur->searchForAttribute(nullptr, tag.getString(), name.getString(), true, value);
        if (!n)
            fail(log, "No descendent with this tag and attribute + value.");
        return n;
    }

    if (const char *bracket = std::strchr(t, '[')) {
        orvane::StringBuffer tag;
        tag.appendN(t, (uint32_t)(bracket - t));
        tag.trimWhitespace();
        const char *idxText = bracket + 1;
        if (verbose) {
            log.logDataSb("cmdWithoutIndex", tag);
            log.logData("idx", idxText);
        }
        bool newChild = false;
        int idx = 0;
        switch (*idxText) {
        case 'i':
        case 'I': idx = m_indexI; break;
        case 'j':
        case 'J': idx = m_indexJ; break;
        case 'k':
        case 'K': idx = m_indexK; break;
        case '*': newChild = true; break;
        default:
            if (!readIndex(idxText, idx)) {
                fail(log, "Invalid array index.");
                return nullptr;
            }
        }
        if (!cur->isValid()) {
            fail(log, "Invalid child node.");
            return nullptr;
        }
        if (newChild || idx >= cur->numChildren()) {
            if (!autoCreate)
                return nullptr;
            TreeNode *n = TreeNode::addChild(cur, tag.getString(), "");
            if (!n)
                fail(log, "No child with this tag.");
            return n;
        }
        TreeNode *n;
        if (tag.length()) {
            n = cur->nthChildWithTag(idx, tag.getString());
            if (!n && autoCreate)
                n = TreeNode::addChild(cur, tag.getString(), "");
        } else {
            n = cur->getChild(idx);
        }
        if (!n)
            fail(log, "No child with this tag.");
        return n;
    }

    if (const char *brace = std::strchr(t, '{')) {
        orvane::StringBuffer before, content;
        before.appendN(t, (uint32_t)(brace - t));
        const char *close = std::strchr(brace + 1, '}');
        if (close)
            content.appendN(brace + 1, (uint32_t)(close - brace - 1));
        if (verbose) {
            log.logDataSb("cmdWithoutContent", before);
            log.logDataSb("cmdContent", content);
        }
        if (!cur->isValid()) {
            fail(log, "Invalid child node.");
            return nullptr;
        }
        TreeNode *n = cur->childWithContent(0, content.getString());
        if (!n)
            fail(log, "No child with this content.");
        return n;
    }

    if (len == 0)
        return cur;
    if (!cur->isValid()) {
        fail(log, "Invalid child node.");
        return nullptr;
    }
    const bool isIndex = t[0] >= '0' && t[0] <= '9';
    TreeNode *n = isIndex ? cur->getChild(parseDecimalInt32(t)) : cur->nthChildWithTag(0, t);
    if (!n && autoCreate && !isIndex)
        n = TreeNode::addChild(cur, t, "");
    if (!n)
        fail(log, "No child with this tag.");
    return n;
}

TreeNode *ClsXml::navigatePath(const char *path, bool returnCommand, bool autoCreate, orvane::StringBuffer &command,
                               LogBase &log)
{
    command.clear();
    LogContextExitor ctx(log, "navigatePath", log.m_verbose);
    if (log.m_verbose)
        log.logData("path", path);
    TreeNode *cur = m_tree;
    if (!cur || !path)
        return nullptr;
    const char *rest = path;
    for (;;) {
        if (*rest == 0)
            return cur;
        const char *bar = std::strchr(rest, '|');
        if (returnCommand && !bar) {
            command.append(rest);
            return cur;
        }
        const uint32_t len = bar ? (uint32_t)(bar - rest) : (uint32_t)std::strlen(rest);
        if (log.m_verbose) {
            orvane::StringBuffer cmd;
            cmd.appendN(rest, len);
            log.logDataSb("cmd", cmd);
        }
        cur = evalStep(cur, rest, len, autoCreate, log);
        if (!cur)
            return nullptr;
        if (!bar)
            return cur;
        rest = bar + 1;
    }
}

bool ClsXml::orvanePath(const char *path, orvane::StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTree(log))
        return false;
    CritSecExitor doc(m_tree->getInfo());
    out.clear();
    if (!path)
        return false;
    const bool verbose = log.m_verbose;
    LogContextExitor ctx(log, "orvanePath", verbose);
    orvane::StringBuffer command;
    TreeNode *node = navigatePath(path, true, false, command, log);
    if (!node)
        return false;
    if (command.length() == 0)
        return true;
    switch (command.charAt(0)) {
    case '*':
        if (verbose)
            log.logInfo("Return content.");
        return node->appendDecodedContentTo(out);
    case '$':
        if (verbose)
            log.logInfo("Navigate.");
        return moveTo(node);
    case '(': {
        orvane::StringBuffer name;
        name.append(command.getString() + 1);
        name.chopAtFirstChar(')');
        if (verbose)
            log.logDataSb("ReturnAttribute", name);
        orvane::StringBuffer value;
        if (!node->getAttrValue(name.getString(), value)) {
            if (verbose) {
                log.logError("Attribute not found");
                log.logDataSb("attrName", name);
            }
            return false;
        }
        out.appendSb(value);
        return true;
    }
    default:
        if (verbose)
            log.logError("Invalid return command in Orvane XML path.");
        return false;
    }
}

bool ClsXml::OrvanePath(XString &path, XString &out)
{
    CritSecExitor cs(this);
    m_log.clearLog();
    LogContextExitor ctx(m_log, "OrvanePath");
    logVersion(m_log);
    out.clear();
    orvane::StringBuffer result;
    const bool ok = orvanePath(path.getUtf8(), result, m_log);
    out.setFromSbUtf8(result);
    return ok;
}
