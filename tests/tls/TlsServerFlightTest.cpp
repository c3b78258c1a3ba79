// The server's flight and its processing of the client's flight, on an engine set up by hand
// (hellos, version, suite, chain): the ServerKeyExchange signatures are checked by python3's
// `cryptography`, the key agreements against python3 acting as the client, the
// CertificateVerify with signatures the openssl CLI makes, and every refusal by its alert.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "foundation/_ovStringTable.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "pk/EccKey.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pki/CertChain.h"
#include "pki/CertSignature.h"
#include "pki/Certificate.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "pki/SystemRoots.h"
#include "pki/_ovPublicKey.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "tls/TlsAlert.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerPeer.h"
#include "tls/TlsSuiteTable.h"
#include "tls/TlsTestUtil.h"
#include "tls/TlsTrustScope.h"

namespace {

using namespace tlstest;
using testsupport::CertSpec;
using testsupport::TestPki;
namespace fs = std::filesystem;

struct Pki {
    TestPki pki{""};
    bool ok = false;
    std::unique_ptr<SystemRoots> clientRoots;  // "clientca"

    Pki()
    {
        if (!testsupport::haveProgram("openssl") || !testsupport::haveProgram("python3"))
            return;
        CertSpec rsaSpec("/CN=server.test");
        rsaSpec.rsa = true;
        CertSpec clientRsa("/O=Orvane Test/CN=client rsa", "basicConstraints=CA:FALSE");
        clientRsa.rsa = true;
        const auto dir = TestPki::sharedSet("tls-server-flight-set", [&](TestPki &p) {
            auto toDer = [&](const std::string &name) {
                const std::string k = (p.dir() / name).string();
                return testsupport::runCommand("openssl pkcs8 -topk8 -nocrypt -in " + k + ".key -outform DER -out " +
                                               k + ".key.der")
                           .exitCode == 0;
            };
            const std::string small = (p.dir() / "small").string();
            return p.selfSigned("srvrsa", rsaSpec) && p.selfSigned("srvec", {"/CN=ec.server.test"}) &&
                   p.selfSigned("clientca", {"/O=Orvane Test/CN=Client CA", TestPki::caExt()}) &&
                   p.issue("clientrsa", "clientca", clientRsa) &&
                   p.issue("clientec", "clientca", {"/O=Orvane Test/CN=client ec", "basicConstraints=CA:FALSE"}) &&
                   p.issue("clientinter", "clientca", {"/O=Orvane Test/CN=Client Intermediate", TestPki::caExt()}) &&
                   p.issue("deepleaf", "clientinter", {"/CN=deep leaf", "basicConstraints=CA:FALSE"}) &&
                   testsupport::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -out " +
                                           small + ".key 2>/dev/null && openssl req -x509 -new -key " + small +
                                           ".key -subj /CN=small -days 30 -out " + small + ".pem && openssl x509 -in " + small +
                                           ".pem -outform DER -out " + small + ".der")
                           .exitCode == 0 &&
                   toDer("srvrsa") && toDer("srvec") && toDer("clientrsa") && toDer("small");
        });
        if (dir.empty())
            return;
        pki = TestPki(dir);
        SystemRootLocations loc;
        loc.bundleFile = pki.pem("clientca").string();
        clientRoots = std::make_unique<SystemRoots>(loc);
        ok = true;
    }
    Bytes keyDer(const std::string &name) const { return testsupport::readFileBytes(pki.dir() / (name + ".key.der")); }
};

Pki &pki()
{
    static Pki p;
    return p;
}

// A chain of one certificate, with its private key unless withKey is clear; one reference for
// the caller.
CertChainHolder *makeChain(const std::string &name, bool withKey = true)
{
    LogNull log;
    const Bytes der = pki().pki.der(name);
    const Bytes key = pki().keyDer(name);
    Certificate *cert = Certificate::createNew();
    _ovPublicKey priv;
    DataBuffer keyBuf;
    keyBuf.append(key.data(), (uint32_t)key.size());
    CertChainHolder *holder = nullptr;
    if (cert->loadX509(der.data(), (uint32_t)der.size(), nullptr, log) &&
        (!withKey || (priv.loadAnyDer(keyBuf, log) && cert->setPrivateKey(priv, log)))) {
        CertChain *chain = CertChain::createNew();
        if (chain->appendCert(cert, log))
            holder = CertChainHolder::createNew(chain);
        chain->decRefCount();
    }
    cert->decRefCount();
    return holder;
}

// The DER of a certificate's subject Name, as openssl wrote it.
Bytes subjectDer(const std::string &name)
{
    const Bytes der = pki().pki.der(name);
    OrvaneX509 *x = OrvaneX509::createNew();
    LogNull quiet;
    Bytes out;
    if (x->loadX509DerAlt(der.data(), (uint32_t)der.size(), nullptr, quiet)) {
        const DerBytes d = x->subjectDer();
        out.assign(d.begin(), d.end());
    }
    x->decRefCount();
    return out;
}

std::string hex(const Bytes &b) { return testsupport::toHex(b.data(), b.size()); }
std::string hex(const DataBuffer &b) { return testsupport::toHex(b.getData(), b.getSize()); }

struct Message {
    uint8_t type;
    Bytes body;
};

