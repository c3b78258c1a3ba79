// The XML object: handles and their counts, the path language, content and attribute methods,
// the split rule, child creation, loading and producing text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "foundation/XString.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// One reference released at scope end.
struct Ref {
    explicit Ref(ClsXml *x) : p(x) {}
    ~Ref()
    {
        if (p)
            p->decRefCount();
    }
    ClsXml *operator->() const { return p; }
    ClsXml *p;
};

Ref load(const char *text)
{
    Ref x(ClsXml::createNew());
    XString s(text);
    EXPECT_TRUE(x->LoadXml(s));
    return x;
}

std::string xml(ClsXml *x)
{
    XString out;
    EXPECT_TRUE(x->GetXml(out));
    return out.getUtf8();
}

constexpr const char *kDoc = "<r><a>1</a><a x='y'>2</a><b/></r>";

TEST(ClsXml, PathReturnCommandsTable)
{
    struct Case {
        const char *path;
        bool ok;
        const char *out;
    } cases[] = {
        {"a[1]|*", true, "2"},     {"a|*", true, "1"},
        {"/A/a,x,y|*", true, "2"}, {"b|(x)", false, ""},
        {"a[1]|(x)", true, "y"},   {"a[1]|(x", true, "y"},
        {"/C/a,2|*", true, "2"},   {"{2}|*", true, "2"},
        {"zz{2}|*", true, "2"},    {"a[5]|*", false, ""},
        {"/T/b|", true, ""},       {"*", true, ""},
        {"a", false, ""},          {"a|#", false, ""},
        {"2|*", true, ""},         {"3|*", false, ""},
        {"1|*", true, "2"},        {"a[ 1]|*", true, "2"},
        {"a[x]|*", false, ""},     {"/T/*:a|*", true, "1"},
        {"||a|*", true, "1"},      {"a|..|b|..|a[1]|*", true, "2"},
        {"a|++|*", true, "2"},     {"a|--|*", false, ""},
        {"/A/a,x", false, ""},     {"/A/a,x,*|*", true, "2"},
        {"/A/a,*,*|*", false, ""}, {"/C/a|*", false, ""},
        {"/C/a,*|*", true, "1"},
    };
    Ref x = load(kDoc);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        orvane::StringBuffer out;
        EXPECT_EQ(x->orvanePath(c.path, out, x->getLog()), c.ok);
        EXPECT_STREQ(out.getString(), c.out);
        EXPECT_STREQ(x->getTagPtr(), "r");  // no return command moves the handle but "$"
    }
}

TEST(ClsXml, PathMovesIndexesAndCreates)
{
    Ref x = load(kDoc);
    orvane::StringBuffer out;
    ASSERT_TRUE(x->orvanePath("/A/a,x,*|$", out, x->getLog()));
    EXPECT_STREQ(x->getContentPtr(), "2");
    ASSERT_TRUE(x->orvanePath("..|$", out, x->getLog()));
    EXPECT_STREQ(x->getTagPtr(), "r");

    x->setPathIndexI(1);
    EXPECT_TRUE(x->orvanePath("a[i]|*", out, x->getLog()));
    EXPECT_STREQ(out.getString(), "2");
    EXPECT_TRUE(x->orvanePath("a[J]|*", out, x->getLog()));
    EXPECT_STREQ(out.getString(), "1");

    EXPECT_TRUE(x->updateChildContent("c|d", "deep"));
    EXPECT_TRUE(x->updateChildContent("a[*]", "third"));
    EXPECT_TRUE(x->updateAttrAtQuiet("e[3]", true, "k", "v"));  // index past the end: a new e
    EXPECT_FALSE(x->updateAttrAtQuiet("f[3]", false, "k", "v"));
    EXPECT_TRUE(x->updateChildContent("*,first", "1st"));
    x->setEmitXmlDecl(false);
    EXPECT_EQ(xml(x.p),
              "<r>\r\n    <first>1st</first>\r\n    <a>1</a>\r\n    <a x=\"y\">2</a>\r\n    <b/>\r\n"
              "    <c>\r\n        <d>deep</d>\r\n    </c>\r\n    <a>third</a>\r\n    <e k=\"v\"/>\r\n</r>\r\n");
}

