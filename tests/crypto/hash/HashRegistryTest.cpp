// Hash algorithm registry: the name rule, the id table, OIDs, and digests by id against
// libcrypto, zlib and the published CRC check values.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <span>
#include <vector>

#include "DigestTestUtil.h"
#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/Oid.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovBufferSet.h"

using namespace digesttest;

TEST(HashRegistry, NameRule)
{
    const struct {
        const char *name;
        int id;
    } cases[] = {
        {"SHA-256", 7},
        {"sha256", 7},
        {"  Sha 256\t", 7},
        {"SHA_256", 7},
        {"sha256 DIGEST", 7},
        {"DiGeSt-SHA256", 7},
        {"SHA256-TREE-HASH", 17},
        {"SHA256-TREE-COMBINE", 18},
        {"SHA-1", 1},
        {"sha384", 2},
        {"SHA-384", 2},
        {"SHA-512", 3},
        {"SHA3-224", 19},
        {"sha3", 20},
        {"SHA3-384", 21},
        {"SHA3-512", 22},
        {"SHA3-256", 20},
        {"Blake2b-128", 23},
        {"blake2b", 25},
        {"BLAKE2b-224", 24},
        {"Blake2b-384", 26},
        {"Blake2b-512", 27},
        {"SHA1_96", 1},
        {"HAVAL", 1},
        {"", 1},
        {nullptr, 1},
        {"SHA-224", 30},
        {"whirlpool", 1},
        {"ssl_shamd5", 5},
        {"none", 0},
        {" NONE ", 0},
        {"CRC-8", 29},
        {"CRC-32", 28},
        {"MD5", 5},
        {"md2", 4},
        {"MD4", 8},
        {"RIPEMD128", 9},
        {"RIPEMD-160", 10},
        {"RIPEMD320", 12},
        {"GOST", 13},
        // Consequences of the rule order: sha384 with other letters takes the SHA-3 branch, and
        // "md2" is tested before the RIPEMD names, so RIPEMD256 reaches MD2.
        {"sha384withRSA", 21},
        {"RIPEMD256", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(c.id, hashAlgorithmIdFromName(c.name));
    }
}

TEST(HashRegistry, NamesAndLengths)
{
    const struct {
        int id;
        const char *name;
        unsigned len;
    } table[] = {
        {0, "None", 16},
        {1, "SHA-1", 20},
        {2, "SHA-384", 48},
        {3, "SHA-512", 64},
        {4, "MD2", 16},
        {5, "MD5", 16},
        {6, "HAVAL", 16},
        {7, "SHA-256", 32},
        {8, "MD4", 16},
        {9, "RIPEMD128", 16},
        {10, "RIPEMD160", 20},
        {11, "RIPEMD256", 32},
        {12, "RIPEMD320", 40},
        {13, "GOST", 16},
        {14, "None", 16},
        {15, "SHA1_96", 12},
        {16, "ssl_shamd5", 16},
        {17, "SHA256-TREE-HASH", 32},
        {18, "SHA256-TREE-COMBINE", 32},
        {19, "SHA3-224", 28},
        {20, "SHA3-256", 32},
        {21, "SHA3-384", 48},
        {22, "SHA3-512", 64},
        {23, "Blake2b-128", 16},
        {24, "Blake2b-224", 28},
        {25, "Blake2b-256", 32},
        {26, "Blake2b-384", 48},
        {27, "Blake2b-512", 64},
        {28, "CRC-32", 4},
        {29, "CRC-8", 1},
        {30, "SHA-224", 28},
        {31, "None", 16},
        {-1, "None", 16},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.id);
        orvane::StringBuffer sb("old content");
        EXPECT_TRUE(hashAlgorithmName(t.id, sb));
        EXPECT_STREQ(t.name, sb.getString());
        EXPECT_EQ(t.len, hashAlgorithmLength(t.id));
    }
}

