// Strict key exchange against a scripted server that speaks it, or only pretends to: a message
// other than the exchange's own before the first NEWKEYS ends the connection (only when both
// sides asked for strict key exchange), and the packet numbering restarts after each NEWKEYS
// in both directions, through a server-started re-exchange too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "SshPeer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/ssh/SshKexDriver.h"
#include "net/ssh/SshTransport.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

namespace {

constexpr const char *kChaCha = "chacha20-poly1305@openssh.com,hmac-sha2-256";
constexpr const char *kCtrEtm = "aes128-ctr,hmac-sha2-256-etm@openssh.com";
constexpr const char *kCtr = "aes256-ctr,hmac-sha1";

constexpr const char *kNotFirst = "Strict key exchange: the server's KEXINIT was not its first packet.";
constexpr const char *kOutOfTurn = "Strict key exchange: a message other than the key exchange's arrived before NEWKEYS.";

struct Case {
    const char *what;
    std::string row;  // the server's row: cipher, MAC and its words
    bool offerStrict;  // the client's preference
    bool kexOk, loginOk;
    bool strict;  // both sides agreed on strict key exchange
    const char *logged;  // in the client's log; "" for none
    std::string serverLog;  // the server's events ("" for not checked)
};

std::string fileText(const std::filesystem::path &p)
{
    const auto b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

// The server's events for one connection, once the connection ended on its side.
std::string serverEvents(const testsupport::ScriptServer &server, size_t n)
{
    const auto path = server.logFile().string() + "." + std::to_string(n);
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fileText(path);
}

TEST(SshStrictKex, ScriptedServer)
{
    if (sshpeer::paramikoPython().empty())
        GTEST_SKIP() << "Debian's python3 (with python3-cryptography) missing";
    const std::string strict = "client-strict\nstrict\n";
    const std::string served = "login\nrekey\nopen 1\nopen 2\n";
    const Case cases[] = {
        // Both sides strict: the numbers restart at each NEWKEYS, the login and a re-exchange work.
        {"strict chacha20-poly1305", std::string(kChaCha) + ",strict", true, true, true, true, "", strict + served},
        {"strict aes128-ctr etm", std::string(kCtrEtm) + ",strict", true, true, true, true, "", strict + served},
        {"strict aes256-ctr", std::string(kCtr) + ",strict", true, true, true, true, "", strict + served},
        // Without the server's marker the numbering runs on, and stray messages are read as ever.
        {"no marker", kChaCha, true, true, true, false, "", "client-strict\n" + served},
        {"no marker, stray messages", std::string(kCtrEtm) + ",ignore0,ignore1,debug1,ignore2", true, true, true,
         false, "", "client-strict\n" + served},
        // The client that does not offer it gets no strict rules from a strict server.
        {"not offered", std::string(kChaCha) + ",strict,ignore1", false, true, true, false, "", served},
        // Strict: anything before the KEXINIT or between the exchange's messages ends it.
        {"IGNORE before KEXINIT", std::string(kChaCha) + ",strict,ignore0", true, false, false, true, kNotFirst,
         strict + "disconnect 2\n"},
        {"IGNORE after KEXINIT", std::string(kCtrEtm) + ",strict,ignore1", true, false, false, true, kOutOfTurn,
         strict + "disconnect 2\n"},
        {"DEBUG after KEXINIT", std::string(kCtr) + ",strict,debug1", true, false, false, true, kOutOfTurn,
         strict + "disconnect 2\n"},
        // The refusal comes after the client's NEWKEYS: its DISCONNECT goes under the new keys.
        {"IGNORE before NEWKEYS", std::string(kChaCha) + ",strict,ignore2", true, false, false, true, kOutOfTurn,
         strict + "disconnect 2\n"},
        // A server that does not restart its numbers where it promised to: the first packet after
        // NEWKEYS fails the MAC on whichever side checks it.
        {"server keeps its outgoing numbers", std::string(kCtrEtm) + ",strict,keepout", true, true, false, true,
         "MAC is invalid.", strict + "disconnect 5\n"},
        {"server keeps its incoming numbers", std::string(kCtrEtm) + ",strict,keepin", true, true, false, true, "",
         strict + "error mac\n"},
    };
    testsupport::ScriptServer server;
    std::vector<std::string> rows;
    for (const Case &c : cases)
        rows.push_back(c.row);
    ASSERT_TRUE(sshpeer::startStrictKexPeer(server, rows));
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.what);
        SshKexPrefs prefs;
        prefs.strictKex = c.offerStrict;
        SshHostKeyPolicy policy;
        policy.acceptNewKeys = true;
        SshKexDriver driver(prefs, policy);
        driver.setPort((uint16_t)server.port());
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(sshpeer::connectLoopback(t, (uint32_t)server.port(), 5000, params, log))
            << testsupport::logText(log);
        const bool kex = driver.firstKeyExchange(t, params, log);
        EXPECT_EQ(kex, c.kexOk) << testsupport::logText(log);
        EXPECT_EQ(driver.strictKex(), c.strict);
        EXPECT_EQ(t.strictKex(), c.strict);
        bool login = false;
        if (kex)
            login = driver.authenticatePassword(t, "tester", std::string("any"), params, log);
        EXPECT_EQ(login, c.loginOk) << testsupport::logText(log);
        if (login) {
            // The first open makes the server re-exchange keys before it answers; the second is
            // read under the numbers that exchange restarted. The reason is the open's count.
            for (uint32_t open = 1; open <= 2; ++open) {
                uint32_t reason = 0;
                EXPECT_EQ(sshpeer::openDirectTcpip(t, 9, 5000, reason, params, log), -1);
                EXPECT_EQ(reason, open) << testsupport::logText(log);
            }
            EXPECT_EQ(driver.exchanges(), 2u);
            EXPECT_TRUE(t.isOpen());
        } else {
            EXPECT_FALSE(t.isOpen());
        }
        if (*c.logged) {
            EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
        }
        t.forceClose(log);
        const std::string events = serverEvents(server, n);
        if (!c.serverLog.empty()) {
            EXPECT_EQ(events, c.serverLog);
        }
    }
}

