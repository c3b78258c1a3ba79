// The tolerant one-pass XML parser: builds a tree from any text, never reports a syntax error,
// keeps constant stack at any depth and returns what it has built when the text ends or the
// root element closes. Entry points are TreeNode::parseXmlString and TreeNode::parseXmlFile.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class AttributeSet;
class LogBase;
class TreeInfo;
class TreeNode;
class ParseEngine;

// The pass over the scanner's text from its position; null only when the root or its document
// cannot be created or there is no text.
TreeNode *parseXmlDocument(ParseEngine &scanner, LogBase &log, bool trimContent, bool replaceSameName,
                           bool lowerCaseNames);
// Reads the attributes of an XML declaration from the scanner's position through its ">". With a
// null set a new one is made, and deleted again (null returned) when it stays empty.
AttributeSet *parseXmlDeclAttrs(ParseEngine &scanner, AttributeSet *set);

class XmlArena;

class XmlParser {
public:
    // text[len] must be NUL; parsing stops at the first NUL.
    XmlParser(const char *text, uint32_t len, uint32_t pos, bool trimContent, bool replaceSameName,
              bool lowerCaseNames);
    TreeNode *run();
    // Declaration attributes from the current position; returns the position after it.
    static uint32_t readDeclAttrs(const char *text, uint32_t len, uint32_t pos, AttributeSet &set);
    uint32_t position() const { return (uint32_t)(m_p - m_base); }

private:
    enum class Step { Outside, Text, Cdata, Markup, Done };

    struct Next {
        const char *p;
        Step step;
    };

    Next outside(const char *p);
    Next text(const char *p);
    Next cdata(const char *p);
    Next markup(const char *p);
    Next markupOther(const char *p);
    Next startTag(const char *p);
    Next endTag(const char *p);
    bool appendRun(const char *ws, uint32_t wsLen, const char *run, uint32_t runLen);
    const char *appendCdataTail(const char *p);
    void trimLayout(TreeNode *n);
    bool linkLast(TreeNode *node);
    bool addAttribute(TreeNode *node, const char *name, uint32_t n, bool clean, const char *value, uint32_t valueLen);
    bool isCdataOpen(const char *p) const;
    // clean when every byte of the name is kept.
    bool setTag(TreeNode *node, const char *raw, uint32_t n, bool clean);

    struct TagKey {
        uint64_t lo, hi;
        uint32_t hash;
    };
    static TagKey tagKey(const char *p, uint32_t n);

    enum : uint32_t { kMaxTagSlots = 512, kMinTagSlots = 16 };
    struct TagSlot {
        TagKey key;
        uint32_t len;
        const char *tag;
    };

    const char *m_base;
    const char *m_p;
    const char *m_end;  // the terminating NUL
    bool m_trim;
    bool m_replaceSameName;
    bool m_lowerCaseNames;
    const bool m_vector;  // the scans of XmlScan.h this parse uses
    bool m_rootStarted = false;
    bool m_rootClosed = false;
    TreeNode *m_root = nullptr;
    TreeInfo *m_info = nullptr;
    XmlArena *m_arena = nullptr;
    TreeNode *m_cur = nullptr;
    orvane::StringBuffer m_name;  // scratch: tag or attribute name
    orvane::StringBuffer m_value;  // scratch: attribute value
    uint32_t m_tagMask = kMinTagSlots - 1;  // slots in use, less one (a power of two)
    TagSlot m_tags[kMaxTagSlots];
    uint32_t m_tagCount = 0;
};
