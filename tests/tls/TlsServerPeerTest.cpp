// Our TLS server against real clients on 127.0.0.1: `openssl s_client` over every RSA, DHE and
// ECDHE suite of the table it offers in TLS 1.0, 1.1 and 1.2 (data echoed back), reconnects
// (always a full handshake), clients naming no curve of ours (no ECDHE for them) or not the curve
// of an ECDSA certificate (no ECDHE_ECDSA for them), client-initiated renegotiation and its bound,
// what the default settings refuse (fallback, TLS 1.3 alone, weak suites: `openssl s_client`,
// `gnutls-cli`, `sslscan`) and serve once named, our own client for SSL 3.0 and single DES, and
// hostile clients that must end with the right alert and nothing read.
#include <gtest/gtest.h>

#include <sstream>

#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "pki/CertChain.h"
#include "support/PythonPeer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "tls/SChannelOrvane.h"
#include "tls/TlsServerPeer.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;
namespace fs = std::filesystem;

namespace {

// A CA and an RSA server certificate for 127.0.0.1, with the key also as PKCS#8 DER.
fs::path serverPki()
{
    return testsupport::TestPki::sharedSet("tls-server-rsa", [](testsupport::TestPki &pki) {
        testsupport::CertSpec ca("/CN=Orvane Test Server CA", testsupport::TestPki::caExt());
        ca.rsa = true;
        testsupport::CertSpec leaf("/CN=127.0.0.1", testsupport::TestPki::serverExt("IP:127.0.0.1,DNS:localhost"));
        leaf.rsa = true;
        if (!pki.selfSigned("ca", ca) || !pki.issue("server", "ca", leaf))
            return false;
        const std::string cmd = "openssl pkcs8 -topk8 -nocrypt -in " + pki.key("server").string() +
                                " -outform DER -out " + (pki.dir() / "server.key.der").string();
        return testsupport::runCommand(cmd).exitCode == 0;
    });
}

// A CA and an ECDSA P-256 server certificate for 127.0.0.1, with the key also as PKCS#8 DER.
fs::path serverPkiEcdsa()
{
    return testsupport::TestPki::sharedSet("tls-server-ecdsa-p256", [](testsupport::TestPki &pki) {
        testsupport::CertSpec ca("/CN=Orvane Test ECDSA Server CA", testsupport::TestPki::caExt());
        testsupport::CertSpec leaf("/CN=127.0.0.1", testsupport::TestPki::serverExt("IP:127.0.0.1,DNS:localhost"));
        leaf.keyOptions = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        if (!pki.selfSigned("ca", ca) || !pki.issue("server", "ca", leaf))
            return false;
        const std::string cmd = "openssl pkcs8 -topk8 -nocrypt -in " + pki.key("server").string() +
                                " -outform DER -out " + (pki.dir() / "server.key.der").string();
        return testsupport::runCommand(cmd).exitCode == 0;
    });
}

struct ChainRef {
    CertChainHolder *p = nullptr;
    ~ChainRef()
    {
        if (p)
            p->decRefCount();
    }
};

class TlsServerPeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveProgram("openssl"))
            GTEST_SKIP() << "openssl is not installed";
        m_dir = serverPki();
        ASSERT_FALSE(m_dir.empty()) << "the test certificates could not be made";
        m_chain.p = loadServerChain(m_dir / "server.pem", m_dir / "server.key.der");
        ASSERT_NE(m_chain.p, nullptr);
    }
    std::string ca() const { return (m_dir / "ca.pem").string(); }

    fs::path m_dir;
    ChainRef m_chain;
};

