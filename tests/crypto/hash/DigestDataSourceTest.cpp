// Digests of data sources: every registry id read from files and memory against the one-shot
// forms and python3 hashlib, the copy-to buffer, aborts through a progress monitor with each
// digest's own message, and refused ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "services/DataSource.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::logText;
using testsupport::randomBytes;
using testsupport::TempDir;

namespace {
constexpr uint32_t kSeed = 0xD5A7C0DE;
const int kIds[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22};
const size_t kSizes[] = {0, 1, 19999, 20000, 20001, 1048576, 1048577, 2 * 1048576 + 524288 + 3};

std::vector<unsigned char> bytesOf(const DataBuffer &db)
{
    return std::vector<unsigned char>(db.getData(), db.getData() + db.getSize());
}

std::vector<unsigned char> oneShot(int id, const std::vector<unsigned char> &data)
{
    DataBuffer out;
    if (id == 17) {
        unsigned char d[32];
        if (sha256TreeHash(data.data(), data.size(), d))
            out.append(d, 32);
    } else {
        hashBytesToBuffer(data.data(), static_cast<uint32_t>(data.size()), id, out);
    }
    return bytesOf(out);
}

class AbortOnPercent : public ProgressEvent {
public:
    void PercentDone(uint32_t, bool *abort) override { *abort = true; }
};
}  // namespace

TEST(DigestDataSource, EveryIdMatchesTheOneShotFormAndCopiesTheInput)
{
    SCOPED_TRACE(kSeed);
    TempDir dir;
    for (size_t size : kSizes) {
        SCOPED_TRACE(size);
        const auto data = randomBytes(size, kSeed + static_cast<uint32_t>(size));
        const fs::path file = dir.path() / "in.bin";
        testsupport::writeFileBytes(file, data.data(), data.size());
        for (int id : kIds) {
            SCOPED_TRACE(id);
            _ovLogger log;
            _ovFileDataSource src;
            ASSERT_TRUE(src.openDataSourceFileUtf8(file.string().c_str(), log));
            DataBuffer copy, out;
            out.append("P", 1);  // digests are appended after existing content
            const bool ok = hashDataSource(src, id, &copy, out, nullptr, log);
            EXPECT_EQ(bytesOf(copy), data);
            if (id == 17 && size == 0) {
                // The tree hash has no digest of nothing.
                EXPECT_FALSE(ok);
                EXPECT_EQ(out.getSize(), 1u);
                continue;
            }
            ASSERT_TRUE(ok) << logText(log);
            ASSERT_EQ(out.getSize(), 1 + hashAlgorithmLength(id));
            std::vector<unsigned char> digest(out.getData() + 1, out.getData() + out.getSize());
            EXPECT_EQ(digest, oneShot(id, data));
        }
    }
}

TEST(DigestDataSource, MemorySourceGivesTheSameDigests)
{
    const auto data = randomBytes(45678, kSeed + 1);
    for (int id : kIds) {
        SCOPED_TRACE(id);
        _ovLogger log;
        _ovMemoryDataSource src;
        src.initializeMemSource(data.data(), static_cast<uint32_t>(data.size()));
        DataBuffer out;
        ASSERT_TRUE(hashDataSource(src, id, nullptr, out, nullptr, log));
        EXPECT_EQ(bytesOf(out), oneShot(id, data));
    }
}

TEST(DigestDataSource, MatchesPythonHashlib)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not found";
    SCOPED_TRACE(kSeed);
    TempDir dir;
    const std::map<int, std::string> names = {{1, "sha1"},      {2, "sha384"},    {3, "sha512"},     {5, "md5"},
                                              {7, "sha256"},    {8, "md4"},       {10, "ripemd160"}, {19, "sha3_224"},
                                              {20, "sha3_256"}, {21, "sha3_384"}, {22, "sha3_512"}};
    std::string list;
    for (const auto &kv : names)
        list += (list.empty() ? "" : ",") + ("'" + kv.second + "'");
    for (size_t size : {size_t(0), size_t(777), size_t(20000), size_t(3 * 1048576 + 5)}) {
        SCOPED_TRACE(size);
        const auto data = randomBytes(size, kSeed + 2 + static_cast<uint32_t>(size));
        const fs::path file = dir.path() / "peer.bin";
        testsupport::writeFileBytes(file, data.data(), data.size());
        const std::string script = "import hashlib,sys\n"
                                   "d=open(sys.argv[1],'rb').read()\n"
                                   "for n in [" +
                                   list +
                                   "]:\n"
                                   "    try: print(n, hashlib.new(n, d).hexdigest())\n"
                                   "    except Exception: print(n, '-')\n";
        const fs::path py = dir.path() / "peer.py";
        testsupport::writeFileBytes(py, script.data(), script.size());
        auto res = testsupport::runCommand("python3 '" + py.string() + "' '" + file.string() + "'");
        ASSERT_EQ(res.exitCode, 0);
        std::map<std::string, std::string> peer;
        std::istringstream lines(res.out);
        std::string n, h;
        while (lines >> n >> h)
            peer[n] = h;
        int compared = 0;
        for (const auto &kv : names) {
            SCOPED_TRACE(kv.second);
            if (peer[kv.second].empty() || peer[kv.second] == "-")
                continue;  // the peer lacks it
            _ovLogger log;
            _ovFileDataSource src;
            ASSERT_TRUE(src.openDataSourceFileUtf8(file.string().c_str(), log));
            DataBuffer out;
            ASSERT_TRUE(hashDataSource(src, kv.first, nullptr, out, nullptr, log));
            EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), peer[kv.second]);
            ++compared;
        }
        EXPECT_GE(compared, 9);
    }
}

