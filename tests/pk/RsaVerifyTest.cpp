// Signature checks on crafted blocks (made with the raw private exponentiation): what a strict
// PKCS#1 v1.5 check rejects is rejected by verifyHash and verifyHashSsh; the byte-order retry,
// the quiet flag, hash mismatches and the PSS odd-length form.
#include <gtest/gtest.h>

#include "RsaTestKeys.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "pk/RsaOps.h"
#include "pk/RsaPadding.h"
#include "pk/RsaVerify.h"
#include "support/TestSupport.h"

using namespace rsatest;

namespace {

constexpr const char *kSha1Prefix = "3021300906052b0e03021a05000414";
constexpr const char *kSha256Prefix = "3031300d060960864801650304020105000420";

struct Fixture {
    rsa_key key;
    bool ok = false;
    Fixture()
    {
        const KeyFiles *k = testKey(2048);
        ok = k && loadKey(k->pkcs8Der, key);
    }
};

// Block type 1 around the given content (k = 256), then the raw private operation.
Bytes signBlock(const rsa_key &key, const Bytes &content, unsigned char fill = 0xFF)
{
    Bytes block(256, fill);
    block[0] = 0;
    block[1] = 1;
    block[256 - content.size() - 1] = 0;
    std::copy(content.begin(), content.end(), block.end() - (long)content.size());
    DataBuffer sig;
    LogNull log;
    EXPECT_TRUE(rsaExptmod(block.data(), 256, kRsaPrivate, key, true, sig, log));
    Bytes out(256 - sig.getSize(), 0);
    out.insert(out.end(), sig.getData(), sig.getData() + sig.getSize());
    return out;
}

Bytes cat(const std::string &hexPrefix, const Bytes &hash, const std::string &hexSuffix = "")
{
    Bytes b = hexBytes(hexPrefix);
    b.insert(b.end(), hash.begin(), hash.end());
    const Bytes s = hexBytes(hexSuffix);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

struct Outcome {
    VerifyResult r = VerifyResult::Error;
    std::string log;
};

Outcome runVerifyHash(const rsa_key &key, const Bytes &sig, const Bytes &hash, int hashId, bool quiet = false,
                      bool *retryable = nullptr)
{
    Outcome o;
    _ovLogger log;
    bool r = false;
    o.r = verifyHash(sig.data(), (uint32_t)sig.size(), hash.data(), (uint32_t)hash.size(), hashId, 1, hashId, key,
                     kRsaPublic, quiet, r, log);
    if (retryable)
        *retryable = r;
    o.log = testsupport::logText(log);
    return o;
}

Outcome runVerifySsh(const rsa_key &key, const Bytes &sig, const Bytes &hash)
{
    Outcome o;
    _ovLogger log;
    o.r = verifyHashSsh(sig.data(), (uint32_t)sig.size(), hash.data(), (uint32_t)hash.size(), key, log);
    o.log = testsupport::logText(log);
    return o;
}

constexpr VerifyResult kValid = VerifyResult::Valid;
constexpr VerifyResult kInvalid = VerifyResult::Invalid;
constexpr VerifyResult kError = VerifyResult::Error;

}  // namespace

TEST(RsaVerify, StrictDigestInfoComparison)
{
    Fixture f;
    if (!f.ok)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    const Bytes hash(32, 0x5A);
    constexpr const char *kMismatch = "Signature does not hold the expected PKCS v1.5 DigestInfo encoding";
    struct Case {
        const char *name;
        Bytes content;
        unsigned char fill;
        VerifyResult expected;
        const char *hashText;  // what verifyHash logs, then verifyHashSsh
        const char *sshText;
    };
    const Case cases[] = {
        {"correct SHA-256 DigestInfo", cat(kSha256Prefix, hash), 0xFF, kValid, nullptr, nullptr},
        // Each was accepted when only the hash bytes were compared.
        {"SHA-1 OID around a 32-byte hash", cat("302d300906052b0e03021a05000420", hash), 0xFF, kInvalid, kMismatch,
         kMismatch},
        {"SHA-512 OID", cat("3031300d060960864801650304020305000420", hash), 0xFF, kInvalid, kMismatch, kMismatch},
        {"NULL parameter missing",
         cat("302f300b0609608648016503040201"
             "0420",
             hash),
         0xFF, kInvalid, kMismatch, kMismatch},
        {"parameter other than NULL",
         cat("3033300f060960864801650304020104020000"
             "0420",
             hash),
         0xFF, kInvalid, kMismatch, kMismatch},
        {"long-form length", cat("30813131300d060960864801650304020105000420", hash), 0xFF, kInvalid,
         "Failed to ASN.1 decode signature", "Failed to ASN.1 decode signature"},
        {"padding byte not 0xFF", cat(kSha256Prefix, hash), 0xFE, kInvalid,
         "Retry with reversed bytes to handle CryptoAPI produced signatures. (2)", "PKCS v1.5 decoding failed."},
        {"DigestInfo followed by a byte", cat(kSha256Prefix, hash, "00"), 0xFF, kInvalid, "ASN.1 has additional data.",
         "ASN.1 has additional data."},
        // The tolerant check names the algorithm's absence; the SSH check looks for the digest only.
        {"a bare OCTET STRING", cat("0420", hash), 0xFF, kInvalid, "ASN.1 structure is invalid (1a)",
         "ASN.1 structure is invalid (1)"},
        {"empty AlgorithmIdentifier", cat("302430000420", hash), 0xFF, kInvalid, "ASN.1 structure is invalid (1b)",
         kMismatch},
        {"no digest", hexBytes("300f300d06096086480165030402010500"), 0xFF, kInvalid,
         "ASN.1 structure is invalid (1)", "ASN.1 structure is invalid (1)"},
        {"digest in a BIT STRING", cat("3031300d060960864801650304020105000320", hash), 0xFF, kInvalid,
         "ASN.1 structure is invalid (2)", "ASN.1 structure is invalid (2)"},
        {"20-byte digest", cat("3025300d060960864801650304020105000414", Bytes(20, 0x5A)), 0xFF, kInvalid,
         "ASN.1 structure is invalid (3)", "ASN.1 structure is invalid (3)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sig = signBlock(f.key, c.content, c.fill);
        const Outcome o = runVerifyHash(f.key, sig, hash, kHashSha256);
        EXPECT_EQ(o.r, c.expected) << o.log;
        const Outcome s = runVerifySsh(f.key, sig, hash);
        EXPECT_EQ(s.r, c.expected) << s.log;
        if (c.hashText) {
            EXPECT_NE(o.log.find(c.hashText), std::string::npos) << o.log;
            EXPECT_NE(s.log.find(c.sshText), std::string::npos) << s.log;
        }
    }
}

TEST(RsaVerify, RetryTextsTellWhetherTheTypeByteWasThere)
{
    Fixture f;
    if (!f.ok)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    const Bytes hash(32, 0x5A);
    // A block type 2 frame: neither of the first two bytes is 1, so it is retried reversed at
    // once, with the line written only to a verbose log.
    Bytes block(256, 0xFF);
    block[0] = 0;
    block[1] = 2;
    const Bytes content = cat(kSha256Prefix, hash);
    block[256 - content.size() - 1] = 0;
    std::copy(content.begin(), content.end(), block.end() - (long)content.size());
    DataBuffer sig;
    LogNull quiet;
    ASSERT_TRUE(rsaExptmod(block.data(), 256, kRsaPrivate, f.key, true, sig, quiet));
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        _ovLogger log;
        log.m_verbose = verbose;
        bool retryable = false;
        EXPECT_EQ(verifyHash(sig.getData(), sig.getSize(), hash.data(), 32, kHashSha256, 1, kHashSha256, f.key,
                             kRsaPublic, false, retryable, log),
                  kInvalid);
        const std::string text = testsupport::logText(log);
        EXPECT_EQ(text.find("CryptoAPI produced signatures. (1)") != std::string::npos, verbose) << text;
        EXPECT_EQ(text.find("CryptoAPI produced signatures. (2)"), std::string::npos) << text;
    }
}

TEST(RsaVerify, SslSigNamesWhatDiffers)
{
    Fixture f;
    if (!f.ok)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    const Bytes data = testsupport::randomBytes(kTlsMd5Sha1Length, 5);
    Bytes other = data;
    other[3] ^= 1;
    struct Case {
        const char *name;
        Bytes signedContent;
        RsaSigFault fault;
        const char *text;
    };
    const Case cases[] = {
        {"other bytes", other, RsaSigFault::HashDiffers, "Decoded result does not match!"},
        {"shorter content", Bytes(data.begin(), data.end() - 1), RsaSigFault::ContentLength,
         "Decoded length is incorrect."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sig = signBlock(f.key, c.signedContent);
        _ovLogger log;
        RsaSigFault fault = RsaSigFault::None;
        EXPECT_EQ(verifySslSig(sig.data(), 256, data.data(), (uint32_t)data.size(), f.key, log, &fault), kInvalid);
        EXPECT_EQ(fault, c.fault);
        EXPECT_NE(testsupport::logText(log).find(c.text), std::string::npos) << testsupport::logText(log);
    }
    const Bytes good = signBlock(f.key, data);
    LogNull log;
    EXPECT_EQ(verifySslSig(good.data(), 256, data.data(), (uint32_t)data.size(), f.key, log), kValid);
}

TEST(RsaVerify, HashMismatchIsInvalidAndAWrongHashIdAnError)
{
    Fixture f;
    if (!f.ok)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    const Bytes hash(32, 0x11);
    Bytes other = hash;
    other[31] ^= 1;
    const Bytes sig = signBlock(f.key, cat(kSha256Prefix, hash));
    const Outcome o = runVerifyHash(f.key, sig, other, kHashSha256);
    EXPECT_EQ(o.r, kInvalid);
    EXPECT_NE(o.log.find("Hashes do not match!"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find("asnHash"), std::string::npos) << o.log;
    const Outcome s = runVerifySsh(f.key, sig, other);
    EXPECT_EQ(s.r, kInvalid);
    EXPECT_NE(s.log.find("Hashes do not match."), std::string::npos) << s.log;
    EXPECT_NE(s.log.find("2.16.840.1.101.3.4.2.1"), std::string::npos) << s.log;  // HashAlgorithmOid
    EXPECT_NE(s.log.find("signatureXml"), std::string::npos) << s.log;
    // A SHA-1 signature checked as SHA-1 (ssh-rsa) verifies; the hash id must fit the length.
    const Bytes h1(20, 0x22);
    const Bytes sig1 = signBlock(f.key, cat(kSha1Prefix, h1));
    EXPECT_EQ(runVerifySsh(f.key, sig1, h1).r, kValid);
    EXPECT_EQ(runVerifyHash(f.key, sig1, h1, kHashSha1).r, kValid);
    const Outcome wrongId = runVerifyHash(f.key, sig1, h1, kHashSha256);
    EXPECT_EQ(wrongId.r, kError);
    EXPECT_NE(wrongId.log.find("Hash length does not match the hash algorithm"), std::string::npos);
}

TEST(RsaVerify, ReversedSignaturesAndTheQuietFlag)
{
    Fixture f;
    if (!f.ok)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    int reversedAbove = 0, reversedBelow = 0;
    for (int i = 0; i < 40 && (reversedAbove == 0 || reversedBelow == 0); i++) {
        const Bytes hash = testsupport::randomBytes(32, 100 + i);
        const Bytes sig = signBlock(f.key, cat(kSha256Prefix, hash));
        const Bytes rev(sig.rbegin(), sig.rend());
        DataBuffer nb;
        f.key.modulus().toUnsignedBytes(nb);
        const bool above = rev > toBytes(nb);
        (above ? reversedAbove : reversedBelow)++;
        SCOPED_TRACE(above ? "reversed value above n" : "reversed value below n");
        const Outcome o = runVerifyHash(f.key, rev, hash, kHashSha256);
        EXPECT_EQ(o.r, kValid) << o.log;
        // Quiet: a retry might cure it, so it is only reported.
        bool retryable = false;
        const Outcome q = runVerifyHash(f.key, rev, hash, kHashSha256, true, &retryable);
        if (!above) {
            EXPECT_EQ(q.r, kInvalid);
            EXPECT_TRUE(retryable);
            EXPECT_EQ(q.log.find("Retry with reversed bytes"), std::string::npos) << q.log;
        }
        // The SSH check has no byte-order retry.
        EXPECT_EQ(runVerifySsh(f.key, rev, hash).r, kInvalid);
    }
    EXPECT_GT(reversedAbove, 0);
    EXPECT_GT(reversedBelow, 0);
}

TEST(RsaVerify, PssOddLengthAndErrors)
{
    Fixture f;
    if (!f.ok)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    const Bytes hash(32, 0x33);
    DataBuffer sig;
    LogNull log;
    ASSERT_TRUE(padAndSignHash(hash.data(), 32, kRsaPadPss, kHashSha256, 32, f.key, kRsaPrivate, true, sig, log));
    EXPECT_EQ(verifyHashDefaults(sig.getData(), 256, hash.data(), 32, kHashSha256, kRsaPadPss, kHashSha256, f.key,
                                 kRsaPublic, log),
              kValid);
    // Another hash: not verified (the MGF fallback meets a malformed block, which ends the check).
    Bytes other = hash;
    other[0] ^= 0x80;
    EXPECT_EQ(verifyHashDefaults(sig.getData(), 256, other.data(), 32, kHashSha256, kRsaPadPss, kHashSha256, f.key,
                                 kRsaPublic, log),
              kInvalid);
    EXPECT_EQ(verifyRsaPss(sig.getData(), 256, other.data(), 32, kHashSha256, kHashSha256, f.key, log), kInvalid);
    // Direct decoder checks.
    _ovLogger elog;
    EXPECT_EQ(pss_verify_one(hash.data(), 32, kHashSha256, hash.data(), 20, kHashSha256, 2048, elog),
              PssStatus::Malformed);
    EXPECT_NE(testsupport::logText(elog).find("Inconsistent PSS verify params."), std::string::npos);
    _ovLogger nlog;
    EXPECT_EQ(verifyHashDefaults(nullptr, 0, hash.data(), 32, kHashSha256, kRsaPadPss, kHashSha256, f.key, kRsaPublic,
                                 nlog),
              kInvalid);
    EXPECT_NE(testsupport::logText(nlog).find("Null or zero-length input"), std::string::npos);
    // A modulus of 8k+1 bits: the encoded message is a byte shorter than the modulus.
    for (int bits : {1025, 1031, 1032}) {
        SCOPED_TRACE(bits);
        DataBuffer em;
        ASSERT_TRUE(pss_encode(hash.data(), 32, kHashSha256, 20, bits, em, log));
        ASSERT_EQ(em.getSize(), (uint32_t)(bits + 7) / 8);
        EXPECT_EQ(pss_verify(hash.data(), 32, kHashSha256, em.getData(), em.getSize(), kHashSha256, bits, log), kValid);
        // The salt length, when asked for, must be the one used.
        EXPECT_EQ(pss_verify(hash.data(), 32, kHashSha256, em.getData(), em.getSize(), kHashSha256, bits, log, 20),
                  kValid);
        EXPECT_EQ(pss_verify(hash.data(), 32, kHashSha256, em.getData(), em.getSize(), kHashSha256, bits, log, 32),
                  kInvalid);
    }
}

TEST(RsaVerify, PaddingCodecEdges)
{
    LogNull log;
    DataBuffer out;
    _ovLogger elog;
    const Bytes msg(10, 0x61);
    EXPECT_FALSE(Pkcs1_5_encode(msg.data(), 10, 2, 160, out, elog));
    EXPECT_NE(testsupport::logText(elog).find("PKCS v1.5 message length too large"), std::string::npos);
    // Block type 1 tolerates the lost leading zero and needs 7 0xFF bytes and a zero separator.
    struct Case {
        const char *block;
        bool ok;
        const char *content;
        const char *message;
    };
    const Case cases[] = {
        {"0001ffffffffffffffffff00616263", true, "616263", ""},
        {"01ffffffffffffffffff00616263", true, "616263", ""},
        {"0001ffffffffffffff00616263616263", true, "616263616263", ""},
        {"0001ffffffffffff00616263616263", false, "", "ps_len is too short for PKCS1.5 padding."},
        {"0001ffffffffffffffffff01616263", false, "", "Invalid PKCS v1.5 PS separator"},
        {"0001ffffffffffffffffffffffff", false, "", "Invalid PKCS v1.5 PS separator"},
        {"0001ffffffffffffffffff00", true, "", "PKCS1.5 contains no data."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        const Bytes b = hexBytes(c.block);
        DataBuffer d;
        bool decoded = false, unused = true;
        _ovLogger clog;
        EXPECT_EQ(Pkcs1_5_decode(b.data(), (uint32_t)b.size(), 1, 8 * 16, d, decoded, unused, clog), c.ok);
        EXPECT_EQ(decoded, c.ok);
        EXPECT_FALSE(unused);
        EXPECT_EQ(hexOf(toBytes(d)), c.content);
        EXPECT_NE(testsupport::logText(clog).find(c.message), std::string::npos) << testsupport::logText(clog);
    }
    _ovLogger mlog;
    EXPECT_FALSE(mgf1(kHashSha1, nullptr, 0, 10, out, mlog));
    EXPECT_NE(testsupport::logText(mlog).find("NULL input param in Mask Generation Function"), std::string::npos);
    // MGF1-SHA1 of "foo" (a published vector).
    const Bytes seed = {'f', 'o', 'o'};
    ASSERT_TRUE(mgf1(kHashSha1, seed.data(), 3, 5, out, log));
    EXPECT_EQ(hexOf(toBytes(out)), "1ac9075cd4");
    ASSERT_TRUE(mgf1(kHashSha1, seed.data(), 3, 50, out, log));
    EXPECT_EQ(hexOf(toBytes(out)).substr(0, 10), "1ac9075cd4");
}

TEST(RsaVerify, EncryptionBlockDecoding)
{
    // Type 2 block for a 16-byte modulus: 00 02, 8 non-zero bytes, 00, 5 message bytes.
    struct Case {
        const char *block;
        bool ok;
        const char *content;
    };
    const Case cases[] = {
        {"00020102030405060708000a0b0c0d0e", true, "0a0b0c0d0e"},
        {"020102030405060708000a0b0c0d0e", true, "0a0b0c0d0e"},  // leading zero lost
        {"00020102030405060700090a0b0c0d0e", false, ""},  // 7 padding bytes
        {"000101020304050607080a0b0c0d0e0f", false, ""},  // block type 1
        {"0002010203040506070809010b0c0d0e", false, ""},  // no separator
        {"01020102030405060708000a0b0c0d0e", false, ""},  // first byte not zero
        {"00020102030405060708090a0b0c0d00", true, ""},  // empty message
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        const Bytes b = hexBytes(c.block);
        DataBuffer d;
        bool decoded = false, unused = true;
        _ovLogger log;
        EXPECT_EQ(Pkcs1_5_decode(b.data(), (uint32_t)b.size(), 2, 128, d, decoded, unused, log), c.ok);
        EXPECT_EQ(decoded, c.ok);
        EXPECT_EQ(hexOf(toBytes(d)), c.content);
        if (!c.ok) {
            EXPECT_NE(testsupport::logText(log).find("PKCS v1.5 decoding failed"), std::string::npos);
        }
    }
}
