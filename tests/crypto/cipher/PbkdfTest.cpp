// PBKDF2 and PBKDF1 against python3's hashlib on random inputs, the openssl kdf command, and
// every Wycheproof pbkdf2 vector for the digests the registry has.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/cipher/Pbkdf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

// A buffer holding the given bytes, usable as a temporary argument.
struct Bytes : DataBuffer {
    explicit Bytes(const std::string &raw) { append(raw.data(), (uint32_t)raw.size()); }
};

std::string hexOf(const DataBuffer &db) { return testsupport::toHex(db.getData(), db.getSize()); }

}  // namespace

TEST(Pbkdf, Rfc6070VectorsAndEmptyOutputFirst)
{
    LogNull log;
    DataBuffer out;
    Bytes salt("saltSALTsaltSALTsaltSALTsaltSALTsalt");
    out.appendStr("stale");
    ASSERT_TRUE(pbkdf2("passwordPASSWORDpassword", "sha1", salt, 4096, 25, out, log));
    EXPECT_EQ(hexOf(out), "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    ASSERT_TRUE(pbkdf2("password", "sha-256", Bytes("salt"), 1, 32, out, log));
    EXPECT_EQ(hexOf(out), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    // Iteration count 0 computes one HMAC per block, as 1 does.
    DataBuffer zero;
    ASSERT_TRUE(pbkdf2("password", "sha256", Bytes("salt"), 0, 32, zero, log));
    EXPECT_TRUE(zero.equals(out));
}

TEST(Pbkdf, AgreesWithHashlibOnRandomInputsForEveryDigest)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    const char *script = R"PY(
import sys, hashlib
for line in sys.stdin:
    kind, h, p, s, it, n = line.split()
    p = bytes.fromhex(p) if p != '-' else b''
    s = bytes.fromhex(s) if s != '-' else b''
    it, n = int(it), int(n)
    if kind == '2':
        print(hashlib.pbkdf2_hmac(h, p, s, max(it, 1), n).hex())
    else:
        t = hashlib.new(h, p + s).digest()
        for _ in range(it - 1): t = hashlib.new(h, t).digest()
        print(t[:n].hex())
)PY";
    struct Case {
        std::string kind, hash, pass, salt;
        uint32_t iterations, keyLen;
    };
    std::vector<Case> cases;
    const char *hashes[] = {"sha1", "sha256", "sha384", "sha512", "md5"};
    for (uint32_t i = 0; i < 40; i++) {
        auto p = testsupport::randomBytes(i % 3 == 0 ? 0 : 1 + (i * 29) % 150, i);  // beyond a block: hashed key
        auto s = testsupport::randomBytes((i * 7) % 40, 1000 + i);
        std::replace(p.begin(), p.end(), (unsigned char)0, (unsigned char)1);  // strings end at NUL
        cases.push_back({i % 4 == 3 ? "1" : "2", hashes[i % 5], std::string(p.begin(), p.end()),
                         std::string(s.begin(), s.end()), 1 + (i * 13) % 70, 1 + (i * 17) % 140});
    }
    std::string input;
    for (const Case &c : cases)
        input += c.kind + " " + c.hash + " " + (c.pass.empty() ? "-" : pypeer::toHex(c.pass)) + " " +
                 (c.salt.empty() ? "-" : pypeer::toHex(c.salt)) + " " + std::to_string(c.iterations) + " " +
                 std::to_string(c.keyLen) + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    LogNull log;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " pbkdf" + c.kind + " " + c.hash);
        DataBuffer out;
        if (c.kind == "2")
            ASSERT_TRUE(pbkdf2(c.pass.c_str(), c.hash.c_str(), Bytes(c.salt), c.iterations, c.keyLen, out, log));
        else
            ASSERT_TRUE(pbkdf1(c.pass.c_str(), c.hash.c_str(), Bytes(c.salt), c.iterations, c.keyLen, out));
        EXPECT_EQ(hexOf(out), lines[i]);
    }
}

TEST(Pbkdf, AgreesWithOpensslKdf)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not available";
    LogNull log;
    for (const char *digest : {"SHA1", "SHA256", "SHA512"}) {
        SCOPED_TRACE(digest);
        auto r = testsupport::runCommand(
            std::string("openssl kdf -keylen 70 -kdfopt digest:") + digest +
            " -kdfopt pass:correct-horse -kdfopt hexsalt:00ff10203040 -kdfopt iter:1000 PBKDF2");
        ASSERT_EQ(r.exitCode, 0);
        std::string want;
        for (char ch : r.out)
            if (isxdigit((unsigned char)ch))
                want += (char)tolower((unsigned char)ch);
        DataBuffer out;
        ASSERT_TRUE(pbkdf2("correct-horse", digest, Bytes(pypeer::fromHex("00ff10203040")), 1000, 70, out, log));
        EXPECT_EQ(hexOf(out), want);
    }
}

TEST(Pbkdf, WycheproofVectors)
{
    const auto dir = testsupport::testdataDir() / "wycheproof";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "test vectors not found at ../shared/testdata/wycheproof";
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    // SHA-224 has no id in the hash registry, so its file does not apply.
    const char *script = R"PY(
import sys, json
for path in sys.stdin.read().split():
    name = path.rsplit('/', 1)[1].split('_')[1][4:]
    for g in json.load(open(path))['testGroups']:
        for t in g['tests']:
            print(name, t['tcId'], t['password'] or '-', t['salt'] or '-', t['iterationCount'], t['dkLen'], t['dk'])
)PY";
    std::string input;
    for (const char *h : {"sha1", "sha256", "sha384", "sha512"})
        input += (dir / (std::string("pbkdf2_hmac") + h + "_test.json")).string() + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(lines.size(), 200u);
    LogNull log;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string hash, id, pass, salt, dk;
        uint32_t iterations, keyLen;
        in >> hash >> id >> pass >> salt >> iterations >> keyLen >> dk;
        SCOPED_TRACE(hash + " tcId " + id);
        DataBuffer out;
        ASSERT_TRUE(Pbkdf2_bin(Bytes(pass == "-" ? "" : pypeer::fromHex(pass)), hash.c_str(),
                               Bytes(salt == "-" ? "" : pypeer::fromHex(salt)), iterations, keyLen, out, log));
        EXPECT_EQ(hexOf(out), dk);
    }
}
