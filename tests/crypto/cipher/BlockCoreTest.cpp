// Known-answer vectors of the block cipher cores (Blowfish, DES, triple DES, Twofish, RC2)
// and bcrypt_pbkdf against python3's bcrypt module on random inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/cipher/Bcrypt.h"
#include "crypto/cipher/BlowfishCore.h"
#include "crypto/cipher/DesCore.h"
#include "crypto/cipher/Rc2Core.h"
#include "crypto/cipher/TwofishCore.h"
#include "crypto/hash/DigestCommon.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {
const unsigned char *u(const std::string &s) { return (const unsigned char *)s.data(); }
std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }
}  // namespace

TEST(BlockCores, BlowfishVectorsAndInverse)
{
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const std::string key = pypeer::fromHex(c.key), plain = pypeer::fromHex(c.plain);
        BlowfishState bf;
        bf.setKey(u(key), key.size());
        uint32_t l = load32be(u(plain)), r = load32be(u(plain) + 4);
        bf.encrypt(l, r);
        unsigned char out[8];
        store32be(out, l);
        store32be(out + 4, r);
        EXPECT_EQ(hex(out, 8), c.cipher);
        bf.decrypt(l, r);
        store32be(out, l);
        store32be(out + 4, r);
        EXPECT_EQ(hex(out, 8), c.plain);
    }
    EXPECT_EQ(blowfishInitialP()[0], 0x243f6a88u);
    EXPECT_EQ(blowfishInitialS()[1023], 0x3ac372e6u);
}

TEST(BlockCores, DesAndTripleDesVectors)
{
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const std::string key = pypeer::fromHex(c.key), plain = pypeer::fromHex(c.plain);
        DesSchedule enc, dec;
        enc.set(u(key));
        dec.setReversed(enc);
        unsigned char out[8], back[8];
        desCryptBlock(enc, u(plain), out);
        EXPECT_EQ(hex(out, 8), c.cipher);
        desCryptBlock(dec, out, back);
        EXPECT_EQ(hex(back, 8), c.plain);
        // Triple DES with three equal keys is single DES.
        des3CryptBlock(enc, dec, enc, u(plain), out);
        EXPECT_EQ(hex(out, 8), c.cipher);
    }
}

TEST(BlockCores, TwofishVectorsForEachKeySize)
{
    struct Case {
        const char *key, *cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "37527be0052334b89f0cfccae87cfa20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const std::string key = pypeer::fromHex(c.key);
        TwofishSchedule tf;
        tf.set(u(key), key.size());
        unsigned char zero[16] = {}, out[16], back[16];
        tf.encrypt(zero, out);
        EXPECT_EQ(hex(out, 16), c.cipher);
        tf.decrypt(out, back);
        EXPECT_EQ(hex(back, 16), hex(zero, 16));
    }
}

TEST(BlockCores, Rc2VectorsWithEffectiveKeyLengths)
{
    struct Case {
        const char *key;
        uint32_t bits;
        const char *plain, *cipher;
    } cases[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " bits " + std::to_string(c.bits));
        const std::string key = pypeer::fromHex(c.key), plain = pypeer::fromHex(c.plain);
        Rc2Schedule rc2;
        rc2.set(u(key), key.size(), c.bits);
        unsigned char out[8], back[8];
        rc2.encrypt(u(plain), out);
        EXPECT_EQ(hex(out, 8), c.cipher);
        rc2.decrypt(out, back);
        EXPECT_EQ(hex(back, 8), c.plain);
    }
}

TEST(Bcrypt, AgreesWithPeerAndRefusesBadParameters)
{
    LogNull log;
    _ovBcrypt bc;
    DataBuffer out;
    const std::string pw = "password", salt = "salt";
    struct Refusal {
        size_t passLen, saltLen;
        uint32_t rounds;
        size_t keyLen;
    } refusals[] = {{8, 4, 0, 32}, {0, 4, 1, 32}, {8, 0, 1, 32}, {8, 4, 1, 0}, {8, 4, 1, 1025}};
    for (const Refusal &r : refusals) {
        out.appendStr("old");
        EXPECT_FALSE(bcryptPbkdf(bc, u(pw), r.passLen, u(salt), r.saltLen, r.rounds, r.keyLen, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }
    ASSERT_TRUE(bcryptPbkdf(bc, u(pw), 8, u(salt), 4, 1, 1024, out, log));
    EXPECT_EQ(out.getSize(), 1024u);

    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    const char *script = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
try:
    import bcrypt
except ImportError:
    # The distribution's package when python3 on PATH is another installation.
    sys.path.append('/usr/lib/python3/dist-packages')
    try:
        import bcrypt
    except ImportError:
        print('missing'); sys.exit(0)
for line in sys.stdin:
    p, s, r, n = line.split()
    print(bcrypt.kdf(password=bytes.fromhex(p), salt=bytes.fromhex(s), desired_key_bytes=int(n), rounds=int(r)).hex())
)PY";
    struct Case {
        std::vector<unsigned char> pass, salt;
        uint32_t rounds;
        size_t keyLen;
    };
    std::vector<Case> cases;
    const size_t lens[] = {1, 31, 32, 33, 48, 64, 65, 100};
    for (uint32_t i = 0; i < 8; i++)
        cases.push_back({testsupport::randomBytes(1 + i * 9 % 70, i), testsupport::randomBytes(1 + i * 5 % 40, 50 + i),
                         1 + i % 3, lens[i]});
    std::string input;
    for (const Case &c : cases)
        input += hex(c.pass.data(), c.pass.size()) + " " + hex(c.salt.data(), c.salt.size()) + " " +
                 std::to_string(c.rounds) + " " + std::to_string(c.keyLen) + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    if (!lines.empty() && lines[0] == "missing")
        GTEST_SKIP() << "python3 bcrypt module missing (Debian package python3-bcrypt)";
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Case &c = cases[i];
        ASSERT_TRUE(
            bcryptPbkdf(bc, c.pass.data(), c.pass.size(), c.salt.data(), c.salt.size(), c.rounds, c.keyLen, out, log));
        EXPECT_EQ(hex(out.getData(), out.getSize()), lines[i]);
    }
}
