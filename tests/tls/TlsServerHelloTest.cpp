// The server's answer to a ClientHello without a socket: the version under each "tlsProtocol"
// setting, the suite in the server's order (table walk and "AllowedCiphers" list), the key-type,
// curve and version filters, the compression check and the ServerHello bytes with their extensions.
#include <gtest/gtest.h>

#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "pk/EccCurve.h"
#include "pki/CertChain.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "tls/TlsAlert.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerPeer.h"
#include "tls/TlsServerSuites.h"
#include "tls/TlsSuiteTable.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;
using V = TlsServerVersionResult;

namespace {

Bytes suiteList(std::initializer_list<uint16_t> ids)
{
    Bytes out;
    for (uint16_t id : ids)
        out.insert(out.end(), {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)});
    return out;
}

Bytes helloBody(uint16_t version, std::initializer_list<uint16_t> suites, const Bytes &extensions = {},
                const Bytes &compression = {0})
{
    Bytes body = cat({u16(version), fill(32, 0x5a), v8({}), v16(suiteList(suites)), v8(compression)});
    if (!extensions.empty())
        body = cat({body, v16(extensions)});
    return body;
}

// A group clients name that the server has no key exchange for (x25519 is the other).
enum : uint16_t { kGroupX448 = 30 };

// supported_groups naming the given groups.
Bytes groups(std::initializer_list<uint16_t> ids) { return ext(tls::kExtSupportedGroups, v16(suiteList(ids))); }

// One engine acting as a server for one ClientHello.
struct Server {
    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params{nullptr};
    _ovLogger log;
    _clsTls settings;
    uint8_t helloAlert = 0;  // what a failed ServerHello calls for

    explicit Server(uint32_t protocolCode = 0, const char *allowedCiphers = "")
    {
        settings.m_tlsProtocol = protocolCode;
        settings.m_allowedCiphers.setFromUtf8(allowedCiphers);
        log.m_verbose = true;  // alerts are logged
        e.setProtocolLimits(protocolCode, log);
        e.ensureSecurityParams(log);
    }
    // Queues and reads the hello, then chooses the version and builds the ServerHello.
    bool answer(const Bytes &body)
    {
        return e.processHandshakeMessage(tls::kHsClientHello, body.data(), static_cast<uint32_t>(body.size()), ep,
                                         params, log) &&
               e.svrReadClientHello(true, ep, 0, params, log) && e.svrChooseProtocolVersion(ep, params, log) &&
               e.buildServerHello(settings, log, &helloAlert);
    }
    uint32_t chosen() { return e.serverHello() ? e.serverHello()->m_cipherSuite : 0; }
    // The alert sent, as the verbose log names it (an unnamed one by its number).
    bool sentAlert(uint8_t description)
    {
        const char *name = tlsAlertName(description);
        return has(log, std::string("descrip: ") + (name ? name : std::to_string(description)));
    }
};