TEST(DigestDataSource, AbortStopsWithTheDigestsOwnMessage)
{
    const auto data = randomBytes(100000, kSeed + 3);
    const struct {
        int id;
        const char *line;
    } cases[] = {
        {1, "Digest SHA1 aborted by application"}, {15, "Digest SHA1 aborted by application"},
        {7, "SHA-256 aborted by application"},     {2, "SHA-384 aborted by application"},
        {3, "SHA-512 aborted by application"},     {17, "SHA256 tree hash aborted by application"},
        {5, "Digest MD5 aborted by application"},  {4, "Digest MD2 aborted by application"},
        {8, "MD4 aborted by application"},         {9, "RIPEMD128 aborted by application"},
        {10, "RIPEMD160 aborted by application"},  {11, "RIPEMD256 aborted by application"},
        {12, "RIPEMD320 aborted by application"},  {19, "SHA3 aborted by application"},
        {22, "SHA3 aborted by application"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        AbortOnPercent events;
        ProgressMonitor pm(&events, 0, 100, static_cast<int64_t>(data.size()));
        _ovMemoryDataSource src;
        src.initializeMemSource(data.data(), static_cast<uint32_t>(data.size()));
        _ovLogger log;
        DataBuffer copy, out;
        EXPECT_FALSE(hashDataSource(src, c.id, &copy, out, &pm, log));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(logText(log).find(c.line), std::string::npos) << logText(log);
        // Only the first chunk was read before the monitor said stop.
        const size_t chunk = c.id == 17 ? data.size() : 20000;
        EXPECT_EQ(copy.getSize(), chunk);
        EXPECT_EQ(src.getPosition(), static_cast<int64_t>(chunk));
    }
}

TEST(DigestDataSource, WhatEachFormWritesAfterAnAbort)
{
    const auto data = randomBytes(50000, kSeed + 4);
    const std::vector<unsigned char> first(data.begin(), data.begin() + 20000);
    AbortOnPercent events;
    _ovLogger log;
    auto source = [&](_ovMemoryDataSource &s) {
        s.initializeMemSource(data.data(), static_cast<uint32_t>(data.size()));
    };

    // SHA-1, MD5, MD2 and MD4 close the digest of what was read; SHA-2 and SHA-3 write nothing.
    {
        ProgressMonitor pm(&events, 0, 100, 50000);
        _ovMemoryDataSource s;
        source(s);
        unsigned char out[20] = {};
        EXPECT_FALSE(sha1OfDataSource(s, &pm, log, out, nullptr));
        EXPECT_EQ(std::vector<unsigned char>(out, out + 20), oneShot(1, first));
    }
    {
        ProgressMonitor pm(&events, 0, 100, 50000);
        _ovMemoryDataSource s;
        source(s);
        unsigned char out[16] = {};
        _ovMd5 md5;
        EXPECT_FALSE(md5.digestDataSource(s, &pm, log, out, nullptr));
        EXPECT_EQ(std::vector<unsigned char>(out, out + 16), oneShot(5, first));
    }
    {
        ProgressMonitor pm(&events, 0, 100, 50000);
        _ovMemoryDataSource s;
        source(s);
        unsigned char out[16] = {};
        _ovMd4 md4;
        EXPECT_FALSE(md4OfDataSource(md4, s, &pm, log, out, nullptr));
        EXPECT_EQ(std::vector<unsigned char>(out, out + 16), oneShot(8, first));
        _ovMemoryDataSource s2;
        source(s2);
        EXPECT_FALSE(md4OfDataSource(md4, s2, nullptr, log, nullptr, nullptr));
        _ovMd2 md2;
        EXPECT_FALSE(md2OfDataSource(md2, s2, nullptr, log, nullptr, nullptr));
    }
    {
        ProgressMonitor pm(&events, 0, 100, 50000);
        _ovMemoryDataSource s;
        source(s);
        unsigned char out[32] = {};
        EXPECT_FALSE(sha256OfDataSource(s, out, &pm, log, nullptr));
        EXPECT_EQ(std::vector<unsigned char>(out, out + 32), std::vector<unsigned char>(32, 0));
    }
}

TEST(DigestDataSource, RefusedIdsLogAndAppendNothing)
{
    const auto data = randomBytes(10, kSeed + 5);
    for (int id : {0, 6, 13, 14, 16, 18, 23, 24, 25, 26, 27, 28, 29, 30, -1}) {
        SCOPED_TRACE(id);
        _ovMemoryDataSource src;
        src.initializeMemSource(data.data(), 10);
        _ovLogger log;
        DataBuffer out;
        out.append("keep", 4);
        EXPECT_FALSE(hashDataSource(src, id, nullptr, out, nullptr, log));
        EXPECT_EQ(out.getSize(), 4u);
        const std::string text = logText(log);
        EXPECT_NE(text.find("Invalid hash algorithm ID for hashing data source"), std::string::npos);
        EXPECT_NE(text.find("hashAlg"), std::string::npos);
        EXPECT_EQ(src.getPosition(), 0);
    }
}