std::string sClient(uint32_t port, const std::string &args, const std::string &input)
{
    const std::string cmd = "timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + args +
                            " 2>&1";
    return testsupport::runCommand(cmd, input).out;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string toHex2(uint8_t v)
{
    static const char *const kDigits = "0123456789abcdef";
    return std::string{kDigits[v >> 4], kDigits[v & 15]};
}

TEST_F(TlsServerPeer, OpensslClientOverEverySuiteAndVersion)
{
    struct Case {
        const char *version;  // s_client switch
        const char *cipher;  // its name at openssl
        const char *suite;  // ours
        const char *protocol;  // ours
    } cases[] = {
        {"-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2"},
        {"-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "TLS 1.2"},
        {"-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "TLS 1.2"},
        {"-tls1_2", "ECDHE-RSA-AES128-SHA", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "TLS 1.2"},
        {"-tls1_2", "ECDHE-RSA-AES256-SHA", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "TLS 1.2"},
        {"-tls1_2", "ECDHE-RSA-AES128-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "TLS 1.2"},
        {"-tls1_2", "ECDHE-RSA-AES256-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", "TLS 1.2"},
        {"-tls1_2", "DHE-RSA-AES128-GCM-SHA256", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2"},
        {"-tls1_2", "DHE-RSA-AES256-GCM-SHA384", "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", "TLS 1.2"},
        {"-tls1_2", "DHE-RSA-CHACHA20-POLY1305", "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "TLS 1.2"},
        {"-tls1_2", "DHE-RSA-AES128-SHA", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "TLS 1.2"},
        {"-tls1_2", "DHE-RSA-AES256-SHA256", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", "TLS 1.2"},
        {"-tls1_2", "DHE-RSA-AES128-SHA256", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", "TLS 1.2"},
        {"-tls1_2", "AES128-GCM-SHA256", "TLS_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2"},
        {"-tls1_2", "AES256-GCM-SHA384", "TLS_RSA_WITH_AES_256_GCM_SHA384", "TLS 1.2"},
        {"-tls1_2", "AES128-SHA", "TLS_RSA_WITH_AES_128_CBC_SHA", "TLS 1.2"},
        {"-tls1_2", "AES256-SHA", "TLS_RSA_WITH_AES_256_CBC_SHA", "TLS 1.2"},
        {"-tls1_2", "AES128-SHA256", "TLS_RSA_WITH_AES_128_CBC_SHA256", "TLS 1.2"},
        {"-tls1_2", "AES256-SHA256", "TLS_RSA_WITH_AES_256_CBC_SHA256", "TLS 1.2"},
        {"-tls1_1", "ECDHE-RSA-AES128-SHA@SECLEVEL=0", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "TLS 1.1"},
        {"-tls1_1", "DHE-RSA-AES256-SHA@SECLEVEL=0", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA", "TLS 1.1"},
        {"-tls1_1", "AES128-SHA@SECLEVEL=0", "TLS_RSA_WITH_AES_128_CBC_SHA", "TLS 1.1"},
        {"-tls1", "ECDHE-RSA-AES256-SHA@SECLEVEL=0", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "TLS 1.0"},
        {"-tls1", "DHE-RSA-AES128-SHA@SECLEVEL=0", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "TLS 1.0"},
        {"-tls1", "AES256-SHA@SECLEVEL=0", "TLS_RSA_WITH_AES_256_CBC_SHA", "TLS 1.0"},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    OurTlsServer server;
    ServerConfig config;
    config.closeAfterNewline = true;
    ASSERT_TRUE(server.start(m_chain.p, config, n));
    std::vector<std::string> outputs;
    for (const Case &c : cases) {
        const std::string line = std::string("echo ") + c.cipher + "\n";
        outputs.push_back(sClient(server.port(), std::string(c.version) + " -cipher " + c.cipher +
                                                     " -ign_eof -CAfile " + ca() + " -verify_return_error",
                                  line));
    }
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_EQ((int)served.size(), n);
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::string(c.version) + " " + c.cipher);
        EXPECT_TRUE(served[i].handshakeOk) << served[i].log;
        EXPECT_EQ(served[i].suite, c.suite);
        EXPECT_EQ(served[i].version, c.protocol);
        EXPECT_EQ(served[i].received, std::string("echo ") + c.cipher + "\n");
        EXPECT_TRUE(contains(outputs[i], std::string("echo ") + c.cipher)) << outputs[i];
        EXPECT_TRUE(contains(outputs[i], "Verify return code: 0 (ok)")) << outputs[i];
        EXPECT_FALSE(contains(served[i].log, "premasterSecret"));
    }
}

TEST_F(TlsServerPeer, ReconnectIsAlwaysAFullHandshake)
{
    OurTlsServer server;
    ServerConfig config;
    config.closeAfterNewline = true;
    ASSERT_TRUE(server.start(m_chain.p, config, 6));
    const std::string out =
        sClient(server.port(), "-tls1_2 -reconnect -ign_eof -CAfile " + ca(), std::string("last\n"));
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_EQ(served.size(), 6u) << out;
    for (const ServedConnection &s : served)
        EXPECT_TRUE(s.handshakeOk) << s.log;
    EXPECT_EQ(served.back().received, "last\n");
    EXPECT_FALSE(contains(out, "Reused, TLSv1.2")) << out;
    EXPECT_TRUE(contains(out, "New, TLSv1.2")) << out;
}

// s_client's "R" line renegotiates inside the connection: the hello must carry the Finished of
// the first handshake, and data flows on under the new keys.
// An s_client at TLS 1.2 on the port and CA given first on stdin, its output read line by line:
// wait_for(text) waits up to 15 s for a line holding text; every line read is kept in seen.
const char *kSClientDriver = R"PY(
import queue, subprocess, sys, threading
args = sys.stdin.read().split()
port, ca = args[0], args[1]
p = subprocess.Popen(['openssl', 's_client', '-connect', '127.0.0.1:' + port, '-tls1_2', '-CAfile', ca],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
lines = queue.Queue()
def pump():
    for line in p.stdout:
        lines.put(line.decode('latin-1').rstrip())
    lines.put(None)
threading.Thread(target=pump, daemon=True).start()
seen = []
def wait_for(text):
    while True:
        try:
            line = lines.get(timeout=15)
        except queue.Empty:
            return False
        if line is None:
            lines.put(None)  # the end stays seen by later waits
            return False
        seen.append(line)
        if text in line:
            return True
)PY";

const std::string kRenegotiateScript = std::string(kSClientDriver) + R"PY(
steps = [wait_for('Verify return code')]
p.stdin.write(b'R\n'); p.stdin.flush()
steps.append(wait_for('RENEGOTIATING'))
p.stdin.write(b'after-renegotiation\n'); p.stdin.flush()
steps.append(wait_for('after-renegotiation'))
p.stdin.close()
try:
    p.wait(timeout=15)
except subprocess.TimeoutExpired:
    p.kill()
print('steps', ''.join('1' if s else '0' for s in steps))
print('secure', int(any('Secure Renegotiation IS supported' in l for l in seen)))
)PY";

TEST_F(TlsServerPeer, ClientInitiatedRenegotiation)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not installed";
    OurTlsServer server;
    ServerConfig config;
    config.closeAfterNewline = true;
    ASSERT_TRUE(server.start(m_chain.p, config, 1));
    bool ok = false;
    const std::vector<std::string> out =
        pypeer::runLines(kRenegotiateScript, std::to_string(server.port()) + " " + ca() + "\n", &ok);
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "steps 111");
    EXPECT_EQ(out[1], "secure 1");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_TRUE(served[0].renegotiated) << served[0].log;
    EXPECT_TRUE(contains(served[0].log, "Client renegotiation verify data is correct.")) << served[0].log;
    EXPECT_EQ(served[0].received, "after-renegotiation\n");
}

// RC4 and 3DES, which Debian's openssl cannot offer, from gnutls-cli: refused by the default
// settings (no suite in common: handshake_failure), served when the server's list names them.
TEST_F(TlsServerPeer, GnutlsWeakSuitesOnlyWhenNamed)
{
    if (!testsupport::haveProgram("gnutls-cli"))
        GTEST_SKIP() << "gnutls-cli is not installed";
    struct Case {
        const char *priority;
        const char *suite;  // null: refused
    };
    const char *kRc4 = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+ARCFOUR-128:-KX-ALL:+RSA";
    const char *k3desRsa = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+RSA";
    const char *k3desEcdhe = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+ECDHE-RSA";
    const char *k3desDhe = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+DHE-RSA";
    const char *kNormal = "NORMAL:-VERS-ALL:+VERS-TLS1.2";
    const struct {
        const char *allowedCiphers;
        std::vector<Case> cases;
    } servers[] = {
        {"", {{kRc4, nullptr}, {k3desRsa, nullptr}, {k3desEcdhe, nullptr}, {kNormal,
              "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"}}},
        {"RC4, 3DES, AES128",
         {{kRc4, "TLS_RSA_WITH_RC4_128_SHA"}, {k3desRsa, "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
          {k3desEcdhe, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA"}, {k3desDhe, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA"}}},
    };
    for (const auto &srv : servers) {
        SCOPED_TRACE(std::string("AllowedCiphers '") + srv.allowedCiphers + "'");
        const int n = (int)srv.cases.size();
        OurTlsServer server;
        ServerConfig config;
        config.closeAfterNewline = true;
        config.allowedCiphers = srv.allowedCiphers;
        ASSERT_TRUE(server.start(m_chain.p, config, n));
        std::vector<std::string> outputs;
        for (const Case &c : srv.cases) {
            const std::string cmd = "timeout 30 gnutls-cli -p " + std::to_string(server.port()) +
                                    " 127.0.0.1 --x509cafile " + ca() + " --priority '" + c.priority + "' 2>&1";
            outputs.push_back(testsupport::runCommand(cmd, std::string("gnutls ") + c.priority + "\n").out);
        }
        const std::vector<ServedConnection> served = server.finish();
        ASSERT_EQ((int)served.size(), n);
        for (int i = 0; i < n; ++i) {
            const Case &c = srv.cases[i];
            SCOPED_TRACE(c.priority);
            if (!c.suite) {
                EXPECT_FALSE(served[i].handshakeOk);
                EXPECT_EQ(served[i].failCode, 118u) << served[i].log;
                EXPECT_TRUE(contains(served[i].log, "Unable to select suitable cipher suite.")) << served[i].log;
                EXPECT_TRUE(contains(outputs[i], "Received alert [40]")) << outputs[i];
                continue;
            }
            EXPECT_TRUE(served[i].handshakeOk) << served[i].log << outputs[i];
            EXPECT_EQ(served[i].suite, c.suite);
            EXPECT_EQ(served[i].received, std::string("gnutls ") + c.priority + "\n") << outputs[i];
            EXPECT_TRUE(contains(outputs[i], "Handshake was completed")) << outputs[i];
        }
    }
}

// Our own client against our server where no peer speaks the protocol any more: SSL 3.0 and
// single DES are served when the settings name them, refused by the defaults.
TEST_F(TlsServerPeer, OwnClientForSsl3AndSingleDes)
{
    struct Case {
        uint32_t clientProtocol;
        const char *clientCiphers;
        const char *suite;
        const char *version;
    } cases[] = {
        {30, "", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "SSL 3.0"},
        {30, "TLS_RSA_WITH_AES_256_CBC_SHA", "TLS_RSA_WITH_AES_256_CBC_SHA", "SSL 3.0"},
        {33, "TLS_RSA_WITH_DES_CBC_SHA", "TLS_RSA_WITH_DES_CBC_SHA", "TLS 1.2"},
        {31, "TLS_DHE_RSA_WITH_DES_CBC_SHA", "TLS_DHE_RSA_WITH_DES_CBC_SHA", "TLS 1.0"},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    OurTlsServer server;
    ServerConfig config;
    config.closeAfterNewline = true;
    config.tlsProtocol = 330;  // "SSL 3.0 or higher"
    config.allowedCiphers = "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA, TLS_RSA_WITH_AES_256_CBC_SHA, "
                            "tls_rsa_with_des_cbc_sha, TLS_DHE_RSA_WITH_DES_CBC_SHA";
    ASSERT_TRUE(server.start(m_chain.p, config, n));
    std::vector<std::string> echoed;
    for (const Case &c : cases) {
        SChannelOrvane ch;
        _clsTls settings;
        settings.m_tlsProtocol = c.clientProtocol;
        settings.m_allowedCiphers.setFromUtf8(c.clientCiphers);
        SocketParams params(nullptr);
        _ovLogger log;
        std::string got;
        if (ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), server.port(), settings, 10000, params, log)) {
            const std::string line = std::string("own ") + c.suite + "\n";
            uint32_t sent = 0;
            ch.scSendBytes((const unsigned char *)line.data(), (uint32_t)line.size(), 10000, sent, log, params);
            while (got.size() < line.size()) {
                DataBuffer in;
                bool reneg = false, closed = false;
                if (!ch.scReceiveBytes(in, 10000, false, reneg, params, log, closed) || in.getSize() == 0)
                    break;
                got.append((const char *)in.getData(), in.getSize());
            }
            ch.shutdownChannel(false, true, 1000, log, nullptr);
        } else {
            got = "client failed: " + testsupport::logText(log);
        }
        echoed.push_back(got);
    }
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_EQ((int)served.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].suite);
        EXPECT_TRUE(served[i].handshakeOk) << served[i].log;
        EXPECT_EQ(served[i].version, cases[i].version);
        EXPECT_EQ(served[i].suite, cases[i].suite);
        EXPECT_EQ(echoed[i], std::string("own ") + cases[i].suite + "\n");
    }

    // The same clients against the defaults: SSL 3.0 gets protocol_version, single DES no suite.
    const struct {
        uint32_t clientProtocol;
        const char *clientCiphers;
        uint8_t alert;
        uint32_t code;
    } refused[] = {{30, "", tls::kAlertProtocolVersion, 117}, {33, "TLS_RSA_WITH_DES_CBC_SHA", tls::kAlertHandshakeFailure, 118}};
    OurTlsServer defaults;
    ASSERT_TRUE(defaults.start(m_chain.p, ServerConfig(), 2));
    std::vector<uint32_t> alerts;
    for (const auto &c : refused) {
        SChannelOrvane ch;
        _clsTls settings;
        settings.m_tlsProtocol = c.clientProtocol;
        settings.m_allowedCiphers.setFromUtf8(c.clientCiphers);
        SocketParams params(nullptr);
        _ovLogger log;
        EXPECT_FALSE(ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), defaults.port(), settings, 10000, params,
                                           log));
        alerts.push_back(ch.engine().lastAlertDescription());
    }
    const std::vector<ServedConnection> refusedServed = defaults.finish();
    ASSERT_EQ(refusedServed.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(refusedServed[i].handshakeOk);
        EXPECT_EQ(refusedServed[i].failCode, refused[i].code) << refusedServed[i].log;
        EXPECT_EQ(alerts[i], refused[i].alert);
    }
}

// Raw clients that break the rules: each gets a fatal alert and the server reads nothing.
const char *kHostileScript = R"PY(
import socket, struct, sys
port = int(sys.stdin.readline())
def rec(ctype, body, ver=b'\x03\x01'):
    return bytes([ctype]) + ver + struct.pack('>H', len(body)) + body
def hs(t, body):
    return bytes([t]) + struct.pack('>I', len(body))[1:] + body
def v8(b): return bytes([len(b)]) + b
def v16(b): return struct.pack('>H', len(b)) + b
def ext(t, d): return struct.pack('>H', t) + v16(d)
def hello(exts=b'', suites=b'\x00\x2f\x00\xff', version=b'\x03\x03'):
    b = version + b'\x11' * 32 + v8(b'') + v16(suites) + v8(b'\x00')
    return b + (v16(exts) if exts else b'')
cases = [
    rec(22, hs(1, b'\x03\x03' + b'\x11' * 32 + v8(b'') + b'\x00\x40\x00\x2f')),  # suite list cut
    rec(22, hs(1, hello()[:40])),                                                  # cut inside the hello
    rec(22, b'\x01\x05\x00\x00' + b'\x00' * 64),                               # 320 KiB announced
    rec(22, hs(1, hello(ext(13, v16(b'\x04\x01')) + ext(13, v16(b'\x04\x01'))))),  # duplicate extension
    rec(20, b'\x01') + rec(22, hs(1, hello())),                                    # ChangeCipherSpec first
    rec(22, hs(1, hello(ext(0xff01, v8(b'\x07' * 12))))),                          # renegotiation_info not empty
    rec(22, hs(1, hello(b'\x00\x0d\x00\x09' + v16(b'\x04\x01')))),            # extension past its block
    rec(22, hs(1, hello(ext(43, v8(b'\x03\x04')), b'\x13\x01\x00\x2f'))),      # TLS 1.3 alone
    rec(22, hs(1, hello(b'', b'\x00\x2f\x56\x00', b'\x03\x02'))),               # fallback to TLS 1.1
    rec(22, hs(1, hello(b'', b'\x00\x05\x00\x04\x00\x0a\x00\x09\xc0\x11'))),  # RC4, 3DES and DES only
    b'\x16\x03\x01\x40\x01',                                                    # a record over 16384 bytes
]
for data in cases:
    s = socket.create_connection(('127.0.0.1', port), timeout=15)
    s.sendall(data)
    got = b''
    try:
        while len(got) < 7:
            chunk = s.recv(7 - len(got))
            if not chunk:
                break
            got += chunk
    except socket.timeout:
        pass
    s.close()
    print(got.hex())
)PY";

