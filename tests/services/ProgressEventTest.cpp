// Progress event defaults and the recording forwarder.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/StringBuffer.h"
#include "services/ProgressEvent.h"

namespace {

// Records which events arrive and answers abort questions with a set value.
class RecordingSink : public ProgressEvent {
public:
    bool answer = false;
    bool throwOnPercent = false;
    std::vector<std::string> seen;

    void PercentDone(uint32_t p, bool *abort) override
    {
        seen.push_back("PercentDone " + std::to_string(p));
        if (abort)
            *abort = answer;
        if (throwOnPercent)
            throw std::runtime_error("application failure");
    }
    void AbortCheck(bool *abort) override
    {
        seen.push_back("AbortCheck");
        *abort = answer;
    }
    void ProgressInfo(const char *n, const char *v) override { seen.push_back(std::string(n) + "=" + v); }
    void SendRate(uint64_t n, uint32_t r) override
    {
        seen.push_back("SendRate " + std::to_string(n) + " " + std::to_string(r));
    }
    void ReservedEvent25(const char *t1, const char *, const char *, const char *, const char *, const char *,
                         int32_t v) override
    {
        seen.push_back(std::string("R25 ") + t1 + " " + std::to_string(v));
    }
    void ReservedEvent30(const char *, uint64_t, uint64_t, bool *abort) override
    {
        seen.push_back("R30");
        *abort = true;
    }
};

std::vector<std::pair<std::string, std::string>> history(EventHistorian &h)
{
    std::vector<std::pair<std::string, std::string>> out;
    orvane::StringBuffer n, v;
    for (int i = 0; h.m_history.getRecord(i, n, v); ++i)
        out.emplace_back(n.getString(), v.getString());
    return out;
}

}  // namespace

TEST(ProgressEvent, PlainSinkAnswersFalseToEveryAbortQuestion)
{
    ProgressEvent ev;
    bool a = true;
    ev.PercentDone(5, &a);
    EXPECT_FALSE(a);
    a = true;
    ev.AbortCheck(&a);
    EXPECT_FALSE(a);
    a = true;
    ev.HttpRedirect("a", "b", &a);
    EXPECT_FALSE(a);
    a = true;
    ev.ReservedEvent24("x", 1, 2, &a);
    EXPECT_FALSE(a);
    a = true;
    ev.ReservedEvent33("x", 1, 2, 3, &a);
    EXPECT_FALSE(a);
    EXPECT_TRUE(ev.isLiveSink());
    EXPECT_EQ(ev.m_isAsync, 0);
}

TEST(ProgressEvent, NumberInfoIsDecimal)
{
    RecordingSink s;
    s.progressInfoUint64("RcvByteCount", 5000000000ull);
    s.progressInfoInt("SendBytesPerSec", -1);
    EXPECT_EQ(s.seen, (std::vector<std::string>{"RcvByteCount=5000000000", "SendBytesPerSec=4294967295"}));
}

TEST(EventHistorian, WithoutInnerSinkAnswersDefaultAbort)
{
    EventHistorian h;
    h.m_defaultAbort = true;
    bool a = false;
    h.PercentDone(10, &a);
    EXPECT_TRUE(a);
    a = false;
    h.AbortCheck(&a);
    EXPECT_TRUE(a);
    a = false;
    h.HttpRedirect("u1", "u2", &a);  // only the two questions above use the default
    EXPECT_FALSE(a);
    EXPECT_EQ(h.m_lastPercent, 10u);
}

TEST(EventHistorian, RecordsInArrivalOrderAndForwards)
{
    RecordingSink inner;
    EventHistorian h;
    h.m_inner = &inner;
    h.m_recording = true;
    bool a = false;
    h.PercentDone(40, &a);
    h.SendRate(1000, 250);
    h.ReceiveRate(7, 3);
    h.ProgressInfo("HttpInfo", "Begin reading response");
    h.ProgressInfo("NoValue", nullptr);  // recorded, not forwarded
    EXPECT_EQ(history(h), (std::vector<std::pair<std::string, std::string>>{{"PercentDone", "40"},
                                                                            {"SendByteCount", "1000"},
                                                                            {"SendBytesPerSec", "250"},
                                                                            {"RecvByteCount", "7"},
                                                                            {"RecvBytesPerSec", "3"},
                                                                            {"HttpInfo", "Begin reading response"},
                                                                            {"NoValue", ""}}));
    EXPECT_EQ(inner.seen,
              (std::vector<std::string>{"PercentDone 40", "SendRate 1000 250", "HttpInfo=Begin reading response"}));
    h.m_inner = nullptr;
}

TEST(EventHistorian, ForwardsSlotsUpTo25Only)
{
    RecordingSink inner;
    EventHistorian h;
    h.m_inner = &inner;
    h.ReservedEvent25("t", "", "", "", "", "", 9);
    bool a = false;
    h.ReservedEvent30("t", 1, 2, &a);
    EXPECT_EQ(inner.seen, (std::vector<std::string>{"R25 t 9"}));
    EXPECT_FALSE(a);
    h.m_inner = nullptr;
}

TEST(EventHistorian, InnerAnswerTakenOnlyWhenTheCallReturns)
{
    RecordingSink inner;
    inner.answer = true;
    EventHistorian h;
    h.m_inner = &inner;
    bool a = false;
    h.AbortCheck(&a);
    EXPECT_TRUE(a);
    // A sink that sets the answer and then throws leaves the answer as it was.
    inner.throwOnPercent = true;
    a = false;
    h.PercentDone(3, &a);
    EXPECT_FALSE(a);
    // A dead inner sink is skipped silently.
    a = false;
    inner.m_pevTag = 0;
    h.AbortCheck(&a);
    EXPECT_FALSE(a);
    inner.m_pevTag = kProgressEventTag;
    h.m_inner = nullptr;
}
