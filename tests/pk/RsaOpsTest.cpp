// RSA operations against openssl: PKCS#1 v1.5 signatures byte for byte, PSS and OAEP both
// ways with several salt lengths and MGF hashes, v1.5 encryption both ways, and the edge cases
// of the exponentiation, the length fit, the byte order and the blinding switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "RsaTestKeys.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/_ovLogger.h"
#include "pk/RsaMontIfma.h"
#include "pk/RsaMontMulx.h"
#include "pk/RsaOps.h"
#include "pk/RsaPadding.h"
#include "pk/RsaVerify.h"
#include "support/TestSupport.h"

using namespace rsatest;
namespace fs = std::filesystem;

namespace {

struct HashCase {
    int id;
    const char *openssl;
};
const HashCase kHashes[] = {
    {kHashSha1, "sha1"}, {kHashSha256, "sha256"}, {kHashSha384, "sha384"}, {kHashSha512, "sha512"}};

Bytes digest(const Bytes &msg, int id)
{
    DataBuffer out;
    hashBytesToBuffer(msg.data(), (uint32_t)msg.size(), id, out);
    return toBytes(out);
}

fs::path writeScratch(const std::string &name, const Bytes &b)
{
    const fs::path p = scratchDir() / name;
    testsupport::writeFileBytes(p, b.data(), b.size());
    return p;
}

bool logHas(_ovLogger &log, const std::string &text)
{
    return testsupport::logText(log).find(text) != std::string::npos;
}

#define NEED_KEY(k, bits)                                                                                              \
    const KeyFiles *k = testKey(bits);                                                                                 \
    if (!k)                                                                                                            \
        GTEST_SKIP() << "openssl is needed to make the test keys";

// Runs the body on the 64-bit engine and on the mp_int path, each with blinding on and off.
template <class F>
void bothBlindings(F f)
{
    // 0: vector path where the CPU has it, 1: 64-bit engine (MULX kernels where the CPU has
    // them), 2: mp_int operations, 3: 64-bit engine on its portable kernels.
    for (int path : {0, 1, 2, 3}) {
        for (bool blind : {true, false}) {
            SCOPED_TRACE(std::string(path == 0   ? "vector path"
                                     : path == 1 ? "64-bit engine"
                                     : path == 2 ? "mp_int path"
                                                 : "64-bit engine, portable kernels") +
                         (blind ? ", blinding" : ", no blinding"));
            rsaSetIfmaForTests(path == 0);
            rsaForcePortableArithmetic(path == 2);
            montSetMulxForTests(path != 3);
            rsaSetBlindingForTests(blind);
            f();
        }
    }
    rsaSetIfmaForTests(true);
    rsaForcePortableArithmetic(false);
    montSetMulxForTests(true);
    rsaSetBlindingForTests(true);
}

template <class F>
void everyPathIf(bool all, F f)
{
    if (all) {
        bothBlindings(f);
    } else {
        f();
    }
}

}  // namespace

TEST(RsaOps, Pkcs15SignaturesMatchOpensslByteForByte)
{
    const Bytes msg = testsupport::randomBytes(100, 7);
    const fs::path msgFile = writeScratch("msg.bin", msg);
    for (int bits : testKeySizes()) {
        NEED_KEY(k, bits);
        rsa_key key;
        ASSERT_TRUE(loadKey(k->pkcs8Der, key));
        for (const HashCase &h : kHashes) {
            SCOPED_TRACE(std::to_string(bits) + " " + h.openssl);
            std::string peerSig;
            ASSERT_TRUE(
                openssl(std::string("dgst -") + h.openssl + " -sign " + k->pkcs8Pem.string() + " " + msgFile.string(),
                        &peerSig));
            const Bytes hash = digest(msg, h.id);
            bothBlindings([&] {
                DataBuffer sig;
                LogNull log;
                ASSERT_TRUE(padAndSignHash(hash.data(), (uint32_t)hash.size(), kRsaPadPkcs15, h.id, -1, key,
                                           kRsaPrivate, true, sig, log));
                EXPECT_EQ(hexOf(toBytes(sig)), hexOf(Bytes(peerSig.begin(), peerSig.end())));
                EXPECT_EQ(verifyHashDefaults(sig.getData(), sig.getSize(), hash.data(), (uint32_t)hash.size(), h.id,
                                             kRsaPadPkcs15, h.id, key, kRsaPublic, log),
                          VerifyResult::Valid);
            });
        }
    }
}

