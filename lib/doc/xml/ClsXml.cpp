// The XML object: handle counting and release, navigation, content, tag, children, attributes,
// searches, loading and saving. The path language is in ClsXmlPath.cpp.
#include "doc/xml/ClsXml.h"

#include <cstring>
#include <new>

#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlCharset.h"
#include "foundation/ClsMethodScope.h"
#include "foundation/DataBuffer.h"
#include "foundation/PlainString.h"
#include "foundation/XString.h"
#include "services/FileSys.h"

namespace {

constexpr uint32_t kMaxFileNameText = 99;

// The lock of the document a node belongs to (none for a node without one).
OrvaneCritSec *docLock(TreeNode *node)
{
    TreeInfo *info = node ? node->getInfo() : nullptr;
    return info;
}

void trimmed(const char *text, orvane::StringBuffer &out)
{
    out.clear();
    out.append(text);
    out.trimWhitespace();
}

}  // namespace

// The common frame of the plain accessors: both locks held, `fallback` when the handle has no
// valid tree.
template <class R, class F>
R ClsXml::withTree(R fallback, F &&f)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet())
        return fallback;
    CritSecExitor doc(docLock(m_tree));
    return f(*m_tree);
}

// The same for the logged methods: the method's log context and checkTree's error.
template <class R, class F>
R ClsXml::withTreeLogged(const char *method, R fallback, F &&f)
{
    ClsMethodScope scope(*this, method);
    if (!checkTree(m_log))
        return fallback;
    CritSecExitor doc(docLock(m_tree));
    return f(*m_tree);
}

// ---------------------------------------------------------------- lifetime and handle

ClsXml::ClsXml()
{
    m_tree = TreeNode::createRoot("unnamed");
    if (m_tree)
        m_tree->incRefCount();
}

ClsXml::ClsXml(NoTree) {}

ClsXml::~ClsXml()
{
    if (m_xmlTag == kXmlObjectTag) {
        CritSecExitor cs(this);
        releaseTree();
    }
    clearTag(m_xmlTag);
}

ClsXml *ClsXml::createNew() { return new (std::nothrow) ClsXml(); }

ClsXml *ClsXml::createFromNode(TreeNode *node)
{
    ClsXml *x;
    if (!node || !node->isValid()) {
        x = new (std::nothrow) ClsXml();
    } else {
        x = new (std::nothrow) ClsXml(NoTree{});
        if (x) {
            CritSecExitor doc(docLock(node));
            x->m_tree = node;
            node->incRefCount();
        }
    }
    if (x)
        x->m_emitXmlDecl = m_emitXmlDecl;
    return x;
}

void ClsXml::releaseTree()
{
    TreeNode *node = m_tree;
    m_tree = nullptr;
    if (!node || !node->isValid())
        return;
    TreeInfo *info = node->getInfo();
    int remaining = 1;
    {
        CritSecExitor doc(info);
        node->decRefCount();
        if (info && info->isValid())
            remaining = info->handleCount();
    }
    // The document is deleted only after its lock has been released.
    if (remaining == 0)
        delete info;
}

bool ClsXml::pointAtNewTree(const char *rootTag)
{
    TreeNode *root = TreeNode::createRoot(rootTag);
    if (!root)
        return false;
    root->incRefCount();
    m_tree = root;
    return true;
}

bool ClsXml::checkTree(LogBase &log)
{
    if (!m_tree) {
        log.logError("m_tree is null.");
        return false;
    }
    if (!m_tree->isValid()) {
        log.logError("m_tree is invalid.");
        pointAtNewTree("rroot");  // the old node is abandoned, not touched
        return false;
    }
    return true;
}

bool ClsXml::checkTreeQuiet()
{
    if (!m_tree)
        return false;
    if (!m_tree->isValid()) {
        pointAtNewTree("rRoot");
        return false;
    }
    return true;
}

void ClsXml::setEmitXmlDecl(bool on)
{
    CritSecExitor cs(this);
    m_emitXmlDecl = on ? 1 : 0;
}

bool ClsXml::moveTo(TreeNode *node)
{
    if (!node || !node->isValid())
        return false;
    if (node == m_tree)
        return true;
    node->incRefCount();
    m_tree->decRefCount();
    m_tree = node;
    return true;
}