TEST(TlsServerHello, VersionUnderEachSetting)
{
    using Versions = std::vector<uint16_t>;
    struct Case {
        uint32_t code;
        uint32_t clientMinor;
        V want;
        uint32_t minor;
        Versions supported = {};  // supported_versions; empty: none sent
        bool scsv = false;
    } cases[] = {
        {30, 3, V::Ok, 0},          {31, 0, V::ClientTooLow, 0}, {31, 3, V::Ok, 1},
        {32, 1, V::ClientTooLow, 0}, {33, 3, V::Ok, 3},          {33, 4, V::Ok, 3},
        {33, 2, V::ClientTooLow, 0}, {0, 4, V::Ok, 3},          {331, 0, V::ClientTooLow, 0},
        {331, 2, V::Ok, 2},         {333, 2, V::ClientTooLow, 0}, {333, 4, V::Ok, 3},
        // SSL 3.0 only when a setting names it.
        {0, 0, V::ClientTooLow, 0}, {12345, 0, V::ClientTooLow, 0}, {330, 0, V::Ok, 0}, {330, 3, V::Ok, 3},
        // The upper bound holds: "TLS 1.0 or lower" and "TLS 1.1 or lower" never answer TLS 1.2.
        {100, 3, V::Ok, 1},         {100, 0, V::Ok, 0},          {111, 3, V::Ok, 2},
        {111, 0, V::ClientTooLow, 0}, {112, 4, V::Ok, 3},
        // TLS 1.3 is not spoken by the server: such a setting cannot be met.
        {34, 4, V::CannotMeet, 0},  {334, 4, V::CannotMeet, 0},
        // supported_versions decides over client_version.
        {0, 3, V::NoCommonVersion, 0, {0x0304}},
        {0, 3, V::Ok, 3, {0x0304, 0x0303}},
        {0, 1, V::Ok, 3, {0x0303, 0x0302}},
        {0, 3, V::Ok, 2, {0x7f1c, 0x0302, 0x0301}},
        {333, 3, V::ClientTooLow, 0, {0x0302, 0x0301}},
        {32, 3, V::Ok, 2, {0x0303, 0x0302}},
        {32, 3, V::NoCommonVersion, 0, {0x0304, 0x0303}},
        // TLS_FALLBACK_SCSV below the best the setting allows is refused; at it, accepted.
        {0, 2, V::InappropriateFallback, 0, {}, true},
        {0, 3, V::Ok, 3, {}, true},
        {111, 2, V::Ok, 2, {}, true},
        {0, 3, V::InappropriateFallback, 0, {0x0302}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " client 3." << c.clientMinor << " listed "
                                        << c.supported.size() << " scsv " << c.scsv);
        const TlsProtocolCode &row = tlsProtocolCode(c.code);
        TlsServerVersionLimits limits;
        limits.reqMinor = row.offeredMinor;
        limits.lowestMinor = row.lowestMinor;
        limits.highestMinor = row.highestMinor;
        limits.exact = row.exact;
        TlsClientVersionOffer offer;
        offer.minor = c.clientMinor;
        offer.supported = c.supported.empty() ? nullptr : &c.supported;
        offer.fallbackScsv = c.scsv;
        uint32_t minor = 99;
        EXPECT_EQ(chooseServerVersion(offer, limits, minor), c.want);
        if (c.want == V::Ok) {
            EXPECT_EQ(minor, c.minor);
        }
    }
    uint32_t minor = 0;
    TlsClientVersionOffer offer;
    offer.major = 2;
    EXPECT_EQ(chooseServerVersion(offer, TlsServerVersionLimits(), minor), V::BadMajor);
    offer.major = 4;
    EXPECT_EQ(chooseServerVersion(offer, TlsServerVersionLimits(), minor), V::BadMajor);
}

