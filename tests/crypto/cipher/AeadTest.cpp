// The one-shot AEAD object: Wycheproof AES-GCM and ChaCha20-Poly1305 files (the 12-byte
// nonce groups) through the in-place and appending forms on every core path, python's
// cryptography sealing and opening our output and theirs, and what a failed open leaves.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CipherTestUtil.h"
#include "crypto/cipher/Aead.h"
#include "crypto/cipher/ChaChaCore.h"
#include "support/PythonPeer.h"

using namespace ciphertest;

namespace {

constexpr uint64_t kSeed = 0xaead5eedULL;

// Every path of both cores: AES-NI/carry-less and portable GCM, vector and portable ChaCha20.
template <class Fn>
void onEveryAeadPath(Fn fn)
{
    for (bool chachaPortable : {false, true}) {
        SCOPED_TRACE(chachaPortable ? "portable ChaCha20" : "fastest ChaCha20");
        chachaForcePortable(chachaPortable);
        onEveryPath(fn);
    }
    chachaForcePortable(false);
}

struct Msg {
    Bytes key, nonce, aad, pt, ct, tag;
};

// Seals and opens m both ways; expects ct and tag, or (valid false) a refused open.
void checkMessage(AeadAlg alg, const Msg &m, bool valid)
{
    Aead a;
    ASSERT_EQ(AeadStatus::Ok, a.setKey(alg, m.key.data(), m.key.size()));
    if (valid) {
        Bytes data = m.pt, tag(16);
        ASSERT_EQ(AeadStatus::Ok, a.seal(m.nonce.data(), m.aad.data(), m.aad.size(), data.data(), data.size(),
                                         tag.data()));
        EXPECT_EQ(hex(m.ct), hex(data));
        EXPECT_EQ(hex(m.tag), hex(tag));
        DataBuffer sealed;
        sealed.append("H", 1);
        ASSERT_EQ(AeadStatus::Ok,
                  a.sealAppend(m.nonce.data(), m.aad.data(), m.aad.size(), m.pt.data(), m.pt.size(), sealed));
        EXPECT_EQ("48" + hex(m.ct) + hex(m.tag), hex(sealed));
    }
    Bytes data = m.ct;
    const AeadStatus st =
        a.open(m.nonce.data(), m.aad.data(), m.aad.size(), data.data(), data.size(), m.tag.data());
    Bytes wire = m.ct;
    wire.insert(wire.end(), m.tag.begin(), m.tag.end());
    DataBuffer opened;
    opened.append("H", 1);
    const AeadStatus st2 =
        a.openAppend(m.nonce.data(), m.aad.data(), m.aad.size(), wire.data(), wire.size(), opened);
    if (valid) {
        EXPECT_EQ(AeadStatus::Ok, st);
        EXPECT_EQ(AeadStatus::Ok, st2);
        EXPECT_EQ(hex(m.pt), hex(data));
        EXPECT_EQ("48" + hex(m.pt), hex(opened));
    } else {
        EXPECT_EQ(AeadStatus::AuthFailed, st);
        EXPECT_EQ(AeadStatus::AuthFailed, st2);
        EXPECT_EQ(Bytes(data.size(), 0), data) << "a refused message is zeroed in place";
        EXPECT_EQ("48", hex(opened)) << "a refused message appends nothing";
    }
}

}  // namespace

