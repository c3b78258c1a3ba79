// The tolerant parser: the stored forms of every construct, its tolerance of broken text, the two
// mended faults, and constant stack at great depth.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlScan.h"
#include "foundation/LogBase.h"

namespace {

// tag(attr=value;...){stored content}! for CDATA [children,...]
std::string dump(const TreeNode *n)
{
    std::string s = n->getTag();
    if (const AttributeSet *a = n->attributes(); a && a->numAttributes()) {
        s += "(";
        for (int i = 0; i < a->numAttributes(); ++i) {
            const char *p, *v;
            uint32_t pl, vl;
            a->nameAt(i, p, pl);
            a->valueAt(i, v, vl);
            s += std::string(p, pl) + "=" + std::string(v, vl) + ";";
        }
        s += ")";
    }
    if (n->hasContent())
        s += std::string("{") + n->getContentText() + "}" + (n->isCdata() ? "!" : "");
    if (n->numChildren()) {
        s += "[";
        for (int i = 0; i < n->numChildren(); ++i)
            s += (i ? "," : "") + dump(n->getChild(i));
        s += "]";
    }
    return s;
}

struct Parsed {
    Parsed(const std::string &text, bool trim)
    {
        orvane::StringBuffer sb;
        sb.appendN(text.data(), (uint32_t)text.size());
        LogNull log;
        root = TreeNode::parseXmlString(sb, log, trim, false, false);
    }
    ~Parsed()
    {
        if (root)
            delete root->getInfo();
    }
    TreeNode *root = nullptr;
};

// Parses made while it lives use the portable scans.
struct PortableScans {
    PortableScans() { xmlscan::forcePortable(true); }
    ~PortableScans() { xmlscan::forcePortable(false); }
};

struct Case {
    const char *name;
    std::string text;
    bool trim;
    const char *tree;
};

void runTable(const Case *cases, size_t n)
{
    for (bool portable : {false, true}) {
        std::unique_ptr<PortableScans> force(portable ? new PortableScans : nullptr);
        for (size_t i = 0; i < n; ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (portable ? " (portable): " : ": ") + c.text);
            Parsed p(c.text, c.trim);
            ASSERT_NE(p.root, nullptr);
            EXPECT_EQ(dump(p.root), c.tree);
        }
    }
}

TEST(XmlParser, StoredFormsTable)
{
    const Case cases[] = {
        {"basic", "<?xml version='1.0' encoding='UTF-8'?><r a='1'><c>t</c></r>", true, "r(a=1;)[c{t}]"},
        {"end tag name unchecked", "<r><a>x</b></r>", true, "r[a{x}]"},
        {"trim", "<r>  x  </r>", true, "r{x}"},
        {"no trim", "<r>  x  </r>", false, "r{  x  }"},
        {"layout whitespace", "<r>\n  <c/>\n</r>", false, "r[c]"},
        {"runs joined by a space", "<a>x<b/>y</a>", true, "a{x y}[b]"},
        {"comment splits runs", "<r>one<!-- c -->two</r>", true, "r{one two}"},
        {"no trim keeps leading space of a run", "<a>x<b/> y</a>", false, "a{x y}[b]"},
        {"cdata raw", "<r><![CDATA[a<b]]></r>", true, "r{a<b}!"},
        {"cdata bracket", "<r><![CDATA[x]]]></r>", true, "r{x]}!"},
        {"cdata joined", "<r>p<![CDATA[x]]><![CDATA[y]]></r>", true, "r{pxy}!"},
        {"cdata unterminated", "<r><![CDATA[abc", true, "r{abc}!"},
        {"entities stored", "<r>a &amp; b</r>", true, "r{a &amp; b}"},
        {"attr decoding", "<r v='a &amp; b &#xA;'/>", true, "r(v=a & b \n;)"},
        {"attr numeric only with exact forms", "<r v='&#10;&#xa;&#x9;&#xD;&lt;'/>", true, "r(v=&#10;&#xa;\t\r<;)"},
        {"attr names", "<r 1x='v' -y='w'/>", true, "r(A1x=v;A-y=w;)"},
        {"attr without value", "<r hidden/>", true, "r(hidden=;)"},
        {"attr quotes in name", "<r a\"b='1' c<d=\"2\"/>", true, "r(ab=1;cd=2;)"},
        {"attr other quote inside", "<r a=\"it's\" b='say \"hi\"'/>", true, "r(a=it's;b=say \"hi\";)"},
        {"unterminated", "<r><c>", true, "r[c]"},
        {"no markup", "hello", true, "empty"},
        {"after root ignored", "<r/><s/>", true, "r"},
        {"text before root ignored", "\xEF\xBB\xBFjunk <r>x</r>tail<s/>", true, "r{x}"},
        {"stray end tag before root", "</x><r/>", true, "r"},
        {"end tag cut by <", "<r><a>x</a<b>y</b></r>", true, "r[a{x},b{y}]"},
        {"tag characters", "<my:t\xC3\xA9g-1><a.b_c!/></my:t\xC3\xA9g-1>", true, "my:t\xC3\xA9g-1[a.b_c!]"},
        {"< removed from names", "<r<x/>", true, "rx"},
        {"space after <", "< r>x</r>", true, "r{x}"},
        {"self-closing marker before attrs", "<r><a / x='1'>t</r>", true, "r{t}[a(x=1;)]"},
        {"comment case", "<r>a<!-- x --b -- >c--></r>", true, "r{a}"},
        {"unterminated comment", "<r>a<!-- x", true, "r{a}"},
        {"other <! skipped", "<r>a<!ELEMENT x>b</r>", true, "r{a b}"},
        {"unterminated pi leaves position", "<r>a<?pi b</r>", true, "r{a pi b}"},
        {"nested", "<a><b><c>1</c></b><d>2</d></a>", true, "a[b[c{1}],d{2}]"},
        {"uppercase names kept", "<R A='1'/>", true, "R(A=1;)"},
    };
    runTable(cases, std::size(cases));
}

