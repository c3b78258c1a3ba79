// Password-based encryption: openssl pkcs8 files (PBES2 with AES-256-CBC and HMAC-SHA256,
// PBES1 with MD5 and DES) decrypt to the same PrivateKeyInfo; the MD5 triple-DES scheme and
// the in-memory AES calls against python3 models; PBES2 round trips including the key wrap.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "crypto/cipher/Pbe.h"
#include "crypto/cipher/_ovSymSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace cipher;

namespace {

struct Bytes : DataBuffer {
    explicit Bytes(const std::string &raw) { append(raw.data(), (uint32_t)raw.size()); }
};
std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

// Prints the fields of an EncryptedPrivateKeyInfo: scheme, salt, iterations, IV, data.
const char *const kDerFields = R"PY(
import sys
def tlv(b, i):
    t = b[i]; n = b[i + 1]; i += 2
    if n & 0x80:
        k = n & 0x7f; n = int.from_bytes(b[i:i + k], 'big'); i += k
    return t, b[i:i + n], i + n
def seq(b):
    out, i = [], 0
    while i < len(b):
        t, v, i = tlv(b, i); out.append((t, v))
    return out
b = bytes.fromhex(sys.stdin.read().strip())
alg, data = seq(tlv(b, 0)[1])
oid, params = seq(alg[1])
if oid[1].hex() == '2a864886f70d01050d':  # PBES2
    kdf, enc = seq(params[1])
    kp = seq(seq(kdf[1])[1][1])
    print('pbes2', kp[0][1].hex(), int.from_bytes(kp[1][1], 'big'), seq(enc[1])[1][1].hex(), data[1].hex())
else:
    p = seq(params[1])
    print('pbes1', p[0][1].hex(), int.from_bytes(p[1][1], 'big'), '-', data[1].hex())
)PY";

}  // namespace

TEST(Pbe, OpensslPkcs8FilesDecryptToThePrivateKeyInfo)
{
    if (!testsupport::haveProgram("openssl") || !pypeer::available())
        GTEST_SKIP() << "openssl or python3 is not available";
    testsupport::TempDir dir;
    const std::string key = (dir.path() / "key.der").string();
    ASSERT_EQ(testsupport::runCommand("openssl genpkey -algorithm ed25519 -outform DER -out '" + key + "'").exitCode,
              0);
    const auto plainKey = testsupport::readFileBytes(key);
    struct Case {
        const char *options;
        const char *scheme;
    } cases[] = {
        {"-v2 aes-256-cbc -v2prf hmacWithSHA256", "pbes2"},
        {"-v1 PBE-MD5-DES -provider legacy -provider default", "pbes1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string enc = (dir.path() / "enc.der").string();
        auto r = testsupport::runCommand("openssl pkcs8 -topk8 -inform DER -outform DER -in '" + key + "' -out '" +
                                         enc + "' -passout pass:s3cret " + c.options);
        ASSERT_EQ(r.exitCode, 0);
        const auto der = testsupport::readFileBytes(enc);
        bool ok = false;
        auto lines = pypeer::runLines(kDerFields, testsupport::toHex(der.data(), der.size()), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(lines.size(), 1u);
        std::istringstream in(lines[0]);
        std::string scheme, salt, iv, data;
        uint32_t iterations = 0;
        in >> scheme >> salt >> iterations >> iv >> data;
        ASSERT_EQ(scheme, c.scheme);
        _ovLogger log;
        DataBuffer out;
        if (scheme == "pbes2")
            ASSERT_TRUE(pbes2Decrypt("s3cret", "sha256", kAlgAes, 256, 256, Bytes(pypeer::fromHex(salt)), iterations,
                                     Bytes(pypeer::fromHex(iv)), Bytes(pypeer::fromHex(data)), out, log));
        else
            ASSERT_TRUE(pbes1Decrypt("s3cret", "md5", kAlgDes, 56, Bytes(pypeer::fromHex(salt)), iterations,
                                     Bytes(pypeer::fromHex(data)), out, log));
        EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()),
                  testsupport::toHex(plainKey.data(), plainKey.size()));
    }
}

