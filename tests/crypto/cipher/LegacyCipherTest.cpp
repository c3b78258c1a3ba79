// The framework ciphers beside AES: factory entries, key-length and byte-order rules of
// Blowfish, DES, Twofish, RC2 and ARC4 (short keys never read past their end), ChaCha20's
// call splitting and messages, and every Wycheproof chacha20-poly1305 vector on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "CipherPaths.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace cipher;

namespace {

struct CipherDeleter {
    void operator()(_ovCrypt *c) const { OrvaneObject::deleteObject(c); }
};
using CipherPtr = std::unique_ptr<_ovCrypt, CipherDeleter>;

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

// One whole-buffer call; the key bytes and key length are set as given (no normalising).
std::string run(int32_t alg, bool encrypt, int32_t mode, const std::string &key, int32_t keyBits,
                const std::string &data, _ovLogger *logOut = nullptr, const std::string &iv = std::string(16, '\0'),
                void (*tweak)(_ovSymSettings &) = nullptr)
{
    CipherPtr c(_ovCrypt::createCipher(alg));
    EXPECT_TRUE(c);
    if (!c)
        return "no cipher";
    _ovSymSettings s;
    s.m_cipherMode = mode;
    s.m_paddingScheme = kPadZeros;
    s.m_keyLength = keyBits;
    s.setSecretKey(key.data(), (uint32_t)key.size());
    s.setIv((const unsigned char *)iv.data(), (uint32_t)iv.size());
    if (tweak)
        tweak(s);
    DataBuffer in, out;
    in.append(data.data(), (uint32_t)data.size());
    _ovLogger local;
    _ovLogger &log = logOut ? *logOut : local;
    const bool ok = encrypt ? c->encryptAll(s, in, out, log) : c->decryptAll(s, in, out, log);
    EXPECT_EQ(s.secretKeySize(), key.size()) << "the settings' key is left as it was";
    return ok ? str(out) : "failed";
}

std::string reverseHalves(std::string block)
{
    for (size_t at = 0; at < block.size(); at += 4)
        std::reverse(block.begin() + at, block.begin() + at + 4);
    return block;
}

}  // namespace

TEST(LegacyCipher, FactoryEntries)
{
    struct Case {
        int32_t id;
        const char *name;
        uint32_t block;
    } cases[] = {{3, "blowfish", 8}, {4, "twofish", 16}, {6, "blowfish2", 8}, {7, "des", 8},       {777, "des", 8},
                 {8, "rc2", 8},      {9, "arc4", 1},     {12, "chacha20", 1}, {444, "chacha20", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        CipherPtr p(_ovCrypt::createCipher(c.id));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->algorithmId(), c.id);
        EXPECT_STREQ(p->algorithmName(), c.name);
        EXPECT_EQ(p->blockSize(), c.block);
    }
}

