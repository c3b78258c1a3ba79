// The SSH packet algorithm tables.
#include "net/ssh/SshAlgorithms.h"

#include <cstring>

#include "crypto/cipher/_ovSymSettings.h"
#include "crypto/hash/HashRegistry.h"

namespace {

using cipher::kAlgAes;
using cipher::kAlgArc4;
using cipher::kAlgBlowfish;
using cipher::kAlgDes;
using cipher::kAlgTwofish;
using cipher::kModeCbc;
using cipher::kModeCtr;

constexpr SshCipherInfo kCiphers[] = {
    {SshCipher::None, "none", "none", 0, -1, 16, 16, 8},
    {SshCipher::Aes256Cbc, "aes256-cbc", "AES 256 CBC", kAlgAes, kModeCbc, 32, 16, 16},
    {SshCipher::Aes128Cbc, "aes128-cbc", "AES 128 CBC", kAlgAes, kModeCbc, 16, 16, 16},
    {SshCipher::Twofish256Cbc, "twofish256-cbc", "Twofish 256", kAlgTwofish, kModeCbc, 32, 16, 16},
    {SshCipher::Twofish128Cbc, "twofish128-cbc", "Twofish 128", kAlgTwofish, kModeCbc, 16, 16, 16},
    {SshCipher::BlowfishCbc, "blowfish-cbc", "Blowfish 128", kAlgBlowfish, kModeCbc, 16, 8, 8},
    {SshCipher::TripleDesCbc, "3des-cbc", "3DES", kAlgDes, kModeCbc, 24, 8, 8},
    {SshCipher::Arcfour128, "arcfour128", "arcfour128", kAlgArc4, -1, 16, 0, 8},
    {SshCipher::Arcfour256, "arcfour256", "arcfour256", kAlgArc4, -1, 32, 0, 8},
    {SshCipher::Aes256Ctr, "aes256-ctr", "AES 256 CTR", kAlgAes, kModeCtr, 32, 16, 16},
    {SshCipher::Aes128Ctr, "aes128-ctr", "AES 128 CTR", kAlgAes, kModeCtr, 16, 16, 16},
    {SshCipher::Aes192Ctr, "aes192-ctr", "AES 192 CTR", kAlgAes, kModeCtr, 24, 16, 16},
    {SshCipher::Aes192Cbc, "aes192-cbc", "AES 192 CBC", kAlgAes, kModeCbc, 24, 16, 16},
    {SshCipher::ChaCha20Poly1305, "chacha20-poly1305@openssh.com", "chacha20-poly1305@openssh.com", 0, -1, 64, 0, 8},
};

constexpr SshMacInfo kMacs[] = {
    {SshMac::None, "none", 0, 0, 0, false},
    {SshMac::HmacSha1, "hmac-sha1", kHashSha1, 20, 20, false},
    {SshMac::HmacMd5, "hmac-md5", kHashMd5, 16, 16, false},
    {SshMac::HmacSha256, "hmac-sha2-256", kHashSha256, 32, 32, false},
    {SshMac::HmacSha512, "hmac-sha2-512", kHashSha512, 64, 64, false},
    {SshMac::HmacRipemd160, "hmac-ripemd160", kHashRipemd160, 20, 20, false},
    {SshMac::HmacSha1_96, "hmac-sha1-96", kHashSha1, 20, kSshSha1_96MacBytes, false},
    {SshMac::HmacSha1Etm, "hmac-sha1-etm@openssh.com", kHashSha1, 20, 20, true},
    {SshMac::HmacSha256Etm, "hmac-sha2-256-etm@openssh.com", kHashSha256, 32, 32, true},
    {SshMac::HmacSha512Etm, "hmac-sha2-512-etm@openssh.com", kHashSha512, 64, 64, true},
};

constexpr SshCompressionInfo kCompressions[] = {
    {SshCompression::None, "none"},
    {SshCompression::Zlib, "zlib"},
    {SshCompression::ZlibDelayed, "zlib@openssh.com"},
};

template <class T, size_t N, class Code>
const T *byCode(const T (&table)[N], Code code)
{
    const auto i = static_cast<uint32_t>(code);
    return i < N ? &table[i] : nullptr;
}

bool same(std::span<const char> name, const char *id)
{
    return std::strlen(id) == name.size() && std::memcmp(id, name.data(), name.size()) == 0;
}

template <class T, size_t N, class Code>
bool byName(const T (&table)[N], std::span<const char> name, Code &code)
{
    for (const T &e : table) {
        if (same(name, e.identifier)) {
            code = e.code;
            return true;
        }
    }
    return false;
}

}  // namespace

const SshCipherInfo *sshCipherInfo(SshCipher code) { return byCode(kCiphers, code); }
const SshMacInfo *sshMacInfo(SshMac code) { return byCode(kMacs, code); }
const SshCompressionInfo *sshCompressionInfo(SshCompression code) { return byCode(kCompressions, code); }
bool sshCipherByName(std::span<const char> name, SshCipher &code) { return byName(kCiphers, name, code); }
bool sshMacByName(std::span<const char> name, SshMac &code) { return byName(kMacs, name, code); }
bool sshCompressionByName(std::span<const char> name, SshCompression &code)
{
    return byName(kCompressions, name, code);
}
std::span<const SshCipherInfo> sshCipherTable() { return kCiphers; }
std::span<const SshMacInfo> sshMacTable() { return kMacs; }
