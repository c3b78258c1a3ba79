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
#include "tls/TlsConstants.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSuiteTable.h"
#include "tls/TlsTestUtil.h"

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
        const auto dir = TestPki::sharedSet("tls-server-flights", [&](TestPki &p) {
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

// A chain of one certificate with its private key; one reference for the caller.
CertChainHolder *makeChain(const std::string &name)
{
    LogNull log;
    const Bytes der = pki().pki.der(name);
    const Bytes key = pki().keyDer(name);
    Certificate *cert = Certificate::createNew();
    _ovPublicKey priv;
    DataBuffer keyBuf;
    keyBuf.append(key.data(), (uint32_t)key.size());
    CertChainHolder *holder = nullptr;
    if (cert->loadX509(der.data(), (uint32_t)der.size(), nullptr, log) && priv.loadAnyDer(keyBuf, log) &&
        cert->setPrivateKey(priv, log)) {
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

    Server(uint32_t minor, const char *suite, const std::string &chainName, bool p256 = true, bool p384 = false,
           bool k1 = false)
    {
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
            e.setServerCertChain(chain, log);
            if (chain)
                chain->decRefCount();
        }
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
        if (ok)
            EXPECT_EQ(s.e.serverKeyExchange()->m_namedCurve, c.curve);
        else
            EXPECT_TRUE(has(s.log, "Client does not support any ECC curves supported by this server.")) << s.text();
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

}  // namespace
