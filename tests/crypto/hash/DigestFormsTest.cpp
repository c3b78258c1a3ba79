// The digest forms over library buffers: DataBuffer and StringBuffer contents, segment
// lists, the appending BLAKE2b call, and the registry's log line.
#include <gtest/gtest.h>

#include "DigestTestUtil.h"
#include "crypto/hash/Blake2b.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha2.h"
#include "crypto/hash/Sha3.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovBufferSet.h"
#include "foundation/_ovLogger.h"

using namespace digesttest;

namespace {

// Splits msg over the slots of a set at random points, with a null slot after each piece.
void fillSet(_ovBufferSet &set, const Bytes &msg, std::mt19937_64 &rng)
{
    set.m_count = 0;
    for (size_t off = 0; off < msg.size() || set.m_count == 0;) {
        size_t k = std::min<size_t>(msg.size() - off, rng() % 150);
        set.m_data[set.m_count] = msg.data() + off;
        set.m_lengths[set.m_count++] = (uint32_t)k;
        set.m_data[set.m_count] = nullptr;
        set.m_lengths[set.m_count++] = 99;
        off += k;
    }
}

}  // namespace

TEST(DigestForms, BuffersAndSegmentsMatchOneShot)
{
    std::mt19937_64 rng(kSeed + 40);
    LogNull log;
    onEveryPath([&] {
        for (size_t n : {0, 3, 64, 129, 1000, 5000}) {
            SCOPED_TRACE("length " + std::to_string(n) + " seed " + std::to_string(kSeed + 40));
            const Bytes msg = randomBytes(rng, n);
            DataBuffer db;
            db.append(msg.data(), (uint32_t)n);
            _ovBufferSet set;
            fillSet(set, msg, rng);

            const struct {
                const char *evp;
                size_t len;
                bool (*ofDb)(const DataBuffer &, unsigned char *);
                bool (*ofSet)(const _ovBufferSet &, unsigned char *, LogBase &);
            } sha2[] = {{"SHA256", 32, sha256OfDataBuffer, sha256OfBufferSet},
                        {"SHA384", 48, sha384OfDataBuffer, sha384OfBufferSet},
                        {"SHA512", 64, sha512OfDataBuffer, sha512OfBufferSet}};
            for (const auto &f : sha2) {
                SCOPED_TRACE(f.evp);
                const std::string want = hex(evpDigest(f.evp, msg.data(), n));
                Bytes a(f.len), b(f.len);
                EXPECT_TRUE(f.ofDb(db, a.data()));
                EXPECT_TRUE(f.ofSet(set, b.data(), log));
                EXPECT_EQ(want, hex(a));
                EXPECT_EQ(want, hex(b));
                EXPECT_FALSE(f.ofDb(db, nullptr));
                EXPECT_FALSE(f.ofSet(set, nullptr, log));
            }

            const std::string sha1 = hex(evpDigest("SHA1", msg.data(), n));
            Bytes s1(20);
            sha1OfBufferSet(set, s1.data(), log);
            EXPECT_EQ(sha1, hex(s1));
            DataBuffer out;
            out.append("ab", 2);
            EXPECT_TRUE(sha1OfDataBuffer(db, out));
            ASSERT_EQ(22u, out.getSize());
            EXPECT_EQ(sha1, hex(out.getData() + 2, 20));

            const std::string md5 = hex(evpDigest("MD5", msg.data(), n));
            _ovMd5 m;
            Bytes m1(16), m2(16), m3(16);
            m.update(msg.data(), n);  // stale state that every one-call form must reset
            m.digestDataBuffer(db, m1.data());
            m.update(msg.data(), n);
            m.digestBufferSet(set, m2.data());
            orvane::StringBuffer sb;
            sb.appendN(msg.data(), (uint32_t)n);
            if (sb.length() == n) {  // appendN drops trailing NUL bytes
                m.digestString(sb, m3.data());
                EXPECT_EQ(md5, hex(m3));
            }
            EXPECT_EQ(md5, hex(m1));
            EXPECT_EQ(md5, hex(m2));

            _ovMd2 md2;
            Bytes d1(16), d2(16);
            md2OfBytes(md2, msg.data(), n, d1.data());
            md2OfBufferSet(md2, set, d2.data());
            EXPECT_EQ(hex(d1), hex(d2));

            const struct {
                const char *evp;
                size_t len;
                bool (*ofSet)(const _ovBufferSet &, unsigned char *);
            } sha3[] = {{"SHA3-224", 28, sha3_224OfBufferSet},
                        {"SHA3-256", 32, sha3_256OfBufferSet},
                        {"SHA3-384", 48, sha3_384OfBufferSet},
                        {"SHA3-512", 64, sha3_512OfBufferSet}};
            for (const auto &f : sha3) {
                SCOPED_TRACE(f.evp);
                Bytes a(f.len);
                EXPECT_TRUE(f.ofSet(set, a.data()));
                EXPECT_EQ(hex(evpDigest(f.evp, msg.data(), n)), hex(a));
                EXPECT_FALSE(f.ofSet(set, nullptr));
            }
        }
    });
}

