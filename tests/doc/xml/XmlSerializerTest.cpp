// The writer: indented and compact shapes, declaration rules, CDATA, the indentation cap, and a
// tree far deeper than any call stack could follow.
#include <gtest/gtest.h>

#include <string>

#include "doc/xml/TreeNode.h"

namespace {

struct Doc {
    Doc() : root(TreeNode::createRoot("r")) {}
    ~Doc() { delete root->getInfo(); }
    std::string write(TreeNode *n, bool compact, bool omitDecl)
    {
        orvane::StringBuffer out;
        n->serialize(compact, out, 0, 0, omitDecl);
        return out.getString();
    }
    TreeNode *root;
};

TEST(XmlSerializer, LayoutsOfOneSmallDocument)
{
    Doc d;
    d.root->setDefaultEncoding("utf-8");
    TreeNode *c = TreeNode::addChild(d.root, "c", "t");
    TreeNode::addChild(d.root, "d", nullptr);
    struct Case {
        const char *name;
        TreeNode *node;
        bool compact, omitDecl;
        const char *want;
    } cases[] = {
        {"indented", d.root, false, false,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n    <c>t</c>\r\n    <d/>\r\n</r>\r\n"},
        {"compact", d.root, true, false, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r><c>t</c><d/></r>"},
        {"no declaration", d.root, false, true, "<r>\r\n    <c>t</c>\r\n    <d/>\r\n</r>\r\n"},
        {"child alone", c, false, false, "\r\n<c>t</c>\r\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(d.write(k.node, k.compact, k.omitDecl), k.want);
    }
}

TEST(XmlSerializer, DeclarationEncodingRules)
{
    Doc d;
    d.root->setDefaultEncoding("utf-8");
    d.root->setDefaultEncoding("ignored");
    orvane::StringBuffer enc;
    bool found = false;
    d.root->getDeclEncoding(enc, found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(enc.getString(), "utf-8");
    d.root->setDeclEncoding("windows-1252");
    EXPECT_EQ(d.write(d.root, true, false), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r/>");
    d.root->setDeclEncoding(nullptr);
    d.root->getDeclEncoding(enc, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(d.write(d.root, true, false), "<?xml version=\"1.0\"?>\r\n<r/>");
}

TEST(XmlSerializer, ContentAttributesCdataAndEmptyTag)
{
    Doc d;
    d.root->setTag("");
    EXPECT_EQ(d.write(d.root, false, true), "<nothing/>\r\n");
    TreeNode *a = TreeNode::addChild(d.root, "a", "x<y");
    orvane::StringBuffer name("v");
    a->addAttributeSb(name, "\"<&\t\n", 5, false, false);
    TreeNode *cd = TreeNode::addChild(d.root, "cd", nullptr);
    cd->setCdata(true);
    cd->setContent("a]]>b<![CDATA[c");
    TreeNode *raw = TreeNode::addChild(d.root, "raw", nullptr);
    raw->setCdata(true);
    raw->setContent("1<2 & ]]");
    EXPECT_EQ(d.write(d.root, true, true),
              "<nothing><a v=\"&quot;&lt;&amp;&#x9;&#xA;\">x&lt;y</a><cd><![CDATA[a]]]]><![CDATA[>b<![CDATA[c]]></cd>"
              "<raw><![CDATA[1<2 & ]]]]></raw></nothing>");
}

TEST(XmlSerializer, IndentationStopsGrowingAtDepth50)
{
    Doc d;
    TreeNode *n = d.root;
    for (int i = 1; i <= 60; ++i)
        n = TreeNode::addChild(n, "e", i == 60 ? "x" : nullptr);
    const std::string out = d.write(d.root, false, true);
    EXPECT_NE(out.find("\r\n" + std::string(200, ' ') + "<e>x</e>\r\n" + std::string(200, ' ') + "</e>"),
              std::string::npos);
    EXPECT_EQ(out.find(std::string(201, ' ')), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "</r>\r\n");
}

TEST(XmlSerializer, ParentWithContentAndChildren)
{
    Doc d;
    d.root->setContent("head");
    TreeNode *p = TreeNode::addChild(d.root, "p", nullptr);
    TreeNode::addChild(p, "q", nullptr);
    EXPECT_EQ(d.write(d.root, false, true), "<r>head\r\n    <p>\r\n        <q/>\r\n    </p>\r\n</r>\r\n");
}

TEST(XmlSerializer, HundredThousandLevelsWriteSearchAndFree)
{
    constexpr int kDepth = 100000;
    Doc d;
    TreeNode *n = d.root;
    for (int i = 0; i < kDepth; ++i)
        n = TreeNode::addChild(n, "d", nullptr);
    n->setContent("bottom");
    orvane::StringBuffer out;
    d.root->serialize(true, out, 0, 0, true);
    EXPECT_EQ(out.length(), 7u + 3u * kDepth + 6u + 4u * kDepth);  // "<r>" "</r>" "<d>" "</d>" "bottom"
    EXPECT_EQ(d.root->searchForContent(nullptr, "d", "bot*"), n);
    EXPECT_EQ(d.root->subtreeHandleCount(), 0);
    n->incRefCount();
    EXPECT_EQ(d.root->getChild(0)->subtreeHandleCount(), 1);
    n->decRefCount();
}

}  // namespace
