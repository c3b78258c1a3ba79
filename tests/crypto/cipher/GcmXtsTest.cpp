// GCM and XTS: the published GCM cases (12-, 8- and 60-byte IVs), tag-length rules, the tag
// check that no tag value bypasses, chunked text, and XTS with ciphertext stealing.
#include <gtest/gtest.h>

#include "CipherTestUtil.h"
#include "crypto/cipher/CipherModes.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

using namespace ciphertest;
using namespace cipher;

namespace {

const char *kP = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                 "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const char *kA = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
const char *kK = "feffe9928665731c6d6a8f9467308308";

AesCall gcmCall(const std::string &key, const std::string &iv, const std::string &aad, const std::string &tag = "")
{
    AesCall c;
    c.mode = kModeGcm;
    c.key = unhex(key);
    c.iv = unhex(iv);
    c.aad = unhex(aad);
    c.tag = unhex(tag);
    return c;
}

}  // namespace

TEST(Gcm, PublishedCases)
{
    const struct {
        const char *name, *key, *iv, *pt, *aad, *ct, *tag;
    } cases[] = {
        {"1 empty", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "58e2fccefa7e3061367f1d57a4e7455a"},
        {"2", "00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
         "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
        {"3", kK, "cafebabefacedbaddecaf888", kP, "",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aa"
         "c973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {"4 aad", kK, "cafebabefacedbaddecaf888", nullptr, kA,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aa"
         "c973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
        {"5 8-byte iv", kK, "cafebabefacedbad", nullptr, kA,
         "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac0"
         "f07c23f4598",
         "3612d2e79e3b0785561be14aaca2fccb"},
        {"6 60-byte iv", kK,
         "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6"
         "a57a637b39b",
         nullptr, kA,
         "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca41"
         "7034c34aee5",
         "619cc5aefffe0bfa462af43c1699d050"},
        {"16 aes-256", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         nullptr, kA,
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
         "a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    std::mt19937_64 rng(0x6c3);
    onEveryPath([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Bytes pt = unhex(c.pt ? c.pt : kP);
            if (!c.pt)
                pt.resize(60);
            AesCall call = gcmCall(c.key, c.iv, c.aad);
            for (int way = 0; way < 2; way++) {
                Result e = way ? aesSegments(true, call, pt, rng) : aesWhole(true, call, pt);
                ASSERT_TRUE(e.ok);
                EXPECT_EQ(c.ct, hex(e.data));
                EXPECT_EQ(c.tag, hex(e.tag));
                AesCall d = gcmCall(c.key, c.iv, c.aad, c.tag);
                Result back = way ? aesSegments(false, d, unhex(c.ct), rng) : aesWhole(false, d, unhex(c.ct));
                ASSERT_TRUE(back.ok);
                EXPECT_EQ(hex(pt), hex(back.data));
            }
        }
    });
}

// Faults mended: a tag of sixteen 0xFF bytes used to pass any ciphertext, and a failed check
// logged the computed tag, which authenticates the forgery for whoever reads the log. Every
// tag is now compared, no computed tag is logged, and a failed check hands back no plaintext.
TEST(Gcm, NoTagValueBypassesTheCheck)
{
    std::mt19937_64 rng(0xff);
    const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 12), pt = randomBytes(rng, 40);
    onEveryPath([&] {
        Result e = aesWhole(true, gcmCall(hex(key), hex(iv), "0102"), pt);
        ASSERT_TRUE(e.ok);
        Bytes corrupt = e.data;
        corrupt[3] ^= 0x40;
        // The tag that would make the corrupt ciphertext pass: that of the flipped plaintext.
        Bytes forgedPt = pt;
        forgedPt[3] ^= 0x40;
        const Result forged = aesWhole(true, gcmCall(hex(key), hex(iv), "0102"), forgedPt);
        ASSERT_EQ(hex(corrupt), hex(forged.data));
        for (const std::string &tag : {std::string(32, 'f'), std::string(32, '0'), hex(e.tag)}) {
            SCOPED_TRACE(tag);
            _ovLogger log;
            _ovCryptAes2 aes;
            _ovSymSettings s;
            configure(s, gcmCall(hex(key), hex(iv), "0102", tag));
            DataBuffer in, out;
            in.append(corrupt.data(), (uint32_t)corrupt.size());
            EXPECT_FALSE(aes.decryptAll(s, in, out, log));
            EXPECT_EQ(0u, out.getSize());
            const std::string text = testsupport::logText(log);
            EXPECT_NE(std::string::npos, text.find("GCM decrypt authentication tag not equal to the expected value."));
            EXPECT_NE(std::string::npos, text.find("expectedTag"));
            for (const std::string &secret : {hex(forged.tag), hex(forged.tag).substr(0, 24)}) {
                std::string upper = secret;
                for (auto &ch : upper)
                    ch = (char)std::toupper((unsigned char)ch);
                EXPECT_EQ(std::string::npos, text.find(secret)) << "computed tag logged";
                EXPECT_EQ(std::string::npos, text.find(upper)) << "computed tag logged";
            }
        }
        // The right ciphertext with a wrong tag fails too.
        Bytes badTag = e.tag;
        badTag[15] ^= 1;
        EXPECT_FALSE(aesWhole(false, gcmCall(hex(key), hex(iv), "0102", hex(badTag)), e.data).ok);
        EXPECT_FALSE(aesWhole(false, gcmCall(hex(key), hex(iv), "0103", hex(e.tag)), e.data).ok);
    });
}

TEST(Gcm, TagLengthRules)
{
    std::mt19937_64 rng(12);
    const Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 12), pt = randomBytes(rng, 33);
    onEveryPath([&] {
        Result e = aesWhole(true, gcmCall(hex(key), hex(iv), ""), pt);
        ASSERT_TRUE(e.ok);
        ASSERT_EQ(16u, e.tag.size());
        const struct {
            size_t len;
            bool ok;
        } cases[] = {{16, true}, {13, true}, {12, true}, {11, false}, {8, false}, {4, false}, {0, false}, {20, false}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.len);
            Bytes tag(e.tag.begin(), e.tag.begin() + std::min<size_t>(c.len, 16));
            tag.resize(c.len, 0);
            Result d = aesWhole(false, gcmCall(hex(key), hex(iv), "", hex(tag)), e.data);
            EXPECT_EQ(c.ok, d.ok);
        }
    });
}

