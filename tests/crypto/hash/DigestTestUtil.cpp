// libcrypto oracle for the digest tests; MD4 lives in the legacy provider.
#include "DigestTestUtil.h"

#include <openssl/provider.h>

namespace digesttest {

namespace {
// Loaded once, unloaded at exit so the leak checker sees a clean library.
struct Providers {
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers()
    {
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (deflt)
            OSSL_PROVIDER_unload(deflt);
    }
};
}  // namespace

Bytes evpDigest(const char *name, const unsigned char *p, size_t n)
{
    static Providers providers;
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md)
        return {};
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (!EVP_Digest(p, n, out.data(), &len, md, nullptr))
        len = 0;
    EVP_MD_free(md);
    out.resize(len);
    return out;
}

}  // namespace digesttest
