// The XML tree: tags, stored and decoded content, attributes through the node, child placement,
// breadth-first order, detaching with handle counts, subtrees outliving the document they were
// parsed in, and very deep trees.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "XmlTestTree.h"
#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlArena.h"

namespace {

// Owns a document through its TreeInfo.
struct Doc {
    explicit Doc(const char *rootTag) : root(TreeNode::createRoot(rootTag)) {}
    ~Doc()
    {
        if (root && root->getInfo())
            delete root->getInfo();
    }
    TreeNode *add(TreeNode *parent, const char *tag, const char *content = nullptr)
    {
        return TreeNode::addChild(parent, tag, content);
    }
    TreeNode *root;
};

std::string tags(TreeNode *n)
{
    std::string s;
    for (int i = 0; i < n->numChildren(); ++i)
        s += std::string(i ? "," : "") + n->getChild(i)->getTag();
    return s;
}

TEST(TreeNode, TagKeepsOnlyTagCharactersInlineOrOnHeap)
{
    struct Case {
        std::string in, stored;
    } cases[] = {
        {"ab cd<e>", "abcde"},
        {"a<b", "ab"},
        {"x:y-z.w_v!9", "x:y-z.w_v!9"},
        {std::string(15, 'q'), std::string(15, 'q')},
        {std::string(16, 'r'), std::string(16, 'r')},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", ""},
    };
    TreeNode *n = TreeNode::createNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_TRUE(n->setTag(c.in.c_str()));
        EXPECT_EQ(n->getTag(), c.stored);
        EXPECT_TRUE(n->tagEquals(c.stored.c_str()));
    }
    ASSERT_TRUE(n->setTag(nullptr));
    EXPECT_STREQ(n->getTag(), "");
    delete n;
}

TEST(TreeNode, TagPatternTable)
{
    struct Case {
        const char *tag, *pattern;
        bool ignoreCase, match;
    } cases[] = {
        {"item", "*:item", false, true},   {"ns:item", "*:item", false, true}, {"ns:items", "*:item", false, false},
        {"ns:item", "item", false, false}, {"NS:Item", "*:item", true, true},  {"NS:Item", "*:item", false, false},
        {"a:b:c", "*:b:c", false, true},   {"Item", "item", true, true},
    };
    TreeNode *n = TreeNode::createNew();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " ~ " + c.pattern);
        n->setTag(c.tag);
        EXPECT_EQ(n->tagMatches(c.pattern, c.ignoreCase), c.match);
    }
    EXPECT_FALSE(n->tagMatches(nullptr, false));
    delete n;
}