TEST_F(TlsServerPeer, HostileClientsGetTheirAlert)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char *name;
        uint8_t alert;
        uint32_t code;
    } cases[] = {
        {"suite list cut", tls::kAlertDecodeError, 119},
        {"cut inside the hello", tls::kAlertDecodeError, 119},
        {"oversized hello", tls::kAlertDecodeError, 119},
        {"duplicate extension", tls::kAlertIllegalParameter, 119},
        {"ChangeCipherSpec before the hello", tls::kAlertUnexpectedMessage, 119},
        {"renegotiation_info not empty", tls::kAlertHandshakeFailure, 119},
        {"extension past its block", tls::kAlertDecodeError, 119},
        {"TLS 1.3 alone", tls::kAlertProtocolVersion, 117},
        {"fallback to TLS 1.1", tls::kAlertInappropriateFallback, 117},
        {"RC4, 3DES and DES only", tls::kAlertHandshakeFailure, 118},
        {"record over 16384 bytes", tls::kAlertRecordOverflow, 119},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    OurTlsServer server;
    ASSERT_TRUE(server.start(m_chain.p, ServerConfig(), n));
    bool ok = false;
    const std::vector<std::string> out =
        pypeer::runLines(kHostileScript, std::to_string(server.port()) + "\n", &ok);
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_TRUE(ok);
    ASSERT_EQ((int)out.size(), n);
    ASSERT_EQ((int)served.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].name);
        // A fatal alert record in the clear: 15, any 3.x version, length 2, level 2, description.
        ASSERT_EQ(out[i].size(), 14u) << out[i];
        EXPECT_EQ(out[i].substr(0, 4), "1503");
        EXPECT_EQ(out[i].substr(6, 8), "000202" + toHex2(cases[i].alert));
        EXPECT_FALSE(served[i].handshakeOk);
        EXPECT_EQ(served[i].failCode, cases[i].code) << served[i].log;
        EXPECT_TRUE(served[i].received.empty());
    }
}

