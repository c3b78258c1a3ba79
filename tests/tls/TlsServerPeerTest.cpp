// Our TLS server against real clients on 127.0.0.1: hostile clients that must end with the
// right alert and nothing read.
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

std::string toHex2(uint8_t v)
{
    static const char *const kDigits = "0123456789abcdef";
    return std::string{kDigits[v >> 4], kDigits[v & 15]};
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
