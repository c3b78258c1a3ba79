// Tests of the activity log: the context tree and its pruning, the three renderings, the
// child limit, suppression, the debug log file, and well-formed XML checked by xmllint and
// read back by python3's XML parser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {

using orvane::StringBuffer;

std::string text(_ovLogger &log)
{
    StringBuffer out;
    log.getLogText(out);
    return out.getString();
}
std::string html(_ovLogger &log)
{
    StringBuffer out;
    log.getLogHtml(out);
    return out.getString();
}
std::string xml(_ovLogger &log)
{
    StringBuffer out;
    log.getLogXml(out);
    return out.getString();
}

std::string fileText(const std::filesystem::path &p)
{
    auto bytes = testsupport::readFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ActivityLog, FreshLogRendersTheRootOnly)
{
    _ovLogger log;
    EXPECT_EQ(text(log), "OrvaneLog:\r\n--OrvaneLog\r\n");
    EXPECT_EQ(html(log), "OrvaneLog:<blockquote>\r\n</blockquote>\r\n");
    EXPECT_EQ(xml(log), "<OrvaneLog>\r\n</OrvaneLog>\r\n");

    // Renderings replace what the buffer held.
    StringBuffer out("old text");
    log.getLogText(out);
    EXPECT_STREQ(out.getString(), "OrvaneLog:\r\n--OrvaneLog\r\n");
}

TEST(ActivityLog, ContextWithLinesInAllRenderings)
{
    _ovLogger log;
    log.enterContext("A");
    EXPECT_TRUE(log.logData(" x y\t", "1"));
    log.logError("bad <thing>");
    log.logInfo("note");
    log.leaveContext();
    EXPECT_EQ(text(log), "OrvaneLog:\r\n"
                         "  A:\r\n"
                         "    x_y: 1\r\n"
                         "    bad <thing>\r\n"
                         "    note\r\n"
                         "  --A\r\n"
                         "--OrvaneLog\r\n");
    EXPECT_EQ(html(log), "OrvaneLog:<blockquote>\r\n"
                         "A:<blockquote>\r\n"
                         "x_y: 1<br>\r\n"
                         "bad &lt;thing&gt;<br>\r\n"
                         "note<br>\r\n"
                         "</blockquote>\r\n"
                         "</blockquote>\r\n");
    EXPECT_EQ(xml(log), "<OrvaneLog>\r\n"
                        "  <A>\r\n"
                        "    <x_y>1</x_y>\r\n"
                        "    <error><![CDATA[bad <thing>]]></error>\r\n"
                        "    <info>note</info>\r\n"
                        "  </A>\r\n"
                        "</OrvaneLog>\r\n");
}

TEST(ActivityLog, EmptyContextsArePrunedBelowTheFirstLevel)
{
    _ovLogger log;
    log.enterContext("A");
    log.enterContext("B");
    log.leaveContext();  // B wrote nothing: removed
    log.leaveContext();  // A is directly under the root: kept though empty
    EXPECT_EQ(text(log), "OrvaneLog:\r\n  A:\r\n  --A\r\n--OrvaneLog\r\n");

    // Leaving with only the root open changes nothing.
    EXPECT_TRUE(log.leaveContext());
    EXPECT_EQ(text(log), "OrvaneLog:\r\n  A:\r\n  --A\r\n--OrvaneLog\r\n");
}

TEST(ActivityLog, VerboseContextsCarryTheirElapsedTime)
{
    _ovLogger log;
    log.m_verbose = true;
    log.enterContext("A");
    log.logInfo("x");
    log.enterContext("Open");
    log.logInfo("y");
    // Leaving A later than 6 ms after entering it: at least 5 whole ticks have passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(7));

    // A context still open shows no time.
    EXPECT_EQ(text(log).find("ms)"), std::string::npos);
    EXPECT_EQ(xml(log).find("ms="), std::string::npos);

    log.leaveContext();
    log.leaveContext();
    std::smatch m;
    const std::string t = text(log), h = html(log), x = xml(log);
    ASSERT_TRUE(std::regex_search(t, m, std::regex("\r\n  A\\((\\d+)ms\\):\r\n"))) << t;
    EXPECT_GE(std::stoul(m[1]), 5u);
    EXPECT_TRUE(std::regex_search(h, std::regex("\r\nA\\(\\d+ms\\):<blockquote>"))) << h;
    EXPECT_TRUE(std::regex_search(x, std::regex("\r\n  <A ms=\"\\d+\">\r\n"))) << x;
    EXPECT_TRUE(std::regex_search(t, std::regex("    Open\\(\\d+ms\\):\r\n"))) << t;
}

