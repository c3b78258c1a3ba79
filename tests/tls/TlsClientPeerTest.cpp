// The whole client handshake through the TLS channel against `openssl s_server` on 127.0.0.1:
// each version and key exchange, the suites chosen through AllowedCiphers, an HTTP page read
// over the channel, the server's key log compared with our secrets, session resumption, and a
// relay that bends the server's first record (our alert read back from the wire).
// The servers start once for the suite; each case is one connection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <map>
#include <sstream>

#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "services/ProgressMonitor.h"
#include "support/ChildProcess.h"
#include "support/PythonPeer.h"
#include "support/NginxServer.h"
#include "support/ScriptServer.h"
#include "tls/SChannelOrvane.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsPeerConnection.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

std::string hexOf(const DataBuffer &b) { return testsupport::toHex(b.getData(), b.getSize()); }

// One s_server with its own certificates and key log.
class PeerServer {
public:
    // extra: the version, group and certificate arguments of this server.
    bool start(const std::vector<std::string> &extra, bool withRsa = true)
    {
        if (!testsupport::haveProgram("openssl"))
            return false;
        const std::string d = m_dir.path().string();
        const std::string rsa = withRsa ? "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                                              d + "/rk.pem -out " + d + "/rc.pem 2>/dev/null"
                                        : "true";
        const std::string ec = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "
                               "/CN=localhost -days 2 -keyout " +
                               d + "/ek.pem -out " + d + "/ec.pem 2>/dev/null";
        if (testsupport::runCommand(rsa).exitCode != 0 || testsupport::runCommand(ec).exitCode != 0)
            return false;
        m_port = testsupport::freeLoopbackPort();
        std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port),
                                         "-www", "-no_ticket", "-keylogfile", d + "/keys.txt"};
        for (const std::string &a : extra) {
            std::string arg = a;
            const size_t at = arg.find("@D");
            if (at != std::string::npos)
                arg.replace(at, 2, d);
            argv.push_back(arg);
        }
        return m_port && testsupport::startListening(m_child, argv, m_port, m_dir.path() / "out.txt");
    }
    uint32_t port() const { return m_port; }
    // label -> secret (hex) of the connection with this client random.
    std::map<std::string, std::string> keyLog(const DataBuffer &clientRandom) const
    {
        std::ifstream f(m_dir.path() / "keys.txt");
        std::map<std::string, std::string> out;
        const std::string want = hexOf(clientRandom);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream fields(line);
            std::string label, random, secret;
            if (fields >> label >> random >> secret && random == want)
                out[label] = secret;
        }
        return out;
    }

private:
    testsupport::TempDir m_dir;
    testsupport::ChildProcess m_child;
    uint32_t m_port = 0;
};

PeerServer *g_dual = nullptr;  // RSA and ECDSA certificates, TLS 1.0 to 1.3
PeerServer *g_p256 = nullptr;  // ECDSA only, TLS 1.3, P-256 only: a HelloRetryRequest for our x25519 share

class TlsClientPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_dual = new PeerServer();
        if (!g_dual->start({"-cert", "@D/rc.pem", "-key", "@D/rk.pem", "-dcert", "@D/ec.pem", "-dkey", "@D/ek.pem",
                            "-cipher", "ALL:@SECLEVEL=0", "-min_protocol", "TLSv1"})) {
            delete g_dual;
            g_dual = nullptr;
        }
        g_p256 = new PeerServer();
        if (!g_p256->start({"-cert", "@D/ec.pem", "-key", "@D/ek.pem", "-tls1_3", "-groups", "P-256"}, false)) {
            delete g_p256;
            g_p256 = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete g_dual;
        delete g_p256;
        g_dual = g_p256 = nullptr;
    }
    void SetUp() override
    {
        if (!g_dual || !g_p256)
            GTEST_SKIP() << "openssl s_server could not be started";
    }
};

using Connection = PeerConnection;

}  // namespace

