// OpenSSH (openssh-key-v1) and PuTTY (.ppk v2/v3) private keys written by ssh-keygen and
// puttygen from one openssl key: every cipher, KDF and format version loads the same key (the
// DER openssl writes for it), and a wrong password or damaged file fails at the check that is
// meant to notice it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/PuttyKey.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runCommand;

const std::string kOpenssl = "OPENSSL_CONF=/dev/null openssl";

std::string readText(const fs::path &p)
{
    const std::vector<unsigned char> b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

// The bytes of the first PEM-armoured block of a text.
struct PemBytes : DataBuffer {
    explicit PemBytes(const std::string &pem)
    {
        const size_t a = pem.find('\n', pem.find("-----BEGIN")) + 1;
        const std::string body = pem.substr(a, pem.find("-----END") - a);
        ContentCoding::decodeBase64ToDb(body.data(), (uint32_t)body.size(), *this);
    }
};

// The key's own private form (PKCS#1, DSA, SEC 1); PKCS#8 for Ed25519, which has none.
std::vector<unsigned char> traditionalDer(_ovPublicKey &key)
{
    LogNull log;
    DataBuffer der;
    if (!key.toPrivKeyDer(!key.isEd25519(), der, log))
        return {};
    return std::vector<unsigned char>(der.getData(), der.getData() + der.getSize());
}

// One key made by openssl, with its traditional DER, in a folder of its own.
struct SourceKey {
    const char *name;
    bool everyForm;      // false: a few ciphers and versions, since decryption does not depend on the key type
    std::string genCmd;  // writes <dir>/src.pem
    std::string derCmd;  // traditional DER of src.pem on standard output
};

std::vector<SourceKey> sourceKeys()
{
    return {
        {"rsa", true, kOpenssl + " genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out src.pem",
         kOpenssl + " rsa -in src.pem -traditional -outform DER"},
        {"dsa", false, kOpenssl + " dsaparam -genkey -out src.pem 1024", kOpenssl + " dsa -in src.pem -outform DER"},
        {"ecdsa-p256", false, kOpenssl + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out src.pem",
         kOpenssl + " ec -in src.pem -outform DER"},
        {"ecdsa-p384", false, kOpenssl + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out src.pem",
         kOpenssl + " ec -in src.pem -outform DER"},
        // ssh-keygen reads no Ed25519 PEM: it makes the key, python gives its PKCS#8.
        {"ed25519", false, "ssh-keygen -q -t ed25519 -N '' -f src.pem",
         "/usr/bin/python3 -c 'import sys; from cryptography.hazmat.primitives import serialization as s; "
         "k = s.load_ssh_private_key(open(\"src.pem\", \"rb\").read(), None); "
         "sys.stdout.buffer.write(k.private_bytes(s.Encoding.DER, s.PrivateFormat.PKCS8, s.NoEncryption()))'"},
    };
}

struct Prepared {
    testsupport::TempDir dir;
    std::vector<unsigned char> der;
    bool ok = false;
};

bool prepare(const SourceKey &k, Prepared &p)
{
    const std::string cd = "cd " + p.dir.path().string() + " && ";
    if (runCommand(cd + k.genCmd + " 2>/dev/null").exitCode != 0)
        return false;
    testsupport::CommandResult der = runCommand(cd + k.derCmd + " 2>/dev/null");
    if (der.exitCode != 0 || der.out.empty())
        return false;
    // The peer's DER through our own writer: SEC 1 output differs in optional fields (the
    // public point), so equal numbers are compared, not the peer's layout.
    DataBuffer bytes;
    bytes.append(der.out.data(), (uint32_t)der.out.size());
    LogNull log;
    _ovPublicKey key;
    if (!key.loadAnyDer(bytes, log))
        return false;
    p.der = traditionalDer(key);
    p.ok = !p.der.empty();
    return p.ok;
}

}  // namespace

