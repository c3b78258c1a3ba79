// AsnItem: decoding each universal form, the DER writer with SET OF order and the writer's
// fixed faults (constructed non-universal children, 4-byte UTF-8), the depth bound, the OID
// arc limits, AlgorithmIdentifier and the display names; system certificates through both.
#include <gtest/gtest.h>

#include <memory>

#include "Asn1TestUtil.h"
#include "doc/asn1/AlgorithmIdentifier.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/AsnItem.h"
#include "doc/asn1/Oid.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/mp_int.h"
#include "support/TestSupport.h"

using namespace asn1test;

namespace {

std::unique_ptr<AsnItem> decodeHex(const std::string &h, uint32_t *used = nullptr, _ovLogger *log = nullptr)
{
    Bytes b = fromHex(h);
    uint32_t u = 0;
    _ovLogger own;
    std::unique_ptr<AsnItem> item(decodeAsn(b.data(), static_cast<uint32_t>(b.size()), u, log ? *log : own));
    if (used)
        *used = u;
    return item;
}

std::string der(const AsnItem &item)
{
    DataBuffer out;
    if (!item.encodeDer(out))
        return "FAIL";
    return hex(out);
}

}  // namespace

TEST(AsnItem, DecodesUniversalFormsAndWritesThemBack)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"010101", "010100"},  // anything but FF is false
        {"0101FF", "0101FF"},
        {"03020 5A0", "030205A0"},
        {"0303 00 ABCD", "030300ABCD"},
        {"0500", "0500"},
        {"06062A864886F70D", "06062A864886F70D"},
        {"0C02C3A9", "0C02C3A9"},
        {"0C04F09F9880", "0C04F09F9880"},  // one 4-byte character stays whole
        {"0C00", "0C00"},
        {"1302 4142", "13024142"},
        {"16 03 612E62", "1603612E62"},
        {"170D3234303133313132303030305A", "170D3234303133313132303030305A"},
        {"24800402010204010300 00", "0403010203"},
        {"A403040107", "0401"
                       "07"},
        {"A8030401 07", "A803040107"},  // a constructed [8] is written (was dropped)
        {"3008 A003020102 800100", "3008A003020102800100"},
        {"3106 040102 040101", "3106040101040102"},  // SET OF order
        {"020400FF0102", "020400FF0102"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        auto item = decodeHex(c.in);
        ASSERT_NE(item, nullptr);
        std::string expect = c.out;
        EXPECT_EQ(der(*item), expect);
    }
}

TEST(AsnItem, ValuesAndFlags)
{
    auto bits = decodeHex("030205A0");
    ASSERT_EQ(bits->count(), 3u);
    EXPECT_EQ(hex(bits->bytes()), "010001");
    auto text = decodeHex("0C02C3A9");
    ASSERT_EQ(text->units().size(), 1u);
    EXPECT_EQ(text->units()[0], u'\u00E9');
    auto emoji = decodeHex("0C04F09F9880");
    ASSERT_EQ(emoji->units().size(), 2u);  // a surrogate pair, not one cut-down unit
    EXPECT_EQ(emoji->units()[0], 0xD83D);
    EXPECT_EQ(emoji->units()[1], 0xDE00);
    auto joined = decodeHex("24800402010204010300 00");
    EXPECT_TRUE(joined->fromConstructed());
    EXPECT_FALSE(joined->isConstructed());
    EXPECT_EQ(hex(joined->bytes()), "010203");
    auto ctx8 = decodeHex("A803040107");
    EXPECT_TRUE(ctx8->isConstructed());
    EXPECT_EQ(ctx8->tagClass(), 2);
    EXPECT_EQ(ctx8->tagNumber(), 8);
    orvane::StringBuffer oid;
    decodeHex("06062A864886F70D")->getOidStr(oid);
    EXPECT_STREQ(oid.getString(), "1.2.840.113549");
    orvane::StringBuffer rel;
    decodeHex("0D03 2A8648")->getOidStr(rel);
    EXPECT_STREQ(rel.getString(), "42.840");
    orvane::StringBuffer notOid;
    decodeHex("020101")->getOidStr(notOid);
    EXPECT_STREQ(notOid.getString(), "NOT AN OID");

    // stop-after-first is not applied after a primitive: both items are read.
    uint32_t used = 0;
    auto first = decodeHex("020105 3003020106", &used);
    EXPECT_EQ(der(*first), "020105");
    EXPECT_EQ(used, 8u);
}

