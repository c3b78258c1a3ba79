// ChaCha20 block function and Poly1305 against the RFC 8439 vectors, and the vector paths
// against the portable one across counter carries and every block count up to 40.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/cipher/ChaChaCore.h"
#include "crypto/cipher/Poly1305.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "CipherPaths.h"

namespace {

void loadState(uint32_t st[16], const std::string &keyHex, uint32_t counter, const std::string &nonceHex)
{
    const std::string key = pypeer::fromHex(keyHex), nonce = pypeer::fromHex(nonceHex);
    const uint32_t c[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 4; i++)
        st[i] = c[i];
    for (int i = 0; i < 8; i++)
        st[4 + i] = load32le((const unsigned char *)key.data() + 4 * i);
    st[12] = counter;
    for (int i = 0; i < 3; i++)
        st[13 + i] = load32le((const unsigned char *)nonce.data() + 4 * i);
}

const char *const kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

}  // namespace

TEST(ChaChaCore, Rfc8439BlockAndEncryptionOnEveryPath)
{
    forEachCipherPath([] {
        uint32_t st[16];
        loadState(st, kKey, 1, "000000090000004a00000000");
        unsigned char block[64];
        chachaBlock(st, block);
        EXPECT_EQ(testsupport::toHex(block, 64), "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                                                 "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");

        const std::string plain = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip "
                                  "for the future, sunscreen would be it.";
        loadState(st, kKey, 1, "000000000000004a00000000");
        std::vector<unsigned char> in(128, 0), out(128);
        std::copy(plain.begin(), plain.end(), in.begin());
        chachaXorBlocks(st, in.data(), out.data(), 2);
        EXPECT_EQ(st[12], 3u);
        EXPECT_EQ(testsupport::toHex(out.data(), plain.size()),
                  "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
                  "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
                  "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                  "5af90bbf74a35be6b40b8eedf2785e42874d");
    });
}

TEST(ChaChaCore, VectorPathsMatchPortableAcrossCountsAndCounterCarry)
{
    const auto data = testsupport::randomBytes(64 * 40, 11);
    for (uint32_t startCounter : {0u, 5u, 0xFFFFFFFCu}) {
        for (size_t blocks = 1; blocks <= 40; blocks++) {
            SCOPED_TRACE("counter " + std::to_string(startCounter) + " blocks " + std::to_string(blocks));
            uint32_t ref[16];
            loadState(ref, kKey, startCounter, "0102030405060708090a0b0c");
            std::vector<unsigned char> want(64 * blocks);
            chachaXorBlocksPortable(ref, data.data(), want.data(), blocks);
            forEachCipherPath([&] {
                uint32_t st[16];
                loadState(st, kKey, startCounter, "0102030405060708090a0b0c");
                std::vector<unsigned char> got(64 * blocks);
                chachaXorBlocks(st, data.data(), got.data(), blocks);
                ASSERT_EQ(got, want);
                EXPECT_EQ(st[12], ref[12]);
                EXPECT_EQ(st[13], ref[13]) << "the 64-bit counter carries into word 13";
            });
        }
    }
}

TEST(Poly1305, Rfc8439VectorInAnySplitAndEmptyMessage)
{
    const std::string key = pypeer::fromHex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    const std::string msg = "Cryptographic Forum Research Group";
    for (size_t split : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(33), msg.size()}) {
        SCOPED_TRACE("split " + std::to_string(split));
        _ovPoly1305 p;
        ASSERT_TRUE(p.init((const unsigned char *)key.data()));
        ASSERT_TRUE(p.update((const unsigned char *)msg.data(), split));
        ASSERT_TRUE(p.update((const unsigned char *)msg.data() + split, msg.size() - split));
        ASSERT_TRUE(p.update(nullptr, 3));
        unsigned char tag[16];
        ASSERT_TRUE(p.final(tag));
        EXPECT_EQ(testsupport::toHex(tag, 16), "a8061dc1305136c6c22b8baf0c0127a9");
    }
    // No input: the tag is s.
    _ovPoly1305 p;
    ASSERT_TRUE(p.init((const unsigned char *)key.data()));
    unsigned char tag[16];
    ASSERT_TRUE(p.final(tag));
    EXPECT_EQ(testsupport::toHex(tag, 16), pypeer::toHex(key.substr(16)));
    EXPECT_FALSE(p.init(nullptr));
    EXPECT_FALSE(p.final(nullptr));
}

TEST(Poly1305, AgreesWithPeerOnRandomKeysAndEdgeAccumulators)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    const char *script = R"PY(
import sys
from cryptography.hazmat.primitives.poly1305 import Poly1305
for line in sys.stdin:
    k, m = line.split()
    m = '' if m == '-' else m
    print(Poly1305.generate_tag(bytes.fromhex(k), bytes.fromhex(m)).hex())
)PY";
    std::vector<std::pair<std::string, std::string>> cases;
    for (uint32_t i = 0; i < 60; i++) {
        auto k = testsupport::randomBytes(32, 100 + i);
        auto m = testsupport::randomBytes((i * 37) % 300, 200 + i);
        if (i % 5 == 0)
            std::fill(m.begin(), m.end(), 0xFF);  // accumulator near 2^130 - 5
        if (i % 7 == 0)
            std::fill(k.begin(), k.begin() + 16, 0xFF);  // largest clamped r
        cases.emplace_back(testsupport::toHex(k.data(), 32), m.empty() ? "-" : testsupport::toHex(m.data(), m.size()));
    }
    std::string input;
    for (auto &c : cases)
        input += c.first + " " + c.second + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string k = pypeer::fromHex(cases[i].first);
        const std::string m = cases[i].second == "-" ? "" : pypeer::fromHex(cases[i].second);
        _ovPoly1305 p;
        ASSERT_TRUE(p.init((const unsigned char *)k.data()));
        // Odd pieces, so the pending block is exercised too.
        for (size_t at = 0; at < m.size(); at += 13)
            p.update((const unsigned char *)m.data() + at, std::min<size_t>(13, m.size() - at));
        unsigned char tag[16];
        ASSERT_TRUE(p.final(tag));
        EXPECT_EQ(testsupport::toHex(tag, 16), lines[i]);
    }
}

