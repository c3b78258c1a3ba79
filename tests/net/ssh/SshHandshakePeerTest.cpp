// Whole handshakes against real servers: paramiko (every key exchange it offers, its host keys,
// password authentication) and sshd on 127.0.0.1 with its own configuration and keys (key
// exchange, host-key algorithm, cipher and MAC per row, public-key authentication). The
// negotiated algorithms are compared with sshd's own debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SshPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshHostKey.h"
#include "net/ssh/SshKexDriver.h"
#include "net/ssh/SshTransport.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/_ovPublicKey.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

using sshpeer::Bytes;

bool connectTo(SshTransport &t, uint32_t port, SocketParams &params, LogBase &log)
{
    _clsTcp tcp;
    orvane::StringBuffer host("127.0.0.1");
    t.setIdleTimeoutMs(15000);
    return t.connect(host, port, tcp, params, log);
}

std::string fileText(const std::filesystem::path &p)
{
    const auto b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

// The peer's own log (paramiko writes why it dropped a connection there).
std::string paramikoLog(const testsupport::ScriptServer &server)
{
    return fileText(server.portFile().string() + ".paramiko.log");
}

TEST(SshHandshakePeer, ParamikoKeyExchangesAndPassword)
{
    if (sshpeer::paramikoPython().empty() || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "python3-paramiko or ssh-keygen missing";
    struct Row {
        const char *kex;
        const char *hostKey;
        SshKexCode code;
        size_t hashBytes;  // the session identifier is the first exchange hash
    } rows[] = {
        {"curve25519-sha256@libssh.org", "ssh-ed25519", kSshKexCurve25519, 32},
        {"ecdh-sha2-nistp256", "ecdsa-sha2-nistp256", kSshKexEcdhP256, 32},
        {"ecdh-sha2-nistp384", "ecdsa-sha2-nistp384", kSshKexEcdhP384, 48},
        {"ecdh-sha2-nistp521", "ecdsa-sha2-nistp521", kSshKexEcdhP521, 64},
        {"diffie-hellman-group14-sha256", "rsa-sha2-256", kSshKexGroup14Sha256, 32},
        {"diffie-hellman-group16-sha512", "rsa-sha2-512", kSshKexGroup16Sha512, 64},
        {"diffie-hellman-group-exchange-sha256", "ssh-rsa", kSshKexGexSha256, 32},
        {"diffie-hellman-group-exchange-sha1", "ssh-rsa", kSshKexGexSha1, 20},
        {"diffie-hellman-group14-sha1", "ssh-rsa", kSshKexGroup14Sha1, 20},
        {"diffie-hellman-group1-sha1", "ssh-rsa", kSshKexGroup1Sha1, 20},
    };
    std::vector<std::string> args;
    testsupport::ScriptServer server;
    args.push_back(server.portFile().string());
    for (const Row &r : rows)
        args.push_back(std::string(r.kex) + "," + r.hostKey);
    ASSERT_TRUE(server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshKexParamikoPeer.py", args,
                                 sshpeer::paramikoPython()));
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; ++n) {
        const Row &r = rows[n];
        SCOPED_TRACE(r.kex);
        const std::string blobHex = fileText(server.portFile().string() + ".hostkey." + std::to_string(n));
        const Bytes blob = testsupport::fromHex(blobHex);
        SshHostKeyPolicy policy;
        policy.knownHosts = "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                            SshKnownHosts::entryLine("x", 22, blob).substr(2) + "\n";
        SshKexDriver driver(SshKexPrefs(), policy);
        driver.setPort((uint16_t)server.port());
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(connectTo(t, (uint32_t)server.port(), params, log)) << testsupport::logText(log);
        ASSERT_TRUE(driver.firstKeyExchange(t, params, log)) << testsupport::logText(log) << paramikoLog(server);
        EXPECT_EQ(driver.negotiated().kex, r.code);
        EXPECT_EQ(driver.hostKey(), blob);
        EXPECT_EQ(driver.sessionId().size(), r.hashBytes);
        const std::string wrong = "s3cret-Pa56";
        EXPECT_FALSE(driver.authenticatePassword(t, "tester", wrong, params, log));
        const std::string right = "s3cret-Pa55";
        EXPECT_TRUE(driver.authenticatePassword(t, "tester", right, params, log)) << testsupport::logText(log);
        const std::string all = testsupport::logText(log);
        EXPECT_EQ(all.find(right), std::string::npos);
        EXPECT_EQ(all.find(wrong), std::string::npos);
        t.forceClose(log);
    }
}