TEST(RsaOps, PssBothWaysWithOpenssl)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const Bytes msg = testsupport::randomBytes(77, 11);
    const fs::path msgFile = writeScratch("pssmsg.bin", msg);
    struct Case {
        HashCase h;
        int salt;  // our salt length (-1: hash length)
        const char *peerSalt;
    };
    const Case cases[] = {{kHashes[1], -1, "32"}, {kHashes[1], 0, "0"},   {kHashes[0], 20, "20"},
                          {kHashes[3], 64, "64"}, {kHashes[2], 48, "48"}, {kHashes[1], 222, "max"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.h.openssl) + " salt " + c.peerSalt);
        const Bytes hash = digest(msg, c.h.id);
        // Ours, checked by openssl.
        DataBuffer sig;
        LogNull log;
        ASSERT_TRUE(padAndSignHash(hash.data(), (uint32_t)hash.size(), kRsaPadPss, c.h.id, c.salt, key, kRsaPrivate,
                                   true, sig, log));
        const fs::path sigFile = writeScratch("pss.sig", toBytes(sig));
        const std::string opts = std::string(" -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:") +
                                 (c.salt < 0 ? "digest" : std::to_string(c.salt)) + " -pkeyopt digest:" + c.h.openssl +
                                 " -pkeyopt rsa_mgf1_md:" + c.h.openssl;
        EXPECT_TRUE(openssl("dgst -" + std::string(c.h.openssl) + " -verify " + k->spkiPem.string() +
                            " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" +
                            (c.salt < 0 ? "digest" : std::to_string(c.salt)) + " -signature " + sigFile.string() + " " +
                            msgFile.string()));
        // Openssl's, checked by us through both entry points.
        std::string peerSig;
        ASSERT_TRUE(openssl("dgst -" + std::string(c.h.openssl) + " -sign " + k->pkcs8Pem.string() +
                                " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + c.peerSalt + " " +
                                msgFile.string(),
                            &peerSig));
        EXPECT_EQ(verifyHashDefaults((const unsigned char *)peerSig.data(), (uint32_t)peerSig.size(), hash.data(),
                                     (uint32_t)hash.size(), c.h.id, kRsaPadPss, c.h.id, key, kRsaPublic, log),
                  VerifyResult::Valid);
        EXPECT_EQ(verifyRsaPss((const unsigned char *)peerSig.data(), (uint32_t)peerSig.size(), hash.data(),
                               (uint32_t)hash.size(), c.h.id, c.h.id, key, log),
                  VerifyResult::Valid);
        (void)opts;
    }
}

TEST(RsaOps, PssWithOtherMgfHashFromOpenssl)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const Bytes msg = testsupport::randomBytes(40, 12);
    const Bytes hash = digest(msg, kHashSha256);
    const fs::path hashFile = writeScratch("pssmgf.hash", hash);
    std::string peerSig;
    ASSERT_TRUE(openssl("pkeyutl -sign -inkey " + k->pkcs8Pem.string() + " -in " + hashFile.string() +
                            " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256 -pkeyopt rsa_mgf1_md:sha1 "
                            "-pkeyopt rsa_pss_saltlen:32",
                        &peerSig));
    LogNull log;
    EXPECT_EQ(verifyRsaPss((const unsigned char *)peerSig.data(), (uint32_t)peerSig.size(), hash.data(), 32,
                           kHashSha256, kHashSha1, key, log),
              VerifyResult::Valid);
    Bytes other = hash;
    other[0] ^= 1;
    EXPECT_EQ(verifyRsaPss((const unsigned char *)peerSig.data(), (uint32_t)peerSig.size(), other.data(), 32,
                           kHashSha256, kHashSha1, key, log),
              VerifyResult::Invalid);
}