// Long messages take the four- and eight-lane paths: every path gives python's tag, whole and
// in pieces that leave the lanes partial groups, with all-ones data and the largest r too.
TEST(Poly1305, LanePathsAgreeWithPeerOnLongMessages)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    const char *script = R"PY(
import sys
from cryptography.hazmat.primitives.poly1305 import Poly1305
for line in sys.stdin:
    k, m = line.split()
    print(Poly1305.generate_tag(bytes.fromhex(k), bytes.fromhex(m)).hex())
)PY";
    std::vector<std::pair<std::string, std::string>> cases;
    const size_t lengths[] = {255, 256, 257, 271, 383, 511, 512, 1000, 1024, 1040, 2047, 4096, 16384, 16403};
    for (uint32_t i = 0; i < std::size(lengths); i++) {
        auto k = testsupport::randomBytes(32, 300 + i);
        auto m = testsupport::randomBytes(lengths[i], 400 + i);
        if (i % 3 == 0)
            std::fill(m.begin(), m.end(), 0xFF);
        if (i % 4 == 1)
            std::fill(k.begin(), k.begin() + 16, 0xFF);
        cases.emplace_back(testsupport::toHex(k.data(), 32), testsupport::toHex(m.data(), m.size()));
    }
    std::string input;
    for (auto &c : cases)
        input += c.first + " " + c.second + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    forEachCipherPath([&] {
        for (size_t i = 0; i < cases.size(); i++) {
            SCOPED_TRACE("length " + std::to_string(lengths[i]));
            const std::string k = pypeer::fromHex(cases[i].first), m = pypeer::fromHex(cases[i].second);
            for (size_t piece : {m.size(), size_t(300), size_t(1000), size_t(4099)}) {
                _ovPoly1305 p;
                ASSERT_TRUE(p.init((const unsigned char *)k.data()));
                for (size_t at = 0; at < m.size(); at += piece)
                    p.update((const unsigned char *)m.data() + at, std::min(piece, m.size() - at));
                unsigned char tag[16];
                ASSERT_TRUE(p.final(tag));
                EXPECT_EQ(testsupport::toHex(tag, 16), lines[i]) << "pieces of " << piece;
            }
        }
    });
}