TEST(SshHandshakePeer, ParamikoHostKeyRefusals)
{
    if (sshpeer::paramikoPython().empty() || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "python3-paramiko or ssh-keygen missing";
    testsupport::ScriptServer server;
    ASSERT_TRUE(server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshKexParamikoPeer.py",
                                 {server.portFile().string(), "curve25519-sha256@libssh.org,ssh-ed25519"},
                                 sshpeer::paramikoPython()));
    const Bytes blob = testsupport::fromHex(fileText(server.portFile().string() + ".hostkey.0"));
    Bytes other = blob;
    other.back() ^= 1;
    const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
    struct Case {
        const char *what;
        SshHostKeyPolicy policy;
        bool ok;
        const char *logged;
    } cases[] = {
        {"unknown host", {"", "", false}, false, "The host key is not known for this host."},
        {"changed key", {name + " " + SshKnownHosts::entryLine("x", 22, other).substr(2), "", false}, false,
         "The host key differs from the one known for this host."},
        {"pinned", {"", sshFingerprint(blob, SshFingerprintHash::Sha256), false}, true, "pinned"},
        {"explicitly accepting new keys", {"", "", true}, true, "Accepting a new host key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SshKexDriver driver(SshKexPrefs(), c.policy);
        driver.setPort((uint16_t)server.port());
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(connectTo(t, (uint32_t)server.port(), params, log));
        EXPECT_EQ(driver.firstKeyExchange(t, params, log), c.ok);
        EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
        t.forceClose(log);
    }
}

const std::pair<const char *, const char *> kHostKeys[] = {
    {"host_ed25519", "-t ed25519"},       {"host_ecdsa", "-t ecdsa -b 256"}, {"host_ecdsa384", "-t ecdsa -b 384"},
    {"host_ecdsa521", "-t ecdsa -b 521"}, {"host_rsa", "-t rsa -b 2048"},   {"host_dsa", "-t dsa"},
};

// sshd as root on 127.0.0.1, one instance per row, public-key login for the current user.
class SshdPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/sbin/sshd") || !testsupport::haveProgram("ssh-keygen") || geteuid() != 0)
            GTEST_SKIP() << "sshd, ssh-keygen or root missing";
        std::error_code ec;
        std::filesystem::create_directories("/run/sshd", ec);  // sshd's privilege-separation folder
        for (const auto &[name, args] : kHostKeys)
            ASSERT_EQ(testsupport::runCommand("ssh-keygen -q " + std::string(args) + " -N '' -f '" +
                                              (m_dir.path() / name).string() + "' </dev/null")
                          .exitCode,
                      0);
        ASSERT_EQ(testsupport::runCommand("ssh-keygen -q -t ed25519 -N '' -f '" + (m_dir.path() / "user").string() +
                                          "' </dev/null")
                      .exitCode,
                  0);
        std::filesystem::copy_file(m_dir.path() / "user.pub", m_dir.path() / "authorized_keys");
    }
    testsupport::TempDir m_dir;
};

