// A parsed or built XML tree owned for the length of a test: freed through its document.
#pragma once
#include "doc/xml/TreeNode.h"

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
