// BER decoding and DER encoding of Asn1 trees: the input forms and their messages, the depth
// bound, every system certificate eagerly and lazily, and the openssl asn1parse peer both ways.
#include <gtest/gtest.h>

#include "Asn1TestUtil.h"
#include "doc/asn1/Asn1.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

using namespace asn1test;

namespace {

std::string encode(Asn1 &a, bool keepIndefinite)
{
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(a.encodeToDer(out, keepIndefinite, log));
    return hex(out);
}

bool logHas(_ovLogger &log, const std::string &text)
{
    return testsupport::logText(log).find(text) != std::string::npos;
}

}  // namespace

TEST(Asn1Codec, DecodesAndReencodes)
{
    struct Case {
        const char *in;
        uint32_t consumed;
        const char *der;
        const char *keep;
    };
    const Case cases[] = {
        {"30800201050000", 7, "3003020105", "30800201050000"},
        {"02810501020304 05", 8,
         "02810501020304"
         "05",
         nullptr},
        {"0282000501020304 05", 9,
         "02810501020304"
         "05",
         nullptr},
        {"020105FF", 3, "020105", nullptr},
        {"1F8180800100", 6, "1F8180800100", nullptr},
        {"BF1F00", 3, "BF1F00", nullptr},
        {"BF814800", 4, "BF814800", nullptr},
        {"0500 0500", 2, "0500", nullptr},  // the first element only
        {"24800402010204010300 00", 11, "24070402010204010 3", "24800402010204010300 00"},
        {"3080 3080 020101 0000 0000", 11, "30053003020101", "3080 3080 020101 0000 0000"},
        {"A0800500 0000", 6, "A0020500", "A0800500 0000"},
        {"0400", 2, "0400", nullptr},
        {"308100", 3, "308100", nullptr},  // long form at the end of the input
        {"1F0000", 3, "1F0000", nullptr},  // never written as 00 00
        {"30051F00000500", 7, "30051F00000500", nullptr},
        {"30820004 CF820185", 8, "308100", nullptr},  // content that fails to decode
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        Bytes in = fromHex(c.in);
        uint32_t used = 0;
        _ovLogger log;
        Ref a(Asn1::DecodeToAsn(in.data(), static_cast<uint32_t>(in.size()), used, log));
        ASSERT_NE(a.p, nullptr) << testsupport::logText(log);
        EXPECT_EQ(used, c.consumed);
        auto strip = [](std::string s) {
            s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
            return s;
        };
        EXPECT_EQ(encode(*a.p, false), strip(c.der));
        EXPECT_EQ(encode(*a.p, true), strip(c.keep ? c.keep : c.der));
    }
}

TEST(Asn1Codec, FlagsOfTheInputForm)
{
    Bytes in = fromHex("30800201050000");
    uint32_t used = 0;
    LogNull log;
    Ref a(Asn1::DecodeToAsn(in.data(), 7, used, log));
    ASSERT_NE(a.p, nullptr);
    EXPECT_TRUE(a->isIndefinite());
    ASSERT_EQ(a->numChildren(), 1);
    EXPECT_EQ(a->getChild(0)->asInt(), 5);

    Bytes tag = fromHex("1F8180800100");
    Ref t(Asn1::DecodeToAsn(tag.data(), 6, used, log));
    ASSERT_NE(t.p, nullptr);
    EXPECT_EQ(t->tagNumber(), 2097153u);
    EXPECT_EQ(t->contentLength(), 0u);

    Bytes lf = fromHex("02810501020304 05");
    Ref l(Asn1::DecodeToAsn(lf.data(), 8, used, log));
    EXPECT_TRUE(l->isLongForm());

    // 00 00 ends the list at once: success, nothing decoded.
    Bytes eoc = fromHex("0000");
    ExtPtrArrayRc list;
    EXPECT_TRUE(decodeBerItems(eoc.data(), 2, list, 0, true, used, log));
    EXPECT_EQ(list.getSize(), 0);
    EXPECT_EQ(used, 2u);
}

