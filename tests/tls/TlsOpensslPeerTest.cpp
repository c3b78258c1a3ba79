// Our ClientHello against `openssl s_server` on 127.0.0.1: the server's trace shows it read
// every extension, and the server's answer (ServerHello to ServerHelloDone) goes through our
// handshake-message layer. The records are framed here; the endpoint carries the bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

// An s_server with an RSA certificate made for it, tracing what it reads; by default TLS 1.2
// and older.
class SServer {
public:
    bool start(const std::vector<std::string> &versionArgs = {"-no_tls1_3", "-www"})
    {
        if (!testsupport::haveProgram("openssl"))
            return false;
        const std::string d = m_dir.path().string();
        const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " + d +
                                "/key.pem -out " + d + "/cert.pem 2>/dev/null";
        if (testsupport::runCommand(gen).exitCode != 0)
            return false;
        m_port = testsupport::freeLoopbackPort();
        std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port),
                                         "-cert", d + "/cert.pem", "-key", d + "/key.pem", "-msg", "-trace"};
        argv.insert(argv.end(), versionArgs.begin(), versionArgs.end());
        return m_port && testsupport::startListening(m_child, argv, m_port, m_dir.path() / "trace.txt");
    }
    uint32_t port() const { return m_port; }
    std::string trace() const
    {
        std::ifstream f(m_dir.path() / "trace.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    testsupport::TempDir m_dir;
    testsupport::ChildProcess m_child;
    uint32_t m_port = 0;
};

SServer *g_server = nullptr;

class TlsOpensslPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_server = new SServer();
        if (!g_server->start()) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override
    {
        if (!g_server)
            GTEST_SKIP() << "openssl s_server could not be started";
    }
};

// Reads one plaintext record: its type and body.
bool readRecord(TlsEndpoint &ep, SocketParams &params, LogBase &log, uint8_t &type, Bytes &body)
{
    DataBuffer head;
    uint32_t got = 0;
    if (!ep.receiveN(5, head, 5000, params, log, got) || got != 5)
        return false;
    type = head.getData()[0];
    const uint32_t len = uint32_t(head.getData()[3]) << 8 | head.getData()[4];
    DataBuffer b;
    if (!ep.receiveN(len, b, 5000, params, log, got) || got != len)
        return false;
    body = bytesOf(b);
    return true;
}

// Connects the endpoint's socket to the server on 127.0.0.1.
bool connectLoopback(TlsEndpoint &ep, uint32_t port, _clsTls &settings, SocketParams &params, LogBase &log)
{
    OrvaneSocket *sock = ep.acquireSocket();
    if (!sock)
        return false;
    const bool ok = sock->connectSocket(orvane::StringBuffer("127.0.0.1"), port, settings, params, log);
    ep.releaseSocket();
    return ok;
}

}  // namespace

