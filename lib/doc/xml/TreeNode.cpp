// XML tree: node creation, tags, content, attributes, child links, detaching, breadth-first
// searches, handle counts and the freeing of whole documents. Walks over a subtree follow the
// parent and sibling links, so they need neither recursion nor memory.
#include "doc/xml/TreeNode.h"

#include <cstring>
#include <new>

#include "doc/xml/XmlNodePool.h"
#include "doc/xml/XmlQueue.h"
#include "doc/xml/XmlText.h"
#include "foundation/AsciiChar.h"
#include "foundation/PlainString.h"

namespace {

inline TreeNode *slot(const ExtPtrArray *a, int i) { return static_cast<TreeNode *>(a->m_slots[i]); }

}  // namespace

// ---------------------------------------------------------------- creation and lifetime

TreeNode::TreeNode() { m_tag.inl[0] = 0; }

TreeNode::~TreeNode()
{
    freeHeapTag();
    if (m_content)
        orvane::StringBuffer::deleteSb(m_content);
    m_content = nullptr;
    delete m_attributes;
    m_attributes = nullptr;
    if (m_children) {
        // Children are owned by the document, never by their parent's array.
        m_children->m_ownsObjects = false;
        delete m_children;
        m_children = nullptr;
    }
    m_parent = m_next = m_prev = nullptr;
    m_info = nullptr;
    m_handleCount = 0;
    clearTag(m_validity);
    m_validity = kXmlDead;
}

void TreeNode::freeHeapTag()
{
    if (!m_tagInline) {
        delete[] m_tag.heap;
        m_tagInline = 1;
        m_tag.inl[0] = 0;
    }
}

TreeNode *TreeNode::createNew()
{
    void *p = xmlNodePool().allocate();
    return p ? ::new (p) TreeNode() : nullptr;
}

TreeNode *TreeNode::createRoot(const char *tag)
{
    TreeNode *node = createNew();
    if (!node)
        return nullptr;
    TreeInfo *info = TreeInfo::createNew();
    if (!info || !node->setTag(tag)) {
        delete info;
        delete node;
        return nullptr;
    }
    info->m_root = node;
    node->m_info = info;
    return node;
}

TreeNode *TreeNode::createRootWithContent(const char *tag, const char *content)
{
    TreeNode *node = createRoot(tag);
    if (node && !node->setContent(content)) {
        delete node->m_info;  // frees the node with it
        return nullptr;
    }
    return node;
}

TreeInfo *TreeInfo::createNew()
{
    TreeInfo *info = new (std::nothrow) TreeInfo();
    if (info)
        info->m_styleSheets.m_ownsObjects = true;
    return info;
}

TreeInfo::~TreeInfo()
{
    // Post-order walk along the links: descend to a leaf, delete it, go on with its next
    // sibling, or climb to the parent once the last child is gone. No recursion, no memory.
    NodePool::Batch batch(&xmlNodePool());
    TreeNode *top = m_root;
    TreeNode *n = (top && top->isValid()) ? top : nullptr;
    while (n) {
        while (n->m_children && n->m_children->m_size > 0 && slot(n->m_children, 0) &&
               slot(n->m_children, 0)->isValid())
            n = slot(n->m_children, 0);
        TreeNode *next = n == top ? nullptr : n->m_next;
        TreeNode *par = n == top ? nullptr : n->m_parent;
        delete n;
        if (next && next->isValid()) {
            n = next;
        } else if (par && par->isValid()) {
            par->m_children->m_ownsObjects = false;
            delete par->m_children;
            par->m_children = nullptr;
            n = par;
        } else {
            n = nullptr;
        }
    }
    clearTag(m_validity);
    m_validity = kXmlDead;
    m_root = nullptr;
    m_doctype.clear();
    m_procInstructions.clear();
    m_styleSheets.removeAllSbs();
}

const char *TreeInfo::styleSheet(int i) const
{
    orvane::StringBuffer *sb = m_styleSheets.sbAt(i);
    return sb ? sb->getString() : nullptr;
}

// ---------------------------------------------------------------- document

TreeNode *TreeNode::root() const
{
    TreeInfo *info = getInfo();
    return (info && info->isValid()) ? info->m_root : nullptr;
}

int TreeNode::treeHandleCount() const
{
    TreeInfo *info = getInfo();
    return (info && info->isValid()) ? info->m_handleCount : 0;
}