TEST(Asn1Codec, RefusedInputsAndMessages)
{
    const std::string fiveLines = "ASN.1 length cannot be more than 4 bytes in definite long-form.|"
                                  "This error typically occurs when trying to decode data that is not ASN.1|"
                                  "A common cause is when decrypting ASN.1 data with an invalid password,|"
                                  "which results in garbage data. An attempt is made to decode the garbage bytes|"
                                  "as ASN.1, and this error occurs...";
    const std::pair<const char *, std::string> cases[] = {
        {"02", "invalid length passed to BER decoder"},
        {"04050102", "premature end of BER encoding (F2)"},
        {"1F808080800100", "cannot parse BER tag > 4 octets"},
        {"1F80", "premature end of BER encoding (B)"},
        {"0285", fiveLines},
        {"02850000000001", fiveLines},
        {"0283 0001", "premature end of BER encoding (D)"},
        {"0201", "premature end of BER encoding (E)"},
        {"0001", "error in BER encoding: tag is zero but length is not."},
        // What X.690 rules out fails the whole decode, at any depth.
        {"0480 0102 0000", "Invalid BER: primitive element with an indefinite length."},
        {"3080 020105", "Invalid BER: indefinite length without an end-of-contents marker."},
        {"3080", "Invalid BER: indefinite length without an end-of-contents marker."},
        {"3080 3080 0500 0000", "Invalid BER: indefinite length without an end-of-contents marker."},
        {"3004 3080 0500", "Invalid BER: indefinite length without an end-of-contents marker."},
        {"0200", "Invalid BER: an INTEGER has at least one content byte."},
        {"3004 0500 0200", "Invalid BER: an INTEGER has at least one content byte."},
        {"010200FF", "Invalid BER: a BOOLEAN has exactly one content byte."},
        {"0100", "Invalid BER: a BOOLEAN has exactly one content byte."},
        {"3006 A004 010200FF", "Invalid BER: a BOOLEAN has exactly one content byte."},
        {"06022A86", "Invalid BER: malformed OBJECT IDENTIFIER content."},
        {"0600", "Invalid BER: malformed OBJECT IDENTIFIER content."},
        {"06022A80", "Invalid BER: malformed OBJECT IDENTIFIER content."},
        {"050100", "Invalid BER: a NULL has no content."},
    };
    for (auto &[in, message] : cases) {
        SCOPED_TRACE(in);
        Bytes b = fromHex(in);
        uint32_t used = 0;
        _ovLogger log;
        EXPECT_EQ(Asn1::DecodeToAsn(b.data(), static_cast<uint32_t>(b.size()), used, log), nullptr);
        std::string text = testsupport::logText(log);
        size_t start = 0;
        for (size_t bar; start <= message.size(); start = bar + 1) {
            bar = message.find('|', start);
            if (bar == std::string::npos)
                bar = message.size();
            EXPECT_NE(text.find(message.substr(start, bar - start)), std::string::npos) << text;
        }
    }
    uint32_t used = 0;
    _ovLogger log;
    ExtPtrArrayRc list;
    EXPECT_FALSE(decodeBerItems(nullptr, 4, list, 0, true, used, log));
    EXPECT_TRUE(logHas(log, "null reference passed to BER decoder"));
    // One trailing byte is neither read nor counted.
    Bytes two = fromHex("0500 05");
    EXPECT_TRUE(decodeBerItems(two.data(), 3, list, 0, true, used, log));
    EXPECT_EQ(list.getSize(), 1);
    EXPECT_EQ(used, 2u);
}

TEST(Asn1Codec, LazyDecodingRefusesWhenTheContentIsExpanded)
{
    Bytes in = fromHex("3007 020101 3002 0200");
    LogNull log;
    Ref a(Asn1::decodeFirst(in.data(), static_cast<uint32_t>(in.size()), log));
    ASSERT_NE(a.p, nullptr);
    ASSERT_TRUE(a->parseNestedContent(false, log));
    _ovLogger elog;
    EXPECT_FALSE(a->getChild(1)->parseNestedContent(false, elog));
    EXPECT_TRUE(logHas(elog, "Invalid BER: an INTEGER has at least one content byte."));
}