// What the default settings refuse and how openssl s_client hears it, next to what they serve.
TEST_F(TlsServerPeer, OpensslClientsAgainstTheDefaults)
{
    struct Case {
        const char *args;
        const char *suite;  // null: refused
        uint32_t code;  // the server's connect-fail code when refused
        const char *clientSays;  // what s_client reports
    } cases[] = {
        // A retry one version down while the server speaks TLS 1.2: someone is pushing it down.
        {"-tls1_1 -fallback_scsv -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0", nullptr, 117, "inappropriate fallback"},
        {"-tls1_2 -fallback_scsv", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0, "Verify return code: 0 (ok)"},
        {"-tls1_3", nullptr, 117, "alert protocol version"},
        // AEAD above CBC, whatever the client prefers.
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0,
         "Verify return code: 0 (ok)"},
        {"-tls1_2 -cipher NULL-SHA256:ECDHE-RSA-NULL-SHA@SECLEVEL=0", nullptr, 118, "alert handshake failure"},
        {"-tls1_1 -cipher AES256-SHA@SECLEVEL=0", "TLS_RSA_WITH_AES_256_CBC_SHA", 0, "Verify return code: 0 (ok)"},
    };
    const int n = (int)std::size(cases);
    OurTlsServer server;
    ServerConfig config;
    config.closeAfterNewline = true;
    ASSERT_TRUE(server.start(m_chain.p, config, n));
    std::vector<std::string> outputs;
    for (const Case &c : cases)
        outputs.push_back(sClient(server.port(), std::string(c.args) + " -ign_eof -CAfile " + ca(), "defaults\n"));
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_EQ((int)served.size(), n);
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.args);
        EXPECT_TRUE(contains(outputs[i], c.clientSays)) << outputs[i];
        if (!c.suite) {
            EXPECT_FALSE(served[i].handshakeOk);
            EXPECT_EQ(served[i].failCode, c.code) << served[i].log;
            EXPECT_TRUE(served[i].received.empty());
            continue;
        }
        EXPECT_TRUE(served[i].handshakeOk) << served[i].log;
        EXPECT_EQ(served[i].suite, c.suite);
        EXPECT_EQ(served[i].received, "defaults\n");
    }
}

