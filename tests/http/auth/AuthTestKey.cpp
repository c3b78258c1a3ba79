// See AuthTestKey.h.
#include "http/auth/AuthTestKey.h"

#include <memory>

#include "support/TestSupport.h"

namespace authkey {

const Key *rsa2048()
{
    static testsupport::TempDir dir;
    static const std::unique_ptr<Key> key = []() -> std::unique_ptr<Key> {
        if (!testsupport::haveProgram("openssl"))
            return nullptr;
        auto k = std::make_unique<Key>();
        const std::string pem = (dir.path() / "key.pem").string();
        const std::string p8 = (dir.path() / "key.p8.der").string();
        const std::string p1 = (dir.path() / "key.p1.der").string();
        const std::string cmd = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + pem +
                                "' 2>/dev/null && openssl pkey -in '" + pem + "' -outform DER -out '" + p8 +
                                "' && openssl rsa -in '" + pem + "' -outform DER -traditional -out '" + p1 +
                                "' 2>/dev/null";
        if (testsupport::runCommand(cmd).exitCode != 0)
            return nullptr;
        const auto a = testsupport::readFileBytes(p8), b = testsupport::readFileBytes(p1);
        if (a.empty() || b.empty())
            return nullptr;
        k->pemPath = pem;
        k->pkcs8Der.append(a.data(), (uint32_t)a.size());
        k->pkcs1Der.append(b.data(), (uint32_t)b.size());
        return k;
    }();
    return key.get();
}

}  // namespace authkey
