// AES block function, key handling and key wrap, and the SP 800-38A mode vectors through
// whole-buffer and segment calls, on the accelerated and the portable paths.
#include <gtest/gtest.h>

#include "CipherTestUtil.h"
#include "crypto/cipher/CipherModes.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

using namespace ciphertest;
using namespace cipher;

namespace {

Bytes ecbOne(const Bytes &key, int keyBits, const Bytes &block, bool decrypt)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.m_keyLength = keyBits;
    s.setSecretKey(key.data(), (uint32_t)key.size());
    LogNull log;
    EXPECT_TRUE(aes.initCrypt(true, s, nullptr, log));
    Bytes out(16);
    if (decrypt)
        aes.decryptOneBlock(block.data(), out.data());
    else
        aes.encryptOneBlock(block.data(), out.data());
    return out;
}

}  // namespace

TEST(Aes, Fips197Vectors)
{
    const Bytes pt = unhex("00112233445566778899aabbccddeeff");
    const struct {
        const char *key, *ct;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    onEveryPath([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.key);
            const Bytes key = unhex(c.key);
            EXPECT_EQ(c.ct, hex(ecbOne(key, (int)key.size() * 8, pt, false)));
            EXPECT_EQ(hex(pt), hex(ecbOne(key, (int)key.size() * 8, unhex(c.ct), true)));
            // In place.
            _ovCryptAes2 aes;
            aes.setKey(key.data(), (uint32_t)key.size(), (int)key.size() * 8);
            Bytes b = pt;
            aes.encryptOneBlock(b.data(), b.data());
            EXPECT_EQ(c.ct, hex(b));
        }
    });
}

// The AES-NI key expansion must write the very schedules of the portable one: for random keys
// of each size, objects keyed on the two paths (and one object re-keyed back and forth, so a
// schedule left by the other path cannot leak in) encrypt and decrypt nine blocks alike, which
// runs the eight-block and the single-block AES-NI loops.
TEST(Aes, AcceleratedKeyScheduleMatchesPortable)
{
    if (!cpuHasAesNi())
        GTEST_SKIP() << "no AES-NI on this CPU";
    std::mt19937_64 rng(0xae5c);
    _ovCryptAes2 switching;
    for (int keyBits : {128, 192, 256}) {
        for (int trial = 0; trial < 16; trial++) {
            const Bytes key = randomBytes(rng, (size_t)keyBits / 8), in = randomBytes(rng, 9 * 16);
            SCOPED_TRACE(hex(key));
            cipherForcePortable(true);
            _ovCryptAes2 portable;
            portable.setKey(key.data(), (uint32_t)key.size(), keyBits);
            cipherForcePortable(false);
            _ovCryptAes2 ni;
            ni.setKey(key.data(), (uint32_t)key.size(), keyBits);
            cipherForcePortable(trial % 2 == 1);
            switching.setKey(key.data(), (uint32_t)key.size(), keyBits);
            cipherForcePortable(false);
            Bytes enc(in.size()), dec(in.size()), out(in.size());
            portable.encryptBlocks(in.data(), enc.data(), 9);
            portable.decryptBlocks(in.data(), dec.data(), 9);
            for (_ovCryptAes2 *aes : {&ni, &switching}) {
                aes->encryptBlocks(in.data(), out.data(), 9);
                EXPECT_EQ(hex(enc), hex(out));
                aes->decryptBlocks(in.data(), out.data(), 9);
                EXPECT_EQ(hex(dec), hex(out));
            }
        }
    }
}

