// XML tree: node creation, tags, content, attributes, child links, detaching, breadth-first
// searches, handle counts and the freeing of whole documents. Walks over a subtree follow the
// parent and sibling links, so they need neither recursion nor memory.
#include "doc/xml/TreeNode.h"

#include <cstring>
#include <new>

#include "doc/xml/XmlQueue.h"
#include "doc/xml/XmlText.h"
#include "foundation/AsciiChar.h"
#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"

// The content of an element that has one but never held a byte; never written (capacity 0).
char TreeNode::s_noText[1] = {0};

// ---------------------------------------------------------------- creation and lifetime

TreeNode::~TreeNode()
{
    clearTag(m_validity);
    m_validity = kXmlDead;
}

void TreeNode::operator delete(TreeNode *p, std::destroying_delete_t)
{
    if (!p)
        return;
    // An element of a document is freed with its document's arenas; a loose one owns its arena.
    XmlArena *own = p->m_info ? nullptr : p->m_looseArena;
    p->~TreeNode();
    if (own)
        own->release();
}

TreeNode *TreeNode::createNew()
{
    XmlArena *arena = XmlArena::createNew();
    if (!arena)
        return nullptr;
    void *p = arena->allocate(sizeof(TreeNode));
    if (!p) {
        arena->release();
        return nullptr;
    }
    TreeNode *node = ::new (p) TreeNode();
    node->m_looseArena = arena;
    return node;
}

XmlArena *TreeNode::arena() const { return m_info ? m_info->m_arena : m_looseArena; }

TreeNode *TreeNode::createRoot(const char *tag)
{
    TreeInfo *info = TreeInfo::createNew();
    if (!info)
        return nullptr;
    TreeNode *node = createIn(info);
    if (!node) {
        delete info;
        return nullptr;
    }
    info->m_root = node;
    node->m_info = info;
    if (!node->setTag(tag)) {
        delete info;
        return nullptr;
    }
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
    if (!info)
        return nullptr;
    info->m_styleSheets.m_ownsObjects = true;
    info->m_arena = XmlArena::createNew();
    if (!info->m_arena || !info->m_arenas.adopt(info->m_arena)) {
        if (info->m_arena)
            info->m_arena->release();
        info->m_arena = nullptr;
        delete info;
        return nullptr;
    }
    return info;
}

TreeInfo::~TreeInfo()
{
    // The elements go with the arenas (m_arenas) once no other document holds pieces of them:
    // no walk over the tree.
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
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        kept += xmltext::isTagChar((unsigned char)tag[i]);
    char *dst = nullptr;
    if (kept) {
        XmlArena *a = arena();
        dst = a ? static_cast<char *>(a->allocate(kept + 1)) : nullptr;
        if (!dst)
            return false;
        uint32_t w = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (xmltext::isTagChar((unsigned char)tag[i]))
                dst[w++] = tag[i];
        dst[w] = 0;
    }
    if (m_tagOwned)
        arena()->recycle(const_cast<char *>(m_tag), (uint32_t)std::strlen(m_tag) + 1);
    m_tag = dst ? dst : s_noText;
    m_tagOwned = dst ? 1 : 0;
    return true;
}

const char *TreeNode::getTag() const { return isValid() ? m_tag : nullptr; }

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

bool TreeNode::textReserve(uint32_t total)
{
    if (total < m_textCap)
        return true;
    XmlArena *a = arena();
    if (!a || total >= UINT32_MAX / 2)
        return false;
    uint32_t cap = m_textCap * 2;
    if (cap < total + 1)
        cap = total + 1;
    char *p = static_cast<char *>(a->allocate(cap));
    if (!p)
        return false;
    std::memcpy(p, m_text ? m_text : "", m_textLen);
    p[m_textLen] = 0;
    if (m_textCap)
        a->recycle(m_text, m_textCap);
    m_text = p;
    m_textCap = cap;
    return true;
}


void TreeNode::textClear(bool wipe)
{
    if (m_textCap) {
        if (wipe)
            secureWipe(m_text, m_textLen);
        m_text[0] = 0;
    }
    m_textLen = 0;
}