TEST(LegacyCipher, BlowfishByteOrdersKeyLengthsAndTheOldFormsEcb)
{
    const std::string key = "0123456789abcdef", block = "ABCDEFGHabcdefgh";
    // The old form is standard Blowfish on blocks whose 4-byte halves are byte-reversed.
    EXPECT_EQ(run(kAlgOldBlowfish, true, kModeEcb, key, 128, block),
              reverseHalves(run(kAlgBlowfish, true, kModeEcb, key, 128, reverseHalves(block))));
    // The old form runs ECB whatever the mode says; the new one chains in CBC.
    EXPECT_EQ(run(kAlgOldBlowfish, true, kModeCbc, key, 128, block, nullptr, "12345678"),
              run(kAlgOldBlowfish, true, kModeEcb, key, 128, block));
    EXPECT_NE(run(kAlgBlowfish, true, kModeCbc, key, 128, block, nullptr, "12345678"),
              run(kAlgBlowfish, true, kModeEcb, key, 128, block));
    // A 5-byte key with 64 bits is the 5 bytes and three zeros; a 16-byte key with 32 bits
    // uses its first 4 bytes.
    EXPECT_EQ(run(kAlgBlowfish, true, kModeEcb, "abcde", 64, block),
              run(kAlgBlowfish, true, kModeEcb, std::string("abcde\0\0\0", 8), 64, block));
    EXPECT_EQ(run(kAlgBlowfish, true, kModeEcb, key, 32, block), run(kAlgBlowfish, true, kModeEcb, "0123", 32, block));
    // PKCS#7: 16 bytes grow to 32 with the old form (16-byte padding block), 24 with the new.
    for (auto [alg, size] : {std::pair{kAlgOldBlowfish, 32u}, std::pair{kAlgBlowfish, 24u}}) {
        CipherPtr c(_ovCrypt::createCipher(alg));
        _ovSymSettings s;
        s.setKeyLength(128, alg);
        s.setSecretKey(key.data(), 16);
        DataBuffer in, out, back;
        in.append(block.data(), 16);
        LogNull log;
        ASSERT_TRUE(c->encryptAll(s, in, out, log));
        EXPECT_EQ(out.getSize(), size);
        ASSERT_TRUE(c->decryptAll(s, out, back, log));
        EXPECT_EQ(str(back), block);
    }
}

TEST(LegacyCipher, DesKeyForms)
{
    const std::string k1 = "\x01\x23\x45\x67\x89\xab\xcd\xef", k2 = "\xfe\xdc\xba\x98\x76\x54\x32\x10";
    const std::string data = "The quick brown fox jumps over t";
    // Two-key triple DES is three-key with K3 = K1; 168 bits with 16 bytes takes K3 = zeros.
    EXPECT_EQ(run(kAlgDes, true, kModeCbc, k1 + k2, 112, data), run(kAlgDes, true, kModeCbc, k1 + k2 + k1, 168, data));
    EXPECT_EQ(run(kAlgDes, true, kModeCbc, k1 + k2, 168, data),
              run(kAlgDes, true, kModeCbc, k1 + k2 + std::string(8, '\0'), 168, data));
    // A 5-byte single-DES key counts as the 5 bytes and three zeros.
    EXPECT_EQ(run(kAlgDes, true, kModeEcb, "abcde", 56, data),
              run(kAlgDes, true, kModeEcb, std::string("abcde\0\0\0", 8), 56, data));
    // Triple DES with three equal keys is single DES; both directions invert.
    EXPECT_EQ(run(kAlgTripleDes, true, kModeCbc, k1 + k1 + k1, 168, data), run(kAlgDes, true, kModeCbc, k1, 56, data));
    EXPECT_EQ(run(kAlgTripleDes, false, kModeCbc, k1 + k2, 112, run(kAlgTripleDes, true, kModeCbc, k1 + k2, 112, data)),
              data);
}

TEST(LegacyCipher, TwofishNeedsItsKeyMaterial)
{
    _ovLogger log;
    EXPECT_EQ(run(kAlgTwofish, true, kModeEcb, std::string(16, 'k'), 256, std::string(16, 'p'), &log), "failed");
    EXPECT_NE(testsupport::logText(log).find("Not enough key material for twofish."), std::string::npos);
    const std::string data(48, 'p');
    for (int32_t bits : {128, 192, 256}) {
        const std::string key(bits / 8, 'k');
        for (int32_t mode : {kModeCbc, kModeEcb, kModeCfb, kModeCtr, kModeOfb})
            EXPECT_EQ(run(kAlgTwofish, false, mode, key, bits, run(kAlgTwofish, true, mode, key, bits, data)), data);
    }
}