bool TreeNode::getEmitBom() const
{
    TreeInfo *info = getInfo();
    return info && info->isValid() && info->m_emitBom;
}

void TreeNode::setEmitBom(bool on)
{
    TreeInfo *info = getInfo();
    if (info && info->isValid())
        info->m_emitBom = on ? 1 : 0;
}

bool TreeNode::getCompact() const
{
    TreeInfo *info = getInfo();
    return info && info->isValid() && info->m_compact;
}

void TreeNode::setCompact(bool on)
{
    TreeInfo *info = getInfo();
    if (info && info->isValid())
        info->m_compact = on ? 1 : 0;
}

// ---------------------------------------------------------------- tag

bool TreeNode::setTag(const char *tag)
{
    if (!isValid())
        return false;
    if (!tag)
        tag = "";
    const uint32_t n = (uint32_t)std::strlen(tag);
    char *dst;
    if (n <= kInlineTagMax) {
        freeHeapTag();
        dst = m_tag.inl;
    } else {
        char *heap = new (std::nothrow) char[n + 1];
        if (!heap)
            return false;
        freeHeapTag();
        m_tag.heap = heap;
        m_tagInline = 0;
        dst = heap;
    }
    uint32_t w = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (xmltext::isTagChar((unsigned char)tag[i]))
            dst[w++] = tag[i];
    dst[w] = 0;
    return true;
}

const char *TreeNode::getTag() const
{
    if (!isValid())
        return nullptr;
    return m_tagInline ? m_tag.inl : m_tag.heap;
}

bool TreeNode::tagEquals(const char *text) const
{
    const char *tag = getTag();
    return tag && std::strcmp(tag, text ? text : "") == 0;
}

bool TreeNode::tagMatches(const char *pattern, bool ignoreCase) const
{
    const char *tag = getTag();
    if (!tag || !pattern)
        return false;
    auto same = [ignoreCase](const char *a, const char *b) {
        return ignoreCase ? asciiEqualsNoCase(a, b) : std::strcmp(a, b) == 0;
    };
    if (pattern[0] == '*' && pattern[1] == ':') {
        const char *local = pattern + 2;
        if (same(tag, local))
            return true;
        const char *colon = std::strchr(tag, ':');
        return colon && same(colon + 1, local);
    }
    return same(tag, pattern);
}

// ---------------------------------------------------------------- content

bool TreeNode::setContent(const char *text)
{
    if (!isValid())
        return false;
    if (!text) {
        if (m_content)
            m_content->clear();
        return true;
    }
    if (!m_content) {
        m_content = XmlPooledText::createNew();
        if (!m_content)
            return false;
    } else {
        // Replaced content may be a secret (a password masked before the tree is logged).
        m_content->secureClear();
    }
    const uint32_t n = (uint32_t)std::strlen(text);
    return m_cdata ? m_content->appendN(text, n) : xmltext::appendEscaped(*m_content, text, n);
}

bool TreeNode::appendDecodedContentTo(orvane::StringBuffer &out) const
{
    if (!isValid())
        return false;
    if (!m_content || m_content->length() == 0)
        return true;
    const uint32_t start = out.length();
    if (!out.appendSb(*m_content))
        return false;
    if (!m_cdata)
        xmltext::decodeFrom(out, start);
    return true;
}

bool TreeNode::appendContentTo(orvane::StringBuffer &out) const
{
    if (!isValid())
        return false;
    if (!m_content || m_content->length() == 0)
        return true;
    return out.appendSb(*m_content);
}

const char *TreeNode::getContentText() const
{
    if (!isValid() || !m_content)
        return "";
    return m_content->getString();
}

int TreeNode::getContentInt() const { return (isValid() && m_content) ? m_content->intValue() : 0; }

bool TreeNode::hasContent() const { return isValid() && m_content && m_content->length() > 0; }

bool TreeNode::takeContent(orvane::StringBuffer &out)
{
    if (!isValid())
        return false;
    if (!m_content || m_content->length() == 0)
        return true;
    const bool ok = out.appendSb(*m_content);
    m_content->secureClear();
    return ok;
}

// The form a caller's text is compared in: escaped like stored text unless this is CDATA.
bool TreeNode::contentTestForm(const char *text, orvane::StringBuffer &escaped, const char *&use) const
{
    use = text ? text : "";
    if (!m_cdata && xmltext::hasSpecial(use)) {
        if (!xmltext::appendEscaped(escaped, use, (uint32_t)std::strlen(use)))
            return false;
        use = escaped.getString();
    }
    return true;
}

