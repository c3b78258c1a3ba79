// Asn1 nodes: factory contents, the integer and bit-string reading rules, child handling,
// OID text in both directions and the RSASSA-PSS parameter reader.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "Asn1TestUtil.h"
#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/AsnItem.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/mp_int.h"
#include "support/TestSupport.h"

using namespace asn1test;

namespace {

std::string der(Asn1 &a)
{
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(a.encodeToDer(out, false, log));
    return hex(out);
}

Asn1 *decode(const std::string &h)
{
    Bytes b = fromHex(h);
    uint32_t used = 0;
    LogNull log;
    return Asn1::DecodeToAsn(b.data(), static_cast<uint32_t>(b.size()), used, log);
}

}  // namespace

TEST(Asn1Node, NewIntegerIsMinimalTwosComplement)
{
    const std::pair<int32_t, const char *> cases[] = {{0, "00"},
                                                      {127, "7F"},
                                                      {128, "0080"},
                                                      {256, "0100"},
                                                      {-1, "FF"},
                                                      {-128, "80"},
                                                      {-129, "FF7F"},
                                                      {-256, "FF00"},
                                                      {-65536, "FF0000"},
                                                      {2147483647, "7FFFFFFF"},
                                                      {INT32_MIN, "80000000"},
                                                      {-8388609, "FF7FFFFF"}};
    for (auto &[v, content] : cases) {
        SCOPED_TRACE(v);
        Ref a(Asn1::newInteger(v));
        DataBuffer c;
        a->getContentBytes(c);
        EXPECT_EQ(hex(c), content);
        EXPECT_TRUE(a->isInteger());
    }
}

TEST(Asn1Node, FactoriesEncode)
{
    const unsigned char b8001[] = {0x80, 0x01}, b7f[] = {0x7F}, three[] = {1, 2, 3};
    const std::pair<Asn1 *, const char *> cases[] = {
        {Asn1::newUnsignedInteger(b8001, 2), "0203008001"},
        {Asn1::newUnsignedInteger(b7f, 1), "02017F"},
        {Asn1::newBitString(three, 3), "030400010203"},
        {Asn1::newBitString(three, 0), "0300"},
        {Asn1::newOctetString(three, 3), "0403010203"},
        {Asn1::newNull(), "0500"},
        {Asn1::newAsnString(kAsnTagPrintableString, "AB"), "13024142"},
        {Asn1::newAsnString(kAsnTagUtf8String, nullptr), "0C00"},
        {Asn1::newOid("1.2.840.113549"), "06062A864886F70D"},
        {Asn1::newSequence(), "3000"},
        {Asn1::newSet(), "3100"},
        {Asn1::newContextSpecificConstructed(3), "A300"},
    };
    for (auto &[node, expect] : cases) {
        SCOPED_TRACE(expect);
        Ref a(node);
        ASSERT_NE(a.p, nullptr);
        EXPECT_EQ(der(*a), expect);
    }
    EXPECT_EQ(Asn1::newUnsignedInteger(b7f, 0), nullptr);
    EXPECT_EQ(Asn1::newUnsignedInteger(nullptr, 2), nullptr);
    EXPECT_EQ(Asn1::newOid("1.2.x"), nullptr);
}

TEST(Asn1Node, MpIntAndUtcTime)
{
    mp_int v;
    ASSERT_TRUE(v.loadRadixString("-FF0102", 16));
    Ref a(Asn1::newMpInt(v));
    EXPECT_EQ(der(*a), "020400FF0102");  // magnitude only
    mp_int back;
    ASSERT_TRUE(a->getMpInt(back));
    EXPECT_EQ(back.getLowInt(), 0xFF0102u);

    Ref t(Asn1::newUtcTimeNow());
    DataBuffer c;
    t->getContentBytes(c);
    ASSERT_EQ(c.getSize(), 13u);
    EXPECT_EQ(c.lastByte(), 'Z');
    for (uint32_t i = 0; i < 12; i++)
        EXPECT_TRUE(c.byteAt(i) >= '0' && c.byteAt(i) <= '9');
    EXPECT_EQ(t->tagNumber(), kAsnTagUtcTime);
}

