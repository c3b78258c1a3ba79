// openssh-key-v1 reader. Every string is read through its own bounded cursor; the private
// section is decrypted into a secure buffer. For the AEAD ciphers the 16-byte tag follows the
// private section, and a tag that does not verify fails the load before the bytes are parsed.
#include "pki/OpenSshKeyV1.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "crypto/cipher/Aead.h"
#include "crypto/cipher/Bcrypt.h"
#include "crypto/cipher/KdfLimits.h"
#include "crypto/cipher/ChaChaCore.h"
#include "crypto/cipher/Poly1305.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteCursor.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "pki/SshKeyBlob.h"
#include "pki/_ovPublicKey.h"

using namespace cipher;

namespace {

constexpr const char kMagic[] = "openssh-key-v1";  // followed by a zero byte
constexpr uint32_t kMagicBytes = sizeof kMagic;  // with the zero byte
constexpr const char *kGcm128 = "aes128-gcm@openssh.com";
constexpr const char *kGcm256 = "aes256-gcm@openssh.com";
constexpr const char *kChaChaPoly = "chacha20-poly1305@openssh.com";

struct CipherSize {
    const char *name;
    uint32_t keyBytes, ivBytes;
};
// GCM takes a 12-byte IV and the ChaCha20-Poly1305 construction two 32-byte keys (payload and
// length keys), as OpenSSH derives them: other sizes would give other bcrypt output.
const CipherSize kCipherSizes[] = {
    {"aes128-cbc", 16, 16}, {"aes192-cbc", 24, 16}, {"aes256-cbc", 32, 16}, {"aes128-ctr", 16, 16},
    {"aes192-ctr", 24, 16}, {"aes256-ctr", 32, 16}, {kGcm128, 16, 12},      {kGcm256, 32, 12},
    {kChaChaPoly, 64, 0},   {"3des-cbc", 24, 8},
};

using Bytes = std::span<const unsigned char>;

bool sshString(ByteCursor &c, uint32_t limit, Bytes &out)
{
    uint32_t n;
    return c.u32be(n) && n <= limit && c.bytes(n, out);
}

std::string asText(Bytes b) { return std::string((const char *)b.data(), b.size()); }

bool fail(LogBase &log, const char *message)
{
    log.logError(message);
    return false;
}

// OpenSSH's ChaCha20-Poly1305 with sequence number 0 and no length field: the Poly1305 key is
// the first keystream block under the payload key (first 32 bytes of key), the text is XORed
// from block 1 on, and the tag covers the cipher text.
bool openChaChaPoly(const unsigned char *key, Bytes enc, Bytes tag, DataBuffer &out)
{
    uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; i++)
        state[4 + i] = load32le(key + 4 * i);
    unsigned char block[64];
    chachaBlock(state, block);
    _ovPoly1305 mac;
    unsigned char computed[16];
    mac.init(block);
    mac.update(enc.data(), enc.size());
    mac.final(computed);
    const bool ok = constantTimeEqual(computed, tag.data(), 16);
    if (ok) {
        unsigned char *p = out.getAppendPtr((uint32_t)enc.size());
        if (!p) {
            secureWipe(block, sizeof block);
            secureWipe(state, sizeof state);
            return false;
        }
        for (size_t off = 0; off < enc.size(); off += 64) {
            state[12]++;
            chachaBlock(state, block);
            const size_t take = enc.size() - off < 64 ? enc.size() - off : 64;
            for (size_t i = 0; i < take; i++)
                p[off + i] = enc[off + i] ^ block[i];
        }
        out.addToSize((uint32_t)enc.size());
    }
    secureWipe(block, sizeof block);
    secureWipe(state, sizeof state);
    return ok;
}

bool decryptSection(const std::string &cipherName, const DataBuffer &keyIv, uint32_t keyBytes, Bytes enc, Bytes tag,
                    DataBuffer &out, LogBase &log)
{
    const unsigned char *key = keyIv.getData();
    const unsigned char *iv = key + keyBytes;
    if (cipherName == kChaChaPoly)
        return openChaChaPoly(key, enc, tag, out);
    if (cipherName.find("-gcm") != std::string::npos) {
        Aead aead;
        if (aead.setKey(AeadAlg::AesGcm, key, keyBytes) != AeadStatus::Ok)
            return false;
        // The tag directly follows the section in the file, so the two are one run of bytes.
        return tag.data() == enc.data() + enc.size() &&
               aead.openAppend(iv, nullptr, 0, enc.data(), enc.size() + tag.size(), out) == AeadStatus::Ok;
    }
    const bool tripleDes = cipherName.rfind("3des", 0) == 0;
    _ovCrypt *c = _ovCrypt::createCipher(tripleDes ? kAlgDes : kAlgAes);
    if (!c)
        return false;
    _ovSymSettings s;
    s.m_cipherMode = (tripleDes || cipherName.ends_with("-cbc")) ? kModeCbc : kModeCtr;
    // The section is padded to the block size by the writer's own scheme, removed by the blob
    // reader after the comment; the cipher removes nothing.
    s.m_paddingScheme = kPadZeros;
    s.m_keyLength = (int32_t)keyBytes * 8;
    s.setSecretKey(key, keyBytes);
    s.setIv(iv, tripleDes ? 8 : 16);
    DataBuffer in;
    in.m_secure = 1;
    in.append(enc.data(), (uint32_t)enc.size());
    const bool ok = c->decryptAll(s, in, out, log);
    OrvaneObject::deleteObject(c);
    return ok;
}

}  // namespace

