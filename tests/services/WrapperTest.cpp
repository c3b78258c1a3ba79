// Public wrappers: the HTTP wrapper's calls and its task, the task handle, the result ring.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ArrayBlockCount.h"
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
    // Nothing listens on port 1: the connection is refused and the log says so.
    const size_t reason = text.find("ConnectFailReason: Connection rejected");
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
    EXPECT_NE(utf8(http.LastErrorText()).find("ConnectFailReason: Connection rejected"), std::string::npos);
    EXPECT_FALSE(task->Run());
    EXPECT_NE(utf8(task->LastErrorText()).find("A task can only be run when it is in the loaded state."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(local));
}

TEST(OvWideCharBase, ResultRingReusesItsTenSlots)
{
    OvHttpW http;
    http.Download(u"", u"b");
    // Ten results live side by side, each in its own slot and still readable.
    std::vector<const char16_t *> results;
    for (int i = 0; i < 10; ++i)
        results.push_back(http.LastErrorText());
    const std::string firstText = utf8(results[0]);
    EXPECT_NE(firstText.find("Download"), std::string::npos) << firstText;
    EXPECT_EQ(std::set<const char16_t *>(results.begin(), results.end()).size(), 10u);
    for (const char16_t *r : results)
        EXPECT_EQ(utf8(r), firstText);
    // From then on every result is written into one of those slots: however many follow, no
    // more blocks stay alive. A ring that added slots would keep a thousand more texts; the
    // small margin is for whatever other threads of the program hold at the moment.
    const long live = liveArrayBlocks();
    for (int i = 0; i < 1000; ++i)
        http.LastErrorText();
    EXPECT_LT(liveArrayBlocks() - live, 10);

    // Nine later results of another text leave a slot's text alone (its pointer stays valid
    // only until the ring comes round to it again).
    http.CloseAllConnections();
    const char16_t *first = http.LastErrorText();
    const std::string closeText = utf8(first);
    EXPECT_NE(closeText.find("CloseAllConnections"), std::string::npos);
    http.Download(u"", u"b");
    // The same failure again, apart from how long it took.
    const auto untimed = [](std::string t) {
        return std::regex_replace(t, std::regex("ElapsedMs: [0-9]+"), "ElapsedMs: *");
    };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(untimed(utf8(http.LastErrorText())), untimed(firstText));
    EXPECT_EQ(utf8(first), closeText);
}

TEST(OvTaskW, InjectAdoptsOnceAndReleasesTheOldTask)
{
    OvTaskW w;
    ClsTask *t = tasktest::makeTask(tasktest::kEmpty);
    w.inject(t);  // takes over our reference
    EXPECT_EQ(t->getRefCount(), 1);
    w.inject(t);
    EXPECT_EQ(t->getRefCount(), 1);
    w.inject(nullptr);
    EXPECT_EQ(w.StatusCode(), OvTaskW::kLoaded);
    EXPECT_FALSE(w.Cancel());
    EXPECT_FALSE(w.GetResultBool());
}
