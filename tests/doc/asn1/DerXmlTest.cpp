// DER in XML form: the written vocabulary, the reader, external buffers, the depth bound, and
// every system certificate through der_to_xml and back to identical bytes.
#include <gtest/gtest.h>

#include "Asn1TestUtil.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/DerXml.h"
#include "doc/xml/ClsXml.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

using namespace asn1test;

namespace {

std::string toXml(const Bytes &der, ExtPtrArray *ext = nullptr, _ovLogger *log = nullptr)
{
    DataBuffer db;
    db.append(der.data(), static_cast<uint32_t>(der.size()));
    orvane::StringBuffer out;
    _ovLogger own;
    if (!der_to_xml(db, true, false, out, ext, log ? *log : own))
        return "FAIL";
    return out.getString();
}

std::string toDer(const std::string &xmlText, _ovLogger *log = nullptr, bool trimContent = false)
{
    ClsXml *xml = ClsXml::createNew();
    orvane::StringBuffer sb;
    sb.appendN(xmlText.data(), static_cast<uint32_t>(xmlText.size()));
    _ovLogger own;
    LogBase &l = log ? *log : own;
    std::string result = "FAIL";
    DataBuffer out;
    if (xml->loadXml(sb, trimContent, l) && xml_to_der(*xml, out, l))
        result = hex(out);
    xml->decRefCount();
    return result;
}

}  // namespace

TEST(DerXml, WriterVocabularyAndReadBack)
{
    struct Case {
        const char *der;
        const char *xml;
        const char *back;
    };
    const Case cases[] = {
        {"3007020105040268 69", "<sequence><int>05</int><octets>aGk=</octets></sequence>", nullptr},
        {"030205A0", "<bits n=\"3\">A0</bits>", nullptr},
        {"A003020102", "<contextSpecific tag=\"0\" constructed=\"1\"><int>02</int></contextSpecific>", nullptr},
        {"8002ABCD", "<contextSpecific tag=\"0\" constructed=\"0\">q80=</contextSpecific>", nullptr},
        {"05000500", "<sequence><null /><null /></sequence>", "300405000500"},
        {"0201FF", "<int negative=\"1\">FF</int>", nullptr},
        {"0101FF", "<bool>1</bool>", nullptr},
        {"010100", "<bool>0</bool>", nullptr},
        {"06032A0304", "<oid>1.2.3.4</oid>", nullptr},
        {"0C053C612641 3E", "<utf8>&lt;a&amp;A&gt;</utf8>", nullptr},
        {"0C04F09F9880", "<utf8>\xF0\x9F\x98\x80</utf8>", nullptr},
        {"13024142", "<printable>AB</printable>", nullptr},
        {"1603612662", "<ia5>a&amp;b</ia5>", nullptr},
        {"170D3234303133313132303030305A", "<utctime>240131120000Z</utctime>", nullptr},
        {"180F32303234303133313132303030305A",
         "<universal tag=\"24\" constructed=\"0\">MjAyNDAxMzExMjAwMDBa</universal>", nullptr},
        {"4101 07", "<application tag=\"1\" constructed=\"0\">Bw==</application>", nullptr},
        {"E2 03 020101", "<private tag=\"2\" constructed=\"1\"><int>01</int></private>", nullptr},
        {"5104 41434356", "<application tag=\"17\" constructed=\"0\">QUNDVg==</application>", nullptr},
        {"9001 00", "<contextSpecific tag=\"16\" constructed=\"0\">AA==</contextSpecific>", nullptr},
        {"0D022A03", "<relativeOid>42.3</relativeOid>", nullptr},
        {"3000", "<sequence />", nullptr},
        {"0400", "<octets />", nullptr},
        {"2380 03020000 0000", "<universal tag=\"3\" constructed=\"1\"><bits n=\"8\">00</bits></universal>",
         "2304 03020000"},
        {"1400", "<t61 />", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.der);
        std::string xml = toXml(fromHex(c.der));
        EXPECT_EQ(xml, c.xml);
        std::string expect = hex(fromHex(c.back ? c.back : c.der));
        EXPECT_EQ(toDer(xml), expect);
    }
}