// Fault mended: no IV, or an empty one, used to mean twelve zero bytes, one fixed nonce for
// every message under the key. Both directions refuse it, whole-buffer and segmented.
TEST(Gcm, EmptyIvIsRefused)
{
    std::mt19937_64 rng(13);
    const Bytes key = randomBytes(rng, 16), pt = randomBytes(rng, 33);
    onEveryPath([&] {
        AesCall notSet = gcmCall(hex(key), "", "", std::string(32, '0'));
        notSet.ivGiven = false;
        AesCall empty = gcmCall(hex(key), "", "", std::string(32, '0'));
        for (const AesCall &call : {notSet, empty}) {
            for (bool encrypt : {true, false}) {
                SCOPED_TRACE(std::string(call.ivGiven ? "empty IV" : "no IV") + (encrypt ? " encrypt" : " decrypt"));
                _ovCryptAes2 aes;
                _ovSymSettings s;
                configure(s, call);
                DataBuffer in, out;
                in.append(pt.data(), (uint32_t)pt.size());
                _ovLogger log;
                EXPECT_FALSE(encrypt ? aes.encryptAll(s, in, out, log) : aes.decryptAll(s, in, out, log));
                EXPECT_EQ(0u, out.getSize());
                EXPECT_NE(std::string::npos, testsupport::logText(log).find("GCM needs a non-empty IV."));
                std::mt19937_64 cut(5);
                EXPECT_FALSE(aesSegments(encrypt, call, pt, cut).ok);
            }
        }
    });
}

TEST(Gcm, ChunkedTextAndLongIvsMatchOneCall)
{
    std::mt19937_64 rng(99);
    onEveryPath([&] {
        for (size_t ivLen : {1, 8, 12, 16, 17, 60, 128}) {
            SCOPED_TRACE(ivLen);
            const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, ivLen), aad = randomBytes(rng, 37);
            const Bytes pt = randomBytes(rng, 300);
            AesCall call = gcmCall(hex(key), hex(iv), hex(aad));
            Result whole = aesWhole(true, call, pt);
            ASSERT_TRUE(whole.ok);
            for (size_t chunk : {1, 15, 20, 128}) {
                _ovCryptAes2 aes;
                _ovSymSettings s;
                configure(s, call);
                _ovCryptContext ctx;
                LogNull log;
                aes.initCrypt(true, s, &ctx, log);
                ASSERT_TRUE(aes.gcm_encrypt_setup(&ctx, s, log));
                DataBuffer out;
                for (size_t off = 0; off < pt.size(); off += chunk)
                    ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data() + off, (uint32_t)std::min(chunk, pt.size() - off),
                                                   out, log));
                ASSERT_TRUE(aes.gcm_encrypt_finalize(&ctx, s, log));
                EXPECT_EQ(hex(whole.data), hex(out)) << chunk;
                EXPECT_EQ(hex(whole.tag), hex(s.authTag())) << chunk;
            }
        }
    });
}

