// AES in every mode against two independent peers on random keys, IVs and lengths from a
// fixed seed: the openssl command (enc, CBC/ECB/CFB/OFB/CTR) and python3's cryptography
// package (every mode including GCM and XTS). Ours runs whole and in random segments, on
// every path; the peer's ciphertext must decrypt with ours and ours must equal the peer's.
#include <gtest/gtest.h>

#include <sstream>

#include "CipherTestUtil.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace ciphertest;
using namespace cipher;

namespace {

constexpr uint64_t kSeed = 0xae5c0de;

struct PeerCase {
    int mode;
    Bytes key, iv, aad, pt;
};

const char *modeName(int mode)
{
    switch (mode) {
    case kModeCbc: return "cbc";
    case kModeEcb: return "ecb";
    case kModeCfb: return "cfb";
    case kModeOfb: return "ofb";
    case kModeCtr: return "ctr";
    case kModeGcm: return "gcm";
    case kModeXts: return "xts";
    }
    return "?";
}

// Segment calls need whole blocks in these modes; peers get the same aligned input.
bool needsWholeBlocks(int mode) { return mode != kModeCtr && mode != kModeGcm && mode != kModeXts; }

std::vector<PeerCase> makeCases(std::mt19937_64 &rng, const std::vector<int> &modes, int perMode)
{
    std::vector<PeerCase> cases;
    for (int mode : modes)
        for (int i = 0; i < perMode; i++) {
            PeerCase c;
            c.mode = mode;
            const size_t keyBytes = mode == kModeXts ? (i % 2 ? 32 : 16) : 16 + 8 * (i % 3);
            c.key = randomBytes(rng, keyBytes);
            size_t ivLen = 16;
            if (mode == kModeGcm)
                ivLen = i % 3 == 0 ? 12 : 8 + rng() % 60;
            c.iv = randomBytes(rng, ivLen);
            if (mode == kModeGcm)
                c.aad = randomBytes(rng, rng() % 300);  // past eight blocks: the aggregated GHASH
            size_t len = rng() % 700;
            if (mode == kModeXts && len < 16)
                len += 16;
            c.pt = randomBytes(rng, len);
            cases.push_back(c);
        }
    return cases;
}

AesCall callFor(const PeerCase &c, const Bytes &tag = Bytes())
{
    AesCall call;
    call.mode = c.mode;
    call.key = c.key;
    call.iv = c.iv;
    call.aad = c.aad;
    call.tag = tag;
    if (c.mode == kModeXts) {
        // The peer takes one double-length key: ours splits it into data and tweak keys.
        call.tweakKey = c.key;
        std::reverse(call.tweakKey.begin(), call.tweakKey.end());
        call.tweak = c.iv;
    }
    return call;
}

// Checks ours against the peer's whole-buffer result and, for aligned input, segments.
void compareWithPeer(const PeerCase &c, const Bytes &peerCt, const Bytes &peerTag, std::mt19937_64 &rng)
{
    const AesCall call = callFor(c);
    Result whole = aesWhole(true, call, c.pt);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(hex(peerCt), hex(whole.data));
    if (c.mode == kModeGcm) {
        EXPECT_EQ(hex(peerTag), hex(whole.tag));
    }
    Result back = aesWhole(false, callFor(c, peerTag), peerCt);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(hex(c.pt), hex(back.data));
    if (c.mode == kModeEcb || c.mode == kModeCbc)
        return;  // padded: segments (never padded) are compared on the unpadded runs
    // CFB and OFB segments take whole blocks: the aligned prefix of both sides.
    const size_t n = needsWholeBlocks(c.mode) ? c.pt.size() / 16 * 16 : c.pt.size();
    const Bytes pt(c.pt.begin(), c.pt.begin() + n), ct(peerCt.begin(), peerCt.begin() + n);
    Result seg = aesSegments(true, call, pt, rng);
    ASSERT_TRUE(seg.ok);
    if (c.mode == kModeGcm) {
        EXPECT_EQ(hex(peerTag), hex(seg.tag));
    }
    EXPECT_EQ(hex(ct), hex(seg.data));
    Result segBack = aesSegments(false, callFor(c, peerTag), ct, rng);
    ASSERT_TRUE(segBack.ok);
    EXPECT_EQ(hex(pt), hex(segBack.data));
}

}  // namespace

