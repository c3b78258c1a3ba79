// The cipher framework: factory, settings, whole-buffer padding rules, the pass-through
// cipher, mode errors, and the PKCS#7 check that must fail a wrong key or corrupt data.
#include <gtest/gtest.h>

#include "CipherTestUtil.h"
#include "crypto/cipher/CipherPadding.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "crypto/random/RandomSource.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

using namespace ciphertest;
using namespace cipher;

TEST(CipherFramework, FactoryKnowsItsIds)
{
    _ovCrypt *aes = _ovCrypt::createCipher(kAlgAes);
    ASSERT_NE(nullptr, aes);
    EXPECT_EQ(2, aes->algorithmId());
    EXPECT_STREQ("aes", aes->algorithmName());
    EXPECT_EQ(16u, aes->blockSize());
    OrvaneObject::deleteObject(aes);
    _ovCrypt *none = _ovCrypt::createCipher(kAlgNone);
    ASSERT_NE(nullptr, none);
    EXPECT_STREQ("none", none->algorithmName());
    EXPECT_EQ(1u, none->blockSize());
    OrvaneObject::deleteObject(none);
    for (int id : {0, 1, 10, 11, 13, -1, 1000})
        EXPECT_EQ(nullptr, _ovCrypt::createCipher(id)) << id;
}

TEST(CipherFramework, SetKeyLengthNormalisesPerAlgorithm)
{
    const struct {
        int bits, alg, want;
    } cases[] = {{100, 2, 128}, {129, 2, 192}, {192, 2, 192},   {193, 4, 256}, {500, 6, 448}, {20, 3, 32},
                 {61, 3, 56},   {100, 7, 56},  {112, 777, 112}, {200, 7, 168}, {40, 8, 40},   {77, 9, 77}};
    for (const auto &c : cases) {
        _ovSymSettings s;
        EXPECT_EQ(c.want, s.setKeyLength(c.bits, c.alg)) << c.bits << " " << c.alg;
        EXPECT_EQ(c.want, s.m_keyLength);
    }
}

TEST(CipherFramework, IvStorage)
{
    _ovSymSettings s;
    Bytes twenty(20);
    for (size_t i = 0; i < 20; i++)
        twenty[i] = (unsigned char)(i + 1);
    s.setIv(twenty.data(), 20);
    EXPECT_EQ(20u, s.m_ivLength);
    EXPECT_EQ(hex(twenty.data(), 16), hex(s.m_iv));
    EXPECT_EQ(hex(twenty), hex(s.fullIvBytes(), 20));
    s.setIv(twenty.data(), 5);
    EXPECT_EQ(5u, s.m_ivLength);
    EXPECT_EQ("0102030405" + std::string(22, '0'), hex(s.m_iv));
    s.setIv(nullptr, 9);
    EXPECT_EQ(0u, s.m_iv.getSize());
    EXPECT_EQ(5u, s.m_ivLength);
    DataBuffer empty;
    s.setIvFromDataBuffer(empty);
    EXPECT_EQ(std::string(32, '0'), hex(s.m_iv));
    EXPECT_EQ(0u, s.m_ivLength);
    EXPECT_EQ(nullptr, s.getIvBytes(1));
    s.m_iv.clear();
    ASSERT_NE(nullptr, s.getIvBytes(8));
    EXPECT_EQ(8u, s.m_iv.getSize());
}

TEST(CipherFramework, PasswordKeyIsTwoMd5Digests)
{
    _ovSymSettings s;
    s.setKeyFromPassword("secret");
    // MD5("secret") and MD5("c2VjcmV0"), the base64 text of the password.
    EXPECT_EQ("5ebe2294ecd0e0f08eab7690d2a6ee69"
              "9e9962d184ac052cd8cc4bac9633c848",
              hex(s.secretKey()));
    EXPECT_EQ(1, s.secretKey().m_secure);
    EXPECT_EQ(1, s.authTag().m_secure);
}