std::vector<Message> splitMessages(const DataBuffer &flight)
{
    std::vector<Message> out;
    const unsigned char *p = flight.getData();
    size_t n = flight.getSize(), i = 0;
    while (i + 4 <= n) {
        const size_t len = (size_t)p[i + 1] << 16 | (size_t)p[i + 2] << 8 | p[i + 3];
        if (i + 4 + len > n)
            break;
        out.push_back({p[i], Bytes(p + i + 4, p + i + 4 + len)});
        i += 4 + len;
    }
    EXPECT_EQ(i, n) << "the flight ends inside a message";
    return out;
}

// An engine past the hellos: version, suite, both randoms and the client's curves.
struct Server {
    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params{nullptr};
    _ovLogger log;
    Bytes clientRandom = testsupport::randomBytes(32, 1);
    Bytes serverRandom = testsupport::randomBytes(32, 2);
    _clsTls settings;

    Server(uint32_t minor, const char *suite, const std::string &chainName, bool p256 = true, bool p384 = false,
           bool k1 = false)
    {
        log.m_verbose = true;
        TlsClientHello *ch = TlsClientHello::createNew();
        ch->m_major = 3;
        ch->m_minor = minor;
        ch->m_random.append(clientRandom.data(), 32);
        ch->m_supportsSecp256r1 = p256;
        ch->m_supportsSecp384r1 = p384;
        ch->m_supportsSecp256k1 = k1;
        e.holdClientHello(ch);
        const TlsCipherSuite *s = findTlsSuiteByName(suite);
        EXPECT_NE(s, nullptr) << suite;
        TlsServerHello *sh = TlsServerHello::createNew();
        sh->m_major = 3;
        sh->m_minor = minor;
        sh->m_random.append(serverRandom.data(), 32);
        sh->m_cipherSuite = s ? s->id : 0;
        e.holdServerHello(sh);
        e.setNegotiatedVersion(3, minor);
        if (s)
            e.setCurrentSuite(*s);
        if (!chainName.empty()) {
            CertChainHolder *chain = makeChain(chainName);
            EXPECT_NE(chain, nullptr);
            e.setServerChain(chain, log);
            if (chain)
                chain->decRefCount();
        }
    }
    // The fatal alert sent (the verbose log names it).
    bool sentAlert(uint8_t description)
    {
        return has(log, std::string("descrip: ") + tlsAlertName(description));
    }
    // Feeds handshake messages as one record's plain text (queued and added to the transcript).
    bool receive(const Bytes &msgs) { return e.processHandshakeRecord(msgs.data(), (uint32_t)msgs.size(), ep, params, log); }
    std::string text() { return testsupport::logText(log); }
};

class TlsServerFlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pki().ok)
            GTEST_SKIP() << "openssl or python3 could not make the test keys";
    }
};

// Checks ServerKeyExchange signatures over client random + server random + params, one per
// input line ("cert.pem data-hex sig-hex mode"); one "valid" or "invalid" line each.
const char *kVerifySke = R"PY(
import sys, hashlib
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, ec
def check(pem, data, sig, mode):
    pub = x509.load_pem_x509_certificate(open(pem, "rb").read()).public_key()
    if mode == "rsa12":
        pub.verify(sig, data, padding.PKCS1v15(), hashes.SHA256())
    elif mode == "rsa10":
        n = pub.public_numbers(); k = (n.n.bit_length() + 7) // 8
        m = pow(int.from_bytes(sig, "big"), n.e, n.n).to_bytes(k, "big")
        h = hashlib.md5(data).digest() + hashlib.sha1(data).digest()
        assert m == b"\x00\x01" + b"\xff" * (k - 39) + b"\x00" + h
    elif mode == "ec12":
        pub.verify(sig, data, ec.ECDSA(hashes.SHA256()))
    else:
        pub.verify(sig, data, ec.ECDSA(hashes.SHA1()))
for line in sys.stdin:
    pem, data, sig, mode = line.split()
    try:
        check(pem, bytes.fromhex(data), bytes.fromhex(sig), mode)
        print("valid")
    except Exception:
        print("invalid")
)PY";