TEST(ActivityLog, XmlValuesNeedingProtectionAreWrapped)
{
    struct Case {
        const char *value;
        const char *rendered;
    };
    const Case cases[] = {
        {"plain", "<v>plain</v>"},
        {"a<b", "<v><![CDATA[a<b]]></v>"},
        {"x & y", "<v><![CDATA[x & y]]></v>"},
        {"tab\there", "<v><![CDATA[tab\there]]></v>"},
        // Already a complete section: written as it is.
        {"<![CDATA[a<b]]>", "<v><![CDATA[a<b]]></v>"},
        // A "]]>" inside the text is split across two sections.
        {"x]]>y", "<v><![CDATA[x]]]]><![CDATA[>y]]></v>"},
        {"<![CDATA[a]]>]]>", "<v><![CDATA[<![CDATA[a]]]]><![CDATA[>]]]]><![CDATA[>]]></v>"},
        // Bytes XML cannot carry become '?'.
        {"a\x01"
         "b\xff",
         "<v>a?b?</v>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        _ovLogger log;
        log.logData("v", c.value);
        EXPECT_EQ(xml(log), std::string("<OrvaneLog>\r\n  ") + c.rendered + "\r\n</OrvaneLog>\r\n");
    }
}

TEST(ActivityLog, XmlElementNamesAreMadeValid)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Download", "Download"}, {"ok.name-1", "ok.name-1"},
        {"1st", "_1st"},          {"x:y", "x_y"},
        {"<bad>", "_bad_"},       {"", "_"},
        {"a b", "a_b"},           {"-x", "_-x"},
    };
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name);
        _ovLogger log;
        log.enterContext(name);
        log.leaveContext();
        EXPECT_EQ(xml(log),
                  std::string("<OrvaneLog>\r\n  <") + expected + ">\r\n  </" + expected + ">\r\n</OrvaneLog>\r\n");
    }
}

TEST(ActivityLog, LogDataNamesAndNullValues)
{
    _ovLogger log;
    EXPECT_FALSE(log.logData("   ", "v"));
    EXPECT_FALSE(log.logData(nullptr, "v"));
    EXPECT_TRUE(log.logData("n", nullptr));
    EXPECT_EQ(text(log), "OrvaneLog:\r\n  n: (NULL)\r\n--OrvaneLog\r\n");
}

TEST(ActivityLog, ContextHoldsAtMostTenThousandChildren)
{
    _ovLogger log;
    log.enterContext("A");
    for (int i = 0; i < 10000; ++i)
        log.logInfo("l");
    log.logInfo("dropped");
    log.logData("dropped", "1");
    log.enterContext("notOpened");
    log.logInfo("also dropped");
    const std::string t = text(log);
    EXPECT_EQ(t.find("dropped"), std::string::npos);
    EXPECT_EQ(t.find("notOpened"), std::string::npos);
    size_t lines = 0;
    for (size_t p = t.find("\r\n    l\r\n"); p != std::string::npos; p = t.find("\r\n    l\r\n", p + 1))
        ++lines;
    EXPECT_EQ(lines, 10000u);
}

TEST(ActivityLog, SuppressionAndClear)
{
    _ovLogger log;
    log.enterContext("A");
    log.pushSuppress(true);
    EXPECT_TRUE(log.enterContext("Hidden"));
    EXPECT_TRUE(log.logInfo("hidden"));
    EXPECT_TRUE(log.logData("h", "1"));
    EXPECT_EQ(log.m_depth, 1);
    log.popSuppress();
    log.logInfo("shown");
    EXPECT_EQ(text(log), "OrvaneLog:\r\n  A:\r\n    shown\r\n  --A\r\n--OrvaneLog\r\n");

    EXPECT_TRUE(log.clearLog());
    EXPECT_EQ(log.m_depth, 0);
    EXPECT_EQ(text(log), "OrvaneLog:\r\n--OrvaneLog\r\n");
}