TEST(CipherFramework, WholeBufferPaddingRules)
{
    std::mt19937_64 rng(21);
    AesCall call;
    call.key = randomBytes(rng, 32);
    call.iv = randomBytes(rng, 16);
    onEveryPath([&] {
        // PKCS#7 over an empty input gives one block, which decrypts to nothing.
        Result r = aesWhole(true, call, Bytes());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(16u, r.data.size());
        Result back = aesWhole(false, call, r.data);
        ASSERT_TRUE(back.ok);
        EXPECT_TRUE(back.data.empty());
        // CFB and OFB are byte-length modes in whole-buffer calls.
        const Bytes twenty = randomBytes(rng, 20);
        for (int mode : {kModeCfb, kModeOfb}) {
            AesCall c = call;
            c.mode = mode;
            Result e = aesWhole(true, c, twenty);
            ASSERT_TRUE(e.ok);
            EXPECT_EQ(20u, e.data.size());
            Result d = aesWhole(false, c, e.data);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(hex(twenty), hex(d.data));
        }
        // Zero and space padding stay in the plaintext; scheme 1 (count last) is removed.
        const Bytes five = {1, 2, 3, 4, 5};
        const struct {
            int scheme;
            const char *tail;
        } kept[] = {{kPadZeros, "0102030405000000000000000000000000"},
                    {kPadSpaces, "0102030405202020202020202020202020"}};
        for (const auto &k : kept) {
            AesCall c = call;
            c.padding = k.scheme;
            Result e = aesWhole(true, c, five);
            ASSERT_TRUE(e.ok);
            Result d = aesWhole(false, c, e.data);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(std::string(k.tail).substr(0, 32), hex(d.data));
        }
    });
}

TEST(CipherFramework, RandomPaddingNeedsTheRandomSource)
{
    // Schemes 1 and 2 draw their pad from the process-wide random source; when it gives no
    // bytes the call fails instead of sending unpadded or predictable data.
    DataBuffer probe;
    const bool haveRandom = appendRandomBytes(4, probe) && probe.getSize() == 4;
    AesCall call;
    call.key = Bytes(16, 1);
    call.iv = Bytes(16, 2);
    call.padding = kPadRandomWithCount;
    const Bytes five = {1, 2, 3, 4, 5};
    Result e = aesWhole(true, call, five);
    EXPECT_EQ(haveRandom, e.ok);
    if (haveRandom) {
        Result d = aesWhole(false, call, e.data);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(hex(five), hex(d.data));
    }
}

TEST(CipherFramework, PassThroughAndModeErrors)
{
    _ovCrypt *none = _ovCrypt::createCipher(kAlgNone);
    _ovSymSettings s;
    s.m_cipherMode = kModeGcm;
    DataBuffer in, out;
    in.append("plain", 5);
    LogNull log;
    EXPECT_TRUE(none->encryptAll(s, in, out, log));
    EXPECT_TRUE(none->decryptAll(s, in, out, log));
    EXPECT_EQ("plainplain", std::string((const char *)out.getData(), out.getSize()));
    OrvaneObject::deleteObject(none);

    _ovCryptAes2 aes;
    s.m_cipherMode = kModeAead;
    _ovLogger l1;
    DataBuffer o1;
    EXPECT_FALSE(aes.encryptAll(s, in, o1, l1));
    EXPECT_NE(std::string::npos, testsupport::logText(l1).find("aead_encrypt_setup failed."));
    s.m_cipherMode = kModeNone;
    _ovLogger l2;
    EXPECT_FALSE(aes.encryptAll(s, in, o1, l2));
    EXPECT_NE(std::string::npos, testsupport::logText(l2).find("No valid cipher mode found for encryption."));
    EXPECT_FALSE(aes.decryptSegment(nullptr, s, in.getData(), 16, o1, l2));
    s.m_cipherMode = kModeCbc;
    EXPECT_FALSE(aes.encryptSegment(nullptr, s, in.getData(), 16, o1, l2));
    EXPECT_NE(std::string::npos, testsupport::logText(l2).find("No context for cipher mode"));
    EXPECT_EQ(0u, o1.getSize());
}

