// The SSL 3.0 and TLS 1.0-1.2 schedule against python's hmac and hashlib on random inputs
// from a fixed seed: both PRFs (odd secret lengths included), the master secret (also the
// extended form), the key block, the Finished values, the ServerKeyExchange digest, and the
// record MACs of SSL 3.0 and TLS.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "tls/TlsConstants.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using Bytes = std::vector<unsigned char>;
using namespace tls;

namespace {

constexpr uint32_t kSeed = 0x7155eed;

std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }
std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }
std::string hexOr(const Bytes &b) { return b.empty() ? "-" : "-" + hex(b); }

Bytes random(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)rng();
    return b;
}

// The reference: one function per computation, fed "name args..." lines, printing one hex
// result per line.
const char *kPeer = R"PY(
import sys, hmac, hashlib
def b(x): return bytes.fromhex(x[1:])
def p_hash(h, secret, seed, n):
    out, a = b'', seed
    while len(out) < n:
        a = hmac.new(secret, a, h).digest()
        out += hmac.new(secret, a + seed, h).digest()
    return out[:n]
def prf10(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    s1, s2 = secret[:half], secret[len(secret) - half:]
    x = p_hash('md5', s1, label + seed, n); y = p_hash('sha1', s2, label + seed, n)
    return bytes(i ^ j for i, j in zip(x, y))
def prf12(h, secret, label, seed, n): return p_hash(h, secret, label + seed, n)
def ssl3_blocks(secret, r1, r2, n):
    out, i = b'', 1
    while len(out) < n:
        salt = bytes([64 + i]) * i
        out += hashlib.md5(secret + hashlib.sha1(salt + secret + r1 + r2).digest()).digest()
        i += 1
    return out[:n]
def ssl3_finished(t, sender, m):
    md5 = hashlib.md5(m + b'\x5c' * 48 + hashlib.md5(t + sender + m + b'\x36' * 48).digest()).digest()
    sha = hashlib.sha1(m + b'\x5c' * 40 + hashlib.sha1(t + sender + m + b'\x36' * 40).digest()).digest()
    return md5 + sha
def ssl3_mac(h, key, seq, typ, data):
    n = 48 if h == 'md5' else 40
    inner = hashlib.new(h, key + b'\x36' * n + seq + bytes([typ]) + len(data).to_bytes(2, 'big') + data).digest()
    return hashlib.new(h, key + b'\x5c' * n + inner).digest()
for line in sys.stdin:
    f = line.split()
    op = f[0]
    if op == 'prf10': r = prf10(b(f[1]), b(f[2]), b(f[3]), int(f[4]))
    elif op == 'prf12': r = prf12(f[1], b(f[2]), b(f[3]), b(f[4]), int(f[5]))
    elif op == 'ssl3block': r = ssl3_blocks(b(f[1]), b(f[2]), b(f[3]), int(f[4]))
    elif op == 'ssl3fin': r = ssl3_finished(b(f[1]), b(f[2]), b(f[3]))
    elif op == 'ssl3mac': r = ssl3_mac(f[1], b(f[2]), b(f[3]), int(f[4]), b(f[5]))
    elif op == 'tlsmac': r = hmac.new(b(f[2]), b(f[3]) + bytes([int(f[4]), 3, int(f[5])]) + (len(b(f[6]))).to_bytes(2, 'big') + b(f[6]), f[1]).digest()
    elif op == 'hash': r = hashlib.new(f[1], b(f[2])).digest()
    elif op == 'md5sha1': r = hashlib.md5(b(f[1])).digest() + hashlib.sha1(b(f[1])).digest()
    print(r.hex())
)PY";

struct Peer {
    std::string input;
    std::vector<std::function<void(const std::string &)>> checks;

    void add(const std::string &line, std::function<void(const std::string &)> check)
    {
        input += line + "\n";
        checks.push_back(std::move(check));
    }
    void run()
    {
        bool ok = false;
        auto lines = pypeer::runLines(kPeer, input, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(checks.size(), lines.size());
        for (size_t i = 0; i < lines.size(); i++)
            checks[i](lines[i]);
    }
};

std::string hexText(const char *s) { return "-" + hex((const unsigned char *)s, std::strlen(s)); }

}  // namespace