TEST(Asn1Codec, EncoderRefusesBrokenPrimitives)
{
    // Long tag numbers in the identifier.
    Ref ctx(Asn1::newContextSpecificConstructed(31));
    EXPECT_EQ(encode(*ctx.p, false), "BF1F00");
    Ref ctx200(Asn1::newContextSpecificConstructed(200));
    EXPECT_EQ(encode(*ctx200.p, false), "BF814800");
    // Lengths: every width of the long form.
    for (uint32_t n : {127u, 128u, 255u, 256u, 65535u, 65536u}) {
        SCOPED_TRACE(n);
        Bytes content(n, 0x41);
        Ref o(Asn1::newOctetString(content.data(), n));
        DataBuffer out;
        LogNull log;
        ASSERT_TRUE(o->encodeToDer(out, false, log));
        std::string head = hex(out.getData(), out.getSize() - n);
        EXPECT_EQ(head, n < 128     ? "047F"
                        : n < 256   ? "0481" + hex(fromHex(n == 128 ? "80" : "FF"))
                        : n < 65536 ? (n == 256 ? "04820100" : "0482FFFF")
                                    : "0483010000");
    }
}

TEST(Asn1Codec, DepthIsBounded)
{
    for (bool lazy : {false, true}) {
        for (bool indefinite : {false, true}) {
            SCOPED_TRACE(std::to_string(lazy) + std::to_string(indefinite));
            // Nested SEQUENCEs around a NULL, far beyond the bound.
            const int depth = indefinite ? 100000 : 3000;
            Bytes b;
            if (indefinite) {
                for (int i = 0; i < depth; i++) {
                    b.push_back(0x30);
                    b.push_back(0x80);
                }
                b.push_back(0x05);
                b.push_back(0x00);
                for (int i = 0; i < depth; i++) {
                    b.push_back(0);
                    b.push_back(0);
                }
            } else {
                // Definite lengths, built inside out (headers collected in reverse).
                Bytes rev = {0x00, 0x05};
                for (int i = 0; i < depth; i++) {
                    size_t n = rev.size();
                    if (n < 128)
                        rev.push_back(static_cast<unsigned char>(n));
                    else {
                        rev.push_back(n & 0xFF);
                        rev.push_back((n >> 8) & 0xFF);
                        rev.push_back(0x82);
                    }
                    rev.push_back(0x30);
                }
                b.assign(rev.rbegin(), rev.rend());
            }
            _ovLogger log;
            uint32_t used = 0;
            Asn1 *a = lazy ? Asn1::decodeFirst(b.data(), static_cast<uint32_t>(b.size()), log)
                           : Asn1::DecodeToAsn(b.data(), static_cast<uint32_t>(b.size()), used, log);
            if (lazy && !indefinite) {
                // Lazy decoding touches one level; expanding level by level stays bounded too.
                ASSERT_NE(a, nullptr);
                Asn1 *n = a;
                for (int i = 0; i < 200 && n; i++) {
                    ASSERT_TRUE(n->parseNestedContent(false, log));
                    n = n->getChild(0);
                }
                EXPECT_TRUE(n != nullptr);
                EXPECT_TRUE(a->parseNestedContent(true, log));
                a->decRefCount();
                continue;
            }
            EXPECT_EQ(a, nullptr);
            EXPECT_TRUE(logHas(log, kAsnTooDeepMessage));
        }
    }
    // 64 levels decode and encode; one more is refused by the encoder.
    Ref top(Asn1::newSequence());
    Asn1 *cur = top.p;
    for (int i = 0; i < kAsnMaxDepth; i++) {
        Asn1 *s = Asn1::newSequence();
        ASSERT_TRUE(cur->appendPart(s));
        cur = s;
    }
    DataBuffer out;
    LogNull log;
    ASSERT_TRUE(top->encodeToDer(out, false, log));
    uint32_t used = 0;
    Ref again(Asn1::DecodeToAsn(out.getData(), out.getSize(), used, log));
    ASSERT_NE(again.p, nullptr);
    EXPECT_EQ(used, out.getSize());
    cur->appendPart(Asn1::newSequence());
    _ovLogger elog;
    DataBuffer out2;
    EXPECT_FALSE(top->encodeToDer(out2, false, elog));
    EXPECT_TRUE(logHas(elog, kAsnTooDeepMessage));
}

