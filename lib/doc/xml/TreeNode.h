// The in-memory XML document: TreeNode (one element with its tag, one text content, attributes
// and children) and TreeInfo (the per-document record every node points to: root, declaration,
// instructions, DOCTYPE, handle count, the document lock and the arenas its elements live in).
// Every walk is iterative.
#pragma once
#include <cstdint>

#include <new>

#include "doc/xml/AttributeSet.h"
#include "doc/xml/XmlArena.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;
class TreeInfo;
class XmlParser;

constexpr uint8_t kXmlLive = 0xCE;
constexpr uint8_t kXmlDead = 0x31;

class TreeNode {
public:
    TreeNode() : m_tag(s_noText) {}
    ~TreeNode();
    TreeNode(const TreeNode &) = delete;
    TreeNode &operator=(const TreeNode &) = delete;

    bool isValid() const { return m_validity == kXmlLive; }

    // ---- Creation and document ----
    // Elements live in the arenas of their documents and go with them. createNew makes a loose
    // element with an arena of its own, which the document it is inserted into takes over;
    // delete frees a loose element (an element of a document is freed with the document).
    static TreeNode *createNew();
    static void *operator new(size_t) = delete;
    static void operator delete(TreeNode *p, std::destroying_delete_t);
    static TreeNode *createRoot(const char *tag);
    static TreeNode *createRootWithContent(const char *tag, const char *content);
    TreeInfo *getInfo() const { return isValid() ? m_info : nullptr; }
    TreeNode *root() const;
    int treeHandleCount() const;
    bool getEmitBom() const;
    void setEmitBom(bool on);
    bool getCompact() const;
    void setCompact(bool on);
    bool getDeclEncoding(orvane::StringBuffer &out, bool &found) const;
    void setDeclEncoding(const char *encoding);
    void setDefaultEncoding(const char *encoding);

    // ---- Tag ----
    bool setTag(const char *tag);
    const char *getTag() const;
    bool tagEquals(const char *text) const;
    bool tagMatches(const char *pattern, bool ignoreCase) const;

    // ---- Content (stored escaped unless it came from CDATA) ----
    bool setContent(const char *text);
    bool appendDecodedContentTo(orvane::StringBuffer &out) const;
    bool appendContentTo(orvane::StringBuffer &out) const;
    const char *getContentText() const;
    int getContentInt() const;
    bool hasContent() const;
    bool takeContent(orvane::StringBuffer &out);
    bool contentEquals(const char *text, bool caseSensitive) const;
    bool contentMatches(const char *pattern, bool caseSensitive) const;
    bool isCdata() const { return m_cdata != 0; }
    void setCdata(bool on) { m_cdata = on ? 1 : 0; }

    // ---- Attributes ----
    const AttributeSet *attributes() const { return m_attributes; }
    int numAttributes() const { return m_attributes ? m_attributes->numAttributes() : 0; }
    bool addAttributeSb(orvane::StringBuffer &name, const char *value, uint32_t valueLen, bool replaceSameName,
                        bool lowerCaseNames);
    bool updateAttribute(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen, bool replaceSameName,
                         bool lowerCaseNames);
    bool getAttrValue(const char *name, orvane::StringBuffer &out) const;
    bool hasAttrWithValue(const char *name, const char *value) const;
    bool removeAttribute(const char *name);

    // ---- Children and navigation ----
    TreeNode *getChild(int index) const;
    TreeNode *firstChild() const { return getChild(0); }
    int numChildren() const;
    TreeNode *parent() const { return (isValid() && m_info) ? m_parent : nullptr; }
    TreeNode *nextSibling() const { return isValid() ? m_next : nullptr; }
    TreeNode *prevSibling() const { return isValid() ? m_prev : nullptr; }
    static bool insertChild(TreeNode *parent, int index, TreeNode *child, int handleIncrement);
    bool appendChild(TreeNode *child);
    // A tag "rule,tag" places the new node: rule "*" first, else after the first child matching
    // the rule. Without a parent the node becomes the root of a new document.
    static TreeNode *addChild(TreeNode *parent, const char *tag, const char *content);
    // The node becomes the root of a document of its own with every handle inside it. Returns
    // the old document, or null when it was freed (or nothing was done).
    TreeInfo *detach(bool freeWhenNoHandles);
    TreeNode *nthChildWithTag(int n, const char *pattern) const;
    TreeNode *findChildWithTag(const char *pattern) const { return nthChildWithTag(0, pattern); }
    TreeNode *findChildWithAttrMatch(const char *tagPattern, const char *namePattern, const char *valuePattern) const;
    TreeNode *childWithContent(int n, const char *text) const;
    bool hasChildWithTag(const char *pattern) const { return nthChildWithTag(0, pattern) != nullptr; }
    int numChildrenWithTag(const char *pattern) const;

    // ---- Breadth-first searches from this node (itself first) ----
    TreeNode *searchForTag(TreeNode *after, const char *pattern);
    TreeNode *searchForContent(TreeNode *after, const char *tag, const char *contentPattern);
    TreeNode *searchForAttribute(TreeNode *after, const char *tagPattern, const char *namePattern, bool caseSensitive,
                                 const char *valuePattern);

    // ---- Handle counting ----
    bool incRefCount();
    bool decRefCount();
    int subtreeHandleCount() const;
    uint32_t handleCount() const { return m_handleCount; }

    // ---- Writing (XmlSerializer.cpp) ----
    void serialize(bool compact, orvane::StringBuffer &out, int index, int depth, bool omitDecl);
    void writeEndTag(bool compact, orvane::StringBuffer &out, int depth) const;