void TreeNode::textTrim()
{
    uint32_t end = m_textLen;
    while (end && isBlank((unsigned char)m_text[end - 1], BlankSet::SpaceTabCrLf))
        --end;
    uint32_t start = 0;
    while (start < end && isBlank((unsigned char)m_text[start], BlankSet::SpaceTabCrLf))
        ++start;
    if (start == 0 && end == m_textLen)
        return;
    std::memmove(m_text, m_text + start, end - start);
    m_textLen = end - start;
    m_text[m_textLen] = 0;
}

void TreeNode::textDrop()
{
    if (m_textCap)
        arena()->recycle(m_text, m_textCap);
    m_text = nullptr;
    m_textLen = m_textCap = 0;
}

bool TreeNode::setContent(const char *text)
{
    if (!isValid())
        return false;
    if (!text) {
        textClear(false);
        return true;
    }
    // Replaced content may be a secret (a password masked before the tree is logged).
    textClear(true);
    const uint32_t n = (uint32_t)std::strlen(text);
    if (m_cdata || !xmltext::hasSpecial(text))
        return textAppend(text, n);
    orvane::StringBuffer escaped;
    const bool ok = xmltext::appendEscaped(escaped, text, n) && textAppend(escaped.getString(), escaped.length());
    escaped.secureClear();
    return ok;
}

bool TreeNode::appendDecodedContentTo(orvane::StringBuffer &out) const
{
    if (!isValid())
        return false;
    if (m_textLen == 0)
        return true;
    const uint32_t start = out.length();
    if (!out.appendN(m_text, m_textLen))
        return false;
    if (!m_cdata)
        xmltext::decodeFrom(out, start);
    return true;
}

bool TreeNode::appendContentTo(orvane::StringBuffer &out) const
{
    if (!isValid())
        return false;
    return m_textLen == 0 || out.appendN(m_text, m_textLen);
}

const char *TreeNode::getContentText() const
{
    if (!isValid() || !m_text)
        return "";
    return m_text;
}

int TreeNode::getContentInt() const { return (isValid() && m_textLen) ? parseDecimalInt32(m_text) : 0; }

bool TreeNode::hasContent() const { return isValid() && m_textLen > 0; }

bool TreeNode::takeContent(orvane::StringBuffer &out)
{
    if (!isValid())
        return false;
    if (m_textLen == 0)
        return true;
    const bool ok = out.appendN(m_text, m_textLen);
    textClear(true);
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
    if (m_textLen == 0)
        return !text || !*text;
    orvane::StringBuffer escaped;
    const char *use;
    if (!contentTestForm(text, escaped, use))
        return false;
    return (caseSensitive ? cstrCompare(m_text, use) : cstrCompareNoCase(m_text, use)) == 0;
}

bool TreeNode::contentMatches(const char *pattern, bool caseSensitive) const
{
    if (!isValid() || !m_text)
        return false;
    orvane::StringBuffer escaped;
    const char *use;
    if (!contentTestForm(pattern, escaped, use))
        return false;
    return wildcardMatch(m_text, use, caseSensitive);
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
    AttributeSet *set = ensureAttributes(replaceSameName, lowerCaseNames);
    return set && set->addAttributeSb(name, value, valueLen);
}

bool TreeNode::updateAttribute(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen,
                               bool replaceSameName, bool lowerCaseNames)
{
    if (!isValid())
        return false;
    AttributeSet *set = ensureAttributes(replaceSameName, lowerCaseNames);
    if (!set)
        return false;
    // The name is filtered as for adding, so no name can write markup of its own.
    orvane::StringBuffer key;
    key.appendN(name, nameLen);
    xmltext::filterAttrName(key);
    if (key.length() == 0)
        return true;
    set->removeAttribute(key.getString());
    return set->addAttribute(key.getString(), key.length(), value, valueLen);
}

