// What a program puts into a tree stays data when the tree is written: CDATA text holding the
// section terminator, attribute names from any of the setters, and tags that begin like a
// comment. Each written document is read back by our parser and, where it is well-formed XML, by
// python3's ElementTree, which must see the same elements and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "foundation/LogBase.h"
#include "XmlTestTree.h"
#include "support/PythonPeer.h"

namespace {

std::string write(TreeNode *root, bool compact)
{
    orvane::StringBuffer out;
    root->serialize(compact, out, 0, 0, true);
    return out.getString();
}

// Tags of the root's children, and the decoded text of the first.
std::string outline(TreeNode *root)
{
    std::string s;
    for (int i = 0; i < root->numChildren(); ++i)
        s += std::string(i ? "," : "") + root->getChild(i)->getTag();
    return s;
}

std::string firstText(TreeNode *root)
{
    orvane::StringBuffer text;
    root->getChild(0)->appendDecodedContentTo(text);
    return text.getString();
}

const char *const kCdataTexts[] = {
    "]]>", "a]]>b", "]]]]>>", "]]>]]>", "]]]]>></c><evil/><c>x", "x<![CDATA[y]]>z", "tail]", "tail]]", "<![CDATA[",
};

}  // namespace

TEST(XmlWriteSafety, CdataTextReadsBackUnchanged)
{
    std::vector<std::string> written;
    for (const char *text : kCdataTexts) {
        for (bool compact : {true, false}) {
            SCOPED_TRACE(std::string(text) + (compact ? " compact" : " indented"));
            OwnedTree t(TreeNode::createRoot("r"));
            TreeNode *c = TreeNode::addChild(t.root, "c", nullptr);
            c->setCdata(true);
            ASSERT_TRUE(c->setContent(text));
            TreeNode::addChild(t.root, "d", "after");
            const std::string xml = write(t.root, compact);
            OwnedTree back(parseXmlText(xml));
            ASSERT_NE(back.root, nullptr);
            EXPECT_EQ(outline(back.root), "c,d") << xml;
            EXPECT_EQ(firstText(back.root), text) << xml;
            // Written again, the text is the same: reading did not turn data into markup either.
            EXPECT_EQ(write(back.root, compact), xml);
            if (compact)
                written.push_back(xml);
        }
    }
    // Text after a section is joined into it when read; writing that must not close it early.
    OwnedTree joined(parseXmlText("<r><c><![CDATA[x]]>]]&gt;&lt;evil/&gt;</c><d/></r>"));
    ASSERT_EQ(firstText(joined.root), "x]]><evil/>");
    OwnedTree again(parseXmlText(write(joined.root, true)));
    EXPECT_EQ(outline(again.root), "c,d");
    EXPECT_EQ(firstText(again.root), "x]]><evil/>");
    written.push_back(write(joined.root, true));

    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    std::string input;
    for (auto &w : written)
        input += pypeer::toHex(w) + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines("import sys, xml.etree.ElementTree as ET\n"
                                        "for line in sys.stdin:\n"
                                        "    r = ET.fromstring(bytes.fromhex(line.strip()))\n"
                                        "    print(','.join(e.tag for e in r) + '|' + r[0].text.encode().hex())\n",
                                        input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i]);
        const std::string want = i + 1 < written.size() ? kCdataTexts[i] : "x]]><evil/>";
        EXPECT_EQ(lines[i], "c,d|" + pypeer::toHex(want));
    }
}

TEST(XmlWriteSafety, AttributeNamesFromEverySetterAreFiltered)
{
    const char *hostile = "a=\"1\"><evil/></c><c b";
    ClsXml *doc = ClsXml::createNew();
    ASSERT_NE(doc, nullptr);
    doc->setTag("r");
    ClsXml *c = doc->newChild("c", "", nullptr);
    ASSERT_NE(c, nullptr);
    LogNull log;
    EXPECT_TRUE(c->updateAttribute(hostile, "v1", log));
    EXPECT_TRUE(c->updateAttributeInt("x\"y='2' z", 7, log));
    EXPECT_TRUE(doc->updateAttrAt("c", false, "p<q>", "v3", log));
    c->addAttribute("<>", "dropped");  // nothing of the name is left: no attribute
    EXPECT_TRUE(c->updateAttribute("\"'", "dropped", log));
    orvane::StringBuffer attr;
    EXPECT_TRUE(c->getAttrValue("a1evilccb", attr));  // the name as addAttribute keeps it
    EXPECT_STREQ(attr.getString(), "v1");
    c->decRefCount();
    orvane::StringBuffer out;
    doc->getXmlSb(true, out);
    doc->decRefCount();
    const std::string xml = out.getString();
    EXPECT_EQ(xml.find("<evil"), std::string::npos) << xml;

    OwnedTree back(parseXmlText(xml));
    ASSERT_NE(back.root, nullptr);
    EXPECT_EQ(outline(back.root), "c") << xml;
    const AttributeSet *attrs = back.root->getChild(0)->attributes();
    ASSERT_NE(attrs, nullptr);
    std::string names;
    for (int i = 0; i < attrs->numAttributes(); ++i) {
        const char *p;
        uint32_t n;
        attrs->nameAt(i, p, n);
        names += std::string(i ? "," : "") + std::string(p, n);
    }
    EXPECT_EQ(names, "a1evilccb,xy2z,pq") << xml;

    if (!pypeer::available())
        return;
    bool ok = false;
    const auto lines = pypeer::runLines("import sys, xml.etree.ElementTree as ET\n"
                                        "r = ET.fromstring(sys.stdin.read())\n"
                                        "print(len(list(r.iter())), ','.join(sorted(r[0].attrib)))\n",
                                        xml, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "2 a1evilccb,pq,xy2z");
}

TEST(XmlWriteSafety, TagsBeginningWithBangStayElements)
{
    for (const char *tag : {"!--", "!DOCTYPE", "![CDATA[", "!"}) {
        for (bool compact : {true, false}) {
            SCOPED_TRACE(std::string(tag) + (compact ? " compact" : " indented"));
            OwnedTree t(TreeNode::createRoot("r"));
            TreeNode *bang = TreeNode::addChild(t.root, "x", "v");
            ASSERT_TRUE(bang->setTag(tag));
            TreeNode::addChild(t.root, "s", nullptr);
            TreeNode *empty = TreeNode::addChild(t.root, "e", nullptr);
            empty->setTag(tag);
            const std::string xml = write(t.root, compact);
            OwnedTree back(parseXmlText(xml));
            ASSERT_NE(back.root, nullptr);
            const std::string stored = bang->getTag();  // "[" is no tag character
            EXPECT_EQ(outline(back.root), stored + ",s," + stored) << xml;
            EXPECT_EQ(firstText(back.root), "v");
        }
    }
}
