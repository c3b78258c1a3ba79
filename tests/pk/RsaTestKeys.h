// Shared RSA test keys: made once per test program by `openssl genpkey` and kept in every form
// the loaders read (PKCS#8 and PKCS#1 private, SubjectPublicKeyInfo and RSAPublicKey public).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "pk/RsaKey.h"

namespace rsatest {

using Bytes = std::vector<unsigned char>;

struct KeyFiles {
    int bits = 0;
    std::filesystem::path pkcs8Pem;  // openssl's PEM, usable with -inkey / -sign
    std::filesystem::path spkiPem;
    Bytes pkcs8Der, pkcs1Der, spkiDer, pkcs1PubDer;
    std::string pkcs8PemText, pkcs1PemText, spkiPemText, pkcs1PubPemText;
};

bool haveOpenssl();
// True in the AddressSanitizer build, where the largest keys are left out to keep the program fast.
bool underSanitizer();
// The key sizes of the slower tests: 1024, 2048 and, outside sanitizer builds, 4096.
std::vector<int> testKeySizes();
// The key of that size (1024, 2048, 3072 or 4096), made on first use; null when openssl fails.
const KeyFiles *testKey(int bits);
// A scratch folder that lives as long as the test program.
const std::filesystem::path &scratchDir();

// Runs an openssl command line (arguments after "openssl"); exit code 0 expected.
bool openssl(const std::string &args, std::string *stdoutText = nullptr, const std::string &input = std::string());

Bytes toBytes(const DataBuffer &b);
Bytes hexBytes(const std::string &hex);
std::string hexOf(const Bytes &b);
// The key loaded from DER (asserts success in the caller's test through the result).
bool loadKey(const Bytes &der, rsa_key &key);
// The numbers of a PKCS#1 RSAPrivateKey DER (as openssl wrote it), read apart from rsa_key.
struct Numbers {
    mp_int n, e, d, p, q, dP, dQ, qInv;
};
bool numbersOf(const Bytes &pkcs1Der, Numbers &out);

// LF line ends made CRLF.
std::string crlf(const std::string &text);

}  // namespace rsatest
