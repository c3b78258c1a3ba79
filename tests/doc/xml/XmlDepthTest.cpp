// Depth without stack: a 100,000-level document is parsed, written, searched, walked by path and
// freed on a thread whose stack is far too small for one frame per level.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "doc/xml/ClsXml.h"
#include "doc/xml/TreeNode.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace {

constexpr int kDepth = 100000;
constexpr size_t kStackBytes = 512 * 1024;  // a frame per level would need several MB

struct Outcome {
    bool parsed = false, written = false, found = false, walked = false, handled = false;
};

void *deepWork(void *arg)
{
    Outcome &o = *static_cast<Outcome *>(arg);
    std::string text;
    text.reserve(8 * kDepth + 64);
    for (int i = 0; i < kDepth; ++i)
        text += "<d>";
    text += "<leaf k='v'>end</leaf>";
    for (int i = 0; i < kDepth; ++i)
        text += "</d>";
    orvane::StringBuffer sb;
    sb.appendN(text.data(), (uint32_t)text.size());
    LogNull log;
    TreeNode *root = TreeNode::parseXmlString(sb, log, true, false, false);
    o.parsed = root != nullptr;
    if (!root)
        return nullptr;
    orvane::StringBuffer out;
    root->serialize(true, out, 0, 0, true);
    o.written = std::string(out.getString()) == std::string(text).replace(3 * kDepth + 8, 3, "\"v\"");
    orvane::StringBuffer indented;
    root->serialize(false, indented, 0, 0, false);
    TreeNode *leaf = root->searchForContent(nullptr, "leaf", "e*");
    o.found = leaf && leaf->subtreeHandleCount() == 0 && root->subtreeHandleCount() == 0;
    delete root->getInfo();

    // The same through the object: load, a path search, detach of a deep subtree, release.
    ClsXml *x = ClsXml::createNew();
    o.walked = x->loadXml(sb, true, log);
    orvane::StringBuffer value;
    o.walked = o.walked && x->orvanePath("/A/leaf,k,v|(k)", value, log) && value.equals("v");
    ClsXml *mid = x->searchForTag(nullptr, "leaf");
    if (mid) {
        mid->moveToParent();
        mid->RemoveFromTree();
        o.handled = mid->numChildren() == 1;
        mid->decRefCount();
    }
    x->decRefCount();
    return nullptr;
}

TEST(XmlDepth, HundredThousandLevelsOnASmallStack)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kStackBytes), 0);
    Outcome o;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, deepWork, &o), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(o.parsed);
    EXPECT_TRUE(o.written);
    EXPECT_TRUE(o.found);
    EXPECT_TRUE(o.walked);
    EXPECT_TRUE(o.handled);
}

}  // namespace
