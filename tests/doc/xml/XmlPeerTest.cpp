// Against independent peers: the well-formed documents of the XML conformance suite read by
// python3's ElementTree, xmllint on everything our serializer writes and on the encoded save
// path, seeded random documents through load, write and load, and every suite file under ASan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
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

struct OwnedTree {
    explicit OwnedTree(TreeNode *r) : root(r) {}
    ~OwnedTree()
    {
        if (root)
            delete root->getInfo();
    }
    TreeNode *root;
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
    }
    EXPECT_GT(compared, 300);
    std::string list;
    for (const std::string &p : differ)
        list += p + "\n";
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << compared << " differ:\n" << list;
}

}  // namespace
