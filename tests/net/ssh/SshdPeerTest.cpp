// Whole connections to sshd on 127.0.0.1: every key exchange, host-key algorithm, cipher and MAC
// both sides have (each in at least one row, checked against sshd's own debug log), public-key
// login, bytes echoed through a direct-tcpip channel, delayed zlib, and server-started
// re-exchanges.
#include <gtest/gtest.h>

#include <string>

#include "SshPeer.h"
#include "SshdServer.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshHostKey.h"
#include "net/ssh/SshKexDriver.h"
#include "net/ssh/SshTransport.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"

namespace {

using sshpeer::SshdServer;

// Opens a direct-tcpip channel to 127.0.0.1:port, sends data in pieces and returns what came
// back before the channel closes.
std::string echoThroughChannel(SshTransport &t, uint32_t port, const std::string &data, SocketParams &params,
                               LogBase &log)
{
    uint32_t reason = 0;
    const int32_t num = sshpeer::openDirectTcpip(t, port, 15000, reason, params, log);
    if (num < 0)
        return "(channel refused)";
    SshReadParams rp;
    rp.m_idleTimeoutMs = 15000;
    DataBuffer got;
    rp.m_dataPickup = &got;
    const size_t piece = 20000;
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t n = std::min(piece, data.size() - at);
        if (!t.channelSendData2(num, (const unsigned char *)data.data() + at, (uint32_t)n, 16384, rp, params, log))
            return "(send failed)";
        // Reading as we go keeps the server's window open and lets re-exchanges run.
        while (got.getSize() < at + n)
            if (!t.readChannelData(num, false, rp, params, log) || rp.m_closeReceived || rp.m_channelGone)
                return std::string((const char *)got.getData(), got.getSize());
    }
    rp.m_dataPickup = nullptr;
    SshReadParams crp;
    crp.m_idleTimeoutMs = 15000;
    bool disconnected = false;
    t.closeChannel(num, disconnected, crp, params, log);
    t.channelPool().releaseChannel(num);
    return std::string((const char *)got.getData(), got.getSize());
}

// The fixture's host-key file for a host-key algorithm.
std::string hostKeyFile(SshHostKeyCode alg)
{
    switch (alg) {
    case kSshHostKeyEd25519: return "host_ed25519";
    case kSshHostKeyEcdsaP256: return "host_ecdsa";
    case kSshHostKeyEcdsaP384: return "host_ecdsa384";
    case kSshHostKeyEcdsaP521: return "host_ecdsa521";
    case kSshHostKeyDss: return "host_dsa";
    default: return "host_rsa";
    }
}

class SshdPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = SshdServer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    sshpeer::EchoServer m_echo;
};