TEST(Gcm, NeedsSixteenByteBlocksAndOrder)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.m_cipherMode = kModeGcm;
    s.setIv((const unsigned char *)"twelve bytes", 12);
    _ovCryptContext ctx;
    _ovLogger log;
    aes.initCrypt(true, s, &ctx, log);
    // Finalize without any text call: the state is still AAD.
    ASSERT_TRUE(aes.gcm_encrypt_setup(&ctx, s, log));
    EXPECT_FALSE(aes.gcm_encrypt_finalize(&ctx, s, log));
    EXPECT_NE(std::string::npos, testsupport::logText(log).find("invalid GCM mode"));
    // A cipher of another block size is refused.
    _ovCrypt *none = _ovCrypt::createCipher(kAlgNone);
    EXPECT_FALSE(none->gcm_encrypt_setup(&ctx, s, log));
    EXPECT_NE(std::string::npos, testsupport::logText(log).find("Incompatible encryption algorithm"));
    OrvaneObject::deleteObject(none);
}

TEST(Xts, VectorsAndCiphertextStealing)
{
    const char *k1 = "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0", *k2 = "bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0";
    const struct {
        const char *key, *tweakKey;
        uint64_t dataUnit;
        size_t len;  // plaintext 00 01 02 ... when pt is null
        const char *pt, *ct;
    } cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", 0, 32, "00",
         "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"},
        {"11111111111111111111111111111111", "22222222222222222222222222222222", 0x3333333333, 32, "44",
         "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
        // Stealing lengths, cross-checked with python3 cryptography.
        {k1, k2, 0x9a78563412, 17, nullptr, "641610679dcbf92e505c41333fb06c2a95"},
        {k1, k2, 0x9a78563412, 18, nullptr, "223a725cbcd4dc647b9a9826d54c99c895c8"},
        {k1, k2, 0x9a78563412, 20, nullptr, "a8ba0048d75084603eb8423a09b7bf7595c871f6"},
        {k1, k2, 0x9a78563412, 31, nullptr, "c03f4c6088fcf14c308aa39f7938980995c871f6522469cc737109594ab0fe"},
    };
    std::mt19937_64 rng(5);
    onEveryPath([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.ct);
            Bytes pt(c.len);
            for (size_t i = 0; i < c.len; i++)
                pt[i] = c.pt ? unhex(c.pt)[0] : (unsigned char)i;
            AesCall call;
            call.mode = kModeXts;
            call.key = unhex(c.key);
            call.tweakKey = unhex(c.tweakKey);
            call.tweak = Bytes(16, 0);
            for (int i = 0; i < 8; i++)
                call.tweak[i] = (unsigned char)(c.dataUnit >> (8 * i));
            for (int way = 0; way < 2; way++) {
                Result e = way ? aesSegments(true, call, pt, rng) : aesWhole(true, call, pt);
                ASSERT_TRUE(e.ok);
                EXPECT_EQ(c.ct, hex(e.data));
                Result d = way ? aesSegments(false, call, e.data, rng) : aesWhole(false, call, e.data);
                ASSERT_TRUE(d.ok);
                EXPECT_EQ(hex(pt), hex(d.data));
            }
            // The data-unit form of the tweak gives the same result.
            _ovCryptAes2 aes;
            _ovSymSettings s;
            configure(s, call);
            s.m_xtsUseDataUnit = true;
            s.m_xtsDataUnit = c.dataUnit;
            DataBuffer in, out;
            in.append(pt.data(), (uint32_t)pt.size());
            LogNull log;
            ASSERT_TRUE(aes.encryptAll(s, in, out, log));
            EXPECT_EQ(c.ct, hex(out));
        }
    });
}

TEST(Xts, ShortInputAndDoubling)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.m_cipherMode = kModeXts;
    s.setSecretKey(std::string(16, '\x01').data(), 16);
    _ovCryptContext ctx;
    _ovLogger log;
    aes.initCrypt(true, s, &ctx, log);
    DataBuffer out;
    unsigned char fifteen[15] = {};
    EXPECT_FALSE(aes.encryptSegment(&ctx, s, fifteen, 15, out, log));
    EXPECT_NE(std::string::npos,
              testsupport::logText(log).find("XTS mode requires at least 1 full block (16 bytes or more)"));
    _ovLogger log2;
    EXPECT_FALSE(aes.initCrypt(true, s, nullptr, log2) && aes.encryptSegment(nullptr, s, fifteen, 15, out, log2));
    EXPECT_NE(std::string::npos, testsupport::logText(log2).find("No context for XTS mode!"));
    EXPECT_EQ(0u, out.getSize());

    const struct {
        const char *in, *out;
    } doubling[] = {
        {"01000000000000000000000000000000", "02000000000000000000000000000000"},
        {"00000000000000800000000000000000", "00000000000000000100000000000000"},
        {"00000000000000000000000000000080", "87000000000000000000000000000000"},
    };
    for (const auto &d : doubling) {
        Bytes t = unhex(d.in);
        xtsDoubleTweak(t.data());
        EXPECT_EQ(d.out, hex(t));
    }
}