void ClsXml::adoptNewRoot(TreeNode *root)
{
    const bool bom = m_tree->getEmitBom();
    const bool compact = m_tree->getCompact();
    releaseTree();
    m_tree = root;
    root->incRefCount();
    root->setEmitBom(bom);
    root->setCompact(compact);
}

bool ClsXml::getAsText(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    LogNull log;
    if (!checkTree(log))
        return false;
    return getXmlSb(m_tree->getCompact(), out.getUtf8SbRw());
}

// ---------------------------------------------------------------- navigation

bool ClsXml::FirstChild2()
{
    return withTreeLogged("FirstChild2", false, [&](TreeNode &t) { return moveTo(t.firstChild()); });
}

ClsXml *ClsXml::FirstChild()
{
    return withTreeLogged<ClsXml *>("FirstChild", nullptr, [&](TreeNode &t) {
        TreeNode *c = t.firstChild();
        return c ? createFromNode(c) : nullptr;
    });
}

bool ClsXml::GetChild2(int index)
{
    return withTreeLogged("GetChild2", false, [&](TreeNode &t) { return moveTo(t.getChild(index)); });
}

ClsXml *ClsXml::GetChild(int index)
{
    return withTreeLogged<ClsXml *>("GetChild", nullptr, [&](TreeNode &t) {
        TreeNode *c = t.getChild(index);
        return c ? createFromNode(c) : nullptr;
    });
}

bool ClsXml::GetParent2()
{
    return withTreeLogged("GetParent2", false, [&](TreeNode &t) { return moveTo(t.parent()); });
}

void ClsXml::GetRoot2()
{
    withTreeLogged("GetRoot2", false, [&](TreeNode &t) {
        TreeNode *root = t.root();
        return root && root != &t && moveTo(root);
    });
}

bool ClsXml::NextSibling2()
{
    return withTreeLogged("NextSibling2", false, [&](TreeNode &t) { return moveTo(t.nextSibling()); });
}

void ClsXml::RemoveFromTree()
{
    ClsMethodScope scope(*this, "RemoveFromTree");
    if (!checkTree(m_log))
        return;
    // detach takes the old document's lock itself and frees the old document after releasing it.
    m_tree->detach(true);
}

bool ClsXml::Clear()
{
    ClsMethodScope scope(*this, "Clear");
    releaseTree();
    return pointAtNewTree("unnamed");
}

bool ClsXml::moveToChild(int index)
{
    CritSecExitor cs(this);
    if (!checkTree(m_log))
        return false;
    CritSecExitor doc(docLock(m_tree));
    return moveTo(m_tree->getChild(index));
}

bool ClsXml::moveToParent()
{
    CritSecExitor cs(this);
    if (!checkTree(m_log))
        return false;
    CritSecExitor doc(docLock(m_tree));
    return moveTo(m_tree->parent());
}

TreeNode *ClsXml::findChildNode(const char *text, LogBase &log)
{
    if (!text || !m_tree)
        return nullptr;
    if (std::strchr(text, '|') || std::strchr(text, '[')) {
        orvane::StringBuffer unused;
        return navigatePath(text, false, false, unused, log);
    }
    return m_tree->findChildWithTag(text);
}

bool ClsXml::moveToChildWithTag(const char *tagOrPath)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer t;
    trimmed(tagOrPath, t);
    return moveTo(findChildNode(t.getString(), m_log));
}

ClsXml *ClsXml::getChildWithTag(const char *tagOrPath)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet())
        return nullptr;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer t;
    trimmed(tagOrPath, t);
    TreeNode *n = findChildNode(t.getString(), m_log);
    return n ? createFromNode(n) : nullptr;
}

// ---------------------------------------------------------------- content and tag

const char *ClsXml::getContentPtr()
{
    return withTree("", [&](TreeNode &t) { return t.getContentText(); });
}

bool ClsXml::appendContentTo(orvane::StringBuffer &out)
{
    return withTree(false, [&](TreeNode &t) { return t.appendDecodedContentTo(out); });
}

bool ClsXml::getContentSb(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    return appendContentTo(out);
}

bool ClsXml::getContentX(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    return appendContentTo(out.getUtf8SbRw());
}