TEST_F(SshdPeer, EveryAlgorithmInARow)
{
    struct Row {
        const char *kex, *hostKeyAlg, *cipher, *mac;
        SshKexCode code;
        SshHostKeyCode hostKey;
        SshCipherCode cipherCode;
        SshMacCode macCode;
    } rows[] = {
        {"curve25519-sha256@libssh.org", "ssh-ed25519", "chacha20-poly1305@openssh.com", "hmac-sha2-256",
         kSshKexCurve25519, kSshHostKeyEd25519, kSshCipherChaChaPoly, kSshMacNone},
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
        {"diffie-hellman-group14-sha1", "ssh-rsa", "aes192-cbc", "hmac-sha2-256", kSshKexGroup14Sha1, kSshHostKeyRsa,
         kSshCipherAes192Cbc, kSshMacSha256},
        {"diffie-hellman-group1-sha1", "ssh-dss", "aes128-cbc", "hmac-md5", kSshKexGroup1Sha1, kSshHostKeyDss,
         kSshCipherAes128Cbc, kSshMacMd5},
        {"diffie-hellman-group-exchange-sha1", "ecdsa-sha2-nistp384", "aes256-ctr", "hmac-sha1-96", kSshKexGexSha1,
         kSshHostKeyEcdsaP384, kSshCipherAes256Ctr, kSshMacSha1_96},
        {"curve25519-sha256@libssh.org", "ecdsa-sha2-nistp521", "aes128-ctr", "hmac-sha2-512-etm@openssh.com",
         kSshKexCurve25519, kSshHostKeyEcdsaP521, kSshCipherAes128Ctr, kSshMacSha512Etm},
    };
    const auto bytes = testsupport::randomBytes(50000, 7);
    const std::string data(bytes.begin(), bytes.end());
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.kex) + " " + r.hostKeyAlg + " " + r.cipher + " " + r.mac);
        SshdServer sshd;
        ASSERT_TRUE(sshd.start(std::string("KexAlgorithms ") + r.kex + "\nHostKeyAlgorithms " + r.hostKeyAlg +
                               "\nCiphers " + r.cipher + "\nMACs " + r.mac + "\n"));
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        auto driver = sshpeer::sshdLogin(sshd, t, SshKexPrefs(), params, log);
        ASSERT_TRUE(driver) << testsupport::logText(log) << sshd.log();
        // sshd answers the offer: every packet after the first NEWKEYS is numbered from 0 again.
        EXPECT_TRUE(driver->strictKex());
        const SshNegotiated &n = driver->negotiated();
        EXPECT_EQ(n.kex, r.code);
        EXPECT_EQ(n.hostKey, r.hostKey);
        EXPECT_EQ(n.cipherOut, r.cipherCode);
        EXPECT_EQ(n.cipherIn, r.cipherCode);
        if (r.cipherCode != kSshCipherChaChaPoly) {
            EXPECT_EQ(n.macOut, r.macCode);
            EXPECT_EQ(n.macIn, r.macCode);
        }
        EXPECT_EQ(echoThroughChannel(t, m_echo.port(), data, params, log), data) << testsupport::logText(log);
        // The key it signed with is the configured one, with ssh-keygen's fingerprints.
        const std::string file = hostKeyFile(r.hostKey);
        EXPECT_EQ(driver->hostKey(), SshdServer::hostKeyBlob(file));
        for (const auto &[e, hash] :
             {std::pair{"md5", SshFingerprintHash::Md5}, {"sha256", SshFingerprintHash::Sha256}}) {
            const auto keygen = testsupport::runCommand(std::string("ssh-keygen -l -E ") + e + " -f '" +
                                                        SshdServer::keyPath(file + ".pub").string() + "'");
            EXPECT_NE(keygen.out.find(" " + sshFingerprint(driver->hostKey(), hash) + " "), std::string::npos)
                << keygen.out;
        }
        t.forceClose(log);
        sshd.stop();
        const std::string seen = sshd.log();
        EXPECT_NE(seen.find(std::string("kex: algorithm: ") + r.kex), std::string::npos) << seen;
        EXPECT_NE(seen.find(std::string("kex: host key algorithm: ") + r.hostKeyAlg), std::string::npos);
        const std::string mac = r.cipherCode == kSshCipherChaChaPoly ? "<implicit>" : r.mac;
        EXPECT_NE(seen.find(std::string("kex: client->server cipher: ") + r.cipher + " MAC: " + mac),
                  std::string::npos);
        EXPECT_NE(seen.find("Accepted publickey for " + SshdServer::user()), std::string::npos);
    }
}

