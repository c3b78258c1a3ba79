// Runtime routines: runtime streams found through the CR cut and the legacy code pages, the
// activity log's files opened that way, length-prefixed fields, the computer name and clock
// against the host's tools, the random provider handles, and the registry readers on a host
// without a registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "services/Registry.h"
#include "services/RuntimeRoutines.h"
#include "services/SystemWrappers.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

void touch(const std::string &path, const std::string &content) { std::ofstream(path, std::ios::binary) << content; }

std::string readAll(std::FILE *f)
{
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

TEST(RuntimeRoutinesTest, FopenRetriesCutAndCodePages)
{
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    touch(base + "plain.txt", "plain");
    touch(base + "caf\xE9.txt", "ansi");  // e-acute in the ANSI code page (1252)
    touch(base + "na\x82ve.txt", "oem");  // e-acute in the OEM code page (437)
    struct Case {
        const char *name, *path, *content;
    } cases[] = {
        {"as given", "plain.txt", "plain"},       {"cut at CR", "plain.txt\r\ntrailing", "plain"},
        {"ANSI form", "caf\xC3\xA9.txt", "ansi"}, {"OEM form", "na\xC3\xA9ve.txt", "oem"},
        {"missing", "absent.txt", nullptr},       {"missing with high bytes", "\xC3\xA9t\xC3\xA9.txt", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE *f = fopenCodePageRetry((base + c.path).c_str(), "rb");
        if (c.content == nullptr) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readAll(f), c.content);
        std::fclose(f);
    }
    EXPECT_EQ(fopenCodePageRetry(nullptr, "rb"), nullptr);
}

// The activity log opens its saved XML and its debug file through the retry: a folder whose
// name is stored in the ANSI code page is reached through its UTF-8 name.
TEST(RuntimeRoutinesTest, ActivityLogFilesOpenThroughRetry)
{
    TempDir dir;
    const std::string ansiFolder = dir.path().string() + "/d\xE9";
    fs::create_directory(ansiFolder);
    const std::string utf8Folder = dir.path().string() + "/d\xC3\xA9";
    _ovLogger log;
    XString debugPath;
    debugPath.setFromUtf8((utf8Folder + "/debug.txt").c_str());
    log.setDebugLogFilePath(debugPath);
    log.logError("first line");
    EXPECT_TRUE(log.saveLogXml((utf8Folder + "/log.xml").c_str()));
    EXPECT_TRUE(fs::exists(ansiFolder + "/log.xml"));
    ASSERT_TRUE(fs::exists(ansiFolder + "/debug.txt"));
    const auto debug = testsupport::readFileBytes(ansiFolder + "/debug.txt");
    EXPECT_NE(std::string(debug.begin(), debug.end()).find("first line"), std::string::npos);
}

TEST(RuntimeRoutinesTest, Uint32PrefixedField)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool found;
        std::string field;
        uint32_t left;
    } cases[] = {
        {{0, 0, 0, 3, 'A', 'B', 'C'}, true, "ABC", 0},
        {{0, 0, 0, 9, 'A'}, false, "", 1},
        {{0, 0, 0, 1, 'A', 'B'}, true, "A", 1},
        {{0, 0, 0, 0}, true, "", 0},
        {{0, 0, 3}, false, "", 3},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'x'}, false, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testsupport::toHex(c.bytes.data(), c.bytes.size()));
        const unsigned char *cursor = c.bytes.data();
        uint32_t remaining = (uint32_t)c.bytes.size();
        const unsigned char *field = reinterpret_cast<const unsigned char *>("sentinel");
        uint32_t n = 77;
        getUint32PrefixedField(cursor, remaining, field, n);
        EXPECT_EQ(field != nullptr, c.found);
        if (field) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(field), n), c.field);
        }
        EXPECT_EQ(remaining, c.left);
        EXPECT_EQ(cursor, c.bytes.data() + (c.bytes.size() - c.left));
    }
}

TEST(RuntimeRoutinesTest, ComputerNameAndClockMatchHost)
{
    orvane::StringBuffer name("stale");
    getComputerNameUtf8(name);
    const testsupport::CommandResult host = testsupport::runCommand("hostname");
    ASSERT_EQ(host.exitCode, 0);
    std::string want = host.out;
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r'))
        want.pop_back();
    EXPECT_EQ(std::string(name.getString()), want);

    const testsupport::CommandResult date = testsupport::runCommand("date -u +%s");
    ASSERT_EQ(date.exitCode, 0);
    EXPECT_NEAR((double)currentUnixTime(), std::stod(date.out), 5.0);
}