TEST(XmlParser, MendedFaultsTable)
{
    // Text after a CDATA section used to be discarded; an unquoted value used to run to the next
    // quote and swallow the following attribute.
    const Case cases[] = {
        {"cdata tail kept", "<r><![CDATA[x]]>tail</r>", true, "r{xtail}!"},
        {"cdata tail decoded", "<r><![CDATA[<]]> &amp; b </r>", false, "r{< & b }!"},
        {"cdata tail trimmed", "<r><![CDATA[x]]> t </r>", true, "r{xt}!"},
        {"cdata tail then section", "<r><![CDATA[a]]>b<![CDATA[c]]></r>", true, "r{abc}!"},
        {"unquoted ends at space", "<r x=5 y='2'/>", true, "r(x=5;y=2;)"},
        {"unquoted ends at >", "<r x=5>t</r>", true, "r(x=5;){t}"},
        {"unquoted ends at />", "<r><a x=5/><b/></r>", true, "r[a(x=5;),b]"},
        {"unquoted keeps inner slash", "<r href=a/b/>", true, "r(href=a/b;)"},
        {"unquoted runs to end", "<r x=5", true, "r(x=5;)"},
    };
    runTable(cases, std::size(cases));
}

// Text runs, attribute values (one with an entity), end tags and layout whitespace of every length
// up to three vector steps, so each byte the scans look for falls at every offset around the 16-
// and 32-byte steps; then the same text cut at every length, so it also falls at the end of the
// buffer. Both scans give the expected tree, and the same tree for every cut.
TEST(XmlParser, ScansFindEveryByteAroundTheVectorSteps)
{
    auto treeOf = [](const std::string &text, bool trim, bool portable) {
        std::unique_ptr<PortableScans> force(portable ? new PortableScans : nullptr);
        Parsed p(text, trim);
        return p.root ? dump(p.root) : std::string("null");
    };
    for (uint32_t n = 0; n <= 48; ++n) {
        const std::string run(n, 'v'), text = "t" + std::string(n, '.') + "t", ws(n, n % 2 ? ' ' : '\n');
        // b holds an entity after the run, so the scan for its quote meets an "&" first.
        const std::string doc = "<r a=\"" + run + "\" b='" + run + "&amp;" + run + "'>" + ws + "<c " + ws +
                                "x=\"1\"/>" + ws + text + ws + "</c" + run + ">" + ws + "</r>";
        SCOPED_TRACE(doc);
        EXPECT_EQ(treeOf(doc, true, false), "r(a=" + run + ";b=" + run + "&" + run + ";){" + text + "}[c(x=1;)]");
        for (bool trim : {true, false})
            for (size_t cut = 1; cut <= doc.size(); ++cut)
                EXPECT_EQ(treeOf(doc.substr(0, cut), trim, false), treeOf(doc.substr(0, cut), trim, true))
                    << "trim " << trim << " cut at " << cut;
    }
}

