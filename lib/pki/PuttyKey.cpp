// .ppk reader. The MAC covers the algorithm name, the encryption name, the comment and both
// blobs, so it is checked (in constant time) before the private blob is parsed; a wrong
// password therefore fails on the MAC, never on a garbage key.
#include "pki/PuttyKey.h"

#include <cstring>
#include <string>
#include <string_view>

#include "crypto/cipher/_ovCrypt.h"
#include "crypto/hash/Argon2.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "crypto/hash/Sha2.h"
#include "foundation/AsciiChar.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/SshKeyBlob.h"
#include "pki/_ovPublicKey.h"
#include "text/ContentCoding.h"

using namespace cipher;

namespace {

enum : uint32_t { kSha1Bytes = 20, kSha256Bytes = 32, kMacKeyBytes = 32, kAesIvBytes = 16, kAes256KeyBytes = 32 };

std::string_view trimmed(std::string_view s)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

struct Header {
    std::string name, value;
    bool ok = false;
};

Header header(const orvane::StringBuffer *line)
{
    Header h;
    if (!line)
        return h;
    const std::string_view s(line->getString(), line->length());
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos)
        return h;
    h.name = std::string(trimmed(s.substr(0, colon)));
    h.value = std::string(trimmed(s.substr(colon + 1)));
    h.ok = true;
    return h;
}

// Decimal, 0 when empty or not a number; saturates instead of wrapping.
uint32_t number(const std::string &v)
{
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n;
        n = n * 10 + uint32_t(c - '0');
        if (n > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return (uint32_t)n;
}

void appendSshString(DataBuffer &out, const void *p, uint32_t n)
{
    out.appendUint32BE(n);
    out.append(p, n);
}

bool aesCbcNoPadding(const unsigned char *key, uint32_t keyLen, const unsigned char *iv, DataBuffer &blob,
                     DataBuffer &out, LogBase &log)
{
    _ovCrypt *c = _ovCrypt::createCipher(kAlgAes);
    if (!c)
        return false;
    _ovSymSettings s;
    s.m_cipherMode = kModeCbc;
    s.m_paddingScheme = kPadZeros;  // the blob is whole blocks; its own padding stays for the MAC
    s.m_keyLength = (int32_t)keyLen * 8;
    s.setSecretKey(key, keyLen);
    s.setIv(iv, kAesIvBytes);
    const bool ok = (blob.getSize() % 16) == 0 && c->decryptAll(s, blob, out, log);
    OrvaneObject::deleteObject(c);
    return ok;
}

bool fail(LogBase &log, const char *message)
{
    log.logError(message);
    return false;
}

}  // namespace

