// HMAC over registry ids against RFC 2202/4231 and 2286 values, python3's hmac module on
// random keys and messages, and the Wycheproof and NIST CAVP HMAC files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "DigestTestUtil.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "foundation/_ovBufferSet.h"
#include "support/TestSupport.h"

using namespace digesttest;

namespace {

// The MAC of one message through every form: bytes, buffer, segments split at random points.
std::vector<Bytes> allHmacForms(const Bytes &key, const Bytes &msg, int id, std::mt19937_64 &rng)
{
    LogNull log;
    const unsigned L = hashAlgorithmLength(id);
    std::vector<Bytes> r;
    Bytes out(L + 16, 0xEE);
    EXPECT_TRUE(hmacBytes(msg.data(), (uint32_t)msg.size(), key.data(), (int32_t)key.size(), id, out.data(), log));
    for (size_t i = L; i < out.size(); i++)
        EXPECT_EQ(0xEE, out[i]) << "wrote past the MAC";
    out.resize(L);
    r.push_back(out);

    DataBuffer db;
    db.append("x", 1);
    EXPECT_TRUE(hmacToBuffer(msg.data(), (uint32_t)msg.size(), key.data(), (int32_t)key.size(), id, db, log));
    EXPECT_EQ(1 + L, db.getSize());
    r.push_back(Bytes(db.getData() + 1, db.getData() + db.getSize()));

    _ovBufferSet set;
    set.m_count = 1;
    for (size_t off = 0; off < msg.size();) {
        size_t k = std::min<size_t>(msg.size() - off, 1 + rng() % 90);
        set.m_data[set.m_count] = msg.data() + off;
        set.m_lengths[set.m_count++] = (uint32_t)k;
        off += k;
    }
    Bytes seg(L);
    EXPECT_TRUE(hmacSegments(set, key.data(), (int32_t)key.size(), id, seg.data(), log));
    EXPECT_EQ(nullptr, set.m_data[0]);  // slot 0 no longer points into the finished call
    r.push_back(seg);
    DataBuffer segDb;
    EXPECT_TRUE(hmacSegmentsToBuffer(set, key.data(), (int32_t)key.size(), id, segDb, log));
    r.push_back(Bytes(segDb.getData(), segDb.getData() + segDb.getSize()));
    return r;
}

}  // namespace

