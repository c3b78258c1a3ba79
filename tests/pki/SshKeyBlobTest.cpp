// The SSH key blob readers on blobs built here: the key class a type name selects (any type that
// is not RSA, ECDSA or Ed25519 is DSA), the Ed25519 private-key sizes, an ECDSA key whose PuTTY
// private blob is empty, and the messages of cut or oversized fields.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "pk/EccKey.h"
#include "pk/Ed25519.h"
#include "pki/SshKeyBlob.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"

namespace {

using Blob = std::string;

Blob str(const Blob &s)
{
    Blob out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(s.size() >> (24 - 8 * i));
    return out + s;
}

Blob bytesOf(const std::vector<unsigned char> &v) { return Blob(v.begin(), v.end()); }

// An SSH mpint of an unsigned big-endian hex value.
Blob mpint(const std::string &hex)
{
    Blob v = bytesOf(testsupport::fromHex(hex.size() % 2 ? "0" + hex : hex));
    while (!v.empty() && v[0] == '\0')
        v.erase(0, 1);
    if (!v.empty() && (v[0] & 0x80))
        v.insert(0, 1, '\0');
    return str(v);
}

SshKeyClass classOf(const _ovPublicKey &key)
{
    return key.isDsa() ? SshKeyClass::Dsa
           : key.isEcc() ? SshKeyClass::Ecdsa
           : key.isEd25519() ? SshKeyClass::Ed25519
                             : SshKeyClass::Rsa;
}

}  // namespace

TEST(SshKeyBlob, TypeNameSelectsTheKeyClass)
{
    const struct {
        const char *name;
        SshKeyClass cls;
    } cases[] = {
        {"ssh-rsa", SshKeyClass::Rsa},           {"RSA-SHA2-512", SshKeyClass::Rsa},
        {"x509v3-sign-rsa", SshKeyClass::Rsa},   {"ecdsa-sha2-nistp256", SshKeyClass::Ecdsa},
        {"ssh-ed25519", SshKeyClass::Ed25519},   {"ssh-dss", SshKeyClass::Dsa},
        {"ssh-foo", SshKeyClass::Dsa},           {"", SshKeyClass::Dsa},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        EXPECT_EQ(sshKeyClassOf(std::span<const unsigned char>((const unsigned char *)n.data(), n.size())), c.cls);
    }
}