// s_client value of a "Name: value" or "Name is value" line, empty when the output has none.
std::string sClientField(const std::string &out, const std::string &prefix)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos)
            return line.substr(at + prefix.size());
    }
    return "";
}

// Clients whose supported_groups names no curve of ours (x25519 or x448 alone): the server passes
// over its ECDHE suites, in the default order and in an "AllowedCiphers" list, and refuses with
// handshake_failure when nothing else was offered. A curve of ours still gets ECDHE on it. With an
// ECDSA P-256 certificate, a client must also name P-256 (RFC 8422 section 5.1): one that names
// other curves of ours is refused with handshake_failure rather than served a certificate it would
// refuse ("wrong curve").
TEST_F(TlsServerPeer, OpensslClientWithoutACurveOfOurs)
{
    const fs::path ecdsaDir = serverPkiEcdsa();
    ASSERT_FALSE(ecdsaDir.empty()) << "the ECDSA test certificates could not be made";
    ChainRef ecdsaChain;
    ecdsaChain.p = loadServerChain(ecdsaDir / "server.pem", ecdsaDir / "server.key.der");
    ASSERT_NE(ecdsaChain.p, nullptr);
    struct Case {
        const char *allowedCiphers;
        const char *args;  // after -tls1_2
        const char *suite;  // ours; null: refused
        const char *clientCipher;  // s_client's name of the suite
        const char *tempKey;  // s_client's "Server Temp Key" line, when one is expected
        bool ecdsa = false;  // the ECDSA P-256 certificate in place of the RSA one
    } cases[] = {
        {"", "-groups X25519", "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "DHE-RSA-CHACHA20-POLY1305",
         "DH, 2048 bits"},
        {"", "-groups X448", "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "DHE-RSA-CHACHA20-POLY1305",
         "DH, 2048 bits"},
        {"", "-groups X25519 -cipher ECDHE-RSA-AES128-GCM-SHA256:AES128-SHA", "TLS_RSA_WITH_AES_128_CBC_SHA",
         "AES128-SHA", nullptr},
        {"", "-groups X25519:P-384", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305",
         "ECDH, secp384r1, 384 bits"},
        {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, AES128", "-groups X448", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA",
         "DHE-RSA-AES128-SHA", "DH, 2048 bits"},
        {"", "-groups X25519 -cipher ECDHE-RSA-AES128-GCM-SHA256", nullptr, nullptr, nullptr},
        {"", "-groups X448 -cipher ECDHE-RSA-AES128-GCM-SHA256", nullptr, nullptr, nullptr},
        {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, AES256",
         "-groups X25519 -cipher ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-SHA", nullptr, nullptr, nullptr},
        // The ECDSA P-256 certificate.
        {"", "-groups X25519:P-384", nullptr, nullptr, nullptr, true},
        {"", "-groups P-384:P-521", nullptr, nullptr, nullptr, true},
        {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, AES128", "-groups X25519:P-384", nullptr, nullptr, nullptr, true},
        {"", "-groups P-256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256",
         "ECDH, prime256v1, 256 bits", true},
        {"", "-groups X25519:P-256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256",
         "ECDH, prime256v1, 256 bits", true},
        {"", "-groups P-384:P-256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256",
         "ECDH, prime256v1, 256 bits", true},
        {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, AES128", "-groups X25519:P-256",
         "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDH, prime256v1, 256 bits",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.args) + " against '" + c.allowedCiphers + "'" + (c.ecdsa ? " (ECDSA)" : ""));
        OurTlsServer server;
        ServerConfig config;
        config.closeAfterNewline = true;
        config.allowedCiphers = c.allowedCiphers;
        ASSERT_TRUE(server.start(c.ecdsa ? ecdsaChain.p : m_chain.p, config, 1));
        const std::string caFile = c.ecdsa ? (ecdsaDir / "ca.pem").string() : ca();
        const std::string out =
            sClient(server.port(), std::string("-tls1_2 ") + c.args + " -ign_eof -CAfile " + caFile, "curves\n");
        const std::vector<ServedConnection> served = server.finish();
        ASSERT_EQ(served.size(), 1u) << out;
        const ServedConnection &s = served[0];
        EXPECT_FALSE(contains(out, "internal error")) << out;
        if (!c.suite) {
            EXPECT_FALSE(s.handshakeOk);
            EXPECT_EQ(s.failCode, 118u) << s.log;
            EXPECT_TRUE(contains(s.log, "Unable to select suitable cipher suite.")) << s.log;
            EXPECT_FALSE(contains(s.log, "Client does not support any ECC curves")) << s.log;
            EXPECT_EQ(contains(s.log, "The client does not support the curve of the server's ECDSA certificate."),
                      c.ecdsa)
                << s.log;
            EXPECT_FALSE(contains(out, "wrong curve")) << out;
            EXPECT_TRUE(contains(out, "alert handshake failure")) << out;
            EXPECT_TRUE(contains(out, "SSL alert number 40")) << out;
            EXPECT_TRUE(s.received.empty());
            continue;
        }
        EXPECT_TRUE(s.handshakeOk) << s.log << out;
        EXPECT_EQ(s.suite, c.suite);
        EXPECT_EQ(sClientField(out, "Cipher is "), c.clientCipher) << out;
        if (c.tempKey) {
            EXPECT_EQ(sClientField(out, "Server Temp Key: "), c.tempKey) << out;
        }
        EXPECT_EQ(s.received, "curves\n");
        EXPECT_TRUE(contains(out, "Verify return code: 0 (ok)")) << out;
    }
}

