// One RSA key per test program for the signers' peer tests, made by the openssl CLI.
#pragma once
#include <string>

#include "foundation/DataBuffer.h"

namespace authkey {

struct Key {
    std::string pemPath;  // PKCS#8 PEM, for the python3 peers
    DataBuffer pkcs8Der;
    DataBuffer pkcs1Der;
};

// Null when openssl is missing or fails.
const Key *rsa2048();

}  // namespace authkey