int ClsXml::getContentInt()
{
    return withTree(0, [&](TreeNode &t) { return t.getContentInt(); });
}

bool ClsXml::setContent(const char *text)
{
    return withTree(false, [&](TreeNode &t) { return t.setContent(text); });
}

bool ClsXml::contentMatches(const char *text)
{
    return withTree(false, [&](TreeNode &t) { return t.contentEquals(text ? text : "", true); });
}

const char *ClsXml::getTagPtr()
{
    return withTree("", [&](TreeNode &t) { return t.getTag(); });
}

bool ClsXml::setTag(const char *tag)
{
    return withTree(false, [&](TreeNode &t) { return t.setTag(tag); });
}

bool ClsXml::documentCutShort()
{
    return withTree(false, [](TreeNode &t) {
        TreeInfo *info = t.getInfo();
        return info && info->isValid() && info->cutShort();
    });
}

bool ClsXml::tagEquals(const char *text)
{
    return withTree(false, [&](TreeNode &t) { return t.tagEquals(text); });
}

bool ClsXml::tagMatches(const char *pattern, bool ignoreCase)
{
    return withTree(false, [&](TreeNode &t) { return t.tagMatches(pattern, ignoreCase); });
}

// ---------------------------------------------------------------- children

int ClsXml::numChildren()
{
    return withTree(0, [&](TreeNode &t) { return t.numChildren(); });
}

bool ClsXml::hasChildWithTag(const char *pattern)
{
    return withTree(false, [&](TreeNode &t) { return t.hasChildWithTag(pattern); });
}

// The split rule: "...]" names an element (empty tag part); "parent|tag" names a parent and a
// tag part; otherwise the handle's element is the parent of the tag part.
TreeNode *ClsXml::splitRuleParent(const char *text, orvane::StringBuffer &tagPart, LogBase &log)
{
    orvane::StringBuffer t;
    trimmed(text, t);
    tagPart.clear();
    if (t.lastChar() == ']')
        return findChildNode(t.getString(), log);
    const char *bar = t.findLastChar('|');
    if (bar) {
        tagPart.append(bar + 1);
        orvane::StringBuffer parentPath;
        parentPath.appendN(t.getString(), (uint32_t)(bar - t.getString()));
        return findChildNode(parentPath.getString(), log);
    }
    tagPart.appendSb(t);
    return m_tree;
}

int ClsXml::numChildrenHavingTag(const char *text)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet() || !text)
        return 0;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer tagPart;
    TreeNode *parent = splitRuleParent(text, tagPart, m_log);
    if (!parent)
        return 0;
    return tagPart.length() ? parent->numChildrenWithTag(tagPart.getString()) : 1;
}

ClsXml *ClsXml::getChildWithAttr(const char *text, const char *namePattern, const char *valuePattern)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet() || !text)
        return nullptr;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer tagPart;
    LogNull quiet;
    TreeNode *parent = splitRuleParent(text, tagPart, quiet);
    if (!parent)
        return nullptr;
    TreeNode *found;
    if (tagPart.length())
        found = parent->findChildWithAttrMatch(tagPart.getString(), namePattern, valuePattern);
    else
        found = parent->hasAttrWithValue(namePattern, valuePattern) ? parent : nullptr;
    return found ? createFromNode(found) : nullptr;
}

bool ClsXml::getChildContent(const char *tagPattern, orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    TreeNode *child = m_tree->findChildWithTag(tagPattern);
    if (!child)
        return false;
    return child->takeContent(out);
}

bool ClsXml::getChildContentByPath(const char *path, orvane::StringBuffer &out, bool append)
{
    CritSecExitor cs(this);
    if (!append)
        out.clear();
    if (!checkTreeQuiet() || !path)
        return false;
    CritSecExitor doc(docLock(m_tree));
    LogNull quiet;
    orvane::StringBuffer unused;
    TreeNode *n = navigatePath(path, false, false, unused, quiet);
    return n && n->appendDecodedContentTo(out);
}

bool ClsXml::updateChildContent(const char *path, const char *text)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet() || !path)
        return false;
    CritSecExitor doc(docLock(m_tree));
    LogNull quiet;
    orvane::StringBuffer unused;
    TreeNode *n = navigatePath(path, false, true, unused, quiet);
    return n && n->setContent(text);
}

