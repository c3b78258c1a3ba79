// Public wrappers: the HTTP wrapper's calls and its task, the task handle, the result ring.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TaskTestSupport.h"
#include "foundation/XString.h"
#include "services/ClsTask.h"
#include "services/OvHttpW.h"
#include "services/OvTaskW.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tasktest::waitFor;

namespace {

std::string utf8(const char16_t *w)
{
    XString x;
    x.setFromUtf16(w);
    return x.getUtf8();
}

std::u16string wide(const std::string &s)
{
    XString x(s.c_str());
    return x.getUtf16();
}

}  // namespace

TEST(OvHttpW, DownloadFailsWithTheReasonAndTouchesNoFile)
{
    testsupport::TempDir tmp;
    fs::path local = tmp.path() / "out.bin";
    OvHttpW http;
    EXPECT_FALSE(http.Download(u"  http://127.0.0.1:1/manifest.dat ", wide(local.string()).c_str()));
    const std::string text = utf8(http.LastErrorText());
    const size_t ctx = text.find("Download:");
    const size_t version = text.find("OrvaneVersion: 1.0.0.0");
    const size_t reason = text.find("The HTTP client is not built yet.");
    const size_t failed = text.find("Failed.");
    EXPECT_NE(ctx, std::string::npos) << text;
    EXPECT_LT(ctx, version);
    EXPECT_LT(version, reason);
    EXPECT_LT(reason, failed);
    EXPECT_NE(failed, std::string::npos);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_TRUE(http.CloseAllConnections());
    EXPECT_NE(utf8(http.LastErrorText()).find("CloseAllConnections"), std::string::npos);
}

TEST(OvHttpW, DownloadAsyncRunsOnThePoolAndReportsItsResult)
{
    testsupport::TempDir tmp;
    fs::path local = tmp.path() / "out.bin";
    OvHttpW http;
    std::unique_ptr<OvTaskW> task(http.DownloadAsync(u"http://127.0.0.1:1/a", wide(local.string()).c_str()));
    ASSERT_TRUE(task);
    // The call is recorded before the task runs.
    const std::string before = utf8(http.LastErrorText());
    EXPECT_NE(before.find("DownloadAsync:"), std::string::npos) << before;
    EXPECT_NE(before.find("Success."), std::string::npos);
    EXPECT_EQ(task->StatusCode(), OvTaskW::kLoaded);
    EXPECT_FALSE(task->IsFinished());
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(waitFor([&] { return task->IsFinished(); }));
    EXPECT_EQ(task->StatusCode(), OvTaskW::kCompleted);
    EXPECT_FALSE(task->GetResultBool());
    EXPECT_EQ(task->PercentDone(), 0u);
    EXPECT_NE(utf8(http.LastErrorText()).find("The HTTP client is not built yet."), std::string::npos);
    EXPECT_FALSE(task->Run());
    EXPECT_NE(utf8(task->LastErrorText()).find("A task can only be run when it is in the loaded state."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(local));
}

TEST(OvWideCharBase, ResultRingReusesItsTenSlots)
{
    OvHttpW http;
    http.Download(u"a", u"b");
    const char16_t *first = http.LastErrorText();   // slot 1
    const std::string firstText = utf8(first);
    http.CloseAllConnections();
    for (int i = 0; i < 9; ++i)   // slots 2..9, then 0
        http.LastErrorText();
    EXPECT_EQ(utf8(first), firstText);   // nine later results leave it alone
    // The eleventh result reuses slot 1: the first text is gone (its pointer may be too).
    EXPECT_NE(utf8(http.LastErrorText()).find("CloseAllConnections"), std::string::npos);
}

TEST(OvTaskW, InjectAdoptsOnceAndReleasesTheOldTask)
{
    OvTaskW w;
    ClsTask *t = tasktest::makeTask(tasktest::kEmpty);
    w.inject(t);   // takes over our reference
    EXPECT_EQ(t->getRefCount(), 1);
    w.inject(t);
    EXPECT_EQ(t->getRefCount(), 1);
    w.inject(nullptr);
    EXPECT_EQ(w.StatusCode(), OvTaskW::kLoaded);
    EXPECT_FALSE(w.Cancel());
    EXPECT_FALSE(w.GetResultBool());
}