TEST(RsaOps, OaepAndPkcs15EncryptionBothWaysWithOpenssl)
{
    for (int bits : testKeySizes()) {
        NEED_KEY(k, bits);
        rsa_key key;
        ASSERT_TRUE(loadKey(k->pkcs8Der, key));
        struct Case {
            int padding;
            HashCase oaep, mgf;
            const char *labelHex;
        };
        const Case cases[] = {{kRsaPadOaep, kHashes[0], kHashes[0], ""},
                              {kRsaPadOaep, kHashes[1], kHashes[1], "6c6162656c"},
                              {kRsaPadOaep, kHashes[1], kHashes[0], ""},
                              {kRsaPadOaep, kHashes[3], kHashes[2], "00ff"},
                              {kRsaPadPkcs15, kHashes[0], kHashes[0], ""}};
        for (const Case &c : cases) {
            if (bits == 1024 && c.oaep.id == kHashSha512)
                continue;  // does not fit
            SCOPED_TRACE(std::to_string(bits) + " pad " + std::to_string(c.padding) + " " + c.oaep.openssl + "/" +
                         c.mgf.openssl);
            const Bytes label = hexBytes(c.labelHex);
            const Bytes msg = testsupport::randomBytes(30, (uint32_t)bits + c.padding);
            const std::string opts =
                c.padding == kRsaPadOaep
                    ? std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") + c.oaep.openssl +
                          " -pkeyopt rsa_mgf1_md:" + c.mgf.openssl +
                          (label.empty() ? "" : std::string(" -pkeyopt rsa_oaep_label:") + c.labelHex)
                    : std::string(" -pkeyopt rsa_padding_mode:pkcs1");
            LogNull log;
            // Every path on one size; the others on the default path.
            everyPathIf(bits == 2048, [&] {
                // Ours to openssl.
                DataBuffer ct;
                ASSERT_TRUE(rsaEncryptWithPadding(msg.data(), (uint32_t)msg.size(), label.data(),
                                                  (uint32_t)label.size(), c.oaep.id, c.mgf.id, c.padding, key,
                                                  kRsaPublic, true, ct, log));
                const fs::path ctFile = writeScratch("ct.bin", toBytes(ct));
                std::string plain;
                ASSERT_TRUE(openssl(
                    "pkeyutl -decrypt -inkey " + k->pkcs8Pem.string() + " -in " + ctFile.string() + opts, &plain));
                EXPECT_EQ(hexOf(Bytes(plain.begin(), plain.end())), hexOf(msg));
                // Openssl's to ours.
                const fs::path msgFile = writeScratch("pt.bin", msg);
                std::string peerCt;
                ASSERT_TRUE(
                    openssl("pkeyutl -encrypt -pubin -inkey " + k->spkiPem.string() + " -in " + msgFile.string() + opts,
                            &peerCt));
                DataBuffer out;
                bool unused = true;
                ASSERT_TRUE(rsaDecryptAndUnpad((const unsigned char *)peerCt.data(), (uint32_t)peerCt.size(),
                                               label.data(), (uint32_t)label.size(), c.oaep.id, c.mgf.id, c.padding,
                                               false, key, kRsaPrivate, true, unused, out, log));
                EXPECT_EQ(hexOf(toBytes(out)), hexOf(msg));
            });
        }
    }
}

TEST(RsaOps, OaepDecryptFindsOtherHashPair)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const Bytes msg = {1, 2, 3};
    DataBuffer ct;
    LogNull log;
    // Made with SHA-1 label hash and SHA-256 MGF; the caller asks for SHA-256 / SHA-256.
    ASSERT_TRUE(rsaEncryptWithPadding(msg.data(), 3, nullptr, 0, kHashSha1, kHashSha256, kRsaPadOaep, key, kRsaPublic,
                                      true, ct, log));
    DataBuffer out;
    bool unused = false;
    ASSERT_TRUE(rsaDecryptAndUnpad(ct.getData(), ct.getSize(), nullptr, 0, kHashSha256, kHashSha256, kRsaPadOaep, false,
                                   key, kRsaPrivate, true, unused, out, log));
    EXPECT_EQ(hexOf(toBytes(out)), "010203");
}

