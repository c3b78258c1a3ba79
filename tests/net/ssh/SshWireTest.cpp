// SSH wire values: writers byte for byte, readers at their limits and failure messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/ssh/SshWire.h"
#include "pk/OrvaneBignum.h"
#include "pk/mp_int.h"
#include "support/TestSupport.h"

using testsupport::fromHex;
using testsupport::toHex;

namespace {

std::string hexOf(const DataBuffer &b) { return toHex(b.getData(), b.getSize()); }

DataBuffer &load(DataBuffer &b, const std::string &hex)
{
    auto v = fromHex(hex);
    b.clear();
    b.append(v.data(), (uint32_t)v.size());
    return b;
}

TEST(SshWire, MpIntEncodings)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"00008001", "00000003008001"}, {"0000", "00000000"}, {"7f", "000000017f"},
        {"", "00000000"},               {"ff", "0000000200ff"}, {"000102", "000000020102"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        auto in = fromHex(c.in);
        DataBuffer out;
        ASSERT_TRUE(sshPackMpIntBytes(in.data(), (uint32_t)in.size(), out));
        EXPECT_EQ(hexOf(out), c.out);
        // The big-integer writer agrees wherever the value is not zero.
        if (std::string(c.out) != "00000000") {
            OrvaneBignum v;
            ASSERT_TRUE(v.loadBytes(in.data(), (uint32_t)in.size()));
            DataBuffer viaBn;
            ASSERT_TRUE(sshPackMpInt(v, viaBn));
            EXPECT_EQ(hexOf(viaBn), c.out);
        }
    }
    OrvaneBignum empty;
    DataBuffer out;
    EXPECT_FALSE(sshPackMpInt(empty, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(SshWire, WritersAndReadersRoundTrip)
{
    DataBuffer b;
    orvane::StringBuffer text("ssh-ed25519");
    ASSERT_TRUE(sshPackByte(20, b) && sshPackUint32(1, b) && sshPackString(text, b) && sshPackCString(nullptr, b) &&
                sshPackCString("en", b) && sshPackBytes("\x01\x02", 2, b) && sshPackByte(1, b));
    EXPECT_EQ(hexOf(b), "14" "00000001" "0000000b7373682d65643235353139" "00000000" "00000002656e" "000000020102" "01");
    uint32_t idx = 0, v = 0;
    unsigned char t = 0;
    orvane::StringBuffer s1, s2, s3;
    DataBuffer bin;
    bool flag = false;
    _ovLogger log;
    ASSERT_TRUE(sshParseByte(b, idx, t) && sshParseUint32(b, idx, v) && sshParseString(b, idx, s1) &&
                sshParseString(b, idx, s2) && sshParseString(b, idx, s3) &&
                sshParseBinaryString(b, idx, bin, log) && sshParseBool(b, idx, flag));
    EXPECT_EQ(t, 20);
    EXPECT_EQ(v, 1u);
    EXPECT_STREQ(s1.getString(), "ssh-ed25519");
    EXPECT_EQ(s2.length(), 0u);
    EXPECT_STREQ(s3.getString(), "en");
    EXPECT_EQ(hexOf(bin), "0102");
    EXPECT_TRUE(flag);
    EXPECT_EQ(idx, b.getSize());
    EXPECT_FALSE(sshParseByte(b, idx, t));
    EXPECT_FALSE(sshParseUint32(b, idx, v));
    EXPECT_EQ(v, 0u);
}

TEST(SshWire, StringLimits)
{
    // 65000 bytes read as text, 65001 refused without moving the index.
    for (uint32_t n : {65000u, 65001u}) {
        DataBuffer b;
        sshPackUint32(n, b);
        b.appendByteN('a', n);
        uint32_t idx = 0;
        orvane::StringBuffer s;
        EXPECT_EQ(sshParseString(b, idx, s), n == 65000) << n;
        EXPECT_EQ(idx, n == 65000 ? n + 4 : 0u);
    }
    // A text longer than the buffer: false, index after the length.
    {
        DataBuffer b;
        load(b, "0000000561");
        uint32_t idx = 0;
        orvane::StringBuffer s;
        EXPECT_FALSE(sshParseString(b, idx, s));
        EXPECT_EQ(idx, 4u);
    }
    struct Case {
        const char *hex;
        uint32_t start;
        const char *error;
        uint32_t idxAfter;
    } cases[] = {
        {"0000000161", 5, "Error 1 parsing binary string", 5},
        {"000000", 0, "Error 2 parsing binary string", 0},
        {"05e69ec1", 0, "Error 3 parsing binary string", 0},  // 99000001
        {"05e69ec061", 0, "Error 4 parsing binary string", 4},  // 99000000, too few bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        DataBuffer b, out;
        load(b, c.hex);
        uint32_t idx = c.start;
        _ovLogger log;
        EXPECT_FALSE(sshParseBinaryString(b, idx, out, log));
        EXPECT_NE(testsupport::logText(log).find(c.error), std::string::npos) << testsupport::logText(log);
        EXPECT_EQ(idx, c.idxAfter);
    }
}

TEST(SshWire, BuilderAndCursorForms)
{
    // A fixed block too small for the string fails the builder instead of writing past it.
    unsigned char block[6] = {};
    ByteBuilder small(block, sizeof block);
    sshPutString(small, "abc");
    EXPECT_FALSE(small.ok());
    DataBuffer b;
    ByteBuilder bb(b);
    const unsigned char mag[] = {0x00, 0x80};
    sshPutMpInt(bb, mag);
    sshPutString(bb, "ab");
    ASSERT_TRUE(bb.ok());
    EXPECT_EQ(hexOf(b), "000000020080" "000000026162");
    // The cursor reader refuses a length over its limit or past the end, without a partial view.
    struct Case {
        const char *hex;
        uint32_t limit;
        bool ok;
    } cases[] = {{"00000002abcd", 2, true}, {"00000002abcd", 1, false}, {"00000003abcd", 9, false}, {"000000", 9, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        auto v = fromHex(c.hex);
        ByteCursor cur(v.data(), v.size());
        std::span<const unsigned char> out;
        EXPECT_EQ(sshReadString(cur, out, c.limit), c.ok);
        if (c.ok) {
            EXPECT_EQ(toHex(out.data(), out.size()), "abcd");
            EXPECT_TRUE(cur.empty());
        }
    }
}

TEST(SshWire, RawBytesAndMpIntReads)
{
    DataBuffer b, out;
    load(b, "0102");
    uint32_t idx = 2;
    EXPECT_FALSE(sshParseBytes(b, idx, out, 0));  // count 0 at the very end still fails
    idx = 0;
    EXPECT_TRUE(sshParseBytes(b, idx, out, 2));
    EXPECT_EQ(hexOf(out), "0102");
    EXPECT_FALSE(sshParseBytes(b, idx = 1, out, 2));

    // A set top bit is magnitude, not sign.
    load(b, "0000000280ff");
    mp_int m;
    _ovLogger log;
    idx = 0;
    ASSERT_TRUE(sshParseMpInt(b, idx, m, log));
    DataBuffer mag;
    ASSERT_TRUE(m.toUnsignedBytes(mag));
    EXPECT_EQ(hexOf(mag), "80ff");
}

}  // namespace
