// The implementation base: the reference it is born with, the method header and result lines in
// the last-error text, the clean-up warning, the option list and its process-wide switches, the
// holders, and the charset conversion with its failure report.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/XString.h"
#include "doc/json/ClsJsonObject.h"
#include "text/_ovCharset.h"

namespace {

// A public method built by the convention: lock, method context, work, result line.
class Sample : public ClsBase {
public:
    bool Download(bool succeed)
    {
        CritSecExitor lock(this);
        LogContextExitor ctx(*this, "Download");
        m_log.logData("url", "https://127.0.0.1/x");
        logSuccessFailure(succeed);
        return succeed;
    }
};

std::string lastError(ClsBase &obj)
{
    XString text;
    obj.getLastErrorTextForHost(text);
    return text.getUtf8();
}

// Positions of each needle in order; -1 when one is missing or out of order.
bool inOrder(const std::string &text, std::initializer_list<const char *> needles)
{
    size_t at = 0;
    for (const char *n : needles) {
        size_t hit = text.find(n, at);
        if (hit == std::string::npos)
            return false;
        at = hit + 1;
    }
    return true;
}

TEST(ClsBase, NewObject)
{
    Sample *s = new Sample;
    EXPECT_EQ(s->getRefCount(), 1);
    EXPECT_TRUE(s->checkObjectValidity());
    EXPECT_FALSE(s->getVerboseLogging());
    EXPECT_EQ(s->m_percentDoneScale, 100u);
    EXPECT_EQ(s->m_heartbeatMs, 0u);
    EXPECT_TRUE(s->getLastMethodSuccess());
    XString out("stale");
    EXPECT_FALSE(s->getAsText(out));
    EXPECT_TRUE(out.isEmpty());
    s->decRefCountIfValid();
}

TEST(ClsBase, MethodHeaderAndResult)
{
    Sample s;
    EXPECT_TRUE(s.Download(true));
    std::string text = lastError(s);
    EXPECT_TRUE(inOrder(text, {"Download", "DllDate: Nov 18 2022", "OrvaneVersion: 1.0.0.0",
                               "Architecture: Little Endian; 64-bit", "Language: ", "VerboseLogging: 0",
                               "url: https://127.0.0.1/x", "Success."}))
        << text;

    EXPECT_FALSE(s.Download(false));
    text = lastError(s);
    EXPECT_TRUE(inOrder(text, {"Download", "DllDate", "VerboseLogging: 0", "url", "Failed."})) << text;
    EXPECT_EQ(text.find("Success."), std::string::npos);  // each call starts a new log
    EXPECT_EQ(text, "OrvaneLog:\r\n"
                    "  Download:\r\n"
                    "    DllDate: Nov 18 2022\r\n"
                    "    OrvaneVersion: 1.0.0.0\r\n"
                    "    Architecture: Little Endian; 64-bit\r\n"
                    "    Language: C++ native library (64-bit)\r\n"
                    "    VerboseLogging: 0\r\n"
                    "    url: https://127.0.0.1/x\r\n"
                    "    Failed.\r\n"
                    "  --Download\r\n"
                    "--OrvaneLog\r\n");

    s.setVerboseLogging(true);
    EXPECT_TRUE(s.getVerboseLogging());
    s.Download(true);
    EXPECT_NE(lastError(s).find("VerboseLogging: 1"), std::string::npos);

    s.logErrorInContext("Upload", "Something went wrong.");
    EXPECT_TRUE(inOrder(lastError(s), {"Upload", "OrvaneVersion", "Something went wrong."}));
    s.logMethodResult("Close", false);
    EXPECT_TRUE(inOrder(lastError(s), {"Close", "OrvaneVersion", "Failed."}));
}

TEST(ClsBase, CleanedUpWarning)
{
    Sample s;
    g_cleanedUp = true;
    s.Download(true);
    g_cleanedUp = false;
    EXPECT_TRUE(inOrder(lastError(s), {"VerboseLogging", "OvSettings::cleanupMemory was previously called", "url"}));
    s.Download(true);
    EXPECT_EQ(lastError(s).find("cleanupMemory"), std::string::npos);
}

// The header empties the last-JSON record and clears the abort request, on the object's own
// log and on a log the caller gives.
TEST(ClsBase, MethodHeaderStartsAnEmptyLastJsonRecord)
{
    Sample s;
    LogNull other;
    for (LogBase *log : {static_cast<LogBase *>(&s.getLog()), static_cast<LogBase *>(&other)}) {
        log->lastJsonStrAt("earlier", "1");
        ASSERT_NE(log->m_lastJson, nullptr);
        log->m_abortRequested = true;
        if (log == &other)
            ClsBase::openMethodLogTo("Upload", other);
        else
            s.Download(true);
        EXPECT_EQ(log->m_lastJson, nullptr);
        EXPECT_FALSE(log->m_abortRequested);

        orvane::StringBuffer path("x");
        log->lastJsonStr(path, "now", "2");
        ASSERT_NE(log->m_lastJson, nullptr);
        LogNull quiet;
        EXPECT_TRUE(log->m_lastJson->hasMember("x.now", quiet));
        EXPECT_FALSE(log->m_lastJson->hasMember("earlier", quiet));
    }
}

TEST(ClsBase, DebugLogFilePath)
{
    Sample s;
    XString path("/tmp/d\xC3\xA9"
                 "bug.log"),
        got("stale");
    s.getDebugLogFilePath(got);
    EXPECT_TRUE(got.isEmpty());
    s.setDebugLogFilePath(path);
    s.getDebugLogFilePath(got);
    EXPECT_STREQ(got.getUtf8(), path.getUtf8());
    s.m_clsTag = 0;  // a dead object: the setter does nothing and the getter empties
    XString other("/tmp/other.log");
    s.setDebugLogFilePath(other);
    s.getDebugLogFilePath(got);
    EXPECT_TRUE(got.isEmpty());
    s.m_clsTag = kClsBaseTag;
    s.getDebugLogFilePath(got);
    EXPECT_STREQ(got.getUtf8(), "/tmp/d\xC3\xA9"
                                "bug.log");
    XString empty;
    s.setDebugLogFilePath(empty);
    s.getDebugLogFilePath(got);
    EXPECT_TRUE(got.isEmpty());
}

TEST(ClsBase, OptionList)
{
    const bool savedSingle = g_singleThreaded;
    Sample s;
    struct Case {
        const char *options;
        bool singleAfter;  // starting from the previous row's state
    } cases[] = {
        {"singlethreaded", true}, {"QuickDisconnect", true},  // neither keyword: unchanged
        {"MULTITHREADED", false}, {"MultiThreaded,SingleThreaded", true},  // SingleThreaded is tested first
        {"MultiThreaded", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        XString opts(c.options);
        s.setOptionList(opts);
        EXPECT_EQ((bool)g_singleThreaded, c.singleAfter);
        EXPECT_STREQ(s.getLog().m_options.getString(), c.options);
    }
    g_singleThreaded = savedSingle;

    g_verboseProgress = false;
    XString vp("VerboseProgress"), other("EnableTls13");
    s.setOptionList(vp);
    EXPECT_TRUE(g_verboseProgress);
    s.setOptionList(other);
    EXPECT_TRUE(g_verboseProgress);  // nothing turns it off
    g_verboseProgress = false;
}

TEST(ClsBase, WrongTagDoesNothing)
{
    Sample s;
    s.Download(true);
    s.m_clsTag = 0;
    XString out("stale");
    s.getLastErrorTextForHost(out);
    EXPECT_TRUE(out.isEmpty());
    s.setVerboseLogging(true);
    s.m_clsTag = kClsBaseTag;
    EXPECT_FALSE(s.getVerboseLogging());
}

TEST(ClsBase, Holders)
{
    Sample *a = new Sample, *b = new Sample;
    {
        _clsBaseHolder h;
        h.holdClsBase(a);
        EXPECT_EQ(a->getRefCount(), 2);
        h.holdClsBase(a);
        EXPECT_EQ(a->getRefCount(), 2);
        h.holdClsBase(b);
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(b->getRefCount(), 2);
        b->incRefCount();
        h.takeClsBase(a);  // takes a reference the caller hands over
        EXPECT_EQ(b->getRefCount(), 2);
        a->incRefCount();
        EXPECT_EQ(h.getHeldPointer(), a);
    }
    EXPECT_EQ(a->getRefCount(), 1);
    {
        _clsOwner owner(b);
    }
    EXPECT_EQ(b->getRefCount(), 1);
    a->decRefCountIfValid();
    b->decRefCountIfValid();
}

TEST(ClsBase, ConvertToCharsetBytes)
{
    _ovLogger log;
    _ovCharset latin1;
    latin1.setByName("iso-8859-1");
    XString euro("\xE2\x82\xAC");
    DataBuffer out;
    EXPECT_TRUE(ClsBase::convertToCharsetBytes(latin1, euro, out, false, false, false, log));
    EXPECT_EQ(out.getSize(), 1u);
    EXPECT_EQ(out.byteAt(0), 0x80);  // 28591 is written as 1252
    EXPECT_EQ(out.m_secure, 1);
    EXPECT_EQ(euro.m_secure, 1);

    _ovCharset bomUtf8;
    bomUtf8.setByName("bom-utf-8");
    out.clear();
    EXPECT_TRUE(ClsBase::convertToCharsetBytes(bomUtf8, euro, out, false, false, false, log));
    EXPECT_EQ(out.getSize(), 6u);

    _ovCharset sjis;
    sjis.setByName("shift_jis");
    XString text("a\xC3\xA9");
    out.clear();
    log.enterContext("Method");
    EXPECT_FALSE(ClsBase::convertToCharsetBytes(sjis, text, out, false, true, true, log));
    orvane::StringBuffer rendered;
    log.getLogText(rendered);
    EXPECT_TRUE(inOrder(rendered.getString(), {"Character encoding conversion failed.", "Charset: shift_jis",
                                               "ConvertedToNumBytes: 1", "Set the Charset property", "Failed."}))
        << rendered.getString();
    EXPECT_EQ(log.m_depth, 0);  // the caller's context was closed
}

}  // namespace