TEST(AsnItem, RefusedContentsAndHeaders)
{
    const std::pair<const char *, const char *> refused[] = {
        {"0102FFFF", "Invalid ASN.1 - cannot decode boolean."},
        {"0200", "Invalid ASN.1 - cannot decode integer."},
        {"030100", "Invalid ASN.1 - cannot decode bit string."},
        {"0C01FF", "invalid count"},
        {"0C02C341", "invalid input byte value"},
        {"0C01C3", "invalid count"},
        {"02", "premature end of BER encoding (C)"},
        {"1F", "premature end of BER encoding (A)"},
        {"1F80808080", "cannot parse BER tag > 4 octets"},
        {"0285", "ASN.1 length should not be more than 4 bytes in definite long-form."},
        {"0203", "premature end of BER encoding (E)"},
        {"0205 0102", "Data length exceeds remaining amount of ASN.1 data."},
        {"8205 0102", "ASN.1 data length exceeds remaining number of bytes available."},
        {"3005 0201", "ASN data length exceeds remaining number of bytes available."},
        {"00", "premature end of ASN encoding (A)"},
        {"0001", "Error in BER encoding: tag is zero but length is not."},
        {"0480 0102 0000", "Invalid BER: primitive element with an indefinite length."},
        {"06022A86", "Invalid ASN.1 - cannot decode OID."},
        {"0D02 2A80", "Invalid ASN.1 - cannot decode Relative OID."},
    };
    for (auto &[in, message] : refused) {
        SCOPED_TRACE(in);
        _ovLogger log;
        uint32_t used = 0;
        auto item = decodeHex(in, &used, &log);
        EXPECT_EQ(item, nullptr);
        EXPECT_NE(testsupport::logText(log).find(message), std::string::npos) << testsupport::logText(log);
    }
}

TEST(AsnItem, DepthIsBounded)
{
    Bytes b;
    for (int i = 0; i < 100000; i++) {
        b.push_back(0x30);
        b.push_back(0x80);
    }
    _ovLogger log;
    uint32_t used = 0;
    EXPECT_EQ(decodeAsn(b.data(), static_cast<uint32_t>(b.size()), used, log), nullptr);
    EXPECT_NE(testsupport::logText(log).find(kAsnTooDeepMessage), std::string::npos);

    // A tree built by hand deeper than the bound is not written.
    AsnItem top;
    top.initSequence();
    AsnItem *cur = &top;
    for (int i = 0; i < kAsnMaxDepth; i++) {
        AsnItem *s = AsnItem::newAsnItem();
        s->initSequence();
        ASSERT_TRUE(cur->appendItem(s));
        cur = s;
    }
    DataBuffer out;
    EXPECT_TRUE(top.encodeDer(out));
    AsnItem *s = AsnItem::newAsnItem();
    s->initSequence();
    cur->appendItem(s);
    DataBuffer out2;
    EXPECT_FALSE(top.encodeDer(out2));
}

TEST(AsnItem, BuildersAndSetOf)
{
    AsnItem seq;
    seq.initSequence();
    mp_int v;
    v.setUint32(0x80);
    _ovLogger log;
    ASSERT_TRUE(seq.appendUnsignedInt(v, log));
    ASSERT_TRUE(seq.appendUnsignedIntRaw(v, log));
    const unsigned char oct[] = {1, 2};
    ASSERT_TRUE(seq.appendOctets(oct, 2));
    ASSERT_TRUE(seq.appendNull());
    Oid oid;
    const uint32_t arcs[] = {1, 2, 840, 113549};
    oid.setFromArray(arcs, 4);
    ASSERT_TRUE(seq.appendOid(oid));
    EXPECT_FALSE(seq.appendOid(Oid()));
    EXPECT_EQ(der(seq), "3015020200800201800402010205000606"
                        "2A864886F70D");
    mp_int neg;
    neg.setUint32(5);
    neg.sign = mpNegative;
    EXPECT_FALSE(seq.appendUnsignedInt(neg, log));
    EXPECT_NE(testsupport::logText(log).find("AsnItem: Appending negative number."), std::string::npos);
    EXPECT_EQ(seq.numSubItems(), 6);

    AsnItem prim;
    prim.setOctets(oct, 2);
    EXPECT_FALSE(prim.appendNull());
    EXPECT_FALSE(prim.isConstructed());

    // SET with mixed child tags is not a SET OF: refused.
    EXPECT_EQ(der(*decodeHex("3106 020101 040101")), "FAIL");
    // The X.690 order: shorter equal-prefix elements first; trailing zero bytes compare equal.
    DataBuffer a, b, c;
    a.append("\x04\x01\x01", 3);
    b.append("\x04\x01\x01\x00", 4);
    c.append("\x04\x01\x01\x05", 4);
    EXPECT_EQ(Der::compareEncodings(a, b), 0);
    EXPECT_LT(Der::compareEncodings(a, c), 0);
    EXPECT_GT(Der::compareEncodings(c, a), 0);
}