TEST(TlsKeySchedule12, PrfsMatchPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    std::mt19937 rng(kSeed);
    Peer peer;
    // Odd lengths: the two halves of the TLS 1.0 PRF share the middle byte.
    for (uint32_t secretLen : {1u, 2u, 47u, 48u, 64u}) {
        for (uint32_t outLen : {12u, 48u, 100u}) {
            const Bytes secret = random(rng, secretLen), seed = random(rng, 1 + rng() % 64);
            const std::string where = "secret " + std::to_string(secretLen) + " out " + std::to_string(outLen) +
                                      " seed " + std::to_string(kSeed);
            Bytes out(outLen);
            ASSERT_TRUE(tls10Prf(secret.data(), secretLen, "test label", seed.data(), (uint32_t)seed.size(),
                                 out.data(), outLen));
            peer.add("prf10 " + hexOr(secret) + " " + hexText("test label") + " " + hexOr(seed) + " " +
                         std::to_string(outLen),
                     [=](const std::string &want) { EXPECT_EQ(want, hex(out)) << "TLS 1.0 PRF " << where; });
            for (auto prf : {std::pair<uint32_t, const char *>{7, "sha256"}, {2, "sha384"}, {0, "sha256"}}) {
                const uint32_t column = prf.first;
                const char *name = prf.second;
                Bytes o(outLen);
                ASSERT_TRUE(tls12Prf(column, secret.data(), secretLen, "test label", seed.data(),
                                     (uint32_t)seed.size(), o.data(), outLen));
                Bytes viaDispatch(outLen);
                ASSERT_TRUE(tlsPrf(kMinorTls12, column, secret.data(), secretLen, "test label", seed.data(),
                                   (uint32_t)seed.size(), viaDispatch.data(), outLen));
                EXPECT_EQ(hex(o), hex(viaDispatch));
                peer.add(std::string("prf12 ") + name + " " + hexOr(secret) + " " + hexText("test label") + " " +
                             hexOr(seed) + " " + std::to_string(outLen),
                         [=](const std::string &want) { EXPECT_EQ(want, hex(o)) << name << " " << where; });
            }
        }
    }
    peer.run();
    // The work-area limit: label + seed + 20 above 128 bytes writes nothing.
    Bytes seed(100, 1), out(12, 0xEE);
    EXPECT_FALSE(tls10Prf(seed.data(), 48, "twelve chars", seed.data(), 100, out.data(), 12));
    EXPECT_EQ(Bytes(12, 0xEE), out);
    EXPECT_TRUE(tls10Prf(seed.data(), 48, "twelve chars", seed.data(), 96, out.data(), 12));
    EXPECT_FALSE(tls12Prf(2, seed.data(), 48, "twelve chars", seed.data(), 69, out.data(), 12));
    EXPECT_TRUE(tls12Prf(2, seed.data(), 48, "twelve chars", seed.data(), 68, out.data(), 12));
}