bool TreeNode::contentEquals(const char *text, bool caseSensitive) const
{
    if (!isValid())
        return false;
    if (!m_content || m_content->length() == 0)
        return !text || !*text;
    orvane::StringBuffer escaped;
    const char *use;
    if (!contentTestForm(text, escaped, use))
        return false;
    return caseSensitive ? m_content->equals(use) : m_content->equalsNoCase(use);
}

bool TreeNode::contentMatches(const char *pattern, bool caseSensitive) const
{
    if (!isValid() || !m_content)
        return false;
    orvane::StringBuffer escaped;
    const char *use;
    if (!contentTestForm(pattern, escaped, use))
        return false;
    return wildcardMatch(m_content->getString(), use, caseSensitive);
}

// ---------------------------------------------------------------- attributes

bool TreeNode::addAttributeSb(orvane::StringBuffer &name, const char *value, uint32_t valueLen, bool replaceSameName,
                              bool lowerCaseNames)
{
    if (!isValid())
        return false;
    xmltext::filterAttrName(name);
    if (name.length() == 0)
        return true;  // nothing of the name is left to write; as AttributeSet drops empty names
    if (!m_attributes) {
        m_attributes = AttributeSet::createNew();
        if (!m_attributes)
            return false;
        m_attributes->setReplaceSameName(replaceSameName);
        m_attributes->setLowerCaseNames(lowerCaseNames);
    }
    return m_attributes->addAttributeSb(name, value, valueLen);
}

bool TreeNode::updateAttribute(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen,
                               bool replaceSameName, bool lowerCaseNames)
{
    if (!isValid())
        return false;
    if (!m_attributes) {
        m_attributes = AttributeSet::createNew();
        if (!m_attributes)
            return false;
        m_attributes->setReplaceSameName(replaceSameName);
        m_attributes->setLowerCaseNames(lowerCaseNames);
    }
    // The name is filtered as for adding, so no name can write markup of its own.
    orvane::StringBuffer key;
    key.appendN(name, nameLen);
    xmltext::filterAttrName(key);
    if (key.length() == 0)
        return true;
    m_attributes->removeAttribute(key.getString());
    return m_attributes->addAttribute(key.getString(), key.length(), value, valueLen);
}

bool TreeNode::getAttrValue(const char *name, orvane::StringBuffer &out) const
{
    if (!isValid() || !m_attributes) {
        out.clear();
        return false;
    }
    return m_attributes->getAttribute(name, out);
}

bool TreeNode::hasAttrWithValue(const char *name, const char *value) const
{
    return isValid() && m_attributes && m_attributes->hasAttrWithValue(name, value);
}

bool TreeNode::removeAttribute(const char *name)
{
    return isValid() && m_attributes && m_attributes->removeAttribute(name);
}

// ---------------------------------------------------------------- children

TreeNode *TreeNode::getChild(int index) const
{
    if (!isValid() || !m_children)
        return nullptr;
    return static_cast<TreeNode *>(m_children->elementAt(index));
}

int TreeNode::numChildren() const { return (isValid() && m_children) ? m_children->getSize() : 0; }

void TreeNode::setInfoBelow(TreeInfo *info)
{
    // Pre-order walk of this subtree along the links.
    TreeNode *n = this;
    while (n && n->isValid()) {
        n->m_info = info;
        if (n->m_children && n->m_children->m_size > 0) {
            n = slot(n->m_children, 0);
            continue;
        }
        while (n != this && !n->m_next)
            n = n->m_parent;
        if (n == this)
            break;
        n = n->m_next;
    }
}

bool TreeNode::insertChild(TreeNode *parent, int index, TreeNode *child, int handleIncrement)
{
    if (!child || child == parent || !parent || !parent->isValid() || !child->isValid() || child->m_info ||
        child->m_parent)
        return false;
    if (!parent->m_children) {
        parent->m_children = XmlPooledList::createNew();
        if (!parent->m_children)
            return false;
    }
    ExtPtrArray *kids = parent->m_children;
    const int count = kids->m_size;
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    if (!kids->insertAt(index, child))
        return false;
    TreeNode *left = index >= 1 ? slot(kids, index - 1) : nullptr;
    TreeNode *right = index + 1 < kids->m_size ? slot(kids, index + 1) : nullptr;
    child->m_prev = left;
    child->m_next = right;
    if (left)
        left->m_next = child;
    if (right)
        right->m_prev = child;
    child->m_parent = parent;
    TreeInfo *info = parent->m_info;
    if (child->m_children)
        child->setInfoBelow(info);
    else
        child->m_info = info;
    if (info && info->isValid())
        info->m_handleCount += handleIncrement;
    return true;
}

