// The process-wide random source: its operations, messages and counter, and a statistical
// smoke over 1 MiB of output that neither a constant nor a counter can pass.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>

#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/random/RandomSource.h"
#include "crypto/random/platform/SystemEntropy.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

TEST(RandomSource, AppendAndFillHonourTheirCountsAndArguments)
{
    _ovLogger log;
    ASSERT_TRUE(initRandomGenerator(log));
    ASSERT_TRUE(ensureRandomInitialized());

    DataBuffer out;
    out.appendStr("ab");
    EXPECT_TRUE(appendRandomBytes(0, out));
    EXPECT_EQ(out.getSize(), 2u);
    ASSERT_TRUE(appendRandomBytes(5, out));
    ASSERT_EQ(out.getSize(), 7u);
    EXPECT_EQ(std::string((const char *)out.getData(), 2), "ab");

    unsigned char mem[40] = {};
    EXPECT_FALSE(fillRandomBytes(0, nullptr));
    EXPECT_FALSE(fillRandomBytes(8, nullptr));
    EXPECT_TRUE(fillRandomBytes(0, mem));
    ASSERT_TRUE(fillRandomBytes(32, mem));
    EXPECT_NE(std::string((char *)mem, 32), std::string(32, '\0'));
    EXPECT_EQ(std::string((char *)mem + 32, 8), std::string(8, '\0')) << "wrote past the count";

    // Consecutive words differ (a stuck generator would repeat).
    std::set<uint32_t> words;
    for (int i = 0; i < 64; i++)
        words.insert(randomUint32());
    EXPECT_GT(words.size(), 60u);

    orvane::StringBuffer hex;
    ASSERT_TRUE(randomEncodedString(6, "hex", hex));
    EXPECT_EQ(hex.length(), 12u);
    EXPECT_EQ(testsupport::logText(log).find("ailed"), std::string::npos) << "a healthy source reports no failure";
}

