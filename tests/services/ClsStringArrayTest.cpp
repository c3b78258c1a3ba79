// The ordered text list, and the byte container and text builder as task arguments: a task
// keeps them alive after their creator lets go, with their content intact.
#include <gtest/gtest.h>

#include "foundation/XString.h"
#include "services/ClsBinData.h"
#include "services/ClsStringArray.h"
#include "services/ClsStringBuilder.h"
#include "services/ClsTask.h"

TEST(ClsStringArray, KeepsOrderAndPositions)
{
    ClsStringArray *a = ClsStringArray::create();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, a->count());
    a->append("photos/b.jpg");
    a->append(nullptr);  // still takes a position
    a->append("\xC3\xA4/c d.txt");
    ASSERT_EQ(3, a->count());

    const char *expected[] = {"photos/b.jpg", "", "\xC3\xA4/c d.txt"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        XString out;
        out.setFromUtf8("stale");
        ASSERT_TRUE(a->getString(i, out));
        EXPECT_STREQ(expected[i], out.getUtf8());
    }
    for (int bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        XString out;
        out.setFromUtf8("stale");
        EXPECT_FALSE(a->getString(bad, out));
        EXPECT_TRUE(out.isEmpty());
    }
    a->decRefCount();
}

TEST(ClsContainers, TaskArgumentOutlivesCreatorsReference)
{
    ClsTask *task = ClsTask::createNewTask();
    ASSERT_NE(nullptr, task);
    ClsBinData *bd = ClsBinData::create();
    ClsStringBuilder *sb = ClsStringBuilder::create();
    ASSERT_TRUE(bd && sb);
    bd->m_data.append("\x00\x01\xFF", 3);
    sb->m_str.setFromUtf8("text so far");
    ASSERT_TRUE(task->pushObjectArg(bd));
    ASSERT_TRUE(task->pushObjectArg(sb));
    bd->decRefCount();
    sb->decRefCount();

    auto *heldBd = static_cast<ClsBinData *>(task->getObjectArg(0));
    auto *heldSb = static_cast<ClsStringBuilder *>(task->getObjectArg(1));
    ASSERT_TRUE(heldBd && heldSb);
    ASSERT_TRUE(heldBd->checkObjectValidity() && heldSb->checkObjectValidity());
    EXPECT_TRUE(heldBd->m_data.equalsBytes("\x00\x01\xFF", 3));
    EXPECT_STREQ("text so far", heldSb->m_str.getUtf8());
    task->decRefCount();
}
