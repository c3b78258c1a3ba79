// The algorithm codes an SSH transport negotiates and runs with: key exchange, host key, cipher,
// MAC and compression, each with its wire identifier and the sizes the key derivation and the
// packet layer need. One table per kind; everything else looks codes and names up here.
#pragma once
#include <cstdint>
#include <string_view>

enum SshKexCode : uint32_t {
    kSshKexNone = 0,
    kSshKexGroup1Sha1 = 1,
    kSshKexGroup14Sha1 = 14,
    kSshKexGroup14Sha256 = 14256,
    kSshKexGroup16Sha512 = 16512,
    kSshKexGroup18Sha512 = 18512,
    kSshKexGexSha1 = 160,
    kSshKexGexSha256 = 256,
    kSshKexEcdhP256 = 1256,
    kSshKexEcdhP384 = 1384,
    kSshKexEcdhP521 = 1521,
    kSshKexCurve25519 = 25519,
};

// The digest of the exchange hash and the key derivation.
enum SshKexHash : int {
    kSshKexHashSha1 = 1,
    kSshKexHashSha256 = 2,
    kSshKexHashSha384 = 3,
    kSshKexHashSha512 = 4,
};

enum SshHostKeyCode : int {
    kSshHostKeyNone = 0,
    kSshHostKeyRsa = 1,  // "ssh-rsa": RSA signed with SHA-1
    kSshHostKeyDss = 2,
    kSshHostKeyEcdsaP256 = 3,
    kSshHostKeyEd25519 = 4,
    kSshHostKeyRsaSha256 = 5,
    kSshHostKeyRsaSha512 = 6,
    kSshHostKeyEcdsaP384 = 7,
    kSshHostKeyEcdsaP521 = 8,
};

enum SshCipherCode : int {
    kSshCipherNone = 0,
    kSshCipherAes256Cbc = 1,
    kSshCipherAes128Cbc = 2,
    kSshCipherTwofish256Cbc = 3,
    kSshCipherTwofish128Cbc = 4,
    kSshCipherBlowfishCbc = 5,
    kSshCipher3DesCbc = 6,
    kSshCipherArcfour128 = 7,
    kSshCipherArcfour256 = 8,
    kSshCipherAes256Ctr = 9,
    kSshCipherAes128Ctr = 10,
    kSshCipherAes192Ctr = 11,
    kSshCipherAes192Cbc = 12,
    kSshCipherChaChaPoly = 13,
};

enum SshMacCode : int {
    kSshMacNone = 0,
    kSshMacSha1 = 1,
    kSshMacMd5 = 2,
    kSshMacSha256 = 3,
    kSshMacSha512 = 4,
    kSshMacRipemd160 = 5,
    kSshMacSha1_96 = 6,
    kSshMacSha1Etm = 7,
    kSshMacSha256Etm = 8,
    kSshMacSha512Etm = 9,
};

enum SshCompressionCode : int {
    kSshCompressionNone = 0,
    kSshCompressionZlib = 1,
    kSshCompressionZlibDelayed = 2,  // starts after user authentication succeeds
};

// The 16-byte Poly1305 tag that replaces the MAC under chacha20-poly1305.
enum : uint32_t { kSshChaChaPolyTagBytes = 16 };

struct SshKexInfo {
    SshKexCode code;
    const char *name;
    SshKexHash hash;
};

struct SshHostKeyInfo {
    SshHostKeyCode code;
    const char *name;
};

struct SshCipherInfo {
    SshCipherCode code;
    const char *name;
    uint32_t keyBytes;
    uint32_t ivBytes;
    uint32_t blockBytes;  // padding block
};

struct SshMacInfo {
    SshMacCode code;
    const char *name;
    int hashId;  // hash registry id
    uint32_t keyBytes;
    uint32_t macBytes;
    bool encryptThenMac;
};

// Lookups by code and by exact name; null when there is none.
const SshKexInfo *sshKexByCode(uint32_t code);
const SshKexInfo *sshKexByName(std::string_view name);
const SshHostKeyInfo *sshHostKeyByCode(int code);
const SshHostKeyInfo *sshHostKeyByName(std::string_view name);
const SshCipherInfo *sshCipherByCode(int code);
const SshCipherInfo *sshCipherByName(std::string_view name);
const SshMacInfo *sshMacByCode(int code);
const SshMacInfo *sshMacByName(std::string_view name);

// Hash registry id of a KEX hash (SHA-1 for any unknown value).
int sshKexHashId(SshKexHash hash);