TEST(CipherPeer, OpensslEnc)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not on PATH";
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937_64 rng(kSeed);
    auto cases = makeCases(rng, {kModeCbc, kModeEcb, kModeCfb, kModeOfb, kModeCtr}, 6);
    // Every case once padded (CBC/ECB) and once unpadded with whole blocks, all in one shell.
    testsupport::TempDir dir;
    std::ostringstream script;
    for (size_t i = 0; i < cases.size(); i++) {
        const PeerCase &c = cases[i];
        const std::string in = (dir.path() / ("in" + std::to_string(i))).string();
        testsupport::writeFileBytes(in, c.pt.data(), c.pt.size());
        Bytes aligned(c.pt.begin(), c.pt.begin() + c.pt.size() / 16 * 16);
        testsupport::writeFileBytes(in + "a", aligned.data(), aligned.size());
        const std::string name = "-aes-" + std::to_string(c.key.size() * 8) + "-" + modeName(c.mode);
        const std::string args = " -K " + hex(c.key) + (c.mode == kModeEcb ? "" : " -iv " + hex(c.iv));
        script << "openssl enc " << name << args << " -in " << in << " -out " << in << ".ct || exit 1\n";
        script << "openssl enc " << name << args << " -nopad -in " << in << "a -out " << in << ".cta || exit 1\n";
    }
    auto r = testsupport::runCommand(script.str());
    ASSERT_EQ(0, r.exitCode);
    onEveryPath([&] {
        for (size_t i = 0; i < cases.size(); i++) {
            const PeerCase &c = cases[i];
            SCOPED_TRACE(std::string(modeName(c.mode)) + " key " + std::to_string(c.key.size()) + " len " +
                         std::to_string(c.pt.size()));
            const std::string base = (dir.path() / ("in" + std::to_string(i))).string();
            compareWithPeer(c, testsupport::readFileBytes(base + ".ct"), Bytes(), rng);
            PeerCase aligned = c;
            aligned.pt.resize(c.pt.size() / 16 * 16);
            const Bytes peerAligned = testsupport::readFileBytes(base + ".cta");
            Result seg = aesSegments(true, callFor(aligned), aligned.pt, rng);
            ASSERT_TRUE(seg.ok);
            EXPECT_EQ(hex(peerAligned), hex(seg.data));
            Result segBack = aesSegments(false, callFor(aligned), peerAligned, rng);
            ASSERT_TRUE(segBack.ok);
            EXPECT_EQ(hex(aligned.pt), hex(segBack.data));
        }
    });
}

TEST(CipherPeer, PythonCryptography)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937_64 rng(kSeed + 1);
    auto cases = makeCases(rng, {kModeCbc, kModeEcb, kModeCfb, kModeOfb, kModeCtr, kModeGcm, kModeXts}, 8);
    const std::string script = R"(
import sys, warnings
warnings.simplefilter('ignore')
try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives import padding
except ImportError:
    print('missing'); sys.exit(0)
for line in sys.stdin:
    mode, key, iv, aad, pt, tweakkey = [bytes.fromhex(x[1:]) if i else x for i, x in enumerate(line.split())]
    tag = b''
    if mode == 'gcm':
        e = Cipher(algorithms.AES(key), modes.GCM(iv)).encryptor()
        e.authenticate_additional_data(aad)
        ct = e.update(pt) + e.finalize(); tag = e.tag
    elif mode == 'xts':
        e = Cipher(algorithms.AES(key + tweakkey), modes.XTS(iv)).encryptor()
        ct = e.update(pt) + e.finalize()
    else:
        m = {'cbc': modes.CBC(iv), 'ecb': modes.ECB(), 'cfb': modes.CFB(iv), 'ofb': modes.OFB(iv), 'ctr': modes.CTR(iv)}[mode]
        if mode in ('cbc', 'ecb'):
            p = padding.PKCS7(128).padder(); pt = p.update(pt) + p.finalize()
        e = Cipher(algorithms.AES(key), m).encryptor()
        ct = e.update(pt) + e.finalize()
    print(ct.hex() or '-', tag.hex() or '-')
)";
    std::ostringstream input;
    for (const auto &c : cases) {
        Bytes tweakKey = c.key;
        std::reverse(tweakKey.begin(), tweakKey.end());
        input << modeName(c.mode) << " -" << hex(c.key) << " -" << hex(c.iv) << " -" << hex(c.aad) << " -" << hex(c.pt)
              << " -" << hex(tweakKey) << "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(script, input.str(), &ok);
    ASSERT_TRUE(ok);
    if (!lines.empty() && lines[0] == "missing")
        GTEST_SKIP() << "python3 cryptography package not installed";
    ASSERT_EQ(cases.size(), lines.size());
    onEveryPath([&] {
        for (size_t i = 0; i < cases.size(); i++) {
            const PeerCase &c = cases[i];
            SCOPED_TRACE(std::string(modeName(c.mode)) + " case " + std::to_string(i) + " len " +
                         std::to_string(c.pt.size()) + " iv " + std::to_string(c.iv.size()));
            std::istringstream words(lines[i]);
            std::string ct, tag;
            words >> ct >> tag;
            compareWithPeer(c, unhex(ct == "-" ? "" : ct), unhex(tag == "-" ? "" : tag), rng);
        }
    });
}
