// OrvaneBignum: byte, MPI and SSH forms, the word trim and limit, and shifts, masks and
// comparisons checked against mp_int on random values.
#include <gtest/gtest.h>

#include <random>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "pk/OrvaneBignum.h"
#include "pk/mp_int.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string hexOf(const DataBuffer &b) { return testsupport::toHex(b.getData(), b.getSize()); }

std::string bytesOf(const OrvaneBignum &v)
{
    DataBuffer out;
    EXPECT_TRUE(v.toBytes(out));
    return hexOf(out);
}

bool load(OrvaneBignum &v, const std::string &hex)
{
    const Bytes b = testsupport::fromHex(hex);
    return v.loadBytes(b.data(), (uint32_t)b.size());
}

std::string mpHex(const mp_int &m)
{
    DataBuffer out;
    m.toUnsignedBytes(out);
    return out.getSize() ? hexOf(out) : "00";
}

}  // namespace

TEST(OrvaneBignumTest, ByteFormsAndTrim)
{
    struct Case {
        const char *in;
        uint32_t words, bits;
        const char *bytes, *ssh;
    };
    const Case cases[] = {
        {"000000000100000000", 2, 33, "0100000000", "0100000000"},  // three words trimmed to two
        {"00000000", 1, 1, "00", ""},  // all zero keeps one word; SSH zero has no bytes
        {"80", 1, 8, "80", "0080"},
        {"7f", 1, 7, "7f", "7f"},
        {"0123456789abcdef01", 3, 65, "0123456789abcdef01", "0123456789abcdef01"},
        {"ffffffffffffffff", 2, 64, "ffffffffffffffff", "00ffffffffffffffff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        OrvaneBignum v;
        ASSERT_TRUE(load(v, c.in));
        EXPECT_EQ(v.wordCount(), c.words);
        EXPECT_EQ(v.bitLength(), c.bits);
        EXPECT_EQ(bytesOf(v), c.bytes);
        DataBuffer ssh;
        ASSERT_TRUE(v.toSshMpint(ssh));
        EXPECT_EQ(hexOf(ssh), c.ssh);
        // MPI: two bytes of bit count, the bytes; and back.
        DataBuffer mpi;
        ASSERT_TRUE(v.toMpi(mpi));
        EXPECT_EQ(mpi.getSize(), OrvaneBignum::mpiEncodedSize(c.bits));
        OrvaneBignum back;
        ASSERT_TRUE(back.loadMpi(mpi.getData(), mpi.getSize()));
        EXPECT_EQ(back.compare(v), 0);
        mp_int m;
        ASSERT_TRUE(v.toMpInt(m));
        EXPECT_EQ(mpHex(m), c.bytes);
    }
    // The empty value reads as zero.
    OrvaneBignum empty;
    EXPECT_EQ(empty.bitLength(), 1u);
    EXPECT_EQ(bytesOf(empty), "00");
    EXPECT_EQ(empty.byteAt(0), 0);
    // Nothing to load, zero from an mp_int, and an MPI whose bytes run short.
    OrvaneBignum v;
    EXPECT_FALSE(v.loadBytes(nullptr, 4));
    mp_int zero;
    ASSERT_TRUE(load(v, "01"));
    EXPECT_FALSE(v.fromMpInt(zero));
    EXPECT_TRUE(v.isEmpty());
    EXPECT_FALSE(v.setUint32(0));
    ASSERT_TRUE(v.setUint32(0x1234));
    EXPECT_EQ(bytesOf(v), "1234");
    const Bytes shortMpi = testsupport::fromHex("0011ffff");  // 17 bits need three bytes
    EXPECT_FALSE(v.loadMpi(shortMpi.data(), 4));
    EXPECT_FALSE(v.loadMpi(shortMpi.data(), 1));
    // ssh-dss r and s: 20 bytes each, the cursor refuses what is not there.
    const Bytes rs = testsupport::randomBytes(39, 3);
    ByteCursor cur(rs.data(), rs.size());
    OrvaneBignum r, s;
    EXPECT_TRUE(readBignum20(cur, r));
    EXPECT_FALSE(readBignum20(cur, s));
    EXPECT_EQ(cur.remaining(), 19u);
}

TEST(OrvaneBignumTest, WordLimit)
{
    OrvaneBignum v, copy;
    EXPECT_FALSE(v.resizeZeroed(0));
    EXPECT_FALSE(v.resizeZeroed(OrvaneBignum::kMaxWords + 1));
    ASSERT_TRUE(v.resizeZeroed(OrvaneBignum::kMaxWords));
    ASSERT_TRUE(v.setBitValue(32 * OrvaneBignum::kMaxWords - 1, true));
    EXPECT_FALSE(v.setBitValue(32 * OrvaneBignum::kMaxWords, true));
    ASSERT_TRUE(copy.copyFrom(v));
    EXPECT_EQ(copy.bitLength(), 32 * OrvaneBignum::kMaxWords);
    // Beyond the two-byte bit count: no MPI form.
    DataBuffer mpi;
    EXPECT_FALSE(copy.toMpi(mpi));
    const Bytes big(4 * OrvaneBignum::kMaxWords + 1, 1);
    EXPECT_FALSE(v.loadBytes(big.data(), (uint32_t)big.size()));
}

TEST(OrvaneBignumTest, ShiftsMasksAndComparisonsAgreeWithMpInt)
{
    std::mt19937 rng(29);
    for (int i = 0; i < 200; ++i) {
        const Bytes b = testsupport::randomBytes(1 + rng() % 80, 500 + i);
        SCOPED_TRACE(testsupport::toHex(b.data(), b.size()));
        OrvaneBignum v;
        ASSERT_TRUE(v.loadBytes(b.data(), (uint32_t)b.size()));
        mp_int m;
        ASSERT_TRUE(m.loadUnsignedBytes(b.data(), (uint32_t)b.size()));
        const uint32_t bits = v.bitLength();
        EXPECT_EQ(bits, m.isZero() ? 1u : (uint32_t)m.bitCount());
        // Shift by s: floor(m / 2^s); by the whole length: nothing left.
        const uint32_t s = rng() % (bits + 1);
        OrvaneBignum shifted;
        mp_int q;
        ASSERT_EQ(m.divPow2((int)s, q, nullptr), mpOk);
        if (s < bits && !m.isZero()) {
            ASSERT_TRUE(v.shiftRightInto(shifted, s));
            EXPECT_EQ(bytesOf(shifted), mpHex(q));
            EXPECT_EQ(shifted.wordCount(), (bits - s + 31) / 32);
        } else if (!m.isZero()) {
            EXPECT_FALSE(v.shiftRightInto(shifted, s));
        }
        // All ones over the bit length.
        OrvaneBignum mask;
        ASSERT_TRUE(mask.setOnesMask(v));
        if (!m.isZero()) {
            mp_int want;
            ASSERT_EQ(want.setPowerOfTwo((int)bits), mpOk);
            ASSERT_EQ(want.subDigit(1, want), mpOk);
            EXPECT_EQ(bytesOf(mask), mpHex(want));
        }
        // Order agrees with mp_int's against a second value.
        const Bytes c = testsupport::randomBytes(1 + rng() % 80, 900 + i);
        OrvaneBignum w;
        ASSERT_TRUE(w.loadBytes(c.data(), (uint32_t)c.size()));
        mp_int n;
        ASSERT_TRUE(n.loadUnsignedBytes(c.data(), (uint32_t)c.size()));
        EXPECT_EQ(v.compare(w), m.compare(n));
        EXPECT_EQ(v.compare(v), 0);
        // Bytes from the least significant.
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(v.byteAt(k), k < b.size() ? b[b.size() - 1 - k] : 0);
    }
    OrvaneBignum p;
    ASSERT_TRUE(p.setPowerOfTwo(70));
    EXPECT_EQ(p.wordCount(), 3u);
    EXPECT_EQ(bytesOf(p), "400000000000000000");
    ASSERT_TRUE(p.setBitValue(70, false));
    EXPECT_EQ(p.bitLength(), 1u);
}
