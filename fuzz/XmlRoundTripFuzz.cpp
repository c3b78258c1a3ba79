// Fuzz target for the XML writer against the reader: any text read, written and read again gives
// the same elements (count and tags), the same texts and the same attributes, and is written the
// same again. Compact layout in both trimming modes; the indented layout where content is trimmed
// on reading. The declaration is left out: one without attributes reads back as an instruction.
// The portable scans read every input to the same elements as the vector ones.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "doc/xml/AttributeSet.h"
#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlScan.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

// A parsed tree is freed through its document.
struct FreeDocument {
    void operator()(TreeNode *root) const { delete root->getInfo(); }
};
using Tree = std::unique_ptr<TreeNode, FreeDocument>;

TreeNode *parse(const orvane::StringBuffer &text, bool trim)
{
    LogNull log;
    return TreeNode::parseXmlString(text, log, trim, false, false);
}

// One line per element in document order: tag, attributes, decoded text. An empty tag is written
// as "nothing" and reads back so.
void describe(TreeNode *root, std::vector<std::string> &out)
{
    std::vector<TreeNode *> stack = {root};
    while (!stack.empty()) {
        TreeNode *n = stack.back();
        stack.pop_back();
        std::string line = *n->getTag() ? n->getTag() : "nothing";
        if (const AttributeSet *a = n->attributes()) {
            for (int i = 0; i < a->numAttributes(); ++i) {
                const char *p, *v;
                uint32_t pl, vl;
                a->nameAt(i, p, pl);
                a->valueAt(i, v, vl);
                line += " [" + std::string(p, pl) + "=" + std::string(v, vl) + "]";
            }
        }
        orvane::StringBuffer text;
        n->appendDecodedContentTo(text);
        line += " {" + std::string(text.getString(), text.length()) + "}";
        out.push_back(line);
        for (int i = n->numChildren(); i-- > 0;)
            stack.push_back(n->getChild(i));
    }
}

void roundTrip(const orvane::StringBuffer &input, bool trim, bool compact)
{
    Tree first(parse(input, trim));
    if (!first)
        return;
    if (compact) {
        xmlscan::forcePortable(true);
        Tree portable(parse(input, trim));
        xmlscan::forcePortable(false);
        std::vector<std::string> vectorRead, portableRead;
        describe(first.get(), vectorRead);
        if (portable)
            describe(portable.get(), portableRead);
        if (vectorRead != portableRead)
            fuzzFail("the portable scans read other elements");
    }
    orvane::StringBuffer written;
    first->serialize(compact, written, 0, 0, true);
    Tree second(parse(written, trim));
    if (!second)
        fuzzFail("written document does not parse");
    std::vector<std::string> a, b;
    describe(first.get(), a);
    describe(second.get(), b);
    if (a.size() != b.size())
        fuzzFail("element count differs after a write");
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            std::fprintf(stderr, "read:  %s\nagain: %s\n", a[i].c_str(), b[i].c_str());
            fuzzFail("an element reads back differently");
        }
    orvane::StringBuffer again;
    second->serialize(compact, again, 0, 0, true);
    if (!again.equalsSb(written))
        fuzzFail("writing again gives other text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    orvane::StringBuffer text;
    text.appendN(data, static_cast<uint32_t>(size));
    roundTrip(text, false, true);
    roundTrip(text, true, true);
    roundTrip(text, true, false);
    return 0;
}