// Regression: RC2 and ARC4 read key-length / 8 key bytes even when the key holds fewer; the
// missing bytes are now zero (ASan reported the read past the key's end).
TEST(LegacyCipher, ShortKeysCountAsZeroExtended)
{
    const std::string data(40, 'd');
    EXPECT_EQ(run(kAlgRc2, true, kModeCbc, "k", 128, data),
              run(kAlgRc2, true, kModeCbc, std::string("k") + std::string(15, '\0'), 128, data));
    EXPECT_EQ(run(kAlgArc4, true, kModeCbc, "k", 256, data),
              run(kAlgArc4, true, kModeCbc, std::string("k") + std::string(31, '\0'), 256, data));
    // Key length 0 bits uses one key byte, 4,000 bits 256 bytes.
    EXPECT_EQ(run(kAlgArc4, true, kModeCbc, "kXYZ", 0, data), run(kAlgArc4, true, kModeCbc, "k", 8, data));
    const std::string big(300, 'b');
    EXPECT_EQ(run(kAlgArc4, true, kModeCbc, big, 4000, data),
              run(kAlgArc4, true, kModeCbc, big.substr(0, 256), 2048, data));
    // RC2 effective key length 0 is 1024.
    auto eff0 = [](_ovSymSettings &s) { s.m_rc2EffectiveBits = 0; };
    auto eff1024 = [](_ovSymSettings &s) { s.m_rc2EffectiveBits = 1024; };
    EXPECT_EQ(run(kAlgRc2, true, kModeCbc, "0123456789abcdef", 128, data, nullptr, std::string(16, '\0'), eff0),
              run(kAlgRc2, true, kModeCbc, "0123456789abcdef", 128, data, nullptr, std::string(16, '\0'), eff1024));
}