TEST_F(TlsClientPeer, EachVersionAndKeyExchangeReadsAPageAndAgreesOnSecrets)
{
    struct Case {
        uint32_t protocol;
        const char *suite;  // AllowedCiphers; empty: our default list
        const char *version;  // ours, then the server's page
        const char *peerVersion;
        const char *peerCipher;
    } cases[] = {
        {0, "", "TLS 1.3", "TLSv1.3", "TLS_AES_128_GCM_SHA256"},
        {0, "TLS_AES_256_GCM_SHA384", "TLS 1.3", "TLSv1.3", "TLS_AES_256_GCM_SHA384"},
        {0, "TLS_CHACHA20_POLY1305_SHA256", "TLS 1.3", "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"},
        {33, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2", "TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256"},
        {33, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "TLS 1.2", "TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384"},
        {33, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "TLS 1.2", "TLSv1.2", "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {33, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", "TLS 1.2", "TLSv1.2", "ECDHE-ECDSA-AES256-SHA384"},
        {33, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "TLS 1.2", "TLSv1.2", "ECDHE-RSA-CHACHA20-POLY1305"},
        {33, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2", "TLSv1.2", "DHE-RSA-AES128-GCM-SHA256"},
        {33, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "TLS 1.2", "TLSv1.2", "DHE-RSA-CHACHA20-POLY1305"},
        {33, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", "TLS 1.2", "TLSv1.2", "DHE-RSA-AES256-SHA256"},
        {33, "TLS_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2", "TLSv1.2", "AES128-GCM-SHA256"},
        {33, "TLS_RSA_WITH_AES_256_CBC_SHA", "TLS 1.2", "TLSv1.2", "AES256-SHA"},
        {32, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "TLS 1.1", "TLSv1.1", "ECDHE-ECDSA-AES128-SHA"},
        {32, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "TLS 1.1", "TLSv1.1", "DHE-RSA-AES128-SHA"},
        {31, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "TLS 1.0", "TLSv1", "ECDHE-RSA-AES256-SHA"},
        {31, "TLS_RSA_WITH_AES_128_CBC_SHA", "TLS 1.0", "TLSv1", "AES128-SHA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.peerCipher);
        Connection conn;
        conn.settings.m_tlsProtocol = c.protocol;
        conn.settings.m_allowedCiphers.setFromUtf8(c.suite);
        conn.log.m_extraDetail = true;
        ASSERT_TRUE(conn.connect(g_dual->port())) << testsupport::logText(conn.log);
        TlsProtocol &e = conn.channel.engine();
        EXPECT_STREQ(e.versionName(), c.version);
        EXPECT_EQ(conn.settings.m_negotiatedVersion.getString(), std::string(c.version));
        const std::string page = conn.page();
        EXPECT_NE(page.find(std::string("Protocol  : ") + c.peerVersion), std::string::npos) << page;
        EXPECT_NE(page.find(std::string("Cipher    : ") + c.peerCipher + "\n"), std::string::npos) << page;

        const auto keys = g_dual->keyLog(e.clientHello()->m_random);
        const std::string text = testsupport::logText(conn.log);
        // The certificate as received, in the debug listing.
        EXPECT_NE(text.find("certDN"), std::string::npos) << text;
        if (e.negotiatedMinor() == tls::kMinorTls13) {
            // Handshake keys, then the master secret and the application keys.
            size_t at = 0;
            for (const char *step : {"derive the client IV...", "derive the server IV...", "Derive master secret...",
                                     "derive the client IV...", "derive the server IV..."}) {
                at = text.find(step, at);
                ASSERT_NE(at, std::string::npos) << step << "\n" << text;
            }
            ASSERT_TRUE(keys.count("CLIENT_TRAFFIC_SECRET_0"));
            EXPECT_EQ(hexOf(e.trafficSecret(true)), keys.at("CLIENT_TRAFFIC_SECRET_0"));
            EXPECT_EQ(hexOf(e.trafficSecret(false)), keys.at("SERVER_TRAFFIC_SECRET_0"));
        } else {
            ASSERT_TRUE(keys.count("CLIENT_RANDOM"));
            EXPECT_EQ(hexOf(e.masterSecret()), keys.at("CLIENT_RANDOM"));
        }
        // No line of a detailed log carries a secret.
        for (const auto &kv : keys)
            EXPECT_EQ(text.find(kv.second), std::string::npos) << kv.first;
    }
}

// Each server takes one NIST group only: our x25519 share draws a HelloRetryRequest and the
// second hello carries that group's share. The certificate is ECDSA: CertificateVerify 04 03.
TEST_F(TlsClientPeer, HelloRetryRequestMovesTheShareToEachNistGroup)
{
    PeerServer p384, p521;
    ASSERT_TRUE(p384.start({"-cert", "@D/ec.pem", "-key", "@D/ek.pem", "-tls1_3", "-groups", "P-384"}, false));
    ASSERT_TRUE(p521.start({"-cert", "@D/ec.pem", "-key", "@D/ek.pem", "-tls1_3", "-groups", "P-521"}, false));
    struct Case {
        PeerServer *server;
        const char *group;
    } cases[] = {{g_p256, "secp256r1"}, {&p384, "secp384r1"}, {&p521, "secp521r1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        Connection conn;
        conn.log.m_verbose = true;
        ASSERT_TRUE(conn.connect(c.server->port())) << testsupport::logText(conn.log);
        EXPECT_TRUE(has(conn.log, "This is actually a TLS 1.3 HelloRetryRequest"));
        EXPECT_STREQ(conn.channel.engine().versionName(), "TLS 1.3");
        const std::string page = conn.page();
        EXPECT_NE(page.find("Protocol  : TLSv1.3"), std::string::npos) << page;
        const auto keys = c.server->keyLog(conn.channel.engine().clientHello()->m_random);
        ASSERT_TRUE(keys.count("SERVER_TRAFFIC_SECRET_0"));
        EXPECT_EQ(hexOf(conn.channel.engine().trafficSecret(false)), keys.at("SERVER_TRAFFIC_SECRET_0"));
    }
}

// The retry without TLS 1.3 says it is one: a server that speaks TLS 1.3 refuses it.
TEST_F(TlsClientPeer, FallbackRetryIsRefusedByAServerThatCouldDoBetter)
{
    Connection conn;
    conn.channel.setTls13Enabled(false);
    conn.channel.setFallbackRetry(true);
    EXPECT_FALSE(conn.connect(g_dual->port()));
    EXPECT_EQ(conn.channel.engine().lastAlertDescription(), 86u) << testsupport::logText(conn.log);
}

TEST_F(TlsClientPeer, SecondConnectionResumesTheSavedSession)
{
    TlsSessionInfo saved;
    {
        Connection first;
        first.settings.m_tlsProtocol = 33;
        ASSERT_TRUE(first.connect(g_dual->port())) << testsupport::logText(first.log);
        ASSERT_TRUE(first.channel.getSslSessionInfo(&saved));
        ASSERT_TRUE(saved.containsValidInfo());
        EXPECT_NE(first.page().find("New, TLSv1.2"), std::string::npos);
    }
    Connection second;
    second.settings.m_tlsProtocol = 33;
    second.params.m_resumeTlsSession = 1;
    second.params.m_tlsSessionToResume = &saved;
    second.log.m_verbose = true;
    ASSERT_TRUE(second.connect(g_dual->port())) << testsupport::logText(second.log);
    EXPECT_TRUE(has(second.log, "TLS handshake with session reuse successfully completed."));
    EXPECT_EQ(bytesOf(second.channel.engine().masterSecret()), bytesOf(saved.m_masterSecret));
    EXPECT_NE(second.page().find("Reused, TLSv1.2"), std::string::npos);
    // The resumed connection's certificates are those of the full handshake.
    EXPECT_EQ(second.channel.engine().numServerCerts(), 1u);
    EXPECT_TRUE(second.channel.wasSessionReused());
    second.channel.forceClose(second.log, true);  // s_server serves one connection at a time

    // Over a socket handed in: the reuse is reported, and the certificates saved with the
    // session are still checked, so a verification that fails on a full handshake fails here.
    Connection third;
    third.settings.m_tlsProtocol = 33;
    third.settings.m_requireSslCertVerify = 1;
    third.params.m_resumeTlsSession = 1;
    third.params.m_tlsSessionToResume = &saved;
    third.log.m_extraDetail = true;
    OrvaneSocket sock;
    ASSERT_TRUE(sock.connectSocket(orvane::StringBuffer("127.0.0.1"), g_dual->port(), third.settings, third.params,
                                   third.log));
    EXPECT_FALSE(third.channel.convertToTls(orvane::StringBuffer("127.0.0.1"), third.settings, sock, 5000,
                                            third.params, third.log));
    EXPECT_TRUE(third.channel.wasSessionReused());
    EXPECT_TRUE(has(third.log, "No server certificate to check because this session was re-used."));
    EXPECT_TRUE(has(third.log, "Server certificate verification failed. (1)")) << testsupport::logText(third.log);
    EXPECT_EQ(third.params.m_connectFailReason, (uint32_t)tls::kFailCertVerify);  // a chain was there to check
    third.channel.forceClose(third.log, true);

    // A full handshake reports no reuse.
    Connection full;
    full.settings.m_tlsProtocol = 33;
    ASSERT_TRUE(full.connect(g_dual->port()));
    EXPECT_FALSE(full.channel.wasSessionReused());
}

// Sits between our client and s_server: passes the ClientHello on, changes the server's first
// record as the case says, and writes what the client sent back (its alert) as one log line per
// connection.
const char *kRelay = R"PY(
import socket, sys
upstream, log, modes = int(sys.argv[1]), sys.argv[2], sys.argv[3].split(',')
srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(8)
print(srv.getsockname()[1], flush=True)
def exact(s, n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c:
            raise EOFError
        b += c
    return b
def record(s):
    h = exact(s, 5)
    return h, bytearray(exact(s, int.from_bytes(h[3:5], 'big')))
for mode in modes:
    c, _ = srv.accept()
    c.settimeout(20)
    u = socket.create_connection(('127.0.0.1', upstream), timeout=20)
    h, b = record(c)
    u.sendall(h + b)
    h, b = record(u)          # the record that starts with the ServerHello
    suite = 4 + 2 + 32 + 1 + b[38]
    exts = suite + 3
    name, _, arg = mode.partition('=')
    if name == 'length':      # the header claims more than may follow
        h = h[:3] + int(arg, 16).to_bytes(2, 'big')
    elif name == 'suite':
        b[suite:suite + 2] = bytes.fromhex(arg)
    elif name == 'version':
        b[4:6] = bytes.fromhex(arg)
    elif name == 'extlen':    # the first extension runs past its block
        b[exts + 4:exts + 6] = b'\xff\xf0'
    c.sendall(h + bytes(b))
    got = b''
    try:
        while len(got) < 7:
            chunk = c.recv(7 - len(got))
            if not chunk:
                break
            got += chunk
    except (socket.timeout, ConnectionError):
        pass
    with open(log, 'a') as f:
        f.write('%s %s\n' % (mode, got.hex()))
    c.close()
    u.close()
)PY";

// A ServerHello bent on its way: each time the client refuses with the RFC's alert, in a record
// the peer can read, and says why.
TEST_F(TlsClientPeer, BentServerHelloIsAnsweredWithTheRightAlert)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not installed";
    const struct Case {
        const char *mode;
        uint32_t protocol;
        const char *ciphers;
        const char *record;  // the alert record's header: before the version is taken, TLS 1.0
        uint8_t alert;
        const char *text;
    } cases[] = {
        {"length=7fff", 33, "", "1503010002", tls::kAlertRecordOverflow, "TLS record is longer than the protocol allows."},
        {"length=4001", 33, "", "1503010002", tls::kAlertRecordOverflow, "TLS record is longer than the protocol allows."},
        // RC4 is not in the default list, so it cannot be the answer.
        {"suite=0005", 33, "", "1503010002", tls::kAlertIllegalParameter,
         "The server chose a cipher suite the client did not offer."},
        {"suite=c02f", 33, "TLS_RSA_WITH_AES_128_CBC_SHA", "1503010002", tls::kAlertIllegalParameter,
         "The server chose a cipher suite the client did not offer."},
        {"suite=1234", 33, "", "1503010002", tls::kAlertIllegalParameter, "Did not find cipher suite!"},
        // Offered (the list carries the TLS 1.3 rows), but a TLS 1.3 suite has no TLS 1.2 records.
        {"suite=1301", 112, "", "1503030002", tls::kAlertIllegalParameter,
         "The server chose a cipher suite that does not fit the version."},
        {"version=0301", 33, "", "1503010002", tls::kAlertProtocolVersion,
         "Server did not choose the exact version of SSL/TLS that is required."},
        // TLS 1.3 without supported_versions, to a hello that did not offer it; the record says
        // 3.3 even so.
        {"version=0304", 112, "", "1503030002", tls::kAlertProtocolVersion,
         "Server chose a higher version of SSL/TLS than what we want"},
        {"extlen", 33, "", "1503010002", tls::kAlertDecodeError, "Specific ServerHello extension length too long."},
    };
    std::string modes;
    for (const Case &c : cases)
        modes += (modes.empty() ? "" : ",") + std::string(c.mode);
    testsupport::ScriptServer relay(testsupport::ScriptServer::PortReport::OutputLine);
    ASSERT_TRUE(relay.start(kRelay, {std::to_string(g_dual->port()), relay.logFile().string(), modes}));
    std::vector<std::string> logs;
    for (const Case &c : cases) {
        Connection conn;
        conn.settings.m_tlsProtocol = c.protocol;
        conn.settings.m_allowedCiphers.setFromUtf8(c.ciphers);
        EXPECT_FALSE(conn.connect(relay.port())) << c.mode;
        logs.push_back(testsupport::logText(conn.log));
    }
    std::istringstream lines(relay.log());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.mode);
        std::string mode, wire;
        ASSERT_TRUE(static_cast<bool>(lines >> mode >> wire)) << relay.log();
        EXPECT_EQ(mode, c.mode);
        // A fatal alert, in the clear: level 2, then the description.
        EXPECT_EQ(wire, c.record + std::string("02") + testsupport::toHex(&c.alert, 1)) << logs[i];
        EXPECT_NE(logs[i].find(c.text), std::string::npos) << logs[i];
    }
}

// The server's console takes "K" as a KeyUpdate that asks for ours: the client moves its
// receiving keys, answers, and both sides go on under the new keys.
TEST_F(TlsClientPeer, KeyUpdateFromTheServerIsFollowedAndAnswered)
{
    testsupport::TempDir dir;
    const std::string d = dir.path().string();
    const std::string fifo = d + "/console";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read-write, so opening it never waits and the server's reads never see an end.
    const int console = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(console, 0);
    if (testsupport::runCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "
                                "/CN=localhost -days 2 -keyout " + d + "/k.pem -out " + d + "/c.pem 2>/dev/null")
            .exitCode != 0)
        GTEST_SKIP() << "openssl could not make a certificate";
    const uint32_t port = testsupport::freeLoopbackPort();
    testsupport::ChildProcess server;
    ASSERT_TRUE(testsupport::startListening(
        server,
        {"sh", "-c", "exec openssl s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " + d +
                         "/c.pem -key " + d + "/k.pem -tls1_3 -no_ticket < " + fifo},
        port, dir.path() / "out.txt"));
    auto say = [&](const char *line) { return ::write(console, line, std::strlen(line)) == (ssize_t)std::strlen(line); };
    auto serverOutput = [&] {
        std::ifstream f(dir.path() / "out.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    };

    Connection conn;
    ASSERT_TRUE(conn.connect(port)) << testsupport::logText(conn.log);
    TlsProtocol &e = conn.channel.engine();
    const Bytes serverSecret = bytesOf(e.trafficSecret(false)), clientSecret = bytesOf(e.trafficSecret(true));
    ASSERT_TRUE(say("K\n"));
    DataBuffer got;
    for (int i = 0; i < 50 && bytesOf(e.trafficSecret(false)) == serverSecret; ++i) {
        bool reneg = false, closed = false;
        conn.channel.scReceiveBytes(got, 100, false, reneg, conn.params, conn.log, closed);
    }
    EXPECT_NE(bytesOf(e.trafficSecret(false)), serverSecret);
    EXPECT_NE(bytesOf(e.trafficSecret(true)), clientSecret) << "the requested update was not answered";

    // Data both ways under the new keys.
    ASSERT_TRUE(say("hello from the server\n"));
    for (int i = 0; i < 50 && got.getSize() < 22; ++i) {
        bool reneg = false, closed = false;
        conn.channel.scReceiveBytes(got, 100, false, reneg, conn.params, conn.log, closed);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()), "hello from the server\n");
    const char ping[] = "ping from the client\n";
    uint32_t sent = 0;
    ASSERT_TRUE(conn.channel.scSendBytes(reinterpret_cast<const unsigned char *>(ping), sizeof ping - 1, 5000, sent,
                                         conn.log, conn.params));
    std::string out;
    for (int i = 0; i < 100 && (out = serverOutput()).find("ping from the client") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(out.find("ping from the client"), std::string::npos) << out;
    ::close(console);
}

// Percent done counts the caller's data only: the handshake's bytes leave the monitor at zero,
// its earlier setting comes back, and the page read afterwards counts.
TEST_F(TlsClientPeer, HandshakeBytesDoNotCountTowardsPercentDone)
{
    for (const uint32_t protocol : {0u, 33u}) {
        SCOPED_TRACE(protocol);
        {
            ProgressMonitor pm(nullptr, 0, 100, int64_t(1) << 30);
            Connection conn;
            conn.params.m_progressMonitor = &pm;
            conn.settings.m_tlsProtocol = protocol;
            ASSERT_TRUE(conn.connect(g_dual->port())) << testsupport::logText(conn.log);
            EXPECT_EQ(pm.m_consumed, 0);
            EXPECT_FALSE(pm.m_suspendPercent);
            ASSERT_NE(conn.page().find("</HTML>"), std::string::npos);
            EXPECT_GT(pm.m_consumed, 0);
        }
        // A caller that had counting off keeps it off.
        ProgressMonitor off(nullptr, 0, 100, int64_t(1) << 30);
        off.m_suspendPercent = true;
        Connection again;
        again.params.m_progressMonitor = &off;
        again.settings.m_tlsProtocol = protocol;
        ASSERT_TRUE(again.connect(g_dual->port())) << testsupport::logText(again.log);
        EXPECT_TRUE(off.m_suspendPercent);
    }
}

// RC4 and 3DES, which openssl no longer speaks: gnutls-serv with a priority string that turns
// them back on. Its status page names the suite it agreed on.
TEST(TlsClientGnutls, Rc4And3desSuitesReadAPage)
{
    if (!testsupport::haveProgram("gnutls-serv") || !testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "gnutls-serv is needed";
    testsupport::TempDir dir;
    const std::string d = dir.path().string();
    ASSERT_EQ(testsupport::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                                      d + "/k.pem -out " + d + "/c.pem 2>/dev/null")
                  .exitCode,
              0);
    const uint32_t port = testsupport::freeLoopbackPort();
    testsupport::ChildProcess server;
    ASSERT_TRUE(testsupport::startListening(
        server,
        {"gnutls-serv", "--http", "-p", std::to_string(port), "--x509certfile", d + "/c.pem", "--x509keyfile",
         d + "/k.pem", "--priority",
         "NORMAL:+ARCFOUR-128:+3DES-CBC:+RSA:+DHE-RSA:+MD5:+VERS-TLS1.0:+VERS-TLS1.1"},
        port, dir.path() / "out.txt"));
    struct Case {
        uint32_t protocol;
        const char *suite;
        const char *peerVersion;
        const char *peerSuite;
    } cases[] = {
        {33, "TLS_RSA_WITH_RC4_128_SHA", "TLS1.2", "RSA_ARCFOUR_128_SHA1"},
        {33, "TLS_RSA_WITH_RC4_128_MD5", "TLS1.2", "RSA_ARCFOUR_128_MD5"},
        {33, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", "TLS1.2", "ECDHE_RSA_ARCFOUR_128_SHA1"},
        {31, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", "TLS1.0", "ECDHE_RSA_ARCFOUR_128_SHA1"},
        {33, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", "TLS1.2", "RSA_3DES_EDE_CBC_SHA1"},
        {33, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", "TLS1.2", "ECDHE_RSA_3DES_EDE_CBC_SHA1"},
        {33, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA", "TLS1.2", "DHE_RSA_3DES_EDE_CBC_SHA1"},
        {32, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", "TLS1.1", "RSA_3DES_EDE_CBC_SHA1"},
        {31, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA", "TLS1.0", "DHE_RSA_3DES_EDE_CBC_SHA1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.peerVersion << " " << c.suite);
        Connection conn;
        conn.settings.m_tlsProtocol = c.protocol;
        conn.settings.m_allowedCiphers.setFromUtf8(c.suite);
        ASSERT_TRUE(conn.connect(port)) << testsupport::logText(conn.log);
        const std::string page = conn.page();
        EXPECT_NE(page.find(std::string(c.peerVersion) + "</TD>"), std::string::npos) << page;
        EXPECT_NE(page.find(std::string(c.peerSuite) + "</TD>"), std::string::npos) << page;
    }
}
