// Tests of the logging interface: the silent log, the suppress stack, the typed writers'
// formatting, the scoped context holder and the profiling counter.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "foundation/platform/SystemClock.h"

namespace {

struct Line {
    std::string kind;  // "data", "error", "info", "enter", "leave"
    std::string name;
    std::string value;
    bool operator==(const Line &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Line &l)
{
    return os << l.kind << "{" << l.name << "=" << l.value << "}";
}

// Records what reaches the overridable operations, so the writers' formatting can be seen.
class RecordingLog : public LogBase {
public:
    bool logError(const char *t) override
    {
        lines.push_back({"error", "", t ? t : "<null>"});
        return true;
    }
    bool logInfo(const char *t) override
    {
        lines.push_back({"info", "", t ? t : "<null>"});
        return true;
    }
    bool enterContext(const char *n) override
    {
        lines.push_back({"enter", n ? n : "<null>", ""});
        return true;
    }
    bool leaveContext() override
    {
        lines.push_back({"leave", "", ""});
        return true;
    }
    bool logData(const char *n, const char *v) override
    {
        lines.push_back({"data", n ? n : "<null>", v ? v : "<null>"});
        return true;
    }
    std::vector<Line> lines;
};

TEST(LogNull, EverySlotAnswersTrueAndRecordsNothing)
{
    LogNull log;
    EXPECT_TRUE(log.logError("e"));
    EXPECT_TRUE(log.logInfo("i"));
    EXPECT_TRUE(log.logRawText("r"));
    EXPECT_TRUE(log.clearLog());
    EXPECT_TRUE(log.enterContext("c"));
    EXPECT_TRUE(log.leaveContext());
    EXPECT_TRUE(log.logData("n", "v"));
    EXPECT_TRUE(log.debugLogLine("d"));
    EXPECT_TRUE(log.debugLogData("n", "v"));
    EXPECT_TRUE(log.debugLogDataInt("n", 5));
    EXPECT_TRUE(log.saveLogXml("/nonexistent-dir/x.xml"));

    // Renderings leave the caller's buffer as it was.
    orvane::StringBuffer out("keep");
    log.getLogText(out);
    log.getLogHtml(out);
    log.getLogXml(out);
    EXPECT_STREQ(out.getString(), "keep");
}

TEST(LogNull, CopiesTheOwnersOptionList)
{
    for (const char *options : {"QuickDisconnect", ""}) {
        SCOPED_TRACE(options);
        LogNull owner;
        owner.m_options.setString(options);
        LogNull silent(owner);
        EXPECT_STREQ(silent.m_options.getString(), options);
    }
}

TEST(LogBase, NewLogDefaultsAndHostByteOrder)
{
    LogNull log;
    EXPECT_FALSE(log.m_suppress);
    EXPECT_FALSE(log.m_verbose);
    EXPECT_FALSE(log.m_abortRequested);
    EXPECT_EQ(log.m_suppressDepth, 0u);
    EXPECT_EQ(log.m_profile, nullptr);
    EXPECT_EQ(log.m_cngHandles.m_sha1Alg, nullptr);
    EXPECT_EQ(g_hostLittleEndian.load(), std::endian::native == std::endian::little);
    EXPECT_EQ(g_hostBigEndian.load(), std::endian::native == std::endian::big);
}

TEST(LogBase, SuppressStackHoldsSixtyFourValues)
{
    LogNull log;
    // Alternate the pushed values so a wrong restore order shows up.
    std::vector<bool> before;
    for (int i = 0; i < 64; ++i) {
        before.push_back(log.m_suppress);
        log.pushSuppress(i % 2 == 0);
    }
    EXPECT_EQ(log.m_suppressDepth, 64u);
    const bool top = log.m_suppress;
    log.pushSuppress(!top);  // 65th: ignored entirely
    EXPECT_EQ(log.m_suppress, top);
    EXPECT_EQ(log.m_suppressDepth, 64u);

    for (int i = 63; i >= 0; --i) {
        log.popSuppress();
        EXPECT_EQ(log.m_suppress, before[i]) << "after pop to depth " << i;
    }
    log.popSuppress();  // 65th pop: nothing saved, nothing changes
    EXPECT_FALSE(log.m_suppress);
    EXPECT_EQ(log.m_suppressDepth, 0u);
}

TEST(LogBase, TypedWritersFormatTheirValues)
{
    const unsigned char twoBytes[] = {0x0A, 0xFF};
    orvane::StringBuffer ten("0123456789");
    DataBuffer buf;
    buf.append("\x01\xab", 2);
    const std::string hundred(100, 'x');

    struct Case {
        const char *label;
        std::function<void(LogBase &)> write;
        std::vector<Line> expected;
    };
    const std::vector<Case> cases = {
        {"hex empty", [&](LogBase &l) { l.logHex("h", twoBytes, 0); }, {{"data", "h", "(empty)"}}},
        {"hex two bytes", [&](LogBase &l) { l.logHex("h", twoBytes, 2); }, {{"data", "h", "0AFF"}}},
        {"buffer hex", [&](LogBase &l) { l.logDataBufferHex("b", buf); }, {{"data", "b", "01AB"}}},
        {"buffer hex empty",
         [&](LogBase &l) {
             DataBuffer e;
             l.logDataBufferHex("b", e);
         },
         {{"data", "b", "(empty)"}}},
        {"sbmax at limit", [&](LogBase &l) { l.logDataSbMax("s", ten, 10); }, {{"data", "s", "0123456789..."}}},
        {"sbmax below limit", [&](LogBase &l) { l.logDataSbMax("s", ten, 11); }, {{"data", "s", "0123456789"}}},
        {"sbmax cut", [&](LogBase &l) { l.logDataSbMax("s", ten, 3); }, {{"data", "s", "012..."}}},
        {"sb", [&](LogBase &l) { l.logDataSb("s", ten); }, {{"data", "s", "0123456789"}}},
        {"base64 empty", [&](LogBase &l) { l.logBase64("b", "", 0); }, {{"data", "b", ""}}},
        {"base64 one", [&](LogBase &l) { l.logBase64("b", "f", 1); }, {{"data", "b", "Zg=="}}},
        {"base64 two", [&](LogBase &l) { l.logBase64("b", "fo", 2); }, {{"data", "b", "Zm8="}}},
        {"base64 six", [&](LogBase &l) { l.logBase64("b", "foobar", 6); }, {{"data", "b", "Zm9vYmFy"}}},
        {"qp escape", [&](LogBase &l) { l.logDataQp("q", "a=b\xff"); }, {{"data", "q", "a=3Db=FF"}}},
        {"qp sb",
         [&](LogBase &l) {
             orvane::StringBuffer sb("x=y");
             l.logDataQpSb("q", sb);
         },
         {{"data", "q", "x=3Dy"}}},
        // 76-character lines for logDataQp, 2048 for the bracketed form.
        {"qp long line",
         [&](LogBase &l) { l.logDataQp("q", hundred.c_str()); },
         {{"data", "q", hundred.substr(0, 75) + "=\r\n" + hundred.substr(75)}}},
        {"qp bracketed long line",
         [&](LogBase &l) { l.logQpBracketed("q", hundred.data(), 100); },
         {{"data", "q", "[" + hundred + "]"}}},
        {"bracketed", [&](LogBase &l) { l.logBracketed("k", "v w"); }, {{"data", "k", "[v w]"}}},
        // The process ANSI code page is 1252: 0x80 is the euro sign, 0xE9 e-acute.
        {"ansi to utf-8",
         [&](LogBase &l) { l.logDataAnsi("a", "\x80 caf\xE9"); },
         {{"data", "a", "\xE2\x82\xAC caf\xC3\xA9"}}},
        {"ansi null", [&](LogBase &l) { l.logDataAnsi("a", nullptr); }, {{"data", "a", ""}}},
        {"xstring from utf-16",
         [&](LogBase &l) {
             XString x;
             x.appendWideStr(u"\u00e9\u4e2d");
             l.logDataX("x", x);
         },
         {{"data", "x", "\xC3\xA9\xE4\xB8\xAD"}}},
        {"bool true", [&](LogBase &l) { l.logDataBool("b", true); }, {{"data", "b", "True"}}},
        {"bool false", [&](LogBase &l) { l.logDataBool("b", false); }, {{"data", "b", "False"}}},
        {"int min", [&](LogBase &l) { l.logDataInt("i", INT32_MIN); }, {{"data", "i", "-2147483648"}}},
        {"int64", [&](LogBase &l) { l.logDataInt64("i", -9000000000LL); }, {{"data", "i", "-9000000000"}}},
        {"uint32 max", [&](LogBase &l) { l.logDataUint32("u", 4294967295u); }, {{"data", "u", "4294967295"}}},
        {"hex32", [&](LogBase &l) { l.logDataHex32("x", 0xABCD12u); }, {{"data", "x", "0xabcd12"}}},
        {"hex32 zero", [&](LogBase &l) { l.logDataHex32("x", 0); }, {{"data", "x", "0x0"}}},
        {"windows error 0", [&](LogBase &l) { l.logWindowsError(0); }, {}},
        {"alloc failed",
         [&](LogBase &l) { l.logMemoryAllocFailed(7, -1); },
         {{"error", "", "Memory allocation failed."}, {"data", "failurePoint", "7"}, {"data", "numBytes", "-1"}}},
        {"cleanup warning kind 2", [&](LogBase &l) { l.logCleanupMemoryWarning(2); }, {}},
        {"cleanup warning kind 1",
         [&](LogBase &l) { l.logCleanupMemoryWarning(1); },
         {{"error", "",
           "IMPORTANT: An application should only call OvSettings::cleanupMemory after all Orvane objects are "
           "destructed and just before exiting."},
          {"error", "",
           "The cleanupMemory function is provided to help in diagnosing application memory leaks.  It is not "
           "necessary to call before exiting."},
          {"error", "", "The above error is caused by trying to use a Orvane object after calling cleanupMemory."}}},
        {"elapsed start in future", [&](LogBase &l) { l.logElapsedMs("t", platformTickCountMs() + 100000); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        RecordingLog log;
        c.write(log);
        EXPECT_EQ(log.lines, c.expected);

        // Every writer is silent while output is suppressed.
        RecordingLog quiet;
        quiet.pushSuppress(true);
        c.write(quiet);
        EXPECT_TRUE(quiet.lines.empty());
    }
}

TEST(LogBase, LogDataXRefusesADeadStringBeforeTheSuppressTest)
{
    XString x("v");
    RecordingLog log;
    EXPECT_TRUE(log.logDataX("n", x));
    log.pushSuppress(true);
    EXPECT_TRUE(log.logDataX("n", x));  // suppressed: nothing to do is not a failure
    x.m_tag = 0;
    EXPECT_FALSE(log.logDataX("n", x));
    log.popSuppress();
    EXPECT_FALSE(log.logDataX("n", x));
    x.m_tag = kXStringTag;
    const std::vector<Line> expected = {{"data", "n", "v"}};
    EXPECT_EQ(log.lines, expected);
}

TEST(LogBase, ElapsedAndSystemErrorLines)
{
    RecordingLog log;
    log.logElapsedMs("t", platformTickCountMs() - 1500);
    ASSERT_EQ(log.lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log.lines[0].value, m, std::regex("Elapsed time: (\\d+) millisec")))
        << log.lines[0].value;
    EXPECT_GE(std::stoul(m[1]), 1500u);

    log.lines.clear();
    log.logWindowsError(2);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].name, "WindowsError");

