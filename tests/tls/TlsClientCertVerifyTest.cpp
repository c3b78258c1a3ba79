// The client's CertificateVerify pieces: the hash chosen from a server's offer, the bytes a
// key signs and the message body around the signature.
#include <gtest/gtest.h>

#include "crypto/hash/HashRegistry.h"
#include "tls/TlsClientCertVerify.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

// A TLS 1.2 request with the given (hash, signature) pairs and no CA names.
TlsCertificateRequest *request(const Bytes &pairs)
{
    TlsCertificateRequest *m = TlsCertificateRequest::createNew();
    _ovLogger log;
    TlsParseContext ctx;
    ctx.minor = tls::kMinorTls12;
    const Bytes body = cat({v8(hx("0140")), v16(pairs), v16({})});
    EXPECT_EQ(m->parse(cur(body), ctx, log), TlsHsStatus::Ok);
    return m;
}

}  // namespace

TEST(TlsClientCertVerify, HashChoicePrefersSha2)
{
    struct Case {
        const char *name;
        Bytes pairs;
        int sigCode;
        bool ok;
        int hashId;
    } cases[] = {
        {"sha256 and sha1 for rsa", hx("0401 0201"), 1, true, kHashSha256},
        {"sha1 listed first", hx("0201 0101 0501"), 1, true, kHashSha384},
        {"only sha1 and md5", hx("0101 0201"), 1, true, kHashSha1},
        // MD5 is never used, even when it is all the server allows.
        {"only md5", hx("0101"), 1, false, kHashSha1},
        {"sha512 before sha1", hx("0201 0601"), 1, true, kHashSha512},
        {"ecdsa pairs for an rsa key", hx("0403 0503"), 1, false, kHashSha1},
        {"ecdsa key", hx("0401 0503"), 3, true, kHashSha384},
        {"nothing offered", {}, 1, false, kHashSha1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsCertificateRequest *m = request(c.pairs);
        _ovLogger log;
        int hashId = -1;
        EXPECT_EQ(m->chooseCertVerifyHash(c.sigCode, hashId, log), c.ok);
        EXPECT_EQ(hashId, c.hashId);
        if (!c.ok) {
            EXPECT_TRUE(has(log, c.pairs.empty() ? "There are no sig and hash algs to choose from.."
                                                 : "No valid hash alg chosen..."));
        }
        m->decRefCount();
    }
}

TEST(TlsClientCertVerify, BodiesAndSignedBytes)
{
    const Bytes sig = fill(70, 0xAB);
    struct Case {
        int keyType;
        int hashId;
        uint32_t minor;
        bool ok;
        Bytes prefix;  // before the 16-bit length (TLS 1.2)
    } cases[] = {
        {kTlsKeyRsa, kHashSha1, tls::kMinorTls12, true, hx("0201")},
        {kTlsKeyRsa, kHashSha256, tls::kMinorTls12, true, hx("0401")},
        {kTlsKeyRsa, kHashSha384, tls::kMinorTls12, true, hx("0501")},
        {kTlsKeyRsa, kHashSha512, tls::kMinorTls12, true, hx("0601")},
        {kTlsKeyRsa, kHashMd5, tls::kMinorTls12, false, {}},
        {kTlsKeyEcdsa, kHashSha256, tls::kMinorTls12, true, hx("0403")},
        {kTlsKeyEcdsa, kHashSha512, tls::kMinorTls12, true, hx("0603")},
        {kTlsKeyEcdsa, kHashSha1, tls::kMinorTls12, false, {}},
        {kTlsKeyDsa, kHashSha256, tls::kMinorTls12, false, {}},
        {kTlsKeyRsa, kHashSslShaMd5, 1, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyType << "/" << c.hashId << "/" << c.minor);
        DataBuffer body;
        body.append(sig.data(), static_cast<uint32_t>(sig.size()));
        _ovLogger log;
        ASSERT_EQ(sigToCertVerifyMsg(c.keyType, c.hashId, c.minor, body, log), c.ok);
        if (!c.ok)
            continue;
        DataBuffer msg;
        ASSERT_TRUE(buildCertVerifyMessage(c.minor, body, msg));
        // Either way the message is 0x0F, a 24-bit length, then [hash, sig] and a 16-bit length.
        EXPECT_EQ(bytesOf(msg), hsMsg(tls::kHsCertificateVerify, cat({c.prefix, v16(sig)})));
    }

    // What an RSA key signs: the DigestInfo in TLS 1.2, the bare hash before it; ECDSA always
    // the hash.
    const Bytes digest = fill(32, 0x5C);
    DataBuffer out;
    _ovLogger log;
    ASSERT_TRUE(buildCertVerifyDataToSign(kTlsKeyRsa, tls::kMinorTls12, digest.data(), 32, kHashSha256, out, log));
    EXPECT_EQ(bytesOf(out), cat({hx("3031300d060960864801650304020105000420"), digest}));
    ASSERT_TRUE(buildCertVerifyDataToSign(kTlsKeyRsa, 2, digest.data(), 32, kHashSha256, out, log));
    EXPECT_EQ(bytesOf(out), digest);
    ASSERT_TRUE(buildCertVerifyDataToSign(kTlsKeyEcdsa, tls::kMinorTls12, digest.data(), 32, kHashSha256, out, log));
    EXPECT_EQ(bytesOf(out), digest);
    EXPECT_FALSE(buildCertVerifyDataToSign(kTlsKeyEd25519, tls::kMinorTls12, digest.data(), 32, kHashSha256, out, log));
    EXPECT_TRUE(has(log, "Not a supported private key type."));
}