TEST(RsaOps, DecryptionFailuresGiveOneMessage)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const uint32_t kLen = 256;
    // Blocks with different faults, encrypted raw with the public key (no padding of ours).
    auto rawEncrypt = [&](const Bytes &block) {
        DataBuffer ct;
        LogNull log;
        EXPECT_TRUE(rsaExptmod(block.data(), (uint32_t)block.size(), kRsaPublic, key, true, ct, log));
        Bytes out(kLen - ct.getSize(), 0);
        out.insert(out.end(), ct.getData(), ct.getData() + ct.getSize());
        return out;
    };
    Bytes good(kLen, 0x55);
    good[0] = 0;
    good[1] = 2;
    good[200] = 0;
    Bytes wrongType = good;
    wrongType[1] = 1;
    Bytes noSeparator = good;
    noSeparator[200] = 0x55;
    Bytes shortPad = good;
    shortPad[5] = 0;  // separator after 3 padding bytes
    Bytes leadingByte = good;
    leadingByte[0] = 0;
    leadingByte[1] = 3;
    for (const Bytes *block : {&wrongType, &noSeparator, &shortPad, &leadingByte}) {
        for (int padding : {kRsaPadPkcs15, kRsaPadOaep}) {
            SCOPED_TRACE(padding);
            const Bytes ct = rawEncrypt(*block);
            _ovLogger log;
            DataBuffer out;
            bool unused = false;
            EXPECT_FALSE(rsaDecryptAndUnpad(ct.data(), kLen, nullptr, 0, kHashSha1, kHashSha1, padding, false, key,
                                            kRsaPrivate, true, unused, out, log));
            const std::string text = testsupport::logText(log);
            const std::string one = padding == kRsaPadOaep ? "OAEP decoding failed." : "PKCS v1.5 decoding failed";
            EXPECT_NE(text.find(one), std::string::npos) << text;
            // Nothing about where the padding went wrong, and no decrypted bytes.
            EXPECT_EQ(text.find("PS length"), std::string::npos) << text;
            EXPECT_EQ(text.find("0x01 byte"), std::string::npos) << text;
            EXPECT_EQ(text.find("Packet"), std::string::npos) << text;
            EXPECT_EQ(out.getSize(), 0u);
        }
    }
    // The good block decrypts (its message is what follows the separator).
    const Bytes ct = rawEncrypt(good);
    DataBuffer out;
    bool unused = false;
    LogNull log;
    ASSERT_TRUE(rsaDecryptAndUnpad(ct.data(), kLen, nullptr, 0, 0, 0, kRsaPadPkcs15, false, key, kRsaPrivate, true,
                                   unused, out, log));
    EXPECT_EQ(out.getSize(), kLen - 201);
}