TreeNode *ClsXml::createChildAtPath(const char *tagOrPath, const char *content, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet() || !tagOrPath)
        return nullptr;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer t;
    trimmed(tagOrPath, t);
    // SPACE is ASCII, so a byte-wise replacement leaves UTF-8 sequences intact.
    t.replaceChar(' ', '_');
    if (!content)
        content = "";
    const char *bar = t.findLastChar('|');
    if (!bar)
        return TreeNode::addChild(m_tree, t.getString(), content);
    orvane::StringBuffer parentPath, unused;
    parentPath.appendN(t.getString(), (uint32_t)(bar - t.getString()));
    TreeNode *parent = navigatePath(parentPath.getString(), false, true, unused, log);
    if (!parent)
        return nullptr;
    return TreeNode::addChild(parent, bar + 1, content);
}

bool ClsXml::addNewChild(const char *tagOrPath, const char *content)
{
    CritSecExitor cs(this);
    return createChildAtPath(tagOrPath, content, m_log) != nullptr;
}

ClsXml *ClsXml::newChild(const char *tagOrPath, const char *content, LogBase *log)
{
    CritSecExitor cs(this);
    LogNull quiet;
    TreeNode *n = createChildAtPath(tagOrPath, content, log ? *log : quiet);
    if (!n)
        return nullptr;
    CritSecExitor doc(docLock(n));
    return createFromNode(n);
}

// ---------------------------------------------------------------- attributes

bool ClsXml::addAttribute(const char *name, const char *value)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer n;
    trimmed(name, n);
    if (!value)
        value = "";
    m_tree->addAttributeSb(n, value, (uint32_t)std::strlen(value), false, false);
    return true;
}

bool ClsXml::getAttrValue(const char *name, orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer n;
    trimmed(name, n);
    return m_tree->getAttrValue(n.getString(), out);
}

int ClsXml::getAttrValueInt(const char *name)
{
    orvane::StringBuffer v;
    if (!getAttrValue(name, v))
        return 0;
    return v.intValue();
}

bool ClsXml::hasAttrWithValue(const char *name, const char *value)
{
    return withTree(false, [&](TreeNode &t) { return t.hasAttrWithValue(name, value); });
}

bool ClsXml::getChildAttrValue(const char *tagPattern, const char *attrName, orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!tagPattern || !attrName || !checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    TreeNode *child = m_tree->findChildWithTag(tagPattern);
    return child && child->getAttrValue(attrName, out);
}

bool ClsXml::removeAttribute(const char *name)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer n;
    trimmed(name, n);
    m_tree->removeAttribute(n.getString());
    return true;
}

bool ClsXml::updateAttribute(const char *name, const char *value, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTree(log) || !name)
        return false;
    CritSecExitor doc(docLock(m_tree));
    if (!value)
        value = "";
    return m_tree->updateAttribute(name, (uint32_t)std::strlen(name), value, (uint32_t)std::strlen(value), false,
                                   false);
}

bool ClsXml::updateAttributeInt(const char *name, int value, LogBase &log)
{
    orvane::StringBuffer v;
    v.appendInt(value);
    return updateAttribute(name, v.getString(), log);
}

bool ClsXml::updateAttrAt(const char *path, bool autoCreate, const char *name, const char *value, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTree(log) || !name || !path)
        return false;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer unused;
    TreeNode *n = navigatePath(path, false, autoCreate, unused, log);
    if (!n || !n->isValid())
        return false;
    if (!value)
        value = "";
    return n->updateAttribute(name, (uint32_t)std::strlen(name), value, (uint32_t)std::strlen(value), false, false);
}

bool ClsXml::updateAttrAtQuiet(const char *path, bool autoCreate, const char *name, const char *value)
{
    LogNull quiet;
    return updateAttrAt(path, autoCreate, name, value, quiet);
}

// ---------------------------------------------------------------- search

bool ClsXml::SearchForContent2(ClsXml *after, XString &tag, XString &contentPattern)
{
    return withTreeLogged("SearchForContent2", false, [&](TreeNode &node) {
        orvane::StringBuffer t;
        trimmed(tag.getUtf8(), t);
        // The other handle's position is read without its object lock: handles never take each
        // other's object locks; its node is guarded by the document lock held here.
        TreeNode *afterNode = after ? after->m_tree : nullptr;
        return moveTo(node.searchForContent(afterNode, t.getString(), contentPattern.getUtf8()));
    });
}