// Content that an element of its own would not give back (text with a NUL, control bytes or
// blanks at its ends, a negative INTEGER, a BER BOOLEAN) goes in a form that keeps every byte, so
// DER comes back whole whether or not the reader trims content.
TEST(DerXml, EveryContentComesBackWhole)
{
    struct Case {
        const char *der;
        const char *xml;
    };
    const Case cases[] = {
        {"1303 610062", "<universal tag=\"19\" constructed=\"0\">YQBi</universal>"},
        {"1603 206120", "<universal tag=\"22\" constructed=\"0\">IGEg</universal>"},
        {"1302 41C3", "<universal tag=\"19\" constructed=\"0\">QcM=</universal>"},
        {"0C03 C3A900", "<universal tag=\"12\" constructed=\"0\">w6kA</universal>"},
        {"0C02 0A41", "<universal tag=\"12\" constructed=\"0\">CkE=</universal>"},
        {"1402 4101", "<universal tag=\"20\" constructed=\"0\">QQE=</universal>"},
        {"1703 313233", "<universal tag=\"23\" constructed=\"0\">MTIz</universal>"},
        {"170E 3234303133313132303030305A3C", "<utctime>240131120000Z&lt;</utctime>"},
        {"010101", "<universal tag=\"1\" constructed=\"0\">AQ==</universal>"},
        {"02028001", "<int negative=\"1\">8001</int>"},
        {"0C03 612062", "<utf8>a b</utf8>"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.der);
        std::string xml = toXml(fromHex(c.der));
        EXPECT_EQ(xml, c.xml);
        EXPECT_EQ(toDer(xml), hex(fromHex(c.der)));
        EXPECT_EQ(toDer(xml, nullptr, true), hex(fromHex(c.der)));
    }
    // A name with a NUL in the middle of a larger structure: nothing after it is lost.
    Bytes cert = fromHex("3011 3109 300713056100626364 020105 0101FF");
    std::string xml = toXml(cert);
    ASSERT_NE(xml, "FAIL");
    EXPECT_EQ(toDer(xml, nullptr, true), hex(cert));
}

// XML that ends before its root element closes (cut at a NUL or simply short) is refused rather
// than converted in part; so is DER that is not whole.
TEST(DerXml, CutInputIsRefused)
{
    const std::string cut[] = {
        "<sequence><int>05</int><octets>aGk",
        std::string("<sequence><printable>a") + '\0' + "b</printable><int>05</int></sequence>",
        "<sequence><sequence><int>05</int></sequence>",
    };
    for (auto &text : cut) {
        SCOPED_TRACE(text);
        _ovLogger log;
        EXPECT_EQ(toDer(text, &log), "FAIL");
        EXPECT_NE(testsupport::logText(log).find("The XML ends before its root element is closed."), std::string::npos);
    }
    EXPECT_EQ(toDer("<sequence><int>05</int></sequence> trailing"), "3003020105");

    for (const char *der : {"3006 020105 0200", "3080 020105", "3007 3005 0201 05", "3005 020105 0480"}) {
        SCOPED_TRACE(der);
        _ovLogger log;
        EXPECT_EQ(toXml(fromHex(der), nullptr, &log), "FAIL");
        const std::string text = testsupport::logText(log);
        EXPECT_TRUE(text.find("DER is not valid ASN.1") != std::string::npos ||
                    text.find("Failed to decode ASN.1 contructed.") != std::string::npos)
            << text;
    }
}

TEST(DerXml, OctetLinesAndExternalBuffers)
{
    Bytes big = {0x04, 0x82, 0x01, 0x90};
    for (int i = 0; i < 400; i++)
        big.push_back(static_cast<unsigned char>(i));
    std::string xml = toXml(big);
    // 400 bytes = 536 base64 characters: one line of 512, CR LF, 24 more.
    ASSERT_EQ(xml.size(), std::string("<octets></octets>").size() + 536 + 2);
    EXPECT_EQ(xml.substr(8 + 512, 2), "\r\n");
    EXPECT_EQ(toDer(xml), hex(big));

    ExtPtrArray ext;
    ext.m_ownsObjects = true;
    Bytes seq = {0x30, 0x82, 0x01, 0x9C};
    seq.insert(seq.end(), big.begin(), big.end());
    seq.insert(seq.end(), {0x81, 0x82, 0x01, 0x04});
    for (int i = 0; i < 260; i++)
        seq.push_back(0xAA);
    seq[3] = static_cast<unsigned char>(seq.size() - 4);
    seq[2] = static_cast<unsigned char>((seq.size() - 4) >> 8);
    EXPECT_EQ(toXml(seq, &ext), "<sequence><octets src=\"ext\">0</octets><contextSpecific tag=\"1\" constructed=\"0\" "
                                "src=\"ext\">1</contextSpecific></sequence>");
    ASSERT_EQ(ext.getSize(), 2);
    auto *b0 = static_cast<DataBuffer *>(ext.elementAt(0));
    EXPECT_EQ(hex(*b0), hex(Bytes(big.begin() + 4, big.end())));
    EXPECT_EQ(static_cast<DataBuffer *>(ext.elementAt(1))->getSize(), 260u);
    // A primitive tagged item of 80+ base64 characters is split into lines of 80.
    Bytes tagged = {0x80, 0x40};
    tagged.resize(2 + 0x40, 0x11);
    std::string t = toXml(tagged);
    EXPECT_EQ(t.find("\r\n"), std::string("<contextSpecific tag=\"0\" constructed=\"0\">").size() + 80);
    EXPECT_EQ(toDer(t), hex(tagged));
}