AttributeSet *TreeNode::ensureAttributes(bool replaceSameName, bool lowerCaseNames)
{
    XmlArena *a = arena();
    if (!a)
        return nullptr;
    if (!m_attributes) {
        m_attributes = AttributeSet::createIn(*a);
        if (!m_attributes)
            return nullptr;
        m_attributes->setReplaceSameName(replaceSameName);
        m_attributes->setLowerCaseNames(lowerCaseNames);
    }
    m_attributes->useArena(a);
    return m_attributes;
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
    return isValid() && m_attributes && m_attributes->removeAttribute(name);  // shrinks in place
}

// ---------------------------------------------------------------- children

TreeNode *TreeNode::getChild(int index) const
{
    if (!isValid() || index < 0 || (uint32_t)index >= m_numKids)
        return nullptr;
    return m_kids[index];
}

int TreeNode::numChildren() const { return isValid() ? (int)m_numKids : 0; }

bool TreeNode::growKids()
{
    XmlArena *a = arena();
    if (!a || m_kidCap >= (1u << 28))
        return false;
    const uint32_t cap = m_kidCap ? m_kidCap * 2 : 4;
    auto **kids = static_cast<TreeNode **>(a->allocate(cap * (uint32_t)sizeof(TreeNode *)));
    if (!kids)
        return false;
    if (m_numKids)
        std::memcpy(kids, m_kids, m_numKids * sizeof(TreeNode *));
    if (m_kidCap)
        a->recycle(m_kids, m_kidCap * (uint32_t)sizeof(TreeNode *));
    m_kids = kids;
    m_kidCap = cap;
    return true;
}

void TreeNode::dropKids()
{
    if (m_kidCap)
        arena()->recycle(m_kids, m_kidCap * (uint32_t)sizeof(TreeNode *));
    m_kids = nullptr;
    m_kidCap = m_numKids = 0;
}