TEST(DigestForms, Blake2bDigestAppends)
{
    std::mt19937_64 rng(kSeed + 41);
    const Bytes msg = randomBytes(rng, 300), key = randomBytes(rng, 32);
    DataBuffer out;
    out.append("z", 1);
    ASSERT_TRUE(blake2bDigest(msg.data(), msg.size(), nullptr, 0, 64, out));
    ASSERT_EQ(65u, out.getSize());
    EXPECT_EQ(hex(evpDigest("BLAKE2B-512", msg.data(), msg.size())), hex(out.getData() + 1, 64));

    _ovBlake2b b;
    ASSERT_TRUE(b.initialize(20, key.data(), 32));
    b.update(msg.data(), msg.size());
    Bytes want(20);
    b.final(want.data());
    DataBuffer keyed;
    ASSERT_TRUE(blake2bDigest(msg.data(), msg.size(), key.data(), 32, 20, keyed));
    EXPECT_EQ(hex(want), hex(keyed.getData(), keyed.getSize()));

    DataBuffer refused;
    EXPECT_FALSE(blake2bDigest(msg.data(), msg.size(), nullptr, 0, 65, refused));
    EXPECT_FALSE(blake2bDigest(msg.data(), msg.size(), key.data(), 65, 32, refused));
    EXPECT_EQ(0u, refused.getSize());
}

TEST(DigestForms, LogHashAlgorithmWritesTheName)
{
    for (int id : {7, 31}) {
        SCOPED_TRACE(id);
        _ovLogger log;
        logHashAlgorithm(id, log);
        orvane::StringBuffer text;
        log.getLogText(text);
        EXPECT_TRUE(text.containsSubstring("hashAlg")) << text.getString();
        EXPECT_TRUE(text.containsSubstring(id == 7 ? "SHA-256" : "None")) << text.getString();
    }
}

// MD4 of a string's UTF-16LE bytes, the NT password hash: against libcrypto's MD4 of the
// same code units, with text outside the BMP and an empty string.
TEST(DigestForms, Md4OfUtf16String)
{
    const struct {
        const char *utf8;
        std::u16string utf16;
    } cases[] = {{"", u""}, {"Password", u"Password"}, {"p\xc3\xa4ss \xf0\x9f\x94\x91", u"p\u00e4ss \U0001F511"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        XString xs;
        ASSERT_TRUE(xs.setFromUtf8(c.utf8));
        Bytes le;
        for (char16_t u : c.utf16) {
            le.push_back((unsigned char)(u & 0xff));
            le.push_back((unsigned char)(u >> 8));
        }
        const Bytes want = evpDigest("MD4", le.data(), le.size());
        if (want.empty())
            GTEST_SKIP() << "libcrypto has no MD4 here";
        DataBuffer out;
        out.append("q", 1);
        _ovMd4 md4;
        md4.update(le.data(), 3);  // stale state the call must reset
        md4.digestUtf16String(xs, out);
        ASSERT_EQ(17u, out.getSize());
        EXPECT_EQ(hex(want), hex(out.getData() + 1, 16));
    }
}