TEST(Aes, KeyLengthNormalisationAndShortOrLongKeys)
{
    const Bytes pt = unhex("00112233445566778899aabbccddeeff");
    const Bytes ten = unhex("0102030405060708090a");
    Bytes tenPadded = ten;
    tenPadded.resize(16, 0);
    Bytes forty(40);
    for (size_t i = 0; i < forty.size(); i++)
        forty[i] = (unsigned char)(i * 7 + 1);
    const Bytes first32(forty.begin(), forty.begin() + 32);
    onEveryPath([&] {
        EXPECT_EQ(hex(ecbOne(tenPadded, 128, pt, false)), hex(ecbOne(ten, 128, pt, false)));
        EXPECT_EQ(hex(ecbOne(first32, 256, pt, false)), hex(ecbOne(forty, 256, pt, false)));
        EXPECT_EQ(hex(ecbOne(Bytes(16, 0), 128, pt, false)), hex(ecbOne(Bytes(), 128, pt, false)));
    });
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.m_keyLength = 100;
    LogNull log;
    aes.initCrypt(true, s, nullptr, log);
    EXPECT_EQ(128, s.m_keyLength);
    EXPECT_EQ(10, aes.rounds());
    s.m_keyLength = 129;
    aes.initCrypt(true, s, nullptr, log);
    EXPECT_EQ(192, s.m_keyLength);
    EXPECT_EQ(12, aes.rounds());
    s.m_keyLength = 193;
    aes.initCrypt(true, s, nullptr, log);
    EXPECT_EQ(256, s.m_keyLength);
    EXPECT_EQ(14, aes.rounds());
}

TEST(Aes, Sp80038aModeVectors)
{
    const Bytes pt = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
    const Bytes ctr = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const char *k128 = "2b7e151628aed2a6abf7158809cf4f3c";
    const char *k192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
    const char *k256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    const struct {
        const char *key;
        int mode;
        const char *ct;
    } cases[] = {
        {k128, kModeEcb,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8a"
         "d3f8223207104725dd4"},
        {k128, kModeCbc,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fa"
         "c09120eca307586e1a7"},
        {k128, kModeCfb,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1"
         "c0eeac4c66f9ff7f2e6"},
        {k128, kModeOfb,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed8259740051e9c5fecf64344f7a82260edcc304c6528f659c"
         "77866a510d9c1d6ae5e"},
        {k128, kModeCtr,
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe0"
         "3d1792170a0f3009cee"},
        {k192, kModeEcb,
         "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eefef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6"
         "c72fb16691603c18e0e"},
        {k192, kModeCbc,
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e27988598"
         "881d920a9e64f5615cd"},
        {k192, kModeCfb,
         "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834"
         "fa042ae8fba584b09ff"},
        {k192, kModeOfb,
         "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c11004018d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6"
         "c3e9cac524bd9acc92a"},
        {k192, kModeCtr,
         "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e941e36b26bd1ebc670d1bd1d665620abf74f78a7f6d2980"
         "9585a97daec58c6b050"},
        {k256, kModeEcb,
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f"
         "3ff067d8d8f9e24ecc7"},
        {k256, kModeCbc,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be"
         "9fcda6c19078c6a9d1b"},
        {k256, kModeCfb,
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407bdf10132415e54b92a13ed0a8267ae2f975a385741ab9c"
         "ef82031623d55b1e471"},
        {k256, kModeOfb,
         "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d71ab47a086e86eedf39d1c5bba97c4080126141d67f37"
         "be8538f5a8be740e484"},
        {k256, kModeCtr,
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c52b0930daa23de94ce87017ba2d84988ddfc9c58db67aa"
         "da613c2dd08457941a6"},
    };
    std::mt19937_64 rng(0x38a);
    onEveryPath([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
            AesCall call;
            call.mode = c.mode;
            call.key = unhex(c.key);
            call.iv = c.mode == kModeCtr ? ctr : iv;
            // Segments never pad; whole-buffer ECB and CBC add one block of PKCS#7.
            Result seg = aesSegments(true, call, pt, rng);
            ASSERT_TRUE(seg.ok);
            EXPECT_EQ(c.ct, hex(seg.data));
            Result back = aesSegments(false, call, unhex(c.ct), rng);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(hex(pt), hex(back.data));
            Result whole = aesWhole(true, call, pt);
            ASSERT_TRUE(whole.ok);
            const bool padded = c.mode == kModeEcb || c.mode == kModeCbc;
            EXPECT_EQ(pt.size() + (padded ? 16 : 0), whole.data.size());
            EXPECT_EQ(c.ct, hex(whole.data).substr(0, 128));
            Result wholeBack = aesWhole(false, call, whole.data);
            ASSERT_TRUE(wholeBack.ok);
            EXPECT_EQ(hex(pt), hex(wholeBack.data));
        }
    });
}