TEST(RsaOps, ExponentiationEdges)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    DataBuffer nBytes;
    ASSERT_TRUE(key.modulus().toUnsignedBytes(nBytes));
    const Bytes n = toBytes(nBytes);
    {
        SCOPED_TRACE("input equal to n: zero, no bytes");
        DataBuffer out;
        _ovLogger log;
        EXPECT_TRUE(rsaExptmod(n.data(), 256, kRsaPublic, key, true, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }
    {
        SCOPED_TRACE("input above n: false without a message");
        Bytes above = n;  // n + 1
        for (size_t i = above.size(); i-- > 0;)
            if (++above[i] != 0)
                break;
        DataBuffer out;
        _ovLogger log;
        EXPECT_FALSE(rsaExptmod(above.data(), 256, kRsaPublic, key, true, out, log));
        EXPECT_FALSE(logHas(log, "rror"));
        // Above n forward, below n reversed.
        Bytes fwd(256, 0x33);
        fwd[0] = 0xFF;
        fwd[255] = 0x01;
        bool reversed = false;
        EXPECT_TRUE(rsaExptmodTryReversed(fwd.data(), 256, key, kRsaPublic, false, out, log, reversed));
        EXPECT_TRUE(reversed);
    }
    {
        SCOPED_TRACE("key choice");
        const unsigned char one = 1;
        DataBuffer out;
        _ovLogger log;
        EXPECT_FALSE(rsaExptmod(&one, 1, 2, key, false, out, log));
        EXPECT_TRUE(logHas(log, "Invalid public/private key choice"));
        rsa_key pub;
        ASSERT_TRUE(loadKey(k->spkiDer, pub));
        _ovLogger log2;
        EXPECT_FALSE(rsaExptmod(&one, 1, kRsaPrivate, pub, false, out, log2));
        EXPECT_TRUE(logHas(log2, "Private key required, but not provided"));
    }
    {
        SCOPED_TRACE("zero extension only for k-byte inputs");
        // 2^8 * small: the public result of a value whose power is short.
        Bytes in(256, 0);
        in[255] = 2;
        DataBuffer a, b;
        LogNull log;
        ASSERT_TRUE(rsaExptmod(in.data(), 256, kRsaPublic, key, true, a, log));
        EXPECT_EQ(a.getSize() <= 256u, true);
        const unsigned char two = 2;
        ASSERT_TRUE(rsaExptmod(&two, 1, kRsaPublic, key, true, b, log));
        // 2^65537 mod n has its own length; the k-byte input gets it extended to 256.
        EXPECT_EQ(a.getSize(), 256u);
        EXPECT_EQ(hexOf(toBytes(a)).substr(2 * (256 - b.getSize())), hexOf(toBytes(b)));
    }
}

TEST(RsaOps, DecryptLengthFitAndByteOrder)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    LogNull log;
    DataBuffer out;
    bool unused = false;
    EXPECT_TRUE(rsaDecryptAndUnpad(nullptr, 0, nullptr, 0, 0, 0, kRsaPadPkcs15, false, key, kRsaPrivate, true, unused,
                                   out, log));
    EXPECT_EQ(out.getSize(), 0u);
    // A ciphertext is exactly k bytes: the same number without its leading zero bytes (as the
    // 254- and 255-byte forms of a value below 2^2032 are) is refused, as the peers refuse it.
    const Bytes c = testsupport::randomBytes(254, 5);
    Bytes padded(2, 0);
    padded.insert(padded.end(), c.begin(), c.end());
    DataBuffer full;
    ASSERT_TRUE(rsaDecryptAndUnpad(padded.data(), 256, nullptr, 0, 0, 0, kRsaPadPkcs15, true, key, kRsaPrivate, true,
                                   unused, full, log));
    for (uint32_t len : {253u, 254u, 255u, 257u}) {
        SCOPED_TRACE(len);
        Bytes in = len <= 256 ? Bytes(padded.end() - len, padded.end()) : Bytes(len, 0);
        _ovLogger elog;
        DataBuffer pt;
        EXPECT_FALSE(rsaDecryptAndUnpad(in.data(), len, nullptr, 0, 0, 0, kRsaPadPkcs15, true, key, kRsaPrivate, true,
                                        unused, pt, elog));
        EXPECT_TRUE(logHas(elog, "Input length not equal to modulus length"));
        EXPECT_EQ(pt.getSize(), 0u);
    }
    // Little-endian form: each 4-byte group reversed, and accepted back in that form only.
    const Bytes msg = {9, 8, 7};
    DataBuffer le;
    ASSERT_TRUE(rsaEncryptWithPadding(msg.data(), 3, nullptr, 0, kHashSha256, kHashSha256, kRsaPadOaep, key, kRsaPublic,
                                      false, le, log));
    ASSERT_EQ(le.getSize(), 256u);
    DataBuffer pt;
    EXPECT_TRUE(rsaDecryptAndUnpad(le.getData(), 256, nullptr, 0, kHashSha256, kHashSha256, kRsaPadOaep, false, key,
                                   kRsaPrivate, false, unused, pt, log));
    EXPECT_EQ(hexOf(toBytes(pt)), "090807");
    DataBuffer be;
    be.appendBuffer(le);
    be.byteSwap32();
    pt.clear();
    EXPECT_TRUE(rsaDecryptAndUnpad(be.getData(), 256, nullptr, 0, kHashSha256, kHashSha256, kRsaPadOaep, false, key,
                                   kRsaPrivate, true, unused, pt, log));
    EXPECT_EQ(hexOf(toBytes(pt)), "090807");
}

