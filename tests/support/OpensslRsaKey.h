// One RSA key per test program, made by the openssl CLI, in the forms the key readers and the
// JWT signer tests compare against: PKCS#8 and PKCS#1 PEM text, PKCS#1 DER and the public key.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace opensslkey {

struct RsaKey {
    std::filesystem::path pkcs8PemPath;  // "PRIVATE KEY"
    std::filesystem::path publicPemPath;  // "PUBLIC KEY"
    std::string pkcs8Pem;
    std::string pkcs1Pem;  // "RSA PRIVATE KEY"
    std::vector<unsigned char> pkcs8Der;
    std::vector<unsigned char> pkcs1Der;
};

// Null when openssl is missing or fails.
const RsaKey *rsa2048();

}  // namespace opensslkey
