// Traditional encrypted PEM. The key material, the password and the plain DER live in secure
// buffers; the log gets sizes and the algorithm name, never the body.
#include "pki/TraditionalPem.h"

#include <cstring>
#include <string>
#include <string_view>

#include "crypto/cipher/_ovCrypt.h"
#include "crypto/hash/Md5.h"
#include "crypto/random/RandomSource.h"
#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Pkcs8Encrypted.h"
#include "pki/_ovPublicKey.h"
#include "text/ContentCoding.h"
#include "text/DerToPem.h"

using namespace cipher;

namespace {

enum : uint32_t { kSaltBytes = 8, kMd5Bytes = 16, kMaterialBytes = 32, kBase64Line = 64, kMinBareLine = 61 };

struct PemCipher {
    const char *name;
    int32_t cipherId, keyBits, mode;
    bool tripleDes;
    const char *ivName, *encName, *failure;
};
const PemCipher kPemCiphers[] = {
    {"DES-EDE3-CBC", kAlgDes, 192, kModeCbc, true, "ivNumBytes1", "encNumBytes1", "3DES decryption failed."},
    {"DES-EDE3-CFB", kAlgDes, 192, kModeCfb, true, "ivNumBytes1", "encNumBytes1", "3DES decryption failed."},
    {"AES-256-CBC", kAlgAes, 256, kModeCbc, false, "ivNumBytes", "encNumBytes", "PEM AES decryption failed."},
    {"AES-128-CBC", kAlgAes, 128, kModeCbc, false, "ivNumBytes", "encNumBytes", "PEM AES decryption failed."},
    {"AES-192-CBC", kAlgAes, 192, kModeCbc, false, "ivNumBytes", "encNumBytes", "PEM AES decryption failed."},
    {"DES-CBC", kAlgDes, 64, kModeCbc, false, "ivNumBytes", "encNumBytes", "DES decryption failed."},
};

// The password in the ANSI code page, the form the derivation hashes.
void ansiPassword(const char *utf8, orvane::StringBuffer &out)
{
    XString x;
    x.setSecureX(true);
    x.setFromUtf8(utf8 ? utf8 : "");
    out.append(x.getAnsi());
    x.secureClear();
}

// The value of a header field (names without regard to case; continuation lines joined).
bool headerField(std::string_view text, std::string_view name, std::string &value)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return false;  // end of the header block
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !asciiEqualsNoCase(line.substr(0, colon), name))
            continue;
        std::string v(line.substr(colon + 1));
        // Continuation lines start with a space or tab.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            size_t e = text.find('\n', pos);
            if (e == std::string_view::npos)
                e = text.size();
            std::string_view more = text.substr(pos, e - pos);
            if (!more.empty() && more.back() == '\r')
                more.remove_suffix(1);
            v += more;
            pos = e + 1;
        }
        const size_t a = v.find_first_not_of(" \t");
        value = a == std::string::npos ? std::string() : v.substr(a, v.find_last_not_of(" \t") - a + 1);
        return true;
    }
    return false;
}

}  // namespace

bool setOpenSshPassword(const char *password, DataBuffer &keyMaterial, const DataBuffer &iv, LogBase &log)
{
    LogContextExitor ctx(log, "setOpenSshPassword");
    keyMaterial.secureClear();
    keyMaterial.m_secure = 1;
    if (iv.getSize() < kSaltBytes)
        return false;
    orvane::StringBuffer pw;
    pw.setSecure(true);
    ansiPassword(password, pw);
    unsigned char d[2 * kMd5Bytes];
    _ovMd5 md5;
    md5.initialize();
    md5.update((const unsigned char *)pw.getString(), pw.length());
    md5.update(iv.getData(), kSaltBytes);
    md5.final(d);
    md5.initialize();
    md5.update(d, kMd5Bytes);
    md5.update((const unsigned char *)pw.getString(), pw.length());
    md5.update(iv.getData(), kSaltBytes);
    md5.final(d + kMd5Bytes);
    const bool ok = keyMaterial.append(d, sizeof d);
    secureWipe(d, sizeof d);
    return ok;
}

