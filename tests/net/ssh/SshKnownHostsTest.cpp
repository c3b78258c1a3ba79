// The known-hosts list against ssh-keygen (hashed entries from -H, lookups with -F) and the
// host-key policy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SshPeer.h"
#include "foundation/_ovLogger.h"
#include "net/ssh/SshHostKey.h"
#include "net/ssh/SshKnownHosts.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An ssh-ed25519 blob whose key bytes are all `fill`.
Bytes edBlob(unsigned char fill)
{
    return sshpeer::cat({sshpeer::sshString(std::string("ssh-ed25519")), sshpeer::sshString(Bytes(32, fill))});
}

std::string line(const std::string &hosts, const Bytes &blob)
{
    const std::string l = SshKnownHosts::entryLine("x", 22, blob);
    return hosts + l.substr(1);
}

TEST(SshKnownHosts, LookupsMatchSshKeygen)
{
    if (!testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "ssh-keygen missing";
    const Bytes a = edBlob(1), b = edBlob(2);
    const std::string text = "# comment\n\n" + line("example.org,10.0.0.1", a) + "\n" +
                             line("*.ex.com,!bad.ex.com", b) + "\n" + line("[127.0.0.1]:2222", a) + "\r\n" +
                             line("host?.lan", b) + "\n";
    testsupport::TempDir dir;
    const auto plain = dir.path() / "plain", hashed = dir.path() / "hashed";
    testsupport::writeFileBytes(plain, text.data(), text.size());
    testsupport::writeFileBytes(hashed, text.data(), text.size());
    ASSERT_EQ(testsupport::runCommand("ssh-keygen -q -H -f '" + hashed.string() + "' >/dev/null 2>&1").exitCode, 0);
    const auto hashedText = testsupport::readFileBytes(hashed);
    const std::string hashedStr(hashedText.begin(), hashedText.end());
    ASSERT_NE(hashedStr.find("|1|"), std::string::npos);

    struct Case {
        const char *host;
        uint16_t port;
    } cases[] = {
        {"example.org", 22}, {"EXAMPLE.org", 22}, {"10.0.0.1", 22},  {"example.org", 2200}, {"a.ex.com", 22},
        {"bad.ex.com", 22},  {"ex.com", 22},      {"127.0.0.1", 2222}, {"127.0.0.1", 22},  {"host1.lan", 22},
        {"host12.lan", 22},
    };
    for (const char *which : {"plain", "hashed"}) {
        SshKnownHosts list;
        list.load(which[0] == 'p' ? text : hashedStr);
        const auto &file = which[0] == 'p' ? plain : hashed;
        for (const Case &c : cases) {
            const std::string name = SshKnownHosts::hostName(c.host, c.port);
            SCOPED_TRACE(std::string(which) + " " + name);
            const bool theirs =
                testsupport::runCommand("ssh-keygen -F '" + name + "' -f '" + file.string() + "' >/dev/null 2>&1")
                    .exitCode == 0;
            const bool ours = list.check(c.host, c.port, a) != SshKnownHostsStatus::Unknown ||
                              list.check(c.host, c.port, b) != SshKnownHostsStatus::Unknown;
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(SshKnownHosts, StatusOfAKey)
{
    const Bytes a = edBlob(1), b = edBlob(2), c = edBlob(3);
    Bytes rsaLike = {0, 0, 0, 7, 's', 's', 'h', '-', 'r', 's', 'a', 0, 0, 0, 1, 3, 0, 0, 0, 1, 5};
    SshKnownHosts list;
    list.load(line("h1", a) + "\n" + line("h2", a) + "\n" + "@revoked " + line("*", c) + "\n" +
              "@cert-authority " + line("*", b) + "\n" + "h3 ssh-ed25519 not-base64!\n" + "h4 ssh-rsa " +
              line("x", a).substr(14) + "\n");
    EXPECT_EQ(list.entryCount(), 3u);
    EXPECT_EQ(list.skippedLines(), 3u) << "cert-authority, bad base64, a type field that is not the blob's";
    EXPECT_EQ(list.check("h1", 22, a), SshKnownHostsStatus::Known);
    EXPECT_EQ(list.check("h1", 22, b), SshKnownHostsStatus::Changed);
    EXPECT_EQ(list.check("h1", 22, rsaLike), SshKnownHostsStatus::Unknown) << "another key type is a new key";
    EXPECT_EQ(list.check("h9", 22, a), SshKnownHostsStatus::Unknown);
    EXPECT_EQ(list.check("h1", 22, c), SshKnownHostsStatus::Revoked);
    EXPECT_EQ(list.check("h4", 22, a), SshKnownHostsStatus::Unknown);
}

TEST(SshKnownHosts, Policy)
{
    const Bytes a = edBlob(1), b = edBlob(2), c = edBlob(3);
    const std::string known = line("srv", a) + "\n@revoked " + line("*", c) + "\n";
    const std::string shaA = sshFingerprint(a, SshFingerprintHash::Sha256);
    std::string md5A = sshFingerprint(a, SshFingerprintHash::Md5);
    for (char &ch : md5A)
        ch = (char)toupper((unsigned char)ch);
    struct Case {
        const char *name;
        SshHostKeyPolicy policy;
        const Bytes *key;
        SshHostKeyDecision expected;
    } cases[] = {
        {"known", {known, "", false}, &a, SshHostKeyDecision::AcceptedKnown},
        {"changed", {known, "", false}, &b, SshHostKeyDecision::RefusedChanged},
        {"changed, new keys accepted", {known, "", true}, &b, SshHostKeyDecision::AcceptedNew},
        {"revoked, new keys accepted", {known, "", true}, &c, SshHostKeyDecision::RefusedRevoked},
        {"nothing given", {"", "", false}, &a, SshHostKeyDecision::RefusedUnknown},
        {"nothing given, new keys accepted", {"", "", true}, &a, SshHostKeyDecision::AcceptedNew},
        {"pinned sha256", {"", shaA, false}, &a, SshHostKeyDecision::AcceptedPinned},
        {"pinned md5 in capitals", {"", md5A, false}, &a, SshHostKeyDecision::AcceptedPinned},
        {"pin of another key", {"", shaA, true}, &b, SshHostKeyDecision::RefusedPin},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        _ovLogger log;
        const SshHostKeyDecision d = sshCheckHostKeyPolicy(t.policy, "srv", 22, *t.key, log);
        EXPECT_EQ(d, t.expected);
        EXPECT_NE(testsupport::logText(log).find("hostKeyFingerprint"), std::string::npos);
    }
}

}  // namespace