// Fault mended: CBC/ECB decryption with a wrong key or corrupt data used to succeed, with
// the bad padding left in the output. It fails now, with nothing appended.
TEST(CipherFramework, BadPkcs7PaddingFailsDecryption)
{
    std::mt19937_64 rng(0xbad);
    onEveryPath([&] {
        for (int mode : {kModeCbc, kModeEcb}) {
            SCOPED_TRACE(mode);
            AesCall call;
            call.mode = mode;
            call.key = randomBytes(rng, 16);
            call.iv = randomBytes(rng, 16);
            const Bytes pt = randomBytes(rng, 37);
            Result e = aesWhole(true, call, pt);
            ASSERT_TRUE(e.ok);
            AesCall wrong = call;
            wrong.key[0] ^= 1;
            int rejected = 0;
            for (int trial = 0; trial < 20; trial++) {
                Bytes corrupt = e.data;
                corrupt[corrupt.size() - 1 - (mode == kModeCbc ? 16 : 0) - trial % 11] ^= (unsigned char)(1 + trial);
                Result d = aesWhole(false, call, corrupt);
                if (!d.ok) {
                    EXPECT_TRUE(d.data.empty());
                    rejected++;
                }
            }
            // Only pad bytes are hit (CBC flips them exactly, ECB scrambles the whole block, which
            // leaves a valid pad only by rare chance).
            EXPECT_GE(rejected, 18);
            Result w = aesWhole(false, wrong, e.data);
            EXPECT_FALSE(w.ok);
            EXPECT_TRUE(w.data.empty());
        }
        // A forged block whose plaintext ends in 00, 11 or 03 03 02 is refused.
        _ovCryptAes2 aes;
        aes.setKey(Bytes(16, 9).data(), 16, 128);
        const char *badTails[] = {"00", "11", "030302", "ff"};
        for (const char *tail : badTails) {
            SCOPED_TRACE(tail);
            Bytes block(16, 0x41);
            const Bytes t = unhex(tail);
            std::copy(t.begin(), t.end(), block.end() - t.size());
            Bytes ct(16);
            aes.encryptOneBlock(block.data(), ct.data());
            AesCall call;
            call.mode = kModeEcb;
            call.key = Bytes(16, 9);
            _ovLogger log;
            _ovSymSettings s;
            configure(s, call);
            DataBuffer in, out;
            in.append(ct.data(), 16);
            EXPECT_FALSE(aes.decryptAll(s, in, out, log));
            EXPECT_EQ(0u, out.getSize());
            EXPECT_NE(std::string::npos, testsupport::logText(log).find("Invalid PKCS#7 padding"));
        }
    });
}