TEST(Aes, CbcChainsAcrossSegmentsAndReportsBadLengths)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.setSecretKey("0123456789abcdef0123456789abcdef", 32);
    s.setIv(reinterpret_cast<const unsigned char *>("fedcba9876543210"), 16);
    std::mt19937_64 rng(3);
    const Bytes pt = randomBytes(rng, 48);
    onEveryPath([&] {
        _ovLogger log;
        DataBuffer one, split;
        _ovCryptContext c1, c2;
        c1.loadIvFromSettings(16, s);
        c2.loadIvFromSettings(16, s);
        aes.initCrypt(true, s, &c1, log);
        ASSERT_TRUE(aes.encryptSegment(&c1, s, pt.data(), 48, one, log));
        ASSERT_TRUE(aes.encryptSegment(&c2, s, pt.data(), 16, split, log));
        ASSERT_TRUE(aes.encryptSegment(&c2, s, pt.data() + 16, 32, split, log));
        EXPECT_EQ(hex(one), hex(split));

        DataBuffer out;
        EXPECT_FALSE(aes.encryptSegment(&c1, s, pt.data(), 15, out, log));
        EXPECT_FALSE(aes.decryptSegment(&c1, s, pt.data(), 15, out, log));
        EXPECT_EQ(0u, out.getSize());
        const std::string text = testsupport::logText(log);
        EXPECT_NE(std::string::npos, text.find("AES CBC input not a multiple of the cipher block size."));
        EXPECT_NE(std::string::npos, text.find("CBC decrypt input not a multiple of the cipher block size."));
        EXPECT_NE(std::string::npos, text.find("inputLen: 15"));
        EXPECT_NE(std::string::npos, text.find("cipherBlockSize: 16"));
        // Zero-length calls of every mode succeed with nothing appended, even with null input.
        for (int mode : {kModeCbc, kModeEcb, kModeCfb, kModeCtr, kModeOfb, kModeXts}) {
            s.m_cipherMode = mode;
            EXPECT_TRUE(aes.encryptSegment(&c1, s, nullptr, 0, out, log)) << mode;
            EXPECT_TRUE(aes.decryptSegment(&c1, s, nullptr, 0, out, log)) << mode;
        }
        s.m_cipherMode = kModeCbc;
        EXPECT_EQ(0u, out.getSize());
    });
}

