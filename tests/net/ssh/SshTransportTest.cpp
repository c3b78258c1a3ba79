// The transport over a socket against a scripted python server: version lines, plaintext and
// encrypted packets after installNewKeys, the transport messages of message reading, the
// session log and keep-alive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshKexDriver.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshTransport.h"
#include "net/ssh/SshWire.h"
#include "services/SystemWrappers.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

using testsupport::fromHex;
using testsupport::randomBytes;
using testsupport::toHex;

namespace {

struct DirKeys {
    SshCipherCode cipher = kSshCipherNone;
    SshMacCode mac = kSshMacNone;
    bool zlib = false;
    std::vector<unsigned char> key, iv, macKey;

    DirKeys() = default;
    DirKeys(SshCipherCode c, SshMacCode m, bool z, uint32_t seed) : cipher(c), mac(m), zlib(z)
    {
        key = randomBytes(sshCipherByCode(c)->keyBytes, seed);
        iv = randomBytes(16, seed + 1);
        macKey = randomBytes(sshMacByCode(m)->keyBytes, seed + 2);
    }
    static std::string h(const std::vector<unsigned char> &v) { return v.empty() ? "-" : toHex(v.data(), v.size()); }
    std::string arg() const
    {
        return std::string(sshCipherByCode(cipher)->name) + "," + sshMacByCode(mac)->name + "," +
               (zlib ? "1" : "0") + "," + h(key) + "," + h(iv) + "," + h(macKey);
    }
};

void put(DataBuffer &b, const std::vector<unsigned char> &v)
{
    b.clear();
    b.append(v.data(), (uint32_t)v.size());
}

std::string payloadArg(const std::vector<std::vector<unsigned char>> &ps)
{
    std::string s;
    for (const auto &p : ps)
        s += (s.empty() ? "" : ",") + (p.empty() ? std::string(".") : toHex(p.data(), p.size()));
    return s.empty() ? "-" : s;
}

std::vector<unsigned char> msg(std::initializer_list<unsigned char> head, const std::vector<std::string> &strings = {},
                               std::initializer_list<unsigned char> tail = {})
{
    DataBuffer b;
    for (unsigned char c : head)
        b.appendByte(c);
    for (const auto &s : strings)
        sshPackCString(s.c_str(), b);
    for (unsigned char c : tail)
        b.appendByte(c);
    return std::vector<unsigned char>(b.getData(), b.getData() + b.getSize());
}

struct PeerCase {
    DirKeys s2c, c2s;
    std::vector<std::vector<unsigned char>> serverPayloads;
    std::string rawHex;  // bytes the server sends after its payloads as they are (in clear only)
    bool stall = false;  // the server sends nothing, not even its version line
};

// Packets in clear that no server may send; each ends the connection.
struct HostileCase {
    const char *what;
    std::string wire;
    SshPacketStatus refusal;
};
const std::vector<HostileCase> &hostileCases()
{
    const std::string body(22, '5');  // 11 bytes of 0x55
    static const std::vector<HostileCase> cases = {
        {"padding below 4", "0000000c03" + body, SshPacketStatus::BadPadding},
        {"padding fills the packet", "0000000c0b" + body, SshPacketStatus::BadPadding},
        {"padding past the packet", "0000000cff" + body, SshPacketStatus::BadPadding},
        {"length not whole blocks", "0000000d04" + body + "55", SshPacketStatus::NotBlockAligned},
        {"zero length", "00000000", SshPacketStatus::InvalidLength},
        {"length over the limit", "00009004", SshPacketStatus::InvalidLength},
    };
    return cases;
}
constexpr int kFirstHostileCase = 4;
constexpr int kStallBeforeVersionCase = kFirstHostileCase + 6;
constexpr int kStallAfterVersionCase = kStallBeforeVersionCase + 1;  // two of them

// The DISCONNECT payload the client sends before it closes after a fault.
std::string disconnectHex(uint32_t reason, const char *text)
{
    DataBuffer b;
    b.appendByte(kSshMsgDisconnect);
    sshPackUint32(reason, b);
    sshPackCString(text, b);
    sshPackCString("", b);
    return toHex(b.getData(), b.getSize());
}

const std::vector<unsigned char> &bigData()
{
    static const std::vector<unsigned char> d = [] {
        std::vector<unsigned char> v = {kSshMsgChannelData, 0, 0, 0, 0};
        const auto big = randomBytes(30000, 11);
        v.insert(v.end(), big.begin(), big.end());
        return v;
    }();
    return d;
}

// Case 0 in clear; the others encrypted from the first packet after the version lines.
const std::vector<PeerCase> &peerCases()
{
    static const std::vector<PeerCase> cases = [] {
        const std::vector<std::vector<unsigned char>> few = {msg({kSshMsgIgnore}, {""}),
                                                             msg({kSshMsgServiceAccept}, {"ssh-userauth"})};
        std::vector<PeerCase> v;
        v.push_back({DirKeys(), DirKeys(),
                     {
                         msg({kSshMsgIgnore}, {"pad"}),
                         msg({kSshMsgDebug, 1}, {"debug text", ""}),
                         msg({kSshMsgUserauthBanner}, {"Welcome, tester", "en"}),
                         msg({kSshMsgGlobalRequest}, {"keepalive@example.org"}, {1}),
                         msg({kSshMsgGlobalRequest}, {"no-reply@example.org"}, {0}),
                         msg({kSshMsgServiceAccept}, {"ssh-userauth"}),
                         msg({kSshMsgDisconnect, 0, 0, 0, 11}, {"bye", "en"}),
                     },
                     "",
                     false});
        v.push_back({DirKeys(kSshCipherChaChaPoly, kSshMacNone, false, 1),
                     DirKeys(kSshCipherChaChaPoly, kSshMacNone, false, 2), few, "", false});
        v.push_back({DirKeys(kSshCipherAes128Ctr, kSshMacSha256Etm, false, 3),
                     DirKeys(kSshCipherAes256Cbc, kSshMacSha1, false, 4), few, "", false});
        v.push_back({DirKeys(kSshCipher3DesCbc, kSshMacSha512, true, 5),
                     DirKeys(kSshCipherAes192Ctr, kSshMacSha1Etm, true, 6), few, "", false});
        for (const HostileCase &h : hostileCases())
            v.push_back({DirKeys(), DirKeys(), {msg({kSshMsgIgnore}, {"fine"})}, h.wire, false});
        v.push_back({DirKeys(), DirKeys(), {}, "", true});
        v.push_back({DirKeys(), DirKeys(), {}, "", false});
        v.push_back({DirKeys(), DirKeys(), {}, "", false});
        return v;
    }();
    return cases;
}

// One scripted server for the suite; each connection names its case in its version line.
class SshTransportPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new testsupport::ScriptServer();
        std::vector<std::string> args = {s_server->portFile().string(), s_server->logFile().string()};
        for (const PeerCase &c : peerCases()) {
            std::string payloads = payloadArg(c.serverPayloads);
            if (!c.rawHex.empty())
                payloads = (payloads == "-" ? "" : payloads + ",") + "=" + c.rawHex;
            args.push_back((c.stall ? std::string("stall") : c.s2c.arg()) + ";" + c.c2s.arg() + ";" + payloads);
        }
        s_started = s_server->startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshScriptPeer.py", args);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    static bool connect(SshTransport &t, int caseNo, SocketParams &params, LogBase &log)
    {
        _clsTcp tcp;
        return connect(t, caseNo, tcp, params, log);
    }
    static bool connect(SshTransport &t, int caseNo, _clsTcp &tcp, SocketParams &params, LogBase &log)
    {
        orvane::StringBuffer host("127.0.0.1");
        t.setClientVersion(("SSH-2.0-Orvane_case" + std::to_string(caseNo)).c_str());
        return t.connect(host, (uint32_t)s_server->port(), tcp, params, log);
    }
    // The server's log of a case once it has written it (after the client closed).
    static std::string waitLog(int caseNo)
    {
        const auto path = s_server->logFile().string() + "." + std::to_string(caseNo);
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto bytes = testsupport::readFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    static testsupport::ScriptServer *s_server;
    static bool s_started;
};
testsupport::ScriptServer *SshTransportPeer::s_server = nullptr;
bool SshTransportPeer::s_started = false;

void install(SshTransport &t, const DirKeys &s2c, const DirKeys &c2s, LogBase &log)
{
    SshPacketAlgorithms n;
    n.cipherIn = s2c.cipher;
    n.macIn = s2c.mac;
    n.compIn = s2c.zlib ? kSshCompressionZlib : kSshCompressionNone;
    n.cipherOut = c2s.cipher;
    n.macOut = c2s.mac;
    n.compOut = c2s.zlib ? kSshCompressionZlib : kSshCompressionNone;
    t.setNegotiated(n);
    DataBuffer ivCS, ivSC, keyCS, keySC, macCS, macSC;
    put(keySC, s2c.key);
    put(ivSC, s2c.iv);
    put(macSC, s2c.macKey);
    put(keyCS, c2s.key);
    put(ivCS, c2s.iv);
    put(macCS, c2s.macKey);
    ASSERT_TRUE(t.setDerivedKeys(ivCS, ivSC, keyCS, keySC, macCS, macSC));
    ASSERT_TRUE(t.installNewKeys(false, log)) << testsupport::logText(static_cast<_ovLogger &>(log));
}

TEST_F(SshTransportPeer, TransportMessagesInClear)
{
    ASSERT_TRUE(s_started);
    SshTransport *t = new SshTransport();
    t->incRefCount();
    t->setSessionLogging(true);
    t->setAllowNoneCipher(true);
    _ovLogger log;
    SocketParams params(nullptr);
    ASSERT_TRUE(connect(*t, 0, params, log)) << testsupport::logText(log);
    EXPECT_STREQ(t->serverVersion().getString(), "SSH-2.0-PeerTest_1.0");

    SshReadParams rp;
    rp.m_idleTimeoutMs = 10000;
    ASSERT_TRUE(t->sshReadMessage(rp, params, log)) << testsupport::logText(log);
    EXPECT_EQ(rp.m_messageType, (uint32_t)kSshMsgServiceAccept);
    EXPECT_EQ(rp.m_messageCount, 6u);
    EXPECT_EQ(rp.m_dbReturnPayload.getSize(), 17u);
    EXPECT_STREQ(const_cast<XString &>(t->authBanner()).getUtf8(), "Welcome, tester");
    EXPECT_TRUE(t->stringPropContains("  ServerVersion ", "peertest"));
    EXPECT_FALSE(t->stringPropContains("clientversion", "peertest"));

    DataBuffer req;
    req.appendByte(kSshMsgServiceRequest);
    sshPackCString("ssh-userauth", req);
    uint32_t sz = 0;
    ASSERT_TRUE(t->sendSshPacket("SERVICE_REQUEST", "ssh-userauth", req, sz, params, log));

    EXPECT_FALSE(t->sshReadMessage(rp, params, log));
    EXPECT_EQ(rp.m_disconnectReceived, 1);
    EXPECT_EQ(params.m_connectionClosed, 1);
    EXPECT_EQ(t->disconnectReason(), 11u);
    EXPECT_STREQ(t->disconnectText().getString(), "bye");

    const std::string serverLog = waitLog(0);
    // One REQUEST_FAILURE (only the request that wanted a reply), then our SERVICE_REQUEST.
    EXPECT_EQ(serverLog, "SSH-2.0-Orvane_case0\n52," + toHex(req.getData(), req.getSize()) + "\n");
    orvane::StringBuffer sl;
    t->copySessionLog(sl);
    const std::string session = sl.getString();
    for (const char *line : {"TRAN< IGNORE\r\n", "TRAN< USERAUTH_BANNER\r\n", "TRAN> SSH2_MSG_REQUEST_FAILURE\r\n",
                             "TRAN> SERVICE_REQUEST: ssh-userauth\r\n", "TRAN< DISCONNECT\r\n", "TRAN* Reason: bye\r\n"})
        EXPECT_NE(session.find(line), std::string::npos) << line << "\n" << session;
    t->decRefCount();
}

TEST_F(SshTransportPeer, EncryptedPacketsAfterNewKeys)
{
    ASSERT_TRUE(s_started);
    for (int n = 1; n < kFirstHostileCase; n++) {
        const PeerCase &c = peerCases()[n];
        SCOPED_TRACE(c.s2c.arg() + " / " + c.c2s.arg());
        SshTransport *t = new SshTransport();
        t->incRefCount();
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(connect(*t, n, params, log)) << testsupport::logText(log);
        install(*t, c.s2c, c.c2s, log);
        SshReadParams rp;
        rp.m_idleTimeoutMs = 10000;
        ASSERT_TRUE(t->sshReadMessage(rp, params, log)) << testsupport::logText(log);
        EXPECT_EQ(rp.m_messageType, (uint32_t)kSshMsgServiceAccept);
        EXPECT_EQ(t->incomingSequence(), 2u);
        const std::vector<std::vector<unsigned char>> sent = {msg({kSshMsgServiceRequest}, {"ssh-userauth"}),
                                                              bigData(), {}};
        for (const auto &p : sent) {
            DataBuffer b;
            b.append(p.data(), (uint32_t)p.size());
            uint32_t sz = 0;
            ASSERT_TRUE(t->sendSshPacket("X", nullptr, b, sz, params, log));
        }
        EXPECT_EQ(t->outgoingSequence(), 3u);
        t->forceClose(log);
        EXPECT_EQ(waitLog(n), "SSH-2.0-Orvane_case" + std::to_string(n) + "\n" +
                                  toHex(sent[0].data(), sent[0].size()) + "," +
                                  toHex(bigData().data(), bigData().size()) + ",\n");
        t->decRefCount();
    }
}

// A packet no server may send ends the connection: the client says why in a DISCONNECT, closes
// the socket, and every later call fails with "not connected" instead of using the stream.
TEST_F(SshTransportPeer, HostilePacketEndsTheConnection)
{
    ASSERT_TRUE(s_started);
    for (size_t i = 0; i < hostileCases().size(); ++i) {
        const HostileCase &h = hostileCases()[i];
        const int caseNo = kFirstHostileCase + (int)i;
        SCOPED_TRACE(h.what);
        SshTransport t;
        _ovLogger log;
        SocketParams params(nullptr);
        ASSERT_TRUE(connect(t, caseNo, params, log)) << testsupport::logText(log);
        SshReadParams rp;
        rp.m_idleTimeoutMs = 10000;
        EXPECT_FALSE(t.sshReadMessage(rp, params, log));
        EXPECT_EQ(rp.m_messageCount, 1u);  // the IGNORE before it was read
        const char *text = sshPacketStatusText(h.refusal);
        EXPECT_NE(testsupport::logText(log).find(text), std::string::npos) << testsupport::logText(log);
        EXPECT_EQ(params.m_connectionClosed, 1);
        EXPECT_FALSE(t.isOpen());
        EXPECT_FALSE(t.isConnected(log));

        _ovLogger later;
        DataBuffer ping;
        ping.appendByte(kSshMsgIgnore);
        sshPackCString("", ping);
        uint32_t sz = 0;
        EXPECT_FALSE(t.sendSshPacket("IGNORE", nullptr, ping, sz, params, later));
        EXPECT_FALSE(t.sshReadMessage(rp, params, later));
        EXPECT_NE(testsupport::logText(later).find("SSH transport is not connected."), std::string::npos)
            << testsupport::logText(later);
        // The server saw the DISCONNECT and nothing after it.
        EXPECT_EQ(waitLog(caseNo), "SSH-2.0-Orvane_case" + std::to_string(caseNo) + "\n" +
                                       disconnectHex(kSshDisconnectProtocolError, text) + "\n");
    }
}

// A server that goes quiet ends the set-up within the caller's idle or connect timeout (not the
// socket layer's long defaults), and the log says it timed out.
TEST_F(SshTransportPeer, StalledServerTimesOut)
{
    ASSERT_TRUE(s_started);
    struct Case {
        const char *what;
        int caseNo;
        uint32_t idleMs, connectMs;
        bool versionArrives;
        const char *logged;
    } cases[] = {
        {"no version line", kStallBeforeVersionCase, 1500, 30000, false,
         "Timed out waiting for the SSH server's version line."},
        {"no KEXINIT, idle timeout", kStallAfterVersionCase, 1500, 30000, true,
         "Timed out waiting for the SSH server during the key exchange."},
        {"no KEXINIT, connect timeout", kStallAfterVersionCase + 1, 0, 1500, true,
         "Timed out waiting for the SSH server during the key exchange."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SshTransport t;
        t.setIdleTimeoutMs(c.idleMs);
        _ovLogger log;
        SocketParams params(nullptr);
        _clsTcp tcp;
        tcp.m_connectTimeoutMs = c.connectMs;
        const auto start = std::chrono::steady_clock::now();
        bool ok = connect(t, c.caseNo, tcp, params, log);
        EXPECT_EQ(ok, c.versionArrives) << testsupport::logText(log);
        if (ok) {
            SshKexDriver driver{SshKexPrefs(), SshHostKeyPolicy()};
            ok = driver.firstKeyExchange(t, params, log);
            EXPECT_FALSE(ok);
            EXPECT_FALSE(t.isOpen());
        }
        // Far below the defaults (30 s without a connect timeout, days for a raw receive).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(params.m_timedOut, 1);
        EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
        if (c.versionArrives) {
            // The server got our KEXINIT, then the reason the exchange ended.
            const std::string seen = waitLog(c.caseNo);
            EXPECT_NE(seen.find("," + disconnectHex(kSshDisconnectKeyExchangeFailed, c.logged) + "\n"),
                      std::string::npos)
                << seen;
        } else {
            t.forceClose(log);
        }
    }
}

// paramiko's server side: its version line, then its KEXINIT in clear.
TEST(SshTransport, ParamikoVersionAndKexInit)
{
    // Debian's interpreter carries paramiko; another python3 first on the path may not.
    std::string python;
    for (const char *p : {"python3", "/usr/bin/python3"})
        if (testsupport::runCommand(std::string(p) + " -c 'import paramiko' 2>/dev/null").exitCode == 0) {
            python = p;
            break;
        }
    if (python.empty())
        GTEST_SKIP() << "python3-paramiko not installed";
    testsupport::ScriptServer server;
    ASSERT_TRUE(server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshParamikoPeer.py",
                                 {server.portFile().string(), server.logFile().string()}, python));
    SshTransport t;
    _ovLogger log;
    SocketParams params(nullptr);
    _clsTcp tcp;
    orvane::StringBuffer host("127.0.0.1");
    ASSERT_TRUE(t.connect(host, (uint32_t)server.port(), tcp, params, log)) << testsupport::logText(log);
    EXPECT_TRUE(t.serverVersion().beginsWith("SSH-2.0-paramiko_")) << t.serverVersion().getString();
    DataBuffer kexinit;
    t.setIdleTimeoutMs(10000);
    ASSERT_TRUE(t.readSshPacket(kexinit, false, 10000, params, log)) << testsupport::logText(log);
    ASSERT_GT(kexinit.getSize(), 17u);
    EXPECT_EQ(kexinit.getData()[0], kSshMsgKexInit);
    uint32_t idx = 17;  // type and cookie
    std::vector<std::string> lists;
    orvane::StringBuffer list;
    while (lists.size() < 10 && sshParseString(kexinit, idx, list))
        lists.push_back(list.getString());
    ASSERT_EQ(lists.size(), 10u);
    EXPECT_NE(lists[2].find("aes128-ctr"), std::string::npos) << lists[2];
    EXPECT_NE(lists[4].find("hmac-sha2-256"), std::string::npos) << lists[4];
    EXPECT_EQ(t.incomingSequence(), 1u);
    t.forceClose(log);
    const auto path = server.logFile().string() + ".0";
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto seen = testsupport::readFileBytes(path);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "SSH-2.0-Orvane_1.0\n");
}