TEST(Aead, WycheproofFiles)
{
    const auto dir = testsupport::testdataDir() / "wycheproof";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "Wycheproof vectors not found at " << dir << " (public data, not part of the repository)";
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not on PATH";
    // One python run flattens both files (the 12-byte nonce groups only: the object takes
    // no other nonce length) into "file tcId key iv aad msg ct tag result".
    auto r = testsupport::runCommand(
        "python3 -c \"import json,sys\nfor f in ('aes_gcm','chacha20_poly1305'):\n d=json.load(open(sys.argv[1]+'/'+f+"
        "'_test.json'))\n for g in d['testGroups']:\n  if g['ivSize']!=96: continue\n  for t in g['tests']:\n   "
        "print(f,t['tcId'],*['-'+t[k] for k in ('key','iv','aad','msg','ct','tag')],t['result'])\" " +
        dir.string());
    ASSERT_EQ(0, r.exitCode);
    std::map<std::string, int> count, invalid;
    onEveryAeadPath([&] {
        std::istringstream lines(r.out);
        int tcId;
        std::string file, f[6], result;
        count.clear();
        invalid.clear();
        while (lines >> file >> tcId >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> result) {
            SCOPED_TRACE(file + " tcId " + std::to_string(tcId));
            Msg m{unhex(f[0].substr(1)), unhex(f[1].substr(1)), unhex(f[2].substr(1)),
                  unhex(f[3].substr(1)), unhex(f[4].substr(1)), unhex(f[5].substr(1))};
            ASSERT_EQ(12u, m.nonce.size());
            checkMessage(file == "aes_gcm" ? AeadAlg::AesGcm : AeadAlg::ChaCha20Poly1305, m, result != "invalid");
            count[file]++;
            invalid[file] += result == "invalid";
        }
    });
    for (const char *file : {"aes_gcm", "chacha20_poly1305"}) {
        EXPECT_GT(count[file], 50) << file;
        EXPECT_GT(invalid[file], 5) << file;
    }
}

// Random messages from a fixed seed: python's cryptography opens what we seal and seals what
// we open (AES-128/192/256-GCM and ChaCha20-Poly1305, lengths around the block sizes).
TEST(Aead, PythonCryptographyBothWays)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    std::mt19937_64 rng(kSeed);
    struct Case {
        AeadAlg alg;
        Msg m;
    };
    std::vector<Case> cases;
    std::string input;
    for (AeadAlg alg : {AeadAlg::AesGcm, AeadAlg::ChaCha20Poly1305})
        for (size_t keyLen : {16, 24, 32}) {
            if (alg == AeadAlg::ChaCha20Poly1305 && keyLen != 32)
                continue;
            for (size_t len : {0, 1, 15, 16, 17, 63, 64, 65, 255, 1000, 16384 + 17}) {
                Case c{alg, {randomBytes(rng, keyLen), randomBytes(rng, 12), randomBytes(rng, rng() % 40),
                             randomBytes(rng, len), {}, {}}};
                Aead a;
                ASSERT_EQ(AeadStatus::Ok, a.setKey(alg, c.m.key.data(), keyLen));
                c.m.ct = c.m.pt;
                c.m.tag.resize(16);
                ASSERT_EQ(AeadStatus::Ok, a.seal(c.m.nonce.data(), c.m.aad.data(), c.m.aad.size(), c.m.ct.data(),
                                                 c.m.ct.size(), c.m.tag.data()));
                input += std::string(alg == AeadAlg::AesGcm ? "gcm" : "chacha") + " -" + hex(c.m.key) + " -" +
                         hex(c.m.nonce) + " -" + hex(c.m.aad) + " -" + hex(c.m.pt) + " -" + hex(c.m.ct) +
                         hex(c.m.tag) + "\n";
                cases.push_back(c);
            }
        }
    // Per line: whether our sealed message opens to the plain text, then python's own seal.
    const char *script =
        "import sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305\n"
        "for l in sys.stdin:\n"
        " a,k,n,ad,p,c=[x.lstrip('-') for x in l.split()]\n"
        " k,n,ad,p,c=[bytes.fromhex(x) for x in (k,n,ad,p,c)]\n"
        " o=(AESGCM if a=='gcm' else ChaCha20Poly1305)(k)\n"
        " print('ok' if o.decrypt(n,c,ad)==p else 'bad', '-'+o.encrypt(n,p,ad).hex())\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const Msg &m = cases[i].m;
        SCOPED_TRACE("case " + std::to_string(i) + " length " + std::to_string(m.pt.size()) + " seed " +
                     std::to_string(kSeed));
        std::istringstream line(lines[i]);
        std::string verdict, theirs;
        line >> verdict >> theirs;
        EXPECT_EQ("ok", verdict);
        EXPECT_EQ(hex(m.ct) + hex(m.tag), theirs.substr(1));
        const Bytes wire = unhex(theirs.substr(1));
        Aead a;
        ASSERT_EQ(AeadStatus::Ok, a.setKey(cases[i].alg, m.key.data(), m.key.size()));
        DataBuffer out;
        ASSERT_EQ(AeadStatus::Ok, a.openAppend(m.nonce.data(), m.aad.data(), m.aad.size(), wire.data(), wire.size(),
                                               out));
        EXPECT_EQ(hex(m.pt), hex(out));
    }
}