TEST(OpenSshKeyV1, EveryCipherLoadsTheKeyAndAWrongPasswordOrDamageIsCaught)
{
    if (!testsupport::haveProgram("ssh-keygen") || !testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "ssh-keygen or openssl is not installed";
    const char *ciphers[] = {"aes256-ctr", "aes128-ctr", "aes192-ctr", "aes256-cbc", "aes128-cbc", "aes192-cbc",
                             "3des-cbc", "aes128-gcm@openssh.com", "aes256-gcm@openssh.com",
                             "chacha20-poly1305@openssh.com"};
    const char *kFewCiphers = "aes256-ctr aes256-cbc aes128-gcm@openssh.com chacha20-poly1305@openssh.com";
    for (const SourceKey &k : sourceKeys()) {
        SCOPED_TRACE(k.name);
        Prepared p;
        ASSERT_TRUE(prepare(k, p));
        const std::string dir = p.dir.path().string();
        // Unencrypted first.
        ASSERT_EQ(runCommand("cd " + dir + " && cp src.pem plain && chmod 600 plain && ssh-keygen -q -p -f plain -N '' "
                             "-P '' >/dev/null 2>&1")
                      .exitCode,
                  0);
        {
            LogNull log;
            _ovPublicKey key;
            EXPECT_TRUE(loadOpenSshKeyV1(key, PemBytes(readText(p.dir.path() / "plain")), "", log));
            EXPECT_EQ(traditionalDer(key), p.der);
        }
        for (const char *cipher : ciphers) {
            if (!k.everyForm && !std::strstr(kFewCiphers, cipher))
                continue;
            SCOPED_TRACE(cipher);
            const std::string cmd = "cd " + dir + " && cp src.pem enc && chmod 600 enc && ssh-keygen -q -p -f enc -a 2 "
                                    "-N 'pass phrase' -P '' -Z " + cipher + " >/dev/null 2>&1";
            ASSERT_EQ(runCommand(cmd).exitCode, 0);
            const PemBytes bytes(readText(p.dir.path() / "enc"));
            {
                _ovLogger log;
                _ovPublicKey key;
                EXPECT_TRUE(loadOpenSshKeyV1(key, bytes, "pass phrase", log)) << testsupport::logText(log);
                EXPECT_EQ(traditionalDer(key), p.der);
            }
            const bool aead = std::strstr(cipher, "gcm") || std::strstr(cipher, "chacha");
            {
                _ovLogger log;
                _ovPublicKey key;
                EXPECT_FALSE(loadOpenSshKeyV1(key, bytes, "wrong", log));
                EXPECT_TRUE(key.isEmpty());
                const std::string text = testsupport::logText(log);
                EXPECT_NE(text.find(aead ? "Authentication tag mismatch" : "checkint's are not equal."),
                          std::string::npos);
            }
            if (aead) {
                // A flipped byte in the private section (the 40th byte from the end lies inside
                // it, before the tag) is refused by the tag, not parsed.
                DataBuffer damaged;
                damaged.appendBuffer(bytes);
                damaged.getData()[damaged.getSize() - 40] ^= 1;
                _ovLogger log;
                _ovPublicKey key;
                EXPECT_FALSE(loadOpenSshKeyV1(key, damaged, "pass phrase", log));
                EXPECT_NE(testsupport::logText(log).find("Authentication tag mismatch"), std::string::npos);
            }
        }
    }
}

TEST(OpenSshKeyV1, LayoutFaultsFailWithTheirMessages)
{
    struct Case {
        const char *why;
        std::string bytes;
        const char *message;
    };
    auto str = [](const std::string &s) {
        std::string out(4, '\0');
        out[0] = char(s.size() >> 24), out[1] = char(s.size() >> 16), out[2] = char(s.size() >> 8),
        out[3] = char(s.size());
        return out + s;
    };
    const std::string magic("openssh-key-v1\0", 15);
    const std::string one("\0\0\0\1", 4);
    const std::string pub = str(str("ssh-rsa") + str("x"));
    const Case cases[] = {
        {"only the magic", magic, "Key must begin with 'openssh-key-v1'"},
        {"wrong magic", "openssh-key-v2" + std::string(1, '\0') + str("none"), "Key must begin with 'openssh-key-v1'"},
        {"cut cipher name", magic + std::string("\0\0\0\x10no", 6), "no cipher name"},
        {"unknown kdf", magic + str("none") + str("scrypt") + str("") + one + pub + str("12345678"),
         "Unknown kdf name."},
        {"unknown cipher", magic + str("rot13") + str("bcrypt") + str(str("saltsalt") + one) + one + pub + str("x"),
         "Unrecognized openssh cipher name"},
        {"public key count past the end", magic + str("none") + str("none") + str("") + std::string("\0\0\0\5", 4) +
                                               pub,
         "error parsing public key"},
        {"bcrypt rounds over the bound", magic + str("aes256-ctr") + str("bcrypt") +
                                             str(str("saltsalt") + std::string("\0\x01\0\0", 4)) + one + pub +
                                             str(std::string(32, 'x')),
         "bcrypt rounds out of range."},
        {"unequal check integers", magic + str("none") + str("none") + str("") + one + pub +
                                       str(std::string("\0\0\0\1\0\0\0\2", 8) + str("ssh-rsa")),
         "checkint's are not equal."},
        {"check integers missing", magic + str("none") + str("none") + str("") + one + pub + str("12345678"),
         "checkints not present."},
        // A negative modulus is refused after the later numbers were read (nothing of them may leak).
        {"negative modulus", magic + str("none") + str("none") + str("") + one + pub +
                                 str(std::string("\0\0\0\1\0\0\0\1", 8) + str("ssh-rsa") + str("\x80\x01") +
                                     str("\x01\x00\x01") + str("\x05") + str("\x07") + str("\x0b") + str("\x0d") +
                                     str("c") + "\x01\x02\x03"),
         "Invalid SSH private key blob."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        _ovLogger log;
        _ovPublicKey key;
        DataBuffer data;
        data.append(c.bytes.data(), (uint32_t)c.bytes.size());
        EXPECT_FALSE(loadOpenSshKeyV1(key, data, "pw", log));
        EXPECT_NE(testsupport::logText(log).find(c.message), std::string::npos) << testsupport::logText(log);
    }
}

TEST(PuttyKey, EveryVersionAndKdfLoadsTheKeyAndAWrongPasswordFailsTheMac)
{
    if (!testsupport::haveProgram("puttygen") || !testsupport::haveProgram("openssl") ||
        !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "puttygen, ssh-keygen or openssl is not installed";
    struct Form {
        const char *params;
        bool encrypted;
    } forms[] = {
        {"version=2", false},
        {"version=2", true},
        {"version=3", false},
        {"version=3,kdf=argon2id,memory=1024,passes=2", true},
        {"version=3,kdf=argon2i,memory=1024,passes=1,parallelism=2", true},
        {"version=3,kdf=argon2d,memory=512,passes=3", true},
    };
    for (const SourceKey &k : sourceKeys()) {
        SCOPED_TRACE(k.name);
        Prepared p;
        ASSERT_TRUE(prepare(k, p));
        const std::string dir = p.dir.path().string();
        testsupport::writeFileBytes(p.dir.path() / "pw", "putty pw", 8);
        testsupport::writeFileBytes(p.dir.path() / "empty", "", 0);
        for (const Form &f : forms) {
            if (!k.everyForm && !f.encrypted)
                continue;
            SCOPED_TRACE(std::string(f.params) + (f.encrypted ? " encrypted" : ""));
            // puttygen reads OpenSSH's own format, not openssl's PEM.
            const std::string cmd = "cd " + dir + " && cp src.pem p0 && chmod 600 p0 && ssh-keygen -q -p -f p0 -N '' "
                                    "-P '' >/dev/null 2>&1 && puttygen p0 -q -C 'my comment' -O private -o k.ppk "
                                    "--new-passphrase " + (f.encrypted ? "pw" : "empty") + " --ppk-param " + f.params +
                                    " >/dev/null 2>&1";
            ASSERT_EQ(runCommand(cmd).exitCode, 0) << cmd;
            XString text, password, wrong, none;
            text.setFromUtf8(readText(p.dir.path() / "k.ppk").c_str());
            password.setFromUtf8(f.encrypted ? "putty pw" : "");
            {
                _ovLogger log;
                _ovPublicKey key;
                orvane::StringBuffer comment;
                EXPECT_TRUE(fromPuttyPrivateKey(text, password, key, comment, log)) << testsupport::logText(log);
                EXPECT_EQ(traditionalDer(key), p.der);
                EXPECT_STREQ(comment.getString(), "my comment");
                // The file holds the private blob: nothing of it reaches the log.
                EXPECT_EQ(testsupport::logText(log).find("Private-Lines"), std::string::npos);
            }
            if (!f.encrypted)
                continue;
            struct Bad {
                const char *pw, *message;
            } bad[] = {{"nope", "Invalid password"},
                       {"", "Need to specify a password for this encrypted private key file."}};
            for (const Bad &b : bad) {
                _ovLogger log;
                _ovPublicKey key;
                orvane::StringBuffer comment;
                XString pw;
                pw.setFromUtf8(b.pw);
                EXPECT_FALSE(fromPuttyPrivateKey(text, pw, key, comment, log));
                EXPECT_TRUE(key.isEmpty());
                const std::string t = testsupport::logText(log);
                EXPECT_NE(t.find("Calculated MAC does not match Private-MAC"), std::string::npos);
                EXPECT_NE(t.find(b.message), std::string::npos);
            }
        }
    }
}

TEST(PuttyKey, HeaderFaultsAndHostileArgon2Parameters)
{
    const std::string pub = "AAAAB3NzaC1yc2EAAAABJQAAAAEB";
    struct Case {
        const char *why;
        std::string text;
        const char *message;
    };
    const Case cases[] = {
        {"empty", "", "Invalid Putty Private Key (1)"},
        {"another format", "PuTTY-User-Key-File-1: ssh-rsa\n", "Expecting PuTTY-User-Key-File-2 or 3"},
        {"no encryption line", "PuTTY-User-Key-File-3: ssh-rsa\nComment: x\n", "Expecting Encryption on 2nd line"},
        {"no comment", "puTTy-user-key-file-3: ssh-rsa\nEncryption: none\nPublic-Lines: 1\n",
         "Expecting Comment on 3rd line"},
        {"public lines past the end", "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: c\nPublic-Lines: 9\n",
         "Invalid Putty Private Key (5)"},
        {"private lines past the end",
         "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: c\nPublic-Lines: 1\n" + pub +
             "\nPrivate-Lines: 5\nAAAA\n",
         "Invalid Putty Private Key (7)"},
        {"no MAC", "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: c\nPublic-Lines: 1\n" + pub +
                       "\nSomething-Else: 1\nPrivate-Lines: 1\nAAAA\n",
         "No Private-MAC"},
        {"Argon2 memory over 1 GiB",
         "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: aes256-cbc\nComment: c\nPublic-Lines: 1\n" + pub +
             "\nKey-Derivation: Argon2id\nArgon2-Memory: 2097152\nArgon2-Passes: 1\nArgon2-Parallelism: 1\n"
             "Argon2-Salt: 00112233445566778899aabbccddeeff\nPrivate-Lines: 1\nAAAAAAAAAAAAAAAAAAAAAA==\n"
             "Private-MAC: 00\n",
         "argon2 failed."},
        {"Argon2 fields missing",
         "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: aes256-cbc\nComment: c\nPublic-Lines: 1\n" + pub +
             "\nPrivate-Lines: 1\nAAAAAAAAAAAAAAAAAAAAAA==\nPrivate-MAC: 00\n",
         "argon2 failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        _ovLogger log;
        _ovPublicKey key;
        orvane::StringBuffer comment;
        XString text, pw;
        text.setFromUtf8(c.text.c_str());
        pw.setFromUtf8("pw");
        EXPECT_FALSE(fromPuttyPrivateKey(text, pw, key, comment, log));
        const std::string t = testsupport::logText(log);
        EXPECT_NE(t.find(c.message), std::string::npos) << t;
        if (std::string(c.why) == "no MAC") {
            EXPECT_NE(t.find("unrecognizedPuttyPrivateKeyField"), std::string::npos);
        }
    }
}