TEST(ActivityLog, DebugLogFileGetsEachLine)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "d\xC3\xA9"
                                           "bug.log")
                                 .string();
    _ovLogger log;
    XString got("stale");
    log.getDebugLogFilePath(got);
    EXPECT_TRUE(got.isEmpty());  // none set: the output is emptied
    XString pathX(path.c_str());
    log.setDebugLogFilePath(pathX);
    pathX.setFromUtf8("elsewhere");  // the logger keeps its own copy
    log.getDebugLogFilePath(got);
    EXPECT_STREQ(got.getUtf8(), path.c_str());

    log.enterContext("A");
    log.logData(" x y ", "1");
    log.logError("bad");
    log.enterContext("B");
    log.logInfo("note");
    log.leaveContext();
    log.leaveContext();
    log.logRawText("raw");  // never written to the file
    log.debugLogLine("dl");
    log.debugLogData("n m", nullptr);
    log.debugLogDataInt("k", -5);
    EXPECT_FALSE(log.debugLogData("  ", "v"));
    EXPECT_EQ(fileText(path), "A:\n"
                              "    x_y: 1\r\n"
                              "    bad\n"
                              "    B:\n"
                              "        note\n"
                              "        (leaveContext)\n"
                              "    (leaveContext)\n"
                              "dl\n"
                              "n_m: (NULL)\r\n"
                              "k: -5\r\n");
    // The debug-only lines stay out of the tree.
    const std::string t = text(log);
    EXPECT_EQ(t.find("dl"), std::string::npos);
    EXPECT_EQ(t.find("n_m"), std::string::npos);

    // An empty path turns the file off.
    XString empty;
    log.setDebugLogFilePath(empty);
    log.getDebugLogFilePath(got);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(log.m_debugLogPath, nullptr);
    const std::string before = fileText(path);
    log.logInfo("after");
    log.debugLogLine("after");
    EXPECT_EQ(fileText(path), before);
    EXPECT_NE(text(log).find("after"), std::string::npos);
}

TEST(ActivityLog, VerboseDebugLineCarriesElapsedTime)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "debug.log").string();
    _ovLogger log;
    log.m_verbose = true;
    XString pathX(path.c_str());
    log.setDebugLogFilePath(pathX);
    log.enterContext("A");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    log.leaveContext();
    EXPECT_TRUE(std::regex_match(fileText(path), std::regex("A:\n    \\(leaveContext [1-9]\\d*ms\\)\n")))
        << fileText(path);
}

// The debug path may be replaced while another thread writes debug-only lines, and the
// tree may be rendered while another thread logs: run under the sanitizer builds.
TEST(ActivityLog, ConcurrentPathChangesRenderingsAndLines)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "debug.log").string();
    _ovLogger log;
    std::thread toggler([&] {
        XString on(path.c_str()), off;
        for (int i = 0; i < 500; ++i) {
            log.setDebugLogFilePath(on);
            log.setDebugLogFilePath(off);
        }
    });
    std::thread renderer([&] {
        for (int i = 0; i < 200; ++i)
            (void)text(log);
    });
    for (int i = 0; i < 500; ++i) {
        log.debugLogLine("x");
        log.debugLogData("n", "v");
        log.logInfo("i");
    }
    toggler.join();
    renderer.join();
    const std::string written = std::filesystem::exists(path) ? fileText(path) : std::string();
    // Whole lines only, each one of the three written (no torn or mixed lines).
    size_t at = 0;
    while (at < written.size()) {
        size_t end = written.find('\n', at);
        ASSERT_NE(end, std::string::npos) << written.substr(at);
        const std::string line = written.substr(at, end + 1 - at);
        EXPECT_TRUE(line == "x\n" || line == "n: v\r\n" || line == "i\n") << line;
        at = end + 1;
    }
    EXPECT_NE(text(log).find("  i\r\n"), std::string::npos);
}

TEST(ActivityLog, SaveLogXmlWritesTheXmlRendering)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "log.xml").string();
    _ovLogger log;
    log.enterContext("A");
    log.logData("k", "v");
    EXPECT_TRUE(log.saveLogXml(path.c_str()));
    EXPECT_EQ(fileText(path), xml(log));
    EXPECT_FALSE(log.saveLogXml((dir.path() / "missing" / "log.xml").string().c_str()));
}

// ---- Well-formedness against independent XML readers ----