TEST(TlsServerHello, VersionFailuresSendTheirAlert)
{
    const Bytes tls13Only = ext(tls::kExtSupportedVersions, v8(hx("0304")));
    const struct {
        const char *name;
        uint32_t code;
        Bytes hello;
        const char *text;
        uint8_t alert;
    } cases[] = {
        {"below the setting", 33, helloBody(0x0302, {0x002f}),
         "Server requires higher TLS version than what client can accept.", tls::kAlertProtocolVersion},
        {"SSL 3.0 under the default", 0, helloBody(0x0300, {0x002f}),
         "Server requires higher TLS version than what client can accept.", tls::kAlertProtocolVersion},
        {"setting of TLS 1.3", 34, helloBody(0x0303, {0x1301, 0x002f}),
         "The server cannot negotiate the TLS version its setting requires.", tls::kAlertProtocolVersion},
        {"major 2", 0, helloBody(0x0203, {0x002f}), "Unexpected SSL/TLS major version number.",
         tls::kAlertHandshakeFailure},
        {"TLS 1.3 alone", 0, helloBody(0x0303, {0x1301, 0x002f}, tls13Only),
         "The client supports no TLS version this server speaks.", tls::kAlertProtocolVersion},
        {"fallback", 0, helloBody(0x0302, {0x002f, tls::kFallbackScsv}),
         "The client signalled a fallback to a version below the server's highest.",
         tls::kAlertInappropriateFallback},
        {"bad supported_versions", 0, helloBody(0x0303, {0x002f}, ext(tls::kExtSupportedVersions, hx("03 0304"))),
         "Invalid supported_versions extension.", tls::kAlertDecodeError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Server s(c.code);
        EXPECT_FALSE(s.answer(c.hello));
        EXPECT_TRUE(has(s.log, c.text)) << testsupport::logText(s.log);
        EXPECT_TRUE(s.sentAlert(c.alert)) << testsupport::logText(s.log);
    }
}

// The suite the server chose for a hello it answered (ok), or its refusal when want is 0: nothing
// in common is the client's doing, so handshake_failure.
void expectChosen(Server &s, bool ok, uint32_t want)
{
    EXPECT_EQ(ok, want != 0) << testsupport::logText(s.log);
    EXPECT_EQ(s.chosen(), want);
    if (want) {
        EXPECT_EQ(s.e.currentSuite().id, want);
    } else {
        EXPECT_TRUE(has(s.log, "Unable to select suitable cipher suite."));
        EXPECT_EQ(s.helloAlert, tls::kAlertHandshakeFailure);
    }
}

TEST(TlsServerHello, SuiteInTheServersOrder)
{
    struct Case {
        const char *name;
        const char *allowed;
        uint16_t version;
        std::initializer_list<uint16_t> offered;
        uint32_t want;  // 0: no suite fits
    } cases[] = {
        // The server's order wins over the client's: AEAD rows first, each group in table order.
        {"AEAD before CBC", "", 0x0303, {0x002f, 0x009c, 0xc02f}, 0xc02f},
        {"ChaCha20 before CBC", "", 0x0303, {0xc013, 0xcca8}, 0xcca8},
        {"ECDHE CBC before RSA", "", 0x0303, {0x002f, 0xc013}, 0xc013},
        // The default list serves no weak suite; naming one serves it.
        {"default skips 3DES, RC4 and DES", "", 0x0303, {0x000a, 0x0005, 0x0004, 0x0009, 0xc011}, 0},
        {"3DES when named", "3DES", 0x0303, {0x000a, 0x002f}, 0x000a},
        {"TLS 1.3 suites never", "", 0x0304, {0x1301, 0x1302, 0xc030}, 0xc030},
        // AEAD and SHA-256 MACs exist only in TLS 1.2.
        {"GCM under TLS 1.1", "", 0x0302, {0xc02f, 0x003c, 0x0035}, 0x0035},
        {"only GCM under TLS 1.0", "", 0x0301, {0xc02f, 0x009c}, 0},
        {"best-practices skips 3DES and RC4", "best-practices", 0x0303, {0x000a, 0x0005, 0x0004}, 0},
        {"best-practices keeps AES", " Best-Practices ", 0x0303, {0x000a, 0x0035}, 0x0035},
        // The list form: items in order, names in any case, keywords to cipher and key length.
        {"list item order", "aes256, tls_rsa_with_aes_128_cbc_sha", 0x0303, {0x002f, 0x0035}, 0x0035},
        {"list name first", "TLS_RSA_WITH_AES_128_CBC_SHA,AES256", 0x0303, {0x002f, 0x0035}, 0x002f},
        {"AES tries 256 then 128", "AES", 0x0303, {0x002f}, 0x002f},
        {"unknown items skipped", "blowfish, 3des", 0x0303, {0x000a, 0x002f}, 0x000a},
        {"RC4 keyword", "ARCFOUR", 0x0301, {0x0004, 0x0005}, 0x0005},
        // The list form obeys the same fit rules.
        {"list never picks TLS 1.3", "TLS_AES_128_GCM_SHA256", 0x0304, {0x1301, 0x002f}, 0},
        {"list skips GCM below TLS 1.2", "TLS_RSA_WITH_AES_128_GCM_SHA256,AES128", 0x0302, {0x009c, 0x002f}, 0x002f},
        {"list keyword skips SHA-256 MAC below TLS 1.2", "AES128", 0x0301, {0xc027, 0x002f}, 0x002f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server s(0, c.allowed);
        // secp256r1 in common: ECDHE rows compete on order alone here.
        expectChosen(s, s.answer(helloBody(c.version, c.offered, groups({tls::kGroupSecp256r1}))), c.want);
    }
}

// ECDHE only on a curve of ours the client named (RFC 8422 section 5.1): otherwise the next suite
// in the server's order, and handshake_failure when none is left, in both forms of the choice.
TEST(TlsServerHello, EcdheOnlyOnASharedCurve)
{
    const Bytes none;
    struct Case {
        const char *name;
        const char *allowed;
        Bytes exts;
        std::initializer_list<uint16_t> offered;
        uint32_t want;  // 0: no suite fits
    } cases[] = {
        {"x25519 alone", "", groups({tls::kGroupX25519}), {0xc02f, 0xcca8, 0x009e, 0x009c}, 0x009e},
        {"x448 alone", "", groups({kGroupX448}), {0xc02f, 0xc013, 0x002f}, 0x002f},
        {"no supported_groups", "", none, {0xc02f, 0x009c}, 0x009c},
        {"empty supported_groups", "", groups({}), {0xc02f, 0x009c}, 0x009c},
        {"x25519 then secp384r1", "", groups({tls::kGroupX25519, tls::kGroupSecp384r1}), {0x009e, 0xc02f}, 0xc02f},
        {"secp256k1 alone", "", groups({tls::kGroupSecp256k1}), {0x009e, 0xc02f}, 0xc02f},
        {"ECDHE alone, x25519", "", groups({tls::kGroupX25519}), {0xc02f, 0xcca8, 0xc013}, 0},
        {"ECDHE alone, no supported_groups", "", none, {0xc02f}, 0},
        {"list name passed over", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, TLS_RSA_WITH_AES_128_CBC_SHA",
         groups({tls::kGroupX25519}), {0xc02f, 0x002f}, 0x002f},
        {"list keyword passes over ECDHE rows", "AES128", groups({tls::kGroupX25519}), {0xc013, 0x0033, 0x002f},
         0x0033},
        {"list keyword keeps ECDHE with a curve", "AES128", groups({tls::kGroupSecp521r1}), {0x002f, 0xc013}, 0xc013},
        {"list of ECDHE alone", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, AES128", groups({kGroupX448}),
         {0xc02f, 0xc013}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server s(0, c.allowed);
        expectChosen(s, s.answer(helloBody(0x0303, c.offered, c.exts)), c.want);
    }
}

// Server certificates made once by openssl (the suite choice reads only the key's type and
// curve): ECDSA on P-256 and on P-384, and RSA. Empty when openssl is missing or failed.
std::filesystem::path certificateSet()
{
    return testsupport::TestPki::sharedSet("tls-server-hello-keys", [](testsupport::TestPki &pki) {
        testsupport::CertSpec p256("/CN=p256.server.test");
        testsupport::CertSpec p384("/CN=p384.server.test");
        p384.keyOptions = "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
        testsupport::CertSpec rsa("/CN=rsa.server.test");
        rsa.rsa = true;
        if (!pki.selfSigned("p256", p256) || !pki.selfSigned("p384", p384) || !pki.selfSigned("rsa", rsa))
            return false;
        for (const char *name : {"p256", "p384", "rsa"}) {
            const std::string k = (pki.dir() / name).string();
            if (testsupport::runCommand("openssl pkcs8 -topk8 -nocrypt -in " + k + ".key -outform DER -out " + k +
                                        ".key.der")
                    .exitCode != 0)
                return false;
        }
        return true;
    });
}

// An ECDSA certificate is served only to a client whose supported_groups, when sent, names its
// curve (RFC 8422 section 5.1): otherwise no ECDHE_ECDSA suite fits and, since an ECDSA key has
// no other key exchange, the hello is refused with handshake_failure, in both forms of the
// choice. The curve of the key exchange is a separate matter (P-256 is the server's first).
TEST(TlsServerHello, EcdsaOnlyOnTheCertificatesCurve)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    const std::filesystem::path dir = certificateSet();
    ASSERT_FALSE(dir.empty()) << "the test certificates could not be made";
    const Bytes none;
    const Bytes tls13Too = ext(tls::kExtSupportedVersions, v8(hx("0304 0303")));
    const uint16_t x25519 = tls::kGroupX25519, p256 = tls::kGroupSecp256r1, p384 = tls::kGroupSecp384r1,
                   p521 = tls::kGroupSecp521r1;
    struct Case {
        const char *name;
        const char *cert;
        const char *allowed;
        Bytes exts;
        std::initializer_list<uint16_t> offered;
        uint32_t want;  // 0: refused
    } cases[] = {
        // An ECDSA P-256 certificate.
        {"x25519 and P-384", "p256", "", groups({x25519, p384}), {0xc02b, 0xc02c, 0xcca9, 0xc009}, 0},
        {"P-384 alone", "p256", "", groups({p384}), {0xc02b}, 0},
        {"P-521 and x448", "p256", "", groups({p521, kGroupX448}), {0xc02b, 0xc00a}, 0},
        {"P-256", "p256", "", groups({p256}), {0xc02b, 0xc02c}, 0xc02b},
        {"x25519 and P-256", "p256", "", groups({x25519, p256}), {0xc02b}, 0xc02b},
        {"P-384 first, P-256 too", "p256", "", groups({p384, p256}), {0xc009, 0xc02c}, 0xc02c},
        {"no supported_groups: no ECDHE at all", "p256", "", none, {0xc02b}, 0},
        {"a TLS 1.3 client answered in TLS 1.2", "p256", "", cat({tls13Too, groups({x25519, p384})}),
         {0x1301, 0xc02b}, 0},
        {"a TLS 1.3 client with P-256", "p256", "", cat({tls13Too, groups({x25519, p256})}), {0x1301, 0xc02b},
         0xc02b},
        {"list name without the curve", "p256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, AES128",
         groups({x25519, p384}), {0xc02b, 0xc009}, 0},
        {"list keyword without the curve", "p256", "AES256", groups({p384}), {0xc00a, 0xc02c}, 0},
        {"list name with the curve", "p256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, AES128", groups({p256}),
         {0xc009, 0xc02b}, 0xc02b},
        {"list keyword with the curve", "p256", "AES256", groups({x25519, p256}), {0xc02c, 0xc00a}, 0xc00a},
        // An ECDSA P-384 certificate: a key exchange on P-256 alone is not enough.
        {"P-384 cert, P-256 alone", "p384", "", groups({p256}), {0xc02b}, 0},
        {"P-384 cert, P-256 and P-384", "p384", "", groups({p256, p384}), {0xc02b}, 0xc02b},
        {"P-384 cert, x25519 and P-384", "p384", "", groups({x25519, p384}), {0xc02c}, 0xc02c},
        // An RSA certificate has no curve to name.
        {"RSA cert, P-384", "rsa", "", groups({p384}), {0xc02b, 0xc02f}, 0xc02f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + ": " + c.name);
        CertChainHolder *chain = loadServerChain(dir / (std::string(c.cert) + ".pem"),
                                                 dir / (std::string(c.cert) + ".key.der"));
        ASSERT_NE(chain, nullptr);
        Server s(0, c.allowed);
        const bool taken = s.e.setServerChain(chain, s.log);
        chain->decRefCount();
        ASSERT_TRUE(taken);
        expectChosen(s, s.answer(helloBody(0x0303, c.offered, c.exts)), c.want);
        const bool certCurveRefused = !c.want && has(s.log, "The client does not support the curve of the server's "
                                                            "ECDSA certificate.");
        // The certificate's curve is named as the refusal's reason only when it is the reason.
        EXPECT_EQ(certCurveRefused, !c.want && !c.exts.empty()) << testsupport::logText(s.log);
        if (c.want) {
            EXPECT_EQ(s.e.negotiatedMinor(), tls::kMinorTls12);
        }
    }
}

// The certificate's curve as the filter reads it: the TLS group of the curve, and a hello that
// names it (or names no groups at all, RFC 8422 section 4).
TEST(TlsServerHello, CertificateCurveAgainstTheClientsGroups)
{
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::Secp256r1), tls::kGroupSecp256r1);
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::Secp384r1), tls::kGroupSecp384r1);
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::Secp521r1), tls::kGroupSecp521r1);
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::Secp256k1), tls::kGroupSecp256k1);
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::BrainpoolP256r1), 26);
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::BrainpoolP512r1), 28);
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::BrainpoolP320r1), 0);  // no TLS number
    EXPECT_EQ(tlsGroupOfCurve(EccCurveId::None), 0);

    _ovLogger log;
    struct Case {
        const char *name;
        Bytes exts;
        uint16_t certGroup;
        bool offered;
    } cases[] = {
        {"no supported_groups", {}, tls::kGroupSecp256r1, true},
        {"no supported_groups, curve without a number", {}, 0, true},
        {"listed", groups({tls::kGroupX25519, tls::kGroupSecp256r1}), tls::kGroupSecp256r1, true},
        {"not listed", groups({tls::kGroupX25519, tls::kGroupSecp384r1}), tls::kGroupSecp256r1, false},
        {"brainpool listed", groups({26, tls::kGroupSecp256r1}), 26, true},
        {"empty list", groups({}), tls::kGroupSecp256r1, false},
        {"curve without a number", groups({tls::kGroupSecp256r1}), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ref<TlsClientHello> hello;
        ASSERT_EQ(hello->parse(cur(helloBody(0x0303, {0xc02b}, c.exts)), log), TlsHsStatus::Ok);
        EXPECT_EQ(serverCertCurveOffered(*hello.p, c.certGroup), c.offered);
    }

    // Only ECDHE_ECDSA rows read it, and only after the shared-curve rule.
    TlsServerSuiteRules r;
    r.serverKeyType = kServerKeyEcdsa;
    r.certCurveOffered = false;
    EXPECT_STREQ(serverSuiteSkip(*findTlsSuiteById(0xc02b), r), "skip_certCurveNotOffered");
    EXPECT_STREQ(serverSuiteSkip(*findTlsSuiteById(0xc02f), r), "skip_serverKeyType");
    r.ecdheCurveShared = false;
    EXPECT_STREQ(serverSuiteSkip(*findTlsSuiteById(0xc02b), r), "skip_noSharedCurve");
    r.serverKeyType = kServerKeyUnknown;
    r.ecdheCurveShared = true;
    EXPECT_EQ(serverSuiteSkip(*findTlsSuiteById(0xc02f), r), nullptr);
    r.certCurveOffered = true;
    EXPECT_EQ(serverSuiteSkip(*findTlsSuiteById(0xc02b), r), nullptr);
}