TEST(Asn1Node, ChildrenAndOwnership)
{
    Ref seq(Asn1::newSequence());
    Asn1 *n = Asn1::newNull();
    Asn1 *i = Asn1::newInteger(5);
    ASSERT_TRUE(seq->appendPart(n));
    ASSERT_TRUE(seq->appendPart(i));
    EXPECT_EQ(seq->numChildren(), 2);
    EXPECT_EQ(seq->getChild(1), i);
    EXPECT_EQ(seq->getChild(2), nullptr);
    EXPECT_EQ(der(*seq), "3005050002010"
                         "5");
    EXPECT_TRUE(seq->removeChildAt(0));
    EXPECT_FALSE(seq->removeChildAt(5));
    EXPECT_EQ(der(*seq), "3003020105");
    EXPECT_FALSE(seq->appendPart(nullptr));

    Ref prim(Asn1::newInteger(1));
    Asn1 *child = Asn1::newNull();
    EXPECT_FALSE(prim->appendPart(child));
    child->decRefCount();
    EXPECT_EQ(prim->numChildren(), 0);
    EXPECT_EQ(der(*prim), "020101");
}

TEST(Asn1Node, IntegerReadingRules)
{
    struct Case {
        const char *content;
        const char *intBytes;
        int32_t value;
    };
    const Case cases[] = {
        {"00FF80", "FF80", 0xFF80},
        {"00FE80", "00FE80", 0xFE80},
        {"00FF7F", "00FF7F", 0xFF7F},
        {"0080", "0080", 0x80},
        {"FF", "FF", 255},
        {"0102030405", "0102030405", 0x02030405},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.content);
        Bytes b = fromHex(c.content);
        Ref a(Asn1::newOctetString(b.data(), static_cast<uint32_t>(b.size())));
        DataBuffer out;
        out.appendStr("junk");
        ASSERT_TRUE(a->getIntegerBytes(out));
        EXPECT_EQ(hex(out), c.intBytes);
        int32_t v = -7;
        EXPECT_TRUE(a->getIntValue(v));
        EXPECT_EQ(v, c.value);
        orvane::StringBuffer b64;
        EXPECT_TRUE(a->getIntBase64(b64));
        DataBuffer decoded;
        decoded.appendEncoded(b64.getString(), "base64");
        EXPECT_EQ(hex(decoded), c.intBytes);
    }
    Ref empty(Asn1::newOctetString(nullptr, 0));
    int32_t v = 9;
    EXPECT_FALSE(empty->getIntValue(v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(empty->asInt(), 0);
    orvane::StringBuffer sb;
    EXPECT_FALSE(empty->getIntBase64(sb));
}

TEST(Asn1Node, UnsignedEncoded)
{
    struct Case {
        const char *content;
        bool standard;
        uint32_t pad;
        const char *text;
    };
    const Case cases[] = {
        {"00C1D2", true, 0, "wdI="},  // odd length, leading 00 dropped
        {"00C1", true, 0, "AME="},  // even: kept
        {"010001", true, 0, "AQAB"},  // first byte not 00: kept
        {"0102", true, 4, "AAABAg=="},  // padded to 4 bytes
        {"00C1D2", false, 0, "wdI"},  // URL alphabet, no padding
        {"FBFF", false, 0, "-_8"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.content);
        Bytes b = fromHex(c.content);
        Ref a(Asn1::newOctetString(b.data(), static_cast<uint32_t>(b.size())));
        orvane::StringBuffer out;
        ASSERT_TRUE(c.pad ? a->getUnsignedEncodedPadded(out, c.standard, c.pad)
                          : a->getUnsignedEncoded(out, c.standard));
        EXPECT_STREQ(out.getString(), c.text);
    }
}

TEST(Asn1Node, BitStrings)
{
    const unsigned char bytes[] = {0xAB, 0xCD};
    Ref bits(Asn1::newBitString(bytes, 2));
    DataBuffer out;
    ASSERT_TRUE(bits->getBitString(out));
    EXPECT_EQ(hex(out), "ABCD");
    Ref notBits(Asn1::newOctetString(bytes, 2));
    EXPECT_FALSE(notBits->getBitString(out));

    // A BIT STRING wrapping an INTEGER (the form of an RSA modulus inside a key).
    Ref wrapped(decode("0307000204 00FF8001"));
    ASSERT_NE(wrapped.p, nullptr);
    _ovLogger log;
    orvane::StringBuffer b64;
    ASSERT_TRUE(wrapped->getBitStringDecoded(b64, log));
    EXPECT_STREQ(b64.getString(), "/4AB");  // FF 80 01 after the leading-byte rule
    mp_int m;
    ASSERT_TRUE(wrapped->getMpIntFromBitString(m, log));
    EXPECT_EQ(m.getLowInt(), 0xFF8001u);

    _ovLogger log2;
    EXPECT_FALSE(notBits->getBitStringDecoded(b64, log2));
    EXPECT_NE(testsupport::logText(log2).find("Failed to get bit string from ASN.1"), std::string::npos);
    Ref emptyBits(Asn1::newBitString(bytes, 0));
    _ovLogger log3;
    EXPECT_FALSE(emptyBits->getMpIntFromBitString(m, log3));
    EXPECT_NE(testsupport::logText(log3).find("ASN.1 is empty."), std::string::npos);
    Ref emptyOctets(Asn1::newOctetString(bytes, 0));
    _ovLogger log4;
    EXPECT_FALSE(emptyOctets->getMpIntFromOctetString(m, log4));
    EXPECT_NE(testsupport::logText(log4).find("ASN.1 is empty."), std::string::npos);
    ASSERT_TRUE(notBits->getMpIntFromOctetString(m, log4));
    EXPECT_EQ(m.getLowInt(), 0xABCDu);
}

TEST(Asn1Oid, TextToContentAndBack)
{
    struct Case {
        const char *text;
        const char *content;
        const char *back;
    };
    const Case cases[] = {
        {"1.2.840.113549", "2A864886F70D", "1.2.840.113549"},
        {" 1.2.3 ", "2A03", "1.2.3"},
        {"\t2.5.29.15\r\n", "551D0F", "2.5.29.15"},
        {"1 . 2 . 3", nullptr, nullptr},  // a blank before the first dot is refused
        {"1.2 .3", "2A03", "1.2.3"},
        {"1.3.6.1.4.1.65535.4294967295", "2B0601040183FF7F8FFFFFFF7F", "1.3.6.1.4.1.65535.4294967295"},
        // Arcs are unsigned numbers of any size; a first arc of 2 takes any second arc.
        {"1.2.2147483648", "2A8880808000", "1.2.2147483648"},
        {"1.2.4294967296", "2A9080808000", "1.2.4294967296"},
        {"2.999.1", "883701", "2.999.1"},
        {"2.40", "78", "2.40"},
        {"2.25.329800735698586629295641978511506172918", "6983F09DA7EBCFDEE0C7A1A7B2C0948CC8F9D776",
         "2.25.329800735698586629295641978511506172918"},
        {"1", nullptr, nullptr},
        {"3.0", nullptr, nullptr},  // the first arc is 0, 1 or 2
        {"1.2.x", nullptr, nullptr},
        {"1.2..3", nullptr, nullptr},
        {"1.2.", nullptr, nullptr},
        {"1.40", nullptr, nullptr},  // would read back as 2.0
        {"", nullptr, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        Ref a(Asn1::newAsn());
        bool ok = a->setOid(c.text);
        ASSERT_EQ(ok, c.content != nullptr);
        if (!ok)
            continue;
        DataBuffer content;
        a->getContentBytes(content);
        EXPECT_EQ(hex(content), c.content);
        orvane::StringBuffer back;
        EXPECT_TRUE(a->getOidStr(back));
        EXPECT_STREQ(back.getString(), c.back);
    }
}

TEST(Asn1Oid, ContentLimitOf511Bytes)
{
    // "1.2" then arcs of 3 bytes each (16384 encodes as 81 80 00).
    std::string text = "1.2";
    for (int i = 0; i < 170; i++)
        text += ".16384";
    Ref a(Asn1::newAsn());
    ASSERT_TRUE(a->setOid(text.c_str()));  // 1 + 170 * 3 = 511 bytes
    EXPECT_EQ(a->contentLength(), 511u);
    orvane::StringBuffer back;
    a->getOidStr(back);
    EXPECT_EQ(text, back.getString());
    DataBuffer enc;
    LogNull log;
    ASSERT_TRUE(a->encodeToDer(enc, false, log));
    uint32_t used = 0;
    Ref again(Asn1::DecodeToAsn(enc.getData(), enc.getSize(), used, log));
    ASSERT_NE(again.p, nullptr);
    again->getOidStr(back);
    EXPECT_EQ(text, back.getString());
    EXPECT_FALSE(a->setOid((text + ".1").c_str()));

    Ref notOid(Asn1::newInteger(5));
    back.append("x");
    EXPECT_FALSE(notOid->getOidStr(back));
    EXPECT_STREQ(back.getString(), "");
}

// Content to text by X.690: every subidentifier an unsigned number of any size, the first split
// as 0/1/2 and the rest; content that is no OID is refused by both decoders, never read in part.
TEST(Asn1Oid, ContentReadsAsUnsignedArcsOrIsRefused)
{
    struct Case {
        const char *content;
        const char *text;  // null: refused
    };
    const Case cases[] = {
        {"883701", "2.999.1"},
        {"78", "2.40"},
        {"4F", "1.39"},
        {"50", "2.0"},
        {"2A8880808000", "1.2.2147483648"},
        // One more than 2^32 in the last arc: once read as SHA-256's 2.16.840.1.101.3.4.2.1.
        {"60864801650304029080808001", "2.16.840.1.101.3.4.2.4294967297"},
        {"6983F09DA7EBCFDEE0C7A1A7B2C0948CC8F9D776", "2.25.329800735698586629295641978511506172918"},
        {"", nullptr},
        {"2A86", nullptr},  // ends inside a subidentifier
        {"2A8001", nullptr},  // 0x80 leads a subidentifier: not minimal
        {"80", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.content);
        Bytes content = fromHex(c.content);
        Bytes der = {0x06, static_cast<unsigned char>(content.size())};
        der.insert(der.end(), content.begin(), content.end());
        uint32_t used = 0;
        _ovLogger log;
        Ref a(Asn1::DecodeToAsn(der.data(), static_cast<uint32_t>(der.size()), used, log));
        _ovLogger itemLog;
        std::unique_ptr<AsnItem> item(decodeAsn(der.data(), static_cast<uint32_t>(der.size()), used, itemLog));
        if (!c.text) {
            EXPECT_EQ(a.p, nullptr);
            EXPECT_NE(testsupport::logText(log).find("malformed OBJECT IDENTIFIER"), std::string::npos);
            EXPECT_EQ(item, nullptr);
            EXPECT_NE(testsupport::logText(itemLog).find("Invalid ASN.1 - cannot decode OID."), std::string::npos);
            continue;
        }
        ASSERT_NE(a.p, nullptr) << testsupport::logText(log);
        orvane::StringBuffer text;
        ASSERT_TRUE(a->getOidStr(text));
        EXPECT_STREQ(text.getString(), c.text);
        EXPECT_NE(hashAlgorithmIdFromOid(text), 7);
        ASSERT_NE(item, nullptr);
        orvane::StringBuffer itemText;
        item->getOidStr(itemText);
        EXPECT_STREQ(itemText.getString(), c.text);
        DataBuffer again;
        ASSERT_TRUE(item->encodeDer(again));
        EXPECT_EQ(hex(again), hex(der));
        Ref fromText(Asn1::newOid(c.text));
        ASSERT_NE(fromText.p, nullptr);
        DataBuffer back;
        fromText->getContentBytes(back);
        EXPECT_EQ(hex(back), hex(content));
    }
}

// Large arcs written by the peer read as the text it was given, and our encoding of that text is
// the peer's.
TEST(Asn1Oid, LargeArcsAgainstThePeer)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not found";
    std::mt19937_64 rng(20270301);
    std::vector<std::string> texts = {"2.999.1", "2.25.340282366920938463463374607431768211455",
                                      "1.2.18446744073709551616.3"};
    for (int i = 0; i < 40; i++) {
        std::string t = std::to_string(rng() % 3) + ".";
        t += std::to_string(t[0] == '2' ? rng() : rng() % 40);
        for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; k++)
            t += "." + std::to_string(rng() >> (rng() % 64));
        texts.push_back(t);
    }
    std::string conf = "asn1=SEQUENCE:top\n[top]\n";
    for (size_t i = 0; i < texts.size(); i++)
        conf += "o" + std::to_string(i) + "=OID:" + texts[i] + "\n";
    testsupport::TempDir dir;
    auto confPath = dir.path() / "oids.cnf";
    testsupport::writeFileBytes(confPath, conf.data(), conf.size());
    auto out = dir.path() / "oids.der";
    ASSERT_EQ(testsupport::runCommand("openssl asn1parse -genconf " + confPath.string() + " -out " + out.string() +
                                      " >/dev/null")
                  .exitCode,
              0);
    Bytes der = testsupport::readFileBytes(out);
    uint32_t used = 0;
    LogNull log;
    Ref seq(Asn1::DecodeToAsn(der.data(), static_cast<uint32_t>(der.size()), used, log));
    ASSERT_NE(seq.p, nullptr);
    ASSERT_EQ(seq->numChildren(), static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE(texts[i]);
        orvane::StringBuffer text;
        ASSERT_TRUE(seq->getChild(static_cast<int>(i))->getOidStr(text));
        EXPECT_EQ(texts[i], text.getString());
        DataBuffer theirs, ours;
        seq->getChild(static_cast<int>(i))->getContentBytes(theirs);
        Ref mine(Asn1::newOid(texts[i].c_str()));
        ASSERT_NE(mine.p, nullptr);
        mine->getContentBytes(ours);
        EXPECT_EQ(hex(ours), hex(theirs));
    }
}