TEST(RsaOps, SigningErrorsAndSslSignature)
{
    NEED_KEY(k, 1024);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const Bytes hash(32, 0xAB);
    {
        _ovLogger log;
        DataBuffer sig;
        EXPECT_FALSE(padAndSignHash(hash.data(), 32, kRsaPadPkcs15, 0, -1, key, kRsaPrivate, true, sig, log));
        EXPECT_TRUE(logHas(log, "No OID available for selected hash algorithm"));
        EXPECT_FALSE(padAndSignHash(hash.data(), 32, 2, kHashSha256, -1, key, kRsaPrivate, true, sig, log));
        EXPECT_TRUE(logHas(log, "Invalid padding selection"));
        EXPECT_FALSE(padAndSignHash(nullptr, 0, 1, kHashSha256, -1, key, kRsaPrivate, true, sig, log));
        EXPECT_TRUE(logHas(log, "Null or empty input"));
    }
    // The TLS form: block type 1 over the bytes as given, as openssl's raw PKCS#1 signing makes it.
    const Bytes data = testsupport::randomBytes(36, 3);
    const fs::path dataFile = writeScratch("ssl.bin", data);
    std::string peer;
    ASSERT_TRUE(openssl("pkeyutl -sign -inkey " + k->pkcs8Pem.string() + " -in " + dataFile.string() +
                            " -pkeyopt rsa_padding_mode:pkcs1",
                        &peer));
    DataBuffer sig;
    LogNull log;
    ASSERT_TRUE(signSslSig(data.data(), 36, key, sig, log));
    EXPECT_EQ(hexOf(toBytes(sig)), hexOf(Bytes(peer.begin(), peer.end())));
    EXPECT_EQ(verifySslSig(sig.getData(), sig.getSize(), data.data(), 36, key, log), VerifyResult::Valid);
    Bytes other = data;
    other[5] ^= 0x10;
    EXPECT_EQ(verifySslSig(sig.getData(), sig.getSize(), other.data(), 36, key, log), VerifyResult::Invalid);
    EXPECT_EQ(verifySslSig(sig.getData(), sig.getSize(), other.data(), 35, key, log), VerifyResult::Invalid);
    DataBuffer content;
    EXPECT_TRUE(unsignSslSig(sig.getData(), sig.getSize(), nullptr, 0, key, 1, 0, content, log));
    EXPECT_EQ(hexOf(toBytes(content)), hexOf(data));
}

TEST(RsaOps, CrtValuesFromPrimesGiveTheSameSignatures)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    Numbers num;
    ASSERT_TRUE(numbersOf(k->pkcs1Der, num));
    rsa_key built;
    ASSERT_TRUE(computeRsaCrtValues(num.p, num.q, num.e.getLowInt(), num.d, num.qInv, built));
    EXPECT_TRUE(built.isPrivate());
    EXPECT_EQ(built.modulus().compare(num.n), 0);
    // The completed key exports what openssl wrote (dP and dQ computed, the rest copied).
    DataBuffer der;
    LogNull log;
    ASSERT_TRUE(built.toRsaPkcs1PrivateKeyDer(der, log));
    EXPECT_EQ(hexOf(toBytes(der)), hexOf(k->pkcs1Der));
    const Bytes hash(32, 0x42);
    DataBuffer a, b;
    ASSERT_TRUE(padAndSignHash(hash.data(), 32, 1, kHashSha256, -1, key, kRsaPrivate, true, a, log));
    ASSERT_TRUE(padAndSignHash(hash.data(), 32, 1, kHashSha256, -1, built, kRsaPrivate, true, b, log));
    EXPECT_EQ(hexOf(toBytes(a)), hexOf(toBytes(b)));
    // Numbers that do not make a key are refused: q for p (p = q), and a d that is not e's inverse.
    rsa_key bad;
    EXPECT_FALSE(computeRsaCrtValues(num.p, num.p, num.e.getLowInt(), num.d, num.qInv, bad));
    EXPECT_FALSE(bad.isPrivate());
    mp_int d2;
    ASSERT_EQ(num.d.addDigit(2, d2), mpOk);
    EXPECT_FALSE(computeRsaCrtValues(num.p, num.q, num.e.getLowInt(), d2, num.qInv, bad));
}

