// Reading an RSA-2048 private key from PEM text (PKCS#8 "PRIVATE KEY" and PKCS#1 "RSA PRIVATE
// KEY"): our PEM container into the key container against libcrypto's PEM reader on the same
// text in the same iteration; time_ratio = ours / peer. Ours also checks the CRT numbers.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "BenchPair.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/ClsPem.h"
#include "pki/_ovPublicKey.h"

namespace {

std::string pemOf(bool traditional)
{
    static EVP_PKEY *pkey = EVP_RSA_gen(2048);
    if (!pkey)
        return std::string();
    BIO *bio = BIO_new(BIO_s_mem());
    const int ok = traditional ? PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                               : PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out = ok == 1 && n > 0 ? std::string(data, (size_t)n) : std::string();
    BIO_free(bio);
    return out;
}

void benchPemKey(benchmark::State &state, bool traditional)
{
    const std::string pem = pemOf(traditional);
    if (pem.empty()) {
        state.SkipWithError("no key");
        return;
    }
    XString text, password;
    text.setFromUtf8(pem.c_str());
    runPair(
        state, (double)pem.size(), "libcrypto",
        [&] {
            ClsPem *container = ClsPem::createNewObject();
            LogNull log;
            _ovPublicKey key;
            const bool ok = container && container->clsLoadPem(text, password, nullptr, log) &&
                            container->getFirstValidPrivateKey(key, log) && key.getKeySizeBits() == 2048;
            if (container)
                container->decRefCount();
            return ok;
        },
        [&] {
            BIO *bio = BIO_new_mem_buf(pem.data(), (int)pem.size());
            EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
            const bool ok = k && EVP_PKEY_get_bits(k) == 2048;
            EVP_PKEY_free(k);
            BIO_free(bio);
            return ok;
        });
}

void BM_PemKeyPkcs8(benchmark::State &state) { benchPemKey(state, false); }
void BM_PemKeyPkcs1(benchmark::State &state) { benchPemKey(state, true); }

}  // namespace

BENCHMARK(BM_PemKeyPkcs8);
BENCHMARK(BM_PemKeyPkcs1);
