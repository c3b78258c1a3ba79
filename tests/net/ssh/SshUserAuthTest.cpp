// User authentication requests: public-key requests signed with keys made by ssh-keygen and
// checked by python (cryptography) the way a server checks them; the password request and the
// server's answers; the RSA signature a scripted server's server-sig-algs asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SshPeer.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/ssh/SshKexDriver.h"
#include "net/ssh/SshTransport.h"
#include "net/ssh/SshUserAuth.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/_ovPublicKey.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

using sshpeer::Bytes;

// Per line "pubFile sessionIdHex requestHex": "ok" when the request's blob is the file's key
// and its signature verifies over the session id and the request, else the reason.
const char *kServerCheck = R"PY(
import sys, base64
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa, dsa, ed25519, padding, utils
def rd(b, i):
    n = int.from_bytes(b[i:i+4], 'big'); return b[i+4:i+4+n], i + 4 + n
for line in sys.stdin:
    path, sid, req = line.split()
    sid, req = bytes.fromhex(sid), bytes.fromhex(req)
    try:
        assert req[0] == 50
        user, i = rd(req, 1); svc, i = rd(req, i); meth, i = rd(req, i)
        assert svc == b'ssh-connection' and meth == b'publickey' and req[i] == 1
        alg, i = rd(req, i + 1); blob, i = rd(req, i); sigblob, end = rd(req, i)
        assert end == len(req)
        text = open(path).read().split()
        assert base64.b64decode(text[1]) == blob, 'blob'
        pub = serialization.load_ssh_public_key(open(path, 'rb').read())
        signed = len(sid).to_bytes(4, 'big') + sid + req[:i]
        name, j = rd(sigblob, 0); sig, _ = rd(sigblob, j)
        assert name == alg, 'name'
        a = alg.decode()
        if a.startswith('rsa') or a == 'ssh-rsa':
            h = {'ssh-rsa': hashes.SHA1(), 'rsa-sha2-256': hashes.SHA256(), 'rsa-sha2-512': hashes.SHA512()}[a]
            pub.verify(sig, signed, padding.PKCS1v15(), h)
        elif a == 'ssh-dss':
            pub.verify(utils.encode_dss_signature(int.from_bytes(sig[:20], 'big'), int.from_bytes(sig[20:], 'big')), signed, hashes.SHA1())
        elif a == 'ssh-ed25519':
            pub.verify(sig, signed)
        else:
            r, k = rd(sig, 0); s, _ = rd(sig, k)
            h = {'nistp256': hashes.SHA256(), 'nistp384': hashes.SHA384(), 'nistp521': hashes.SHA512()}[a[-8:]]
            pub.verify(utils.encode_dss_signature(int.from_bytes(r, 'big'), int.from_bytes(s, 'big')), signed, ec.ECDSA(h))
        print('ok', user.decode(), a)
    except Exception as e:
        print('fail', repr(e))
)PY";

bool loadKeyFile(const std::string &path, _ovPublicKey &key, LogBase &log)
{
    const auto bytes = testsupport::readFileBytes(path);
    std::string text(bytes.begin(), bytes.end()), body;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("-----") == std::string::npos)
            body += line;
    DataBuffer der;
    return ContentCoding::decodeBase64ToDb(body.data(), (uint32_t)body.size(), der) &&
           loadOpenSshKeyV1(key, der, "", log);
}

