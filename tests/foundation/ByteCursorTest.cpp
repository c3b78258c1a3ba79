// The house reader and writer of binary forms: byte-order loads/stores, ByteCursor (every
// read at every truncation point fails without moving), ByteBuilder round trips and nested
// length prefixes, the two bit readers against a bit-by-bit reference, and secureWipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/BitReader.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/SecureWipe.h"
#include "support/TestSupport.h"

using Bytes = std::vector<unsigned char>;

TEST(ByteOrder, LoadsAndStoresAgreeWithTheByteLayout)
{
    const Bytes src = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const unsigned char *p = src.data();
    EXPECT_EQ(load16be(p), 0x0102u);
    EXPECT_EQ(load16le(p), 0x0201u);
    EXPECT_EQ(load24be(p), 0x010203u);
    EXPECT_EQ(load24le(p), 0x030201u);
    EXPECT_EQ(load32be(p), 0x01020304u);
    EXPECT_EQ(load32le(p), 0x04030201u);
    EXPECT_EQ(load64be(p), 0x0102030405060708ull);
    EXPECT_EQ(load64le(p), 0x0807060504030201ull);

    struct Case {
        const char *what;
        std::function<void(unsigned char *)> store;
        size_t n;
    };
    const Case cases[] = {
        {"16be", [](unsigned char *q) { store16be(q, 0x0102); }, 2},
        {"16le", [](unsigned char *q) { store16le(q, 0x0201); }, 2},
        {"24be", [](unsigned char *q) { store24be(q, 0xFF010203); }, 3},
        {"24le", [](unsigned char *q) { store24le(q, 0x030201); }, 3},
        {"32be", [](unsigned char *q) { store32be(q, 0x01020304); }, 4},
        {"32le", [](unsigned char *q) { store32le(q, 0x04030201); }, 4},
        {"64be", [](unsigned char *q) { store64be(q, 0x0102030405060708ull); }, 8},
        {"64le", [](unsigned char *q) { store64le(q, 0x0807060504030201ull); }, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(10, 0xEE);
        c.store(out.data() + 1);  // unaligned, and nothing written around the value
        Bytes expect(10, 0xEE);
        std::copy(src.begin(), src.begin() + c.n, expect.begin() + 1);
        EXPECT_EQ(out, expect);
    }
}

namespace {

// One read form: its encoding and the call that reads it; value receives what was read
// (for slices, their length plus the first byte).
struct ReadForm {
    const char *what;
    Bytes encoding;
    uint64_t expect;
    std::function<bool(ByteCursor &, uint64_t &)> read;
};

std::vector<ReadForm> readForms()
{
    auto sliceValue = [](const ByteCursor &s) { return s.remaining() << 8 | (s.empty() ? 0 : s.data()[0]); };
    return {
        {"u8",
         {0x9A},
         0x9A,
         [](ByteCursor &c, uint64_t &v) {
             uint8_t x = 0;
             bool ok = c.u8(x);
             v = x;
             return ok;
         }},
        {"u16be",
         {1, 2},
         0x0102,
         [](ByteCursor &c, uint64_t &v) {
             uint16_t x = 0;
             bool ok = c.u16be(x);
             v = x;
             return ok;
         }},
        {"u16le",
         {1, 2},
         0x0201,
         [](ByteCursor &c, uint64_t &v) {
             uint16_t x = 0;
             bool ok = c.u16le(x);
             v = x;
             return ok;
         }},
        {"u24be",
         {1, 2, 3},
         0x010203,
         [](ByteCursor &c, uint64_t &v) {
             uint32_t x = 0;
             bool ok = c.u24be(x);
             v = x;
             return ok;
         }},
        {"u24le",
         {1, 2, 3},
         0x030201,
         [](ByteCursor &c, uint64_t &v) {
             uint32_t x = 0;
             bool ok = c.u24le(x);
             v = x;
             return ok;
         }},
        {"u32be",
         {1, 2, 3, 4},
         0x01020304,
         [](ByteCursor &c, uint64_t &v) {
             uint32_t x = 0;
             bool ok = c.u32be(x);
             v = x;
             return ok;
         }},
        {"u32le",
         {1, 2, 3, 4},
         0x04030201,
         [](ByteCursor &c, uint64_t &v) {
             uint32_t x = 0;
             bool ok = c.u32le(x);
             v = x;
             return ok;
         }},
        {"u64be",
         {1, 2, 3, 4, 5, 6, 7, 0xF8},
         0x01020304050607F8ull,
         [](ByteCursor &c, uint64_t &v) { return c.u64be(v); }},
        {"u64le",
         {1, 2, 3, 4, 5, 6, 7, 0xF8},
         0xF807060504030201ull,
         [](ByteCursor &c, uint64_t &v) { return c.u64le(v); }},
        {"bytes",
         {7, 8, 9},
         0x307,
         [](ByteCursor &c, uint64_t &v) {
             std::span<const unsigned char> s;
             bool ok = c.bytes(3, s);
             v = ok ? s.size() << 8 | s[0] : 0;
             return ok;
         }},
        {"slice",
         {7, 8, 9},
         0x307,
         [=](ByteCursor &c, uint64_t &v) {
             ByteCursor s;
             bool ok = c.slice(3, s);
             v = sliceValue(s);
             return ok;
         }},
        {"copy",
         {7, 8},
         0x0807,
         [](ByteCursor &c, uint64_t &v) {
             unsigned char d[2] = {};
             bool ok = c.copy(d, 2);
             v = d[1] << 8 | d[0];
             return ok;
         }},
        {"skip",
         {7, 8, 9, 10},
         4,
         [](ByteCursor &c, uint64_t &v) {
             v = 4;
             return c.skip(4);
         }},
        {"prefixed8",
         {2, 0xAB, 0xCD},
         0x2AB,
         [=](ByteCursor &c, uint64_t &v) {
             ByteCursor s;
             bool ok = c.prefixed8(s);
             v = sliceValue(s);
             return ok;
         }},
        {"prefixed16",
         {0, 2, 0xAB, 0xCD},
         0x2AB,
         [=](ByteCursor &c, uint64_t &v) {
             ByteCursor s;
             bool ok = c.prefixed16(s);
             v = sliceValue(s);
             return ok;
         }},
        {"prefixed24",
         {0, 0, 1, 0xAB},
         0x1AB,
         [=](ByteCursor &c, uint64_t &v) {
             ByteCursor s;
             bool ok = c.prefixed24(s);
             v = sliceValue(s);
             return ok;
         }},
        {"prefixed32",
         {0, 0, 0, 2, 0xAB, 0xCD},
         0x2AB,
         [=](ByteCursor &c, uint64_t &v) {
             ByteCursor s;
             bool ok = c.prefixed32(s);
             v = sliceValue(s);
             return ok;
         }},
        {"prefixed16 empty",
         {0, 0},
         0,
         [=](ByteCursor &c, uint64_t &v) {
             ByteCursor s;
             bool ok = c.prefixed16(s);
             v = sliceValue(s);
             return ok;
         }},
        {"consumeIf",
         {'a', 'b', 'c'},
         1,
         [](ByteCursor &c, uint64_t &v) {
             bool ok = c.consumeIf("abc", 3);
             v = ok;
             return ok;
         }},
    };
}

}  // namespace

TEST(ByteCursor, EveryReadFailsAtEveryTruncationWithoutMoving)
{
    for (const ReadForm &f : readForms()) {
        SCOPED_TRACE(f.what);
        Bytes buf = f.encoding;
        buf.push_back(0x5A);  // one byte after the form stays unread
        for (size_t len = 0; len < f.encoding.size(); ++len) {
            SCOPED_TRACE(testing::Message() << "length " << len);
            ByteCursor c(buf.data(), len);
            uint64_t v = 0;
            EXPECT_FALSE(f.read(c, v));
            EXPECT_EQ(c.data(), buf.data());
            EXPECT_EQ(c.remaining(), len);
        }
        ByteCursor c(buf.data(), buf.size());
        uint64_t v = 0;
        ASSERT_TRUE(f.read(c, v));
        EXPECT_EQ(v, f.expect);
        EXPECT_EQ(c.remaining(), 1u);
        EXPECT_EQ(c.data()[0], 0x5A);
    }
}

TEST(ByteCursor, PrefixLongerThanTheRestAndPeeking)
{
    // The prefix itself fits but announces more than is left: no move either.
    const Bytes buf = {0, 0, 0, 5, 1, 2, 3, 4};
    ByteCursor c(buf.data(), buf.size());
    ByteCursor s;
    EXPECT_FALSE(c.prefixed32(s));
    EXPECT_FALSE(c.consumeIf("\x00\x00\x01", 3));
    EXPECT_EQ(c.remaining(), buf.size());
    uint8_t b = 0;
    ASSERT_TRUE(c.peek(b, 3));
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(c.peek(b, 8));
    EXPECT_EQ(c.remaining(), buf.size());
    ByteCursor none(nullptr, 10);  // a null block has nothing to read
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.peek(b));
}

