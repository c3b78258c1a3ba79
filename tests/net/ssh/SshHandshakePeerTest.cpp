// Whole handshakes against a paramiko server: every key exchange it offers with its host keys,
// password authentication, and the host-key policy's refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "SshPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshHostKey.h"
#include "net/ssh/SshKexDriver.h"
#include "net/ssh/SshTransport.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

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
        t.setSessionLogging(true);
        ASSERT_TRUE(connectTo(t, (uint32_t)server.port(), params, log)) << testsupport::logText(log);
        ASSERT_TRUE(driver.firstKeyExchange(t, params, log)) << testsupport::logText(log) << paramikoLog(server);
        EXPECT_EQ(driver.negotiated().kex, r.code);
        EXPECT_EQ(driver.hostKey(), blob);
        EXPECT_EQ(driver.sessionId().size(), r.hashBytes);
        const std::string wrong = "s3cret-Pa56";
        EXPECT_FALSE(driver.authenticatePassword(t, "tester", wrong, params, log));
        const std::string right = "s3cret-Pa55";
        EXPECT_TRUE(driver.authenticatePassword(t, "tester", right, params, log)) << testsupport::logText(log);
        orvane::StringBuffer session;
        t.copySessionLog(session);
        EXPECT_NE(session.getString(), nullptr);
        const std::string all = testsupport::logText(log) + session.getString();
        EXPECT_NE(all.find("USERAUTH_REQUEST"), std::string::npos);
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
        {"changed key",
         {name + " " + SshKnownHosts::entryLine("x", 22, other).substr(2), "", false},
         false,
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

}  // namespace

// Immediate zlib, which sshd no longer has: compressed from the first NEWKEYS on, the login runs
// with it both ways.
TEST(SshHandshakePeer, ParamikoImmediateZlib)
{
    if (sshpeer::paramikoPython().empty() || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "python3-paramiko or ssh-keygen missing";
    testsupport::ScriptServer server;
    ASSERT_TRUE(server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshKexParamikoPeer.py",
                                 {server.portFile().string(), "ecdh-sha2-nistp256,ecdsa-sha2-nistp256,zlib"},
                                 sshpeer::paramikoPython()));
    SshHostKeyPolicy policy;
    policy.pinnedFingerprint = sshFingerprint(testsupport::fromHex(fileText(server.portFile().string() + ".hostkey.0")),
                                              SshFingerprintHash::Sha256);
    SshKexPrefs prefs;
    prefs.allowCompression = true;
    SshKexDriver driver(prefs, policy);
    SshTransport t;
    _ovLogger log;
    SocketParams params(nullptr);
    ASSERT_TRUE(connectTo(t, (uint32_t)server.port(), params, log));
    ASSERT_TRUE(driver.firstKeyExchange(t, params, log)) << testsupport::logText(log) << paramikoLog(server);
    EXPECT_EQ(driver.negotiated().compIn, kSshCompressionZlib);
    EXPECT_EQ(driver.negotiated().compOut, kSshCompressionZlib);
    EXPECT_FALSE(driver.negotiated().delayedCompression);
    EXPECT_FALSE(driver.authenticatePassword(t, "tester", std::string("wrong"), params, log));
    EXPECT_TRUE(driver.authenticatePassword(t, "tester", std::string("s3cret-Pa55"), params, log))
        << testsupport::logText(log) << paramikoLog(server);
    t.forceClose(log);
    EXPECT_NE(paramikoLog(server).find("Compression: zlib"), std::string::npos) << paramikoLog(server);
}

// A misbehaving server: each fault ends the connection at the step it breaks, with its reason.
// The client tells the server why in a DISCONNECT (paramiko logs its code) where its own
// direction still works, and every later call fails without touching the stream.
TEST(SshHandshakePeer, ParamikoHostileServer)
{
    if (sshpeer::paramikoPython().empty() || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "python3-paramiko or ssh-keygen missing";
    struct Case {
        const char *fault;
        bool kexOk;  // the first exchange completes; the fault shows in the login
        const char *logged;
        uint32_t disconnectCode;  // what paramiko hears; 0: not checked
    } cases[] = {
        {"badlen", true, "Invalid packet length", 2},
        {"badmac", true, "MAC is invalid.", 5},
        {"wrongsig", false, "ED25519 host key signature verification failure", 3},
        // paramiko gives up on our KEXINIT before our DISCONNECT comes.
        {"nonecipher", false, "Unable to agree upon client-to-server encryption algorithm.", 0},
        {"nonemac", false, "Unable to agree upon client-to-server MAC algorithm.", 0},
        {"newkeys", true, "NEWKEYS arrived before the key exchange ended.", 3},
        // paramiko sleeps in its only thread and reads nothing meanwhile.
        {"stallauth", true, "Timed out waiting for the SSH server during authentication.", 0},
    };
    std::vector<std::string> args;
    testsupport::ScriptServer server;
    args.push_back(server.portFile().string());
    for (const Case &c : cases)
        args.push_back(std::string("curve25519-sha256@libssh.org,ssh-ed25519,") + c.fault);
    ASSERT_TRUE(server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshKexParamikoPeer.py", args,
                                 sshpeer::paramikoPython()));
    const Bytes blob = testsupport::fromHex(fileText(server.portFile().string() + ".hostkey.0"));
    SshHostKeyPolicy policy;
    policy.knownHosts =
        "[127.0.0.1]:" + std::to_string(server.port()) + " " + SshKnownHosts::entryLine("x", 22, blob).substr(2) + "\n";
    // The log is shared by all connections: a case looks for one more line than there was.
    const auto count = [&](const std::string &what) {
        const std::string text = paramikoLog(server);
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string heard = "Disconnect (code " + std::to_string(c.disconnectCode) + ")";
        const size_t heardBefore = count(heard);
        SshKexDriver driver(SshKexPrefs(), policy);
        driver.setPort((uint16_t)server.port());
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(connectTo(t, (uint32_t)server.port(), params, log));
        t.setIdleTimeoutMs(2000);
        const bool kex = driver.firstKeyExchange(t, params, log);
        EXPECT_EQ(kex, c.kexOk) << testsupport::logText(log);
        const auto start = std::chrono::steady_clock::now();
        if (kex) {
            EXPECT_FALSE(driver.authenticatePassword(t, "tester", std::string("s3cret-Pa55"), params, log));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
        EXPECT_FALSE(t.isOpen());
        EXPECT_FALSE(t.isConnected(log));
        _ovLogger later;
        EXPECT_FALSE(driver.authenticatePassword(t, "tester", std::string("s3cret-Pa55"), params, later));
        EXPECT_NE(testsupport::logText(later).find(kex ? "SSH transport is not connected."
                                                       : "No key exchange has completed"),
                  std::string::npos)
            << testsupport::logText(later);
        if (c.disconnectCode) {
            bool found = false;
            for (int i = 0; i < 500 && !found; ++i) {
                found = count(heard) > heardBefore;
                if (!found)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(found) << heard << "\n" << paramikoLog(server);
        }
    }
}