bool TreeNode::appendChild(TreeNode *child)
{
    if (!isValid() || !child || child->m_info)
        return false;
    return insertChild(this, m_children ? m_children->m_size : 0, child, 0);
}

TreeNode *TreeNode::addChild(TreeNode *parent, const char *tag, const char *content)
{
    if (!tag)
        return nullptr;
    const char *comma = std::strchr(tag, ',');
    const char *newTag = comma ? comma + 1 : tag;
    if (!parent)
        return createRootWithContent(newTag, content);
    if (!parent->isValid())
        return nullptr;
    TreeNode *node = createNew();
    if (!node)
        return nullptr;
    if (!node->setTag(newTag) || !node->setContent(content)) {
        delete node;
        return nullptr;
    }
    int index = parent->numChildren();
    if (comma) {
        orvane::StringBuffer rule;
        rule.appendN(tag, (uint32_t)(comma - tag));
        if (rule.equals("*")) {
            index = 0;
        } else {
            const int count = parent->numChildren();
            for (int i = 0; i < count; ++i) {
                TreeNode *c = parent->getChild(i);
                if (c && c->tagMatches(rule.getString(), false)) {
                    index = i + 1;
                    break;
                }
            }
        }
    }
    if (!insertChild(parent, index, node, 0)) {
        delete node;
        return nullptr;
    }
    return node;
}

TreeInfo *TreeNode::detach(bool freeWhenNoHandles)
{
    if (!isValid() || !m_parent)
        return nullptr;
    TreeInfo *old = m_info;
    const bool oldValid = old && old->isValid();
    TreeInfo *fresh = TreeInfo::createNew();
    if (!fresh)
        return nullptr;
    if (oldValid)
        old->enterCriticalSection();
    TreeNode *par = m_parent;
    ExtPtrArray *kids = par->m_children;
    int index = -1;
    for (int i = 0; kids && i < kids->m_size; ++i)
        if (slot(kids, i) == this) {
            index = i;
            break;
        }
    if (index < 0) {
        if (oldValid)
            old->leaveCriticalSection();
        delete fresh;
        return nullptr;
    }
    if (m_prev)
        m_prev->m_next = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    kids->removeAt(index);
    if (kids->m_size == 0) {
        kids->m_ownsObjects = false;
        delete kids;
        par->m_children = nullptr;
    }
    m_prev = m_next = m_parent = nullptr;
    const int moved = subtreeHandleCount();
    fresh->m_root = this;
    fresh->m_handleCount = moved;
    setInfoBelow(fresh);
    if (oldValid)
        old->leaveCriticalSection();
    if (!oldValid)
        return nullptr;
    old->m_handleCount = moved > old->m_handleCount ? 0 : old->m_handleCount - moved;
    if (freeWhenNoHandles && old->m_handleCount == 0) {
        delete old;
        return nullptr;
    }
    return old;
}

TreeNode *TreeNode::nthChildWithTag(int n, const char *pattern) const
{
    if (!isValid() || !m_children || !pattern)
        return nullptr;
    const int count = m_children->m_size;
    for (int i = 0; i < count; ++i) {
        TreeNode *c = slot(m_children, i);
        if (c && c->tagMatches(pattern, false) && n-- == 0)
            return c;
    }
    return nullptr;
}

int TreeNode::numChildrenWithTag(const char *pattern) const
{
    if (!isValid() || !m_children || !pattern)
        return 0;
    int found = 0;
    for (int i = 0; i < m_children->m_size; ++i) {
        TreeNode *c = slot(m_children, i);
        if (c && c->tagMatches(pattern, false))
            ++found;
    }
    return found;
}

TreeNode *TreeNode::findChildWithAttrMatch(const char *tagPattern, const char *namePattern,
                                           const char *valuePattern) const
{
    if (!isValid() || !m_children)
        return nullptr;
    for (int i = 0; i < m_children->m_size; ++i) {
        TreeNode *c = slot(m_children, i);
        if (c && c->tagMatches(tagPattern, false) && c->m_attributes &&
            c->m_attributes->matchAttribute(namePattern, true, valuePattern))
            return c;
    }
    return nullptr;
}

