// The client handshake against a scripted server that answers each ClientHello with fixed
// records: the refusals that no honest peer would trigger (a downgrade sentinel, an (EC)DHE
// suite without ServerKeyExchange, a ServerKeyExchange that names no hash, a second
// HelloRetryRequest). The script records the alert our client sends back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/_ovLogger.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "support/ScriptServer.h"
#include "tls/SChannelOrvane.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

// Per connection: read the first record, send the flight of the file named by the connection's
// number, then log the first alert (level and description in hex) the client sends, or "none".
const char *kScript = R"PY(
import os, socket, sys
d = sys.argv[1]
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(8)
open(os.path.join(d, 'port'), 'w').write(str(s.getsockname()[1]))
n = 0
def readn(c, k):
    b = b''
    while len(b) < k:
        x = c.recv(k - len(b))
        if not x:
            return None
        b += x
    return b
while True:
    c, _ = s.accept()
    c.settimeout(5)
    n += 1
    try:
        h = readn(c, 5)
        readn(c, h[3] << 8 | h[4])
        c.sendall(open(os.path.join(d, 'flight%d' % n), 'rb').read())
        alert = 'none'
        while True:
            h = readn(c, 5)
            if h is None:
                break
            body = readn(c, h[3] << 8 | h[4])
            if h[0] == 21 and body and len(body) == 2:
                alert = body.hex()
                break
        with open(os.path.join(d, 'log'), 'a') as f:
            f.write('%d %s\n' % (n, alert))
    except Exception as e:
        with open(os.path.join(d, 'log'), 'a') as f:
            f.write('%d error %s\n' % (n, e))
    c.close()
)PY";

Bytes rec(uint8_t type, const Bytes &body, uint16_t version = 0x0303) { return cat({u8(type), u16(version), v16(body)}); }
Bytes serverHello(uint16_t suite, const Bytes &exts, const Bytes &random, uint16_t version = 0x0303)
{
    return hsMsg(2, cat({u16(version), random, v8(fill(32, 7)), u16(suite), u8(0), exts.empty() ? Bytes{} : v16(exts)}));
}
const Bytes kRenegInfo = ext(0xff01, u8(0));

// A self-signed P-256 certificate made once for the suite.
Bytes g_certDer;

class TlsClientScripted : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        testsupport::TempDir dir;
        const std::string d = dir.path().string();
        const auto r = testsupport::runCommand(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -days 2 "
            "-keyout " + d + "/k.pem -outform DER -out " + d + "/c.der 2>/dev/null");
        if (r.exitCode != 0)
            return;
        std::ifstream f(dir.path() / "c.der", std::ios::binary);
        g_certDer.assign(std::istreambuf_iterator<char>(f), {});
    }
    void SetUp() override
    {
        if (g_certDer.empty())
            GTEST_SKIP() << "openssl could not make a certificate";
    }
};

// The script logs one line per connection once the client has closed it: its log after that many
// lines, or after five seconds.
std::string waitForLogLines(testsupport::ScriptServer &server, size_t lines)
{
    std::string seen;
    for (int wait = 0; wait < 100; ++wait) {
        seen = server.log();
        if ((size_t)std::count(seen.begin(), seen.end(), '\n') >= lines)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

}  // namespace

TEST_F(TlsClientScripted, RefusesWhatNoHonestServerSends)
{
    const Bytes random = fill(32, 0x42);
    const Bytes sentinel12 = cat({fill(24, 0x42), hx("444f574e47524401")});
    const Bytes sentinel11 = cat({fill(24, 0x42), hx("444f574e47524400")});
    const Bytes certMsg = hsMsg(11, v24(v24(g_certDer)));
    const Bytes done = hsMsg(14, {});
    const Bytes x25519Point = cat({u8(9), fill(31, 0)});
    const Bytes hrrRandom = hx("CF21AD74E59A6111BE1D8C021E65B891C2A211167ABB8C5E079E09E2C8A8339C");
    const Bytes hrr = serverHello(0x1301, cat({ext(43, hx("0304")), ext(51, u16(23))}), hrrRandom);
    struct Case {
        const char *name;
        uint32_t protocol;
        Bytes flight;
        uint32_t code;
        const char *message;
        const char *alert;  // what the script saw, level and description
        bool resume = false;  // offer a saved session whose id the script echoes
    } cases[] = {
        // A TLS 1.3 client offered 1.3; the server's 1.2 answer carries the sentinel of RFC 8446.
        {"sentinel 1.2", 0, rec(22, serverHello(0xc02f, kRenegInfo, sentinel12)), 107,
         "downgrade sentinel", "022f"},
        {"sentinel 1.1", 0, rec(22, serverHello(0xc013, kRenegInfo, sentinel11, 0x0302)), 107,
         "downgrade sentinel", "022f"},
        // Without the TLS 1.3 offer the same random is only a 1.2 server's random.
        {"no offer, no sentinel check", 33,
         rec(22, cat({serverHello(0xc02b, kRenegInfo, sentinel12), certMsg, done})), 102,
         "Expected ServerKeyExchange message, but did not receive it.", "020a"},
        {"ECDHE without ServerKeyExchange", 33, rec(22, cat({serverHello(0xc02b, kRenegInfo, random), certMsg, done})),
         102, "Expected ServerKeyExchange message, but did not receive it.", "020a"},
        {"DHE without ServerKeyExchange", 33, rec(22, cat({serverHello(0x009e, kRenegInfo, random), certMsg, done})),
         102, "Expected ServerKeyExchange message, but did not receive it.", "020a"},
        {"ServerKeyExchange with hash none", 33,
         rec(22, cat({serverHello(0xc02b, kRenegInfo, random), certMsg,
                      hsMsg(12, cat({u8(3), u16(29), v8(x25519Point), hx("0003"), v16(fill(70, 1))})), done})),
         100, "The ServerKeyExchange names no hash algorithm.", "0250"},
        {"ServerKeyExchange with a forged signature", 33,
         rec(22, cat({serverHello(0xc02b, kRenegInfo, random), certMsg,
                      hsMsg(12, cat({u8(3), u16(29), v8(x25519Point), hx("0403"), v16(fill(70, 1))})), done})),
         100, "Server key exchange signature was not valid.", "0250"},
        {"second HelloRetryRequest", 0, cat({rec(22, hrr), rec(22, hrr)}), 102, "Received a second HelloRetryRequest.",
         "020a"},
        {"server chooses below the range", 333, rec(22, serverHello(0xc013, kRenegInfo, random, 0x0301)), 107,
         "Server did not choose a high enough version of SSL/TLS.", "0246"},
        // The id is echoed, then a Certificate comes instead of a ChangeCipherSpec: the client
        // goes back to the full handshake (which this script cannot finish).
        {"echoed id, then a full flight", 33,
         rec(22, cat({serverHello(0xc02b, kRenegInfo, random), certMsg, done})), 102,
         "Server sent certificates.  Apparently it is not going to re-use the session.", "020a", true},
    };
    TlsSessionInfo saved;
    saved.m_sessionId.append(fill(32, 7).data(), 32);
    saved.m_masterSecret.append(fill(48, 9).data(), 48);
    testsupport::ScriptServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::ofstream f(server.dir() / ("flight" + std::to_string(i + 1)), std::ios::binary);
        f.write(reinterpret_cast<const char *>(cases[i].flight.data()), (std::streamsize)cases[i].flight.size());
    }
    ASSERT_TRUE(server.start(kScript, {server.dir().string()}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        SChannelOrvane ch;
        _clsTls settings;
        settings.m_tlsProtocol = c.protocol;
        SocketParams params(nullptr);
        _ovLogger log;
        if (c.resume) {
            params.m_resumeTlsSession = 1;
            params.m_tlsSessionToResume = &saved;
        }
        EXPECT_FALSE(ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), (uint32_t)server.port(), settings, 5000,
                                           params, log));
        EXPECT_EQ(params.m_connectFailReason, c.code);
        EXPECT_TRUE(has(log, c.message)) << testsupport::logText(log);
        ch.forceClose(log, true);
    }
    const std::string seen = waitForLogLines(server, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(seen.find(std::to_string(i + 1) + " " + cases[i].alert + "\n"), std::string::npos)
            << cases[i].name << "\n" << seen;
}