bool xmllintAccepts(const std::string &doc)
{
    return testsupport::runCommand("xmllint --noout - 2>&1 >/dev/null", doc).exitCode == 0;
}

TEST(ActivityLogXml, HostileNamesAndTextsStayWellFormed)
{
    ASSERT_TRUE(testsupport::haveProgram("xmllint"));
    _ovLogger log;
    log.enterContext("a b");
    log.enterContext("x:y");
    log.logData("1st", "]]>");
    log.logData("<tag>", "<![CDATA[x]]>]]>");
    log.logError("end ]]> inside & <b>");
    log.logInfo("ctrl \x01\x02 and bad \xff\xc3");
    log.logRawText("<x>not closed");
    log.logRawText("a & b");
    log.logData("amp", "&amp;");
    log.leaveContext();
    log.enterContext("");
    log.logInfo("i");
    log.leaveContext();
    log.leaveContext();
    const std::string doc = xml(log);
    EXPECT_TRUE(xmllintAccepts(doc)) << doc;
}

TEST(ActivityLogXml, RandomLogsStayWellFormed)
{
    ASSERT_TRUE(testsupport::haveProgram("xmllint"));
    const uint32_t seed = 20261212;
    std::mt19937 rng(seed);
    const std::vector<std::string> pieces = {
        "<", ">",  "&",  "]]>", "]",    "<![CDATA[", "!",        ":",    "\"",           "'",
        " ", "\t", "\n", "\r",  "\x01", "\x7f",      "\xc3\xa9", "\xff", "\xed\xa0\x80", "a",
        "Z", "1",  "-",  ".",   "_",    "&amp;",     "&#1;"};
    auto randomText = [&] {
        std::string s;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % pieces.size()];
        return s;
    };
    for (int docNo = 0; docNo < 8; ++docNo) {
        _ovLogger log;
        log.m_verbose = (docNo % 2) == 1;
        for (int op = 0; op < 300; ++op) {
            const std::string a = randomText(), b = randomText();
            switch (rng() % 6) {
            case 0: log.enterContext(a.c_str()); break;
            case 1: log.leaveContext(); break;
            case 2: log.logData(a.c_str(), b.c_str()); break;
            case 3: log.logError(a.c_str()); break;
            case 4: log.logInfo(a.c_str()); break;
            default: log.logRawText(a.c_str()); break;
            }
        }
        const std::string doc = xml(log);
        ASSERT_TRUE(xmllintAccepts(doc)) << "seed " << seed << " document " << docNo << ":\n" << doc;
    }
}

// Values that the renderer wraps must read back exactly, including those holding "]]>".
TEST(ActivityLogXml, WrappedValuesReadBackUnchanged)
{
    ASSERT_TRUE(testsupport::haveProgram("python3"));
    const std::vector<std::string> values = {
        "plain",       "a<b",           "x]]>y",       "]]>",   "]]]>>",
        "a]]>b]]>c",   "tab\there",     "line\nbreak", "&amp;", "<![CDATA[only start",
        "end only]]>", "caf\xc3\xa9 <",
    };
    _ovLogger log;
    log.enterContext("ctx");
    for (const std::string &v : values)
        log.logData("v", v.c_str());
    log.logError("err ]]> <");
    log.leaveContext();

    const char *script = "import sys, xml.etree.ElementTree as ET\n"
                         "root = ET.fromstring(sys.stdin.buffer.read())\n"
                         "for e in root.iter():\n"
                         "    if len(e) == 0 and e is not root:\n"
                         "        sys.stdout.write(e.tag + ' ' + (e.text or '').encode('utf-8').hex() + '\\n')\n";
    testsupport::TempDir dir;
    const auto scriptPath = dir.path() / "read.py";
    testsupport::writeFileBytes(scriptPath, script, std::strlen(script));
    const auto r = testsupport::runCommand("python3 '" + scriptPath.string() + "'", xml(log));
    ASSERT_EQ(r.exitCode, 0) << xml(log);

    std::string expected;
    for (const std::string &v : values)
        expected += "v " + testsupport::toHex(v.data(), v.size()) + "\n";
    const std::string err = "err ]]> <";
    expected += "error " + testsupport::toHex(err.data(), err.size()) + "\n";
    EXPECT_EQ(r.out, expected);
}

}  // namespace