TreeNode *TreeNode::childWithContent(int n, const char *text) const
{
    if (!isValid() || !m_children)
        return nullptr;
    if (!text)
        text = "";
    for (int i = 0; i < m_children->m_size; ++i) {
        TreeNode *c = slot(m_children, i);
        if (!c || !c->isValid())
            continue;
        bool equal;
        if (!c->m_content || c->m_content->length() == 0) {
            equal = *text == 0;
        } else {
            orvane::StringBuffer escaped;
            const char *use;
            equal = c->contentTestForm(text, escaped, use) && c->m_content->equals(use);
        }
        if (equal && n-- == 0)
            return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------- searches

TreeNode *TreeNode::breadthFirst(TreeNode *after, Visit test, void *ctx)
{
    if (!isValid())
        return nullptr;
    _ovQueue toTest;  // nodes still to be tested, in visiting order
    _ovQueue expanded;  // tested nodes whose children are not queued yet
    if (!toTest.push(this))
        return nullptr;
    bool testing = after == nullptr;
    for (;;) {
        if (!toTest.hasObjects()) {
            TreeNode *w = static_cast<TreeNode *>(expanded.pop());
            if (!w)
                return nullptr;
            if (w->isValid() && w->m_children)
                for (int i = 0; i < w->m_children->m_size; ++i)
                    if (!toTest.push(slot(w->m_children, i)))
                        return nullptr;
            continue;
        }
        TreeNode *n = static_cast<TreeNode *>(toTest.pop());
        if (!n || !n->isValid())
            continue;
        if (testing && test(n, ctx))
            return n;
        if (n == after)
            testing = true;
        if (n->m_children && !expanded.push(n))
            return nullptr;
    }
}

TreeNode *TreeNode::searchForTag(TreeNode *after, const char *pattern)
{
    if (!pattern)
        return nullptr;
    return breadthFirst(
        after, [](TreeNode *n, void *p) { return n->tagMatches(static_cast<const char *>(p), false); },
        const_cast<char *>(pattern));
}

TreeNode *TreeNode::searchForContent(TreeNode *after, const char *tag, const char *contentPattern)
{
    struct Ctx {
        const char *tag;
        const char *pattern;
    } ctx{tag ? tag : "", contentPattern ? contentPattern : ""};
    return breadthFirst(
        after,
        [](TreeNode *n, void *p) {
            const Ctx *c = static_cast<const Ctx *>(p);
            return n->m_content && n->tagEquals(c->tag) && n->contentMatches(c->pattern, true);
        },
        &ctx);
}

TreeNode *TreeNode::searchForAttribute(TreeNode *after, const char *tagPattern, const char *namePattern,
                                       bool caseSensitive, const char *valuePattern)
{
    if (!tagPattern)
        return nullptr;
    struct Ctx {
        const char *tag;
        const char *name;
        bool cs;
        const char *value;
    } ctx{tagPattern, namePattern, caseSensitive, valuePattern};
    return breadthFirst(
        after,
        [](TreeNode *n, void *p) {
            const Ctx *c = static_cast<const Ctx *>(p);
            return n->m_attributes && n->tagMatches(c->tag, false) &&
                   n->m_attributes->matchAttribute(c->name, c->cs, c->value);
        },
        &ctx);
}

// ---------------------------------------------------------------- handle counts

bool TreeNode::incRefCount()
{
    if (!isValid())
        return false;
    ++m_handleCount;
    if (m_info && m_info->isValid()) {
        ++m_info->m_handleCount;
        return true;
    }
    return false;
}

bool TreeNode::decRefCount()
{
    if (!isValid())
        return false;
    bool ok = true;
    if (m_handleCount > 0)
        --m_handleCount;
    else
        ok = false;
    if (m_info && m_info->isValid()) {
        if (m_info->m_handleCount > 0)
            --m_info->m_handleCount;
        else
            ok = false;
    } else {
        ok = false;
    }
    return ok;
}

int TreeNode::subtreeHandleCount() const
{
    if (!isValid())
        return 0;
    int total = 0;
    const TreeNode *n = this;
    while (n && n->isValid()) {
        total += (int)n->m_handleCount;
        if (n->m_children && n->m_children->m_size > 0) {
            n = slot(n->m_children, 0);
            continue;
        }
        while (n != this && !n->m_next)
            n = n->m_parent;
        if (n == this)
            break;
        n = n->m_next;
    }
    return total;
}
