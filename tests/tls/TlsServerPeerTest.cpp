// Our TLS server against real clients on 127.0.0.1: `openssl s_client` over every RSA, DHE and
// ECDHE suite of the table it offers in TLS 1.0, 1.1 and 1.2 (data echoed back), reconnects
// (always a full handshake), client-initiated renegotiation, `gnutls-cli` with legacy
// priorities, our own client for SSL 3.0 and single DES, and hostile clients that must end
// with the right alert and nothing read.
#include <gtest/gtest.h>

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
const char *kRenegotiateScript = R"PY(
import queue, subprocess, sys, threading
port, ca = sys.stdin.read().split()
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
            return False
        seen.append(line)
        if text in line:
            return True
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

TEST_F(TlsServerPeer, GnutlsClientWithLegacyCiphers)
{
    if (!testsupport::haveProgram("gnutls-cli"))
        GTEST_SKIP() << "gnutls-cli is not installed";
    struct Case {
        const char *priority;
        const char *suite;
    } cases[] = {
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+ARCFOUR-128:-KX-ALL:+RSA", "TLS_RSA_WITH_RC4_128_SHA"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+RSA", "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+ECDHE-RSA", "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+DHE-RSA", "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    OurTlsServer server;
    ServerConfig config;
    config.closeAfterNewline = true;
    ASSERT_TRUE(server.start(m_chain.p, config, n));
    std::vector<std::string> outputs;
    for (const Case &c : cases) {
        const std::string cmd = "timeout 30 gnutls-cli -p " + std::to_string(server.port()) +
                                " 127.0.0.1 --x509cafile " + ca() + " --priority '" + c.priority + "' 2>&1";
        outputs.push_back(testsupport::runCommand(cmd, std::string("gnutls ") + c.suite + "\n").out);
    }
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_EQ((int)served.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].priority);
        EXPECT_TRUE(served[i].handshakeOk) << served[i].log << outputs[i];
        EXPECT_EQ(served[i].suite, cases[i].suite);
        EXPECT_EQ(served[i].received, std::string("gnutls ") + cases[i].suite + "\n") << outputs[i];
        EXPECT_TRUE(contains(outputs[i], "Handshake was completed")) << outputs[i];
    }
}

// Our own client against our server where no peer speaks the protocol any more.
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
def hello(exts=b'', suites=b'\x00\x2f\x00\xff'):
    b = b'\x03\x03' + b'\x11' * 32 + v8(b'') + v16(suites) + v8(b'\x00')
    return b + (v16(exts) if exts else b'')
cases = [
    rec(22, hs(1, b'\x03\x03' + b'\x11' * 32 + v8(b'') + b'\x00\x40\x00\x2f')),  # suite list cut
    rec(22, hs(1, hello()[:40])),                                                  # cut inside the hello
    rec(22, b'\x01\x05\x00\x00' + b'\x00' * 64),                               # 320 KiB announced
    rec(22, hs(1, hello(ext(13, v16(b'\x04\x01')) + ext(13, v16(b'\x04\x01'))))),  # duplicate extension
    rec(20, b'\x01') + rec(22, hs(1, hello())),                                    # ChangeCipherSpec first
    rec(22, hs(1, hello(ext(0xff01, v8(b'\x07' * 12))))),                          # renegotiation_info not empty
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
        {"suite list cut", tls::kAlertIllegalParameter, 119},
        {"cut inside the hello", tls::kAlertIllegalParameter, 119},
        {"oversized hello", tls::kAlertDecodeError, 119},
        {"duplicate extension", tls::kAlertIllegalParameter, 119},
        {"ChangeCipherSpec before the hello", tls::kAlertUnexpectedMessage, 119},
        {"renegotiation_info not empty", tls::kAlertHandshakeFailure, 119},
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

}  // namespace