bool parseEncryptedPemBody(const char *text, orvane::StringBuffer &algorithm, DataBuffer &iv, DataBuffer &encrypted,
                           LogBase &log)
{
    algorithm.clear();
    iv.clear();
    encrypted.clear();
    std::string t(text ? text : "");
    std::string dek;
    if (!headerField(t, "DEK-Info", dek))
        log.logError("No DEK-Info header field.");
    const size_t comma = dek.find(',');
    algorithm.append(dek.substr(0, comma).c_str());
    if (comma != std::string::npos) {
        const std::string hex = dek.substr(comma + 1);
        orvane::StringBuffer::hexDecodeToDb(hex.data(), (uint32_t)hex.size(), iv);
    }
    log.logDataUint32("pemBodySize", (uint32_t)t.size());
    size_t blank = t.find("\r\n\r\n");
    if (blank == std::string::npos) {
        std::string crlf;
        for (size_t i = 0; i < t.size(); i++) {
            if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r'))
                crlf += '\r';
            crlf += t[i];
        }
        t.swap(crlf);
        blank = t.find("\r\n\r\n");
    }
    std::string base64;
    if (blank != std::string::npos) {
        base64 = t.substr(blank + 4);
    } else {
        for (size_t pos = 0; pos < t.size();) {
            size_t end = t.find('\n', pos);
            if (end == std::string::npos)
                end = t.size();
            std::string line = t.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() >= kMinBareLine && line.find(' ') == std::string::npos &&
                line.find('"') == std::string::npos) {
                base64 = t.substr(pos);
                break;
            }
            pos = end + 1;
        }
    }
    if (base64.find_first_not_of(" \t\r\n") == std::string::npos) {
        log.logError("no key base64 data.");
        return false;
    }
    return ContentCoding::decodeBase64ToDb(base64.data(), (uint32_t)base64.size(), encrypted);
}

bool decryptPem(const char *body, const char *password, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "decryptPem");
    out.secureClear();
    out.m_secure = 1;
    std::string text = "Content-Transfer-Encoding: base64\r\n";
    text += body ? body : "";
    orvane::StringBuffer algorithm;
    DataBuffer iv, encrypted;
    const bool parsed = parseEncryptedPemBody(text.c_str(), algorithm, iv, encrypted, log);
    secureWipe(text.data(), text.size());
    if (!parsed) {
        log.logError("Failed to parse encrypted openssl PEM.");
        return false;
    }
    algorithm.toUpperCase();
    if (algorithm.length() == 0) {
        log.logInfo("No encryption algorithm found in DEK-Info header");
        return false;
    }
    log.logDataSb("encryptionAlg", algorithm);
    DataBuffer material;
    if (!setOpenSshPassword(password, material, iv, log)) {
        log.logError("No IV found in DEK-Info header.");
        return false;
    }
    const PemCipher *pc = nullptr;
    for (const PemCipher &c : kPemCiphers)
        if (algorithm.equals(c.name))
            pc = &c;
    if (!pc) {
        log.logError("Unsupported PEM encryption algorithm");
        log.logDataSb("algorithm", algorithm);
        return false;
    }
    log.logDataUint32(pc->ivName, iv.getSize());
    log.logDataUint32(pc->encName, encrypted.getSize());
    _ovCrypt *c = _ovCrypt::createCipher(pc->cipherId);
    bool ok = c != nullptr;
    if (ok) {
        _ovSymSettings s;
        s.m_cipherMode = pc->mode;
        s.m_paddingScheme = pc->mode == kModeCbc ? kPadPkcs7 : kPadZeros;
        s.m_keyLength = pc->keyBits;
        s.setSecretKey(material.getData(), (uint32_t)pc->keyBits / 8);
        s.setIvFromDataBuffer(iv);
        ok = c->decryptAll(s, encrypted, out, log);
        OrvaneObject::deleteObject(c);
    }
    if (!ok) {
        out.secureClear();
        log.logError(pc->failure);
        return false;
    }
    log.logDataUint32("decNumBytes", out.getSize());
    return true;
}