// One flipped bit anywhere (text, tag, additional data, nonce) refuses the message; the
// key and length rules; a key object serves many messages.
TEST(Aead, RefusalsAndKeys)
{
    std::mt19937_64 rng(kSeed + 1);
    for (AeadAlg alg : {AeadAlg::AesGcm, AeadAlg::ChaCha20Poly1305}) {
        SCOPED_TRACE(alg == AeadAlg::AesGcm ? "gcm" : "chacha");
        const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), aad = randomBytes(rng, 13);
        const Bytes pt = randomBytes(rng, 100);
        Aead a;
        ASSERT_EQ(AeadStatus::Ok, a.setKey(alg, key.data(), key.size()));
        DataBuffer sealed;
        ASSERT_EQ(AeadStatus::Ok, a.sealAppend(nonce.data(), aad.data(), aad.size(), pt.data(), pt.size(), sealed));
        const Bytes wire(sealed.getData(), sealed.getData() + sealed.getSize());
        ASSERT_EQ(pt.size() + 16, wire.size());
        for (size_t bit = 0; bit < wire.size() * 8; bit += 7) {
            Bytes w = wire;
            w[bit / 8] ^= (unsigned char)(1 << bit % 8);
            DataBuffer out;
            EXPECT_EQ(AeadStatus::AuthFailed, a.openAppend(nonce.data(), aad.data(), aad.size(), w.data(), w.size(), out))
                << "bit " << bit;
            EXPECT_EQ(0u, out.getSize());
        }
        Bytes badAad = aad, badNonce = nonce;
        badAad[0] ^= 1;
        badNonce[11] ^= 0x80;
        DataBuffer out;
        EXPECT_EQ(AeadStatus::AuthFailed,
                  a.openAppend(nonce.data(), badAad.data(), badAad.size(), wire.data(), wire.size(), out));
        EXPECT_EQ(AeadStatus::AuthFailed,
                  a.openAppend(badNonce.data(), aad.data(), aad.size(), wire.data(), wire.size(), out));
        EXPECT_EQ(AeadStatus::ShortInput, a.openAppend(nonce.data(), aad.data(), aad.size(), wire.data(), 15, out));
        // The failures left the key usable.
        ASSERT_EQ(AeadStatus::Ok, a.openAppend(nonce.data(), aad.data(), aad.size(), wire.data(), wire.size(), out));
        EXPECT_EQ(hex(pt), hex(out));
    }
    Aead a;
    const Bytes k(33, 1);
    unsigned char tag[16], nonce[12] = {};
    unsigned char byte = 0;
    EXPECT_EQ(AeadStatus::NoKey, a.seal(nonce, nullptr, 0, &byte, 1, tag));
    for (size_t len : {0, 15, 17, 31, 33})
        EXPECT_EQ(AeadStatus::BadKeyLength, a.setKey(AeadAlg::AesGcm, k.data(), len)) << len;
    for (size_t len : {16, 24, 31, 33})
        EXPECT_EQ(AeadStatus::BadKeyLength, a.setKey(AeadAlg::ChaCha20Poly1305, k.data(), len)) << len;
    EXPECT_FALSE(a.hasKey());
    EXPECT_EQ(AeadStatus::NoKey, a.seal(nonce, nullptr, 0, &byte, 1, tag));
}