TEST(ClsXml, PathMessagesOnlyWhenVerbose)
{
    Ref x = load(kDoc);
    orvane::StringBuffer out;
    XString badPath("/A/a,x|*"), result;
    EXPECT_FALSE(x->OrvanePath(badPath, result));
    EXPECT_NE(testsupport::logText(x->getLog()).find("InvalidCmd"), std::string::npos);

    x->getLog().clearLog();
    EXPECT_FALSE(x->orvanePath("a|#", out, x->getLog()));
    EXPECT_EQ(testsupport::logText(x->getLog()).find("Invalid return command"), std::string::npos);
    x->setVerboseLogging(true);
    EXPECT_FALSE(x->orvanePath("a|#", out, x->getLog()));
    EXPECT_NE(testsupport::logText(x->getLog()).find("Invalid return command in Orvane XML path."), std::string::npos);

    ClsXml *a = x->getChildWithTag("a");
    ASSERT_NE(a, nullptr);
    a->setVerboseLogging(true);
    ASSERT_TRUE(a->moveToChildWithTag("..") == false);  // ".." is no tag
    orvane::StringBuffer unused;
    ClsXml *b = a->getChildWithTag("a");
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->navigatePath("..|..|..", false, false, unused, a->getLog()), nullptr);
    EXPECT_NE(testsupport::logText(a->getLog()).find("no parent element."), std::string::npos);
    a->decRefCount();
}

TEST(ClsXml, HandlesShareAndFreeTheDocument)
{
    Ref x = load(kDoc);
    {
        Ref a(x->FirstChild());
        ASSERT_NE(a.p, nullptr);
        Ref b(a->GetChild(0));
        EXPECT_EQ(b.p, nullptr);  // a has no children
        XString none;
        EXPECT_FALSE(a->SearchForContent2(nullptr, none, none));
        EXPECT_TRUE(a->NextSibling2());
        EXPECT_STREQ(a->getContentPtr(), "2");
        EXPECT_TRUE(a->GetParent2());
        EXPECT_FALSE(a->GetParent2());
        EXPECT_TRUE(a->GetChild2(2));
        EXPECT_STREQ(a->getTagPtr(), "b");
        a->GetRoot2();
        EXPECT_STREQ(a->getTagPtr(), "r");
        // A content search from the root moves to the match, and stays put without one.
        XString tagA("a"), two("2"), three("3");
        EXPECT_TRUE(a->SearchForContent2(nullptr, tagA, two));
        EXPECT_STREQ(a->getContentPtr(), "2");
        a->GetRoot2();
        EXPECT_FALSE(a->SearchForContent2(nullptr, tagA, three));
        EXPECT_STREQ(a->getTagPtr(), "r");
        EXPECT_TRUE(a->FirstChild2());
        orvane::StringBuffer probe;
        ASSERT_TRUE(x->orvanePath("/T/r|$", probe, x->getLog()));
    }
    // Detaching through the only handle on the subtree: the old document keeps x.
    Ref c(x->getChildWithTag("a[1]"));
    ASSERT_NE(c.p, nullptr);
    c->RemoveFromTree();
    EXPECT_EQ(x->numChildren(), 2);
    EXPECT_STREQ(c->getContentPtr(), "2");
    XString out;
    c->setEmitXmlDecl(false);
    EXPECT_TRUE(c->GetXml(out));
    EXPECT_STREQ(out.getUtf8(), "<a x=\"y\">2</a>\r\n");
}

TEST(ClsXml, RemoveFromTreeThroughTheOnlyHandleFreesTheOldDocument)
{
    Ref x = load("<r><a><b>t</b></a><c/></r>");
    ASSERT_TRUE(x->moveToChild(0));
    x->RemoveFromTree();  // nothing holds r any more: freed at once (ASan shows any leak or misuse)
    EXPECT_STREQ(x->getTagPtr(), "a");
    EXPECT_FALSE(x->GetParent2());
    EXPECT_EQ(x->numChildren(), 1);
    EXPECT_TRUE(x->Clear());
    EXPECT_STREQ(x->getTagPtr(), "unnamed");
}