TEST(RuntimeRoutinesTest, RandomProviderHandles)
{
    CryptProvHandle h = acquireBaseCryptProvider();
    ASSERT_NE(h, 0u);
    unsigned char a[64] = {}, b[64] = {};
    EXPECT_TRUE(cryptGenRandom(h, sizeof a, a));
    EXPECT_TRUE(cryptGenRandom(h, sizeof b, b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_TRUE(cryptGenRandom(h, 0, nullptr));
    EXPECT_TRUE(cryptReleaseContext(h));
    EXPECT_FALSE(cryptReleaseContext(0));

    struct Case {
        const char *name, *container;
        uint32_t flags;
        bool ok;
    } cases[] = {
        {"verify context", nullptr, kCryptVerifyContext, true},
        {"verify, machine key set", nullptr, kCryptVerifyContext | kCryptMachineKeySet, true},
        {"named container", "keys", kCryptVerifyContext, false},
        {"no verify context", nullptr, kCryptNewKeySet, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CryptProvHandle p = 123;
        EXPECT_EQ(acquireCryptContext(p, c.container, kBaseCryptProviderName, kProvRsaFull, c.flags), c.ok);
        EXPECT_EQ(p != 0, c.ok);
        if (p) {
            EXPECT_TRUE(cryptReleaseContext(p));
        }
    }
}

TEST(RuntimeRoutinesTest, ProxyRegistryFindsNothingHere)
{
    _ovLogger log;
    orvane::StringBuffer proxy("stale");
    bool enabled = true;
    EXPECT_FALSE(readIeProxyRegistry("https", proxy, enabled, log));
    EXPECT_EQ(proxy.length(), 0u);
    EXPECT_FALSE(enabled);
    const std::string text = testsupport::logText(log);
    size_t at = 0;
    for (const char *line : {"Failed to open CURRENT USER key",
                             "Failed to read registry: CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/"
                             "Internet Settings/ProxyServer",
                             "Retry with LOCAL_MACHINE...", "Retry with LOCAL_MACHINE failed."}) {
        SCOPED_TRACE(line);
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << text;
    }
    EXPECT_EQ(openRegistryPath(kRegCurrentUser, "//", true, nullptr, false), 0u);
}

TEST(RuntimeRoutinesTest, ProxyValueAndValueText)
{
    struct ProxyCase {
        const char *value, *protocol, *want;
    } proxies[] = {
        {"http=web:80;https=secure:443", "http", "web:80"},
        {"http=web:80;https=secure:443", "https", "secure:443"},
        {"ftp=files:21", "https", ""},
        {"single:8080", "http", "single:8080"},
        {"single:8080", "https", "single:8080"},
    };
    for (const ProxyCase &c : proxies) {
        SCOPED_TRACE(std::string(c.value) + " " + c.protocol);
        orvane::StringBuffer value(c.value), out("stale");
        proxyForProtocol(value, c.protocol, out);
        EXPECT_STREQ(out.getString(), c.want);
    }
    const unsigned char one[4] = {1, 0, 0, 0}, big[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const unsigned char sz[] = "host:8080";
    const unsigned char bin[3] = {0xAB, 0x01, 0x7F};
    struct ValueCase {
        uint32_t type;
        const unsigned char *data;
        uint32_t size;
        const char *want;
    } values[] = {
        {kRegDword, one, 4, "1"},      {kRegDword, big, 4, "4294967295"}, {kRegSz, sz, sizeof sz, "host:8080"},
        {kRegExpandSz, sz, 4, "host"}, {kRegDword, bin, 3, "AB01 7F"},    {3, bin, 3, "AB01 7F"},
    };
    for (const ValueCase &c : values) {
        SCOPED_TRACE(c.want);
        orvane::StringBuffer out;
        EXPECT_TRUE(appendRegistryValueText(c.type, c.data, c.size, out));
        EXPECT_STREQ(out.getString(), c.want);
    }
}

}  // namespace
