// The wire parsers of the handshake messages: every length field is checked against its
// parent, each failure answers its own status, and the fields land where the engine reads them.
#include <gtest/gtest.h>

#include "doc/json/ClsJsonObject.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;
using S = TlsHsStatus;

namespace {

const Bytes kRandom = fill(32, 0x11);
const Bytes kHrrRandom = hx("CF21AD74E59A6111BE1D8C021E65B891C2A211167ABB8C5E079E09E2C8A8339C");

Bytes serverHello(const Bytes &random, const Bytes &sid, uint16_t suite, const Bytes &tail)
{
    return cat({hx("0303"), random, v8(sid), u16(suite), u8(0), tail});
}

TlsParseContext ctxFor(uint32_t minor, uint32_t kx = 0, bool tls13Allowed = true)
{
    TlsParseContext c;
    c.minor = minor;
    c.keyExchange = kx;
    c.tls13Allowed = tls13Allowed;
    return c;
}

}  // namespace

TEST(TlsParse, ServerHelloLengthsAndFields)
{
    const Bytes x25519Share = ext(tls::kExtKeyShare, cat({u16(29), v16(fill(32, 7))}));
    struct Case {
        const char *name;
        Bytes body;
        bool tls13Allowed;
        S want;
    } cases[] = {
        {"empty", {}, true, S::ServerHelloEmpty},
        {"33 bytes", cat({hx("0303"), fill(31, 1)}), true, S::ServerHelloShort1},
        {"exactly 34", cat({hx("0303"), kRandom}), true, S::ServerHelloShort2},
        {"session id runs past", cat({hx("0303"), kRandom, u8(5), fill(4, 0)}), true, S::ServerHelloShort3},
        {"session id over 32", serverHello(kRandom, fill(33, 2), 0x1301, {}), true, S::ServerHelloSessionIdTooLong},
        {"35 bytes, no suite", cat({hx("0303"), kRandom, u8(0)}), true, S::ServerHelloShort4},
        {"no extensions", serverHello(kRandom, {}, 0xc02f, {}), true, S::Ok},
        {"one stray byte", serverHello(kRandom, {}, 0xc02f, u8(0)), true, S::ServerHelloTooLong},
        {"two stray bytes", serverHello(kRandom, {}, 0xc02f, u16(0)), true, S::ServerHelloTooLong},
        {"extensions past the end", serverHello(kRandom, {}, 0xc02f, cat({u16(9), fill(4, 0)})), true,
         S::ServerHelloExtLenTooLong},
        {"extensions length 3", serverHello(kRandom, {}, 0xc02f, cat({u16(3), fill(3, 0)})), true,
         S::ServerHelloExtLenTooShort},
        {"one extension past the block", serverHello(kRandom, {}, 0xc02f, v16(cat({u16(23), u16(5), u8(0)}))), true,
         S::ServerHelloExtTooLong},
        {"bytes left in the block", serverHello(kRandom, {}, 0xc02f, v16(cat({ext(23, {}), u16(0xff01)}))), true,
         S::ServerHelloTooLong},
        {"bytes after the block", serverHello(kRandom, {}, 0xc02f, cat({v16(ext(23, {})), u8(1)})), true,
         S::ServerHelloTooLong},
        {"key share of an unknown group",
         serverHello(kRandom, {}, 0x1301, v16(ext(tls::kExtKeyShare, cat({u16(22), v16(fill(32, 7))})))), true,
         S::KeyShareInvalid},
        {"key share past its data",
         serverHello(kRandom, {}, 0x1301, v16(ext(tls::kExtKeyShare, cat({u16(29), u16(33), fill(32, 7)})))), true,
         S::KeyShareMalformed},
        {"key share without key length", serverHello(kRandom, {}, 0x1301, v16(ext(tls::kExtKeyShare, u16(29)))), true,
         S::KeyShareMalformed},
        {"bytes after the key share",
         serverHello(kRandom, {}, 0x1301, v16(ext(tls::kExtKeyShare, cat({u16(29), v16(fill(32, 7)), u8(0)})))), true,
         S::KeyShareMalformed},
        {"one-byte supported_versions", serverHello(kRandom, {}, 0x1301, v16(ext(tls::kExtSupportedVersions, u8(3)))),
         true, S::ServerHelloSupportedVersions},
        {"x25519 share", serverHello(kRandom, {}, 0x1301, v16(x25519Share)), true, S::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref<TlsServerHello> sh;
        _ovLogger log;
        EXPECT_EQ(sh->parse(cur(c.body), ctxFor(3, 0, c.tls13Allowed), log), c.want);
        // What does not parse is a decode error; a value we did not offer, an illegal parameter.
        if (c.want == S::KeyShareInvalid || c.want == S::ServerHelloSessionIdTooLong) {
            EXPECT_EQ(tlsHsStatusAlert(c.want), tls::kAlertIllegalParameter);
        } else if (c.want != S::Ok) {
            EXPECT_EQ(tlsHsStatusAlert(c.want), tls::kAlertDecodeError);
        }
    }
}

TEST(TlsParse, ServerHelloExtensionsFillTheMessage)
{
    const Bytes tail = v16(cat({
        ext(tls::kExtSupportedVersions, hx("0304")),
        ext(tls::kExtKeyShare, cat({u16(23), v16(fill(65, 4))})),
        ext(tls::kExtExtendedMasterSecret, {}),
        ext(tls::kExtStatusRequest, {}),
        ext(tls::kExtSignatureAlgorithms, {}),
        ext(tls::kExtRenegotiationInfo, v8(fill(24, 9))),
        ext(0x1234, fill(3, 0)),  // unknown: skipped
    }));
    Ref<TlsServerHello> sh;
    _ovLogger log;
    ASSERT_EQ(sh->parse(cur(serverHello(kRandom, fill(32, 5), 0x1302, tail)), ctxFor(3), log), S::Ok);
    EXPECT_EQ(sh->m_major, 3u);
    EXPECT_EQ(sh->m_minor, 4u);  // supported_versions wins over the legacy 03 03
    EXPECT_EQ(sh->m_cipherSuite, 0x1302u);
    EXPECT_EQ(bytesOf(sh->m_random), kRandom);
    EXPECT_EQ(bytesOf(sh->m_sessionId), fill(32, 5));
    EXPECT_TRUE(sh->m_extendedMasterSecret && sh->m_statusRequest && sh->m_signatureAlgorithms);
    EXPECT_TRUE(sh->m_renegotiationInfo);
    EXPECT_EQ(bytesOf(sh->m_renegotiatedConnection), fill(24, 9));
    EXPECT_EQ(sh->m_keyShareGroup, 23u);
    EXPECT_EQ(bytesOf(sh->m_keyShareData), fill(65, 4));
    EXPECT_FALSE(sh->m_isHelloRetryRequest);

    // A renegotiation_info whose inner length disagrees is kept as present, without data.
    Ref<TlsServerHello> bad;
    const Bytes badTail = v16(ext(tls::kExtRenegotiationInfo, cat({u8(5), fill(2, 0)})));
    ASSERT_EQ(bad->parse(cur(serverHello(kRandom, {}, 0xc02f, badTail)), ctxFor(3), log), S::Ok);
    EXPECT_TRUE(bad->m_renegotiationInfo);
    EXPECT_EQ(bad->m_renegotiatedConnection.getSize(), 0u);
    EXPECT_TRUE(has(log, "Error in renegotiate extension data."));
}

TEST(TlsParse, HelloRetryRequestOnlyWhileTls13IsAllowed)
{
    const Bytes tail = v16(cat({ext(tls::kExtSupportedVersions, hx("0304")), ext(tls::kExtKeyShare, u16(24))}));
    const Bytes body = serverHello(kHrrRandom, {}, 0x1301, tail);
    Ref<TlsServerHello> hrr;
    _ovLogger log;
    ASSERT_EQ(hrr->parse(cur(body), ctxFor(3, 0, true), log), S::Ok);
    EXPECT_TRUE(hrr->m_isHelloRetryRequest);
    EXPECT_EQ(hrr->m_keyShareGroup, 24u);
    EXPECT_EQ(hrr->m_keyShareData.getSize(), 0u);

    // Without TLS 1.3 the same random is an ordinary one, and a group-only key share is short.
    Ref<TlsServerHello> plain;
    EXPECT_EQ(plain->parse(cur(body), ctxFor(3, 0, false), log), S::KeyShareMalformed);
    EXPECT_FALSE(plain->m_isHelloRetryRequest);

    // The downgrade marker is only logged.
    Bytes marked = kRandom;
    const Bytes marker = hx("444F574E47524400");
    std::copy(marker.begin(), marker.end(), marked.begin() + 24);
    Ref<TlsServerHello> down;
    _ovLogger downLog;
    EXPECT_EQ(down->parse(cur(serverHello(marked, {}, 0x002f, {})), ctxFor(3), downLog), S::Ok);
    EXPECT_TRUE(has(downLog, "TLS 1.3 server is negotiating TLS 1.1 or below..."));
}

TEST(TlsParse, CertificateLists)
{
    const Bytes c1 = fill(40, 0x30), c2 = fill(300, 0x31);
    struct Case {
        const char *name;
        uint32_t minor;
        Bytes body;
        S want;
        size_t certs;
    } cases[] = {
        {"two certificates", 3, v24(cat({v24(c1), v24(c2)})), S::Ok, 2},
        {"empty list", 3, v24({}), S::Ok, 0},
        {"TLS 1.3 with context and extensions", 4,
         cat({v8(hx("aabb")), v24(cat({v24(c1), v16(ext(5, fill(3, 1))), v24(c2), v16({})}))}), S::Ok, 2},
        {"too short", 3, hx("0000"), S::CertificateEmpty, 0},
        {"TLS 1.3 too short", 4, hx("000000"), S::CertificateEmpty, 0},
        {"TLS 1.3 context past the end", 4, cat({u8(9), hx("000000")}), S::CertificateContext, 0},
        {"total length one short", 3, cat({u24(c1.size() + 2), v24(c1)}), S::CertificateTotalLen, 0},
        {"entry header cut", 3, v24(cat({v24(c1), hx("0000")})), S::CertificateShort1, 1},
        {"entry past the list", 3, v24(cat({u24(50), c1})), S::CertificateShort2, 0},
        {"empty entry", 3, v24(v24({})), S::CertificateEmptyDer, 0},
        {"TLS 1.3 extensions length missing", 4, cat({v8({}), v24(cat({v24(c1), u8(0)}))}), S::CertificateShort3, 1},
        {"TLS 1.3 extensions past the end", 4, cat({v8({}), v24(cat({v24(c1), u16(4), u8(0)}))}), S::CertificateShort4,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref<TlsCertificates> m;
        _ovLogger log;
        EXPECT_EQ(m->parse(cur(c.body), ctxFor(c.minor), log), c.want);
        EXPECT_EQ(m->numCerts(), c.certs);
    }
    Ref<TlsCertificates> m;
    _ovLogger log;
    ASSERT_EQ(m->parse(cur(cases[2].body), ctxFor(4), log), S::Ok);
    EXPECT_EQ(bytesOf(*m->certDerAt(1)), c2);
    EXPECT_EQ(bytesOf(m->m_requestContext), hx("aabb"));
    EXPECT_EQ(m->certDerAt(2), nullptr);
}

TEST(TlsParse, ServerKeyExchange)
{
    const Bytes dhParams = cat({v16(fill(256, 0xf1)), v16(hx("02")), v16(fill(256, 0x55))});
    const Bytes ecParams = cat({u8(3), u16(29), v8(fill(32, 0x66))});
    const Bytes sig = fill(70, 0x5a);
    struct Case {
        const char *name;
        uint32_t minor, kx;
        Bytes body;
        S want;
    } cases[] = {
        {"DHE TLS 1.2", 3, tls::kKxDheRsa, cat({dhParams, hx("0401"), v16(sig)}), S::Ok},
        {"DHE TLS 1.0", 1, tls::kKxDheRsa, cat({dhParams, v16(sig)}), S::Ok},
        {"DHE extra byte after the signature", 3, tls::kKxDheRsa, cat({dhParams, hx("0401"), v16(sig), u8(0)}),
         S::SkeSignatureLength},
        {"DHE g past the end", 3, tls::kKxDheRsa, cat({v16(fill(4, 1)), u16(9), u8(2)}), S::SkeTooShort},
        {"ECDHE TLS 1.2", 3, tls::kKxEcdheRsa, cat({ecParams, hx("0403"), v16(sig)}), S::Ok},
        {"ECDHE secp256k1", 3, tls::kKxEcdheEcdsa, cat({u8(3), u16(22), v8(fill(65, 4)), hx("0403"), v16(sig)}),
         S::SkeNamedCurve},
        {"ECDHE explicit curve", 3, tls::kKxEcdheRsa, cat({u8(1), u16(23), v8(fill(65, 4))}), S::SkeCurveType},
        {"ECDHE point past the end", 3, tls::kKxEcdheRsa, cat({u8(3), u16(23), u8(65), fill(10, 4)}), S::SkeTooShort},
        {"ECDHE signature short", 3, tls::kKxEcdheRsa, cat({ecParams, hx("0403"), u16(71), sig}),
         S::SkeEcdheSignatureLength},
        {"RSA key exchange", 3, tls::kKxRsa, cat({ecParams, v16(sig)}), S::SkeUnexpected},
        {"two bytes", 3, tls::kKxEcdheRsa, hx("0300"), S::SkeInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref<TlsServerKeyExchange> m;
        _ovLogger log;
        ASSERT_EQ(m->parse(cur(c.body), ctxFor(c.minor, c.kx), log), c.want);
        if (c.want != S::Ok)
            continue;
        EXPECT_EQ(bytesOf(m->m_signature), sig);
        const bool ec = c.kx == tls::kKxEcdheRsa;
        EXPECT_EQ(bytesOf(m->m_params), ec ? ecParams : dhParams);
        EXPECT_EQ(m->m_isEcdhe, ec);
        EXPECT_EQ(m->m_hashAlg, c.minor == 3 ? 4u : 0u);
    }
    Ref<TlsServerKeyExchange> ec;
    _ovLogger log;
    ASSERT_EQ(ec->parse(cur(cat({ecParams, hx("0403"), v16(sig)})), ctxFor(3, tls::kKxEcdheEcdsa), log), S::Ok);
    EXPECT_EQ(ec->m_namedCurve, 29u);
    EXPECT_EQ(Bytes(ec->m_ecPoint, ec->m_ecPoint + ec->m_ecPointLength), fill(32, 0x66));
    Ref<TlsServerKeyExchange> dh;
    ASSERT_EQ(dh->parse(cur(cat({dhParams, hx("0401"), v16(sig)})), ctxFor(3, tls::kKxDheRsa), log), S::Ok);
    EXPECT_EQ(dh->m_dhYs.getSize(), 256u);
    EXPECT_EQ(bytesOf(dh->m_dhG), hx("02"));
}

TEST(TlsParse, CertificateRequest)
{
    // A Name of one common name: SEQUENCE { SET { SEQUENCE { 2.5.4.3, UTF8String } } }.
    auto nameDer = [](const std::string &cn) {
        const Bytes atv = cat({hx("0603550403"), u8(0x0c), u8(cn.size()), Bytes(cn.begin(), cn.end())});
        const Bytes set = cat({u8(0x30), u8(atv.size()), atv});
        const Bytes rdn = cat({u8(0x31), u8(set.size()), set});
        return cat({u8(0x30), u8(rdn.size()), rdn});
    };
    const Bytes dn1 = nameDer("Orvane Root CA"), dn2 = nameDer("Second");
    const Bytes caList = v16(cat({v16(dn1), v16(dn2)}));
    struct Case {
        const char *name;
        uint32_t minor;
        Bytes body;
        S want;
        uint32_t loc;
        uint32_t caNames;
    } cases[] = {
        {"TLS 1.2", 3, cat({v8(hx("0140")), v16(hx("0401 0403 0201")), caList}), S::Ok, 0, 2},
        {"TLS 1.0", 1, cat({v8(hx("01")), caList}), S::Ok, 0, 2},
        {"CA list one byte short", 3,
         cat({v8(hx("01")), v16(hx("0401")), u16(dn1.size() + 2 + 8 - 1), v16(dn1), v16(fill(6, 1))}),
         S::CertRequestTooShort, 3, 0},
        {"CA entry that is not a Name", 3, cat({v8(hx("01")), v16(hx("0401")), v16(cat({v16(dn1), v16(fill(7, 0x31))}))}),
         S::CertRequestInvalidDn, 0, 1},
        {"TLS 1.3 CA entry that is not a Name", 4,
         cat({v8({}), v16(ext(tls::kExtCertificateAuthorities, v16(cat({v16(dn1), v16(hx("3000ff"))}))))}), S::Ok, 0,
         1},
        {"types run to the end", 1, cat({u8(4), hx("010240")}), S::CertRequestTooShort, 1, 0},
        {"one byte after the types", 1, cat({v8(hx("01")), u8(0)}), S::CertRequestTooShort, 22, 0},
        {"signature list as long as the rest", 3, cat({v8(hx("01")), u16(4), hx("0401"), u16(0)}),
         S::CertRequestTooShort, 23, 0},
        {"odd signature list", 3, cat({v8(hx("01")), v16(hx("040102")), v16({})}), S::CertRequestTooShort, 23, 0},
        {"DN past the list", 1, cat({v8(hx("01")), v16(cat({u16(9), fill(3, 0)}))}), S::CertRequestTooShort, 5, 0},
        {"two bytes", 3, hx("0101"), S::CertRequestInvalid, 0, 0},
        {"TLS 1.3 CA names then another extension", 4,
         cat({v8(hx("77")), v16(cat({ext(tls::kExtCertificateAuthorities, caList), ext(13, v16(hx("0804")))}))}),
         S::Ok, 0, 2},
        {"TLS 1.3 extension past the block", 4, cat({v8({}), v16(cat({u16(13), u16(9), u8(0)}))}),
         S::CertRequestExtTooLong, 0, 0},
        {"TLS 1.3 block of 3 bytes", 4, cat({v8({}), v16(hx("000d00"))}), S::CertRequestExtLenTooShort, 0, 0},
        {"TLS 1.3 context past the end", 4, cat({u8(9), hx("0000")}), S::CertRequestTooShort, 111, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref<TlsCertificateRequest> m;
        _ovLogger log;
        EXPECT_EQ(m->parse(cur(c.body), ctxFor(c.minor), log), c.want);
        EXPECT_EQ(m->m_tooShortLoc, c.loc);
        EXPECT_EQ(m->numCaNames(), c.caNames);
    }
    Ref<TlsCertificateRequest> m;
    _ovLogger log;
    ASSERT_EQ(m->parse(cur(cases[0].body), ctxFor(3), log), S::Ok);
    EXPECT_EQ(m->m_numCertTypes, 2u);
    EXPECT_EQ(m->m_certTypes[1], 64u);
    ASSERT_EQ(m->m_numSigAlgs, 3u);
    EXPECT_EQ(m->m_hashAlgs[2], 2u);
    EXPECT_EQ(m->m_sigAlgs[1], 3u);
    EXPECT_EQ(bytesOf(*m->caNameDerAt(1)), dn2);
    EXPECT_EQ(m->caNameTextAt(0), "CN=Orvane Root CA");
    EXPECT_EQ(m->caNameTextAt(1), "CN=Second");
    EXPECT_EQ(m->caNameTextAt(2), "");

    // The request as the log's JSON record holds it: types, pairs and CA names by index.
    Ref<TlsCertificateRequest> rec;
    LogNull json;
    orvane::StringBuffer path("certificateRequest");
    TlsParseContext pc = ctxFor(3);
    pc.jsonPath = &path;
    ASSERT_EQ(rec->parse(cur(cases[0].body), pc, json), S::Ok);
    ASSERT_NE(json.m_lastJson, nullptr);
    XString recorded;
    json.m_lastJson->getAsText(recorded);
    EXPECT_EQ(std::string(recorded.getUtf8()),
              R"({"certificateRequest":{"allowedCertTypes":["RSA Sign","ECDSA Sign"],"serverSupportedSigAlgs":)"
              R"(["rsa,sha256","ecdsa,sha256","rsa,sha1"],"acceptableCertAuthDNs":["CN=Orvane Root CA","CN=Second"]}})");
}

TEST(TlsParse, SmallMessages)
{
    _ovLogger log;
    struct VerifyCase {
        const char *name;
        uint32_t minor;
        Bytes body;
        S want;
        size_t sigLen;
    } verify[] = {
        {"TLS 1.2 empty signature", 3, hx("04010000"), S::Ok, 0},
        {"TLS 1.3", 4, cat({hx("0804"), v16(fill(256, 1))}), S::Ok, 256},
        {"TLS 1.2 three bytes", 3, hx("040100"), S::CertVerifyShort, 0},
        {"TLS 1.2 length off by one", 3, cat({hx("0401"), u16(5), fill(4, 1)}), S::CertVerifySignatureLength, 0},
        {"TLS 1.0", 1, v16(fill(128, 2)), S::Ok, 128},
        {"TLS 1.0 length off", 1, cat({u16(3), fill(4, 2)}), S::CertVerifySignatureLengthOld, 0},
        {"empty", 3, {}, S::CertVerifyEmpty, 0},
    };
    for (const VerifyCase &c : verify) {
        SCOPED_TRACE(c.name);
        Ref<TlsCertificateVerify> m;
        EXPECT_EQ(m->parse(cur(c.body), ctxFor(c.minor), log), c.want);
        EXPECT_EQ(m->m_signature.getSize(), c.sigLen);
    }

    struct KxCase {
        const char *name;
        uint32_t minor, kx;
        Bytes body;
        S want;
        Bytes keys;
    } kx[] = {
        {"SSL 3.0: the whole body", 0, tls::kKxRsa, fill(64, 3), S::Ok, fill(64, 3)},
        {"ECDHE: one-byte length", 3, tls::kKxEcdheRsa, v8(fill(32, 4)), S::Ok, fill(32, 4)},
        {"RSA: two-byte length", 3, tls::kKxRsa, v16(fill(256, 5)), S::Ok, fill(256, 5)},
        {"length disagrees", 3, tls::kKxRsa, cat({u16(10), fill(12, 5)}), S::ClientKeyExchangeLength, {}},
        {"one byte", 3, tls::kKxRsa, u8(0), S::ClientKeyExchangeShort, {}},
    };
    for (const KxCase &c : kx) {
        SCOPED_TRACE(c.name);
        Ref<TlsClientKeyExchange> m;
        EXPECT_EQ(m->parse(cur(c.body), ctxFor(c.minor, c.kx), log), c.want);
        EXPECT_EQ(bytesOf(m->m_exchangeKeys), c.keys);
    }

    Ref<TlsFinished> fin;
    EXPECT_EQ(fin->parse(cur(fill(65, 1)), log), S::FinishedTooLong);
    EXPECT_EQ(fin->parse(cur({}), log), S::FinishedEmpty);
    ASSERT_EQ(fin->parse(cur(fill(12, 7)), log), S::Ok);
    EXPECT_EQ(Bytes(fin->m_verifyData, fin->m_verifyData + fin->m_verifyDataLen), fill(12, 7));

    EXPECT_EQ(checkNewSessionTicket(cur(u8(1))), S::NewSessionTicketInvalid);
    EXPECT_EQ(checkNewSessionTicket(cur(cat({u16(5), fill(4, 0)}))), S::NewSessionTicketIncomplete);
    EXPECT_EQ(checkNewSessionTicket(cur(cat({u16(2), fill(9, 0)}))), S::Ok);
    EXPECT_EQ(checkEncryptedExtensions(cur(v16(ext(0, {})))), S::Ok);
    EXPECT_EQ(checkEncryptedExtensions(cur(cat({u16(8), ext(0, {})}))), S::EncryptedExtensionsIncomplete);
    uint32_t statusType = 0;
    EXPECT_EQ(checkCertificateStatus(cur(hx("0100")), statusType), S::CertificateStatusInvalid);
    EXPECT_EQ(checkCertificateStatus(cur(cat({u8(2), v24(fill(5, 0))})), statusType), S::CertificateStatusType);
    EXPECT_EQ(statusType, 2u);
    EXPECT_EQ(checkCertificateStatus(cur(cat({u8(1), v24(fill(5, 0))})), statusType), S::Ok);
}

TEST(TlsParse, ClientHelloAsTheServerReadsIt)
{
    const Bytes head = cat({hx("0303"), kRandom});
    const Bytes suites = v16(hx("c02f 009c 00ff"));
    struct Case {
        const char *name;
        Bytes body;
        S want;
    } cases[] = {
        {"empty", {}, S::ClientHelloEmpty},
        {"33 bytes", fill(33, 3), S::ClientHelloShort1},
        {"exactly 34", head, S::ClientHelloShort2},
        {"session id past the end", cat({head, u8(4), fill(3, 0)}), S::ClientHelloShort3},
        {"session id over 32", cat({head, v8(fill(33, 0)), suites, v8(u8(0))}), S::ClientHelloShort3},
        {"no suite length", cat({head, v8({}), u8(0)}), S::ClientHelloShort4},
        {"suite list past the end", cat({head, v8({}), u16(8), fill(4, 0)}), S::ClientHelloShort5},
        {"odd suite list", cat({head, v8({}), v16(fill(3, 0)), v8(u8(0))}), S::ClientHelloShort5},
        {"ends after the suites", cat({head, v8({}), suites}), S::ClientHelloShort6},
        {"extensions length 0 and nothing else", cat({head, v8({}), suites, v8(u8(0)), u16(0)}), S::Ok},
        {"extensions past the end", cat({head, v8({}), suites, v8(u8(0)), u16(40), fill(4, 0)}),
         S::ClientHelloExtLenTooLong},
        {"extensions length 3", cat({head, v8({}), suites, v8(u8(0)), u16(3), fill(3, 0)}),
         S::ClientHelloExtLenTooShort},
        {"one extension past the block", cat({head, v8({}), suites, v8(u8(0)), v16(cat({u16(5), u16(3), u8(0)}))}),
         S::ClientHelloExtTooLong},
        {"supported_versions of an odd length", cat({head, v8({}), suites, v8(u8(0)), v16(ext(43, v8(hx("0304 03"))))}),
         S::ClientHelloSupportedVersions},
        {"supported_versions with a byte after its list",
         cat({head, v8({}), suites, v8(u8(0)), v16(ext(43, cat({v8(hx("0304")), u8(0)})))}),
         S::ClientHelloSupportedVersions},
        {"empty supported_versions", cat({head, v8({}), suites, v8(u8(0)), v16(ext(43, v8({})))}),
         S::ClientHelloSupportedVersions},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref<TlsClientHello> m;
        _ovLogger log;
        EXPECT_EQ(m->parse(cur(c.body), log), c.want);
        // A hello that does not parse is a decode error.
        if (c.want != S::Ok) {
            EXPECT_EQ(tlsHsStatusAlert(c.want), tls::kAlertDecodeError);
        }
    }

    const Bytes exts = v16(cat({
        ext(tls::kExtSupportedGroups, v16(hx("001d 0017 0016 0019"))),
        ext(tls::kExtStatusRequest, hx("0100000000")),
        ext(tls::kExtSignatureAlgorithms, v16(hx("0401"))),
        ext(tls::kExtRenegotiationInfo, v8(fill(12, 8))),
        ext(tls::kExtSupportedVersions, v8(hx("0304 0303 7f1c"))),
    }));
    Ref<TlsClientHello> m;
    _ovLogger log;
    ASSERT_EQ(m->parse(cur(cat({head, v8(fill(32, 6)), v16(hx("c02f 009c 00ff 5600")), v8(hx("0100")), exts})), log),
              S::Ok);
    EXPECT_TRUE(m->m_hasSupportedVersions);
    EXPECT_EQ(m->m_supportedVersions, (std::vector<uint16_t>{0x0304, 0x0303, 0x7f1c}));
    EXPECT_TRUE(m->m_hasFallbackScsv);
    EXPECT_TRUE(m->m_supportsSecp256r1 && m->m_supportsSecp521r1 && m->m_supportsSecp256k1);
    EXPECT_FALSE(m->m_supportsSecp384r1);
    EXPECT_TRUE(m->m_statusRequest && m->m_hasSignatureAlgorithms && m->m_hasRenegotiationInfo);
    EXPECT_TRUE(m->m_hasRenegotiationScsv);
    EXPECT_EQ(bytesOf(m->m_renegotiatedConnection), fill(12, 8));
    EXPECT_EQ(bytesOf(m->m_cipherSuites), hx("c02f009c00ff5600"));
    EXPECT_EQ(bytesOf(m->m_compressionMethods), hx("0100"));
    EXPECT_EQ(m->m_extensionTypes.size(), 5u);
    EXPECT_TRUE(has(log, "Client sent TLS_EMPTY_RENEGOTIATION_INFO_SCSV"));
}