TEST(ByteBuilder, RoundTripThroughTheCursorWithNestedPrefixes)
{
    DataBuffer db;
    ASSERT_TRUE(db.append("hdr", 3));  // the builder appends after existing content
    const Bytes big = testsupport::randomBytes(70000, 11);  // forces the buffer to move mid-element
    {
        ByteBuilder b(db);
        b.u8(0x16);
        b.u16le(0xBEEF);
        b.u24le(0x123456);
        b.u32le(0xCAFEBABE);
        b.u64le(0x1122334455667788ull);
        auto outer = b.open(LengthPrefix::U24);
        b.u16be(0x0102);
        auto inner = b.open(LengthPrefix::U8);
        b.u24be(0xABCDEF);
        b.fill(0x00, 2);
        EXPECT_TRUE(b.close(inner));
        auto blob = b.open(LengthPrefix::U32);
        b.bytes(big.data(), big.size());
        EXPECT_TRUE(b.close(blob));
        auto empty = b.open(LengthPrefix::U16);
        EXPECT_TRUE(b.close(empty));
        EXPECT_TRUE(b.close(outer));
        b.u64be(0x8877665544332211ull);
        b.u32be(7);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(b.size(), db.getSize() - 3);
    }
    ByteCursor c(db.getData(), db.getSize());
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    ASSERT_TRUE(c.consumeIf("hdr", 3));
    ASSERT_TRUE(c.u8(u8));
    EXPECT_EQ(u8, 0x16);
    ASSERT_TRUE(c.u16le(u16));
    EXPECT_EQ(u16, 0xBEEF);
    ASSERT_TRUE(c.u24le(u32));
    EXPECT_EQ(u32, 0x123456u);
    ASSERT_TRUE(c.u32le(u32));
    EXPECT_EQ(u32, 0xCAFEBABEu);
    ASSERT_TRUE(c.u64le(u64));
    EXPECT_EQ(u64, 0x1122334455667788ull);
    ByteCursor outer, inner, blob, empty;
    ASSERT_TRUE(c.prefixed24(outer));
    EXPECT_EQ(outer.remaining(), 2u + 1 + 5 + 4 + big.size() + 2);
    ASSERT_TRUE(outer.u16be(u16));
    EXPECT_EQ(u16, 0x0102);
    ASSERT_TRUE(outer.prefixed8(inner));
    ASSERT_TRUE(inner.u24be(u32));
    EXPECT_EQ(u32, 0xABCDEFu);
    EXPECT_EQ(inner.remaining(), 2u);
    ASSERT_TRUE(outer.prefixed32(blob));
    EXPECT_EQ(Bytes(blob.data(), blob.data() + blob.remaining()), big);
    ASSERT_TRUE(outer.prefixed16(empty));
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(outer.empty());
    ASSERT_TRUE(c.u64be(u64));
    EXPECT_EQ(u64, 0x8877665544332211ull);
    ASSERT_TRUE(c.u32be(u32));
    EXPECT_EQ(u32, 7u);
    EXPECT_TRUE(c.empty());
}