TEST_F(TlsServerFlight, FlightLayoutAndSignaturesCheckWithPython)
{
    struct Case {
        uint32_t minor;
        const char *suite;
        const char *chain;
        const char *mode;
    };
    const Case cases[] = {
        {3, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "srvrsa", "rsa12"},
        {3, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "srvrsa", "rsa12"},
        {2, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "srvrsa", "rsa10"},
        {1, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "srvrsa", "rsa10"},
        {3, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "srvec", "ec12"},
        {1, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "srvec", "ec10"},
        {3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa", nullptr},
    };
    std::string checks, expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.suite) + " minor " + std::to_string(c.minor));
        Server s(c.minor, c.suite, c.chain);
        DataBuffer flight;
        ASSERT_TRUE(s.e.compileToServerHelloDone(flight, s.log)) << s.text();
        const std::vector<Message> msgs = splitMessages(flight);
        ASSERT_EQ(msgs.size(), c.mode ? 4u : 3u);
        EXPECT_EQ(msgs[0].type, tls::kHsServerHello);
        EXPECT_EQ(msgs[1].type, tls::kHsCertificate);
        const Bytes cert = pki().pki.der(c.chain);
        EXPECT_EQ(msgs[1].body, v24(v24(cert)));
        EXPECT_EQ(msgs.back().type, tls::kHsServerHelloDone);
        EXPECT_TRUE(msgs.back().body.empty());
        if (!c.mode)
            continue;
        ASSERT_EQ(msgs[2].type, tls::kHsServerKeyExchange);
        // Our own client's parser reads it back; the signature goes to python.
        TlsServerKeyExchange *ske = TlsServerKeyExchange::createNew();
        TlsParseContext pc;
        pc.minor = c.minor;
        pc.keyExchange = findTlsSuiteByName(c.suite)->keyExchange;
        ASSERT_EQ(ske->parse(cur(msgs[2].body), pc, s.log), TlsHsStatus::Ok);
        if (c.minor == 3) {
            EXPECT_EQ(ske->m_hashAlg, 4u);
            EXPECT_EQ(ske->m_signAlg, std::string(c.mode) == "ec12" ? 3u : 1u);
        } else {
            EXPECT_EQ(ske->m_hashAlg, 0u);
        }
        if (ske->m_isEcdhe) {
            EXPECT_EQ(ske->m_namedCurve, (uint32_t)tls::kGroupSecp256r1);
            EXPECT_EQ(ske->m_ecPointLength, 65u);
        } else {
            EXPECT_EQ(ske->m_dhP.getSize(), 256u);
            EXPECT_EQ(hex(ske->m_dhG), "02");
        }
        const Bytes signedData = cat({s.clientRandom, s.serverRandom, bytesOf(ske->m_params)});
        // One changed parameter byte must break the signature.
        Bytes tampered = signedData;
        tampered[70] ^= 1;
        for (const Bytes *d : {&signedData, static_cast<const Bytes *>(&tampered)})
            checks += pki().pki.pem(c.chain).string() + " " + hex(*d) + " " + hex(ske->m_signature) + " " + c.mode +
                      "\n";
        expected += "valid\ninvalid\n";
        ske->decRefCount();
    }
    const auto r = testsupport::runCommand("python3 -c '" + std::string(kVerifySke) + "'", checks);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expected);
}

TEST_F(TlsServerFlight, CurveChoiceAndRefusals)
{
    struct Case {
        bool p256, p384, k1;
        uint32_t curve;  // 0: refused
    };
    const Case cases[] = {
        {true, true, true, tls::kGroupSecp256r1},
        {false, true, true, tls::kGroupSecp384r1},
        {false, false, true, tls::kGroupSecp256k1},
        {false, false, false, 0},  // no curve of ours (x25519 only, or no supported_groups)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.curve);
        Server s(3, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "srvrsa", c.p256, c.p384, c.k1);
        DataBuffer out;
        const bool ok = s.e.addServerEcDheEx(out, s.log);
        EXPECT_EQ(ok, c.curve != 0);
        if (ok) {
            EXPECT_EQ(s.e.serverKeyExchange()->m_namedCurve, c.curve);
        } else {
            EXPECT_TRUE(has(s.log, "Client does not support any ECC curves supported by this server.")) << s.text();
        }
    }

    struct Refusal {
        const char *suite;
        const char *chain;
        const char *text;
    };
    const Refusal refusals[] = {
        {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "srvec", "Non-RSA keys not supported."},
        {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "", "No server cert chain."},
        {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "small", "RSA key size is too small"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.text);
        Server s(3, r.suite, r.chain);
        s.e.setMinRsaKeySize(1024);
        DataBuffer out;
        EXPECT_FALSE(s.e.compileToServerHelloDone(out, s.log));
        EXPECT_TRUE(has(s.log, r.text)) << s.text();
    }
}