// Each distinct tag is stored once per document, found again by a key of its first and last
// bytes: names alike but for one byte anywhere, of every length around the key's 4-, 8- and
// 16-byte words, keep their own tags, whether shared or owned (past the table's share, reached
// by the long document and by the short one with its small table).
TEST(XmlParser, TagsDifferingInOneByteStayApart)
{
    std::vector<std::string> many;
    for (size_t n = 1; n <= 40; ++n) {
        many.push_back(std::string(n, 'a'));
        for (size_t at = 0; at < n; ++at) {
            std::string name(n, 'a');
            name[at] = 'b';
            many.push_back(name);
        }
    }
    std::vector<std::string> few = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "ab", "ba"};
    for (const std::vector<std::string> *names : {&many, &few}) {
        std::string doc = "<r>";
        for (int round = 0; round < 2; ++round)
            for (const std::string &name : *names)
                doc += "<" + name + "/>";
        doc += "</r>";
        Parsed p(doc, true);
        ASSERT_NE(p.root, nullptr);
        ASSERT_EQ(p.root->numChildren(), (int)(2 * names->size()));
        for (int i = 0; i < p.root->numChildren(); ++i)
            ASSERT_EQ(p.root->getChild(i)->getTag(), (*names)[i % names->size()]) << i;
    }
}