// s_client renegotiates again and again ("R"), each time followed by a line that must come back:
// the server serves as many renegotiations as its setting allows, then answers no_renegotiation,
// which s_client takes as the end of the connection.
const std::string kRenegotiationLoop = std::string(kSClientDriver) + R"PY(
rounds = args[2]
wait_for('Verify return code')
echoed = 0
# s_client reads its input in pieces: "R" must arrive alone to count as the command.
for i in range(int(rounds)):
    try:
        p.stdin.write(b'R\n'); p.stdin.flush()
        if not wait_for('RENEGOTIATING'):
            break
        p.stdin.write(b'round %d\n' % i); p.stdin.flush()
    except BrokenPipeError:
        break
    if not wait_for('round %d' % i):
        break
    echoed += 1
try:
    p.stdin.close()
except BrokenPipeError:
    pass
try:
    p.wait(timeout=15)
except subprocess.TimeoutExpired:
    p.kill()
# A write that met a closed pipe left the alert's line unread: take what s_client printed.
wait_for('\0')
print('echoed', echoed)
print('refused', int(any('no renegotiation' in l for l in seen)))
)PY";

TEST_F(TlsServerPeer, ClientRenegotiationIsBounded)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not installed";
    const struct {
        int max;  // -1: the default
        uint32_t served;
    } cases[] = {{-1, 3}, {0, 0}, {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        OurTlsServer server;
        ServerConfig config;
        config.maxClientRenegotiations = c.max;
        ASSERT_TRUE(server.start(m_chain.p, config, 1));
        bool ok = false;
        const std::vector<std::string> out = pypeer::runLines(
            kRenegotiationLoop, std::to_string(server.port()) + " " + ca() + " 8\n", &ok);
        const std::vector<ServedConnection> served = server.finish();
        ASSERT_TRUE(ok);
        ASSERT_EQ(out.size(), 2u);
        ASSERT_EQ(served.size(), 1u);
        // Each served renegotiation carries one line back; the next "R" is refused.
        EXPECT_EQ(out[0], "echoed " + std::to_string(c.served));
        EXPECT_EQ(out[1], "refused 1");
        EXPECT_EQ(served[0].clientRenegotiations, c.served);
        EXPECT_TRUE(contains(served[0].log, "Refusing a renegotiation started by the client.")) << served[0].log;
    }
}