TEST(Asn1Pss, Parameters)
{
    // RSASSA-PSS with SHA-256, MGF1(SHA-256), salt 32 / 20 / absent, and an unknown hash OID.
    const std::string pss = "06092A864886F70D01010A";
    const std::string sha256 = "300D06096086480165030402010500";
    const std::string mgf = "A11C301A06092A864886F70D010108" + sha256;
    struct Case {
        std::string der;
        bool ok;
        int hash, mgfHash, salt;
    };
    auto seq = [](const std::string &inner) {
        char len[3];
        std::snprintf(len, sizeof len, "%02X", static_cast<unsigned>(inner.size() / 2));
        return "30" + std::string(len) + inner;
    };
    const Case cases[] = {
        {seq(pss + seq("A00F" + sha256 + mgf + "A203020114")), true, 7, 7, 20},
        {seq(pss + seq("A00F" + sha256 + mgf)), true, 7, 7, 32},
        {seq(pss + seq("A00B3009060560864801650500" + mgf)), true, 1, 7, 32},
        {seq(pss + seq("A00F" + sha256)), false, 7, 0, 0},
        {seq("06092A864886F70D010101" + seq("")), false, 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.der);
        Ref a(decode(c.der));
        ASSERT_NE(a.p, nullptr);
        int h = -1, m = -1, s = -1;
        _ovLogger log;
        EXPECT_EQ(parseRsaSsaPssParams(*a, h, m, s, log), c.ok);
        EXPECT_EQ(h, c.hash);
        EXPECT_EQ(m, c.mgfHash);
        EXPECT_EQ(s, c.salt);
        if (c.hash == 0) {
            EXPECT_NE(testsupport::logText(log).find("Expected OID of 1.2.840.113549.1.1.10"), std::string::npos);
        }
    }
}
