// Argon2 d/i/id against the RFC 9106 vectors, the `argon2` command on a table of shapes (lanes,
// memory not a multiple of 4p, more than 128 blocks per segment, tags around the 64-byte H'
// boundary), each on every block-function path; the vector block functions against the
// portable one; the final wipe of the memory; and the refusals of parameters that would hang
// or exhaust the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DigestTestUtil.h"
#include "crypto/hash/Argon2.h"
#include "crypto/hash/Argon2Blocks.h"
#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {

std::string hexOf(const DataBuffer &db) { return testsupport::toHex(db.getData(), db.getSize()); }

const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

}  // namespace

TEST(Argon2, Rfc9106VectorsWithSecretAndAssociatedData)
{
    const std::string password(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04');
    Argon2Extras extras;
    extras.secret = u(secret);
    extras.secretLen = secret.size();
    extras.associated = u(ad);
    extras.associatedLen = ad.size();
    struct Case {
        Argon2Type type;
        const char *tag;
    } cases[] = {
        {Argon2Type::D, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {Argon2Type::I, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {Argon2Type::Id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    digesttest::onEveryPath([&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(static_cast<int>(c.type));
            LogNull log;
            DataBuffer out;
            out.appendStr("stale");
            ASSERT_TRUE(
                argon2(c.type, 32, 3, 4, 32, u(password), password.size(), u(salt), salt.size(), extras, out, log));
            EXPECT_EQ(hexOf(out), c.tag);
            EXPECT_TRUE(out.m_secure);
        }
    });
}

TEST(Argon2, AgreesWithTheArgon2CommandOnEveryShape)
{
    if (!testsupport::haveProgram("argon2"))
        GTEST_SKIP() << "the argon2 command is not installed";
    struct Case {
        Argon2Type type;
        uint32_t memoryKiB, passes, lanes, tagLen;
        std::string password, salt;
    } cases[] = {
        {Argon2Type::Id, 64, 2, 2, 24, "password", "somesaltsalt"},
        {Argon2Type::I, 1024, 1, 1, 32, "a", "saltsaltsalt"},         // 256 blocks a segment: addresses renewed
        {Argon2Type::Id, 1024, 2, 1, 32, "pw", "0123456789abcdef"},   // id: independent half, then dependent
        {Argon2Type::D, 100, 3, 3, 64, "pass word", "saltysalty"},    // 100 KiB rounded down to 96
        {Argon2Type::D, 16, 1, 1, 4, "x", "8bytesal"},               // smallest tag and memory
        {Argon2Type::Id, 40, 4, 5, 65, "longer password here", "salt-with-dashes"},  // H' chain starts
        {Argon2Type::I, 256, 2, 4, 200, "\xc3\xa9t\xc3\xa9", "unicode-salt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.salt);
        std::string got[3];
        int path = 0;
        digesttest::onEveryPath([&] {
            LogNull log;
            DataBuffer out;
            ASSERT_TRUE(argon2(c.type, c.memoryKiB, c.passes, c.lanes, c.tagLen, u(c.password), c.password.size(),
                               u(c.salt), c.salt.size(), out, log));
            got[path++] = hexOf(out);
        });
        const char *flag = c.type == Argon2Type::D ? "-d" : c.type == Argon2Type::I ? "-i" : "-id";
        const std::string cmd = "argon2 " + c.salt + " " + flag + " -t " + std::to_string(c.passes) + " -k " +
                                std::to_string(c.memoryKiB) + " -p " + std::to_string(c.lanes) + " -l " +
                                std::to_string(c.tagLen) + " -r";
        testsupport::CommandResult peer = testsupport::runCommand(cmd, c.password);
        ASSERT_EQ(peer.exitCode, 0);
        std::string want = peer.out;
        while (!want.empty() && (want.back() == '\n' || want.back() == '\r'))
            want.pop_back();
        for (const std::string &g : got)
            EXPECT_EQ(g, want);
    }
}

TEST(Argon2, VectorBlockFunctionsMatchThePortableOne)
{
    std::mt19937_64 rng(digesttest::kSeed);
    SCOPED_TRACE(digesttest::kSeed);
    struct Path {
        const char *name;
        Argon2BlockFn fn;
        bool usable;
    } paths[] = {{"avx2", argon2BlockAvx2, cpuHasAvx2Bmi2()}, {"avx512", argon2BlockAvx512, cpuHasAvx512Vl()}};
    using Block = std::vector<uint64_t>;
    auto randomBlock = [&] {
        Block b(kArgon2BlockWords);
        for (uint64_t &w : b)
            w = rng();
        return b;
    };
    for (const Path &p : paths) {
        if (!p.usable)
            continue;
        SCOPED_TRACE(p.name);
        for (int round = 0; round < 8; round++) {
            const Block prev = randomBlock(), ref = randomBlock(), old = randomBlock();
            const bool xorInto = round & 1;
            std::vector<uint64_t> work(2 * kArgon2BlockWords);
            Block want = old, got = old;
            argon2BlockPortable(prev.data(), ref.data(), want.data(), xorInto, work.data());
            p.fn(prev.data(), ref.data(), got.data(), xorInto, work.data());
            EXPECT_EQ(got, want);
            // next may be the reference block itself (the address blocks are made that way).
            Block inPlace = ref;
            argon2BlockPortable(prev.data(), ref.data(), want.data(), false, work.data());
            p.fn(prev.data(), inPlace.data(), inPlace.data(), false, work.data());
            EXPECT_EQ(inPlace, want);
        }
    }
}

namespace {
std::vector<size_t> g_wipedSizes;
void recordWipe(const void *, size_t n) { g_wipedSizes.push_back(n); }
}  // namespace

TEST(Argon2, WipesTheWholeMemoryBeforeReleasingIt)
{
    // 64 KiB from the heap and 3 MiB (not a whole number of large pages) from page memory.
    for (uint32_t memoryKiB : {64u, 3072u}) {
        SCOPED_TRACE(memoryKiB);
        g_wipedSizes.clear();
        setSecureWipeObserver(recordWipe);
        LogNull log;
        DataBuffer out;
        const bool ok = argon2(Argon2Type::Id, memoryKiB, 1, 1, 32, u("pw"), 2, u("saltsalt"), 8, out, log);
        setSecureWipeObserver(nullptr);
        ASSERT_TRUE(ok);
        EXPECT_NE(std::find(g_wipedSizes.begin(), g_wipedSizes.end(), size_t(memoryKiB) * 1024), g_wipedSizes.end());
    }
}

TEST(Argon2, RefusesWorkFactorsOutsideTheBoundsBeforeAnyWork)
{
    const std::string salt = "saltsaltsalt";
    struct Case {
        const char *why;
        uint32_t memoryKiB, passes, lanes, tagLen;
        size_t saltLen;
    } cases[] = {
        {"memory over 1 GiB", 1024 * 1024 + 1, 1, 1, 32, 12},
        {"memory under 8 KiB a lane", 15, 1, 2, 32, 12},
        {"no passes", 64, 0, 1, 32, 12},
        {"too many passes", 64, 65, 1, 32, 12},
        {"no lanes", 64, 1, 0, 32, 12},
        {"tag under 4 bytes", 64, 1, 1, 3, 12},
        {"salt under 8 bytes", 64, 1, 1, 32, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        _ovLogger log;
        DataBuffer out;
        out.appendStr("stale");
        EXPECT_FALSE(argon2(Argon2Type::Id, c.memoryKiB, c.passes, c.lanes, c.tagLen, u(salt), 3, u(salt), c.saltLen,
                            out, log));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(testsupport::logText(log).find("Argon2 parameters out of range."), std::string::npos);
    }
    // The smallest shape inside the bounds runs.
    _ovLogger log;
    DataBuffer out;
    EXPECT_TRUE(argon2(Argon2Type::Id, 8, 1, 1, 32, u(salt), 3, u(salt), 8, out, log));
}
