// A parsed or built XML tree owned for the length of a test: freed through its document.
#pragma once
#include <string>

#include "doc/xml/TreeNode.h"
#include "foundation/LogBase.h"

// The tree of text as the tolerant parser builds it (content trimmed); the caller frees it.
inline TreeNode *parseXmlText(const std::string &text)
{
    orvane::StringBuffer sb;
    sb.appendN(text.data(), (uint32_t)text.size());
    LogNull log;
    return TreeNode::parseXmlString(sb, log, true, false, false);
}

struct OwnedTree {
    explicit OwnedTree(TreeNode *r) : root(r) {}
    ~OwnedTree()
    {
        if (root)
            delete root->getInfo();
    }
    OwnedTree(const OwnedTree &) = delete;
    OwnedTree &operator=(const OwnedTree &) = delete;
    TreeNode *root;
};