TEST(AsnItem, OidArcLimits)
{
    struct Case {
        std::vector<uint32_t> arcs;
        const char *content;
    };
    const Case cases[] = {
        {{1, 2, 840, 113549}, "2A864886F70D"},
        {{2, 999, 3}, "883703"},
        {{1, 3, 65535}, "2B83FF7F"},
        {{1, 3, 4294967295u}, "2B8FFFFFFF7F"},
        {{0, 0}, "00"},
        {{4, 1}, nullptr},
        {{1, 40}, nullptr},
        {{1}, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "refused");
        DataBuffer out;
        bool ok = oidArcsToContent(c.arcs.data(), c.arcs.size(), out);
        ASSERT_EQ(ok, c.content != nullptr);
        if (ok) {
            EXPECT_EQ(hex(out), c.content);
            // And read back through the decoder.
            Bytes enc = {0x06, static_cast<unsigned char>(out.getSize())};
            enc.insert(enc.end(), out.getData(), out.getData() + out.getSize());
            auto item = decodeHex(hex(enc));
            EXPECT_EQ(item->arcs(), c.arcs);
        }
    }
}

TEST(AlgorithmIdentifierTest, SequenceAndNames)
{
    AlgorithmIdentifier id;
    LogNull log;
    Asn1 *a = id.toAsn(log, true);
    ASSERT_NE(a, nullptr);
    DataBuffer out;
    ASSERT_TRUE(a->encodeToDer(out, false, log));
    a->decRefCount();
    EXPECT_EQ(hex(out), "300906052B0E03021A0500");
    EXPECT_STREQ(id.m_oid.getString(), "1.3.14.3.2.26");
    id.setHashOid(7);
    a = id.toAsn(log, false);
    out.clear();
    a->encodeToDer(out, false, log);
    a->decRefCount();
    EXPECT_EQ(hex(out), "300B0609608648016503040201");
    id.setHashOid(6);
    EXPECT_STREQ(id.m_oid.getString(), "");

    const std::pair<const char *, const char *> names[] = {{"1.2.840.113549.1.7.2", "PKCS7 SignedData"},
                                                           {"1.2.840.113549.1.9.4", "PKCS9 Signature Attribute"},
                                                           {"1.2.840.113549.1.12.10.1.2", "PKCS12 Pkcs8ShroudedKeyBag"},
                                                           {"1.2.840.113549.1.7.7", ""},
                                                           {"2.5.4.3", ""}};
    for (auto &[oid, name] : names) {
        orvane::StringBuffer sb;
        oidDisplayName(oid, sb);
        EXPECT_STREQ(sb.getString(), name) << oid;
    }
    // The decoder's debug lines name known OIDs; without the flag they are not written.
    for (bool detail : {true, false}) {
        _ovLogger dlog;
        dlog.m_asnDetail = detail;
        uint32_t used = 0;
        auto item = decodeHex("300E06092A864886F70D010702020105", &used, &dlog);
        ASSERT_NE(item, nullptr);
        std::string text = testsupport::logText(dlog);
        EXPECT_EQ(text.find("1.2.840.113549.1.7.2 (PKCS7 SignedData)") != std::string::npos, detail) << text;
        EXPECT_EQ(text.find("intBytes") != std::string::npos, detail);
    }
}

TEST(AsnItem, SystemCertificatesRewriteIdentically)
{
    const auto &certs = systemCertificates();
    if (certs.empty())
        GTEST_SKIP() << "no certificates in /etc/ssl/certs (package ca-certificates)";
    int written = 0;
    for (auto &cert : certs) {
        _ovLogger log;
        uint32_t used = 0;
        std::unique_ptr<AsnItem> item(decodeAsn(cert.data(), static_cast<uint32_t>(cert.size()), used, log));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(used, cert.size());
        DataBuffer out;
        // GeneralizedTime, BMPString and other universal types the writer does not handle
        // make it refuse; what it writes must equal the input.
        if (item->encodeDer(out)) {
            EXPECT_EQ(hex(out), hex(cert));
            written++;
        }
    }
    EXPECT_GT(written, static_cast<int>(certs.size()) / 2);
}