void pemEncryptionChoice(const char *name, int32_t &cipherId, int32_t &keyBits, uint32_t &ivLength)
{
    std::string n(name ? name : "");
    const size_t a = n.find_first_not_of(" \t\r\n");
    n = a == std::string::npos ? std::string() : n.substr(a, n.find_last_not_of(" \t\r\n") - a + 1);
    for (char &ch : n)
        ch = (char)asciiToLower((unsigned char)ch);
    if (n == "aes128" || n == "aes192" || n == "aes256") {
        cipherId = kAlgAes;
        keyBits = std::stoi(n.substr(3));
        ivLength = 16;
        return;
    }
    cipherId = kAlgDes;
    keyBits = 192;
    ivLength = 8;
}

bool toPrivateKeyEncryptedPem(_ovPublicKey &key, bool traditionalForm, const char *password, int32_t cipherId,
                              int32_t keyBits, uint32_t ivLength, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivateKeyEncryptedPem");
    if (!key.isPrivateKey()) {
        log.logError("Not a private key.");
        return false;
    }
    // The DEK-Info form exists for RSA and DSA keys only; any other key with traditionalForm
    // goes to PBES2 (an EC key as SEC 1, which reads back; every other key as PKCS#8, since a
    // traditional label over another algorithm's DER is something no reader takes).
    const bool dekInfo = traditionalForm && (key.isRsa() || key.isDsa());
    const bool ownForm = traditionalForm && key.getKeyTypeCode() == 3;
    DataBuffer der;
    der.m_secure = 1;
    if (!key.toPrivKeyDer(dekInfo || ownForm, der, log))
        return false;
    if (!dekInfo) {
        DataBuffer enc;
        if (!getPkcs8Encrypted(der, password, cipherId, keyBits, ivLength, enc, log))
            return false;
        return derToPem("ENCRYPTED PRIVATE KEY", enc.getData(), enc.getSize(), out);
    }
    const char *kind = key.isDsa() ? "DSA" : "RSA";
    if (out.length() && !out.endsWith("\r\n"))
        out.append("\r\n");
    out.append("-----BEGIN ");
    out.append(kind);
    out.append(" PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info: DES-EDE3-CBC,");
    DataBuffer iv;
    if (!appendRandomBytes(kSaltBytes, iv)) {
        log.logError("Failed to generate random IV.");
        return false;
    }
    out.appendHexBytes(iv.getData(), iv.getSize(), false);
    out.append("\r\n\r\n");
    DataBuffer material;
    if (!setOpenSshPassword(password, material, iv, log))
        return false;
    _ovCrypt *c = _ovCrypt::createCipher(kAlgDes);
    if (!c)
        return false;
    _ovSymSettings s;
    s.m_cipherMode = kModeCbc;
    s.m_paddingScheme = kPadPkcs7;
    s.m_keyLength = 192;
    s.setSecretKey(material.getData(), 24);
    s.setIvFromDataBuffer(iv);
    DataBuffer enc;
    const bool ok = c->encryptAll(s, der, enc, log);
    OrvaneObject::deleteObject(c);
    if (!ok)
        return false;
    orvane::StringBuffer b64;
    ContentCoding::encodeBase64(enc.getData(), enc.getSize(), b64);
    for (uint32_t i = 0; i < b64.length(); i += kBase64Line) {
        const uint32_t n = b64.length() - i < kBase64Line ? b64.length() - i : kBase64Line;
        out.appendN(b64.getString() + i, n);
        out.append("\r\n");
    }
    out.append("-----END ");
    out.append(kind);
    out.append(" PRIVATE KEY-----\r\n");
    return true;
}