// The host key checked against a known_hosts file that ssh-keygen -H hashed, and refused when
// the file holds another key of its type for the host.
TEST_F(SshdPeer, HostKeyAgainstHashedKnownHosts)
{
    SshdServer sshd;
    ASSERT_TRUE(sshd.start("HostKeyAlgorithms ssh-ed25519\n"));
    testsupport::TempDir dir;
    const auto file = dir.path() / "known_hosts";
    const std::string plain = sshd.knownHosts();
    testsupport::writeFileBytes(file, plain.data(), plain.size());
    ASSERT_EQ(testsupport::runCommand("ssh-keygen -q -H -f '" + file.string() + "' >/dev/null 2>&1").exitCode, 0);
    const auto hashedBytes = testsupport::readFileBytes(file);
    const std::string hashed(hashedBytes.begin(), hashedBytes.end());
    ASSERT_EQ(hashed.find("127.0.0.1"), std::string::npos) << hashed;
    std::vector<unsigned char> other = SshdServer::hostKeyBlob("host_ed25519");
    other.back() ^= 1;
    struct Case {
        const char *what;
        std::string knownHosts;
        bool ok;
    } cases[] = {
        {"hashed entries", hashed, true},
        {"another ed25519 key", SshKnownHosts::entryLine("127.0.0.1", (uint16_t)sshd.port(), other), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SshHostKeyPolicy policy;
        policy.knownHosts = c.knownHosts;
        SshKexDriver driver(SshKexPrefs(), policy);
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        EXPECT_EQ(sshpeer::sshdKeyExchange(sshd, driver, t, params, log), c.ok) << testsupport::logText(log);
        if (c.ok) {
            EXPECT_EQ(driver.hostKey(), SshdServer::hostKeyBlob("host_ed25519"));
        }
        t.forceClose(log);
    }
}

// Public-key login with every user key type, each signature checked by sshd; a key that
// authorized_keys does not list is refused with the methods left.
TEST_F(SshdPeer, PublicKeyLoginEveryKeyType)
{
    SshdServer sshd;
    ASSERT_TRUE(sshd.start("PubkeyAcceptedAlgorithms +ssh-dss\n"));
    struct Case {
        const char *file;
        bool ok;
        const char *sshdType;  // as sshd logs the accepted key
    } cases[] = {
        {"user_ed25519", true, "ED25519"}, {"user_rsa", true, "RSA"},        {"user_ecdsa", true, "ECDSA"},
        {"user_ecdsa384", true, "ECDSA"},  {"user_ecdsa521", true, "ECDSA"}, {"user_dsa", true, "DSA"},
        {"host_ed25519", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        SshHostKeyPolicy policy;
        policy.knownHosts = sshd.knownHosts();
        SshKexDriver driver(SshKexPrefs(), policy);
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(sshpeer::sshdKeyExchange(sshd, driver, t, params, log)) << testsupport::logText(log);
        _ovPublicKey key;
        ASSERT_TRUE(SshdServer::loadUserKey(key, log, c.file)) << testsupport::logText(log);
        EXPECT_EQ(driver.authenticatePublicKey(t, SshdServer::user(), key, params, log), c.ok)
            << testsupport::logText(log) << sshd.log();
        t.forceClose(log);
    }
    sshd.stop();
    const std::string seen = sshd.log();
    for (const Case &c : cases)
        if (c.ok) {
            EXPECT_NE(seen.find("Accepted publickey for " + SshdServer::user() + " from 127.0.0.1 port"),
                      std::string::npos);
            EXPECT_NE(seen.find(std::string(" ssh2: ") + c.sshdType + " " +
                                sshFingerprint(SshdServer::hostKeyBlob(c.file), SshFingerprintHash::Sha256)),
                      std::string::npos)
                << seen;
        }
}

// A key exchange with sshd, then a login with the RSA user key; the connection is closed after.
struct RsaLogin {
    bool kex = false;
    bool ok = false;
    SshNegotiated negotiated;
    std::string log;
};
RsaLogin rsaUserKeyLogin(SshdServer &sshd, bool extInfo, const char *options)
{
    SshKexPrefs prefs;
    prefs.announceExtInfo = extInfo;
    prefs.options = options;
    SshHostKeyPolicy policy;
    policy.knownHosts = sshd.knownHosts();
    SshKexDriver driver(prefs, policy);
    SshTransport t;
    _ovLogger log;
    SocketParams params(nullptr);
    RsaLogin r;
    _ovPublicKey key;
    r.kex = sshpeer::sshdKeyExchange(sshd, driver, t, params, log) && SshdServer::loadUserKey(key, log, "user_rsa");
    if (r.kex)
        r.ok = driver.authenticatePublicKey(t, SshdServer::user(), key, params, log);
    r.negotiated = driver.negotiated();
    t.forceClose(log);
    r.log = testsupport::logText(log);
    return r;
}

// An RSA user key against an sshd whose only host key is Ed25519 (its KEXINIT names no RSA
// method): the login signs with rsa-sha2-256, from the server's server-sig-algs or, without
// EXT_INFO, because SHA-1 is the worst guess. "ForceUserAuthRsaSha1" still forces ssh-rsa,
// which this sshd refuses.
TEST_F(SshdPeer, RsaUserKeyWithOnlyAnEd25519HostKey)
{
    SshdServer sshd;
    ASSERT_TRUE(sshd.start("", {"host_ed25519"}));
    struct Case {
        const char *what;
        bool extInfo;
        const char *options;
        bool ok;
        const char *alg;
    } cases[] = {
        {"server-sig-algs", true, "", true, "rsa-sha2-256"},
        {"no EXT_INFO", false, "", true, "rsa-sha2-256"},
        {"forced SHA-1", true, "ForceUserAuthRsaSha1", false, "ssh-rsa"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RsaLogin login = rsaUserKeyLogin(sshd, c.extInfo, c.options);
        ASSERT_TRUE(login.kex) << login.log;
        EXPECT_EQ(login.negotiated.hostKey, kSshHostKeyEd25519);
        EXPECT_EQ(login.ok, c.ok) << login.log << sshd.log();
        EXPECT_NE(login.log.find(std::string("alg: ") + c.alg), std::string::npos) << login.log;
        EXPECT_EQ(login.log.find("serverSigAlgs") != std::string::npos, c.extInfo);
    }
    sshd.stop();
    const std::string seen = sshd.log();
    EXPECT_NE(seen.find("Accepted publickey for " + SshdServer::user() + " from 127.0.0.1 port"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("signature algorithm ssh-rsa not in PubkeyAcceptedAlgorithms"), std::string::npos) << seen;
}

// An sshd whose only host-key algorithm is ssh-rsa: that list alone picks SHA-1 signatures for
// an RSA user key, which sshd refuses. Its server-sig-algs, read before the request is signed,
// names every RSA method; the library's order among them gives rsa-sha2-256. sshd's log names
// the signature algorithm it checked. Without EXT_INFO, or with "ForceUserAuthRsaSha1", SHA-1
// is still sent.
TEST_F(SshdPeer, RsaUserKeyFollowsServerSigAlgs)
{
    struct Case {
        const char *what;
        bool extInfo;
        const char *options;
        bool ok;
        const char *alg;
    } cases[] = {
        {"server-sig-algs", true, "", true, "rsa-sha2-256"},
        {"no EXT_INFO", false, "", false, "ssh-rsa"},
        {"forced SHA-1", true, "ForceUserAuthRsaSha1", false, "ssh-rsa"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SshdServer sshd;
        ASSERT_TRUE(sshd.start("LogLevel DEBUG2\nHostKeyAlgorithms ssh-rsa\n", {"host_rsa"}));
        const RsaLogin login = rsaUserKeyLogin(sshd, c.extInfo, c.options);
        ASSERT_TRUE(login.kex) << login.log;
        EXPECT_EQ(login.negotiated.hostKey, kSshHostKeyRsa);
        EXPECT_EQ(login.negotiated.userAuthRsaVariant, kSshUserAuthRsaSha1);
        EXPECT_EQ(login.ok, c.ok) << login.log << sshd.log();
        sshd.stop();
        const std::string checked =
            std::string("userauth_pubkey: authenticated ") + (c.ok ? "1" : "0") + " pkalg " + c.alg + " ";
        EXPECT_NE(sshd.log().find(checked), std::string::npos) << checked << "\n" << sshd.log();
    }
}

// "Compression yes" gives the delayed method: off until the login succeeded, then both ways.
TEST_F(SshdPeer, DelayedZlibAfterLogin)
{
    SshdServer sshd;
    ASSERT_TRUE(sshd.start("Compression yes\n"));
    SshTransport t;
    _ovLogger log;
    SocketParams params(nullptr);
    SshKexPrefs prefs;
    prefs.allowCompression = true;
    auto driver = sshpeer::sshdLogin(sshd, t, prefs, params, log);
    ASSERT_TRUE(driver) << testsupport::logText(log) << sshd.log();
    EXPECT_EQ(driver->negotiated().compOut, kSshCompressionZlibDelayed);
    EXPECT_EQ(driver->negotiated().compIn, kSshCompressionZlibDelayed);
    EXPECT_TRUE(driver->negotiated().delayedCompression);
    // Compressible and incompressible data, more than one zlib window.
    const auto noise = testsupport::randomBytes(40000, 3);
    const std::string data = std::string(100000, 'z') + std::string(noise.begin(), noise.end());
    EXPECT_EQ(echoThroughChannel(t, m_echo.port(), data, params, log), data) << testsupport::logText(log);
    t.forceClose(log);
    sshd.stop();
    EXPECT_NE(sshd.log().find("compression: zlib@openssh.com"), std::string::npos) << sshd.log();
}

// With a 64 KB limit sshd starts re-exchanges while data flows; the session identifier stays.
// Under strict key exchange both sides restart their numbering after each NEWKEYS; without it
// they count on.
TEST_F(SshdPeer, ServerStartedReExchanges)
{
    struct Row {
        const char *kex;
        const char *cipher;
        bool strict;
    } rows[] = {
        {"curve25519-sha256@libssh.org", "chacha20-poly1305@openssh.com", true},
        {"diffie-hellman-group-exchange-sha256", "aes128-ctr", true},
        {"curve25519-sha256@libssh.org", "aes256-cbc", false},
    };
    const auto bytes = testsupport::randomBytes(300000, 11);
    const std::string data(bytes.begin(), bytes.end());
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.kex) + " " + r.cipher + (r.strict ? " strict" : ""));
        SshdServer sshd;
        ASSERT_TRUE(sshd.start(std::string("RekeyLimit 64K\nKexAlgorithms ") + r.kex + "\nCiphers " + r.cipher +
                               "\n"));
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        SshKexPrefs prefs;
        prefs.strictKex = r.strict;
        auto driver = sshpeer::sshdLogin(sshd, t, prefs, params, log);
        ASSERT_TRUE(driver) << testsupport::logText(log) << sshd.log();
        EXPECT_EQ(driver->strictKex(), r.strict);
        const std::vector<unsigned char> sessionId = driver->sessionId();
        EXPECT_EQ(echoThroughChannel(t, m_echo.port(), data, params, log), data) << testsupport::logText(log);
        EXPECT_GE(driver->exchanges(), 3u) << testsupport::logText(log);
        EXPECT_EQ(driver->sessionId(), sessionId);
        t.forceClose(log);
    }
}

}  // namespace