TEST(TlsServerHello, BestPracticesRaisesTheSettings)
{
    Server s(0, "best-practices");
    s.settings.m_minAcceptableRsaSize = 512;
    ASSERT_TRUE(s.answer(helloBody(0x0303, {0x002f})));
    EXPECT_EQ(s.settings.m_minAcceptableRsaSize, 1024u);
    EXPECT_EQ(s.settings.m_secureRenegotiation, 1);
}

TEST(TlsServerHello, KeyTypeDecidesTheKeyExchange)
{
    const TlsCipherSuite *ecdheRsa = findTlsSuiteById(0xc02f);
    const TlsCipherSuite *ecdheEcdsa = findTlsSuiteById(0xc02b);
    const TlsCipherSuite *dheRsa = findTlsSuiteById(0x009e);
    const TlsCipherSuite *rsa = findTlsSuiteById(0x009c);
    ASSERT_TRUE(ecdheRsa && ecdheEcdsa && dheRsa && rsa);
    struct Case {
        uint32_t key;
        bool ecdheRsa, ecdheEcdsa, dheRsa, rsa;
    } cases[] = {
        {kServerKeyRsa, true, false, true, true},
        {kServerKeyEcdsa, false, true, false, false},
        {kServerKeyDsa, false, false, false, false},
        {kServerKeyUnknown, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        TlsServerSuiteRules r;
        r.serverKeyType = c.key;
        EXPECT_EQ(serverSuiteSkip(*ecdheRsa, r) == nullptr, c.ecdheRsa);
        EXPECT_EQ(serverSuiteSkip(*ecdheEcdsa, r) == nullptr, c.ecdheEcdsa);
        EXPECT_EQ(serverSuiteSkip(*dheRsa, r) == nullptr, c.dheRsa);
        EXPECT_EQ(serverSuiteSkip(*rsa, r) == nullptr, c.rsa);
    }
    TlsServerSuiteRules r;
    r.dheAllowed = false;
    r.gcmAllowed = false;
    EXPECT_STREQ(serverSuiteSkip(*findTlsSuiteById(0x0033), r), "skip_requiresDHE");
    EXPECT_STREQ(serverSuiteSkip(*rsa, r), "skip_requiresGCM");
    r.ecdheAllowed = false;
    EXPECT_STREQ(serverSuiteSkip(*findTlsSuiteById(0xc013), r), "skip_requiresECDHE");
}

TEST(TlsServerHello, CompressionMustIncludeNull)
{
    Server s;
    EXPECT_FALSE(s.answer(helloBody(0x0303, {0x002f}, {}, {1, 2})));
    EXPECT_TRUE(has(s.log, "Unable to select suitable compression method."));
    EXPECT_EQ(s.helloAlert, tls::kAlertIllegalParameter);
    Server t;
    EXPECT_TRUE(t.answer(helloBody(0x0303, {0x002f}, {}, {1, 0})));
}

TEST(TlsServerHello, ServerHelloBytesAndExtensions)
{
    const Bytes pointFormats = ext(tls::kExtEcPointFormats, hx("0100"));
    const Bytes p256 = groups({tls::kGroupSecp256r1});
    struct Case {
        const char *name;
        Bytes hello;
        Bytes wantExtensions;  // empty: no extension block at all
    } cases[] = {
        {"neither renegotiation_info nor the SCSV", helloBody(0x0303, {0xc02f}, cat({p256, pointFormats})), {}},
        {"SCSV with an ECDHE suite", helloBody(0x0303, {0xc02f, 0x00ff}, cat({p256, pointFormats})),
         hx("ff01 0001 00 000b 0002 0100")},
        {"renegotiation_info, RSA suite", helloBody(0x0303, {0x002f}, ext(0xff01, hx("00"))), hx("ff01 0001 00")},
        {"extended master secret", helloBody(0x0303, {0x002f}, ext(tls::kExtExtendedMasterSecret, {})),
         hx("0017 0000")},
        {"no point formats without the client's", helloBody(0x0303, {0xc02f, 0x00ff}, p256), hx("ff01 0001 00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server s;
        ASSERT_TRUE(s.answer(c.hello));
        DataBuffer out;
        ASSERT_TRUE(s.e.compileServerHello(out, s.log));
        const Bytes msg = bytesOf(out);
        ASSERT_GE(msg.size(), 42u);
        EXPECT_EQ(msg[0], tls::kHsServerHello);
        EXPECT_EQ(Bytes(msg.begin() + 1, msg.begin() + 4), u24(msg.size() - 4));
        EXPECT_EQ(Bytes(msg.begin() + 4, msg.begin() + 6), hx("0303"));
        EXPECT_EQ(Bytes(msg.begin() + 6, msg.begin() + 38), bytesOf(s.e.serverHello()->m_random));
        EXPECT_EQ(msg[38], 0);  // the session id is always empty: the server never resumes
        EXPECT_EQ(Bytes(msg.begin() + 39, msg.begin() + 41), u16(s.chosen()));
        EXPECT_EQ(msg[41], 0);
        if (c.wantExtensions.empty())
            EXPECT_EQ(msg.size(), 42u);
        else
            EXPECT_EQ(Bytes(msg.begin() + 42, msg.end()), v16(c.wantExtensions));

        // What a client reads back.
        Ref<TlsServerHello> back;
        TlsParseContext ctx;
        ASSERT_EQ(back->parse(ByteCursor(msg.data() + 4, msg.size() - 4), ctx, s.log), TlsHsStatus::Ok);
        EXPECT_EQ(back->m_cipherSuite, s.chosen());
        EXPECT_EQ(back->m_extendedMasterSecret, s.e.serverHello()->m_extendedMasterSecret);
    }
}

TEST(TlsServerHello, ClientHelloRefusals)
{
    struct Case {
        const char *name;
        Bytes hello;
        const char *error;
    } cases[] = {
        {"duplicate extension",
         helloBody(0x0303, {0x002f}, cat({ext(tls::kExtSignatureAlgorithms, v16(hx("0401"))),
                                           ext(tls::kExtSignatureAlgorithms, v16(hx("0401")))})),
         "Duplicate ClientHello extension."},
        {"renegotiation_info not empty on the first handshake",
         helloBody(0x0303, {0x002f}, ext(0xff01, v8(fill(12, 1)))),
         "renegotiation_info is not empty on the first handshake."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server s;
        EXPECT_FALSE(s.answer(c.hello));
        EXPECT_TRUE(has(s.log, c.error));
        EXPECT_EQ(s.e.serverHello(), nullptr);
    }
    Server s;
    const Bytes dup = helloBody(0x0303, {0x002f}, cat({ext(10, v16(hx("0017"))), ext(10, v16(hx("0018")))}));
    Ref<TlsClientHello> m;
    EXPECT_EQ(m->parse(cur(dup), s.log), TlsHsStatus::ClientHelloDuplicateExtension);
    EXPECT_EQ(tlsHsStatusAlert(TlsHsStatus::ClientHelloDuplicateExtension), tls::kAlertIllegalParameter);
}

}  // namespace
