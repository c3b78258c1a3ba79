// The random source's life in one process, in order: a host without entropy, recovery, and
// the library clean-up. Output never comes from anything weaker than the operating system.
#include <gtest/gtest.h>

#include <string>

#include "crypto/random/RandomGeneratorLock.h"
#include "crypto/random/RandomSource.h"
#include "crypto/random/platform/SystemEntropy.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {
bool contains(_ovLogger &log, const char *text) { return testsupport::logText(log).find(text) != std::string::npos; }
}  // namespace

TEST(RandomLifecycle, NoEntropyFailsThenRecoversThenCleanUpUsesTheSystemDirectly)
{
    // 1. No operating-system entropy: nothing is handed out, with the source's messages.
    systemEntropySimulateFailure(true);
    {
        _ovLogger log;
        DataBuffer out;
        EXPECT_FALSE(appendRandomBytesLogged(16, out, log));
        EXPECT_TRUE(contains(log, "Failed to generate random bytes."));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_FALSE(appendRandomNonZeroBytes(16, out, log));
        EXPECT_TRUE(contains(log, "Initialize failed."));
        unsigned char mem[8];
        EXPECT_FALSE(fillRandomBytes(8, mem));
        EXPECT_EQ(randomUint32(), 0u);
        EXPECT_EQ(randomIntInRange(3, 9), 3u);
        EXPECT_EQ(nextProcessCounter(), 0u);
        orvane::StringBuffer text;
        EXPECT_FALSE(exportR250Entropy(text));
    }

    // 2. Entropy arrives: the next call starts the source.
    systemEntropySimulateFailure(false);
    {
        DataBuffer out;
        ASSERT_TRUE(appendRandomBytes(32, out));
        EXPECT_EQ(nextProcessCounter(), 1u);
        EXPECT_EQ(nextProcessCounter(), 2u);
        EXPECT_EQ(nextProcessCounter(), 3u);
    }

    // 3. After the clean-up, bytes come straight from the operating system.
    finalizeRandomGenerator();
    {
        _ovLogger log;
        DataBuffer a, b;
        ASSERT_TRUE(appendRandomBytes(32, a));
        ASSERT_TRUE(appendRandomBytes(32, b));
        EXPECT_FALSE(a.equals(b));
        EXPECT_FALSE(appendRandomNonZeroBytes(4, a, log));
        EXPECT_TRUE(contains(log, "Already finalized."));
        EXPECT_TRUE(contains(log, "cleanupMemory"));
        EXPECT_EQ(nextProcessCounter(), 0u);
        EXPECT_EQ(randomIntInRange(3, 9), 3u);
        EXPECT_NE(randomUint32() | randomUint32(), 0u);
        orvane::StringBuffer text;
        EXPECT_FALSE(exportR250Entropy(text));
        EXPECT_FALSE(reseedR250FromBuffer(a));
        log.clearLog();
        EXPECT_FALSE(initRandomGenerator(log));
        EXPECT_TRUE(contains(log, "Random number generator already finalized."));
    }

    // 4. Finalized and without entropy: failure, never a clock-seeded stand-in.
    systemEntropySimulateFailure(true);
    {
        DataBuffer out;
        EXPECT_FALSE(appendRandomBytes(8, out));
        EXPECT_EQ(randomUint32(), 0u);
    }
    systemEntropySimulateFailure(false);
}