TEST(ByteBuilder, FailuresStickAndWriteNothingFurther)
{
    struct Case {
        const char *what;
        size_t capacity;
        std::function<void(ByteBuilder &)> build;
        size_t expectUsed;
    };
    const Case cases[] = {
        {"block full", 5,
         [](ByteBuilder &b) {
             b.u32be(1);
             b.u16be(2);
             b.u8(3);
         },
         4},
        {"element longer than its prefix", 600,
         [](ByteBuilder &b) {
             auto m = b.open(LengthPrefix::U8);
             b.fill(0xAA, 255);
             EXPECT_TRUE(b.close(m));  // 255 is the most a U8 prefix holds
             m = b.open(LengthPrefix::U8);
             b.fill(0xAA, 256);
             EXPECT_FALSE(b.close(m));
             b.u8(1);
         },
         256 + 257},
        {"24-bit value too large", 5,
         [](ByteBuilder &b) {
             b.u8(1);
             b.u24be(0x1000000);
             b.u8(2);
         },
         1},
        {"mark past the end", 5,
         [](ByteBuilder &b) {
             b.close({4, LengthPrefix::U16});
             b.u8(1);
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block(c.capacity + 1, 0xEE);
        ByteBuilder b(block.data(), c.capacity);
        c.build(b);
        EXPECT_FALSE(b.ok());
        EXPECT_EQ(b.size(), c.expectUsed);
        EXPECT_EQ(block[c.capacity], 0xEE);
    }
}

namespace {

// Reference: bit i of the input, LSB-first or MSB-first within each byte; 0 past the end.
uint32_t refBits(const Bytes &in, uint64_t &pos, int n, bool msb)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) {
        uint32_t bit = 0;
        if (pos / 8 < in.size())
            bit = msb ? in[pos / 8] >> (7 - pos % 8) & 1 : in[pos / 8] >> (pos % 8) & 1;
        if (msb)
            v = v << 1 | bit;
        else
            v |= bit << i;
    }
    return v;
}

template <class Reader>
void checkAgainstReference(bool msb)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        for (size_t n : {0, 1, 7, 8, 9, 31, 200}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << n);
            const Bytes in = testsupport::randomBytes(n, seed);
            const Bytes widths = testsupport::randomBytes(400, seed + 100);
            Reader br(in.data(), in.size());
            uint64_t pos = 0;
            for (size_t i = 0; i < widths.size() && pos <= in.size() * 8 + 64; ++i) {
                const int w = widths[i] % 32 + 1;
                uint32_t got;
                if (i % 3 == 0) {
                    br.need32();
                    got = br.peek(w);
                    br.skip(w);
                } else {
                    got = br.get(w);
                }
                ASSERT_EQ(got, refBits(in, pos, w, msb)) << "read " << i << " of " << w << " bits";
                ASSERT_EQ(br.overrun(), pos > in.size() * 8) << "after bit " << pos;
            }
        }
    }
}

}  // namespace