TEST(Asn1Codec, LazyNodeHoldsContentUntilAsked)
{
    Bytes in = fromHex("3007020101 30020500");
    LogNull log;
    Ref a(Asn1::decodeFirst(in.data(), static_cast<uint32_t>(in.size()), log));
    ASSERT_NE(a.p, nullptr);
    EXPECT_TRUE(a->hasUndecodedContent());
    EXPECT_EQ(a->numChildren(), 0);
    EXPECT_EQ(encode(*a.p, false), hex(in));
    ASSERT_TRUE(a->parseNestedContent(false, log));
    EXPECT_FALSE(a->hasUndecodedContent());
    ASSERT_EQ(a->numChildren(), 2);
    EXPECT_TRUE(a->getChild(1)->hasUndecodedContent());
    EXPECT_EQ(encode(*a.p, false), hex(in));
    EXPECT_TRUE(a->parseNestedContent(false, log));  // nothing left to decode
}

TEST(Asn1Codec, ContentReadWholeTellsOfBytesTheChildrenLeft)
{
    struct Case {
        const char *in;
        bool whole;  // the outer element's flag
        bool firstWhole;  // its first child's
    };
    const Case cases[] = {
        {"3006 020101 020101", true, true},
        {"3007 020101 020101 00", false, true},  // a stray byte after the last child
        {"3008 020101 020101 0000", false, true},  // end-of-contents inside a definite length
        {"3008 020101 020101 0500", true, true},  // a whole third child
        {"3005 020101 020201", false, true},  // a cut child
        {"3009 300402010100 020101", true, false},  // the stray byte is the child's
        {"3080 020101 0000", true, true},  // indefinite: ended by its marker
        {"3002 3000", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const Bytes in = fromHex(c.in);
        LogNull log;
        uint32_t used = 0;
        Ref eager(Asn1::DecodeToAsn(in.data(), static_cast<uint32_t>(in.size()), used, log));
        Ref lazy(Asn1::decodeFirst(in.data(), static_cast<uint32_t>(in.size()), log));
        ASSERT_NE(eager.p, nullptr);
        ASSERT_NE(lazy.p, nullptr);
        lazy->parseNestedContent(true, log);
        for (Asn1 *a : {eager.p, lazy.p}) {
            EXPECT_EQ(a->contentReadWhole(), c.whole);
            ASSERT_NE(a->getChild(0), nullptr);
            EXPECT_EQ(a->getChild(0)->contentReadWhole(), c.firstWhole);
        }
    }
}

TEST(Asn1Codec, SystemCertificatesRoundTripAndMatchThePeer)
{
    const auto &certs = systemCertificates();
    if (certs.empty())
        GTEST_SKIP() << "no certificates in /etc/ssl/certs (package ca-certificates)";
    std::vector<std::vector<std::string>> ours;
    Bytes all;
    size_t i = 0;
    for (auto &der : certs) {
        SCOPED_TRACE(i++);
        LogNull log;
        uint32_t used = 0;
        Ref eager(Asn1::DecodeToAsn(der.data(), static_cast<uint32_t>(der.size()), used, log));
        ASSERT_NE(eager.p, nullptr);
        EXPECT_EQ(used, der.size());
        EXPECT_EQ(encode(*eager.p, false), hex(der));
        Ref lazy(Asn1::decodeFirst(der.data(), static_cast<uint32_t>(der.size()), log));
        ASSERT_NE(lazy.p, nullptr);
        EXPECT_EQ(encode(*lazy.p, false), hex(der));
        ours.push_back(outlineOf(*eager.p));
        EXPECT_EQ(outlineOf(*lazy.p), ours.back());  // expanded level by level
        all.insert(all.end(), der.begin(), der.end());
    }
    if (!testsupport::haveProgram("openssl"))
        return;
    // One peer run over all certificates; its outline split at each top-level element.
    std::vector<std::vector<std::string>> theirs;
    for (auto &line : peerOutline(all)) {
        if (line.rfind("0 ", 0) == 0)
            theirs.emplace_back();
        ASSERT_FALSE(theirs.empty());
        theirs.back().push_back(line);
    }
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t k = 0; k < ours.size(); k++)
        EXPECT_EQ(ours[k], theirs[k]) << "certificate " << k;
}