TEST_F(TlsServerFlight, CertificateRequestListsCaNamesInOrder)
{
    for (uint32_t minor : {3u, 1u}) {
        SCOPED_TRACE(minor);
        Server s(minor, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
        ASSERT_TRUE(s.e.addAcceptableClientCaDn("O=Orvane Test, CN=Client CA"));
        ASSERT_TRUE(s.e.addAcceptableClientCaDn("CN=server.test"));
        DataBuffer flight;
        ASSERT_TRUE(s.e.compileToServerHelloDone(flight, s.log)) << s.text();
        const std::vector<Message> msgs = splitMessages(flight);
        ASSERT_EQ(msgs.size(), 4u);
        ASSERT_EQ(msgs[2].type, tls::kHsCertificateRequest);
        const Bytes sigAlgs = minor == 3 ? hx("0004 0401 0201") : Bytes{};
        const Bytes names = v16(cat({v16(subjectDer("clientca")), v16(subjectDer("srvrsa"))}));
        EXPECT_EQ(msgs[2].body, cat({hx("02 01 02"), sigAlgs, names}));
    }
}


using tlstest::TrustScope;

Bytes certificateMessage(const std::vector<std::string> &names)
{
    Bytes list;
    for (const std::string &n : names)
        list = cat({list, v24(pki().pki.der(n))});
    return hsMsg(tls::kHsCertificate, v24(list));
}

TEST_F(TlsServerFlight, ClientCertificateNeedsAnAcceptableRoot)
{
    struct Case {
        const char *acceptable;  // null: no CA names
        std::vector<std::string> sent;
        bool ok;
        uint8_t alert;
        const char *logged;
    };
    const Case cases[] = {
        {nullptr, {}, true, 0, "The acceptable client cert DN authorities is empty."},
        // Not asked for and nothing to validate it against: never taken on trust.
        {nullptr, {"clientrsa"}, false, tls::kAlertUnexpectedMessage, "not requested"},
        {"O=Orvane Test, CN=Client CA", {"clientrsa"}, true, 0, "All certificate signatures verified."},
        {"O=Orvane Test, CN=Client CA", {"clientca", "clientec"}, true, 0, "All certificate signatures verified."},
        {"o=orvane test, cn=client ca", {"clientrsa"}, false, tls::kAlertUnsupportedCertificate,
         "Client's root CA DN does not match any acceptable CA DN."},
        // A certificate withheld is handshake_failure, not a bad certificate.
        {"O=Orvane Test, CN=Client CA", {}, false, tls::kAlertHandshakeFailure,
         "The server requires a valid client cert, but the client provided none."},
        {"CN=server.test", {"srvrsa"}, false, tls::kAlertUnsupportedCertificate, "not a trusted root"},
    };
    TrustScope trust(pki().clientRoots.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.acceptable ? c.acceptable : "(none)") + " " + std::to_string(c.sent.size()));
        Server s(3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
        s.settings.setSystemCerts(trust.sys());
        if (c.acceptable)
            s.e.addAcceptableClientCaDn(c.acceptable);
        ASSERT_TRUE(s.receive(certificateMessage(c.sent))) << s.text();
        EXPECT_EQ(s.e.svrProcessCertificate(s.ep, s.settings, s.params, s.log), c.ok) << s.text();
        EXPECT_TRUE(has(s.log, c.logged)) << s.text();
        if (c.alert) {
            EXPECT_TRUE(s.sentAlert(c.alert)) << s.text();
        }
    }
    // The validation itself takes no client root on trust without names to match.
    TlsCertificates *list = TlsCertificates::createNew();
    for (const char *n : {"clientrsa", "clientca"}) {
        const Bytes d = pki().pki.der(n);
        list->appendCertDer(d.data(), (uint32_t)d.size());
    }
    _ovStringTable none;
    _ovLogger vlog;
    EXPECT_FALSE(validateCerts(*list, true, &none, trust.sys(), vlog));
    EXPECT_TRUE(has(vlog, "There are no acceptable client CA DNs.")) << testsupport::logText(vlog);
    list->decRefCount();

    Server s(3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
    EXPECT_FALSE(s.e.svrProcessCertificate(s.ep, s.settings, s.params, s.log));
    EXPECT_TRUE(has(s.log, "Expected Certificates, but did not receive it..")) << s.text();
    EXPECT_TRUE(s.sentAlert(tls::kAlertUnexpectedMessage));
}

TEST_F(TlsServerFlight, RsaPremasterBlockCheck)
{
    constexpr uint32_t k = 128;
    Bytes good(k, 0x5a);
    good[0] = 0;
    good[1] = 2;
    good[k - 49] = 0;
    struct Case {
        const char *what;
        size_t at;
        unsigned char value;
        bool ok;
    };
    const Case cases[] = {
        {"good", 2, 0x5a, true},
        {"first byte", 0, 1, false},
        {"block type 1", 1, 1, false},
        {"zero inside the padding", 9, 0, false},
        {"zero as the first padding byte", 2, 0, false},
        {"no separator", k - 49, 7, false},
        {"47-byte secret", k - 48, 0, false},  // separator one later, and one before stays non-zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes em = good;
        em[c.at] = c.value;
        if (std::string(c.what) == "47-byte secret")
            em[k - 49] = 0x11;
        EXPECT_EQ(tlsRsaPremasterBlockMask(em.data(), k), c.ok ? 0xffffffffu : 0u);
    }
    // Fewer than eight padding bytes cannot hold a 48-byte secret.
    Bytes shortBlock(58, 0x5a);
    shortBlock[0] = 0;
    shortBlock[1] = 2;
    shortBlock[9] = 0;
    EXPECT_EQ(tlsRsaPremasterBlockMask(shortBlock.data(), 58), 0u);
}

// python3 as the client of each key exchange, one request per input line:
//   rsa <server.pem> <other.pem> <premaster>  -> ciphertext to the server, ciphertext to the other key
//   dh <p> <Ys>                              -> Yc, K
//   ec <point>                               -> client point, shared secret (P-256)
const char *kPythonClient = R"PY(
import sys, secrets
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, ec
for line in sys.stdin:
    f = line.split()
    if f[0] == "rsa":
        pm = bytes.fromhex(f[3])
        for pem in f[1:3]:
            pub = x509.load_pem_x509_certificate(open(pem, "rb").read()).public_key()
            print(pub.encrypt(pm, padding.PKCS1v15()).hex())
    elif f[0] == "dh":
        p = int(f[1], 16); ys = int(f[2], 16); x = secrets.randbelow(p - 3) + 2
        yc = pow(2, x, p); k = pow(ys, x, p)
        print(yc.to_bytes((yc.bit_length() + 7) // 8, "big").hex())
        print(k.to_bytes((k.bit_length() + 7) // 8, "big").hex())
    else:
        peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), bytes.fromhex(f[1]))
        mine = ec.generate_private_key(ec.SECP256R1())
        print(mine.public_key().public_bytes(serialization.Encoding.X962,
              serialization.PublicFormat.UncompressedPoint).hex())
        print(mine.exchange(ec.ECDH(), peer).hex())
)PY";

// The master secret the engine should hold for a pre-master secret (no extended master secret).
Bytes masterOf(Server &s, const Bytes &premaster)
{
    unsigned char out[48];
    EXPECT_TRUE(tlsMasterSecret(s.e.negotiatedMinor(), s.e.currentSuite().prfHash, premaster.data(),
                                (uint32_t)premaster.size(), s.clientRandom.data(), s.serverRandom.data(), false,
                                nullptr, 0, out));
    return Bytes(out, out + 48);
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

TEST_F(TlsServerFlight, KeyExchangesAgreeWithPythonClient)
{
    Server rsa(3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
    Server dhe(3, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
    Server ecdhe(3, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "srvrsa");
    DataBuffer f1, f2;
    ASSERT_TRUE(dhe.e.compileToServerHelloDone(f1, dhe.log)) << dhe.text();
    ASSERT_TRUE(ecdhe.e.compileToServerHelloDone(f2, ecdhe.log)) << ecdhe.text();
    const TlsServerKeyExchange &dh = *dhe.e.serverKeyExchange();
    const TlsServerKeyExchange &ecx = *ecdhe.e.serverKeyExchange();
    // A well-formed block whose version bytes differ from the hello's still yields the hello's.
    const Bytes premaster = cat({hx("0301"), testsupport::randomBytes(46, 3)});
    const std::string input = "rsa " + pki().pki.pem("srvrsa").string() + " " + pki().pki.pem("clientrsa").string() +
                              " " + hex(premaster) + "\ndh " + hex(dh.m_dhP) + " " + hex(dh.m_dhYs) + "\nec " +
                              hex(Bytes(ecx.m_ecPoint, ecx.m_ecPoint + ecx.m_ecPointLength)) + "\n";
    const auto r = testsupport::runCommand("python3 -c '" + std::string(kPythonClient) + "'", input);
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 6u);

    ASSERT_TRUE(rsa.receive(hsMsg(tls::kHsClientKeyExchange, v16(hx(out[0])))));
    ASSERT_TRUE(rsa.e.svrProcessClientKeyExchange(rsa.ep, rsa.params, rsa.log)) << rsa.text();
    const Bytes rsaMaster = masterOf(rsa, cat({hx("0303"), Bytes(premaster.begin() + 2, premaster.end())}));
    EXPECT_EQ(bytesOf(rsa.e.masterSecret()), rsaMaster);
    EXPECT_FALSE(rsa.e.preMasterRandomized());

    ASSERT_TRUE(dhe.receive(hsMsg(tls::kHsClientKeyExchange, v16(hx(out[2])))));
    ASSERT_TRUE(dhe.e.svrProcessClientKeyExchange(dhe.ep, dhe.params, dhe.log)) << dhe.text();
    EXPECT_EQ(bytesOf(dhe.e.masterSecret()), masterOf(dhe, hx(out[3])));

    ASSERT_TRUE(ecdhe.receive(hsMsg(tls::kHsClientKeyExchange, v8(hx(out[4])))));
    ASSERT_TRUE(ecdhe.e.svrProcessClientKeyExchange(ecdhe.ep, ecdhe.params, ecdhe.log)) << ecdhe.text();
    EXPECT_EQ(bytesOf(ecdhe.e.masterSecret()), masterOf(ecdhe, hx(out[5])));

    // Encrypted to another key, or cut short: no error here, a random secret behind the
    // hello's version, and no log line that tells the two apart.
    for (const Bytes &ct : {hx(out[1]), hx(out[0].substr(0, out[0].size() - 2))}) {
        Server bad(3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
        ASSERT_TRUE(bad.receive(hsMsg(tls::kHsClientKeyExchange, v16(ct))));
        ASSERT_TRUE(bad.e.svrProcessClientKeyExchange(bad.ep, bad.params, bad.log)) << bad.text();
        EXPECT_EQ(bad.e.masterSecret().getSize(), 48u);
        EXPECT_NE(bytesOf(bad.e.masterSecret()), masterOf(bad, cat({hx("0303"), Bytes(premaster.begin() + 2, premaster.end())})));
        EXPECT_TRUE(bad.e.preMasterRandomized());
        EXPECT_FALSE(has(bad.log, "decoding failed")) << bad.text();
    }
}

TEST_F(TlsServerFlight, ClientKeyExchangeValuesAreChecked)
{
    Server dhe(3, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
    DataBuffer flight;
    ASSERT_TRUE(dhe.e.compileToServerHelloDone(flight, dhe.log));
    Bytes p = bytesOf(dhe.e.serverKeyExchange()->m_dhP);
    Bytes pMinus1 = p;
    pMinus1.back() -= 1;
    struct Case {
        const char *what;
        const char *suite;
        Bytes exchange;  // the field with its length prefix
        uint8_t alert;
    };
    Bytes offCurve(65, 0x11);
    offCurve[0] = 4;
    const Case cases[] = {
        {"Yc = 1", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", v16(hx("01")), tls::kAlertIllegalParameter},
        {"Yc = p - 1", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", v16(pMinus1), tls::kAlertIllegalParameter},
        {"Yc = p", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", v16(p), tls::kAlertIllegalParameter},
        {"Yc = 0", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", v16(hx("00")), tls::kAlertIllegalParameter},
        {"point off the curve", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", v8(offCurve), tls::kAlertIllegalParameter},
        {"not a point", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", v8(hx("0102030405")), tls::kAlertInternalError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Server s(3, c.suite, "srvrsa");
        DataBuffer f;
        ASSERT_TRUE(s.e.compileToServerHelloDone(f, s.log)) << s.text();
        if (std::string(c.suite).rfind("TLS_DHE", 0) == 0) {
            ASSERT_EQ(bytesOf(s.e.serverKeyExchange()->m_dhP), p);  // one fixed group
        }
        ASSERT_TRUE(s.receive(hsMsg(tls::kHsClientKeyExchange, c.exchange))) << s.text();
        EXPECT_FALSE(s.e.svrProcessClientKeyExchange(s.ep, s.params, s.log));
        EXPECT_TRUE(s.sentAlert(c.alert)) << s.text();
        EXPECT_FALSE(s.e.masterSecretReady());
    }
    // Out of order: no ClientKeyExchange queued.
    Server s(3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
    EXPECT_FALSE(s.e.svrProcessClientKeyExchange(s.ep, s.params, s.log));
    EXPECT_TRUE(has(s.log, "Expected ClientKeyExchange, but did not receive it..")) << s.text();
    EXPECT_TRUE(s.sentAlert(tls::kAlertUnexpectedMessage));
}

TEST_F(TlsServerFlight, CertVerifyDigestMatchesPython)
{
    const Bytes transcript = testsupport::randomBytes(300, 7);
    const Bytes master = testsupport::randomBytes(48, 8);
    const char *script = R"PY(
import sys, hashlib
t = bytes.fromhex(sys.argv[1]); m = bytes.fromhex(sys.argv[2])
def ssl3(name, pad):
    inner = hashlib.new(name, t + m + b"\x36" * pad).digest()
    return hashlib.new(name, m + b"\x5c" * pad + inner).digest()
print((ssl3("md5", 48) + ssl3("sha1", 40)).hex())
print((hashlib.md5(t).digest() + hashlib.sha1(t).digest()).hex())
for n in ("sha1", "sha256", "sha384", "sha512", "md5"):
    print(hashlib.new(n, t).hexdigest())
)PY";
    const auto r = testsupport::runCommand("python3 -c '" + std::string(script) + "' " + hex(transcript) + " " + hex(master));
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> want = lines(r.out);
    ASSERT_EQ(want.size(), 7u);
    struct Case {
        uint32_t minor;
        int hashIn;
        int hashOut;
        size_t line;
    };
    const Case cases[] = {
        {0, kHashSha256, kHashSslShaMd5, 0}, {1, kHashSha256, kHashSslShaMd5, 1}, {2, kHashSha1, kHashSslShaMd5, 1},
        {3, kHashSha1, kHashSha1, 2},        {3, kHashSha256, kHashSha256, 3},    {3, kHashSha384, kHashSha384, 4},
        {3, kHashSha512, kHashSha512, 5},    {3, kHashMd5, kHashMd5, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.minor) + "/" + std::to_string(c.hashIn));
        unsigned char out[64];
        uint32_t len = 0;
        int id = c.hashIn;
        ASSERT_TRUE(tlsCertVerifyDigest(c.minor, id, master.data(), transcript.data(), (uint32_t)transcript.size(), out, len));
        EXPECT_EQ(id, c.hashOut);
        EXPECT_EQ(testsupport::toHex(out, len), want[c.line]);
    }
    unsigned char out[64];
    uint32_t len = 0;
    int id = kHashSha224;
    EXPECT_FALSE(tlsCertVerifyDigest(3, id, master.data(), transcript.data(), 10, out, len));
    id = kHashSha256;
    EXPECT_FALSE(tlsCertVerifyDigest(0, id, nullptr, transcript.data(), 10, out, len));
}

// The signature openssl makes over the transcript as a TLS client would: TLS 1.2 PKCS#1 v1.5
// under the digest's DigestInfo (or ECDSA), older versions PKCS#1 v1.5 over MD5 || SHA-1.
Bytes opensslSign(const std::string &keyName, uint32_t minor, const char *digest, const Bytes &data)
{
    const std::string key = pki().pki.key(keyName).string();
    const std::string in(data.begin(), data.end());
    std::string cmd;
    if (minor == 3) {
        cmd = std::string("openssl dgst -") + digest + " -sign " + key;
    } else {
        cmd = "python3 -c 'import sys,hashlib; d=sys.stdin.buffer.read(); "
              "sys.stdout.buffer.write(hashlib.md5(d).digest()+hashlib.sha1(d).digest())' | openssl pkeyutl -sign "
              "-pkeyopt rsa_padding_mode:pkcs1 -inkey " + key;
    }
    const auto r = testsupport::runCommand(cmd, in);
    EXPECT_EQ(r.exitCode, 0) << cmd;
    return Bytes(r.out.begin(), r.out.end());
}

TEST_F(TlsServerFlight, CertificateVerifyProvesTheClientKey)
{
    struct Case {
        const char *what;
        uint32_t minor;
        const char *cert;
        const char *digest;  // openssl's name
        uint8_t hashByte;
        bool overOtherBytes;
        bool ok;
        uint8_t alert;
        const char *logged;
        const char *signer = nullptr;  // the key that signs, when not the certificate's
    };
    const Case cases[] = {
        {"TLS 1.2 SHA-256", 3, "clientrsa", "sha256", 4, false, true, 0, nullptr},
        {"TLS 1.2 SHA-1", 3, "clientrsa", "sha1", 2, false, true, 0, nullptr},
        {"TLS 1.2 SHA-512", 3, "clientrsa", "sha512", 6, false, true, 0, nullptr},
        {"TLS 1.0", 1, "clientrsa", "", 0, false, true, 0, nullptr},
        {"TLS 1.2 wrong transcript", 3, "clientrsa", "sha256", 4, true, false, tls::kAlertDecryptError,
         "CertificateVerify signature is invalid."},
        {"TLS 1.1 wrong transcript", 2, "clientrsa", "", 0, true, false, tls::kAlertDecryptError,
         "CertificateVerify signature is invalid."},
        // The digest inside is 32 bytes where SHA-1 names 20: the DigestInfo is refused.
        {"TLS 1.2 hash named apart from the signature", 3, "clientrsa", "sha256", 2, false, false,
         tls::kAlertDecryptError, "Failed to unpack cert verify ASN.1"},
        // Another key's signature recovers no PKCS#1 v1.5 frame.
        {"TLS 1.2 signed by another key", 3, "clientrsa", "sha256", 4, false, false, tls::kAlertDecryptError,
         "Failed to unsign CertificateVerify signature.", "srvrsa"},
        {"TLS 1.1 signed by another key", 2, "clientrsa", "", 0, false, false, tls::kAlertDecryptError,
         "Failed to decode CertificateVerify signature.", "srvrsa"},
        {"sha224", 3, "clientrsa", "sha224", 3, false, false, tls::kAlertUnexpectedMessage, "unsupportedHashAlg"},
        // A good MD5 signature: the CertificateRequest never offered MD5.
        {"md5", 3, "clientrsa", "md5", 1, false, false, tls::kAlertUnexpectedMessage, "unsupportedHashAlg"},
        {"ECDSA client key", 3, "clientec", "sha256", 4, false, false, tls::kAlertCertificateUnknown,
         "Non-RSA keys not supported."},
    };
    TrustScope trust(pki().clientRoots.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Server s(c.minor, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
        s.settings.setSystemCerts(trust.sys());
        s.e.addAcceptableClientCaDn("O=Orvane Test, CN=Client CA");
        const Bytes hello = hsMsg(tls::kHsClientHello, testsupport::randomBytes(60, 9));
        s.e.appendTranscript(hello.data(), (uint32_t)hello.size());
        ASSERT_TRUE(s.receive(certificateMessage({c.cert}))) << s.text();
        ASSERT_TRUE(s.e.svrProcessCertificate(s.ep, s.settings, s.params, s.log)) << s.text();
        Bytes signedBytes = bytesOf(s.e.transcript());
        if (c.overOtherBytes)
            signedBytes.back() ^= 1;
        const Bytes sig = opensslSign(c.signer ? c.signer : c.cert, c.minor, c.digest, signedBytes);
        ASSERT_FALSE(sig.empty());
        const Bytes body = c.minor == 3 ? cat({u8(c.hashByte), u8(1), v16(sig)}) : v16(sig);
        ASSERT_TRUE(s.receive(hsMsg(tls::kHsCertificateVerify, body))) << s.text();
        EXPECT_EQ(s.e.svrProcessCertificateVerify(s.ep, s.params, s.log), c.ok) << s.text();
        if (c.logged) {
            EXPECT_TRUE(has(s.log, c.logged)) << s.text();
        }
        if (c.alert) {
            EXPECT_TRUE(s.sentAlert(c.alert)) << s.text();
        }
    }
    // A CertificateVerify without client certificates, and none at all.
    Server s(3, "TLS_RSA_WITH_AES_128_CBC_SHA", "srvrsa");
    s.e.appendTranscript(hx("01000000").data(), 4);
    ASSERT_TRUE(s.receive(hsMsg(tls::kHsCertificateVerify, cat({hx("0401"), v16(hx("00"))}))));
    EXPECT_FALSE(s.e.svrProcessCertificateVerify(s.ep, s.params, s.log));
    EXPECT_TRUE(has(s.log, "did not receive client certificate.")) << s.text();
    EXPECT_FALSE(s.e.svrProcessCertificateVerify(s.ep, s.params, s.log));
    EXPECT_TRUE(has(s.log, "Expected CertifificateVerify, but did not receive it..")) << s.text();
}

TEST_F(TlsServerFlight, OrderCertificateChainPutsIssuersAfter)
{
    const Bytes junk = hx("3003020101");  // DER, but no certificate
    struct Case {
        std::vector<std::string> sent;  // "junk": an entry that does not parse
        std::vector<std::string> ordered;
    };
    const Case cases[] = {
        {{"clientca", "clientinter", "deepleaf"}, {"deepleaf", "clientinter", "clientca"}},
        {{"clientinter", "deepleaf", "clientca"}, {"deepleaf", "clientinter", "clientca"}},
        {{"deepleaf", "clientca", "clientinter"}, {"deepleaf", "clientinter", "clientca"}},
        {{"deepleaf", "clientinter", "clientca"}, {"deepleaf", "clientinter", "clientca"}},
        // An unrelated certificate and an unparsable entry are passed over; the chain gathers
        // behind them.
        {{"clientca", "srvrsa", "clientinter", "deepleaf"}, {"srvrsa", "deepleaf", "clientinter", "clientca"}},
        {{"junk", "clientinter", "deepleaf", "clientca"}, {"junk", "deepleaf", "clientinter", "clientca"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.front() + "...");
        TlsCertificates *list = TlsCertificates::createNew();
        auto derOf = [&](const std::string &n) { return n == "junk" ? junk : pki().pki.der(n); };
        for (const std::string &n : c.sent) {
            const Bytes d = derOf(n);
            list->appendCertDer(d.data(), (uint32_t)d.size());
        }
        _ovLogger log;
        orderCertificateChain(*list, log);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < list->numCerts(); ++i)
            for (const std::string &n : c.sent)
                if (bytesOf(*list->certDerAt(i)) == derOf(n))
                    got.push_back(n);
        EXPECT_EQ(got, c.ordered);
        list->decRefCount();
    }
}

// The server key is parsed once per chain holder and shared by every handshake on it, so the
// key's precomputed state lives across connections; a chain without a key says so each time.
TEST_F(TlsServerFlight, ServerKeyIsParsedOncePerChain)
{
    LogNull log;
    CertChainHolder *chain = makeChain("srvrsa");
    ASSERT_NE(chain, nullptr);
    bool found = false;
    const std::shared_ptr<_ovPublicKey> first = chain->firstPrivateKey(found, log);
    ASSERT_TRUE(first && found);
    EXPECT_TRUE(first->isRsa() && first->isPrivateKey());
    EXPECT_EQ(chain->firstPrivateKey(found, log), first);
    chain->decRefCount();

    CertChainHolder *bare = makeChain("srvrsa", false);
    ASSERT_NE(bare, nullptr);
    found = true;
    EXPECT_EQ(bare->firstPrivateKey(found, log), nullptr);
    EXPECT_FALSE(found);
    bare->decRefCount();

    // Without a key the flight fails where it signs.
    Server s(3, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "srvrsa");
    CertChainHolder *noKey = makeChain("srvrsa", false);
    s.e.setServerChain(noKey, s.log);
    noKey->decRefCount();
    DataBuffer flight;
    EXPECT_FALSE(s.e.compileToServerHelloDone(flight, s.log));
    EXPECT_TRUE(has(s.log, "Failed to get the server certificate private key.")) << s.text();
}

// ---- Against real clients: openssl s_client with client certificates, hostile python clients ----

// Our loopback server with the RSA chain; asking for client certificates under the client CA
// (trusted through `roots`) when `askForCerts` is set.
struct CertServer {
    CertServer(bool askForCerts, SystemCerts *roots, int connections)
    {
        tlstest::ServerConfig config;
        config.roots = roots;
        if (askForCerts)
            config.clientCaDns.push_back("O=Orvane Test, CN=Client CA");
        CertChainHolder *chain = makeChain("srvrsa");
        started = chain && server.start(chain, config, connections);
        if (chain)
            chain->decRefCount();
    }
    uint32_t port() const { return server.port(); }
    std::vector<tlstest::ServedConnection> finish() { return server.finish(); }

    tlstest::OurTlsServer server;
    bool started = false;
};

TEST_F(TlsServerFlight, OpensslClientCertificates)
{
    struct Case {
        const char *cert;  // null: none
        const char *flags;
        bool ok;
    };
    const Case cases[] = {
        {"clientrsa", "-tls1_2", true},
        {"clientrsa", "-tls1 -cipher DEFAULT@SECLEVEL=0", true},
        {"clientrsa", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        // The request names RSA and DSA certificate types only: an ECDSA client sends none.
        {"clientec", "-tls1_2", false},
        {nullptr, "-tls1_2", false},
        {"srvrsa", "-tls1_2", false},  // not under an acceptable CA
    };
    TrustScope trust(pki().clientRoots.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert ? c.cert : "(none)") + " " + c.flags);
        CertServer ps(true, trust.sys(), 1);
        ASSERT_TRUE(ps.started);
        std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(ps.port()) + " " + c.flags +
                          " -no_ign_eof";
        if (c.cert)
            cmd += " -cert " + pki().pki.pem(c.cert).string() + " -key " + pki().pki.key(c.cert).string();
        const auto r = testsupport::runCommand(cmd + " 2>&1", "ping\n");
        const std::vector<tlstest::ServedConnection> served = ps.finish();
        ASSERT_EQ(served.size(), 1u);
        EXPECT_EQ(served[0].handshakeOk, c.ok) << served[0].log << r.out;
        if (c.ok) {
            EXPECT_EQ(served[0].received, "ping\n") << r.out;
        } else {
            EXPECT_EQ(served[0].failCode, (uint32_t)tls::kFailClientCert) << served[0].log;
            EXPECT_TRUE(served[0].received.empty());
        }
    }
}

TEST_F(TlsServerFlight, HostileClientsGetTheRightAlert)
{
    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/tls/hostile_tls_client.py";
    TrustScope trust(pki().clientRoots.get());
    struct Run {
        bool askForCerts;
        const char *cases;
        std::vector<std::string> answers;
        std::vector<uint32_t> codes;
    };
    const Run runs[] = {
        {true, "cv-wrong-transcript,cv-missing", {"alert 2 51", "alert 2 40"},
         {tls::kFailClientCertVerify, tls::kFailClientCertVerify}},
        // A forged pre-master secret is answered exactly like a good one the client cannot use.
        {false, "premaster-good,premaster-forged", {"alert 2 20", "alert 2 20"}, {0, 0}},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.cases);
        CertServer ps(run.askForCerts, trust.sys(), 2);
        ASSERT_TRUE(ps.started);
        const auto r = testsupport::runCommand("python3 " + script + " " + std::to_string(ps.port()) + " " +
                                               run.cases + " " + pki().pki.pem("clientrsa").string() + " " +
                                               pki().pki.key("clientrsa").string());
        const std::vector<tlstest::ServedConnection> served = ps.finish();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(lines(r.out), run.answers);
        ASSERT_EQ(served.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_FALSE(served[i].handshakeOk);
            EXPECT_TRUE(served[i].received.empty());
            if (run.codes[i]) {
                EXPECT_EQ(served[i].failCode, run.codes[i]) << served[i].log;
            }
        }
        if (!run.askForCerts) {
            EXPECT_EQ(served[0].failCode, served[1].failCode);
        }
    }
}

}  // namespace