// Nothing goes in clear after the client's NEWKEYS (RFC 4253 section 7.3): a connection that
// ends between the client's NEWKEYS and the server's sends its DISCONNECT under the new keys,
// which the server reads with them. The server records "clear N" when a packet came in clear.
TEST(SshStrictKex, NothingInClearAfterOwnNewKeys)
{
    if (sshpeer::paramikoPython().empty())
        GTEST_SKIP() << "Debian's python3 (with python3-cryptography) missing";
    struct After {
        const char *what;
        std::string row;
        bool rekey;  // the fault comes in the server-started re-exchange after the login
        std::string serverLog;
    };
    const std::string strict = "client-strict\nstrict\n";
    const After cases[] = {
        // First exchange, strict: the IGNORE before the server's NEWKEYS is refused with
        // PROTOCOL_ERROR (2).
        {"first exchange chacha20-poly1305", std::string(kChaCha) + ",strict,ignore2", false,
         strict + "disconnect 2\n"},
        {"first exchange aes128-ctr etm", std::string(kCtrEtm) + ",strict,ignore2", false, strict + "disconnect 2\n"},
        {"first exchange aes256-ctr", std::string(kCtr) + ",strict,ignore2", false, strict + "disconnect 2\n"},
        // Re-exchange: a second KEX_ECDH_REPLY after the client's NEWKEYS is refused with
        // KEY_EXCHANGE_FAILED (3), with the numbering restarted and without.
        {"re-exchange strict aes128-ctr etm", std::string(kCtrEtm) + ",strict,reply2", true,
         strict + "login\nrekey\ndisconnect 3\n"},
        {"re-exchange strict aes256-ctr", std::string(kCtr) + ",strict,reply2", true,
         strict + "login\nrekey\ndisconnect 3\n"},
        {"re-exchange chacha20-poly1305", std::string(kChaCha) + ",reply2", true,
         "client-strict\nlogin\nrekey\ndisconnect 3\n"},
    };
    testsupport::ScriptServer server;
    std::vector<std::string> rows;
    for (const After &c : cases)
        rows.push_back(c.row);
    ASSERT_TRUE(sshpeer::startStrictKexPeer(server, rows));
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const After &c = cases[n];
        SCOPED_TRACE(c.what);
        SshHostKeyPolicy policy;
        policy.acceptNewKeys = true;
        SshKexDriver driver(SshKexPrefs{}, policy);
        driver.setPort((uint16_t)server.port());
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(sshpeer::connectLoopback(t, (uint32_t)server.port(), 5000, params, log))
            << testsupport::logText(log);
        const bool kex = driver.firstKeyExchange(t, params, log);
        EXPECT_EQ(kex, c.rekey) << testsupport::logText(log);
        if (kex) {
            ASSERT_TRUE(driver.authenticatePassword(t, "tester", std::string("any"), params, log))
                << testsupport::logText(log);
            uint32_t reason = 0;
            EXPECT_EQ(sshpeer::openDirectTcpip(t, 9, 5000, reason, params, log), -1);
            EXPECT_EQ(reason, 0u);
            EXPECT_EQ(driver.exchanges(), 1u);
            EXPECT_NE(testsupport::logText(log).find("Unexpected key exchange message."), std::string::npos)
                << testsupport::logText(log);
        } else {
            EXPECT_EQ(driver.exchanges(), 0u);
            EXPECT_NE(testsupport::logText(log).find(kOutOfTurn), std::string::npos) << testsupport::logText(log);
        }
        EXPECT_FALSE(t.isOpen());
        t.forceClose(log);
        EXPECT_EQ(serverEvents(server, n), c.serverLog) << testsupport::logText(log);
    }
}

}  // namespace
