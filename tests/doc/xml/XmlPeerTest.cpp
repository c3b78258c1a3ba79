// Against independent peers: the well-formed documents of the XML conformance suite read by
// python3's ElementTree, xmllint on everything our serializer writes and on the encoded save
// path, seeded random documents through load, write and load, and every suite file under ASan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "XmlTestTree.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

fs::path suiteDir() { return testsupport::testdataDir() / "xmlconf"; }

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// Stored text decoded the way an XML reader does: numeric character references (which the
// library keeps as written in element text) and, when asked, the five named entities.
std::string resolveRefs(const std::string &s, bool named)
{
    static const std::pair<const char *, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
        if (semi != std::string::npos && semi - i <= 64) {
            const std::string ref = s.substr(i + 1, semi - i - 1);
            if (ref.size() > 1 && ref[0] == '#') {
                const bool hex = ref[1] == 'x';
                const std::string digits = ref.substr(hex ? 2 : 1);
                if (!digits.empty() &&
                    digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
                    appendUtf8(out, (uint32_t)std::stoull(digits, nullptr, hex ? 16 : 10));
                    i = semi;
                    continue;
                }
            } else if (named) {
                bool hit = false;
                for (auto &[name, c] : kNamed)
                    if (ref == name) {
                        out += c;
                        i = semi;
                        hit = true;
                        break;
                    }
                if (hit)
                    continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Whitespace runs as one space, none at the ends: line-end and attribute-value normalisation
// of a conforming reader are not part of this model.
std::string collapse(const std::string &s)
{
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Pre-order dump: name \1 (attr=value \2)* \3 text \4, names without prefixes, namespace
// declarations left out (the peer resolves and drops them).
std::string peerDump(TreeNode *root)
{
    std::string out;
    std::vector<TreeNode *> stack{root};
    while (!stack.empty()) {
        TreeNode *n = stack.back();
        stack.pop_back();
        out += localName(n->getTag()) + "\x01";
        if (const AttributeSet *a = n->attributes()) {
            for (int i = 0; i < a->numAttributes(); ++i) {
                const char *p, *v;
                uint32_t pl, vl;
                a->nameAt(i, p, pl);
                a->valueAt(i, v, vl);
                const std::string name(p, pl);
                if (name == "xmlns" || name.rfind("xmlns:", 0) == 0)
                    continue;
                out += localName(name.c_str()) + "=" + collapse(resolveRefs(std::string(v, vl), false)) + "\x02";
            }
        }
        const std::string stored = n->getContentText();
        out += "\x03" + collapse(n->isCdata() ? stored : resolveRefs(stored, true)) + "\x04";
        for (int i = n->numChildren() - 1; i >= 0; --i)
            stack.push_back(n->getChild(i));
    }
    return out;
}

const std::set<std::string> kDeclKeptAsInstruction = {"p24pass3.xml"};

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

constexpr const char *kSuiteScript = R"PY(
import os, re, sys
sys.modules['_elementtree'] = None  # the Python parser, whose expat object is reachable
import xml.etree.ElementTree as ET

base = sys.stdin.readline().strip()
ws = re.compile(r'[ \t\r\n]+')
def norm(s): return ws.sub(' ', s).strip(' ')
def local(n): return n.split('}', 1)[1] if n.startswith('{') else n.rsplit(':', 1)[-1]

def dump(root):
    out = []
    stack = [root]
    while stack:
        e = stack.pop()
        out.append(local(e.tag) + '\x01')
        for k, v in e.attrib.items():
            out.append(local(k) + '=' + norm(v) + '\x02')
        runs = [e.text or ''] + [(c.tail or '') for c in e]
        out.append('\x03' + norm(' '.join(runs)) + '\x04')
        kids = [c for c in e if isinstance(c.tag, str)]
        # Comments and instructions only split text runs; their own children do not exist.
        stack.extend(reversed(kids))
    return ''.join(out)

seen = set()
for dirpath, dirs, files in sorted(os.walk(base)):
    for f in sorted(files):
        if not f.endswith('.xml'):
            continue
        data = open(os.path.join(dirpath, f), 'rb').read()
        if b'<TEST ' not in data:
            continue
        try:
            manifest = ET.fromstring(data)
        except Exception:
            continue
        for t in manifest.iter('TEST'):
            if t.get('TYPE') not in ('valid', 'invalid') or t.get('ENTITIES', 'none') != 'none':
                continue
            doc = os.path.normpath(os.path.join(dirpath, t.get('URI')))
            if doc in seen or not os.path.isfile(doc):
                continue
            seen.add(doc)
            raw = open(doc, 'rb').read()
            if b'<!ENTITY' in raw:
                continue
            p = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
            p.parser.specified_attributes = True
            try:
                p.feed(raw)
                root = p.close()
            except Exception:
                continue
            print(doc + '\t' + dump(root).encode('utf-8').hex())
)PY";

TEST(XmlPeer, ConformanceSuiteAgreesWithElementTree)
{
    if (!fs::is_directory(suiteDir()))
        GTEST_SKIP() << "conformance suite missing: " << suiteDir();
    if (!pypeer::available())
        GTEST_SKIP() << "python3 missing";
    bool ok = false;
    const auto lines = pypeer::runLines(kSuiteScript, suiteDir().string() + "\n", &ok);
    ASSERT_TRUE(ok);
    int compared = 0;
    std::vector<std::string> differ;
    testsupport::TempDir saved;
    std::vector<std::pair<int, std::string>> savedFrom;
    for (const std::string &line : lines) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string path = line.substr(0, tab);
        const std::string want = pypeer::fromHex(line.substr(tab + 1));
        LogNull log;
        OwnedTree t(TreeNode::parseXmlFile(path.c_str(), log, false, false, false));
        ASSERT_NE(t.root, nullptr) << path;
        ++compared;
        if (peerDump(t.root) != want)
            differ.push_back(path);
        // The same document through the save path, checked by xmllint below.
        ClsXml *x = ClsXml::createNew();
        XString in(path.c_str()), out((saved.path() / (std::to_string(compared) + ".xml")).string().c_str());
        EXPECT_TRUE(x->LoadXmlFile2(in, false)) << path;
        EXPECT_TRUE(x->SaveXml(out)) << path;
        x->decRefCount();
        savedFrom.emplace_back(compared, path);
    }
    EXPECT_GT(compared, 300);
    std::string list;
    for (const std::string &p : differ)
        list += p + "\n";
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << compared << " differ:\n" << list;
    if (testsupport::haveProgram("xmllint")) {
        // Where xmllint accepts the original, it accepts what we saved from it. One run per side;
        // a file is rejected when an error line names it.
        const std::string dir = saved.path().string();
        auto lint = [](const std::string &files) {
            auto r = testsupport::runCommand("xargs xmllint --noout 2>&1 >/dev/null", files);
            std::set<std::string> bad;
            size_t start = 0;
            while (start < r.out.size()) {
                const size_t nl = r.out.find('\n', start);
                const std::string line = r.out.substr(start, nl - start);
                start = nl == std::string::npos ? r.out.size() : nl + 1;
                const size_t colon = line.find(".xml:");
                if (colon != std::string::npos && line.find("error") != std::string::npos)
                    bad.insert(line.substr(0, colon + 4));
            }
            return bad;
        };
        std::string originals, ours;
        for (const auto &[i, path] : savedFrom) {
            originals += path + "\n";
            ours += dir + "/" + std::to_string(i) + ".xml\n";
        }
        const std::set<std::string> badOriginals = lint(originals), badOurs = lint(ours);
        int accepted = 0;
        std::string rejected;
        for (const auto &[i, path] : savedFrom) {
            if (badOriginals.count(path))
                continue;
            ++accepted;
            // By design a declaration followed by a line break or TAB is kept as an instruction,
            // so the written copy carries a second declaration after our own.
            if (badOurs.count(dir + "/" + std::to_string(i) + ".xml") &&
                !kDeclKeptAsInstruction.count(fs::path(path).filename().string()))
                rejected += path + "\n";
        }
        EXPECT_GT(accepted, 250);
        EXPECT_TRUE(rejected.empty()) << rejected;
    }
}

TEST(XmlPeer, EverySuiteFileParsesAndWritesBack)
{
    if (!fs::is_directory(suiteDir()))
        GTEST_SKIP() << "conformance suite missing: " << suiteDir();
    int files = 0;
    for (const auto &e : fs::recursive_directory_iterator(suiteDir())) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const std::string path = e.path().string();
        for (bool trim : {false, true}) {
            LogNull log;
            OwnedTree t(TreeNode::parseXmlFile(path.c_str(), log, trim, false, false));
            if (!t.root)
                continue;  // empty or unconvertible file
            orvane::StringBuffer indented, compact;
            t.root->serialize(false, indented, 0, 0, false);
            t.root->serialize(true, compact, 0, 0, false);
            // What the writer produced is read back to the same element structure.
            OwnedTree again(TreeNode::parseXmlString(compact, log, trim, false, false));
            ASSERT_NE(again.root, nullptr) << path;
            EXPECT_EQ(again.root->numChildren(), t.root->numChildren()) << path;
            EXPECT_STREQ(again.root->getTag(), t.root->getTag() && *t.root->getTag() ? t.root->getTag() : "nothing")
                << path;
        }
    }
    EXPECT_GT(files, 3000);
}

// Writes a document with text outside ASCII in the declared code page and checks the bytes with
// xmllint in both directions.
TEST(XmlPeer, Windows1252SavePathAgainstXmllint)
{
    if (!testsupport::haveProgram("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    testsupport::TempDir dir;
    const std::string ours = (dir.path() / "ours.xml").string();
    const char *text = "caf\xC3\xA9 \xE2\x82\xAC"
                       "5 \xC2\xBDx & <y>";
    {
        // The declaration comes with a load; content and attribute are set afterwards.
        XString decl("<?xml version='1.0' encoding='windows-1252'?><doc/>");
        Ref y(ClsXml::createNew());
        ASSERT_TRUE(y->LoadXml(decl));
        y->setContent(text);
        y->addAttribute("who", "Jos\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
        XString path(ours.c_str());
        ASSERT_TRUE(y->SaveXml(path));
    }
    const auto bytes = testsupport::readFileBytes(ours);
    const std::string raw(bytes.begin(), bytes.end());
    EXPECT_NE(raw.find("caf\xE9 \x80"
                       "5 \xBDx &amp; &lt;y&gt;"),
              std::string::npos)
        << raw;
    auto lint = testsupport::runCommand("xmllint --encode utf-8 '" + ours + "' 2>&1");
    ASSERT_EQ(lint.exitCode, 0) << lint.out;
    EXPECT_NE(lint.out.find("caf\xC3\xA9 \xE2\x82\xAC"
                            "5 \xC2\xBDx &amp; &lt;y&gt;"),
              std::string::npos)
        << lint.out;
    EXPECT_NE(lint.out.find("Jos\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"), std::string::npos) << lint.out;

    // The other way: xmllint writes windows-1252, the declared encoding is honoured on load.
    const std::string utf8 = (dir.path() / "utf8.xml").string();
    const std::string theirs = (dir.path() / "theirs.xml").string();
    const std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><doc a=\"\xE2\x82\xAC\">caf\xC3\xA9 \xE2\x82\xAC"
                            "5 \xC2\xBDx &amp; &lt;y&gt;<i>\xC5\xA0</i></doc>";
    testsupport::writeFileBytes(utf8, doc.data(), doc.size());
    auto enc = testsupport::runCommand("xmllint --encode windows-1252 --output '" + theirs + "' '" + utf8 + "' 2>&1");
    ASSERT_EQ(enc.exitCode, 0) << enc.out;
    Ref z(ClsXml::createNew());
    XString tp(theirs.c_str());
    ASSERT_TRUE(z->LoadXmlFile2(tp, true));
    orvane::StringBuffer content, attr;
    z->getContentSb(content);
    EXPECT_STREQ(content.getString(), text);
    z->getAttrValue("a", attr);
    EXPECT_STREQ(attr.getString(), "\xE2\x82\xAC");
    orvane::StringBuffer child;
    z->getChildContentByPath("i", child, false);
    EXPECT_STREQ(child.getString(), "\xC5\xA0");
}

// ---- Random documents: built through the tree, written, read back, written again ----

struct RandomDoc {
    explicit RandomDoc(uint32_t seed) : rng(seed) {}

    std::string name()
    {
        static const char *starts[] = {"a", "b", "item", "x", "\xC3\xA9l", "\xE6\x97\xA5", "Z", "_u"};
        static const char *more[] = {"", "1", "-", ".", "_", "\xC3\xBC", "q", "Name"};
        std::string s = starts[rng() % 8];
        for (int i = 0, n = (int)(rng() % 3); i < n; ++i)
            s += more[rng() % 8];
        return s;
    }
    std::string text(bool edgesMayBeSpace)
    {
        static const char *pieces[] = {"w",     "&",  "<",   ">",        "\"",           "'",
                                       " ",     "\t", "\n",  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                       "&amp;", "]]", "x y", "0"};
        std::string s;
        for (int i = 0, n = 1 + (int)(rng() % 8); i < n; ++i)
            s += pieces[rng() % 16];
        if (!edgesMayBeSpace) {
            const size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
            s = b == std::string::npos ? "t" : s.substr(b, e - b + 1);
        }
        return s;
    }
    // Deep chains, wide levels, mixed content, CDATA leaves, attributes with every special byte.
    TreeNode *build(int maxNodes, bool deep)
    {
        TreeNode *root = TreeNode::createRoot(name().c_str());
        std::vector<TreeNode *> open{root};
        for (int i = 0; i < maxNodes; ++i) {
            TreeNode *parent = open[rng() % open.size()];
            if (rng() % 10 < (deep ? 9u : 2u))
                parent = open.back();  // deepen: long chains for deep documents
            TreeNode *n = TreeNode::addChild(parent, name().c_str(), nullptr);
            open.push_back(n);
        }
        for (TreeNode *n : open) {
            const bool leaf = n->numChildren() == 0;
            switch (rng() % 4) {
            case 0: break;
            case 1:
                if (leaf) {
                    n->setCdata(true);
                    // The writer drops "]]>" from CDATA text by design; keep it out here.
                    std::string t = text(true);
                    for (size_t at; (at = t.find("]]>")) != std::string::npos;)
                        t.erase(at, 3);
                    if (t.empty())
                        t = "c";
                    n->setContent(t.c_str());
                    break;
                }
                [[fallthrough]];
            default: {
                std::string t = text(leaf);
                n->setContent(t.c_str());
            }
            }
            for (int a = 0, k = (int)(rng() % 3); a < k; ++a) {
                const std::string an = "at" + std::to_string(a) + name();
                const std::string av = text(true);
                n->updateAttribute(an.c_str(), (uint32_t)an.size(), av.c_str(), (uint32_t)av.size(), false, false);
            }
        }
        return root;
    }
    std::mt19937 rng;
};

std::string structure(TreeNode *root)
{
    std::string out;
    std::vector<std::pair<TreeNode *, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        out += std::to_string(d) + n->getTag() + (n->isCdata() ? "!" : "") + "{" + n->getContentText() + "}";
        if (const AttributeSet *a = n->attributes()) {
            for (int i = 0; i < a->numAttributes(); ++i) {
                const char *p, *v;
                uint32_t pl, vl;
                a->nameAt(i, p, pl);
                a->valueAt(i, v, vl);
                out += "(" + std::string(p, pl) + "=" + std::string(v, vl) + ")";
            }
        }
        out += "\n";
        for (int i = n->numChildren() - 1; i >= 0; --i)
            stack.push_back({n->getChild(i), d + 1});
    }
    return out;
}

TEST(XmlPeer, RandomDocumentsRoundTripAndPassXmllint)
{
    testsupport::TempDir dir;
    int written = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomDoc gen(seed);
        OwnedTree t(gen.build(seed % 10 == 0 || seed % 7 == 0 ? 3000 : 40, seed % 7 == 0));
        t.root->setDefaultEncoding("utf-8");
        for (bool compact : {false, true}) {
            orvane::StringBuffer first;
            t.root->serialize(compact, first, 0, 0, false);
            LogNull log;
            OwnedTree back(TreeNode::parseXmlString(first, log, false, false, false));
            ASSERT_NE(back.root, nullptr);
            const std::string want = structure(t.root), got = structure(back.root);
            if (got != want) {
                size_t i = 0;
                while (i < got.size() && i < want.size() && got[i] == want[i])
                    ++i;
                const size_t from = want.rfind('\n', i) == std::string::npos ? 0 : want.rfind('\n', i) + 1;
                ADD_FAILURE() << "compact " << compact << " first difference in line:\n  want "
                              << want.substr(from, want.find('\n', i) - from) << "\n  got  "
                              << got.substr(from, got.find('\n', i) - from);
            }
            orvane::StringBuffer second;
            back.root->serialize(compact, second, 0, 0, false);
            EXPECT_TRUE(std::string(second.getString()) == first.getString());
            const auto path = dir.path() / (std::to_string(written++) + ".xml");
            testsupport::writeFileBytes(path, first.getString(), first.length());
        }
    }
    if (testsupport::haveProgram("xmllint")) {
        auto r = testsupport::runCommand("xmllint --noout '" + dir.path().string() + "'/*.xml 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
    }
}

}  // namespace