// Master secret (plain and extended), key block, Finished of each version, over random
// inputs; the SSL 3.0 forms against hashlib.
TEST(TlsKeySchedule12, MasterSecretKeyBlockAndFinishedMatchPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    std::mt19937 rng(kSeed + 1);
    Peer peer;
    const Bytes pre = random(rng, 48), cr = random(rng, 32), sr = random(rng, 32), transcript = random(rng, 700);
    const Bytes crsr = [&] { Bytes v = cr; v.insert(v.end(), sr.begin(), sr.end()); return v; }();
    const Bytes srcr = [&] { Bytes v = sr; v.insert(v.end(), cr.begin(), cr.end()); return v; }();
    for (uint32_t minor : {0u, 1u, 2u, 3u}) {
        for (uint32_t column : {7u, 2u}) {
            if (minor != 3 && column == 2)
                continue;
            const std::string where = "minor " + std::to_string(minor) + " column " + std::to_string(column);
            const char *h = column == 2 ? "sha384" : "sha256";
            unsigned char master[48], block[256];
            ASSERT_TRUE(tlsMasterSecret(minor, column, pre.data(), 48, cr.data(), sr.data(), false, nullptr, 0, master));
            ASSERT_TRUE(tlsKeyBlock(minor, column, master, sr.data(), cr.data(), block));
            const Bytes m(master, master + 48), kb(block, block + 256);
            std::string prfOp = minor == 3 ? std::string("prf12 ") + h + " " : std::string("prf10 ");
            if (minor == 0) {
                peer.add("ssl3block " + hexOr(pre) + " " + hexOr(cr) + " " + hexOr(sr) + " 48",
                         [=](const std::string &want) { EXPECT_EQ(want, hex(m)) << where; });
                peer.add("ssl3block " + hexOr(m) + " " + hexOr(sr) + " " + hexOr(cr) + " 256",
                         [=](const std::string &want) { EXPECT_EQ(want, hex(kb)) << where; });
            } else {
                peer.add(prfOp + hexOr(pre) + " " + hexText("master secret") + " " + hexOr(crsr) + " 48",
                         [=](const std::string &want) { EXPECT_EQ(want, hex(m)) << where; });
                peer.add(prfOp + hexOr(m) + " " + hexText("key expansion") + " " + hexOr(srcr) + " 256",
                         [=](const std::string &want) { EXPECT_EQ(want, hex(kb)) << where; });
                // Extended master secret over the session hash.
                DataBuffer sessionHash;
                ASSERT_TRUE(tlsSessionHash(minor, column, transcript.data(), (uint32_t)transcript.size(), sessionHash));
                const Bytes sh(sessionHash.getData(), sessionHash.getData() + sessionHash.getSize());
                EXPECT_EQ(minor == 3 ? (column == 2 ? 48u : 32u) : 36u, sh.size());
                peer.add(minor == 3 ? std::string("hash ") + h + " " + hexOr(transcript) : "md5sha1 " + hexOr(transcript),
                         [=](const std::string &want) { EXPECT_EQ(want, hex(sh)) << where; });
                unsigned char ems[48];
                ASSERT_TRUE(tlsMasterSecret(minor, column, pre.data(), 48, cr.data(), sr.data(), true, sh.data(),
                                            (uint32_t)sh.size(), ems));
                const Bytes e(ems, ems + 48);
                peer.add(prfOp + hexOr(pre) + " " + hexText("extended master secret") + " " + hexOr(sh) + " 48",
                         [=](const std::string &want) { EXPECT_EQ(want, hex(e)) << where; });
            }
            for (bool client : {true, false}) {
                unsigned char vd[64];
                uint32_t vdLen = 0;
                ASSERT_TRUE(tlsFinishedVerifyData(minor, column, 12, master, client, transcript.data(),
                                                  (uint32_t)transcript.size(), vd, vdLen));
                const Bytes v(vd, vd + vdLen);
                EXPECT_EQ(minor == 0 ? 36u : 12u, vdLen);
                if (minor == 0) {
                    peer.add("ssl3fin " + hexOr(transcript) + " " + hexText(client ? "CLNT" : "SRVR") + " " + hexOr(m),
                             [=](const std::string &want) { EXPECT_EQ(want, hex(v)) << where; });
                    continue;
                }
                // The seed is the transcript hash: TLS 1.2 the PRF hash, older MD5 + SHA-1.
                DataBuffer th;
                ASSERT_TRUE(tlsSessionHash(minor, column, transcript.data(), (uint32_t)transcript.size(), th));
                peer.add(prfOp + hexOr(m) + " " + hexText(client ? "client finished" : "server finished") + " " +
                             hexOr(Bytes(th.getData(), th.getData() + th.getSize())) + " 12",
                         [=](const std::string &want) { EXPECT_EQ(want, hex(v)) << where; });
            }
        }
    }
    peer.run();
}