// The chained modes' refusals, each direction with its own text: null input, a length that is
// not whole blocks, no context. Nothing is appended.
TEST(Aes, ChainedModesReportBadCalls)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.setSecretKey("0123456789abcdef", 16);
    s.setIv(reinterpret_cast<const unsigned char *>("fedcba9876543210"), 16);
    _ovLogger initLog;
    ASSERT_TRUE(aes.initCrypt(true, s, nullptr, initLog));
    using ModeFn = bool (*)(_ovCrypt &, _ovCryptContext *, const unsigned char *, uint32_t, DataBuffer &, LogBase &);
    struct Case {
        ModeFn fn;
        const char *nullInput, *notMultiple;
    };
    const Case cases[] = {
        {encryptCfb, "NULL passed to CFB encryptor", "CFB input not a multiple of the cipher block size."},
        {decryptCfb, "NULL passed to CFB decryptor", "CFB decrypt input not a multiple of the cipher block size."},
        {encryptOfb, "NULL passed to OFB encryptor", "OFB input not a multiple of the cipher block size."},
        {decryptOfb, "NULL passed to OFB decryptor", "OFB decrypt input not a multiple of the cipher block size."},
        {[](_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log) {
             return encryptCbcGeneric(c, ctx, in, n, out, log, "CBC length text");
         },
         "NULL passed to CBC encryptor", "CBC length text"},
    };
    const unsigned char block[16] = {};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.nullInput));
        _ovCryptContext ctx;
        ctx.loadIvFromSettings(16, s);
        auto run = [&](_ovCryptContext *cx, const unsigned char *in, uint32_t n, std::string &text) {
            _ovLogger log;
            DataBuffer out;
            const bool ok = c.fn(aes, cx, in, n, out, log);
            EXPECT_EQ(ok ? n : 0u, out.getSize());
            text = testsupport::logText(log);
            return ok;
        };
        std::string text;
        EXPECT_FALSE(run(&ctx, nullptr, 16, text));
        EXPECT_NE(std::string::npos, text.find(c.nullInput)) << text;
        EXPECT_FALSE(run(&ctx, block, 15, text));
        EXPECT_NE(std::string::npos, text.find(c.notMultiple)) << text;
        EXPECT_FALSE(run(nullptr, block, 16, text));
        EXPECT_NE(std::string::npos, text.find("No context for cipher mode")) << text;
        EXPECT_TRUE(run(&ctx, block, 16, text)) << text;
    }
}

TEST(Aes, CtrContinuesMidBlockAndCarriesAcrossTheCounter)
{
    std::mt19937_64 rng(7);
    const Bytes pt = randomBytes(rng, 100);
    AesCall call;
    call.mode = kModeCtr;
    call.key = randomBytes(rng, 16);
    const char *ivs[] = {"000000000000000000000000000000ff", "0000000000000000ffffffffffffffff",
                         "fffffffffffffffffffffffffffffffe"};
    onEveryPath([&] {
        for (const char *iv : ivs) {
            SCOPED_TRACE(iv);
            call.iv = unhex(iv);
            Result whole = aesWhole(true, call, pt);
            // Chunks 7, 50, 43 through one context, then the keystream block by block.
            _ovCryptAes2 aes;
            _ovSymSettings s;
            configure(s, call);
            _ovCryptContext ctx;
            LogNull log;
            aes.initCrypt(true, s, &ctx, log);
            DataBuffer out;
            ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data(), 7, out, log));
            ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data() + 7, 50, out, log));
            ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data() + 57, 43, out, log));
            EXPECT_EQ(hex(whole.data), hex(out));
            Bytes counter = call.iv;
            for (size_t i = 0; i < pt.size(); i += 16) {
                Bytes ks(16);
                aes.encryptOneBlock(counter.data(), ks.data());
                for (size_t j = i; j < std::min(pt.size(), i + 16); j++)
                    EXPECT_EQ(pt[j] ^ ks[j - i], whole.data[j]) << j;
                for (int b = 15; b >= 0 && ++counter[b] == 0; b--) {
                }
            }
        }
    });
}

TEST(Aes, KeyWrapRfc3394)
{
    const struct {
        const char *kek, *data, *wrapped;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
         "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
    };
    onEveryPath([&] {
        LogNull log;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.wrapped);
            DataBuffer kek, data, wrapped, back;
            const Bytes k = unhex(c.kek), d = unhex(c.data);
            kek.append(k.data(), (uint32_t)k.size());
            data.append(d.data(), (uint32_t)d.size());
            ASSERT_TRUE(aesKeyWrap(kek, data, wrapped, log));
            EXPECT_EQ(c.wrapped, hex(wrapped));
            ASSERT_TRUE(aesKeyUnwrap(kek, wrapped, back, log));
            EXPECT_EQ(c.data, hex(back));
        }
    });
}