bool fromPuttyPrivateKey(XString &text, XString &password, _ovPublicKey &key, orvane::StringBuffer &comment,
                         LogBase &log)
{
    LogContextExitor ctx(log, "fromPuttyPrivateKey");
    key.clear();
    comment.clear();
    text.setSecureX(true);
    // The file text is never logged: it holds the (possibly unencrypted) private blob.
    orvane::StringBuffer all;
    all.setSecure(true);
    all.append(text.getUtf8());
    ExtPtrArraySb lines;
    all.splitOnLineEndings(lines, true, true);
    const int numLines = lines.getSize();
    auto line = [&](int i) -> const orvane::StringBuffer * { return i < numLines ? lines.sbAt(i) : nullptr; };

    if (!line(0))
        return fail(log, "Invalid Putty Private Key (1)");
    const Header first = header(line(0));
    int version = 0;
    if (first.ok && asciiEqualsNoCase(first.name, "PuTTY-User-Key-File-2"))
        version = 2;
    else if (first.ok && asciiEqualsNoCase(first.name, "PuTTY-User-Key-File-3"))
        version = 3;
    if (!version) {
        lines.removeAllSbs();
        return fail(log, "Expecting PuTTY-User-Key-File-2 or 3");
    }
    const std::string algName = first.value;
    log.logData("algName", algName.c_str());

    bool ok = false;
    do {
        if (!line(1)) {
            fail(log, "Invalid Putty Private Key (2)");
            break;
        }
        const Header enc = header(line(1));
        if (!enc.ok || !asciiEqualsNoCase(enc.name, "Encryption")) {
            fail(log, "Expecting Encryption on 2nd line");
            break;
        }
        std::string encryption = enc.value;
        for (char &ch : encryption)
            ch = asciiToLower(ch);
        if (!line(2)) {
            fail(log, "Invalid Putty Private Key (3)");
            break;
        }
        const std::string commentLine(line(2)->getString(), line(2)->length());
        if (!asciiStartsWithNoCase(commentLine, "Comment")) {
            fail(log, "Expecting Comment on 3rd line");
            break;
        }
        std::string commentText = commentLine;
        size_t at = commentText.find("Comment: ");
        if (at == std::string::npos)
            at = commentText.find("comment: ");
        if (at != std::string::npos)
            commentText.erase(at, 9);
        comment.append(commentText.c_str());

        if (!line(3)) {
            fail(log, "Invalid Putty Private Key (4)");
            break;
        }
        const Header pubLines = header(line(3));
        if (!pubLines.ok || !asciiEqualsNoCase(pubLines.name, "Public-Lines")) {
            fail(log, "Expecting Public-Lines on 4th line");
            break;
        }
        const uint32_t nPub = number(pubLines.value);
        if (nPub > (uint32_t)(numLines - 4)) {
            fail(log, "Invalid Putty Private Key (5)");
            break;
        }
        std::string pubB64;
        for (uint32_t i = 0; i < nPub; i++)
            pubB64 += line(4 + (int)i)->getString();
        DataBuffer pubBlob;
        ContentCoding::decodeBase64ToDb(pubB64.data(), (uint32_t)pubB64.size(), pubBlob);

        // The remaining headers, in any order.
        int idx = 4 + (int)nPub;
        std::string privB64, macHex, kdfName, saltHex;
        bool havePrivate = false, haveMac = false, linesRunOut = false;
        uint32_t memory = 0, passes = 0, parallelism = 0;
        for (int examined = 0; idx < numLines && examined < kPuttyMaxHeaderLines; examined++) {
            const orvane::StringBuffer *l = line(idx++);
            if (trimmed(std::string_view(l->getString(), l->length())).empty())
                continue;
            const Header h = header(l);
            if (h.ok && asciiEqualsNoCase(h.name, "Private-Lines")) {
                const uint32_t m = number(h.value);
                if (m > (uint32_t)(numLines - idx)) {
                    linesRunOut = true;
                    break;
                }
                privB64.clear();
                for (uint32_t i = 0; i < m; i++)
                    privB64 += line(idx++)->getString();
                havePrivate = true;
            } else if (h.ok && asciiEqualsNoCase(h.name, "Private-MAC")) {
                macHex = h.value;
                haveMac = true;
            } else if (h.ok && asciiEqualsNoCase(h.name, "Key-Derivation")) {
                kdfName = h.value;
            } else if (h.ok && asciiEqualsNoCase(h.name, "Argon2-Salt")) {
                saltHex = h.value;
            } else if (h.ok && asciiEqualsNoCase(h.name, "Argon2-Memory")) {
                memory = number(h.value);
            } else if (h.ok && asciiEqualsNoCase(h.name, "Argon2-Passes")) {
                passes = number(h.value);
            } else if (h.ok && asciiEqualsNoCase(h.name, "Argon2-Parallelism")) {
                parallelism = number(h.value);
            } else {
                log.logData("unrecognizedPuttyPrivateKeyField", h.ok ? h.name.c_str() : "");
            }
        }
        if (linesRunOut) {
            fail(log, "Invalid Putty Private Key (7)");
            break;
        }
        if (!havePrivate) {
            fail(log, "No Private-Lines");
            break;
        }
        if (!haveMac) {
            fail(log, "No Private-MAC");
            break;
        }
        DataBuffer privBlob;
        privBlob.m_secure = 1;
        ContentCoding::decodeBase64ToDb(privB64.data(), (uint32_t)privB64.size(), privBlob);
        secureWipe(privB64.data(), privB64.size());

        const bool encrypted = encryption != "none";
        const orvane::StringBuffer &ansiPw = password.getAnsiSb();
        DataBuffer macKey;
        macKey.m_secure = 1;
        DataBuffer plain;
        plain.m_secure = 1;
        if (version == 2) {
            if (encrypted) {
                log.logInfo("Decrypting PuTTY key file v2");
                unsigned char material[2 * kSha1Bytes];
                for (uint32_t i = 0; i < 2; i++) {
                    _ovSha1 sha;
                    sha.initialize();
                    const unsigned char counter[4] = {0, 0, 0, (unsigned char)i};
                    sha.update(counter, 4);
                    sha.update((const unsigned char *)ansiPw.getString(), ansiPw.length());
                    sha.final(material + kSha1Bytes * i);
                }
                const unsigned char zeroIv[kAesIvBytes] = {};
                const bool dec = aesCbcNoPadding(material, kAes256KeyBytes, zeroIv, privBlob, plain, log);
                secureWipe(material, sizeof material);
                if (!dec) {
                    fail(log, "Failed to decrypt private key blob.");
                    break;
                }
            }
            _ovSha1 sha;
            sha.initialize();
            const char *label = "putty-private-key-file-mac-key";
            unsigned char k[kSha1Bytes];
            sha.update((const unsigned char *)label, std::strlen(label));
            if (encrypted)
                sha.update((const unsigned char *)ansiPw.getString(), ansiPw.length());
            sha.final(k);
            macKey.append(k, kSha1Bytes);
            secureWipe(k, sizeof k);
        } else if (encrypted) {
            log.logInfo("Decrypting PuTTY key file v3");
            const Argon2Type type = asciiEqualsNoCase(kdfName, "Argon2d")   ? Argon2Type::D
                                    : asciiEqualsNoCase(kdfName, "Argon2i") ? Argon2Type::I
                                                                            : Argon2Type::Id;
            if (encryption.rfind("aes", 0) != 0) {
                log.logError("Unsupported encryption algorithm.");
                log.logError("Please report this key file's encryption to the library's maintainers.");
                log.logData("encryptionAlg", encryption.c_str());
                break;
            }
            const uint32_t k = encryption.rfind("aes256", 0) == 0 ? 32 : encryption.rfind("aes192", 0) == 0 ? 24 : 16;
            DataBuffer salt, tag;
            orvane::StringBuffer::hexDecodeToDb(saltHex.data(), (uint32_t)saltHex.size(), salt);
            if (!argon2(type, memory, passes, parallelism, k + kAesIvBytes + kMacKeyBytes,
                        (const unsigned char *)ansiPw.getString(), ansiPw.length(), salt.getData(), salt.getSize(),
                        tag, log)) {
                fail(log, "argon2 failed.");
                break;
            }
            if (tag.getSize() < k) {
                fail(log, "keys blob too small(1)");
                break;
            }
            if (tag.getSize() < k + kAesIvBytes) {
                fail(log, "keys blob too small(2)");
                break;
            }
            if (tag.getSize() < k + kAesIvBytes + kMacKeyBytes) {
                fail(log, "keys blob too small(3)");
                break;
            }
            if (!aesCbcNoPadding(tag.getData(), k, tag.getData() + k, privBlob, plain, log)) {
                fail(log, "Failed to decrypt private key blob.");
                break;
            }
            macKey.append(tag.getData() + k + kAesIvBytes, kMacKeyBytes);
        }
        if (!encrypted)
            plain.appendBuffer(privBlob);

        XString commentX;
        commentX.setFromUtf8(commentText.c_str());
        const orvane::StringBuffer &ansiComment = commentX.getAnsiSb();
        DataBuffer macInput;
        macInput.m_secure = 1;
        appendSshString(macInput, algName.data(), (uint32_t)algName.size());
        appendSshString(macInput, encryption.data(), (uint32_t)encryption.size());
        appendSshString(macInput, ansiComment.getString(), ansiComment.length());
        appendSshString(macInput, pubBlob.getData(), pubBlob.getSize());
        appendSshString(macInput, plain.getData(), plain.getSize());
        unsigned char mac[kSha256Bytes];
        const uint32_t macLen = version == 2 ? kSha1Bytes : kSha256Bytes;
        // An unencrypted version-3 file is MACed under the empty key.
        const unsigned char noKey = 0;
        hmacBytes(macInput.getData(), macInput.getSize(), macKey.getSize() ? macKey.getData() : &noKey,
                  (int32_t)macKey.getSize(), version == 2 ? kHashSha1 : kHashSha256, mac, log);
        DataBuffer want;
        orvane::StringBuffer::hexDecodeToDb(macHex.data(), (uint32_t)macHex.size(), want);
        const bool macOk = want.getSize() == macLen && constantTimeEqual(mac, want.getData(), macLen);
        secureWipe(mac, sizeof mac);
        if (!macOk) {
            log.logError("Calculated MAC does not match Private-MAC");
            // Only whether a password was given is told, never anything of its value.
            const bool noPassword = password.isEmpty();
            log.logError(noPassword ? "Need to specify a password for this encrypted private key file."
                                    : "Invalid password");
            key.clear();
            break;
        }
        if (!puttyKeyBlobsToKey(pubBlob, &plain, key, log))
            break;
        const std::span<const unsigned char> typeName((const unsigned char *)algName.data(), algName.size());
        const SshKeyClass cls = sshKeyClassOf(typeName);
        if (cls == SshKeyClass::Rsa && !key.isRsa()) {
            fail(log, "Unexpected RSA key type.");
            break;
        }
        if (cls == SshKeyClass::Dsa && !key.isDsa()) {
            fail(log, "Unexpected DSA key type.");
            break;
        }
        ok = true;
    } while (false);
    for (int i = 0; i < numLines; i++)
        if (orvane::StringBuffer *sb = lines.sbAt(i))
            sb->secureClear();
    lines.removeAllSbs();
    if (!ok)
        key.clear();
    return ok;
}