TEST(SshUserAuth, PublicKeyRequestsVerifyAtTheServer)
{
    if (!testsupport::haveProgram("ssh-keygen") || sshpeer::paramikoPython().empty())
        GTEST_SKIP() << "ssh-keygen or python3 with cryptography missing";
    testsupport::TempDir dir;
    struct Case {
        const char *file;
        const char *args;
        int rsaVariant;
        const char *alg;
    } cases[] = {
        {"rsa", "-t rsa -b 2048", 1, "ssh-rsa"},  {"rsa", "-t rsa -b 2048", 2, "rsa-sha2-256"},
        {"rsa", "-t rsa -b 2048", 3, "rsa-sha2-512"}, {"dsa", "-t dsa", 1, "ssh-dss"},
        {"p256", "-t ecdsa -b 256", 1, "ecdsa-sha2-nistp256"}, {"p384", "-t ecdsa -b 384", 1, "ecdsa-sha2-nistp384"},
        {"p521", "-t ecdsa -b 521", 1, "ecdsa-sha2-nistp521"}, {"ed25519", "-t ed25519", 1, "ssh-ed25519"},
    };
    std::ostringstream input;
    const Bytes sid = testsupport::randomBytes(32, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alg);
        const std::string path = (dir.path() / c.file).string();
        if (!std::filesystem::exists(path)) {
            ASSERT_EQ(testsupport::runCommand("ssh-keygen -q " + std::string(c.args) + " -N '' -C t -f '" + path +
                                              "' </dev/null")
                          .exitCode,
                      0);
        }
        _ovLogger log;
        _ovPublicKey key;
        ASSERT_TRUE(loadKeyFile(path, key, log)) << testsupport::logText(log);
        SshUserAuth auth;
        DataBuffer req;
        ASSERT_TRUE(auth.publicKeyRequest("tester", key, c.rsaVariant, sid, req, log)) << testsupport::logText(log);
        input << path << ".pub " << testsupport::toHex(sid.data(), sid.size()) << ' '
              << testsupport::toHex(req.getData(), req.getSize()) << '\n';
    }
    bool ok = false;
    const auto lines = sshpeer::runPython(kServerCheck, input.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(lines.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(lines[i], std::string("ok tester ") + cases[i].alg);
}

TEST(SshUserAuth, PasswordRequestAndAnswers)
{
    _ovLogger log;
    SshUserAuth auth;
    DataBuffer req;
    const std::string secret = "s3cret-Pa55";
    ASSERT_TRUE(auth.passwordRequest("alice", secret, req, log));
    EXPECT_EQ(req.m_secure, 1);
    const Bytes expected = sshpeer::cat({Bytes{50}, sshpeer::sshString(std::string("alice")),
                                         sshpeer::sshString(std::string("ssh-connection")),
                                         sshpeer::sshString(std::string("password")), Bytes{0},
                                         sshpeer::sshString(secret)});
    EXPECT_EQ(Bytes(req.getData(), req.getData() + req.getSize()), expected);
    EXPECT_EQ(testsupport::logText(log).find(secret), std::string::npos) << "the log never holds the password";

    DataBuffer svc;
    ASSERT_TRUE(SshUserAuth::serviceRequest(svc));
    EXPECT_EQ(Bytes(svc.getData(), svc.getData() + svc.getSize()),
              sshpeer::cat({Bytes{5}, sshpeer::sshString(std::string("ssh-userauth"))}));
    EXPECT_TRUE(SshUserAuth::isServiceAccept(sshpeer::cat({Bytes{6}, sshpeer::sshString(std::string("ssh-userauth"))})));
    EXPECT_FALSE(SshUserAuth::isServiceAccept(sshpeer::cat({Bytes{6}, sshpeer::sshString(std::string("ssh-other"))})));

    EXPECT_EQ(auth.onMessage(sshpeer::cat({Bytes{53}, sshpeer::sshString(std::string("Welcome\n")),
                                           sshpeer::sshString(std::string(""))}),
                             log),
              SshAuthStatus::Banner);
    EXPECT_EQ(auth.banner(), "Welcome\n");
    EXPECT_EQ(auth.onMessage(sshpeer::cat({Bytes{51}, sshpeer::sshString(std::string("publickey,password")), Bytes{1}}),
                             log),
              SshAuthStatus::Failure);
    EXPECT_EQ(auth.methodsLeft(), "publickey,password");
    EXPECT_TRUE(auth.partialSuccess());
    EXPECT_EQ(auth.onMessage(Bytes{51, 0, 0}, log), SshAuthStatus::Error) << "truncated failure";
    EXPECT_EQ(auth.onMessage(Bytes{94}, log), SshAuthStatus::Error);
    EXPECT_EQ(auth.onMessage(Bytes{52}, log), SshAuthStatus::Success);

    // A public key cannot sign a request.
    _ovPublicKey empty;
    DataBuffer out;
    EXPECT_FALSE(auth.publicKeyRequest("alice", empty, 1, Bytes(32, 1), out, log));
}

// EXT_INFO: server-sig-algs among other extensions; a malformed message reports nothing, even
// when server-sig-algs came before the fault.
TEST(SshUserAuth, ExtInfoServerSigAlgs)
{
    using sshpeer::cat;
    using sshpeer::sshString;
    const auto ext = [](const std::string &name, const std::string &value) {
        return cat({sshString(name), sshString(value)});
    };
    const Bytes sigAlgs = ext("server-sig-algs", "ssh-ed25519,rsa-sha2-512,rsa-sha2-256");
    const Bytes other = ext("ping@openssh.com", "0");
    struct Case {
        const char *what;
        Bytes payload;
        bool ok, found;
    } cases[] = {
        {"two extensions", cat({Bytes{7, 0, 0, 0, 2}, other, sigAlgs}), true, true},
        {"none", Bytes{7, 0, 0, 0, 0}, true, false},
        {"without server-sig-algs", cat({Bytes{7, 0, 0, 0, 1}, other}), true, false},
        {"count past the extensions", cat({Bytes{7, 0, 0, 0, 3}, sigAlgs, other}), false, false},
        {"bytes after the extensions", cat({Bytes{7, 0, 0, 0, 1}, sigAlgs, Bytes{0}}), false, false},
        {"value running past the end", cat({Bytes{7, 0, 0, 0, 1}, sshString(std::string("server-sig-algs")),
                                            Bytes{0, 0, 0, 9, 'a'}}),
         false, false},
        {"another message", cat({Bytes{6, 0, 0, 0, 1}, sigAlgs}), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string algs = "unchanged";
        bool found = true;
        EXPECT_EQ(SshUserAuth::parseExtInfo(c.payload, algs, found), c.ok);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(algs, c.found ? "ssh-ed25519,rsa-sha2-512,rsa-sha2-256" : "unchanged");
    }
}

// The RSA signature of a public-key login follows the server's server-sig-algs, whether its
// EXT_INFO comes right after its first NEWKEYS or only with its SERVICE_ACCEPT: the first of
// rsa-sha2-256, rsa-sha2-512 and ssh-rsa that the list names. Without a list that names one of
// them, the host-key list decides (this server's names no RSA method: SHA-256). The server
// checks the signature and refuses an algorithm its list leaves out.
TEST(SshUserAuth, ScriptedServerSigAlgsPickTheRsaSignature)
{
    if (sshpeer::paramikoPython().empty() || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "Debian's python3 (with python3-cryptography) or ssh-keygen missing";
    struct Case {
        const char *what;
        const char *words;  // the server's, after its cipher and MAC
        const char *options;
        const char *alg;  // what the server received
        bool ok;
    } cases[] = {
        {"only rsa-sha2-512", "ext=rsa-sha2-512", "", "rsa-sha2-512", true},
        {"only ssh-rsa", "ext=ssh-rsa", "", "ssh-rsa", true},
        {"ssh-ed25519 and rsa-sha2-512", "ext=ssh-ed25519:rsa-sha2-512", "", "rsa-sha2-512", true},
        {"all three", "ext=ssh-rsa:rsa-sha2-512:rsa-sha2-256", "", "rsa-sha2-256", true},
        {"with SERVICE_ACCEPT", "ext=rsa-sha2-512,extlate", "", "rsa-sha2-512", true},
        {"again before SUCCESS", "ext=ssh-rsa,ext2", "", "ssh-rsa", true},
        {"forced SHA-1", "ext=rsa-sha2-512", "ForceUserAuthRsaSha1", "ssh-rsa", false},
        {"no EXT_INFO", "", "", "rsa-sha2-256", true},
        {"EXT_INFO without server-sig-algs", "ext=-", "", "rsa-sha2-256", true},
        {"no RSA method listed", "ext=ssh-ed25519", "", "rsa-sha2-256", false},
    };
    testsupport::TempDir dir;
    const std::string keyFile = (dir.path() / "rsa").string();
    ASSERT_EQ(
        testsupport::runCommand("ssh-keygen -q -t rsa -b 2048 -N '' -C t -f '" + keyFile + "' </dev/null").exitCode, 0);
    testsupport::ScriptServer server;
    std::vector<std::string> rows;
    for (const Case &c : cases)
        rows.push_back(std::string("chacha20-poly1305@openssh.com,hmac-sha2-256") + (*c.words ? "," : "") + c.words);
    ASSERT_TRUE(sshpeer::startStrictKexPeer(server, rows));
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.what);
        SshKexPrefs prefs;
        prefs.options = c.options;
        SshHostKeyPolicy policy;
        policy.acceptNewKeys = true;
        SshKexDriver driver(prefs, policy);
        driver.setPort((uint16_t)server.port());
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(sshpeer::connectLoopback(t, (uint32_t)server.port(), 5000, params, log))
            << testsupport::logText(log);
        ASSERT_TRUE(driver.firstKeyExchange(t, params, log)) << testsupport::logText(log);
        _ovPublicKey key;
        ASSERT_TRUE(loadKeyFile(keyFile, key, log));
        EXPECT_EQ(driver.authenticatePublicKey(t, "tester", key, params, log), c.ok) << testsupport::logText(log);
        EXPECT_TRUE(t.isOpen()) << testsupport::logText(log);
        t.forceClose(log);
        // The server writes its events once the connection ended on its side.
        const auto path = server.logFile().string() + "." + std::to_string(n);
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto events = testsupport::readFileBytes(path);
        EXPECT_EQ(std::string(events.begin(), events.end()),
                  std::string("client-strict\npublickey ") + c.alg + (c.ok ? " ok\nlogin\n" : " refused\n"));
    }
}

}  // namespace