TEST(TreeNode, ContentStoredEscapedReadDecoded)
{
    struct Case {
        const char *set, *stored, *decoded;
        bool cdata;
    } cases[] = {
        {"a<b & c", "a&lt;b &amp; c", "a<b & c", false},
        {"q\"'>", "q\"'&gt;", "q\"'>", false},
        {"a<b & c", "a<b & c", "a<b & c", true},
        {"&amp;lt;", "&amp;amp;lt;", "&amp;lt;", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        TreeNode *n = TreeNode::createNew();
        n->setCdata(c.cdata);
        ASSERT_TRUE(n->setContent(c.set));
        EXPECT_STREQ(n->getContentText(), c.stored);
        orvane::StringBuffer out("pre:");
        ASSERT_TRUE(n->appendDecodedContentTo(out));
        EXPECT_EQ(std::string(out.getString()), std::string("pre:") + c.decoded);
        EXPECT_TRUE(n->contentEquals(c.set, true));
        delete n;
    }
}

TEST(TreeNode, DecodingLeavesOtherReferences)
{
    // Stored text as a parser leaves it: only the five named entities are decoded on read.
    TreeNode *c = TreeNode::createNew();
    c->setCdata(true);
    c->setContent("x &#65; &apos;&quot; &nbsp; &amp");  // raw, so stored exactly
    c->setCdata(false);
    orvane::StringBuffer out;
    c->appendDecodedContentTo(out);
    EXPECT_STREQ(out.getString(), "x &#65; '\" &nbsp; &amp");
    delete c;
}

TEST(TreeNode, ContentTestsWithoutContent)
{
    TreeNode *n = TreeNode::createNew();
    EXPECT_TRUE(n->contentEquals("", true));
    EXPECT_TRUE(n->contentEquals(nullptr, true));
    EXPECT_FALSE(n->contentEquals("a", true));
    EXPECT_FALSE(n->contentMatches("*", true));  // no buffer at all
    EXPECT_FALSE(n->hasContent());
    n->setContent("");
    EXPECT_FALSE(n->hasContent());
    EXPECT_TRUE(n->contentMatches("*", true));
    n->setContent("A<b>c");
    EXPECT_TRUE(n->contentMatches("a<*", false));
    EXPECT_FALSE(n->contentMatches("a<*", true));
    EXPECT_TRUE(n->contentEquals("a<B>C", false));
    n->setContent("42x");
    EXPECT_EQ(n->getContentInt(), 42);
    orvane::StringBuffer taken;
    EXPECT_TRUE(n->takeContent(taken));
    EXPECT_STREQ(taken.getString(), "42x");
    EXPECT_FALSE(n->hasContent());
    delete n;
}

TEST(TreeNode, AttributeNamesThroughTheNode)
{
    struct Case {
        const char *in, *stored;
    } cases[] = {{"2x", "A2x"}, {"-x", "A-x"}, {".x", "A.x"}, {"a b", "ab"}, {"x\"<y", "xy"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        TreeNode *n = TreeNode::createNew();
        orvane::StringBuffer name(c.in);
        ASSERT_TRUE(n->addAttributeSb(name, "v", 1, false, false));
        orvane::StringBuffer v;
        EXPECT_TRUE(n->getAttrValue(c.stored, v));
        EXPECT_STREQ(v.getString(), "v");
        delete n;
    }
}

TEST(TreeNode, UpdateAttributeMovesItToTheEnd)
{
    TreeNode *n = TreeNode::createNew();
    orvane::StringBuffer a("a"), b("b"), a2("a");
    n->addAttributeSb(a, "1", 1, false, false);
    n->addAttributeSb(b, "2", 1, false, false);
    n->addAttributeSb(a2, "3", 1, false, false);
    ASSERT_TRUE(n->updateAttribute("a", 1, "9", 1, false, false));
    orvane::StringBuffer out;
    n->attributes()->serialize(out);
    EXPECT_STREQ(out.getString(), " b=\"2\" a=\"9\"");
    EXPECT_TRUE(n->removeAttribute("b"));
    EXPECT_FALSE(n->removeAttribute("b"));
    delete n;
}

TEST(TreeNode, AddChildPlacementRules)
{
    Doc d("r");
    d.add(d.root, "a");
    d.add(d.root, "b");
    d.add(d.root, "c");
    ASSERT_NE(d.add(d.root, "*,first"), nullptr);
    ASSERT_NE(d.add(d.root, "b,new"), nullptr);
    ASSERT_NE(d.add(d.root, "zz,last"), nullptr);
    EXPECT_EQ(tags(d.root), "first,a,b,new,c,last");
    // Sibling links agree with the array.
    std::string viaLinks;
    for (TreeNode *n = d.root->firstChild(); n; n = n->nextSibling())
        viaLinks += std::string(viaLinks.empty() ? "" : ",") + n->getTag();
    EXPECT_EQ(viaLinks, tags(d.root));
    EXPECT_EQ(d.root->getChild(5)->prevSibling()->getTag(), std::string("c"));
    EXPECT_EQ(d.add(d.root, nullptr), nullptr);

    TreeNode *alone = TreeNode::addChild(nullptr, "x,y", "t");
    ASSERT_NE(alone, nullptr);
    EXPECT_STREQ(alone->getTag(), "y");
    EXPECT_EQ(alone->root(), alone);
    delete alone->getInfo();
}

TEST(TreeNode, InsertRefusesNodesThatBelongElsewhere)
{
    Doc d("r"), e("s");
    TreeNode *a = d.add(d.root, "a");
    EXPECT_FALSE(e.root->appendChild(a));  // has a document
    EXPECT_FALSE(e.root->appendChild(e.root));  // itself
    EXPECT_FALSE(e.root->appendChild(nullptr));
    TreeNode *loose = TreeNode::createNew();
    EXPECT_TRUE(TreeNode::insertChild(e.root, 99, loose, 0));  // index clamped
    EXPECT_EQ(loose->root(), e.root);
}

TEST(TreeNode, BreadthFirstOrderAndAfter)
{
    // Every node is tagged "n" and named by its content, so "after" steps through the order.
    Doc d("n");
    d.root->setContent("R");
    TreeNode *A = d.add(d.root, "n", "A");
    TreeNode *B = d.add(d.root, "n", "B");
    d.add(A, "n", "A1");
    d.add(A, "n", "A2");
    d.add(B, "n", "B1");
    std::vector<std::string> order;
    for (TreeNode *n = d.root->searchForTag(nullptr, "n"); n && order.size() < 10; n = d.root->searchForTag(n, "n"))
        order.push_back(n->getContentText());
    EXPECT_EQ(order, (std::vector<std::string>{"R", "A", "B", "A1", "A2", "B1"}));
    EXPECT_EQ(std::string(d.root->searchForTag(A, "n")->getContentText()), "B");
    EXPECT_EQ(d.root->searchForTag(nullptr, "*"), nullptr);  // "*" alone is a literal tag

    EXPECT_EQ(d.root->searchForContent(nullptr, "n", "B*"), B);
    EXPECT_EQ(d.root->searchForContent(B, "n", "B*"), B->firstChild());
    EXPECT_EQ(d.root->searchForContent(nullptr, "*:n", "B*"), nullptr);  // exact tag only
    orvane::StringBuffer name("x:k");
    B->firstChild()->addAttributeSb(name, "val", 3, false, false);
    EXPECT_EQ(d.root->searchForAttribute(nullptr, "*:n", "*:K", false, "v*"), B->firstChild());
    EXPECT_EQ(d.root->searchForAttribute(nullptr, "n", "*:K", true, "v*"), nullptr);
    EXPECT_EQ(d.root->searchForAttribute(B->firstChild(), "n", "*:k", true, "v*"), nullptr);
}

TEST(TreeNode, DetachCarriesHandlesAndFreesTheEmptiedDocument)
{
    TreeNode *root = TreeNode::createRoot("r");
    TreeNode *a = TreeNode::addChild(root, "a", nullptr);
    TreeNode *b = TreeNode::addChild(a, "b", nullptr);
    TreeNode::addChild(root, "c", nullptr);
    root->incRefCount();
    b->incRefCount();
    EXPECT_EQ(root->treeHandleCount(), 2);
    EXPECT_EQ(a->subtreeHandleCount(), 1);

    TreeInfo *old = a->detach(true);
    ASSERT_NE(old, nullptr);  // the root handle keeps it alive
    EXPECT_EQ(old->handleCount(), 1);
    EXPECT_EQ(a->treeHandleCount(), 1);
    EXPECT_EQ(b->root(), a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(tags(root), "c");
    EXPECT_EQ(a->detach(true), nullptr);  // already a root

    // Detaching the last child deletes the parent's array: the parent writes as an empty element.
    TreeNode *c = root->getChild(0);
    TreeInfo *again = c->detach(false);
    EXPECT_EQ(again, old);
    EXPECT_EQ(root->numChildren(), 0);
    orvane::StringBuffer out;
    root->serialize(true, out, 0, 0, true);
    EXPECT_STREQ(out.getString(), "<r/>");
    delete c->getInfo();

    // Last handle in the old document goes with the subtree: the old one is freed.
    TreeNode *x = TreeNode::addChild(root, "x", nullptr);
    x->incRefCount();
    root->decRefCount();
    EXPECT_EQ(x->detach(true), nullptr);
    EXPECT_EQ(x->treeHandleCount(), 1);
    delete x->getInfo();
    delete a->getInfo();
}

std::string compact(TreeNode *n)
{
    orvane::StringBuffer out;
    n->serialize(true, out, 0, 0, true);
    return out.getString();
}

// A subtree keeps the storage of the document it was parsed in after that document is freed, and
// changes to it (which recycle that storage) stay safe through a second move. Run under the
// address sanitizer, where arenas take their chunks from the heap, it shows any piece used late.
TEST(TreeNode, MovedSubtreeOutlivesTheDocumentItCameFrom)
{
    const long arenasBefore = XmlArena::liveArenas();
    TreeNode *root = parseXmlText("<doc><keep a=\"1\" b=\"2\"><x>one</x><y>two &amp; three</y><z/></keep>"
                                  "<drop>gone</drop></doc>");
    ASSERT_NE(root, nullptr);
    TreeNode *keep = root->getChild(0);
    keep->incRefCount();
    EXPECT_EQ(keep->detach(true), nullptr);  // the source had no other handle: freed here
    EXPECT_EQ(compact(keep), "<keep a=\"1\" b=\"2\"><x>one</x><y>two &amp; three</y><z/></keep>");

    // Grown, replaced and removed pieces of the old document go to the new one for reuse.
    TreeNode *x = keep->getChild(0);
    ASSERT_TRUE(x->setContent(std::string(300, 'q').c_str()));
    ASSERT_TRUE(x->setTag("renamed"));
    ASSERT_TRUE(keep->updateAttribute("a", 1, "changed", 7, false, false));
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(TreeNode::addChild(keep->getChild(2), "n", std::to_string(i).c_str()), nullptr);
    TreeNode *loose = TreeNode::createNew();
    ASSERT_TRUE(loose->setTag("loose"));
    ASSERT_TRUE(loose->setContent("from its own arena"));
    ASSERT_TRUE(TreeNode::insertChild(keep, 1, loose, 0));

    // A second move, then the middle document goes first.
    TreeNode *z = keep->getChild(3);
    z->incRefCount();
    keep->decRefCount();
    EXPECT_EQ(z->detach(true), nullptr);
    EXPECT_EQ(z->numChildren(), 40);
    EXPECT_STREQ(z->getChild(39)->getContentText(), "39");
    ASSERT_TRUE(z->getChild(0)->setContent("reused"));
    EXPECT_EQ(compact(z->getChild(0)), "<n>reused</n>");
    z->decRefCount();
    delete z->getInfo();
    EXPECT_EQ(XmlArena::liveArenas(), arenasBefore);  // nothing held on to an arena
}

TEST(TreeNode, NegativeChildIndexesNameNoChild)
{
    Doc d("r");
    d.add(d.root, "a", "x");
    for (int n : {-1, INT_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(d.root->nthChildWithTag(n, "a"), nullptr);
        EXPECT_EQ(d.root->childWithContent(n, "x"), nullptr);
    }
    EXPECT_NE(d.root->nthChildWithTag(0, "a"), nullptr);
    EXPECT_NE(d.root->childWithContent(0, "x"), nullptr);
}

TEST(TreeNode, HandleCountsNeverGoNegative)
{
    TreeNode *root = TreeNode::createRoot("r");
    EXPECT_FALSE(root->decRefCount());
    EXPECT_TRUE(root->incRefCount());
    EXPECT_TRUE(root->decRefCount());
    EXPECT_EQ(root->treeHandleCount(), 0);
    TreeNode *loose = TreeNode::createNew();
    EXPECT_FALSE(loose->incRefCount());  // no document
    delete loose;
    delete root->getInfo();
}

}  // namespace