// DER element reads: what X.690's distinguished encoding allows is read whole, everything else
// (BER-only length forms, long tag forms for small numbers, lengths past the end) is refused
// without moving the cursor.
TEST(ByteCursorDer, ElementsAreReadOnlyInTheirDistinguishedForm)
{
    Bytes big(300, 0xAB);
    Bytes longForm = {0x04, 0x82, 0x01, 0x2C};
    longForm.insert(longForm.end(), big.begin(), big.end());
    struct Case {
        const char *what;
        Bytes encoding;
        bool ok;
        uint8_t tagClass;
        uint32_t tag;
        size_t contentLength;
    };
    const Case cases[] = {
        {"short length", {0x02, 0x01, 0x05}, true, 0, 2, 1},
        {"empty content", {0x05, 0x00}, true, 0, 5, 0},
        {"long length, minimal", longForm, true, 0, 4, 300},
        {"context constructed", {0xA3, 0x02, 0x05, 0x00}, true, 2, 3, 2},
        {"high tag number", {0x9F, 0x1F, 0x00}, true, 2, 31, 0},
        {"high tag, two octets", {0x5F, 0x81, 0x00, 0x00}, true, 1, 128, 0},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, false, 0, 0, 0},
        {"long form for a short length", {0x04, 0x81, 0x05, 1, 2, 3, 4, 5}, false, 0, 0, 0},
        {"length with a leading zero octet", {0x04, 0x82, 0x00, 0x80}, false, 0, 0, 0},
        {"five length octets", {0x04, 0x85, 0, 0, 0, 0, 1, 0}, false, 0, 0, 0},
        {"reserved length octet", {0x04, 0xFF}, false, 0, 0, 0},
        {"content past the end", {0x04, 0x03, 1, 2}, false, 0, 0, 0},
        {"high tag form for a low tag", {0x9F, 0x1E, 0x00}, false, 0, 0, 0},
        {"high tag with a leading zero group", {0x9F, 0x80, 0x1F, 0x00}, false, 0, 0, 0},
        {"high tag over four octets", {0x9F, 0x81, 0x81, 0x81, 0x81, 0x01, 0x00}, false, 0, 0, 0},
        {"identifier only", {0x30}, false, 0, 0, 0},
        {"nothing", {}, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cur(c.encoding.data(), c.encoding.size());
        DerElement e;
        ASSERT_EQ(cur.derRead(e), c.ok);
        if (!c.ok) {
            EXPECT_EQ(cur.remaining(), c.encoding.size());
            continue;
        }
        EXPECT_TRUE(cur.empty());
        EXPECT_EQ(e.tagClass, c.tagClass);
        EXPECT_EQ(e.tag, c.tag);
        EXPECT_EQ(e.content.size(), c.contentLength);
        EXPECT_EQ(e.encoding.size(), c.encoding.size());
        EXPECT_EQ(e.content.data() + e.content.size(), c.encoding.data() + c.encoding.size());
        for (size_t cut = 0; cut < c.encoding.size(); ++cut) {
            ByteCursor shortCur(c.encoding.data(), cut);
            EXPECT_FALSE(shortCur.derRead(e)) << cut;
            EXPECT_EQ(shortCur.remaining(), cut);
        }
    }
}