TEST(RsaOps, CachedStateFollowsTheKeyAndServesThreads)
{
    NEED_KEY(k1, 1024);
    NEED_KEY(k2, 2048);
    rsa_key key, other;
    ASSERT_TRUE(loadKey(k1->pkcs8Der, key));
    ASSERT_TRUE(loadKey(k2->pkcs8Der, other));
    const Bytes hash(32, 0x77);
    auto sign = [&](const rsa_key &kk) {
        DataBuffer sig;
        LogNull log;
        EXPECT_TRUE(padAndSignHash(hash.data(), 32, kRsaPadPkcs15, kHashSha256, -1, kk, kRsaPrivate, true, sig, log));
        return hexOf(toBytes(sig));
    };
    const std::string ref1 = sign(key), ref2 = sign(other);
    // More uses than one blinding pair serves, on every path: squared pairs and a renewed one give
    // the same result.
    bothBlindings([&] {
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(sign(key), ref1) << i;
    });
    // New numbers written straight into a used key replace the cached contexts.
    Numbers num;
    ASSERT_TRUE(numbersOf(k2->pkcs1Der, num));
    ASSERT_TRUE(computeRsaCrtValues(num.p, num.q, num.e.getLowInt(), num.d, num.qInv, key));
    EXPECT_EQ(sign(key), ref2);
    // Threads sharing one key.
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; i++)
                if (sign(other) != ref2)
                    mismatches++;
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

namespace {
// Copies of every range just before it was wiped.
std::vector<std::vector<unsigned char>> g_wiped;
void recordWipe(const void *p, size_t n) { g_wiped.emplace_back((const unsigned char *)p, (const unsigned char *)p + n); }
// True when v's digit words were among the wiped bytes.
bool wasWiped(const mp_int &v)
{
    const auto *w = (const unsigned char *)v.digits;
    const size_t n = (size_t)v.used * sizeof(uint32_t);
    for (const auto &range : g_wiped)
        if (range.size() >= n && std::search(range.begin(), range.end(), w, w + n) != range.end())
            return true;
    return false;
}
}  // namespace

TEST(RsaOps, KeyMaterialIsWipedOnRelease)
{
    NEED_KEY(k, 1024);
    auto *key = new rsa_key();
    ASSERT_TRUE(loadKey(k->pkcs8Der, *key));
    // A private operation fills the key's cache (contexts of p and q, blinding pair).
    const Bytes hash(20, 1);
    DataBuffer sig;
    LogNull log;
    ASSERT_TRUE(padAndSignHash(hash.data(), 20, kRsaPadPkcs15, kHashSha1, -1, *key, kRsaPrivate, true, sig, log));
    Numbers num;
    ASSERT_TRUE(numbersOf(k->pkcs1Der, num));
    g_wiped.clear();
    setSecureWipeObserver(recordWipe);
    delete key;
    setSecureWipeObserver(nullptr);
    const mp_int *secrets[] = {&num.d, &num.p, &num.q, &num.dP, &num.dQ, &num.qInv};
    for (size_t i = 0; i < std::size(secrets); i++)
        EXPECT_TRUE(wasWiped(*secrets[i])) << i;
    // Beyond the numbers, the cache's limb arrays were wiped too (p, q and the blinding pair).
    EXPECT_GE(g_wiped.size(), std::size(secrets) + 4);
}

TEST(RsaOps, PssOnModuliOfEightKPlusOneBits)
{
    // modBits - 1 a multiple of 8: the encoded message is a byte shorter than the modulus.
    for (int bits : {1025, 1032}) {
        NEED_KEY(k, bits);
        SCOPED_TRACE(bits);
        rsa_key key;
        ASSERT_TRUE(loadKey(k->pkcs8Der, key));
        const Bytes msg = testsupport::randomBytes(33, (uint32_t)bits);
        const fs::path msgFile = writeScratch("pss8k1.bin", msg);
        const Bytes hash = digest(msg, kHashSha256);
        DataBuffer sig;
        LogNull log;
        ASSERT_TRUE(padAndSignHash(hash.data(), 32, kRsaPadPss, kHashSha256, 32, key, kRsaPrivate, true, sig, log));
        const fs::path sigFile = writeScratch("pss8k1.sig", toBytes(sig));
        EXPECT_TRUE(openssl("dgst -sha256 -verify " + k->spkiPem.string() +
                            " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -signature " + sigFile.string() +
                            " " + msgFile.string()));
        std::string peerSig;
        ASSERT_TRUE(openssl("dgst -sha256 -sign " + k->pkcs8Pem.string() +
                                " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 " + msgFile.string(),
                            &peerSig));
        _ovLogger vlog;
        EXPECT_EQ(verifyRsaPss((const unsigned char *)peerSig.data(), (uint32_t)peerSig.size(), hash.data(), 32,
                               kHashSha256, kHashSha256, key, vlog),
                  VerifyResult::Valid)
            << testsupport::logText(vlog);
    }
}