TEST(LegacyCipher, Arc4DropAndSplitsAgainstPeer)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    bool ok = false;
    auto lines = pypeer::runLines(R"PY(
import warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher
from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
e = Cipher(ARC4(bytes([1, 2, 3, 4, 5])), None).encryptor()
print(e.update(bytes(1536 + 1000))[1536:].hex())
)PY",
                                  "", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    const std::string key = "\x01\x02\x03\x04\x05";
    auto drop = [](_ovSymSettings &s) { s.m_arc4Drop = true; };
    const std::string zeros(1000, '\0');
    EXPECT_EQ(pypeer::toHex(run(kAlgArc4, true, kModeCbc, key, 40, zeros, nullptr, "", drop)), lines[0]);
    // 1 + 999 bytes through one context equal 1,000 in one call.
    CipherPtr c(_ovCrypt::createCipher(kAlgArc4));
    _ovSymSettings s;
    s.m_keyLength = 40;
    s.setSecretKey(key.data(), 5);
    _ovCryptContext ctx;
    LogNull log;
    ASSERT_TRUE(c->initCrypt(true, s, &ctx, log));
    DataBuffer out;
    ASSERT_TRUE(c->encryptSegment(&ctx, s, (const unsigned char *)zeros.data(), 1, out, log));
    ASSERT_TRUE(c->encryptSegment(&ctx, s, (const unsigned char *)zeros.data(), 999, out, log));
    EXPECT_EQ(str(out), run(kAlgArc4, true, kModeCbc, key, 40, zeros));
    _ovLogger missing;
    EXPECT_FALSE(c->initCrypt(true, s, nullptr, missing));
    EXPECT_NE(testsupport::logText(missing).find("ARC4 needs context for initialization."), std::string::npos);
    // ARC4 has no AEAD form: whole-buffer calls in that mode fail at the set-up, each direction
    // with its own text.
    s.m_cipherMode = kModeAead;
    DataBuffer in, none;
    in.append(zeros.data(), 16);
    _ovLogger enc, dec;
    EXPECT_FALSE(c->encryptAll(s, in, none, enc));
    EXPECT_NE(testsupport::logText(enc).find("stream aead_encrypt_setup failed."), std::string::npos);
    EXPECT_FALSE(c->decryptAll(s, in, none, dec));
    EXPECT_NE(testsupport::logText(dec).find("stream aead_decrypt_setup failed."), std::string::npos);
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(LegacyCipher, ChaChaCallsMessagesAndTagChecks)
{
    forEachCipherPath([] {
        CipherPtr c(_ovCrypt::createCipher(kAlgChaCha20));
        LogNull log;
        const std::string key(32, 'k'), data = testsupport::toHex(testsupport::randomBytes(50, 3).data(), 50);
        auto chunks = [&](std::initializer_list<uint32_t> sizes) {
            _ovSymSettings s;
            s.setSecretKey(key.data(), 32);
            s.setIv((const unsigned char *)"nonce-nonce!", 12);
            _ovCryptContext ctx;
            EXPECT_TRUE(c->initCrypt(true, s, &ctx, log));
            DataBuffer out;
            uint32_t at = 0;
            for (uint32_t n : sizes) {
                EXPECT_TRUE(c->encryptSegment(&ctx, s, (const unsigned char *)data.data() + at, n, out, log));
                at += n;
            }
            return str(out);
        };
        EXPECT_EQ(chunks({100}), chunks({64, 36}));
        EXPECT_NE(chunks({100}), chunks({50, 50})) << "a partial block's keystream is dropped";
        EXPECT_EQ(chunks({0, 100}), chunks({100}));

        struct Bad {
            uint32_t keyBytes;
            uint32_t ivBytes;
            const char *message;
        } bads[] = {{24, 12, "ChaCha20 needs 256-bit or 128-bit secret key."},
                    {32, 8, "ChaCha20 needs an 12-byte IV."}};
        for (const Bad &b : bads) {
            _ovSymSettings s;
            s.setSecretKey(std::string(b.keyBytes, 'k').data(), b.keyBytes);
            s.setIv((const unsigned char *)"0123456789abcdef", b.ivBytes);
            _ovCryptContext ctx;
            _ovLogger l;
            EXPECT_FALSE(c->initCrypt(true, s, &ctx, l));
            EXPECT_NE(testsupport::logText(l).find(b.message), std::string::npos) << b.message;
        }

        // Tags of 15 or 17 bytes fail even when the first 16 bytes match; the computed tag is
        // never logged. A failed open hands back nothing: what it decrypted is wiped and cut
        // off, and what the output held before stays.
        _ovSymSettings s;
        s.m_cipherMode = kModeAead;
        s.setSecretKey(key.data(), 32);
        s.setIv((const unsigned char *)"nonce-nonce!", 12);
        s.m_aad.appendStr("header");
        DataBuffer in, ct;
        in.append(data.data(), (uint32_t)data.size());
        ASSERT_TRUE(c->encryptAll(s, in, ct, log));
        const std::string tag = str(s.authTag());
        ASSERT_EQ(tag.size(), 16u);
        std::string flipped = tag;
        flipped[0] ^= 1;
        for (const std::string &t : {tag.substr(0, 15), tag + "x", std::string(16, '\xff'), flipped}) {
            s.setAuthTag(t.data(), (uint32_t)t.size());
            _ovLogger l;
            DataBuffer back;
            back.appendStr("kept");
            ASSERT_TRUE(back.ensureBuffer(4 + ct.getSize()));
            std::memset(back.getData() + 4, 0, ct.getSize());
            EXPECT_FALSE(c->decryptAll(s, ct, back, l));
            EXPECT_EQ(str(back), "kept");
            const unsigned char *storage = back.getData();
            EXPECT_TRUE(std::all_of(storage + 4, storage + 4 + ct.getSize(), [](unsigned char b) { return b == 0; }))
                << "the plaintext of a forgery is left in memory";
            const std::string text = testsupport::logText(l);
            EXPECT_NE(text.find("AEAD chacha20_poly1305 decrypt authentication tag not equal"), std::string::npos);
            EXPECT_NE(text.find("stream aead_decrypt_finalize failed."), std::string::npos);
            EXPECT_EQ(text.find(testsupport::toHex(tag.data(), 16)), std::string::npos) << "computed tag logged";
        }
        s.setAuthTag(tag.data(), 16);
        DataBuffer back;
        ASSERT_TRUE(c->decryptAll(s, ct, back, log));
        EXPECT_EQ(str(back), data);
    });
}

