// ClsXml: the XML object, a counted handle on one element of a shared tree. Navigation, the
// path language, content, attributes, searches, loading and saving. Lock order: the object's
// lock, then the document lock of the tree it points into.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/StringBuffer.h"

class TreeNode;
class XString;

class ClsXml : public ClsBase {
public:
    static constexpr uint32_t kXmlObjectTag = 0x11BBDCE9;

    // A handle on the root "unnamed" of a new document.
    ClsXml();
    ~ClsXml() override;
    ClsXml(const ClsXml &) = delete;
    ClsXml &operator=(const ClsXml &) = delete;

    static ClsXml *createNew();
    // A new handle on the node (one reference for the caller); over a fresh document when the
    // node is not valid.
    ClsXml *createFromNode(TreeNode *node);
    bool getAsText(XString &out) override;

    // ---- Handle ----
    bool checkTree(LogBase &log);
    bool checkTreeQuiet();
    void releaseTree();
    void setPathIndexI(int value) { m_indexI = value; }
    void setEmitXmlDecl(bool on);

    // ---- Navigation ----
    bool FirstChild2();
    ClsXml *FirstChild();
    bool GetChild2(int index);
    ClsXml *GetChild(int index);
    bool GetParent2();
    void GetRoot2();
    bool NextSibling2();
    void RemoveFromTree();
    bool Clear();
    bool moveToChild(int index);
    bool moveToParent();
    bool moveToChildWithTag(const char *tagOrPath);
    ClsXml *getChildWithTag(const char *tagOrPath);
    ClsXml *findChild(const char *tagOrPath) { return getChildWithTag(tagOrPath); }
    TreeNode *findChildNode(const char *text, LogBase &log);

    // ---- Path language ----
    bool OrvanePath(XString &path, XString &out);
    bool orvanePath(const char *path, orvane::StringBuffer &out, LogBase &log);
    TreeNode *navigatePath(const char *path, bool returnCommand, bool autoCreate, orvane::StringBuffer &command,
                           LogBase &log);

    // ---- Content and tag ----
    const char *getContentPtr();
    bool appendContentTo(orvane::StringBuffer &out);
    bool getContentSb(orvane::StringBuffer &out);
    bool getContentX(XString &out);
    int getContentInt();
    bool setContent(const char *text);
    bool contentMatches(const char *text);
    const char *getTagPtr();
    bool setTag(const char *tag);
    bool tagEquals(const char *text);
    bool tagMatches(const char *pattern, bool ignoreCase);

    // ---- Children ----
    int numChildren();
    bool hasChildWithTag(const char *pattern);
    int numChildrenHavingTag(const char *text);
    ClsXml *getChildWithAttr(const char *text, const char *namePattern, const char *valuePattern);
    // Moves the child's stored content into out and wipes it from the child.
    bool getChildContent(const char *tagPattern, orvane::StringBuffer &out);
    bool getChildContentByPath(const char *path, orvane::StringBuffer &out, bool append);
    bool updateChildContent(const char *path, const char *text);
    TreeNode *createChildAtPath(const char *tagOrPath, const char *content, LogBase &log);
    bool addNewChild(const char *tagOrPath, const char *content);
    ClsXml *newChild(const char *tagOrPath, const char *content, LogBase *log);

    // ---- Attributes ----
    bool addAttribute(const char *name, const char *value);
    bool getAttrValue(const char *name, orvane::StringBuffer &out);
    int getAttrValueInt(const char *name);
    bool hasAttrWithValue(const char *name, const char *value);
    bool getChildAttrValue(const char *tagPattern, const char *attrName, orvane::StringBuffer &out);
    bool removeAttribute(const char *name);
    bool updateAttribute(const char *name, const char *value, LogBase &log);
    bool updateAttributeInt(const char *name, int value, LogBase &log);
    bool updateAttrAt(const char *path, bool autoCreate, const char *name, const char *value, LogBase &log);
    bool updateAttrAtQuiet(const char *path, bool autoCreate, const char *name, const char *value);

    // ---- Search ----
    bool SearchForContent2(ClsXml *after, XString &tag, XString &contentPattern);
    ClsXml *searchForTag(ClsXml *after, const char *tagPattern);

    // ---- Load and save ----
    // True when the document was parsed from a text that ended before its root element closed.
    bool documentCutShort();
    bool LoadXml(XString &text);
    bool loadXml(const orvane::StringBuffer &text, bool trimContent, LogBase &log);
    bool LoadXmlFile2(XString &path, bool trimContent);
    bool loadXmlFile(const char *path, bool trimContent, LogBase &log);
    bool GetXml(XString &out);
    bool getXmlSb(bool compact, orvane::StringBuffer &out);
    bool SaveXml(XString &path);
    bool saveXmlFile(XString &path, LogBase &log);

private:
    struct NoTree {};
    explicit ClsXml(NoTree);
    bool pointAtNewTree(const char *rootTag);
    template <class R, class F>
    R withTree(R fallback, F &&f);
    template <class R, class F>
    R withTreeLogged(const char *method, R fallback, F &&f);
    bool moveTo(TreeNode *node);
    void adoptNewRoot(TreeNode *root);
    TreeNode *splitRuleParent(const char *text, orvane::StringBuffer &tagPart, LogBase &log);
    TreeNode *evalStep(TreeNode *cur, const char *step, uint32_t len, bool autoCreate, LogBase &log);

    uint32_t m_xmlTag = kXmlObjectTag;
    TreeNode *m_tree = nullptr;
    int m_indexI = 0;
    int m_indexJ = 0;
    int m_indexK = 0;
    uint8_t m_emitXmlDecl = 1;
};
