// The SSH algorithm tables.
#include "net/ssh/SshAlgorithms.h"

#include "crypto/hash/HashRegistry.h"

namespace {

const SshKexInfo kKex[] = {
    {kSshKexGroup1Sha1, "diffie-hellman-group1-sha1", kSshKexHashSha1},
    {kSshKexGroup14Sha1, "diffie-hellman-group14-sha1", kSshKexHashSha1},
    {kSshKexGroup14Sha256, "diffie-hellman-group14-sha256", kSshKexHashSha256},
    {kSshKexGroup16Sha512, "diffie-hellman-group16-sha512", kSshKexHashSha512},
    {kSshKexGroup18Sha512, "diffie-hellman-group18-sha512", kSshKexHashSha512},
    {kSshKexGexSha1, "diffie-hellman-group-exchange-sha1", kSshKexHashSha1},
    {kSshKexGexSha256, "diffie-hellman-group-exchange-sha256", kSshKexHashSha256},
    {kSshKexEcdhP256, "ecdh-sha2-nistp256", kSshKexHashSha256},
    {kSshKexEcdhP384, "ecdh-sha2-nistp384", kSshKexHashSha384},
    {kSshKexEcdhP521, "ecdh-sha2-nistp521", kSshKexHashSha512},
    {kSshKexCurve25519, "curve25519-sha256@libssh.org", kSshKexHashSha256},
};

const SshHostKeyInfo kHostKeys[] = {
    {kSshHostKeyRsa, "ssh-rsa"},
    {kSshHostKeyDss, "ssh-dss"},
    {kSshHostKeyEcdsaP256, "ecdsa-sha2-nistp256"},
    {kSshHostKeyEd25519, "ssh-ed25519"},
    {kSshHostKeyRsaSha256, "rsa-sha2-256"},
    {kSshHostKeyRsaSha512, "rsa-sha2-512"},
    {kSshHostKeyEcdsaP384, "ecdsa-sha2-nistp384"},
    {kSshHostKeyEcdsaP521, "ecdsa-sha2-nistp521"},
};

const SshCipherInfo kCiphers[] = {
    {kSshCipherNone, "none", 16, 16, 8},
    {kSshCipherAes256Cbc, "aes256-cbc", 32, 16, 16},
    {kSshCipherAes128Cbc, "aes128-cbc", 16, 16, 16},
    {kSshCipherTwofish256Cbc, "twofish256-cbc", 32, 16, 16},
    {kSshCipherTwofish128Cbc, "twofish128-cbc", 16, 16, 16},
    {kSshCipherBlowfishCbc, "blowfish-cbc", 16, 8, 8},
    {kSshCipher3DesCbc, "3des-cbc", 24, 8, 8},
    {kSshCipherArcfour128, "arcfour128", 16, 0, 8},
    {kSshCipherArcfour256, "arcfour256", 32, 0, 8},
    {kSshCipherAes256Ctr, "aes256-ctr", 32, 16, 16},
    {kSshCipherAes128Ctr, "aes128-ctr", 16, 16, 16},
    {kSshCipherAes192Ctr, "aes192-ctr", 24, 16, 16},
    {kSshCipherAes192Cbc, "aes192-cbc", 24, 16, 16},
    {kSshCipherChaChaPoly, "chacha20-poly1305@openssh.com", 64, 0, 8},
};

const SshMacInfo kMacs[] = {
    {kSshMacNone, "none", kHashNone, 0, 0, false},
    {kSshMacSha1, "hmac-sha1", kHashSha1, 20, 20, false},
    {kSshMacMd5, "hmac-md5", kHashMd5, 16, 16, false},
    {kSshMacSha256, "hmac-sha2-256", kHashSha256, 32, 32, false},
    {kSshMacSha512, "hmac-sha2-512", kHashSha512, 64, 64, false},
    {kSshMacRipemd160, "hmac-ripemd160", kHashRipemd160, 20, 20, false},
    {kSshMacSha1_96, "hmac-sha1-96", kHashSha1, 20, 12, false},
    {kSshMacSha1Etm, "hmac-sha1-etm@openssh.com", kHashSha1, 20, 20, true},
    {kSshMacSha256Etm, "hmac-sha2-256-etm@openssh.com", kHashSha256, 32, 32, true},
    {kSshMacSha512Etm, "hmac-sha2-512-etm@openssh.com", kHashSha512, 64, 64, true},
};

template <class T, size_t N, class Key>
const T *findBy(const T (&table)[N], Key key, bool (*match)(const T &, Key))
{
    for (const T &row : table)
        if (match(row, key))
            return &row;
    return nullptr;
}

template <class T>
bool codeIs(const T &row, int code)
{
    return static_cast<int>(row.code) == code;
}
template <class T>
bool nameIs(const T &row, std::string_view name)
{
    return name == row.name;
}

}  // namespace

const SshKexInfo *sshKexByCode(uint32_t code)
{
    for (const SshKexInfo &row : kKex)
        if (row.code == code)
            return &row;
    return nullptr;
}
const SshKexInfo *sshKexByName(std::string_view name) { return findBy(kKex, name, nameIs<SshKexInfo>); }
const SshHostKeyInfo *sshHostKeyByCode(int code) { return findBy(kHostKeys, code, codeIs<SshHostKeyInfo>); }
const SshHostKeyInfo *sshHostKeyByName(std::string_view name)
{
    return findBy(kHostKeys, name, nameIs<SshHostKeyInfo>);
}
const SshCipherInfo *sshCipherByCode(int code) { return findBy(kCiphers, code, codeIs<SshCipherInfo>); }
const SshCipherInfo *sshCipherByName(std::string_view name) { return findBy(kCiphers, name, nameIs<SshCipherInfo>); }
const SshMacInfo *sshMacByCode(int code) { return findBy(kMacs, code, codeIs<SshMacInfo>); }
const SshMacInfo *sshMacByName(std::string_view name) { return findBy(kMacs, name, nameIs<SshMacInfo>); }

int sshKexHashId(SshKexHash hash)
{
    switch (hash) {
    case kSshKexHashSha256: return kHashSha256;
    case kSshKexHashSha384: return kHashSha384;
    case kSshKexHashSha512: return kHashSha512;
    default: return kHashSha1;
    }
}
