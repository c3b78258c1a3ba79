// KEXINIT lists, payload and the eight choices; the client payload is read back by paramiko.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/ssh/SshKexInit.h"
#include "SshPeer.h"
#include "support/TestSupport.h"

namespace {

using Lists = std::vector<std::string>;

// A server KEXINIT with the given ten lists (fewer: the rest are empty).
std::vector<unsigned char> serverKexInit(const Lists &lists, uint8_t type = kSshMsgKexInit)
{
    DataBuffer db;
    ByteBuilder b(db);
    b.u8(type);
    b.fill(0xAB, kSshKexInitCookieBytes);
    for (size_t i = 0; i < kSshKexInitListCount; ++i) {
        const std::string s = i < lists.size() ? lists[i] : std::string();
        b.u32be((uint32_t)s.size());
        b.bytes(s.data(), s.size());
    }
    b.u8(0);
    b.u32be(0);
    return {db.getData(), db.getData() + db.getSize()};
}

// Typical modern server lists.
Lists modernServer()
{
    return {"curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,diffie-hellman-group14-sha256",
            "rsa-sha2-512,rsa-sha2-256,ecdsa-sha2-nistp256,ssh-ed25519",
            "chacha20-poly1305@openssh.com,aes128-ctr,aes256-gcm@openssh.com",
            "chacha20-poly1305@openssh.com,aes128-ctr,aes256-gcm@openssh.com",
            "umac-64-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha1",
            "umac-64-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha1",
            "none,zlib@openssh.com",
            "none,zlib@openssh.com",
            "",
            ""};
}

TEST(SshKexInit, KexListFollowsServerVersionAndOptions)
{
    struct Case {
        const char *version;
        const char *options;
        const char *expected;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1", "",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group14-sha256,diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
         "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha256,"
         "diffie-hellman-group-exchange-sha1"},
        {"SSH-2.0-OpenSSH_9.2p1", "no-diffie-hellman-group1-sha1",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,diffie-hellman-group16-sha512,"
         "diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1"},
        {"SSH-2.0-OpenSSH_9.2p1", "no-diffie-hellman-group-exchange-sha1",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group14-sha256,diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
         "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha256"},
        {"SSH-2.0-Cleo VLTrader", "",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,"
         "diffie-hellman-group-exchange-sha1,diffie-hellman-group14-sha256,"},
        {"SSH-2.0-SSHD-CORE-0.9", "",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,"
         "diffie-hellman-group-exchange-sha1"},
        {"SSH-2.0-7.7.1.0_openssh", "",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1"},
        {"SSH-2.0-EIKONA", "",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
         "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1,"
         "diffie-hellman-group14-sha1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.options);
        SshKexPrefs prefs;
        prefs.options = c.options;
        EXPECT_EQ(sshKexPrefList(prefs, c.version), c.expected);
    }
}

TEST(SshKexInit, NoneIsOfferedOnlyWhenNamed)
{
    SshKexPrefs prefs;
    const std::string v = "SSH-2.0-OpenSSH_9.2p1";
    EXPECT_EQ(sshMacPrefList(prefs, v).find("none"), std::string::npos);
    EXPECT_EQ(sshCipherPrefList(prefs, v).find("none"), std::string::npos);
    prefs.allowNoneMac = true;
    EXPECT_EQ(sshMacPrefList(prefs, v),
              "hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1,"
              "hmac-sha2-256,hmac-sha2-512,hmac-ripemd160,hmac-sha1-96,hmac-md5,none");
    prefs.options = "NoSshEtm";
    EXPECT_EQ(sshMacPrefList(prefs, "SSH-2.0-ISS_SSH"),
              "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-ripemd160,hmac-sha1-96,hmac-md5,none");
    prefs.options = "PreferSshSha512";
    EXPECT_EQ(sshMacPrefList(prefs, v).substr(0, 29), "hmac-sha2-512-etm@openssh.com");

    prefs.preferCtr = true;
    EXPECT_EQ(sshCipherPrefList(prefs, v).substr(0, 41), "chacha20-poly1305@openssh.com,aes128-ctr,");
    EXPECT_EQ(sshCipherPrefList(prefs, "SSH-2.0-CoreFTP-0.3.3").substr(0, 11), "aes128-ctr,");
    prefs.forcedCipherList = "aes256-ctr,none";
    EXPECT_EQ(sshCipherPrefList(prefs, v), "aes256-ctr,none");

    SshKexPrefs rsa;
    rsa.preferRsaHostKey = true;
    EXPECT_EQ(sshHostKeyPrefList(rsa).substr(0, 16), "ssh-rsa,ssh-dss,");
    EXPECT_EQ(sshCompressionPrefList(rsa, v), "none");
    EXPECT_EQ(sshCompressionPrefList(rsa, "SSH-2.0-Unknown"), "zlib,zlib@openssh.com,none");
    EXPECT_TRUE(rsa.allowCompression);  // stays for later exchanges
    EXPECT_EQ(sshCompressionPrefList(rsa, v), "zlib,zlib@openssh.com,none");
    EXPECT_EQ(sshCompressionPrefList(rsa, "S-Filer Portal Server version 4.1"), "none");
}

// Each KEXINIT logs the two flags as it offers them; the versions that rewrite the compression
// flag rewrite it for the exchanges that follow too.
TEST(SshKexInit, BuildLogsTheFlagsAfterTheVersionRewrite)
{
    SshKexPrefs prefs;
    prefs.preferRsaHostKey = true;
    SshKexInit ki(prefs);
    const struct {
        const char *version;
        const char *compList;
        const char *logged;
    } steps[] = {
        {"SSH-2.0-OpenSSH_9.2p1", "none", "allowCompression: 0"},
        {"SSH-2.0-Unknown", "zlib,zlib@openssh.com,none", "allowCompression: 1"},
        {"SSH-2.0-OpenSSH_9.2p1", "zlib,zlib@openssh.com,none", "allowCompression: 1"},
        {"S-Filer Portal Server version 4.2", "none", "allowCompression: 0"},
        {"SSH-2.0-OpenSSH_9.2p1", "none", "allowCompression: 0"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.version);
        _ovLogger log;
        DataBuffer payload;
        ASSERT_TRUE(ki.build(step.version, payload, log));
        const std::string text = testsupport::logText(log);
        EXPECT_NE(text.find("preferRsaHostKeyAlgorithm: 1"), std::string::npos) << text;
        EXPECT_NE(text.find(step.logged), std::string::npos) << text;
        SshKexInitMsg msg;
        ASSERT_EQ(parseKexInit({payload.getData(), payload.getSize()}, msg), SshKexInitStatus::Ok);
        EXPECT_EQ(msg.lists[kListCompCS], step.compList);
        EXPECT_EQ(msg.lists[kListCompSC], step.compList);
        EXPECT_EQ(msg.lists[kListHostKey].substr(0, 8), "ssh-rsa,");
    }
}

TEST(SshKexInit, ClientPayloadReadsBackHereAndInParamiko)
{
    SshKexPrefs prefs;
    SshKexInit ki(prefs);
    LogNull log;
    DataBuffer a, b;
    ASSERT_TRUE(ki.build("SSH-2.0-OpenSSH_9.2p1", a, log));
    ASSERT_TRUE(ki.build("SSH-2.0-OpenSSH_9.2p1", b, log));
    ASSERT_EQ(a.getSize(), b.getSize());
    EXPECT_NE(std::string((const char *)a.getData() + 1, 16), std::string((const char *)b.getData() + 1, 16))
        << "the cookie is fresh for every KEXINIT";
    EXPECT_EQ(ki.clientKexInit(), std::vector<unsigned char>(b.getData(), b.getData() + b.getSize()));

    SshKexInitMsg msg;
    ASSERT_EQ(parseKexInit({b.getData(), b.getSize()}, msg), SshKexInitStatus::Ok);
    EXPECT_EQ(msg.lists[kListKex], sshKexPrefList(prefs, "SSH-2.0-OpenSSH_9.2p1"));
    EXPECT_EQ(msg.lists[kListCipherCS], msg.lists[kListCipherSC]);
    EXPECT_EQ(msg.lists[kListCompCS], "none");
    EXPECT_EQ(msg.lists[kListLangSC], "");
    ASSERT_EQ(ki.tables().kex.size(), 11u);
    EXPECT_EQ(ki.tables().kex[0], "curve25519-sha256@libssh.org");

    if (sshpeer::paramikoPython().empty())
        GTEST_SKIP() << "python3 with paramiko missing";
    bool ok = false;
    const auto lines = sshpeer::runPython(R"PY(
import sys
from paramiko.message import Message
m = Message(bytes.fromhex(sys.stdin.read().strip()))
assert m.get_byte() == b'\x14'
m.get_bytes(16)
for i in range(10):
    print(','.join(m.get_list()))
print(m.get_boolean(), m.get_int(), len(m.get_remainder()))
)PY",
                                        testsupport::toHex(b.getData(), b.getSize()), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 11u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(lines[i], msg.lists[i]) << i;
    EXPECT_EQ(lines[10], "False 0 0");
}

TEST(SshKexInit, ServerKexInitReadFailures)
{
    SshKexInitMsg msg;
    const auto good = serverKexInit(modernServer());
    EXPECT_EQ(parseKexInit(good, msg), SshKexInitStatus::Ok);
    EXPECT_EQ(msg.listsRead, 10u);
    // The reserved word may be missing; the boolean may not.
    EXPECT_EQ(parseKexInit({good.data(), good.size() - 4}, msg), SshKexInitStatus::Ok);
    EXPECT_EQ(parseKexInit({good.data(), good.size() - 5}, msg), SshKexInitStatus::Malformed);
    EXPECT_EQ(parseKexInit({good.data(), 30}, msg), SshKexInitStatus::Malformed);
    EXPECT_EQ(msg.listsRead, 0u);
    EXPECT_EQ(parseKexInit(serverKexInit(modernServer(), 21), msg), SshKexInitStatus::NotKexInit);
    EXPECT_EQ(parseKexInit({}, msg), SshKexInitStatus::NotKexInit);

    Lists big = modernServer();
    big[kListLangCS] = std::string(65000, 'a');
    EXPECT_EQ(parseKexInit(serverKexInit(big), msg), SshKexInitStatus::Ok);
    big[kListLangCS] += "a";
    EXPECT_EQ(parseKexInit(serverKexInit(big), msg), SshKexInitStatus::Malformed);
    EXPECT_EQ(msg.listsRead, 8u);

    // The session log names every list, empty from the failed one on.
    _ovLogger log;
    SshKexInit ki{SshKexPrefs()};
    DataBuffer mine;
    ASSERT_TRUE(ki.build("SSH-2.0-x", mine, log));
    SshNegotiated neg;
    int failCode = -1;
    orvane::StringBuffer session;
    auto truncated = serverKexInit(modernServer());
    truncated.resize(150);  // inside the host-key list
    EXPECT_FALSE(ki.serverKex(truncated, "SSH-2.0-x", neg, failCode, &session, log));
    EXPECT_NE(testsupport::logText(log).find("Error in KEXINIT message from server"), std::string::npos);
    const std::string s = session.getString();
    EXPECT_NE(s.find("TRAN* Key Algorithms: curve25519-sha256,"), std::string::npos) << s;
    EXPECT_NE(s.find("TRAN* In Compress: \r\n"), std::string::npos) << s;

    _ovLogger log2;
    EXPECT_FALSE(ki.serverKex(serverKexInit(modernServer(), 31), "SSH-2.0-x", neg, failCode, nullptr, log2));
    EXPECT_NE(testsupport::logText(log2).find("Unexpected message received.  Expected KEXINIT."), std::string::npos);
    EXPECT_NE(testsupport::logText(log2).find("msgType: KEX_DH_GEX_GROUP/KEXDH_REPLY"), std::string::npos)
        << testsupport::logText(log2);
}

TEST(SshKexInit, Choices)
{
    struct Case {
        const char *name;
        int list;  // the list that replaces modernServer()'s
        const char *serverList;
        SshKexPrefs prefs;
        bool ok;
        int failCode;
        const char *logged;
    } cases[] = {
        {"modern", -1, "", {}, true, 0, "ChosenKexAlgorithm"},
        {"only none cipher", kListCipherSC, "none", {}, false, kSshKexFailCipher,
         "Unable to agree upon server-to-client encryption algorithm."},
        {"only none mac", kListMacCS, "none", {}, false, kSshKexFailMac,
         "Unable to agree upon client-to-server MAC algorithm."},
        {"zlib only, compression off", kListCompSC, "zlib", {}, false, kSshKexFailCompression,
         "Unable to agree upon server-to-client compression algorithm."},
        {"unknown kex", kListKex, "sntrup761x25519-sha512@openssh.com", {}, false, kSshKexFailKex,
         "Unable to agree upon key exchange algorithm."},
        {"no host key", kListHostKey, "ssh-xmss@openssh.com", {}, false, kSshKexFailHostKey,
         "Unable to agree upon host key algorithm."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists = modernServer();
        if (c.list >= 0)
            lists[c.list] = c.serverList;
        SshKexInit ki(c.prefs);
        _ovLogger log;
        DataBuffer mine;
        ASSERT_TRUE(ki.build("SSH-2.0-OpenSSH_9.2p1", mine, log));
        SshNegotiated neg;
        int failCode = -1;
        EXPECT_EQ(ki.serverKex(serverKexInit(lists), "SSH-2.0-OpenSSH_9.2p1", neg, failCode, nullptr, log), c.ok);
        EXPECT_EQ(failCode, c.failCode);
        EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
    }

    // The modern server in detail: the client's order decides, names match ignoring case.
    Lists lists = modernServer();
    lists[kListKex] = "ECDH-SHA2-NISTP256,CURVE25519-SHA256@LIBSSH.ORG";
    SshKexInit ki{SshKexPrefs()};
    LogNull log;
    DataBuffer mine;
    ASSERT_TRUE(ki.build("SSH-2.0-OpenSSH_9.2p1", mine, log));
    SshNegotiated neg;
    int failCode = -1;
    ASSERT_TRUE(ki.serverKex(serverKexInit(lists), "SSH-2.0-OpenSSH_9.2p1", neg, failCode, nullptr, log));
    EXPECT_EQ(neg.kex, kSshKexCurve25519);
    EXPECT_EQ(neg.kexHash, kSshKexHashSha256);
    EXPECT_EQ(neg.hostKey, kSshHostKeyEcdsaP256);
    EXPECT_EQ(neg.cipherIn, kSshCipherChaChaPoly);
    EXPECT_EQ(neg.cipherOut, kSshCipherChaChaPoly);
    EXPECT_EQ(neg.macIn, kSshMacSha256Etm);  // the client's first name the server also lists
    EXPECT_EQ(neg.compIn, kSshCompressionNone);
    EXPECT_EQ(neg.userAuthRsaVariant, 2);  // rsa-sha2-512 first, but a later rsa-sha2-256 wins
}

TEST(SshKexInit, HostKeyAndUserAuthVariant)
{
    struct Case {
        const char *serverHostKeys;
        bool preferRsa;
        const char *version;
        const char *options;
        SshHostKeyCode chosen;
        int variant;
    } cases[] = {
        {"rsa-sha2-512,ssh-rsa", false, "SSH-2.0-x", "", kSshHostKeyRsa, 3},
        {"rsa-sha2-512,ssh-rsa,ssh-dss", false, "SSH-2.0-x", "", kSshHostKeyDss, 3},
        {"rsa-sha2-512,ssh-rsa,ssh-dss", true, "SSH-2.0-x", "", kSshHostKeyRsa, 3},
        {"rsa-sha2-256,rsa-sha2-512", false, "SSH-2.0-x", "", kSshHostKeyRsaSha256, 2},
        {"rsa-sha2-512", false, "SSH-2.0-x", "", kSshHostKeyRsaSha512, 3},
        {"rsa-sha2-512", false, "SSH-2.0-OpenSSH-7.5p1", "", kSshHostKeyRsaSha512, 1},
        {"rsa-sha2-256", false, "SSH-2.0-x", "ForceUserAuthRsaSha1", kSshHostKeyRsaSha256, 1},
        // No RSA method named at all: SHA-256, unless an option or the version fixes SHA-1.
        {"ssh-ed25519,ecdsa-sha2-nistp521", false, "SSH-2.0-x", "", kSshHostKeyEd25519, 2},
        {"ssh-ed25519", false, "SSH-2.0-x", "ForceUserAuthRsaSha1", kSshHostKeyEd25519, 1},
        {"ssh-ed25519", false, "SSH-2.0-OpenSSH-7.5p1", "", kSshHostKeyEd25519, 1},
        {"ecdsa-sha2-nistp256,ssh-rsa", false, "SSH-2.0-x", "", kSshHostKeyRsa, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serverHostKeys);
        SshKexPrefs prefs;
        prefs.preferRsaHostKey = c.preferRsa;
        prefs.options = c.options;
        SshKexInit ki(prefs);
        LogNull log;
        DataBuffer mine;
        ASSERT_TRUE(ki.build(c.version, mine, log));
        Lists lists = modernServer();
        lists[kListHostKey] = c.serverHostKeys;
        SshNegotiated neg;
        int failCode = -1;
        ASSERT_TRUE(ki.serverKex(serverKexInit(lists), c.version, neg, failCode, nullptr, log));
        EXPECT_EQ(neg.hostKey, c.chosen);
        EXPECT_EQ(neg.userAuthRsaVariant, c.variant);
        EXPECT_EQ(neg.userAuthRsaFixed, std::string(c.options) == "ForceUserAuthRsaSha1" ||
                                            std::string(c.version) == "SSH-2.0-OpenSSH-7.5p1");
    }
    // A server's server-sig-algs, when it sent one.
    struct SigAlgs {
        const char *list;
        int variant;
    } sigAlgs[] = {
        {"ssh-ed25519,rsa-sha2-512,rsa-sha2-256", 2},
        {"rsa-sha2-512,ssh-rsa", 3},
        {"ssh-ed25519,ssh-rsa", 1},
        {"ssh-ed25519,ecdsa-sha2-nistp256", 2},  // no RSA named: the fallback
        {"", 2},
    };
    for (const SigAlgs &c : sigAlgs)
        EXPECT_EQ(sshRsaVariantFromSigAlgs(c.list, 2), c.variant) << c.list;
}

// "ext-info-c" and the strict key-exchange offer close the key-exchange list of the first
// KEXINIT only; neither is ever chosen. Strict key exchange is in use only when the client
// offered it in this KEXINIT and the server's list answers with its own marker.
TEST(SshKexInit, IndicatorsInTheFirstExchange)
{
    const std::string strictS = "kex-strict-s-v00@openssh.com";
    const std::string curve = "curve25519-sha256@libssh.org";
    struct Case {
        const char *version;
        bool first, announceExtInfo, offerStrict;
        const char *sentTail;  // what follows the preference list
        std::string serverKex;  // the server's key-exchange list
        bool strict;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1", true, true, true, ",ext-info-c,kex-strict-c-v00@openssh.com",
         curve + "," + strictS, true},
        {"SSH-2.0-OpenSSH_9.2p1", true, true, true, ",ext-info-c,kex-strict-c-v00@openssh.com",
         curve + ",ext-info-s", false},
        // Ignoring case like every other name of the server's lists.
        {"SSH-2.0-OpenSSH_9.2p1", true, false, true, ",kex-strict-c-v00@openssh.com",
         "KEX-STRICT-S-V00@OPENSSH.COM," + curve, true},
        {"SSH-2.0-OpenSSH_9.2p1", true, true, false, ",ext-info-c", curve + "," + strictS, false},
        // Only the client's own marker in the server's list is no answer.
        {"SSH-2.0-OpenSSH_9.2p1", true, true, true, ",ext-info-c,kex-strict-c-v00@openssh.com",
         curve + ",kex-strict-c-v00@openssh.com", false},
        {"SSH-2.0-OpenSSH_9.2p1", false, true, true, "", curve + "," + strictS, false},
        {"SSH-2.0-OpenSSH_9.2p1", true, false, false, "", curve + "," + strictS, false},
        {"SSH-2.0-Cleo", true, true, true, "", curve + "," + strictS, false},  // must end with a comma
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.first ? " first " : " re-exchange ") + c.serverKex);
        SshKexPrefs prefs;
        prefs.announceExtInfo = c.announceExtInfo;
        prefs.strictKex = c.offerStrict;
        SshKexInit ki(prefs);
        LogNull log;
        DataBuffer payload;
        ASSERT_TRUE(ki.build(c.version, payload, log, c.first));
        SshKexInitMsg msg;
        ASSERT_EQ(parseKexInit({payload.getData(), payload.getSize()}, msg), SshKexInitStatus::Ok);
        EXPECT_EQ(msg.lists[kListKex], sshKexPrefList(prefs, c.version) + c.sentTail);
        for (const std::string &name : ki.tables().kex)
            EXPECT_TRUE(name != "ext-info-c" && name.find("kex-strict") == std::string::npos) << name;

        Lists lists = modernServer();
        lists[kListKex] = c.serverKex;
        SshNegotiated neg;
        int failCode = -1;
        ASSERT_TRUE(ki.serverKex(serverKexInit(lists), c.version, neg, failCode, nullptr, log));
        EXPECT_EQ(neg.strictKex, c.strict);
        EXPECT_EQ(neg.kex, kSshKexCurve25519);
    }
    // A server that names nothing but the markers leaves no method to agree on.
    SshKexInit ki{SshKexPrefs()};
    LogNull log;
    DataBuffer payload;
    ASSERT_TRUE(ki.build("SSH-2.0-OpenSSH_9.2p1", payload, log, true));
    Lists lists = modernServer();
    lists[kListKex] = strictS + ",ext-info-s";
    SshNegotiated neg;
    int failCode = -1;
    EXPECT_FALSE(ki.serverKex(serverKexInit(lists), "SSH-2.0-OpenSSH_9.2p1", neg, failCode, nullptr, log));
    EXPECT_EQ(failCode, kSshKexFailKex);
}