TEST_F(SshdPeer, HandshakeAndPublicKeyLogin)
{
    struct Row {
        const char *kex, *hostKeyAlg, *cipher, *mac;
        SshKexCode code;
        SshHostKeyCode hostKey;
        SshCipherCode cipherCode;
        SshMacCode macCode;
    } rows[] = {
        {"curve25519-sha256@libssh.org", "ssh-ed25519", "chacha20-poly1305@openssh.com", "hmac-sha2-256",
         kSshKexCurve25519, kSshHostKeyEd25519, kSshCipherChaChaPoly, kSshMacSha256},
        {"ecdh-sha2-nistp256", "ecdsa-sha2-nistp256", "aes128-ctr", "hmac-sha2-256-etm@openssh.com", kSshKexEcdhP256,
         kSshHostKeyEcdsaP256, kSshCipherAes128Ctr, kSshMacSha256Etm},
        {"ecdh-sha2-nistp384", "rsa-sha2-512", "aes256-ctr", "hmac-sha2-512", kSshKexEcdhP384, kSshHostKeyRsaSha512,
         kSshCipherAes256Ctr, kSshMacSha512},
        {"ecdh-sha2-nistp521", "rsa-sha2-256", "aes192-ctr", "hmac-sha1-etm@openssh.com", kSshKexEcdhP521,
         kSshHostKeyRsaSha256, kSshCipherAes192Ctr, kSshMacSha1Etm},
        {"diffie-hellman-group-exchange-sha256", "ssh-ed25519", "aes256-cbc", "hmac-sha2-512-etm@openssh.com",
         kSshKexGexSha256, kSshHostKeyEd25519, kSshCipherAes256Cbc, kSshMacSha512Etm},
        {"diffie-hellman-group16-sha512", "ssh-ed25519", "aes128-cbc", "hmac-sha1", kSshKexGroup16Sha512,
         kSshHostKeyEd25519, kSshCipherAes128Cbc, kSshMacSha1},
        {"diffie-hellman-group18-sha512", "ssh-ed25519", "aes128-ctr", "hmac-md5", kSshKexGroup18Sha512,
         kSshHostKeyEd25519, kSshCipherAes128Ctr, kSshMacMd5},
        {"diffie-hellman-group14-sha256", "ssh-ed25519", "3des-cbc", "hmac-sha1-96", kSshKexGroup14Sha256,
         kSshHostKeyEd25519, kSshCipher3DesCbc, kSshMacSha1_96},
        {"diffie-hellman-group14-sha1", "ssh-rsa", "aes192-cbc", "hmac-sha2-256", kSshKexGroup14Sha1,
         kSshHostKeyRsa, kSshCipherAes192Cbc, kSshMacSha256},
        {"diffie-hellman-group1-sha1", "ssh-dss", "aes128-cbc", "hmac-md5", kSshKexGroup1Sha1, kSshHostKeyDss,
         kSshCipherAes128Cbc, kSshMacMd5},
        {"diffie-hellman-group-exchange-sha1", "ecdsa-sha2-nistp384", "aes256-ctr", "hmac-sha1-96", kSshKexGexSha1,
         kSshHostKeyEcdsaP384, kSshCipherAes256Ctr, kSshMacSha1_96},
        {"curve25519-sha256@libssh.org", "ecdsa-sha2-nistp521", "aes128-ctr", "hmac-sha2-512-etm@openssh.com",
         kSshKexCurve25519, kSshHostKeyEcdsaP521, kSshCipherAes128Ctr, kSshMacSha512Etm},
    };
    _ovLogger keyLog;
    _ovPublicKey userKey;
    {
        const auto bytes = testsupport::readFileBytes(m_dir.path() / "user");
        std::string body, line;
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        while (std::getline(in, line))
            if (line.find("-----") == std::string::npos)
                body += line;
        DataBuffer der;
        ASSERT_TRUE(ContentCoding::decodeBase64ToDb(body.data(), (uint32_t)body.size(), der));
        ASSERT_TRUE(loadOpenSshKeyV1(userKey, der, "", keyLog)) << testsupport::logText(keyLog);
    }
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.kex) + " " + r.hostKeyAlg + " " + r.cipher + " " + r.mac);
        const uint32_t port = testsupport::freeLoopbackPort();
        const auto cfg = m_dir.path() / "sshd_config";
        std::ofstream out(cfg);
        out << "Port " << port << "\nListenAddress 127.0.0.1\n";
        for (const auto &hk : kHostKeys)
            out << "HostKey " << (m_dir.path() / hk.first).string() << "\n";
        out << "PidFile " << (m_dir.path() / "sshd.pid").string() << "\n"
                           << "AuthorizedKeysFile " << (m_dir.path() / "authorized_keys").string() << "\n"
                           << "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           << "PermitRootLogin prohibit-password\nAllowTcpForwarding yes\nPermitOpen 127.0.0.1:*\n"
                           << "LogLevel DEBUG1\n"
                           << "KexAlgorithms " << r.kex << "\nHostKeyAlgorithms " << r.hostKeyAlg << "\n"
                           << "Ciphers " << r.cipher << "\nMACs " << r.mac << "\n";
        out.close();
        testsupport::ChildProcess sshd;
        const auto errFile = m_dir.path() / "sshd.log";
        ASSERT_TRUE(testsupport::startListening(sshd, {"/usr/sbin/sshd", "-D", "-e", "-f", cfg.string()}, port,
                                                errFile));
        SshHostKeyPolicy policy;
        for (const auto &hk : kHostKeys) {
            const auto pub = testsupport::readFileBytes(m_dir.path() / (std::string(hk.first) + ".pub"));
            const std::string line(pub.begin(), pub.end());
            policy.knownHosts += "[127.0.0.1]:" + std::to_string(port) + " " + line.substr(0, line.rfind(' ')) + "\n";
        }
        SshKexDriver driver(SshKexPrefs(), policy);
        driver.setPort((uint16_t)port);
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(connectTo(t, port, params, log)) << testsupport::logText(log);
        ASSERT_TRUE(driver.firstKeyExchange(t, params, log)) << testsupport::logText(log);
        EXPECT_EQ(driver.negotiated().kex, r.code);
        EXPECT_EQ(driver.negotiated().hostKey, r.hostKey);
        EXPECT_EQ(driver.negotiated().cipherOut, r.cipherCode);
        EXPECT_EQ(driver.negotiated().macIn, r.cipherCode == kSshCipherChaChaPoly ? driver.negotiated().macIn : r.macCode);
        ASSERT_TRUE(driver.authenticatePublicKey(t, "root", userKey, params, log)) << testsupport::logText(log);
        t.forceClose(log);
        sshd.stop();
        const auto seen = testsupport::readFileBytes(errFile);
        const std::string sshdLog(seen.begin(), seen.end());
        EXPECT_NE(sshdLog.find(std::string("kex: algorithm: ") + r.kex), std::string::npos) << sshdLog;
        EXPECT_NE(sshdLog.find(std::string("kex: host key algorithm: ") + r.hostKeyAlg), std::string::npos);
        EXPECT_NE(sshdLog.find(std::string("Accepted publickey for root")), std::string::npos) << sshdLog;
    }
}

}  // namespace