// A TLS 1.3 server of our own (Tls13FlightPeer.py) that derives the real handshake keys, so
// the encrypted flight can leave out or misplace EncryptedExtensions, and a HelloRetryRequest
// can ask for a share the client already sent. The complete flight is the control: the same
// script finishes a handshake whose client Finished it verifies.
TEST(TlsClientFlight, EncryptedExtensionsFirstAndRetryAsksForANewShare)
{
    struct Case {
        const char *mode;
        const char *options;  // the log's option words
        bool connects;
        uint32_t code;
        const char *message;
        const char *answer;  // what the script logged
    } cases[] = {
        {"flight:ee,cert,cv,fin", "", true, 0, "", "finished ok"},
        {"flight:cert,cv,fin", "", false, 102, "expectedMsgType: EncryptedExtensions", "alert 020a"},
        {"flight:cert,ee,cv,fin", "", false, 102, "expectedMsgType: EncryptedExtensions", "alert 020a"},
        {"flight:ee,ee,cert,cv,fin", "", false, 102, "EncryptedExtensions is not the first message", "alert 020a"},
        // The control of the retry: a group not yet shared is answered with a second hello.
        {"hrr:23", "", false, 103, "", "hello2 23"},
        {"hrr:29", "", false, 127, "The HelloRetryRequest does not ask for a new key share.", "alert 022f"},
        {"hrr:23", "Tls13KeyShareSecp256r1", false, 127, "The HelloRetryRequest does not ask for a new key share.",
         "alert 022f"},
        {"hrr:none", "", false, 127, "The HelloRetryRequest does not ask for a new key share.", "alert 022f"},
    };
    if (!testsupport::haveProgram("python3") ||
        testsupport::runCommand("python3 -c 'import cryptography.hazmat.primitives.ciphers.aead' 2>/dev/null").exitCode)
        GTEST_SKIP() << "python3 with cryptography is needed";
    testsupport::ScriptServer server;
    for (size_t i = 0; i < std::size(cases); ++i)
        std::ofstream(server.dir() / ("mode" + std::to_string(i + 1))) << cases[i].mode;
    ASSERT_TRUE(server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/tls/Tls13FlightPeer.py",
                                 {server.dir().string()}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.options);
        SChannelOrvane ch;
        _clsTls settings;
        SocketParams params(nullptr);
        _ovLogger log;
        log.m_options.setString(c.options);
        const bool ok = ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), (uint32_t)server.port(), settings,
                                              5000, params, log);
        EXPECT_EQ(ok, c.connects) << testsupport::logText(log);
        EXPECT_EQ(params.m_connectFailReason, c.code);
        if (*c.message) {
            EXPECT_TRUE(has(log, c.message)) << testsupport::logText(log);
        }
        ch.forceClose(log, true);
    }
    const std::string seen = waitForLogLines(server, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(seen.find(std::to_string(i + 1) + " " + cases[i].answer + "\n"), std::string::npos)
            << cases[i].mode << "\n" << seen;
}