TEST(SshKeyBlob, LoadsAndRefusalsWithTheirMessages)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // A DSA key from an independent generator: p q g y x in hex.
    const auto py = testsupport::runCommand(
        "/usr/bin/python3 -c \"from cryptography.hazmat.primitives.asymmetric import dsa\n"
        "k = dsa.generate_private_key(1024).private_numbers(); p = k.public_numbers; n = p.parameter_numbers\n"
        "print(*('%x' % v for v in (n.p, n.q, n.g, p.y, k.x)))\"");
    ASSERT_EQ(py.exitCode, 0);
    std::vector<std::string> dsa(5);
    {
        size_t at = 0;
        for (std::string &v : dsa) {
            const size_t end = py.out.find_first_of(" \n", at);
            v = py.out.substr(at, end - at);
            at = end + 1;
        }
    }
    const Blob dsaPublic = mpint(dsa[0]) + mpint(dsa[1]) + mpint(dsa[2]) + mpint(dsa[3]);

    unsigned char seed[32], pub[32];
    ASSERT_TRUE(ed25519GenerateKey(seed, pub));
    const Blob edSeed((const char *)seed, 32), edPub((const char *)pub, 32);

    LogNull quiet;
    _ovEccKey ec;
    _ovPrngR250 rng;
    DataBuffer point;
    ASSERT_TRUE(generateNewKey_ecc(ec, "secp256r1", rng, quiet) && ec.exportPublicPoint(point, quiet));
    const Blob ecPublic = str("ecdsa-sha2-nistp256") + str("nistp256") +
                          str(Blob((const char *)point.getData(), point.getSize()));

    enum Reader { PuttyPublic, PuttyPair, OpenSsh };
    const struct Case {
        const char *why;
        Reader reader;
        Blob blob, privateBlob;
        bool loads;
        SshKeyClass cls;
        bool isPrivate;
        std::vector<std::string> logged;
    } cases[] = {
        {"unknown type, public", PuttyPublic, str("ssh-foo") + dsaPublic, "", true, SshKeyClass::Dsa, false, {}},
        {"unknown type, pair", PuttyPair, str("ssh-foo") + dsaPublic, mpint(dsa[4]), true, SshKeyClass::Dsa, true, {}},
        {"unknown type, openssh", OpenSsh, str("ssh-foo") + dsaPublic + mpint(dsa[4]) + str("c"), "", true,
         SshKeyClass::Dsa, true, {"keyType: ssh-foo"}},
        {"ed25519 seed and public key", OpenSsh, str("ssh-ed25519") + str(edPub) + str(edSeed + edPub) + str(""), "",
         true, SshKeyClass::Ed25519, true, {}},
        {"ed25519 seed alone", OpenSsh, str("ssh-ed25519") + str(edPub) + str(edSeed) + str(""), "", true,
         SshKeyClass::Ed25519, true, {}},
        {"ed25519 private key of 48 bytes", OpenSsh, str("ssh-ed25519") + str(edPub) + str(edSeed + edPub.substr(16)),
         "", false, SshKeyClass::Ed25519, false,
         {"ed25519_priv_key_size: 48", "ed25519 private key size not equal to 32."}},
        {"ed25519 seed with another public key", OpenSsh,
         str("ssh-ed25519") + str(edPub) + str(edSeed + edSeed), "", false, SshKeyClass::Ed25519, false, {}},
        {"ed25519 public key of 31 bytes", OpenSsh, str("ssh-ed25519") + str(edPub.substr(1)) + str(edSeed), "",
         false, SshKeyClass::Ed25519, false, {"ed25519 public key size not equal to 32."}},
        {"ecdsa with an empty private blob", PuttyPair, ecPublic, "", true, SshKeyClass::Ecdsa, false, {}},
        {"ecdsa curve name cut", PuttyPublic, str("ecdsa-sha2-nistp256") + "\0\0\0\x09nist", "", false,
         SshKeyClass::Ecdsa, false, {"Failed to parse PuTTY key type."}},
        {"type name cut", PuttyPublic, Blob("\0\0\0\x08ssh-", 8), "", false, SshKeyClass::Rsa, false,
         {"Parse failure.", "pubKeyBlob: 00000008"}},
        {"type name over 65000 bytes", OpenSsh, str(Blob(65001, 'a')), "", false, SshKeyClass::Rsa, false,
         {"Parse failure."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        _ovLogger log;
        _ovPublicKey key;
        DataBuffer blob, priv;
        blob.append(c.blob.data(), (uint32_t)c.blob.size());
        priv.append(c.privateBlob.data(), (uint32_t)c.privateBlob.size());
        bool ok = false;
        if (c.reader == OpenSsh)
            ok = openSShPrivKeyBlobToKey(std::span<const unsigned char>(blob.getData(), blob.getSize()), key, nullptr,
                                         log);
        else
            ok = puttyKeyBlobsToKey(blob, c.reader == PuttyPair ? &priv : nullptr, key, log);
        const std::string text = testsupport::logText(log);
        ASSERT_EQ(ok, c.loads) << text;
        if (ok) {
            EXPECT_EQ(classOf(key), c.cls);
            EXPECT_EQ(key.isPrivateKey(), c.isPrivate);
        } else {
            EXPECT_TRUE(key.isEmpty());
        }
        for (const std::string &line : c.logged)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }

    // A verbose log shows the ECDSA point and the private blob's size, never the private scalar.
    unsigned char k[32];
    ASSERT_TRUE(eccPrivateScalarBytes(ec, k));
    const std::string kHex = testsupport::toHex(k, sizeof k);
    _ovLogger log;
    log.m_verbose = true;
    _ovPublicKey key;
    DataBuffer blob, priv;
    blob.append(ecPublic.data(), (uint32_t)ecPublic.size());
    const Blob scalar = mpint(kHex);
    priv.append(scalar.data(), (uint32_t)scalar.size());
    ASSERT_TRUE(puttyKeyBlobsToKey(blob, &priv, key, log));
    EXPECT_TRUE(key.isPrivateKey());
    std::string text = testsupport::logText(log);
    for (char &ch : text)
        ch = (char)std::tolower((unsigned char)ch);
    for (const std::string &line : {std::string("szpubblob: 65"), "pubblobhex: " + testsupport::toHex(point.getData(), 65),
                                    "szprivblob: " + std::to_string(scalar.size())})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find(kHex.substr(kHex.size() - 16)), std::string::npos) << "the scalar is not logged";
}