TEST(HashRegistry, Oids)
{
    for (int id = -1; id <= 31; id++) {
        SCOPED_TRACE(id);
        std::span<const unsigned char> der;
        orvane::StringBuffer fromDer, text;
        const bool known = hashAlgorithmOid(id, der);
        const bool hasText = hashAlgToOid(id, text);
        EXPECT_EQ(known, (id >= 1 && id <= 5) || id == 7 || (id >= 19 && id <= 22) || id == 30);
        EXPECT_EQ(hasText, known || id == 13);  // GOST has text but no content octets here
        if (known) {
            // The content octets read back as the same dotted text through the ASN.1 codec.
            std::vector<unsigned char> encoded = {0x06, static_cast<unsigned char>(der.size())};
            encoded.insert(encoded.end(), der.begin(), der.end());
            LogNull quiet;
            Asn1 *node = Asn1::decodeFirst(encoded.data(), static_cast<uint32_t>(encoded.size()), quiet);
            ASSERT_NE(node, nullptr);
            EXPECT_TRUE(node->getOidStr(fromDer));
            node->decRefCount();
            EXPECT_STREQ(text.getString(), fromDer.getString());
            EXPECT_EQ(id, hashAlgorithmIdFromOid(text));
            EXPECT_EQ(id, hashAlgorithmIdFromOidDer(der));
        } else {
            EXPECT_TRUE(der.empty());
            if (!hasText) {
                EXPECT_EQ(0u, text.length());
            }
        }
    }
    EXPECT_EQ(22, hashAlgorithmIdFromOid(orvane::StringBuffer("2.16.840.1.101.3.4.2.10")));
    EXPECT_EQ(0, hashAlgorithmIdFromOid(orvane::StringBuffer("1.2.643.2.2.9")));
    EXPECT_EQ(0, hashAlgorithmIdFromOid(orvane::StringBuffer("2.16.840.1.101.3.4.2.1 ")));

    orvane::StringBuffer out("stale");
    EXPECT_TRUE(hashAlgorithmOidFromName("sha-256", out));
    EXPECT_STREQ("2.16.840.1.101.3.4.2.1", out.getString());
    EXPECT_TRUE(hashAlgorithmOidFromName("GOST", out));
    EXPECT_STREQ("1.2.643.2.2.9", out.getString());
    EXPECT_FALSE(hashAlgorithmOidFromName("none", out));
    EXPECT_EQ(0u, out.length());

    Oid o;
    const uint32_t arcs[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    o.setFromArray(arcs, 3);
    o.setFromArray(arcs, 11);
    orvane::StringBuffer dotted;
    o.toDottedString(dotted);
    EXPECT_STREQ("1.2.3", dotted.getString());
}

namespace {

// What each id must compute, from peers: libcrypto names, zlib's CRC-32, or SHA-1 for the
// ids without a digest of their own. Empty when the peer is missing (MD2, RIPEMD-128/256/320,
// the tree forms and CRC-8 are covered by their own tests).
Bytes expectedDigest(int id, const Bytes &m)
{
    switch (id) {
    case 1:
    case 15: return evpDigest("SHA1", m.data(), m.size());
    case 2: return evpDigest("SHA384", m.data(), m.size());
    case 3: return evpDigest("SHA512", m.data(), m.size());
    case 5: return evpDigest("MD5", m.data(), m.size());
    case 7:
    case 17: return evpDigest("SHA256", m.data(), m.size());  // one leaf: plain SHA-256
    case 8: return evpDigest("MD4", m.data(), m.size());
    case 10: return evpDigest("RIPEMD160", m.data(), m.size());
    case 19: return evpDigest("SHA3-224", m.data(), m.size());
    case 20: return evpDigest("SHA3-256", m.data(), m.size());
    case 21: return evpDigest("SHA3-384", m.data(), m.size());
    case 22: return evpDigest("SHA3-512", m.data(), m.size());
    case 30: return evpDigest("SHA224", m.data(), m.size());
    case 28: {
        uint32_t c = static_cast<uint32_t>(crc32(0, m.data(), static_cast<uInt>(m.size())));
        return {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
    }
    case 4:
    case 9:
    case 11:
    case 12:
    case 18:
    case 29: return {};
    default: return evpDigest("SHA1", m.data(), m.size());  // the SHA-1 fallback
    }
}

unsigned writtenLength(int id)
{
    switch (id) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 28:
    case 29:
    case 30: return hashAlgorithmLength(id);
    default: return 20;
    }
}

}  // namespace

// hashBytes, hashBufferSet (random split points, null slots) and hashBytesToBuffer for
// every id, including undefined ones.
TEST(HashRegistry, DigestsById)
{
    std::mt19937_64 rng(kSeed + 20);
    LogNull log;
    onEveryPath([&] {
        for (int id = -1; id <= 31; id++) {
            for (size_t n : {0, 1, 64, 96, 200, 1000}) {
                SCOPED_TRACE("id " + std::to_string(id) + " length " + std::to_string(n) + " seed " +
                             std::to_string(kSeed + 20));
                Bytes msg = randomBytes(rng, n);
                Bytes got(80, 0xEE);
                hashBytes(msg.data(), static_cast<uint32_t>(n), id, got.data());
                const unsigned w = writtenLength(id);
                if (id == 18 && n % 32 != 0) {
                    EXPECT_EQ(hex(Bytes(80, 0xEE)), hex(got));  // refused: nothing written
                } else {
                    for (size_t i = w; i < got.size(); i++)
                        ASSERT_EQ(0xEE, got[i]) << "wrote past the digest";
                }
                got.resize(w);
                Bytes want = expectedDigest(id, msg);
                if (!want.empty()) {
                    EXPECT_EQ(hex(want), hex(got));
                }

                // The same input split over slots, with a null slot in between.
                _ovBufferSet set;
                size_t off = 0;
                while (off < n || set.m_count == 0) {
                    size_t k = std::min<size_t>(n - off, rng() % 100);
                    set.m_data[set.m_count] = msg.data() + off;
                    set.m_lengths[set.m_count++] = static_cast<uint32_t>(k);
                    set.m_data[set.m_count] = nullptr;
                    set.m_lengths[set.m_count++] = 77;
                    off += k;
                }
                Bytes seg(80, 0xEE);
                hashBufferSet(set, id, seg.data(), log);
                Bytes plain(80, 0xEE);
                hashBytes(msg.data(), static_cast<uint32_t>(n), id, plain.data());
                EXPECT_EQ(hex(plain), hex(seg));

                // Appending form: exactly the id's length, or nothing at all.
                DataBuffer db;
                db.append("xy", 2);
                const HashStatus st = hashBytesToBuffer(msg.data(), static_cast<uint32_t>(n), id, db);
                const unsigned len = hashAlgorithmLength(id);
                HashStatus wantStatus = HashStatus::Ok;
                if (id >= 24 && id <= 27)
                    wantStatus = HashStatus::ShortDigest;
                else if (id == 18 && (n == 0 || n % 32 != 0))
                    wantStatus = HashStatus::InputRefused;
                EXPECT_EQ(hashStatusText(wantStatus), std::string(hashStatusText(st)));
                if (st == HashStatus::Ok) {
                    ASSERT_EQ(2 + len, db.getSize());
                    EXPECT_EQ(hex(plain.data(), len), hex(db.getData() + 2, len));
                } else {
                    EXPECT_EQ(2u, db.getSize());
                }
            }
        }
    });
}

TEST(HashRegistry, CheckValuesAndNullInput)
{
    const Bytes digits = asBytes("123456789");
    unsigned char out[64];
    hashBytes(digits.data(), 9, 28, out);
    EXPECT_EQ("cbf43926", hex(out, 4));
    hashBytes(digits.data(), 9, 29, out);
    EXPECT_EQ("f4", hex(out, 1));

    for (int id : {1, 4, 7, 9, 20, 28, 29}) {
        SCOPED_TRACE(id);
        unsigned char a[64], b[64];
        hashBytes(nullptr, 1234, id, a);
        hashBytes(reinterpret_cast<const unsigned char *>(""), 0, id, b);
        EXPECT_EQ(hex(b, hashAlgorithmLength(id)), hex(a, hashAlgorithmLength(id)));
    }
    hashBytes(digits.data(), 9, 1, nullptr);  // a null out does nothing

    DataBuffer db;
    EXPECT_EQ(HashStatus::Ok, hashBytesToBuffer(digits.data(), 9, 15, db));
    ASSERT_EQ(12u, db.getSize());
    EXPECT_EQ(hex(evpDigest("SHA1", digits.data(), 9)).substr(0, 24), hex(db.getData(), 12));

    Bytes pairList(64, 0x42);
    DataBuffer tree;
    EXPECT_EQ(HashStatus::Ok, hashBytesToBuffer(pairList.data(), 64, 18, tree));
    EXPECT_EQ(hex(evpDigest("SHA256", pairList.data(), 64)), hex(tree.getData(), tree.getSize()));
}
