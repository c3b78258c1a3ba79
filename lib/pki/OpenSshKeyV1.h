// OpenSSH's own private-key format ("openssh-key-v1"): the layout checks, bcrypt_pbkdf key
// derivation, decryption of the private section under every cipher ssh-keygen offers (the
// AEAD ones with their tag checked before any plain byte is used), the check integers, and
// the key blob into the key container.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class _ovPublicKey;

// bcrypt_pbkdf rounds read from a file are bounded by kdfLimits() before any work starts.
enum OpenSshKeyLimit : uint32_t { kOpenSshTagBytes = 16 };

bool loadOpenSshKeyV1(_ovPublicKey &key, const DataBuffer &data, const char *password, LogBase &log);
// Key and IV lengths the bcrypt output is split into; false with "Unrecognized openssh cipher
// name" for other names.
bool openSshCipherSizes(const char *cipherName, uint32_t &keyBytes, uint32_t &ivBytes, LogBase &log);