    // ---- Parsing (XmlParser.cpp); the caller owns the tree through the root's TreeInfo ----
    static TreeNode *parseXmlString(const orvane::StringBuffer &text, LogBase &log, bool trimContent,
                                    bool replaceSameName, bool lowerCaseNames);
    static TreeNode *parseXmlFile(const char *path, LogBase &log, bool trimContent, bool replaceSameName,
                                  bool lowerCaseNames);

private:
    friend class TreeInfo;
    friend class XmlParser;

    using Visit = bool (*)(TreeNode *node, void *ctx);
    TreeNode *breadthFirst(TreeNode *after, Visit test, void *ctx);
    void setInfoBelow(TreeInfo *info);
    bool contentTestForm(const char *text, orvane::StringBuffer &escaped, const char *&use) const;
    // A new element in the document's own arena, not yet linked (the parser and addChild).
    static TreeNode *createIn(TreeInfo *info);
    static TreeNode *createIn(XmlArena *documentArena)
    {
        void *p = documentArena->allocate(sizeof(TreeNode));
        return p ? ::new (p) TreeNode() : nullptr;
    }
    // Where this element's pieces come from now: its document's arena, or its own while loose.
    XmlArena *arena() const;
    bool hasChildren() const { return m_numKids != 0; }
    TreeNode *kid(uint32_t i) const { return m_kids[i]; }
    bool growKids();
    void dropKids();
    // Content storage: m_text is NUL-terminated; it points at a shared "" while a content exists
    // that never held a byte (m_textCap 0), and is null while there is none.
    bool hasText() const { return m_text != nullptr; }
    bool textAppend(const char *p, uint32_t n)
    {
        if (!m_text)
            m_text = s_noText;
        if (n == 0)
            return true;
        if (m_textLen + n >= m_textCap && !textReserve(m_textLen + n))
            return false;
        std::memcpy(m_text + m_textLen, p, n);
        m_textLen += n;
        m_text[m_textLen] = 0;
        return true;
    }
    bool textReserve(uint32_t total);
    // The first bytes of a content that has none in a piece yet (m_textCap 0): one piece of
    // exactly n + 1 bytes from the element's arena a, as textReserve would size it.
    bool textStart(XmlArena *a, const char *p, uint32_t n)
    {
        char *t = a->copyText(p, n);
        if (!t)
            return false;
        m_text = t;
        m_textLen = n;
        m_textCap = n + 1;
        return true;
    }
    void textClear(bool wipe);
    void textTrim();
    void textDrop();
    AttributeSet *ensureAttributes(bool replaceSameName, bool lowerCaseNames);

    static char s_noText[1];

    TreeInfo *m_info = nullptr;  // null while loose
    union {
        TreeNode *m_parent = nullptr;  // while in a document
        XmlArena *m_looseArena;  // while loose: the arena the element owns (one reference)
    };
    TreeNode *m_next = nullptr;
    TreeNode *m_prev = nullptr;
    const char *m_tag;
    char *m_text = nullptr;
    uint32_t m_textLen = 0;
    uint32_t m_textCap = 0;  // bytes of the piece m_text is in, 0 when it is no piece
    AttributeSet *m_attributes = nullptr;
    TreeNode **m_kids = nullptr;
    uint32_t m_numKids = 0;
    uint32_t m_kidCap = 0;
    uint32_t m_handleCount = 0;
    uint8_t m_tagOwned = 0;  // m_tag is a piece of its own (strlen + 1 bytes), not a shared one
    uint8_t m_cdata = 0;
    uint8_t m_validity = kXmlLive;
};

class TreeInfo : public OrvaneObject, public OrvaneCritSec {
public:
    TreeInfo() = default;
    // Frees every node of the tree, without recursion.
    ~TreeInfo() override;
    TreeInfo(const TreeInfo &) = delete;
    TreeInfo &operator=(const TreeInfo &) = delete;

    static TreeInfo *createNew();
    bool isValid() const { return m_validity == kXmlLive; }

    TreeNode *root() const { return m_root; }
    int handleCount() const { return m_handleCount; }
    bool emitBom() const { return m_emitBom != 0; }
    bool compact() const { return m_compact != 0; }
    AttributeSet &declAttrs() { return m_declAttrs; }
    const orvane::StringBuffer &doctype() const { return m_doctype; }
    const orvane::StringBuffer &procInstructions() const { return m_procInstructions; }
    int numStyleSheets() const { return m_styleSheets.getSize(); }
    const char *styleSheet(int i) const;
    // Set by the parser when the text ended before the root element closed.
    bool cutShort() const { return m_cutShort != 0; }

private:
    friend class TreeNode;
    friend class XmlParser;

    uint8_t m_validity = kXmlLive;
    uint8_t m_emitBom = 0;
    uint8_t m_compact = 0;
    uint8_t m_cutShort = 0;
    TreeNode *m_root = nullptr;
    AttributeSet m_declAttrs;
    ExtPtrArraySb m_styleSheets;
    XmlArena *m_arena = nullptr;  // where this document's elements take their pieces
    XmlArenaRefs m_arenas;  // every arena its elements hold pieces of, m_arena among them
    orvane::StringBuffer m_procInstructions;
    orvane::StringBuffer m_doctype;
    int m_handleCount = 0;
};

inline TreeNode *TreeNode::createIn(TreeInfo *info) { return createIn(info->m_arena); }