TEST(Hmac, PublishedVectors)
{
    const Bytes k20(20, 0x0b), k16(16, 0x0b), k80(80, 0xaa), k131(131, 0xaa);
    const Bytes hi = asBytes("Hi There"), jefe = asBytes("Jefe"), want = asBytes("what do ya want for nothing?");
    const Bytes large = asBytes("Test Using Larger Than Block-Size Key - Hash Key First");
    const struct {
        const char *what;
        int id;
        Bytes key, msg;
        const char *mac;
    } cases[] = {
        {"RFC 2202 MD5 1", 5, k16, hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"RFC 2202 MD5 2", 5, jefe, want, "750c783e6ab0b503eaa86e310a5db738"},
        {"RFC 2202 MD5 6", 5, k80, large, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"RFC 2202 SHA-1 1", 1, k20, hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"RFC 2202 SHA-1 2", 1, jefe, want, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"RFC 2202 SHA-1 6", 1, k80, large, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // SHA1_96 is HMAC-SHA-1 cut to its first 12 bytes (RFC 2202 case 5 gives the cut value).
        {"RFC 2202 SHA-1-96 1", 15, k20, hi, "b617318655057264e28bc0b6"},
        {"RFC 2202 SHA-1-96 5", 15, Bytes(20, 0x0c), asBytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1"},
        {"RFC 2202 SHA-1-96 6", 15, k80, large, "aa4ae5e15272d00e95705637"},
        {"RFC 4231 SHA-256 1", 7, k20, hi, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 SHA-256 2", 7, jefe, want, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 SHA-256 6", 7, k131, large, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 SHA-384 1", 2, k20, hi,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {"RFC 4231 SHA-384 6", 2, k131, large,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"RFC 4231 SHA-512 1", 3, k20, hi,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb"
         "61f1702e696c203a126854"},
        {"RFC 4231 SHA-512 6", 3, k131, large,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f"
         "0aec8b915a985d786598"},
        {"RFC 2286 RIPEMD-160 1", 10, k20, hi, "24cb4bd67d20fc1a5d2ed7732dcc39377f0a5668"},
        {"RFC 2286 RIPEMD-160 2", 10, jefe, want, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
    };
    std::mt19937_64 rng(kSeed + 30);
    LogNull log;
    onEveryPath([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            for (const Bytes &got : allHmacForms(c.key, c.msg, c.id, rng))
                EXPECT_EQ(c.mac, hex(got));
        }
    });
    // The key-first wrappers equal hmacBytes.
    Bytes a(16), b(16);
    ASSERT_TRUE(hmacMd5(jefe.data(), 4, want.data(), (uint32_t)want.size(), a.data(), log));
    EXPECT_EQ("750c783e6ab0b503eaa86e310a5db738", hex(a));
    Bytes s1(20), s256(32), s384(48);
    ASSERT_TRUE(hmacSha1(jefe.data(), 4, want.data(), (uint32_t)want.size(), s1.data(), log));
    ASSERT_TRUE(hmacSha256(jefe.data(), 4, want.data(), (uint32_t)want.size(), s256.data(), log));
    ASSERT_TRUE(hmacSha384(k20.data(), 20, hi.data(), (uint32_t)hi.size(), s384.data(), log));
    EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", hex(s1));
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", hex(s256));
    EXPECT_EQ(cases[12].mac, hex(s384));
    EXPECT_FALSE(hmacBytes(hi.data(), 8, jefe.data(), 4, 7, nullptr, log));
    _ovBufferSet set;
    set.m_count = 1;
    EXPECT_FALSE(hmacSegments(set, jefe.data(), 4, 7, nullptr, log));
}

// Random keys around each block size (B-1, B, B+1, longer) and random messages against
// python3's hmac. The SHA-3 ids use their own block sizes 144, 136, 104 and 72: a key between
// 64 bytes and the rate is used as it is, not hashed first.
TEST(Hmac, MatchesPythonHmac)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not on PATH";
    const std::pair<int, const char *> ids[] = {{1, "sha1"},      {2, "sha384"},     {3, "sha512"},    {5, "md5"},
                                                {7, "sha256"},    {10, "ripemd160"}, {19, "sha3_224"}, {20, "sha3_256"},
                                                {21, "sha3_384"}, {22, "sha3_512"}};
    std::mt19937_64 rng(kSeed + 31);
    struct Case {
        int id;
        Bytes key, msg;
    };
    std::vector<Case> cases;
    std::string input;
    for (auto [id, py] : ids) {
        const size_t B = hmacBlockSize(id);
        for (size_t klen :
             {(size_t)0, (size_t)1, (size_t)63, (size_t)64, (size_t)65, (size_t)100, B - 1, B, B + 1, (size_t)300}) {
            Case c{id, randomBytes(rng, klen), randomBytes(rng, rng() % 400)};
            input += std::string(py) + " -" + hex(c.key) + " -" + hex(c.msg) + "\n";
            cases.push_back(c);
        }
    }
    auto r = testsupport::runCommand(
        "python3 -c \"import hmac,sys\nfor l in sys.stdin:\n a,k,m=l.split()\n try:\n  "
        "print(hmac.new(bytes.fromhex(k[1:]),bytes.fromhex(m[1:]),a).hexdigest())\n except ValueError:\n  print('-')\"",
        input);
    ASSERT_EQ(0, r.exitCode);
    onEveryPath([&] {
        std::istringstream lines(r.out);
        for (const Case &c : cases) {
            SCOPED_TRACE("id " + std::to_string(c.id) + " key " + std::to_string(c.key.size()) + " msg " +
                         std::to_string(c.msg.size()) + " seed " + std::to_string(kSeed + 31));
            std::string want;
            lines >> want;
            if (want == "-")
                continue;  // this python lacks the hash
            for (const Bytes &got : allHmacForms(c.key, c.msg, c.id, rng))
                EXPECT_EQ(want, hex(got));
        }
    });
}

// Wycheproof MAC files: one runner for every hmac_*.json whose hash the registry has. The
// JSON is flattened by python3 into "tcId key msg tag result" lines.
TEST(Hmac, Wycheproof)
{
    const auto dir = testsupport::testdataDir() / "wycheproof";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "Wycheproof vectors not found at " << dir << " (public data, not part of the repository)";
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not on PATH";
    const std::pair<const char *, int> files[] = {{"hmac_sha1_test.json", 1},      {"hmac_sha256_test.json", 7},
                                                  {"hmac_sha384_test.json", 2},    {"hmac_sha512_test.json", 3},
                                                  {"hmac_sha3_224_test.json", 19}, {"hmac_sha3_256_test.json", 20},
                                                  {"hmac_sha3_384_test.json", 21}, {"hmac_sha3_512_test.json", 22}};
    LogNull log;
    for (auto [file, id] : files) {
        SCOPED_TRACE(file);
        auto r = testsupport::runCommand(
            "python3 -c \"import json,sys\nd=json.load(open(sys.argv[1]))\nfor g in d['testGroups']:\n for t in "
            "g['tests']:\n  print(t['tcId'],'-'+t['key'],'-'+t['msg'],'-'+t['tag'],t['result'])\" " +
            (dir / file).string());
        ASSERT_EQ(0, r.exitCode);
        std::istringstream lines(r.out);
        int tcId, count = 0;
        std::string key, msg, tag, result;
        while (lines >> tcId >> key >> msg >> tag >> result) {
            SCOPED_TRACE("tcId " + std::to_string(tcId));
            Bytes k = unhex(key.substr(1)), m = unhex(msg.substr(1)), t = unhex(tag.substr(1));
            Bytes mac(hashAlgorithmLength(id));
            ASSERT_TRUE(hmacBytes(m.data(), (uint32_t)m.size(), k.data(), (int32_t)k.size(), id, mac.data(), log));
            const bool matches = t.size() <= mac.size() && std::equal(t.begin(), t.end(), mac.begin());
            EXPECT_EQ(result == "valid", matches);
            count++;
        }
        EXPECT_GT(count, 0);
    }
}

TEST(Hmac, NistCavp)
{
    const auto path = testsupport::testdataDir() / "nist-cavp" / "mac" / "hmactestvectors" / "HMAC.rsp";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "CAVP HMAC vectors not found at " << path << " (public data, not part of the repository)";
    std::ifstream in(path, std::ios::binary);
    const std::map<std::string, int> idForL = {{"[L=20]", 1}, {"[L=32]", 7}, {"[L=48]", 2}, {"[L=64]", 3}};
    LogNull log;
    std::string line, section;
    std::map<std::string, std::string> rec;
    int checked = 0;
    auto run = [&] {
        auto it = idForL.find(section);
        if (it == idForL.end() || !rec.count("Mac"))  // SHA-224 (L=28) has no id
            return;
        SCOPED_TRACE(section + " Count " + rec["Count"]);
        Bytes k = unhex(rec["Key"]), m = unhex(rec["Msg"]);
        Bytes mac(hashAlgorithmLength(it->second));
        ASSERT_TRUE(hmacBytes(m.data(), (uint32_t)m.size(), k.data(), (int32_t)k.size(), it->second, mac.data(), log));
        EXPECT_EQ(rec["Mac"], hex(mac).substr(0, rec["Mac"].size()));
        checked++;
    };
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) {
            run();
            rec.clear();
        } else if (line[0] == '[') {
            section = line;
        } else if (auto eq = line.find(" = "); eq != std::string::npos) {
            rec[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    run();
    EXPECT_GT(checked, 500);
}

// Ids the registry has no digest for (it would hash them with SHA-1) and undefined ids give no
// MAC at all: every form fails and writes nothing. An empty key gives pads of 0x36/0x5c.
TEST(Hmac, IdsWithoutADigestFailAndEmptyKey)
{
    std::mt19937_64 rng(kSeed + 32);
    const Bytes msg = randomBytes(rng, 50);
    const Bytes key = randomBytes(rng, 70);
    for (int id : {0, 6, 13, 14, 16, 23, 24, 25, 26, 27, 31, -1}) {
        SCOPED_TRACE(id);
        _ovLogger failLog;
        Bytes out(80, 0xEE);
        EXPECT_FALSE(hmacBytes(msg.data(), 50, key.data(), 70, id, out.data(), failLog));
        EXPECT_EQ(Bytes(80, 0xEE), out);
        EXPECT_NE(testsupport::logText(failLog).find("HMAC is not available for this hash algorithm."),
                  std::string::npos);
        DataBuffer db;
        db.append("x", 1);
        EXPECT_FALSE(hmacToBuffer(msg.data(), 50, key.data(), 70, id, db, failLog));
        _ovBufferSet set;
        set.m_count = 2;
        set.m_data[1] = msg.data();
        set.m_lengths[1] = 50;
        EXPECT_FALSE(hmacSegments(set, key.data(), 70, id, out.data(), failLog));
        EXPECT_FALSE(hmacSegmentsToBuffer(set, key.data(), 70, id, db, failLog));
        EXPECT_EQ(1u, db.getSize());
        EXPECT_EQ(Bytes(80, 0xEE), out);
    }
    LogNull log;
    Bytes a(32), b(32), zeros(64, 0);
    ASSERT_TRUE(hmacBytes(msg.data(), 50, nullptr, 0, 7, a.data(), log));
    ASSERT_TRUE(hmacBytes(msg.data(), 50, zeros.data(), 64, 7, b.data(), log));
    EXPECT_EQ(hex(a), hex(b));
}