ClsXml *ClsXml::searchForTag(ClsXml *after, const char *tagPattern)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet() || !tagPattern)
        return nullptr;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer t;
    trimmed(tagPattern, t);
    TreeNode *afterNode = after ? after->m_tree : nullptr;
    TreeNode *n = m_tree->searchForTag(afterNode, t.getString());
    return n ? createFromNode(n) : nullptr;
}

// ---------------------------------------------------------------- load and save

bool ClsXml::LoadXml(XString &text)
{
    ClsMethodScope scope(*this, "LoadXml");
    // The parser reads the text where it stands: the string's own UTF-8 view, not a copy of it.
    return loadXml(text.getUtf8Sb(), true, m_log);
}

bool ClsXml::loadXml(const orvane::StringBuffer &text, bool trimContent, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTree(log))
        return false;
    if (!text.containsChar('<') && text.length() <= kMaxFileNameText && text.endsWithNoCase(".xml"))
        return loadXmlFile(text.getString(), trimContent, log);
    TreeNode *root = TreeNode::parseXmlString(text, log, trimContent, false, false);
    if (!root)
        return false;
    adoptNewRoot(root);
    return true;
}

bool ClsXml::LoadXmlFile2(XString &path, bool trimContent)
{
    ClsMethodScope scope(*this, "LoadXmlFile2");
    m_log.logDataX("path", path);
    const bool ok = loadXmlFile(path.getUtf8(), trimContent, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::loadXmlFile(const char *path, bool trimContent, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTree(log))
        return false;
    orvane::StringBuffer p;
    trimmed(path, p);
    TreeNode *root = TreeNode::parseXmlFile(p.getString(), log, trimContent, false, false);
    if (!root)
        return false;
    adoptNewRoot(root);
    return true;
}

bool ClsXml::GetXml(XString &out)
{
    ClsMethodScope scope(*this, "GetXml");
    out.clear();
    if (!checkTree(m_log))
        return false;
    return getXmlSb(m_tree->getCompact(), out.getUtf8SbRw());
}

bool ClsXml::getXmlSb(bool compact, orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    if (!checkTreeQuiet())
        return false;
    CritSecExitor doc(docLock(m_tree));
    if (m_tree->root() == m_tree)
        m_tree->setDefaultEncoding("utf-8");
    m_tree->serialize(compact, out, 0, 0, !m_emitXmlDecl);
    return true;
}

bool ClsXml::SaveXml(XString &path)
{
    ClsMethodScope scope(*this, "SaveXml");
    return saveXmlFile(path, m_log);
}

bool ClsXml::saveXmlFile(XString &path, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkTree(log))
        return false;
    CritSecExitor doc(docLock(m_tree));
    orvane::StringBuffer p;
    trimmed(path.getUtf8(), p);

    orvane::StringBuffer encoding;
    bool found = false;
    m_tree->getDeclEncoding(encoding, found);
    if (!found) {
        m_tree->setDeclEncoding("utf-8");
        encoding.setString("utf-8");
    }
    const bool utf8 = encoding.equalsNoCase("utf-8");
    const bool bom = m_tree->getEmitBom();
    orvane::StringBuffer text;
    if (utf8 && bom)
        text.append("\xEF\xBB\xBF");
    m_tree->serialize(m_tree->getCompact(), text, 0, 0, !m_emitXmlDecl);
    if (utf8)
        return writeEntireFileUtf8(p.getString(), reinterpret_cast<const unsigned char *>(text.getString()),
                                   text.length(), log);

    DataBuffer bytes;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(text.getString());
    // A file that silently lost characters would be written as a success: refuse it instead.
    if (!convertXmlFromUtf8(encoding, src, text.length(), bom, bytes, log)) {
        log.logError("Failed to convert XML to the declared encoding.");
        log.logDataSb("encoding", encoding);
        return false;
    }
    return writeEntireFileUtf8(p.getString(), bytes.getData(), bytes.getSize(), log);
}