TEST_F(TlsOpensslPeer, ServerReadsOurHelloAndOurLayerReadsItsFlight)
{
    struct Case {
        const char *name;
        const char *allowed;
        uint32_t wantSuite;
    } cases[] = {
        {"default list", "", 0xcca8},  // the first RSA-usable suite of our order
        {"CBC only", "aes256", 0xc014},
        {"best-practices", "best-practices", 0xcca8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsProtocol e;
        TlsEndpoint ep;
        _clsTls settings;
        settings.m_allowedCiphers.setFromUtf8(c.allowed);
        SocketParams params(nullptr);
        _ovLogger log;
        e.setTls13Enabled(false);
        e.setServerName(orvane::StringBuffer("peer.example.net"));

        ASSERT_TRUE(connectLoopback(ep, g_server->port(), settings, params, log)) << testsupport::logText(log);

        ASSERT_TRUE(e.initClientHello(false, settings, params, log));
        DataBuffer hello;
        ASSERT_TRUE(e.buildClientHelloMessage(false, false, DataBuffer(), e.serverName(), true, false, hello, log));
        e.appendTranscript(hello.getData(), hello.getSize());
        DataBuffer record;
        record.append(cat({hx("160301"), u16(hello.getSize()), bytesOf(hello)}).data(), hello.getSize() + 5);
        uint32_t sent = 0;
        ASSERT_TRUE(ep.sendBytes(record, false, 5000, sent, log, params));
        EXPECT_EQ(sent, record.getSize());

        // Handshake records until the whole flight stands in the queue.
        bool done = false;
        for (int i = 0; i < 10 && !done; ++i) {
            uint8_t type = 0;
            Bytes body;
            ASSERT_TRUE(readRecord(ep, params, log, type, body)) << testsupport::logText(log);
            ASSERT_EQ(type, tls::kContentHandshake) << "alert " << testsupport::toHex(body.data(), body.size());
            ASSERT_TRUE(e.processHandshakeRecord(body.data(), static_cast<uint32_t>(body.size()), ep, params, log))
                << testsupport::logText(log);
            // Certificate, ServerKeyExchange and ServerHelloDone wait behind the ServerHello.
            done = e.queuedMessageCount() >= 3;
        }
        ASSERT_TRUE(done);
        ep.terminateEndpoint(300, nullptr, log, true);

        // ServerKeyExchange took the ServerHello off the queue; the rest waits in order.
        TlsServerHello *sh = e.serverHello() ? e.serverHello() : e.dequeueServerHello(log);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(sh->m_major, 3u);
        EXPECT_EQ(sh->m_minor, 3u);
        EXPECT_EQ(sh->m_cipherSuite, c.wantSuite);
        EXPECT_TRUE(sh->m_extendedMasterSecret);
        EXPECT_TRUE(sh->m_renegotiationInfo);
        EXPECT_EQ(sh->m_renegotiatedConnection.getSize(), 0u);
        EXPECT_EQ(sh->m_random.getSize(), 32u);
        EXPECT_STREQ(e.versionName(), "TLS 1.2");
        TlsCertificates *certs = e.dequeueCertificate(log);
        ASSERT_NE(certs, nullptr);
        EXPECT_EQ(certs->numCerts(), 1u);
        EXPECT_EQ(certs->certDerAt(0)->getData()[0], 0x30);
        certs->decRefCount();
        TlsHandshakeMessage *ske = e.dequeueAnyMessage(log);
        ASSERT_NE(ske, nullptr);
        ASSERT_EQ(ske->m_type, tls::kHsServerKeyExchange);
        auto *kx = static_cast<TlsServerKeyExchange *>(ske);
        EXPECT_TRUE(kx->m_isEcdhe);
        EXPECT_EQ(kx->m_namedCurve, 29u);  // x25519, our first group
        EXPECT_EQ(kx->m_signature.getSize(), 256u);
        ske->decRefCount();
        EXPECT_EQ(e.peekHandshakeMessageType(), tls::kHsServerHelloDone);
        if (sh != e.serverHello())
            sh->decRefCount();
    }
    // The server's trace read each of our extensions.
    const std::string trace = g_server->trace();
    for (const char *part : {"extension_type=server_name(0), length=21", "peer.examp",
                             "extension_type=extended_master_secret(23), length=0",
                             "extension_type=renegotiate(65281), length=1",
                             "extension_type=ec_point_formats(11), length=2",
                             "extension_type=supported_groups(10), length=10", "ecdh_x25519 (29)",
                             "extension_type=signature_algorithms(13), length=24", "rsa_pss_rsae_sha256",
                             "extension_type=status_request(5), length=5", "(28), length=2",
                             "extension_type=padding(21)"})
        EXPECT_NE(trace.find(part), std::string::npos) << part;
}

// TLS 1.3 only, secp384r1 only: a client that offers a secp256r1 share is asked to retry.
TEST(TlsOpensslPeer13, HelloRetryRequestThenTheServersShare)
{
    SServer server;
    if (!server.start({"-tls1_3", "-groups", "P-384", "-www"}))
        GTEST_SKIP() << "openssl s_server could not be started";
    TlsProtocol e;
    TlsEndpoint ep;
    _clsTls settings;
    SocketParams params(nullptr);
    _ovLogger log;
    log.m_options.setString("Tls13KeyShareSecp256r1");
    e.setServerName(orvane::StringBuffer("peer.example.net"));
    ASSERT_TRUE(connectLoopback(ep, server.port(), settings, params, log)) << testsupport::logText(log);

    // Sends a hello and returns the ServerHello the server answers with (CCS records skipped).
    auto exchange = [&](bool afterHrr, const char *recordVersion) -> TlsServerHello * {
        DataBuffer hello;
        if (!e.initClientHello(afterHrr, settings, params, log) ||
            !e.buildClientHelloMessage(afterHrr, false, DataBuffer(), e.serverName(), true, true, hello, log))
            return nullptr;
        e.appendTranscript(hello.getData(), hello.getSize());
        DataBuffer record;
        const Bytes rec = cat({hx(recordVersion), u16(hello.getSize()), bytesOf(hello)});
        record.append(rec.data(), static_cast<uint32_t>(rec.size()));
        uint32_t sent = 0;
        if (!ep.sendBytes(record, false, 5000, sent, log, params))
            return nullptr;
        for (int i = 0; i < 4; ++i) {
            uint8_t type = 0;
            Bytes body;
            if (!readRecord(ep, params, log, type, body))
                return nullptr;
            if (type == tls::kContentChangeCipherSpec)
                continue;
            EXPECT_EQ(type, tls::kContentHandshake) << "alert " << testsupport::toHex(body.data(), body.size());
            if (type != tls::kContentHandshake ||
                !e.processHandshakeRecord(body.data(), static_cast<uint32_t>(body.size()), ep, params, log))
                return nullptr;
            return e.dequeueServerHello(log);
        }
        return nullptr;
    };

    TlsServerHello *hrr = exchange(false, "160301");
    ASSERT_NE(hrr, nullptr) << testsupport::logText(log);
    EXPECT_TRUE(hrr->m_isHelloRetryRequest);
    EXPECT_EQ(hrr->m_keyShareGroup, tls::kGroupSecp384r1);
    EXPECT_EQ(hrr->m_minor, 4u);
    EXPECT_EQ(e.preMasterSecret().getSize(), 0u);
    e.holdServerHello(hrr);

    TlsServerHello *sh = exchange(true, "160303");
    ASSERT_NE(sh, nullptr) << testsupport::logText(log);
    EXPECT_FALSE(sh->m_isHelloRetryRequest);
    EXPECT_EQ(sh->m_keyShareGroup, tls::kGroupSecp384r1);
    EXPECT_EQ(sh->m_keyShareData.getSize(), 97u);
    EXPECT_STREQ(e.versionName(), "TLS 1.3");
    // The secret agreed with the server's point; the key schedule takes it from here.
    EXPECT_EQ(e.preMasterSecret().getSize(), 48u);
    sh->decRefCount();
    ep.terminateEndpoint(300, nullptr, log, true);
    const std::string trace = server.trace();
    // Its trace: our secp256r1 share, its retry naming secp384r1 (a group alone), our secp384r1
    // share, its own.
    size_t at = 0;
    for (const char *part : {"NamedGroup: secp256r1 (P-256) (23)", "extension_type=key_share(51), length=2\n",
                             "NamedGroup: secp384r1 (P-384) (24)", "extension_type=key_share(51), length=103",
                             "extension_type=key_share(51), length=101"}) {
        at = trace.find(part, at);
        ASSERT_NE(at, std::string::npos) << part << "\n" << trace;
    }
}

// TLS 1.3 with the server's default groups: it takes our x25519 share. The engine sends the
// hello and reads the answer through its own record layer; the handshake keys it derives from
// the agreed secret open the server's encrypted flight.
TEST(TlsOpensslPeer13, X25519ShareOpensTheEncryptedFlight)
{
    SServer server;
    if (!server.start({"-tls1_3", "-www"}))
        GTEST_SKIP() << "openssl s_server could not be started";
    TlsProtocol e;
    TlsEndpoint ep;
    _clsTls settings;
    SocketParams params(nullptr);
    _ovLogger log;
    e.setServerName(orvane::StringBuffer("peer.example.net"));
    ASSERT_TRUE(connectLoopback(ep, server.port(), settings, params, log)) << testsupport::logText(log);

    // The engine's steps run inside its lock, as in its own handshake; the socket waits leave it.
    CritSecExitor lock(&e);
    ASSERT_TRUE(e.initClientHello(false, settings, params, log)) << testsupport::logText(log);
    ASSERT_TRUE(e.sendClientHello(false, false, ep, 5000, params, log)) << testsupport::logText(log);
    TlsIncomingSummary summary;
    ASSERT_TRUE(e.readHandshakeMessages(summary, false, ep, params, 5000, log)) << testsupport::logText(log);
    TlsServerHello *sh = e.dequeueServerHello(log);
    ASSERT_NE(sh, nullptr) << testsupport::logText(log);
    EXPECT_FALSE(sh->m_isHelloRetryRequest);
    EXPECT_EQ(sh->m_keyShareGroup, tls::kGroupX25519);
    EXPECT_EQ(sh->m_keyShareData.getSize(), 32u);
    sh->decRefCount();
    EXPECT_STREQ(e.versionName(), "TLS 1.3");
    EXPECT_EQ(e.currentSuite().id, 0x1301u);

    ASSERT_TRUE(e.tls13DeriveHandshakeKeys(ep, params, log)) << testsupport::logText(log);
    ASSERT_TRUE(e.installTls13KeysAndIvs(log)) << testsupport::logText(log);
    // The encrypted flight after the compatibility ChangeCipherSpec: a wrong secret would fail
    // the first record's tag. EncryptedExtensions is checked and dropped by the dispatcher.
    std::vector<int> types;
    int ccs = 0;
    while (types.size() < 3) {
        summary = TlsIncomingSummary();
        ASSERT_TRUE(e.readHandshakeMessages(summary, true, ep, params, 5000, log)) << testsupport::logText(log);
        ccs += summary.changeCipherSpec;
        while (e.queuedMessageCount() > 0) {
            types.push_back(e.peekHandshakeMessageType());
            TlsHandshakeMessage *m = e.dequeueAnyMessage(log);
            ASSERT_NE(m, nullptr);
            m->decRefCount();
        }
    }
    EXPECT_LE(ccs, 1);
    EXPECT_EQ(types, (std::vector<int>{tls::kHsCertificate, tls::kHsCertificateVerify, tls::kHsFinished}));
    EXPECT_FALSE(summary.fatalAlert);
    ep.terminateEndpoint(300, nullptr, log, true);
}