TEST(SshTransport, ClosedConnectionAndBadVersion)
{
    _ovLogger log;
    SocketParams params(nullptr);
    SshTransport t;
    EXPECT_FALSE(t.setClientVersion("SSH-1.5-old"));
    EXPECT_FALSE(t.setClientVersion("SSH-2.0-a\r\nb"));
    EXPECT_TRUE(t.setClientVersion("SSH-2.0-Tester_2"));
    // No server: reading fails without a crash and the failure is logged.
    DataBuffer payload;
    EXPECT_FALSE(t.readSshPacket(payload, true, 5, params, log));
    // Installing "none" without the caller's consent is refused.
    EXPECT_FALSE(t.installNewKeys(false, log));
    EXPECT_NE(testsupport::logText(log).find("No mutually implemented encryption algorithm is available."),
              std::string::npos);
    // So is a cipher without a MAC, until the caller allows the MAC "none".
    SshPacketAlgorithms a;
    a.cipherIn = a.cipherOut = kSshCipherAes128Ctr;
    t.setNegotiated(a);
    DataBuffer k16;
    k16.appendByteN(7, 16);
    ASSERT_TRUE(t.setDerivedKeys(k16, k16, k16, k16, k16, k16));
    EXPECT_FALSE(t.installNewKeys(false, log));
    EXPECT_NE(testsupport::logText(log).find("The MAC \"none\" was not allowed."), std::string::npos);
    t.setAllowNoneMac(true);
    EXPECT_TRUE(t.installNewKeys(false, log)) << testsupport::logText(log);
    EXPECT_EQ(t.installedCipherOut(), kSshCipherAes128Ctr);
}