TEST(ClsXml, ContentAttributeAndChildMethods)
{
    Ref x(ClsXml::createNew());
    EXPECT_STREQ(x->getTagPtr(), "unnamed");
    EXPECT_TRUE(x->setContent("a<b"));
    EXPECT_STREQ(x->getContentPtr(), "a&lt;b");
    orvane::StringBuffer sb("old");
    EXPECT_TRUE(x->getContentSb(sb));
    EXPECT_STREQ(sb.getString(), "a<b");
    EXPECT_TRUE(x->contentMatches("a<b"));
    EXPECT_FALSE(x->contentMatches("a*"));  // equality, not a pattern

    EXPECT_TRUE(x->addAttribute(" x ", "1"));
    EXPECT_TRUE(x->addAttribute("x", "2"));
    EXPECT_TRUE(x->addAttribute("9 z", nullptr));
    EXPECT_EQ(x->getAttrValueInt("x"), 1);
    EXPECT_TRUE(x->hasAttrWithValue("A9z", ""));
    EXPECT_TRUE(x->updateAttribute("x", "3", x->getLog()));
    EXPECT_TRUE(x->updateAttributeInt("n", -7, x->getLog()));
    EXPECT_TRUE(x->removeAttribute("nothere"));
    x->setEmitXmlDecl(false);
    EXPECT_EQ(xml(x.p), "<unnamed A9z=\"\" x=\"3\" n=\"-7\">a&lt;b</unnamed>\r\n");

    EXPECT_TRUE(x->addNewChild("new tag", "v"));
    TreeNode *made = x->createChildAtPath("a|b|c", "1", x->getLog());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(x->createChildAtPath("a|b|c", "2", x->getLog()), made);
    Ref nc(x->newChild("a|b|c", "3", nullptr));
    ASSERT_NE(nc.p, nullptr);
    EXPECT_EQ(x->numChildrenHavingTag("a|b|c"), 3);
    EXPECT_EQ(x->numChildrenHavingTag("a|b"), 1);
    EXPECT_EQ(x->numChildrenHavingTag("new_tag"), 1);
    EXPECT_EQ(x->numChildrenHavingTag("a[0]"), 1);
    EXPECT_EQ(x->numChildrenHavingTag("a[1]"), 0);
    orvane::StringBuffer v;
    EXPECT_TRUE(x->getChildContentByPath("a|b|c[2]", v, false));
    EXPECT_STREQ(v.getString(), "3");
    EXPECT_TRUE(x->getChildContentByPath("new_tag", v, true));
    EXPECT_STREQ(v.getString(), "3v");
    EXPECT_FALSE(x->getChildContentByPath("zz", v, false));
    EXPECT_STREQ(v.getString(), "");
}

TEST(ClsXml, SplitRuleAndChildContentMove)
{
    Ref x = load("<r><a>1</a><a x='y'><b x='1'/><b x='2'/></a><c>p&amp;q</c></r>");
    Ref h(x->getChildWithAttr("a[1]", "x", "y"));
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(x->getChildWithAttr("a[1]", "x", "*"), nullptr);  // exact value on the named element
    Ref b2(x->getChildWithAttr("a[1]|b", "x", "2"));
    ASSERT_NE(b2.p, nullptr);
    EXPECT_TRUE(b2->hasAttrWithValue("x", "2"));
    Ref any(x->getChildWithAttr(" a ", "x", "y*"));
    ASSERT_NE(any.p, nullptr);
    EXPECT_EQ(x->numChildrenHavingTag("a[1]|b"), 2);
    EXPECT_EQ(x->numChildrenHavingTag("zz|b"), 0);

    orvane::StringBuffer out("old");
    EXPECT_TRUE(x->getChildContent("c", out));
    EXPECT_STREQ(out.getString(), "p&amp;q");  // stored form, moved out
    EXPECT_TRUE(x->getChildContent("c", out));
    EXPECT_STREQ(out.getString(), "");
    EXPECT_FALSE(x->getChildContent("zz", out));
    orvane::StringBuffer attr;
    EXPECT_TRUE(x->getChildAttrValue("a", "x", attr) == false);
    EXPECT_FALSE(x->getChildAttrValue(nullptr, "x", attr));
}