TEST(Asn1Codec, PeerBuiltFixturesDecodeToWhatThePeerPrints)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not found";
    // Every universal type, long tag numbers of each class and long lengths, in one generated
    // structure.
    const std::vector<std::string> fields = {"BOOLEAN:TRUE",
                                             "INTEGER:-129",
                                             "INTEGER:0x0123456789ABCDEF0123",
                                             "ENUMERATED:3",
                                             "NULL",
                                             "OID:1.2.840.113549.1.1.11",
                                             "UTF8:hello",
                                             "PRINTABLESTRING:Abc 123",
                                             "IA5STRING:a@b.c",
                                             "T61STRING:t61",
                                             "VISIBLESTRING:vis",
                                             "NUMERICSTRING:123 45",
                                             "UTCTIME:240131120000Z",
                                             "GENERALIZEDTIME:20240131120000Z",
                                             "BMPSTRING:bmp",
                                             "UNIVERSALSTRING:u",
                                             "BITSTRING:A",
                                             "OCTETSTRING:oct",
                                             "IMPLICIT:1000C,INTEGER:5",
                                             "IMPLICIT:30A,NULL",
                                             "EXPLICIT:2097152P,INTEGER:7",
                                             "IMPLICIT:31U,NULL",
                                             "EXPLICIT:0,OID:2.5.4.3",
                                             "SET:s",
                                             "FORMAT:HEX,OCTETSTRING:" + std::string(2 * 70000, 'B')};
    std::string conf = "asn1=SEQUENCE:top\n[top]\n";
    for (size_t i = 0; i < fields.size(); i++)
        conf += "f" + std::to_string(i) + "=" + fields[i] + "\n";
    conf += "[s]\np=INTEGER:2\nq=INTEGER:1\n";
    testsupport::TempDir dir;
    auto confPath = dir.path() / "c.cnf";
    testsupport::writeFileBytes(confPath, conf.data(), conf.size());
    auto out = dir.path() / "c.der";
    ASSERT_EQ(testsupport::runCommand("openssl asn1parse -genconf " + confPath.string() + " -out " + out.string() +
                                      " >/dev/null")
                  .exitCode,
              0);
    std::vector<Bytes> fixtures = {testsupport::readFileBytes(out)};
    // BER forms the generator does not write: indefinite lengths, constructed strings, a
    // non-minimal long length.
    fixtures.push_back(fromHex("3080 2480 04024142 040143 0000 A080 0201FF 0000 0000"));
    fixtures.push_back(fromHex("3080 0C810268 69 2380 03020400 0301 00 0000 0000"));

    for (auto &der : fixtures) {
        SCOPED_TRACE(hex(der.data(), std::min<size_t>(der.size(), 40)));
        LogNull log;
        uint32_t used = 0;
        Ref a(Asn1::DecodeToAsn(der.data(), static_cast<uint32_t>(der.size()), used, log));
        ASSERT_NE(a.p, nullptr);
        EXPECT_EQ(used, der.size());
        auto theirs = peerOutline(der);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(outlineOf(*a.p), theirs);
        DataBuffer keep;
        ASSERT_TRUE(a->encodeToDer(keep, true, log));
        EXPECT_EQ(hex(keep), hex(der));
    }
}

TEST(Asn1Codec, PeerReadsWhatWeWrite)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not found";
    const unsigned char bytes[] = {0x80, 1, 2, 3, 4, 5, 6};
    Ref seq(Asn1::newSequence());
    Ref set(Asn1::newSet());
    set->appendPart(Asn1::newAsnString(kAsnTagPrintableString, "Hello"));
    set->appendPart(Asn1::newAsnString(kAsnTagUtf8String, "world"));
    Asn1 *ctx = Asn1::newContextSpecificConstructed(300);
    ctx->appendPart(Asn1::newInteger(-129));
    seq->appendPart(Asn1::newInteger(2147483647));
    seq->appendPart(Asn1::newUnsignedInteger(bytes, 7));
    seq->appendPart(Asn1::newOid("1.2.840.113549.1.1.11"));
    seq->appendPart(Asn1::newNull());
    seq->appendPart(Asn1::newBitString(bytes, 7));
    Bytes big(70000, 0x5A);
    seq->appendPart(Asn1::newOctetString(big.data(), static_cast<uint32_t>(big.size())));
    seq->appendPart(ctx);
    seq->appendPart(Asn1::newUtcTimeNow());
    set->incRefCount();
    seq->appendPart(set.p);
    DataBuffer out;
    LogNull log;
    ASSERT_TRUE(seq->encodeToDer(out, false, log));
    Bytes der(out.getData(), out.getData() + out.getSize());
    auto theirs = peerOutline(der);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(outlineOf(*seq.p), theirs);
    EXPECT_EQ(theirs.size(), 13u);
}