TEST(Pbe, Pbes2RoundTripsKeyWrapAndMessages)
{
    _ovLogger log;
    Bytes salt("saltsalt"), iv("0123456789abcdef"), plain("a private key, more or less");
    DataBuffer enc, dec;
    ASSERT_TRUE(pbes2Encrypt("pw", "sha1", kAlgAes, 256, 256, salt, 2048, iv, plain, enc, log));
    EXPECT_EQ(enc.getSize(), 32u);
    ASSERT_TRUE(pbes2Decrypt("pw", "sha1", kAlgAes, 256, 256, salt, 2048, iv, enc, dec, log));
    EXPECT_EQ(str(dec), str(plain));
    // 333: an RFC 3394 wrap under the derived key.
    Bytes keyData("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(pbes2Encrypt("pw", "sha256", kPbes2AesKeyWrap, 128, 0, salt, 10, iv, keyData, enc, log));
    EXPECT_EQ(enc.getSize(), 40u);
    ASSERT_TRUE(pbes2Decrypt("pw", "sha256", kPbes2AesKeyWrap, 128, 0, salt, 10, iv, enc, dec, log));
    EXPECT_EQ(str(dec), str(keyData));
    EXPECT_FALSE(pbes2Decrypt("px", "sha256", kPbes2AesKeyWrap, 128, 0, salt, 10, iv, enc, dec, log));

    EXPECT_FALSE(pbes2Decrypt("pw", "sha1", 11, 128, 0, salt, 1, iv, enc, dec, log));
    EXPECT_FALSE(pbes2Encrypt("pw", "sha1", 11, 128, 0, salt, 1, iv, plain, enc, log));
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("Encryption algorithm ID is invalid for PBES2 decrypt"), std::string::npos);
    EXPECT_NE(text.find("Encryption algorithm ID is invalid for PBES2 encrypt"), std::string::npos);

    // PBES1 with any cipher number other than DES takes RC2 and says so.
    _ovLogger rc2;
    pbes1Decrypt("pw", "md5", kAlgAes, 64, salt, 1, enc, dec, rc2);
    EXPECT_NE(testsupport::logText(rc2).find(
                  "Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2."),
              std::string::npos);
}

TEST(Pbe, Md5TripleDesSchemeAndAesDataAgainstModels)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    const char *script = R"PY(
import sys, hashlib, base64, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, modes, algorithms
from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
def pkcs7(b, n): p = n - len(b) % n; return b + bytes([p]) * p
for line in sys.stdin:
    f = line.split()
    if f[0] == 'md5des':
        pw, salt, it, msg = f[1].encode(), bytes.fromhex(f[2]), int(f[3]), bytes.fromhex(f[4])
        halves = [salt[:4], salt[4:]]
        if halves[0] == halves[1]: halves[0] = halves[0][::-1]
        dk = b''
        for h in halves:
            d = h
            for _ in range(it): d = hashlib.md5(d + pw).digest()
            dk += d
        e = Cipher(TripleDES(dk[:24]), modes.CBC(dk[24:])).encryptor()
        print((e.update(pkcs7(msg, 8)) + e.finalize()).hex())
    else:
        msg = bytes.fromhex(f[2])
        if f[0] == 'aespw':
            pw = f[1].encode(); key = hashlib.md5(pw).digest() + hashlib.md5(base64.b64encode(pw)).digest()
        else:
            key = bytes.fromhex(f[1])
        e = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).encryptor()
        print((e.update(pkcs7(msg, 16)) + e.finalize()).hex())
)PY";
    const std::string msg = "triple DES with an MD5 key", salts[] = {"0102030405060708", "a1b2c3d4a1b2c3d4"};
    std::string input;
    for (const std::string &salt : salts)
        input += "md5des pass " + salt + " 7 " + pypeer::toHex(msg) + "\n";
    const std::string aesKey(32, '\x42');
    input += "aes " + pypeer::toHex(aesKey) + " 41\n";
    input += "aespw hunter2 " + pypeer::toHex(msg) + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 4u);
    _ovLogger log;
    DataBuffer out, back;
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(salts[i]);
        Bytes salt(pypeer::fromHex(salts[i]));
        ASSERT_TRUE(PBEWithMD5AndTripleDES_decrypt(true, "pass", salt, 7, Bytes(msg), out, log));
        EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), lines[i]);
        ASSERT_TRUE(PBEWithMD5AndTripleDES_decrypt(false, "pass", salt, 7, out, back, log));
        EXPECT_EQ(str(back), msg);
    }
    EXPECT_FALSE(PBEWithMD5AndTripleDES_decrypt(false, "pass", Bytes(std::string(16, 's')), 7, out, back, log));
    EXPECT_NE(testsupport::logText(log).find("Salt must be 8 bytes."), std::string::npos);

    Bytes key(aesKey);
    ASSERT_TRUE(aesEncryptData(256, nullptr, key, (const unsigned char *)"A", 1, out, log));
    EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), lines[2]);
    ASSERT_TRUE(aesDecryptData(256, nullptr, key, out.getData(), out.getSize(), back, log));
    EXPECT_EQ(str(back), "A");
    DataBuffer none;
    ASSERT_TRUE(
        aesEncryptData(256, "hunter2", none, (const unsigned char *)msg.data(), (uint32_t)msg.size(), out, log));
    EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), lines[3]);
    EXPECT_TRUE(aesEncryptData(256, nullptr, key, nullptr, 0, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(aesDecryptData(256, nullptr, key, nullptr, 16, out, log));
}
