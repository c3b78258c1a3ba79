// bcrypt_pbkdf on a real passphrase-protected key: ssh-keygen writes an ed25519 key with 16
// KDF rounds; the derived 48 bytes (AES-256-CTR key and IV through the cipher framework)
// must decrypt its private section so that the two check integers agree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crypto/cipher/Bcrypt.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/TestSupport.h"

namespace {

// Reads the length-prefixed fields of the key blob; every length is checked first.
struct BlobReader {
    const DataBuffer &b;
    uint32_t at = 0;
    bool ok = true;
    uint32_t u32()
    {
        if (!ok || b.getSize() - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = load32be(b.getData() + at);
        at += 4;
        return v;
    }
    std::string str()
    {
        const uint32_t n = u32();
        if (!ok || b.getSize() - at < n) {
            ok = false;
            return {};
        }
        std::string s((const char *)b.getData() + at, n);
        at += n;
        return s;
    }
};

}  // namespace

TEST(BcryptSshKey, SshKeygenKeyDecryptsWithTheDerivedKey)
{
    if (!testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "ssh-keygen is not available";
    testsupport::TempDir dir;
    const auto path = dir.path() / "id";
    auto r = testsupport::runCommand("ssh-keygen -q -t ed25519 -N pw -a 16 -C test -f '" + path.string() + "'");
    ASSERT_EQ(r.exitCode, 0);
    const auto file = testsupport::readFileBytes(path);
    std::string text(file.begin(), file.end()), body;
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----", end = "-----END OPENSSH PRIVATE KEY-----";
    const size_t a = text.find(begin), z = text.find(end);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    for (char ch : text.substr(a + begin.size(), z - a - begin.size()))
        if (!isspace((unsigned char)ch))
            body += ch;
    DataBuffer blob;
    ASSERT_TRUE(blob.appendEncoded(body.c_str(), "base64"));
    const char magic[] = "openssh-key-v1";
    ASSERT_TRUE(blob.beginsWith(magic, sizeof magic));  // including its NUL
    BlobReader rd{blob, sizeof magic};
    EXPECT_EQ(rd.str(), "aes256-ctr");
    EXPECT_EQ(rd.str(), "bcrypt");
    DataBuffer options;
    const std::string opt = rd.str();
    options.append(opt.data(), (uint32_t)opt.size());
    ASSERT_EQ(rd.u32(), 1u);
    rd.str();  // public key
    const std::string priv = rd.str();
    ASSERT_TRUE(rd.ok);
    BlobReader ord{options};
    const std::string salt = ord.str();
    const uint32_t rounds = ord.u32();
    ASSERT_TRUE(ord.ok);
    EXPECT_EQ(rounds, 16u);

    LogNull log;
    _ovBcrypt bc;
    DataBuffer derived;
    ASSERT_TRUE(bcryptPbkdf(bc, (const unsigned char *)"pw", 2, (const unsigned char *)salt.data(), salt.size(), rounds,
                            48, derived, log));
    ASSERT_EQ(derived.getSize(), 48u);
    std::unique_ptr<_ovCrypt> aes(_ovCrypt::createCipher(cipher::kAlgAes));
    ASSERT_TRUE(aes);
    _ovSymSettings s;
    s.m_cipherMode = cipher::kModeCtr;
    s.setKeyLength(256, cipher::kAlgAes);
    s.setSecretKey(derived.getData(), 32);
    s.setIv(derived.getData() + 32, 16);
    DataBuffer in, plain;
    in.append(priv.data(), (uint32_t)priv.size());
    ASSERT_TRUE(aes->decryptAll(s, in, plain, log));
    ASSERT_GE(plain.getSize(), 8u);
    EXPECT_EQ(load32be(plain.getData()), load32be(plain.getData() + 4)) << "check integers differ";
    // A wrong passphrase gives different check integers.
    ASSERT_TRUE(bcryptPbkdf(bc, (const unsigned char *)"px", 2, (const unsigned char *)salt.data(), salt.size(), rounds,
                            48, derived, log));
    _ovSymSettings w;
    w.m_cipherMode = cipher::kModeCtr;
    w.setKeyLength(256, cipher::kAlgAes);
    w.setSecretKey(derived.getData(), 32);
    w.setIv(derived.getData() + 32, 16);
    DataBuffer wrong;
    ASSERT_TRUE(aes->decryptAll(w, in, wrong, log));
    EXPECT_NE(load32be(wrong.getData()), load32be(wrong.getData() + 4));
}