TEST(ByteCursorDer, ExpectOptionalAndFindNameTheirElement)
{
    // SEQUENCE { INTEGER 7, [0] { NULL }, OCTET STRING "ab" }
    const Bytes der = {0x30, 0x0B, 0x02, 0x01, 0x07, 0xA0, 0x02, 0x05, 0x00, 0x04, 0x02, 'a', 'b'};
    ByteCursor top(der.data(), der.size());
    ByteCursor seq;
    ASSERT_FALSE(ByteCursor(der.data(), der.size()).derExpect(kDerSet, seq));
    ASSERT_TRUE(top.derExpect(kDerSequence, seq));
    EXPECT_TRUE(top.empty());

    DerElement e;
    bool present = true;
    ASSERT_TRUE(seq.derOptional(kDerBoolean, e, present));
    EXPECT_FALSE(present);
    EXPECT_EQ(seq.remaining(), 11u);
    ASSERT_TRUE(seq.derExpect(kDerInteger, e));
    EXPECT_EQ(e.content.size(), 1u);
    EXPECT_EQ(e.content[0], 7);
    ASSERT_TRUE(seq.derOptional(derContext(0, true), e, present));
    EXPECT_TRUE(present);
    ByteCursor inner = e.contents();
    EXPECT_TRUE(inner.derExpect(kDerNull, e));
    EXPECT_TRUE(inner.empty());

    ByteCursor again(der.data() + 2, der.size() - 2);
    ASSERT_TRUE(again.derFind(kDerOctetString, e));
    EXPECT_EQ(std::string(e.content.begin(), e.content.end()), "ab");
    EXPECT_TRUE(again.empty());
    ByteCursor none(der.data() + 2, der.size() - 2);
    EXPECT_FALSE(none.derFind(kDerBitString, e));
    EXPECT_EQ(none.remaining(), der.size() - 2);

    // An element with the asked identifier that is malformed is an error, not an absence.
    const Bytes cut = {0x01, 0x05, 0xFF};
    ByteCursor bad(cut.data(), cut.size());
    EXPECT_FALSE(bad.derOptional(kDerBoolean, e, present));
    EXPECT_EQ(bad.remaining(), cut.size());
}

TEST(ByteBuilderDer, LengthsComeOutShortestAndReadBack)
{
    for (size_t n : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u, 70000u}) {
        SCOPED_TRACE(n);
        DataBuffer out;
        out.appendStr("xy");  // the builder writes after what is there
        ByteBuilder b(out);
        auto seq = b.derOpen(kDerSequence);
        Bytes content(n);
        for (size_t i = 0; i < n; ++i)
            content[i] = static_cast<unsigned char>(i * 7);
        b.der(kDerOctetString, content.data(), content.size());
        ASSERT_TRUE(b.derClose(seq));
        ASSERT_TRUE(b.ok());
        ByteCursor c(out.getData() + 2, out.getSize() - 2);
        ByteCursor body;
        ASSERT_TRUE(c.derExpect(kDerSequence, body));
        EXPECT_TRUE(c.empty());
        DerElement e;
        ASSERT_TRUE(body.derExpect(kDerOctetString, e));
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(Bytes(e.content.begin(), e.content.end()), content);
        const size_t lengthOctets = n < 128 ? 1 : n < 256 ? 2 : n < 65536 ? 3 : 4;
        EXPECT_EQ(e.encoding.size(), 1 + lengthOctets + n);
    }
}

TEST(ByteBuilderDer, AFixedBlockTooSmallForTheLongFormFails)
{
    unsigned char block[130];
    ByteBuilder b(block, sizeof block);
    auto m = b.derOpen(kDerOctetString);
    b.fill(0x11, 128);
    EXPECT_FALSE(b.derClose(m));  // 2 + 128 fits, the extra length octet does not
    EXPECT_FALSE(b.ok());

    unsigned char roomy[131];
    ByteBuilder ok(roomy, sizeof roomy);
    auto m2 = ok.derOpen(kDerOctetString);
    ok.fill(0x11, 128);
    EXPECT_TRUE(ok.derClose(m2));
    EXPECT_EQ(ok.size(), 131u);
    EXPECT_EQ(roomy[1], 0x81);
    EXPECT_EQ(roomy[2], 128);
    EXPECT_EQ(roomy[3], 0x11);
}

