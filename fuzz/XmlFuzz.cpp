// Fuzz target for the XML code: charset detection, the tolerant parser with and without trimming,
// both writer layouts, a re-parse of the written text, and path commands (some taken from the
// input) through the XML object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlCharset.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

void parseAndWrite(const orvane::StringBuffer &text, bool trim)
{
    LogNull log;
    TreeNode *root = TreeNode::parseXmlString(text, log, trim, false, trim);
    if (!root)
        return;
    orvane::StringBuffer indented, compact;
    root->serialize(false, indented, 0, 0, false);
    root->serialize(true, compact, 0, 0, true);
    TreeNode *again = TreeNode::parseXmlString(compact, log, trim, trim, false);
    if (again)
        delete again->getInfo();
    root->searchForTag(nullptr, "*:a");
    root->searchForAttribute(nullptr, "*:b", "*:c", false, "*x*");
    delete root->getInfo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    DataBuffer db;
    db.append(data, (uint32_t)size);
    if (convertXmlToUtf8(db, log)) {
        orvane::StringBuffer text;
        text.appendN(db.getData(), db.getSize());
        parseAndWrite(text, false);
        parseAndWrite(text, true);
    }

    orvane::StringBuffer raw;
    raw.appendN(data, (uint32_t)size);
    if (!raw.containsChar('<'))
        return 0;  // text without markup could name a file to load
    ClsXml *x = ClsXml::createNew();
    if (!x)
        return 0;
    if (x->loadXml(raw, true, log)) {
        // The last bytes of the input double as a path.
        const size_t pathLen = size / 4 < 24 ? size / 4 : 24;
        std::string path(reinterpret_cast<const char *>(data) + size - pathLen, pathLen);
        for (char &c : path)
            if (c == 0)
                c = '|';
        orvane::StringBuffer out;
        for (const char *p : {path.c_str(), "*", "/T/*:a|*", "a[1]|(x)", "{}|$", "..|$", "/A/a,b,*|*"})
            x->orvanePath(p, out, log);
        x->updateChildContent(path.c_str(), "v");
        x->updateAttrAtQuiet(path.c_str(), true, "n", "v");
        x->numChildrenHavingTag(path.c_str());
        ClsXml *c = x->getChildWithAttr(path.c_str(), "*", "*");
        if (c)
            c->decRefCount();
        orvane::StringBuffer xml;
        x->getXmlSb(false, xml);
        x->RemoveFromTree();
    }
    x->decRefCount();
    return 0;
}