TEST(SshKexInit, CompressionChoiceAndForcedCipher)
{
    SshKexPrefs prefs;
    prefs.allowCompression = true;
    prefs.forcedCipherList = "aes256-ctr,rc4-hmac,none";
    SshKexInit ki(prefs);
    LogNull log;
    DataBuffer mine;
    ASSERT_TRUE(ki.build("SSH-2.0-x", mine, log));
    Lists lists = modernServer();
    lists[kListCompSC] = "zlib@openssh.com,none";
    lists[kListCompCS] = "zlib,zlib@openssh.com";
    lists[kListCipherSC] = "none";
    lists[kListCipherCS] = "aes256-ctr";
    SshNegotiated neg;
    int failCode = -1;
    ASSERT_TRUE(ki.serverKex(serverKexInit(lists), "SSH-2.0-x", neg, failCode, nullptr, log));
    EXPECT_EQ(neg.compIn, kSshCompressionZlibDelayed);
    EXPECT_EQ(neg.compOut, kSshCompressionZlib);
    EXPECT_FALSE(neg.delayedCompression);  // the outgoing direction chose last
    EXPECT_EQ(neg.cipherIn, kSshCipherNone);  // named by the caller
    EXPECT_EQ(neg.cipherOut, kSshCipherAes256Ctr);

    // A name outside the table is never run as "no cipher".
    lists[kListCipherSC] = "rc4-hmac";
    _ovLogger log2;
    EXPECT_FALSE(ki.serverKex(serverKexInit(lists), "SSH-2.0-x", neg, failCode, nullptr, log2));
    EXPECT_EQ(failCode, kSshKexFailCipher);
    EXPECT_NE(testsupport::logText(log2).find("unrecognizedCryptAlg"), std::string::npos);
}

TEST(SshKexInit, DhSizes)
{
    struct Case {
        SshCipherCode cipher;
        SshKexHash hash;
        uint32_t numBits, pbits;
    } cases[] = {
        {kSshCipherAes256Ctr, kSshKexHashSha384, 256, 4096},
        {kSshCipherAes128Cbc, kSshKexHashSha1, 128, 1024},
        {kSshCipherChaChaPoly, kSshKexHashSha512, 512, 65536},
        {kSshCipherChaChaPoly, kSshKexHashSha384, 384, 16384},
        {kSshCipherChaChaPoly, kSshKexHashSha1, 160, 2048},
        {kSshCipher3DesCbc, kSshKexHashSha256, 192, 2048},
        {kSshCipherAes192Ctr, kSshKexHashSha256, 128, 1024},
        {kSshCipherAes256Cbc, kSshKexHashSha256, 256, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cipher);
        const SshDhSizes s = sshComputeDhSizes(c.cipher, c.hash);
        EXPECT_EQ(s.numBits, c.numBits);
        EXPECT_EQ(s.pbits, c.pbits);
    }
}

}  // namespace