// Faults mended: an empty ciphertext decrypted to success under a padding that always adds
// at least one byte, and the random-with-count scheme never failed (a count byte of 0 or
// above the block size left the output as it was). Both fail now, with nothing appended.
TEST(CipherFramework, EmptyCipherTextAndBadPadCountFail)
{
    const struct {
        int mode, scheme;
        bool ok;
    } empties[] = {{kModeCbc, kPadPkcs7, false},        {kModeEcb, kPadPkcs7, false},
                   {kModeCbc, kPadRandomWithCount, false}, {kModeEcb, kPadRandomWithCount, false},
                   {kModeCbc, kPadZeros, true},         {kModeCbc, kPadSpaces, true},
                   {kModeCbc, kPadRandom, true},        {kModeCtr, kPadPkcs7, true},
                   {kModeCfb, kPadPkcs7, true}};
    for (const auto &e : empties) {
        SCOPED_TRACE("mode " + std::to_string(e.mode) + " scheme " + std::to_string(e.scheme));
        AesCall call;
        call.mode = e.mode;
        call.padding = e.scheme;
        call.key = Bytes(16, 1);
        call.iv = Bytes(16, 2);
        _ovCryptAes2 aes;
        _ovSymSettings s;
        configure(s, call);
        DataBuffer in, out;
        _ovLogger log;
        EXPECT_EQ(e.ok, aes.decryptAll(s, in, out, log));
        EXPECT_EQ(0u, out.getSize());
        if (!e.ok) {
            EXPECT_NE(std::string::npos, testsupport::logText(log).find("Invalid padding: the cipher text is empty."));
        }
    }

    // Random single blocks under scheme 1 pass exactly when the decrypted count byte is 1..16,
    // and then lose that many bytes.
    std::mt19937_64 rng(0xc0);
    onEveryPath([&] {
        for (int mode : {kModeEcb, kModeCbc}) {
            AesCall call;
            call.mode = mode;
            call.padding = kPadRandomWithCount;
            call.key = randomBytes(rng, 16);
            call.iv = randomBytes(rng, 16);
            _ovCryptAes2 raw;
            raw.setKey(call.key.data(), 16, 128);
            int passed = 0, refused = 0;
            for (int trial = 0; trial < 300; trial++) {
                const Bytes ct = randomBytes(rng, 32);
                unsigned char last[16];
                raw.decryptOneBlock(ct.data() + 16, last);
                const unsigned count = last[15] ^ (mode == kModeCbc ? ct[15] : 0);
                const bool valid = count >= 1 && count <= 16;
                Result d = aesWhole(false, call, ct);
                ASSERT_EQ(valid, d.ok) << "count byte " << count;
                EXPECT_EQ(valid ? 32 - count : 0u, d.data.size());
                (valid ? passed : refused)++;
            }
            EXPECT_GT(refused, 200);
            EXPECT_GT(passed, 0);
        }
    });
}

TEST(CipherFramework, Pkcs7CheckTable)
{
    const struct {
        const char *data;
        uint32_t block;
        uint32_t want;
    } cases[] = {
        {"41414141414141414141414141414101", 16, 1},
        {"41414141414141414141414141030303", 16, 3},
        {"10101010101010101010101010101010", 16, 16},
        {"41414141414141414141414141410303", 16, 0},
        {"41414141414141414141414141414100", 16, 0},
        {"41414141414141414141414141414111", 16, 0},
        {"0808080808080808", 8, 8},
        {"0909090909090909", 8, 0},
        {"0505050505", 16, 5},
        {"0606060606", 16, 0},
        {"", 16, 0},
    };
    for (const auto &c : cases) {
        const Bytes d = unhex(c.data);
        EXPECT_EQ(c.want, pkcs7PadLength(d.data(), (uint32_t)d.size(), c.block)) << c.data;
    }
}

TEST(CipherFramework, DataBufferPaddingSchemes)
{
    const struct {
        int scheme;
        uint32_t block, len, want;
        unsigned char byte;
    } cases[] = {{0, 16, 0, 16, 16}, {0, 16, 5, 11, 11}, {0, 8, 8, 8, 8},   {0, 12, 3, 13, 13},
                 {3, 16, 5, 11, 0},  {3, 16, 16, 0, 0},  {4, 8, 3, 5, ' '}, {9, 16, 3, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + "/" + std::to_string(c.len));
        DataBuffer b;
        b.appendByteN('x', c.len);
        EXPECT_EQ(c.want, b.padForEncryption(c.scheme, c.block));
        ASSERT_EQ(c.len + c.want, b.getSize());
        for (uint32_t i = c.len; i < b.getSize(); i++)
            EXPECT_EQ(c.byte, b.getData()[i]);
        b.unpad(c.scheme, c.block == 8 ? 8 : 16);
        EXPECT_EQ(c.scheme == 0 ? c.len : c.len + c.want, b.getSize());
    }
    // unpad leaves a pad that does not check out.
    DataBuffer b;
    const Bytes d = unhex("4141030203");
    b.append(d.data(), 5);
    EXPECT_TRUE(b.unpad(0, 16));
    EXPECT_EQ(5u, b.getSize());
    EXPECT_TRUE(b.unpad(1, 16));
    EXPECT_EQ(2u, b.getSize());
}