bool openSshCipherSizes(const char *cipherName, uint32_t &keyBytes, uint32_t &ivBytes, LogBase &log)
{
    const std::string_view name = cipherName ? cipherName : "";
    for (const CipherSize &c : kCipherSizes)
        if (name == c.name) {
            keyBytes = c.keyBytes;
            ivBytes = c.ivBytes;
            return true;
        }
    log.logError("Unrecognized openssh cipher name");
    log.logData("cipherName", cipherName ? cipherName : "");
    return false;
}

bool loadOpenSshKeyV1(_ovPublicKey &key, const DataBuffer &data, const char *password, LogBase &log)
{
    LogContextExitor ctx(log, "loadOpenSshKeyV1");
    if (data.getSize() <= kMagicBytes || std::memcmp(data.getData(), kMagic, kMagicBytes) != 0)
        return fail(log, "Key must begin with 'openssh-key-v1'");
    ByteCursor c(data.getData() + kMagicBytes, data.getSize() - kMagicBytes);

    Bytes cipherB, kdfB, kdfOptions, pub, section;
    uint32_t numKeys = 0;
    if (!sshString(c, kSshMaxTextField, cipherB))
        return fail(log, "no cipher name");
    const std::string cipherName = asText(cipherB);
    log.logData("cipherName", cipherName.c_str());
    if (!sshString(c, kSshMaxTextField, kdfB))
        return fail(log, "no kdf name");
    const std::string kdfName = asText(kdfB);
    log.logData("kdfName", kdfName.c_str());
    if (!sshString(c, kSshMaxBinaryField, kdfOptions))
        return fail(log, "no kdf options");
    if (!c.u32be(numKeys))
        return fail(log, "no num keys");
    log.logDataUint32("numKeys", numKeys);
    for (uint32_t i = 0; i < numKeys; i++) {
        Bytes blob;
        if (!sshString(c, kSshMaxBinaryField, blob))
            return fail(log, "error parsing public key");
        if (i == 0)
            pub = blob;
    }
    log.logDataUint32("szPubKey", (uint32_t)pub.size());
    if (!sshString(c, kSshMaxBinaryField, section))
        return fail(log, "error parsing encrypted private keys");
    log.logDataUint32("szEncryptedPrivKeys", (uint32_t)section.size());

    Bytes salt;
    uint32_t rounds = 0;
    if (kdfName == "bcrypt") {
        ByteCursor opts(kdfOptions);
        if (!sshString(opts, kSshMaxBinaryField, salt))
            return fail(log, "error parsing bcrypt salt");
        log.logDataUint32("bcryptSaltLen", (uint32_t)salt.size());
        if (!opts.u32be(rounds))
            return fail(log, "error parsing bcrypt rounds");
        log.logDataUint32("bcryptRounds", rounds);
    } else if (kdfName != "none") {
        return fail(log, "Unknown kdf name.");
    }

    {
        ByteCursor pc(pub);
        Bytes type, rest;
        if (!sshString(pc, kSshMaxTextField, type))
            return fail(log, "no public key type");
        log.logData("publicKeyType", asText(type).c_str());
        if (!sshString(pc, kSshMaxBinaryField, rest))
            return fail(log, "error parsing public key bytes");
        log.logDataUint32("publicKeyByteLen", (uint32_t)rest.size());
    }

    DataBuffer plain;
    plain.m_secure = 1;
    if (cipherName != "none") {
        uint32_t keyBytes = 0, ivBytes = 0;
        if (!openSshCipherSizes(cipherName.c_str(), keyBytes, ivBytes, log))
            return false;
        if (rounds > kdfLimits().maxBcryptRounds) {
            log.logError("bcrypt rounds out of range.");
            log.logDataUint32("bcryptRounds", rounds);
            return false;
        }
        const bool aead = cipherName == kChaChaPoly || cipherName.find("-gcm") != std::string::npos;
        Bytes tag;
        if (aead) {
            // The tag follows the private section.
            if (!c.bytes(kOpenSshTagBytes, tag))
                return fail(log, "Missing authentication tag.");
        }
        _ovBcrypt bc;
        DataBuffer keyIv;
        keyIv.m_secure = 1;
        const size_t passLen = password ? std::strlen(password) : 0;
        if (!bcryptPbkdf(bc, (const unsigned char *)password, passLen, salt.data(), salt.size(), rounds,
                         keyBytes + ivBytes, keyIv, log))
            return fail(log, "bcryptPbkdf failed.");
        log.logDataUint32("symKeyIvSize", keyIv.getSize());
        if (keyIv.getSize() != keyBytes + ivBytes)
            return fail(log, "Bcrypt produced wrong number of bytes.");
        if (!decryptSection(cipherName, keyIv, keyBytes, section, tag, plain, log)) {
            if (aead)
                log.logError("Authentication tag mismatch: wrong password or damaged key.");
            return fail(log, "Failed to decrypt private keys.");
        }
    } else {
        plain.append(section.data(), (uint32_t)section.size());
    }

    ByteCursor pc(plain.getData(), plain.getSize());
    uint32_t check1 = 0, check2 = 0;
    if (plain.getSize() <= 8 || !pc.u32be(check1) || !pc.u32be(check2)) {
        log.logError("checkints not present.");
        log.logDataUint32("privKeysSize", plain.getSize());
        return false;
    }
    if (check1 != check2) {
        log.logError("checkint's are not equal.");
        log.logDataHex32("checkint_1", check1);
        log.logDataHex32("checkint_2", check2);
        log.logDataUint32("privKeysSize", plain.getSize());
        return false;
    }
    if (!openSShPrivKeyBlobToKey(pc.rest(), key, nullptr, log))
        return fail(log, "Failed to load private key blob...");
    return true;
}