TEST(Aes, KeyWrapLengthsAndWrongKek)
{
    std::mt19937_64 rng(11);
    DataBuffer kek, other, data, wrapped, back;
    const Bytes k = randomBytes(rng, 16), o = randomBytes(rng, 16), d = randomBytes(rng, 400);
    kek.append(k.data(), 16);
    other.append(o.data(), 16);
    data.append(d.data(), 400);
    _ovLogger log;
    // 400 bytes: the step counter passes 255.
    ASSERT_TRUE(aesKeyWrap(kek, data, wrapped, log));
    EXPECT_EQ(408u, wrapped.getSize());
    ASSERT_TRUE(aesKeyUnwrap(kek, wrapped, back, log));
    EXPECT_TRUE(back.equals(data));
    EXPECT_FALSE(aesKeyUnwrap(other, wrapped, back, log));
    EXPECT_NE(std::string::npos, testsupport::logText(log).find("KEK is not the correct key."));

}

// Fault mended: any key-encryption key length was taken (the key set-up zero-extends or cuts
// it, so an empty KEK wrapped under the all-zero key) and one 8-byte block of key data was
// wrapped. Only 16, 24 or 32-byte KEKs and at least 16 bytes of key data pass.
TEST(Aes, KeyWrapRefusesBadKeksAndShortData)
{
    const Bytes d(40, 0x5a);
    const struct {
        uint32_t kek, data;
        bool wrap;  // else unwrap
        const char *message;
        const char *value;
    } cases[] = {
        {0, 16, true, "The key-encryption key must be 16, 24 or 32 bytes.", "kekLen: 0"},
        {8, 16, true, "The key-encryption key must be 16, 24 or 32 bytes.", "kekLen: 8"},
        {17, 16, true, "The key-encryption key must be 16, 24 or 32 bytes.", "kekLen: 17"},
        {33, 24, false, "The key-encryption key must be 16, 24 or 32 bytes.", "kekLen: 33"},
        {0, 24, false, "The key-encryption key must be 16, 24 or 32 bytes.", "kekLen: 0"},
        {16, 8, true, "Key data must be at least 16 bytes in length.", "keyDataLen: 8"},
        {16, 0, true, "Key data must be at least 16 bytes in length.", "keyDataLen: 0"},
        {24, 12, true, "Key data must be a multiple of 8 bytes in length.", "keyDataLen: 12"},
        {16, 16, false, "Wrapped key data must be at least 24 bytes in length.", "keyDataLen: 16"},
        {32, 8, false, "Wrapped key data must be at least 24 bytes in length.", "keyDataLen: 8"},
        {16, 20, false, "Key data must be a multiple of 8 bytes in length.", "keyDataLen: 20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.wrap ? "wrap " : "unwrap ") + c.value);
        DataBuffer kek, data, out;
        kek.appendByteN(7, c.kek);
        data.append(d.data(), c.data);
        out.appendStr("old");
        _ovLogger log;
        EXPECT_FALSE(c.wrap ? aesKeyWrap(kek, data, out, log) : aesKeyUnwrap(kek, data, out, log));
        EXPECT_EQ(0u, out.getSize());
        const std::string text = testsupport::logText(log);
        EXPECT_NE(std::string::npos, text.find(c.message));
        EXPECT_NE(std::string::npos, text.find(c.value));
    }
    // The smallest accepted sizes round-trip under each KEK length.
    for (uint32_t kekLen : {16u, 24u, 32u}) {
        DataBuffer kek, data, wrapped, back;
        kek.appendByteN(3, kekLen);
        data.append(d.data(), 16);
        LogNull log;
        ASSERT_TRUE(aesKeyWrap(kek, data, wrapped, log)) << kekLen;
        EXPECT_EQ(24u, wrapped.getSize());
        ASSERT_TRUE(aesKeyUnwrap(kek, wrapped, back, log));
        EXPECT_TRUE(back.equals(data));
    }
}