TEST(ClsXml, LoadTextFileNameRuleAndDeclaration)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "doc.XML").string();
    testsupport::writeFileBytes(path, "<f>file</f>", 11);
    Ref x(ClsXml::createNew());
    XString p(path.c_str());
    if (path.size() <= 99) {
        ASSERT_TRUE(x->LoadXml(p));
        EXPECT_STREQ(x->getTagPtr(), "f");
    }
    XString spaced((path + " ").c_str());
    ASSERT_TRUE(x->LoadXml(spaced));  // not a file name: parsed as text without markup
    EXPECT_STREQ(x->getTagPtr(), "empty");
    XString longName((std::string(96, 'n') + ".xml").c_str());
    ASSERT_TRUE(x->LoadXml(longName));
    EXPECT_STREQ(x->getTagPtr(), "empty");
    XString empty("");
    EXPECT_FALSE(x->LoadXml(empty));
    EXPECT_STREQ(x->getTagPtr(), "empty");  // failed load keeps the document

    XString decl("<?xml version='1.0'?><r/>");
    ASSERT_TRUE(x->LoadXml(decl));
    EXPECT_EQ(xml(x.p), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>\r\n");
    XString missing((dir.path() / "missing.xml").string().c_str());
    EXPECT_FALSE(x->LoadXmlFile2(missing, true));
    EXPECT_NE(testsupport::logText(x->getLog()).find("Failed."), std::string::npos);
}

}  // namespace

namespace {

TEST(ClsXml, SaveXmlBytesAndEncodings)
{
    testsupport::TempDir dir;
    struct Case {
        const char *name, *load;
        bool bom;
        std::string bytes;
    } cases[] = {
        {"new document", nullptr, false, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>\r\n"},
        {"utf-8 with mark", nullptr, true, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>\r\n"},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>\xC3\xA9\xE2\x82\xAC</r>", false,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>\xE9\x80</r>\r\n"},
        {"iso-8859-1 control", "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xC2\x85\xC3\xBF</r>", false,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\x85\xFF</r>\r\n"},
        {"utf-16 with mark", "<?xml version='1.0' encoding='utf-16'?><r/>", true, std::string("\xFF\xFE<\0?\0", 6)},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref x(ClsXml::createNew());
        if (c.bom) {
            // No method sets the mark; a load carries it over from the document it replaces.
            TreeNode *child = x->createChildAtPath("tmp", nullptr, x->getLog());
            ASSERT_NE(child, nullptr);
            child->root()->setEmitBom(true);
        }
        XString text(c.load ? c.load : "<r/>");
        ASSERT_TRUE(x->LoadXml(text));
        const std::string path = (dir.path() / (std::to_string(i++) + ".xml")).string();
        XString p(path.c_str());
        ASSERT_TRUE(x->SaveXml(p));
        const auto got = testsupport::readFileBytes(path);
        EXPECT_EQ(std::string(got.begin(), got.end()).substr(0, c.bytes.size()), c.bytes);
    }
}

}  // namespace

namespace {

// A character the declared code page cannot hold fails the save instead of being dropped.
TEST(ClsXml, SaveRefusesCharactersTheEncodingCannotHold)
{
    testsupport::TempDir dir;
    for (const char *enc : {"windows-1252", "iso-8859-1"}) {
        SCOPED_TRACE(enc);
        Ref x(ClsXml::createNew());
        XString text((std::string("<?xml version='1.0' encoding='") + enc + "'?><r>\xE6\x97\xA5</r>").c_str());
        ASSERT_TRUE(x->LoadXml(text));
        const fs::path path = dir.path() / (std::string(enc) + ".xml");
        XString p(path.string().c_str());
        EXPECT_FALSE(x->SaveXml(p));
        EXPECT_FALSE(fs::exists(path));
    }
}

}  // namespace