// Fault mended: AEAD nonces longer than 12 bytes were cut to 12, so two different nonces
// sharing their first 12 bytes gave one keystream and one Poly1305 key. Only 12 bytes pass.
TEST(LegacyCipher, ChaChaPolyNonceIsExactlyTwelveBytes)
{
    const std::string key(32, 'k'), plain = "attack at dawn";
    const std::string nonce = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (uint32_t n : {0u, 8u, 11u, 12u, 13u, 14u, 16u, 17u, 24u}) {
        SCOPED_TRACE(n);
        for (bool encrypt : {true, false}) {
            CipherPtr c(_ovCrypt::createCipher(kAlgChaCha20));
            _ovSymSettings s;
            s.m_cipherMode = kModeAead;
            s.setSecretKey(key.data(), 32);
            s.setIv((const unsigned char *)nonce.data(), n);
            s.setAuthTag(std::string(16, 't').data(), 16);
            DataBuffer in, out;
            in.appendStr(plain.c_str());
            _ovLogger l;
            const bool ok = encrypt ? c->encryptAll(s, in, out, l) : c->decryptAll(s, in, out, l);
            if (n == 12 && encrypt) {
                EXPECT_TRUE(ok);
                continue;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(out.getSize(), 0u);
            if (n > 12) {
                EXPECT_NE(testsupport::logText(l).find("initAeadState failed."), std::string::npos);
                EXPECT_NE(testsupport::logText(l).find("ivSize: " + std::to_string(n)), std::string::npos);
            }
        }
    }
}

TEST(LegacyCipher, WycheproofChaCha20Poly1305)
{
    const auto file = testsupport::testdataDir() / "wycheproof" / "chacha20_poly1305_test.json";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "test vectors not found at ../shared/testdata/wycheproof";
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    bool ok = false;
    auto lines = pypeer::runLines(R"PY(
import sys, json
for g in json.load(open(sys.stdin.read().strip()))['testGroups']:
    for t in g['tests']:
        print(t['tcId'], t['result'], *[t[k] + 'x' for k in ('key', 'iv', 'aad', 'msg', 'ct', 'tag')])
)PY",
                                  file.string(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(lines.size(), 100u);
    forEachCipherPath([&] {
        for (const std::string &line : lines) {
            std::istringstream in(line);
            std::string id, result, f[6];
            in >> id >> result;
            for (auto &x : f) {
                in >> x;
                x = pypeer::fromHex(x.substr(0, x.size() - 1));
            }
            SCOPED_TRACE("tcId " + id);
            const std::string &key = f[0], &iv = f[1], &aad = f[2], &msg = f[3], &ct = f[4], &tag = f[5];
            CipherPtr c(_ovCrypt::createCipher(kAlgChaCha20));
            _ovSymSettings s;
            s.m_cipherMode = kModeAead;
            s.setSecretKey(key.data(), (uint32_t)key.size());
            s.m_keyLength = (int32_t)key.size() * 8;
            s.setIv((const unsigned char *)iv.data(), (uint32_t)iv.size());
            s.m_aad.append(aad.data(), (uint32_t)aad.size());
            s.setAuthTag(tag.data(), (uint32_t)tag.size());
            DataBuffer cin, out;
            cin.append(ct.data(), (uint32_t)ct.size());
            LogNull log;
            const bool accepted = c->decryptAll(s, cin, out, log);
            ASSERT_EQ(accepted, result != "invalid");
            if (accepted) {
                EXPECT_EQ(str(out), msg);
            } else {
                EXPECT_EQ(out.getSize(), 0u);
            }
        }
    });
}