TEST(BitReader, BothOrdersMatchABitByBitReferenceAndFlagTheOverrun)
{
    {
        SCOPED_TRACE("msb first");
        checkAgainstReference<MsbBitReader>(true);
    }
    {
        SCOPED_TRACE("lsb first");
        checkAgainstReference<LsbBitReader>(false);
    }
}

TEST(BitReader, LsbAlignsToTheNextByte)
{
    const Bytes in = testsupport::randomBytes(40, 5);
    for (int first : {1, 3, 8, 13, 31}) {
        SCOPED_TRACE(first);
        LsbBitReader br(in.data(), in.size());
        br.get(first);
        br.alignToByte();
        const size_t at = (first + 7) / 8;
        EXPECT_EQ(br.bytePosition(), at);
        EXPECT_EQ(br.get(8), in[at]);
        EXPECT_EQ(br.bytePosition(), at + 1);
    }
}

// The streaming reader fed in random pieces reads the same bits as the reference, whether it
// tops up byte by byte or eight bytes at a time; after a byte-aligned stop, bytes moved straight
// from the piece are the ones that follow, and the unused count covers buffered and unread bytes.
TEST(BitReader, LsbStreamAcrossPiecesMatchesTheReference)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Bytes in = testsupport::randomBytes(600, seed);
        const Bytes widths = testsupport::randomBytes(2000, seed + 50);
        LsbBitStream br;
        uint64_t pos = 0;
        size_t fed = 0, w = 0;
        while (fed < in.size()) {
            const size_t piece = std::min<size_t>(in.size() - fed, 1 + widths[w++ % widths.size()] % 23);
            br.feed(in.data() + fed, piece);
            fed += piece;
            for (;;) {
                if (w % 2 ? !br.refill8() : true)
                    br.fill();
                const int want = widths[w++ % widths.size()] % 17;
                if (br.available() < want)
                    break;
                ASSERT_EQ(br.take(want), refBits(in, pos, want, false)) << "at bit " << pos;
            }
            ASSERT_EQ(br.unusedBytes(), fed - (pos + 7) / 8);  // whole bytes not yet touched
        }
        // Drain to a byte boundary, then move the buffered bytes bit-wise and one more straight.
        br.alignToByte();
        pos = (pos + 7) / 8 * 8;
        while (br.available() >= 8)
            ASSERT_EQ(br.take(8), refBits(in, pos, 8, false));
        EXPECT_EQ(br.unusedBytes(), 0u);
    }

    // Straight copies after a byte-aligned stop resume exactly behind the consumed bits, even
    // after an eight-byte load left lookahead bits in the buffer.
    const Bytes in = testsupport::randomBytes(32, 9);
    LsbBitStream br;
    br.feed(in.data(), in.size());
    ASSERT_TRUE(br.refill8());
    (void)br.take(3);
    br.alignToByte();
    while (br.available() >= 8)
        (void)br.take(8);
    const size_t at = in.size() - br.pieceRemaining();
    unsigned char copied[4];
    ASSERT_TRUE(br.copyBytes(copied, 4));
    EXPECT_EQ(Bytes(copied, copied + 4), Bytes(in.begin() + at, in.begin() + at + 4));
    br.fill();
    EXPECT_EQ(br.take(8), in[at + 4]);
    EXPECT_FALSE(br.copyBytes(copied, in.size()));
}

TEST(SecureWipe, ZeroesAndReportsTheRange)
{
    static std::vector<std::pair<const void *, size_t>> seen;
    seen.clear();
    setSecureWipeObserver([](const void *p, size_t n) { seen.emplace_back(p, n); });
    unsigned char key[24];
    for (size_t i = 0; i < sizeof key; ++i)
        key[i] = static_cast<unsigned char>(i + 1);
    secureWipe(key + 4, 16);
    secureWipe(nullptr, 5);
    secureWipe(key, 0);
    setSecureWipeObserver(nullptr);
    secureWipe(key, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, key + 4);
    EXPECT_EQ(seen[0].second, 16u);
    EXPECT_EQ(key[0], 0);
    EXPECT_EQ(key[1], 2);
    EXPECT_EQ(key[3], 4);
    for (size_t i = 4; i < 20; ++i)
        EXPECT_EQ(key[i], 0) << i;
    EXPECT_EQ(key[20], 21);
}
