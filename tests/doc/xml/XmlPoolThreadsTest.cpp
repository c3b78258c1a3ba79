// Documents share arenas once a subtree moves out: threads parsing, moving and freeing trees at
// once must neither corrupt them nor keep one alive (run under the thread sanitizer too).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doc/xml/TreeNode.h"
#include "doc/xml/XmlArena.h"
#include "XmlTestTree.h"

namespace {

std::string written(TreeNode *n)
{
    orvane::StringBuffer out;
    n->serialize(true, out, 0, 0, true);
    return out.getString();
}

TEST(XmlPoolThreads, ParseMoveAndFreeAcrossThreadsLeavesNoArena)
{
    const long liveBefore = XmlArena::liveArenas();
    constexpr int kThreads = 4, kRounds = 150;
    // Subtrees detached on one thread wait here to be freed (or adopted) by another.
    std::mutex lock;
    std::vector<TreeNode *> handedOver;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string id = std::to_string(t) + "-" + std::to_string(r);
                std::string text = "<doc n=\"" + id + "\">";
                for (int i = 0; i < 20; ++i)
                    text += "<item k=\"" + std::to_string(i) + "\" v=\"x\">text " + id + "</item>";
                text += "<part><a>1</a><b c=\"2\"/></part></doc>";
                TreeNode *root = parseXmlText(text);
                if (!root || root->numChildren() != 21) {
                    ++faults[t];
                    continue;
                }
                TreeNode *part = root->getChild(20);
                part->detach(false);
                TreeNode *adopted = nullptr;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    handedOver.push_back(part);
                    if (handedOver.size() > 1) {
                        adopted = handedOver.front();
                        handedOver.erase(handedOver.begin());
                    }
                }
                if (adopted) {
                    // Made on some thread, freed on this one.
                    if (written(adopted) != "<part><a>1</a><b c=\"2\"/></part>")
                        ++faults[t];
                    delete adopted->getInfo();
                }
                if (!TreeNode::insertChild(root, 0, TreeNode::createNew(), 0) || root->numChildren() != 21 ||
                    root->getChild(1)->getContentText() != "text " + id)
                    ++faults[t];
                delete root->getInfo();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (TreeNode *n : handedOver)
        delete n->getInfo();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    EXPECT_EQ(XmlArena::liveArenas(), liveBefore);
}

}  // namespace