    log.lines.clear();
    errno = 13;
    log.logLastWindowsError();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].name, "WindowsError");
    EXPECT_EQ(log.lines[1], (Line{"data", "WindowsErrorCode", "0xd"}));
}

TEST(LogContextExitor, PairsEnterAndLeave)
{
    RecordingLog log;
    {
        LogContextExitor outer(log, "outer");
        LogContextExitor skipped(&log, "skipped", false);
        LogContextExitor taken(&log, "taken", true);
        LogContextExitor none(nullptr, "none");
        EXPECT_EQ(outer.m_contextTag, kLogContextExitorTag);
        EXPECT_EQ(skipped.m_log, nullptr);
    }
    const std::vector<Line> expected = {
        {"enter", "outer", ""}, {"enter", "taken", ""}, {"leave", "", ""}, {"leave", "", ""}};
    EXPECT_EQ(log.lines, expected);
}

// The method context of an implementation object: its activity log is cleared and opened with
// the method header, and the context closes when the holder goes.
TEST(LogContextExitor, OnAnImplementationObjectOpensTheMethodLog)
{
    ClsBase obj;
    obj.getLog().enterContext("stale");
    obj.getLog().logInfo("from an earlier call");
    {
        LogContextExitor method(obj, "Download");
        EXPECT_EQ(method.m_log, &obj.getLog());
        EXPECT_EQ(obj.getLog().m_depth, 1);
        obj.getLog().logInfo("work");
    }
    EXPECT_EQ(obj.getLog().m_depth, 0);
    XString text;
    obj.getLastErrorTextForHost(text);
    const std::string t = text.getUtf8();
    EXPECT_EQ(t.find("earlier"), std::string::npos) << t;
    EXPECT_TRUE(std::regex_search(t, std::regex("^OrvaneLog:\r\n  Download:\r\n    DllDate: [\\s\\S]*"
                                                "    VerboseLogging: 0\r\n    work\r\n  --Download\r\n")))
        << t;

    LogContextExitor none(static_cast<ClsBase *>(nullptr), "Nothing");
    EXPECT_EQ(none.m_log, nullptr);
}

TEST(LogBase, PerfCounterAccumulatesOnlyValidIndexes)
{
    _ovPerfProfile profile;
    profile.m_start[0] = 0;  // far in the past
    profile.m_start[1] = platformPerfCounter() + 1000000000000LL;  // in the future
    addPerfCounterTime(&profile, 0);
    addPerfCounterTime(&profile, 1);
    addPerfCounterTime(&profile, 87);
    addPerfCounterTime(&profile, -1);
    addPerfCounterTime(nullptr, 0);
    EXPECT_EQ(profile.m_count[0], 1);
    EXPECT_GT(profile.m_total[0], 0);
    EXPECT_EQ(profile.m_count[1], 0);
    EXPECT_EQ(profile.m_total[1], 0);
    addPerfCounterTime(&profile, 86);
    EXPECT_EQ(profile.m_count[86], 1);
}

}  // namespace