TEST(SshTransport, SessionLogCollapsesDataAndTrims)
{
    SshTransport t;
    t.setSessionLogging(true);
    t.sessionLogAppend("TRAN> ", "CHANNEL_DATA", "\r\n");
    t.sessionLogAppend("TRAN> ", "CHANNEL_DATA", "\r\n");
    t.sessionLogAppend("TRAN> ", "channel_data", "\r\n");
    t.sessionLogAppend("TRAN< ", "IGNORE", "\r\n");
    orvane::StringBuffer sb;
    t.copySessionLog(sb);
    EXPECT_STREQ(sb.getString(), "TRAN> CHANNEL_DATA...\r\nTRAN< IGNORE\r\n");
    const std::string chunk(1000000, 'x');
    for (int i = 0; i < 6; i++)
        t.sessionLogAppend("TRAN* ", chunk.c_str(), "\r\n");
    sb.clear();
    t.copySessionLog(sb);
    EXPECT_LE(sb.length(), 5000000u);
    EXPECT_GT(sb.length(), 3000000u);
    SshTransport off;
    off.sessionLogAppend("TRAN> ", "X", "\r\n");
    sb.clear();
    off.copySessionLog(sb);
    EXPECT_EQ(sb.length(), 0u);
}

TEST(SshTransport, TotalTimeLimitRule)
{
    SshTransport t;
    SocketParams params(nullptr);
    _ovLogger log;
    // Started 2 s ago: 5 and 999 stand for 30 s and have not passed; 1000 has; 0 is no limit.
    const uint32_t now = getTickCount();
    if (now < 3000)
        GTEST_SKIP() << "tick counter too young";
    for (uint32_t limit : {5u, 999u, 1000u, 0u}) {
        SshReadParams rp;
        rp.m_totalTimeoutMs_wf = limit;
        rp.m_startTick = now - 2000;
        const bool passed = t.totalLimitPassed(rp, 2, params, log);
        EXPECT_EQ(passed, limit == 1000) << limit;
        EXPECT_EQ(params.m_timedOut, limit == 1000 ? 1 : 0) << limit;
        params.initFlags();
    }
    // A counter that wrapped below the start has not passed.
    SshReadParams rp;
    rp.m_totalTimeoutMs_wf = 1000;
    rp.m_startTick = now + 100000;
    EXPECT_FALSE(t.totalTimeoutExpired(rp, params));
    EXPECT_NE(testsupport::logText(log).find("sshRp.m_totalTimeoutMs_wf is too small (2)"), std::string::npos);
}

}  // namespace