TEST(XmlParser, DocumentLevelConstructs)
{
    Parsed p("<?xml version='1.0' standalone='yes' encoding=\"UTF-8\" ?>"
             "<?xml-stylesheet type='text/xsl' href='s.xsl'?>"
             "<!DOCTYPE r [<!ENTITY e 'v'>]><?pi data?><r/>",
             true);
    ASSERT_NE(p.root, nullptr);
    TreeInfo *info = p.root->getInfo();
    ASSERT_EQ(info->numStyleSheets(), 1);
    EXPECT_STREQ(info->styleSheet(0), "<?xml-stylesheet type='text/xsl' href='s.xsl'?>");
    EXPECT_STREQ(info->doctype().getString(), "<!DOCTYPE r [<!ENTITY e 'v'>]>\n");
    EXPECT_STREQ(info->procInstructions().getString(), "<?pi data?>\n");
    orvane::StringBuffer out;
    info->declAttrs().serialize(out);
    EXPECT_STREQ(out.getString(), " version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"");
    out.clear();
    p.root->serialize(false, out, 0, 0, false);
    EXPECT_STREQ(out.getString(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                  "<?xml-stylesheet type='text/xsl' href='s.xsl'?>\r\n"
                                  "<!DOCTYPE r [<!ENTITY e 'v'>]>\n\r\n<?pi data?>\n\r\n<r/>\r\n");
}

// A ">" inside a quoted literal, a comment or an instruction of the internal subset does not end
// the DOCTYPE; a quote left open falls back to counting brackets, and what the count leaves open is
// closed, else the DOCTYPE read again would run on into the root. Each form is written back and
// read again to the same text.
TEST(XmlParser, DoctypeEndsOutsideQuotes)
{
    struct Case {
        std::string text;
        const char *doctype;
        const char *tree;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY e \"a>b\">]><r>x</r>", "<!DOCTYPE r [<!ENTITY e \"a>b\">]>\n", "r{x}"},
        {"<!DOCTYPE r [<!ENTITY e 'it\"s>'>]><r/>", "<!DOCTYPE r [<!ENTITY e 'it\"s>'>]>\n", "r"},
        {"<!DOCTYPE r SYSTEM \"a>b.dtd\"><r/>", "<!DOCTYPE r SYSTEM \"a>b.dtd\">\n", "r"},
        {"<!DOCTYPE r [<!-- don't > -->]><r/>", "<!DOCTYPE r [<!-- don't > -->]>\n", "r"},
        {"<!DOCTYPE r [<?pi a>b?>]><r/>", "<!DOCTYPE r [<?pi a>b?>]>\n", "r"},
        {"<!DOCTYPE r \"open><r/>", "<!DOCTYPE r \"open>\">\n", "r"},
        {"<!DOCTYPE r [<!ENTITY e \"a>b\"><r <b>x></r>", "<!DOCTYPE r [<!ENTITY e \"a>b\">>\n", "r(b=;){x>}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text, true);
        ASSERT_NE(p.root, nullptr);
        EXPECT_STREQ(p.root->getInfo()->doctype().getString(), c.doctype);
        EXPECT_EQ(dump(p.root), c.tree);
        orvane::StringBuffer out;
        p.root->serialize(true, out, 0, 0, true);
        Parsed again(out.getString(), true);
        ASSERT_NE(again.root, nullptr);
        EXPECT_STREQ(again.root->getInfo()->doctype().getString(), c.doctype);
        EXPECT_EQ(dump(again.root), c.tree);
    }
}

TEST(XmlParser, DeclarationForms)
{
    struct DeclCase {
        const char *text, *decl, *pis;
    } cases[] = {
        {"<?xml\tversion='1.0'?><r/>", "", "<?xml\tversion='1.0'?>\n"},
        {"<?xml\nversion='1.0'?><r/>", "", "<?xml\nversion='1.0'?>\n"},
        {"<?XML version=1.0 encoding=\"a&amp;b\"?><r/>", " version=\"1.0\" encoding=\"a&amp;b\"", ""},
        {"<?xml version='1.0'?><?xml encoding='x'?><r/>", " version=\"1.0\" encoding=\"x\"", ""},
        {"<?xml version=\"1.0\" ?  ><r/>", " version=\"1.0\"", ""},
    };
    for (const DeclCase &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text, true);
        ASSERT_NE(p.root, nullptr);
        EXPECT_STREQ(p.root->getTag(), "r");
        orvane::StringBuffer out;
        p.root->getInfo()->declAttrs().serialize(out);
        EXPECT_STREQ(out.getString(), c.decl);
        EXPECT_STREQ(p.root->getInfo()->procInstructions().getString(), c.pis);
    }
}

TEST(XmlParser, EmptyTextGivesNullAndEmbeddedNulStops)
{
    Parsed empty("", true);
    EXPECT_EQ(empty.root, nullptr);
    Parsed nul(std::string("<r>a\0<x/></r>", 13), true);
    ASSERT_NE(nul.root, nullptr);
    EXPECT_EQ(dump(nul.root), "r{a}");
    // The tree says it may lack what followed; a whole document does not.
    EXPECT_TRUE(nul.root->getInfo()->cutShort());
    Parsed whole("<r><x/></r> after", true);
    EXPECT_FALSE(whole.root->getInfo()->cutShort());
    Parsed selfClosed("<r/>", true);
    EXPECT_FALSE(selfClosed.root->getInfo()->cutShort());
    Parsed none("hello", true);
    EXPECT_TRUE(none.root->getInfo()->cutShort());
}

// Elements left open when the text ends lose the layout whitespace around their children as an
// end tag would take it, so the tree written and read again is the same.
TEST(XmlParser, ElementsLeftOpenAreTrimmedAsClosedOnes)
{
    const struct {
        std::string cut;
        const char *tree;
    } cases[] = {
        {"<r>\n  <a/>\n", "r[a]"},
        {"<r> x <s>\n <a/> </s> y ", "r{x  y}[s[a]]"},
        {"<r><s> <a/> ", "r[s[a]]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        Parsed cut(c.cut, false);
        ASSERT_NE(cut.root, nullptr);
        EXPECT_TRUE(cut.root->getInfo()->cutShort());
        EXPECT_EQ(dump(cut.root), c.tree);
        orvane::StringBuffer out;
        cut.root->serialize(true, out, 0, 0, true);
        Parsed again(out.getString(), false);
        ASSERT_NE(again.root, nullptr);
        EXPECT_EQ(dump(again.root), c.tree);
    }
}

TEST(XmlParser, HundredThousandLevelsParseWriteSearchAndFree)
{
    constexpr int kDepth = 100000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "<d>";
    text += "<leaf k='v'>end</leaf>";
    for (int i = 0; i < kDepth; ++i)
        text += "</d>";
    Parsed p(text, true);
    ASSERT_NE(p.root, nullptr);
    TreeNode *leaf = p.root->searchForAttribute(nullptr, "leaf", "k", true, "v");
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf->getContentText(), "end");
    orvane::StringBuffer out;
    p.root->serialize(true, out, 0, 0, true);
    EXPECT_EQ(std::string(out.getString()),
              text.substr(0, 3 * kDepth) + "<leaf k=\"v\">end</leaf>" + text.substr(text.size() - 4 * kDepth));
}

}  // namespace

#include "doc/xml/XmlParser.h"
#include "foundation/ParseEngine.h"

namespace {

TEST(XmlParser, ScannerEntryPointsMoveThePosition)
{
    ParseEngine scanner;
    scanner.setString("junk<r/>after");
    scanner.setPosition(4);
    LogNull log;
    TreeNode *root = parseXmlDocument(scanner, log, true, false, false);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getTag(), "r");
    EXPECT_STREQ(scanner.rest(), "after");
    delete root->getInfo();

    scanner.setString("version='1.0' ?>rest");
    AttributeSet *set = parseXmlDeclAttrs(scanner, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->numAttributes(), 1);
    EXPECT_STREQ(scanner.rest(), "rest");
    delete set;
    scanner.setString(" ?>");
    EXPECT_EQ(parseXmlDeclAttrs(scanner, nullptr), nullptr);  // nothing read: no set kept
    ParseEngine empty;
    EXPECT_EQ(parseXmlDocument(empty, log, true, false, false), nullptr);
}

}  // namespace