TEST(DerXml, ReaderRulesAndFailures)
{
    struct Case {
        const char *xml;
        const char *der;
        const char *message;
    };
    const Case cases[] = {
        {"<bool>7</bool>", "0101FF", nullptr},
        {"<int></int>", "FAIL", "Failed to convert XML to DER."},
        {"<bits>A0</bits>", "FAIL",
         "XML is missing the 'n' attribute that specifies the number of bits in an ASN.1 bitstring."},
        {"<bits n=\"12\">A0</bits>", "FAIL", "does not fit its bytes"},
        {"<bits n=\"0\"></bits>", "0300", nullptr},
        {"<sequence><bogus /><int>01</int><oid>1.2.x</oid></sequence>", "3003020101", nullptr},
        {"<numeric>12 a3-4</numeric>", "1205 3132 2033 34", nullptr},
        {"<printable>Ab\xC3\xA9"
         "c</printable>",
         "1303416263", nullptr},
        {"<visible>v</visible>", "1A0176", nullptr},
        {"<unknownThing />", "FAIL", "Failed to convert XML to DER."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.xml);
        _ovLogger log;
        std::string got = toDer(c.xml, &log);
        EXPECT_EQ(got, c.der == std::string("FAIL") ? "FAIL" : hex(fromHex(c.der)));
        if (c.message) {
            EXPECT_NE(testsupport::logText(log).find(c.message), std::string::npos) << testsupport::logText(log);
        }
    }
    // An empty utctime becomes the current time: 13 characters ending in Z.
    std::string now = toDer("<utctime></utctime>");
    ASSERT_EQ(now.size(), 30u);
    EXPECT_EQ(now.substr(0, 4), "170D");
    EXPECT_EQ(now.substr(28), "5A");

    _ovLogger log;
    EXPECT_EQ(toXml({}, nullptr, &log), "FAIL");
    EXPECT_NE(testsupport::logText(log).find("Failed to decode DER -- number of bytes in DER is zero."),
              std::string::npos);
    _ovLogger log2;
    EXPECT_EQ(toXml(fromHex("0000"), nullptr, &log2), "FAIL");
    EXPECT_NE(testsupport::logText(log2).find("DER contains no ASN.1 nodes."), std::string::npos);
}

TEST(DerXml, DepthIsBounded)
{
    std::string deep;
    for (int i = 0; i < 5000; i++)
        deep += "<sequence>";
    deep += "<null />";
    for (int i = 0; i < 5000; i++)
        deep += "</sequence>";
    _ovLogger log;
    EXPECT_EQ(toDer(deep, &log), "FAIL");
    EXPECT_NE(testsupport::logText(log).find(kAsnTooDeepMessage), std::string::npos);

    std::string ok;
    for (int i = 0; i < 40; i++)
        ok += "<sequence>";
    for (int i = 0; i < 40; i++)
        ok += "</sequence>";
    EXPECT_NE(toDer(ok), "FAIL");
}

TEST(DerXml, SystemCertificatesRoundTrip)
{
    const auto &certs = systemCertificates();
    if (certs.empty())
        GTEST_SKIP() << "no certificates in /etc/ssl/certs (package ca-certificates)";
    size_t i = 0;
    for (auto &cert : certs) {
        SCOPED_TRACE(i++);
        std::string xml = toXml(cert);
        ASSERT_NE(xml, "FAIL");
        EXPECT_EQ(toDer(xml), hex(cert));
    }
}