void TreeNode::setInfoBelow(TreeInfo *info)
{
    // Pre-order walk of this subtree along the links.
    TreeNode *n = this;
    while (n && n->isValid()) {
        n->m_info = info;
        if (n->m_numKids) {
            n = n->m_kids[0];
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
    // Only a document takes elements in: its arenas keep what they hold alive. A linked element
    // always has a document, so one without is loose.
    if (!child || child == parent || !parent || !parent->isValid() || !child->isValid() || child->m_info ||
        !parent->m_info)
        return false;
    if (parent->m_numKids == parent->m_kidCap && !parent->growKids())
        return false;
    TreeInfo *info = parent->m_info;
    if (child->m_looseArena) {
        if (!info->m_arenas.adopt(child->m_looseArena))
            return false;
        child->m_looseArena = nullptr;
    }
    const int count = (int)parent->m_numKids;
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    TreeNode **kids = parent->m_kids;
    std::memmove(kids + index + 1, kids + index, (size_t)(count - index) * sizeof(TreeNode *));
    kids[index] = child;
    ++parent->m_numKids;
    TreeNode *left = index >= 1 ? kids[index - 1] : nullptr;
    TreeNode *right = index < count ? kids[index + 1] : nullptr;
    child->m_prev = left;
    child->m_next = right;
    if (left)
        left->m_next = child;
    if (right)
        right->m_prev = child;
    child->m_parent = parent;
    if (child->m_numKids)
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
    return insertChild(this, (int)m_numKids, child, 0);
}

TreeNode *TreeNode::addChild(TreeNode *parent, const char *tag, const char *content)
{
    if (!tag)
        return nullptr;
    const char *comma = std::strchr(tag, ',');
    const char *newTag = comma ? comma + 1 : tag;
    if (!parent)
        return createRootWithContent(newTag, content);
    if (!parent->isValid() || !parent->m_info)
        return nullptr;
    // Made in the parent's document (its pieces stay there if it cannot be linked).
    TreeNode *node = createIn(parent->m_info);
    if (!node)
        return nullptr;
    node->m_info = parent->m_info;  // while it takes its tag and content
    const bool made = node->setTag(newTag) && node->setContent(content);
    node->m_info = nullptr;
    if (!made)
        return nullptr;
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
    if (!insertChild(parent, index, node, 0))
        return nullptr;
    return node;
}

TreeInfo *TreeNode::detach(bool freeWhenNoHandles)
{
    if (!isValid() || !m_info || !m_parent)
        return nullptr;
    TreeInfo *old = m_info;
    const bool oldValid = old && old->isValid();
    TreeInfo *fresh = TreeInfo::createNew();
    if (!fresh)
        return nullptr;
    if (oldValid)
        old->enterCriticalSection();
    // The subtree keeps its pieces where they are: the new document references every arena the
    // old one does, so they live as long as either.
    if (!oldValid || !fresh->m_arenas.shareFrom(old->m_arenas)) {
        if (oldValid)
            old->leaveCriticalSection();
        delete fresh;
        return nullptr;
    }
    TreeNode *par = m_parent;
    int index = -1;
    for (uint32_t i = 0; i < par->m_numKids; ++i)
        if (par->m_kids[i] == this) {
            index = (int)i;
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
    std::memmove(par->m_kids + index, par->m_kids + index + 1, (par->m_numKids - (uint32_t)index - 1) * sizeof(TreeNode *));
    if (--par->m_numKids == 0)
        par->dropKids();
    m_prev = m_next = m_parent = nullptr;
    const int moved = subtreeHandleCount();
    fresh->m_root = this;
    fresh->m_handleCount = moved;
    setInfoBelow(fresh);
    old->leaveCriticalSection();
    old->m_handleCount = moved > old->m_handleCount ? 0 : old->m_handleCount - moved;
    if (freeWhenNoHandles && old->m_handleCount == 0) {
        delete old;
        return nullptr;
    }
    return old;
}

TreeNode *TreeNode::nthChildWithTag(int n, const char *pattern) const
{
    // A negative index names no child (and counting it down would overflow).
    if (!isValid() || !pattern || n < 0)
        return nullptr;
    for (uint32_t i = 0; i < m_numKids; ++i) {
        TreeNode *c = m_kids[i];
        if (c && c->tagMatches(pattern, false) && n-- == 0)
            return c;
    }
    return nullptr;
}

int TreeNode::numChildrenWithTag(const char *pattern) const
{
    if (!isValid() || !pattern)
        return 0;
    int found = 0;
    for (uint32_t i = 0; i < m_numKids; ++i) {
        TreeNode *c = m_kids[i];
        if (c && c->tagMatches(pattern, false))
            ++found;
    }
    return found;
}

TreeNode *TreeNode::findChildWithAttrMatch(const char *tagPattern, const char *namePattern,
                                           const char *valuePattern) const
{
    if (!isValid())
        return nullptr;
    for (uint32_t i = 0; i < m_numKids; ++i) {
        TreeNode *c = m_kids[i];
        if (c && c->tagMatches(tagPattern, false) && c->m_attributes &&
            c->m_attributes->matchAttribute(namePattern, true, valuePattern))
            return c;
    }
    return nullptr;
}

TreeNode *TreeNode::childWithContent(int n, const char *text) const
{
    if (!isValid() || n < 0)
        return nullptr;
    if (!text)
        text = "";
    for (uint32_t i = 0; i < m_numKids; ++i) {
        TreeNode *c = m_kids[i];
        if (!c || !c->isValid())
            continue;
        bool equal;
        if (c->m_textLen == 0) {
            equal = *text == 0;
        } else {
            orvane::StringBuffer escaped;
            const char *use;
            equal = c->contentTestForm(text, escaped, use) && cstrCompare(c->m_text, use) == 0;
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
            if (w->isValid())
                for (uint32_t i = 0; i < w->m_numKids; ++i)
                    if (!toTest.push(w->m_kids[i]))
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
        if (n->m_numKids && !expanded.push(n))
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
            return n->m_text && n->tagEquals(c->tag) && n->contentMatches(c->pattern, true);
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
        if (n->m_numKids) {
            n = n->m_kids[0];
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
