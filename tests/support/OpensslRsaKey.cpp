// See OpensslRsaKey.h.
#include "support/OpensslRsaKey.h"

#include <memory>

#include "support/TestSupport.h"

namespace opensslkey {

namespace {

std::string readText(const std::filesystem::path &p)
{
    const auto bytes = testsupport::readFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

const RsaKey *rsa2048()
{
    static testsupport::TempDir dir;
    static const std::unique_ptr<RsaKey> key = []() -> std::unique_ptr<RsaKey> {
        if (!testsupport::haveProgram("openssl"))
            return nullptr;
        auto k = std::make_unique<RsaKey>();
        const auto d = dir.path();
        k->pkcs8PemPath = d / "key.p8.pem";
        k->publicPemPath = d / "pub.pem";
        const std::string p8 = k->pkcs8PemPath.string(), p1 = (d / "key.p1.pem").string();
        const std::string cmd =
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + p8 + "' 2>/dev/null" +
            " && openssl rsa -in '" + p8 + "' -traditional -out '" + p1 + "' 2>/dev/null" + " && openssl pkey -in '" +
            p8 + "' -pubout -out '" + k->publicPemPath.string() + "'" + " && openssl pkcs8 -topk8 -nocrypt -in '" + p8 +
            "' -outform DER -out '" + (d / "key.p8.der").string() + "'" + " && openssl rsa -in '" + p8 +
            "' -traditional -outform DER -out '" + (d / "key.p1.der").string() + "' 2>/dev/null";
        if (testsupport::runCommand(cmd).exitCode != 0)
            return nullptr;
        k->pkcs8Pem = readText(k->pkcs8PemPath);
        k->pkcs1Pem = readText(p1);
        k->pkcs8Der = testsupport::readFileBytes(d / "key.p8.der");
        k->pkcs1Der = testsupport::readFileBytes(d / "key.p1.der");
        if (k->pkcs8Pem.find("BEGIN PRIVATE KEY") == std::string::npos ||
            k->pkcs1Pem.find("BEGIN RSA PRIVATE KEY") == std::string::npos || k->pkcs1Der.empty())
            return nullptr;
        return k;
    }();
    return key.get();
}

}  // namespace opensslkey