TEST(TlsKeySchedule12, ServerKeyExchangeDigest)
{
    const Bytes cr(32, 1), sr(32, 2), params{3, 0, 23, 65};
    Bytes all = cr;
    all.insert(all.end(), sr.begin(), sr.end());
    all.insert(all.end(), params.begin(), params.end());
    const struct {
        uint32_t minor;
        int id;
        size_t len;
    } cases[] = {{3, kHashSha1, 20}, {3, kHashSha256, 32}, {3, kHashSha384, 48}, {3, kHashSha512, 64},
                 {3, kHashMd5, 16},  {3, kHashNone, 0},    {1, kHashSha256, 36}, {0, kHashNone, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.minor) + "/" + std::to_string(c.id));
        DataBuffer out;
        ASSERT_TRUE(tlsServerKeyExchangeDigest(c.minor, c.id, cr.data(), sr.data(), params.data(), 4, out));
        ASSERT_EQ(c.len, out.getSize());
        if (c.len == 36) {
            DataBuffer md5, sha;
            hashBytesToBuffer(all.data(), (uint32_t)all.size(), kHashMd5, md5);
            hashBytesToBuffer(all.data(), (uint32_t)all.size(), kHashSha1, sha);
            md5.appendBuffer(sha);
            EXPECT_TRUE(out.equals(md5));
        } else if (c.len) {
            DataBuffer want;
            hashBytesToBuffer(all.data(), (uint32_t)all.size(), c.id, want);
            EXPECT_TRUE(out.equals(want));
        }
    }
    DataBuffer out;
    EXPECT_FALSE(tlsServerKeyExchangeDigest(3, 20, cr.data(), sr.data(), params.data(), 4, out));
    EXPECT_FALSE(tlsServerKeyExchangeDigest(3, 16, cr.data(), sr.data(), params.data(), 4, out));
    EXPECT_EQ(0u, out.getSize());
}

// Record MACs: TLS HMAC over sequence, type, version, length and data; the SSL 3.0 form for
// SHA-1 and MD5. The key block's MAC keys land in the right sets.
TEST(TlsKeySchedule12, RecordMacsMatchPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    std::mt19937 rng(kSeed + 2);
    Peer peer;
    const struct {
        uint32_t suite;
        const char *hash;
    } suites[] = {{0x002f, "sha1"}, {0x003c, "sha256"}, {0xc028, "sha384"}, {0x0004, "md5"}};
    LogNull log;
    for (const auto &su : suites) {
        const TlsCipherSuite &suite = *findTlsSuiteById(su.suite);
        unsigned char block[256];
        for (auto &c : block)
            c = (unsigned char)rng();
        std::unique_ptr<TlsSecurityParams> in(TlsSecurityParams::createNew()), out(TlsSecurityParams::createNew());
        ASSERT_TRUE(installKeyBlock(suite, block, true, *in, *out, log));
        // Client side: the outgoing set holds the client MAC key (the block's first bytes).
        EXPECT_EQ(hex(block, suite.macLen), hex(out->m_macKey.getData(), out->m_macKey.getSize()));
        EXPECT_EQ(hex(block + suite.macLen, suite.macLen), hex(in->m_macKey.getData(), in->m_macKey.getSize()));
        for (int rec = 0; rec < 3; rec++) {
            const Bytes data = random(rng, rng() % 300);
            const Bytes seq(out->m_sequence, out->m_sequence + 8);
            for (uint32_t minor : {0u, 1u, 3u}) {
                if (minor == 0 && std::string(su.hash) != "sha1" && std::string(su.hash) != "md5")
                    continue;
                unsigned char mac[48];
                const uint32_t n = out->computeRecordMac(23, 3, minor, data.data(), (uint32_t)data.size(), mac);
                ASSERT_EQ(suite.macLen, n);
                const Bytes got(mac, mac + n);
                const std::string where = std::string(su.hash) + " minor " + std::to_string(minor);
                if (minor == 0)
                    peer.add(std::string("ssl3mac ") + su.hash + " " + hexOr(Bytes(block, block + suite.macLen)) +
                                 " " + hexOr(seq) + " 23 " + hexOr(data),
                             [=](const std::string &want) { EXPECT_EQ(want, hex(got)) << where; });
                else
                    peer.add(std::string("tlsmac ") + su.hash + " " + hexOr(Bytes(block, block + suite.macLen)) +
                                 " " + hexOr(seq) + " 23 " + std::to_string(minor) + " " + hexOr(data),
                             [=](const std::string &want) { EXPECT_EQ(want, hex(got)) << where; });
            }
            out->incrementSequence();
        }
    }
    peer.run();
}