TEST(RandomSource, NonZeroBytesRangeAndCounter)
{
    _ovLogger log;
    DataBuffer out;
    out.appendByte(0);
    ASSERT_TRUE(appendRandomNonZeroBytes(10001, out, log));
    ASSERT_EQ(out.getSize(), 10002u);
    for (uint32_t i = 1; i < out.getSize(); i++)
        ASSERT_NE(out.getData()[i], 0) << "at " << i;
    EXPECT_TRUE(appendRandomNonZeroBytes(0, out, log));
    EXPECT_EQ(out.getSize(), 10002u);

    EXPECT_EQ(randomIntInRange(7, 7), 7u);
    EXPECT_EQ(randomIntInRange(10, 5), 5u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; i++) {
        uint32_t v = randomIntInRange(0, 9);
        ASSERT_LE(v, 9u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u);
    // The whole 32-bit range must not collapse to its low end.
    uint32_t high = 0;
    for (int i = 0; i < 200; i++)
        if (randomIntInRange(0, 0xFFFFFFFFu) >= 0x80000000u)
            high++;
    EXPECT_GT(high, 50u);
    EXPECT_LT(high, 150u);

    const uint32_t first = nextProcessCounter();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(nextProcessCounter(), first + 1);
    EXPECT_EQ(nextProcessCounter(), first + 2);
}

TEST(RandomSource, OneMebibyteHasNoRepeatedBlockAndEvenlySpreadBytes)
{
    constexpr uint32_t kTotal = 1u << 20;
    DataBuffer out;
    // Requests of many sizes, so rekeying between requests is part of what is checked.
    for (uint32_t size = 1; out.getSize() < kTotal; size = size * 3 % 4099 + 1)
        ASSERT_TRUE(appendRandomBytes(std::min(size, kTotal - out.getSize()), out));
    ASSERT_EQ(out.getSize(), kTotal);

    std::unordered_set<std::string> blocks;
    for (uint32_t at = 0; at < kTotal; at += 32)
        ASSERT_TRUE(blocks.insert(std::string((const char *)out.getData() + at, 32)).second)
            << "32-byte block repeated at " << at;

    std::array<uint32_t, 256> count{};
    for (uint32_t i = 0; i < kTotal; i++)
        count[out.getData()[i]]++;
    const double expected = kTotal / 256.0;
    double chi2 = 0;
    for (uint32_t c : count)
        chi2 += (c - expected) * (c - expected) / expected;
    // 255 degrees of freedom: mean 255, standard deviation about 22.6.
    EXPECT_LT(chi2, 400.0);
    EXPECT_GT(chi2, 150.0) << "too even to be random";
}

TEST(RandomSource, ExportImportAndReseedWorkOnTheR250State)
{
    _ovLogger log;
    orvane::StringBuffer a, b, c;
    ASSERT_TRUE(exportR250Entropy(a));
    EXPECT_EQ(a.length(), 44u);  // base64 of a SHA-256 digest

    DataBuffer seed;
    seed.append(testsupport::randomBytes(1000, 7).data(), 1000);
    ASSERT_TRUE(reseedR250FromBuffer(seed));
    ASSERT_TRUE(exportR250Entropy(b));
    EXPECT_NE(a.getString(), std::string(b.getString()));
    ASSERT_TRUE(reseedR250FromBuffer(seed));
    ASSERT_TRUE(exportR250Entropy(c));
    EXPECT_EQ(std::string(b.getString()), c.getString()) << "the state follows from the given bytes";

    // The interface form collects entropy and reseeds from it in the same way.
    _ovPrngR250 r250;
    EXPECT_TRUE(r250.initialize(log));
    ASSERT_TRUE(r250.addEntropy(seed.getData(), 600, log));
    ASSERT_TRUE(r250.addEntropy(seed.getData() + 600, 400, log));
    ASSERT_TRUE(r250.reseed(log));
    orvane::StringBuffer d;
    ASSERT_TRUE(r250.exportEntropy(d));
    EXPECT_EQ(std::string(b.getString()), d.getString());
    DataBuffer out;
    ASSERT_TRUE(r250.genRandom(9, out, log));
    EXPECT_EQ(out.getSize(), 9u);

    // Output after a reseed with known bytes stays unpredictable: it is not a function of them.
    DataBuffer first, second;
    ASSERT_TRUE(reseedR250FromBuffer(seed));
    ASSERT_TRUE(appendRandomBytes(32, first));
    ASSERT_TRUE(reseedR250FromBuffer(seed));
    ASSERT_TRUE(appendRandomBytes(32, second));
    EXPECT_FALSE(first.equals(second));

    ASSERT_TRUE(importR250Entropy(b.getString(), log));
    EXPECT_FALSE(importR250Entropy(nullptr, log));
    EXPECT_NE(testsupport::logText(log).find("Failed to import base64 entropy for R250"), std::string::npos);
}

namespace {

// Forks a child that draws 32 bytes (with the system source failing when asked) and sends
// them back; the child's draw result is the first byte. Empty on a broken pipe or child.
// rawFork makes the child by the system call itself, which runs no fork handlers.
std::string drawInChild(bool systemFails, bool rawFork = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    const pid_t pid = rawFork ? (pid_t)syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) : fork();
    if (pid == 0) {
        close(fds[0]);
        systemEntropySimulateFailure(systemFails);
        DataBuffer b;
        const bool ok = appendRandomBytes(32, b) && b.getSize() == 32;
        unsigned char msg[33] = {(unsigned char)ok};
        if (ok)
            std::memcpy(msg + 1, b.getData(), 32);
        const bool sent = write(fds[1], msg, sizeof msg) == (ssize_t)sizeof msg;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return got;
}

}  // namespace

// Fault mended: a generator used before fork() gave the parent and every child the same
// bytes. A child reseeds from the system before its first draw, and draws nothing when the
// system has no entropy for it.
TEST(RandomSource, ForkedChildrenDrawTheirOwnBytes)
{
    DataBuffer warm;
    ASSERT_TRUE(appendRandomBytes(16, warm));
    std::set<std::string> seen;
    constexpr int kChildren = 4;
    for (int i = 0; i < kChildren; i++) {
        // Every other child comes from the bare system call, unseen by the fork handlers.
        const std::string got = drawInChild(false, i % 2 == 1);
        ASSERT_EQ(33u, got.size());
        ASSERT_EQ(1, got[0]) << "the child's draw failed";
        seen.insert(got.substr(1));
    }
    DataBuffer mine;
    ASSERT_TRUE(appendRandomBytes(32, mine));
    seen.insert(std::string((const char *)mine.getData(), 32));
    EXPECT_EQ((size_t)kChildren + 1, seen.size()) << "a child repeated its parent's or a sibling's bytes";

    const std::string starved = drawInChild(true);
    ASSERT_EQ(33u, starved.size());
    EXPECT_EQ(0, starved[0]) << "a child without system entropy must not continue its parent's stream";
}
