// The packet algorithms of the SSH transport by number: ciphers, MACs and compression methods,
// with their identifiers, key and IV sizes and the cipher framework settings they map to. The
// negotiation chooses codes from these tables; the packet layer puts the codes in force.
#pragma once
#include <cstdint>
#include <span>

enum class SshCipher : uint32_t {
    None = 0,
    Aes256Cbc = 1,
    Aes128Cbc = 2,
    Twofish256Cbc = 3,
    Twofish128Cbc = 4,
    BlowfishCbc = 5,
    TripleDesCbc = 6,
    Arcfour128 = 7,
    Arcfour256 = 8,
    Aes256Ctr = 9,
    Aes128Ctr = 10,
    Aes192Ctr = 11,
    Aes192Cbc = 12,
    ChaCha20Poly1305 = 13,
};

enum class SshMac : uint32_t {
    None = 0,
    HmacSha1 = 1,
    HmacMd5 = 2,
    HmacSha256 = 3,
    HmacSha512 = 4,
    HmacRipemd160 = 5,
    HmacSha1_96 = 6,
    HmacSha1Etm = 7,
    HmacSha256Etm = 8,
    HmacSha512Etm = 9,
};

enum class SshCompression : uint32_t { None = 0, Zlib = 1, ZlibDelayed = 2 };

enum SshPacketSizes : uint32_t {
    kSshMinFirstBlock = 4,
    kSshMaxFirstBlock = 32,
    kSshPlainPadBlock = 8,
    kSshMinPadding = 4,
    kSshMaxPacketLength = 36864,  // largest packet_length accepted on receipt
    kSshPolyTagBytes = 16,
    kSshChaChaKeyBytes = 64,
    kSshSha1_96MacBytes = 12,
    kSshMaxMacBytes = 64,
};

struct SshCipherInfo {
    SshCipher code;
    const char *identifier;
    const char *displayName;  // the "Outgoing encryption is now ..." text
    int32_t framework;  // cipher framework algorithm id; 0 for "none" and chacha20-poly1305
    int32_t mode;  // framework mode (CBC or CTR); -1 for stream and AEAD
    uint32_t keyBytes;
    uint32_t ivBytes;
    uint32_t padBlock;
};

struct SshMacInfo {
    SshMac code;
    const char *identifier;
    int32_t hashId;  // 0 for "none"
    uint32_t keyBytes;
    uint32_t macBytes;
    bool encryptThenMac;
};

struct SshCompressionInfo {
    SshCompression code;
    const char *identifier;
};

// Null for a number outside the tables.
const SshCipherInfo *sshCipherInfo(SshCipher code);
const SshMacInfo *sshMacInfo(SshMac code);
const SshCompressionInfo *sshCompressionInfo(SshCompression code);
// Exact identifier match; false for an unknown name.
bool sshCipherByName(std::span<const char> name, SshCipher &code);
bool sshMacByName(std::span<const char> name, SshMac &code);
bool sshCompressionByName(std::span<const char> name, SshCompression &code);
// The whole tables, in code order.
std::span<const SshCipherInfo> sshCipherTable();
std::span<const SshMacInfo> sshMacTable();