// sslscan over the default settings: no SSL 3.0, no weak suite, an AEAD suite preferred, and the
// fallback signal honoured. (Debian's sslscan has no RC4 or 3DES to try: gnutls-cli and the raw
// hostile client above cover those.)
TEST_F(TlsServerPeer, SslscanFindsNoWeakSuite)
{
    if (!testsupport::haveProgram("sslscan"))
        GTEST_SKIP() << "sslscan is not installed";
    OurTlsServer server;
    ServerConfig config;
    config.idleMs = 4000;  // the server stops once sslscan no longer connects
    ASSERT_TRUE(server.start(m_chain.p, config, 1000));
    const std::string out =
        testsupport::runCommand("timeout 300 sslscan --no-colour --no-heartbleed 127.0.0.1:" +
                                std::to_string(server.port()) + " 2>&1")
            .out;
    const std::vector<ServedConnection> served = server.finish();
    EXPECT_GT(served.size(), 10u);
    EXPECT_TRUE(contains(out, "Server supports TLS Fallback SCSV")) << out;
    EXPECT_TRUE(contains(out, "SSLv3     disabled")) << out;
    std::istringstream lines(out);
    int accepted = 0;
    for (std::string line; std::getline(lines, line);) {
        const bool preferred = line.rfind("Preferred", 0) == 0;
        if (!preferred && line.rfind("Accepted", 0) != 0)
            continue;
        ++accepted;
        for (const char *weak : {"RC4", "DES", "NULL", "EXP", "MD5", "ADH", "AECDH"})
            EXPECT_FALSE(contains(line, weak)) << line;
        if (preferred && contains(line, "TLSv1.2")) {
            EXPECT_TRUE(contains(line, "GCM") || contains(line, "CHACHA20")) << line;
        }
    }
    EXPECT_GT(accepted, 5) << out;
}

}  // namespace
