// EncryptedPrivateKeyInfo decryption and the PBES2 writer. The fail points are the numbers
// callers and tests see: each structural check has its own, so a report names the exact step.
#include "pki/Pkcs8Encrypted.h"

#include <cstring>
#include <string_view>

#include "crypto/cipher/KdfLimits.h"
#include "crypto/cipher/Pbe.h"
#include "crypto/cipher/Pkcs12Pbe.h"
#include "crypto/cipher/_ovSymSettings.h"
#include "crypto/random/RandomSource.h"
#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pk/AsnBuild.h"
#include "pki/_ovPublicKey.h"

using namespace cipher;

namespace {

constexpr const char *kOidData = "1.2.840.113549.1.7.1";
constexpr const char *kOidPbes2 = "1.2.840.113549.1.5.13";
constexpr const char *kOidPbkdf2 = "1.2.840.113549.1.5.12";
constexpr const char *kOidHmacSha1 = "1.2.840.113549.2.7";
constexpr const char *kOidJksProtector = "1.3.6.1.4.1.42.2.17.1.1";
constexpr const char *kOidMd5TripleDes = "1.3.6.1.4.1.42.2.19.1";
constexpr const char *kOidRc5Cbc = "1.2.840.113549.3.9";

enum : uint32_t {
    kMinPbkdf2SaltBytes = 8,
    kMaxKeyLengthBytes = 128,  // RC2's longest key; PBKDF2 never derives more
    kWriteIterations = 2048,
    kWriteSaltBytes = 8,
};

enum class Family { Pbes1, Pkcs12, Jks, Md5TripleDes };

struct Pbes1Scheme {
    const char *oid;
    Family family;
    const char *hash;
    int32_t cipherId;
    int32_t keyBits;
};

const Pbes1Scheme kPbes1Schemes[] = {
    {"1.2.840.113549.1.5.1", Family::Pbes1, "md2", kAlgDes, 56},
    {"1.2.840.113549.1.5.3", Family::Pbes1, "md5", kAlgDes, 56},
    {"1.2.840.113549.1.5.4", Family::Pbes1, "md2", kAlgRc2, 64},
    {"1.2.840.113549.1.5.6", Family::Pbes1, "md5", kAlgRc2, 64},
    {"1.2.840.113549.1.5.10", Family::Pbes1, "sha1", kAlgDes, 56},
    {"1.2.840.113549.1.5.11", Family::Pbes1, "sha1", kAlgRc2, 64},
    {"1.2.840.113549.1.12.1.1", Family::Pkcs12, "sha1", kAlgArc4, 128},
    {"1.2.840.113549.1.12.1.2", Family::Pkcs12, "sha1", kAlgArc4, 40},
    {"1.2.840.113549.1.12.1.3", Family::Pkcs12, "sha1", kAlgTripleDes, 192},
    {"1.2.840.113549.1.12.1.4", Family::Pkcs12, "sha1", kAlgTripleDes, 128},
    {"1.2.840.113549.1.12.1.5", Family::Pkcs12, "sha1", kAlgRc2, 128},
    {"1.2.840.113549.1.12.1.6", Family::Pkcs12, "sha1", kAlgRc2, 40},
    {kOidJksProtector, Family::Jks, "sha1", 0, 0},
    {kOidMd5TripleDes, Family::Md5TripleDes, "md5", kAlgTripleDes, 192},
};

struct Prf {
    const char *oid;
    const char *name;
    const char *hash;
};

const Prf kPrfs[] = {
    {"1.2.840.113549.2.7", "hmacWithSha1", "sha1"},     {"1.2.840.113549.2.8", "hmacWithSha224", "sha224"},
    {"1.2.840.113549.2.9", "hmacWithSha256", "sha256"}, {"1.2.840.113549.2.10", "hmacWithSha384", "sha384"},
    {"1.2.840.113549.2.11", "hmacWithSha512", "sha512"}, {"1.2.840.113549.2.2", "hmacWithMd2", "md2"},
    {"1.2.840.113549.2.4", "hmacWithMd4", "md4"},       {"1.2.840.113549.2.5", "hmacWithMd5", "md5"},
};

struct Pbes2Scheme {
    const char *oid;
    const char *name;
    int32_t cipherId;
    uint32_t keyBytes;
    bool fixedKey;  // AES: the key length parameter is ignored
};

const Pbes2Scheme kPbes2Schemes[] = {
    {"1.2.840.113549.3.2", "rc2-cbc", kAlgRc2, 16, false},
    {"1.2.840.113549.3.7", "3des-cbc", kAlgDes, 24, false},
    {"1.3.14.3.2.7", "des-cbc", kAlgDes, 8, false},
    {"2.16.840.1.101.3.4.1.2", "aes128-cbc", kAlgAes, 16, true},
    {"2.16.840.1.101.3.4.1.22", "aes192-cbc", kAlgAes, 24, true},
    {"2.16.840.1.101.3.4.1.42", "aes256-cbc", kAlgAes, 32, true},
};

struct Failer {
    int &point;
    bool at(int p)
    {
        point = p;
        return false;
    }
};

bool oidText(Asn1 *node, orvane::StringBuffer &out) { return node && node->isOid() && node->getOidStr(out); }

// An iteration count or version: a non-negative INTEGER that fits 32 bits.
bool readCount(Asn1 &node, uint32_t &out)
{
    DataBuffer bytes;
    if (!node.getContentBytes(bytes) || bytes.getSize() == 0 || (bytes.byteAt(0) & 0x80))
        return false;
    uint32_t i = 0;
    while (i < bytes.getSize() && bytes.byteAt(i) == 0)
        i++;
    if (bytes.getSize() - i > 4)
        return false;
    out = 0;
    for (; i < bytes.getSize(); i++)
        out = (out << 8) | bytes.byteAt(i);
    return true;
}

bool checkIterations(uint32_t iterations, LogBase &log)
{
    if (iterations <= kdfLimits().maxIterations)
        return true;
    log.logError("Iteration count is too large.");
    log.logDataUint32("iterationCount", iterations);
    return false;
}

// RFC 8018's encoding of RC2 effective key bits; other values are the bits themselves.
int32_t rc2BitsFromVersion(uint32_t version)
{
    switch (version) {
    case 160: return 40;
    case 120: return 64;
    case 58: return 128;
    case 52: return 56;
    default: return static_cast<int32_t>(version);
    }
}

// The password in the ANSI code page, the form PBES1/PBES2 derive from.
void ansiPassword(const char *utf8, orvane::StringBuffer &out)
{
    XString x;
    x.setSecureX(true);
    x.setFromUtf8(utf8 ? utf8 : "");
    out.append(x.getAnsi());
    x.secureClear();
}

bool finishLoad(DataBuffer &out, _ovPublicKey *container, int loadPoint, int decodePoint, bool pbes2, Failer &fail,
                LogBase &log)
{
    uint32_t consumed = 0;
    Asn1 *decoded;
    {
        LogNull quiet(log);
        decoded = Asn1::DecodeToAsn(out.getData(), out.getSize(), consumed, quiet);
    }
    AsnRef tree(decoded);
    if (!tree.p)
        return fail.at(decodePoint);
    fail.point = loadPoint;
    if (log.m_verbose && !pbes2)
        log.logInfo("Decoding decrypted ASN.1.");
    if (!container)
        return true;
    if (container->loadAnyAsn(tree.p, log))
        return true;
    if (pbes2)
        log.logError("Password may be incorrect.");
    return false;
}

bool decryptPbes1Family(Asn1 &algId, Asn1 *content, const orvane::StringBuffer &oid, const char *password,
                        bool noPassword, DataBuffer &out, _ovPublicKey *container, Failer &fail, LogBase &log)
{
    if (log.m_verbose) {
        log.logInfo("pbes1...");
        log.logDataSb("oid", oid);
    }
    const Pbes1Scheme *scheme = nullptr;
    for (const Pbes1Scheme &s : kPbes1Schemes)
        if (oid.equals(s.oid))
            scheme = &s;
    if (!scheme) {
        log.logError("Unrecognized OID");
        log.logDataSb("oid", oid);
        return fail.at(48);
    }
    DataBuffer salt;
    uint32_t iterations = 0;
    if (scheme->family != Family::Jks) {
        Asn1 *params = algId.getChild(1);
        if (!params)
            return fail.at(49);
        if (!params->isSequence())
            return fail.at(51);
        Asn1 *saltNode = params->getChild(0);
        if (!saltNode)
            return fail.at(52);
        if (!saltNode->isOctetString())
            return fail.at(53);
        Asn1 *countNode = params->getChild(1);
        if (!countNode)
            return fail.at(54);
        if (!countNode->isInteger())
            return fail.at(55);
        if (!readCount(*countNode, iterations) || !checkIterations(iterations, log))
            return fail.at(57);
        saltNode->getContentBytes(salt);
    }
    if (!content)
        return fail.at(58);
    if (!content->isOctetString())
        return fail.at(59);
    DataBuffer encrypted;
    content->getContentBytes(encrypted);

    orvane::StringBuffer ansi;
    ansi.setSecure(true);
    ansiPassword(password, ansi);
    switch (scheme->family) {
    case Family::Pkcs12:
        if (!decryptPkcs12(noPassword ? nullptr : password, scheme->hash, scheme->cipherId, scheme->keyBits, salt,
                           iterations, encrypted, out, log))
            return fail.at(60);
        break;
    case Family::Jks:
        if (!jksDecrypt(password, encrypted, out, log))
            return fail.at(80);
        break;
    case Family::Md5TripleDes:
        if (!PBEWithMD5AndTripleDES_decrypt(false, ansi.getString(), salt, iterations, encrypted, out, log))
            return fail.at(61);
        break;
    case Family::Pbes1:
        if (!pbes1Decrypt(ansi.getString(), scheme->hash, scheme->cipherId, scheme->keyBits, salt, iterations,
                          encrypted, out, log))
            return fail.at(61);
        break;
    }
    return finishLoad(out, container, 63, 62, false, fail, log);
}

bool decryptPbes2(Asn1 &algId, Asn1 *content, const char *password, DataBuffer &out, _ovPublicKey *container,
                  orvane::StringBuffer &prfName, orvane::StringBuffer &cipherName, Failer &fail, LogBase &log)
{
    const bool verbose = log.m_verbose;
    if (verbose)
        log.logInfo("pbes2...");
    Asn1 *params = algId.getChild(1);
    if (!params)
        return fail.at(9);
    if (!params->isSequence())
        return fail.at(11);
    Asn1 *kdf = params->getChild(0);
    if (!kdf)
        return fail.at(12);
    if (!kdf->isSequence())
        return fail.at(14);
    Asn1 *scheme = params->getChild(1);
    if (!scheme)
        return fail.at(15);
    if (!scheme->isSequence())
        return fail.at(17);

    Asn1 *kdfOidNode = kdf->getChild(0);
    if (!kdfOidNode)
        return fail.at(18);
    orvane::StringBuffer kdfOid;
    if (!oidText(kdfOidNode, kdfOid))
        return fail.at(19);
    if (!kdfOid.equals(kOidPbkdf2)) {
        log.logError("Expected PBKDF2 OID (1.2.840.113549.1.5.12)");
        log.logDataSb("oid", kdfOid);
        return fail.at(20);
    }
    Asn1 *kdfParams = kdf->getChild(1);
    if (!kdfParams)
        return fail.at(21);
    if (!kdfParams->isSequence())
        return fail.at(23);
    Asn1 *saltNode = kdfParams->getChild(0);
    if (!saltNode)
        return fail.at(24);
    if (!saltNode->isOctetString())
        return fail.at(25);
    Asn1 *countNode = kdfParams->getChild(1);
    if (!countNode)
        return fail.at(26);
    if (!countNode->isInteger())
        return fail.at(27);
    uint32_t iterations = 0;
    if (!readCount(*countNode, iterations) || !checkIterations(iterations, log))
        return fail.at(29);

    uint32_t keyLength = 0;
    Asn1 *third = kdfParams->getChild(2);
    Asn1 *prfId = third;
    if (third && third->isPrimitive()) {
        prfId = kdfParams->getChild(3);
        if (third->isInteger() && !readCount(*third, keyLength))
            return fail.at(30);
    }
    orvane::StringBuffer prfOid;
    if (!(prfId && prfId->isSequence() && oidText(prfId->getChild(0), prfOid)))
        prfOid.setString(kOidHmacSha1);
    if (verbose)
        log.logDataSb("hashOid", prfOid);

    DataBuffer salt;
    saltNode->getContentBytes(salt);
    if (salt.getSize() < kMinPbkdf2SaltBytes) {
        DataBuffer padded;
        padded.appendByteN(0, kMinPbkdf2SaltBytes - salt.getSize());
        padded.appendBuffer(salt);
        salt.takeBuffer(padded);
    }
    if (verbose) {
        log.logDataUint32("saltSize", salt.getSize());
        log.logDataBufferHex("salt", salt);
        log.logDataUint32("iterationCount", iterations);
    }

    Asn1 *encOidNode = scheme->getChild(0);
    if (!encOidNode)
        return fail.at(31);
    orvane::StringBuffer encOid;
    if (!oidText(encOidNode, encOid))
        return fail.at(32);
    if (verbose)
        log.logDataSb("encOid", encOid);
    DataBuffer iv;
    int32_t rc2Bits = 0;
    Asn1 *encParams = scheme->getChild(1);
    if (encOid.equals(kPbes2Schemes[0].oid)) {
        if (!encParams)
            return fail.at(33);
        if (!encParams->isSequence())
            return fail.at(35);
        Asn1 *version = encParams->getChild(0);
        if (!version)
            return fail.at(36);
        if (!version->isInteger())
            return fail.at(37);
        uint32_t v = 0;
        if (!readCount(*version, v))
            return fail.at(38);
        rc2Bits = rc2BitsFromVersion(v);
        Asn1 *ivNode = encParams->getChild(1);
        if (!ivNode)
            return fail.at(39);
        if (!ivNode->isOctetString())
            return fail.at(40);
        ivNode->getContentBytes(iv);
    } else {
        if (!encParams)
            return fail.at(2);
        if (!encParams->isOctetString())
            return fail.at(41);
        encParams->getContentBytes(iv);
    }
    if (!content)
        return fail.at(42);
    if (verbose)
        log.logDataUint32("toBeDecryptedSize", content->contentLength());

    const Prf *prf = nullptr;
    for (const Prf &p : kPrfs)
        if (prfOid.equals(p.oid))
            prf = &p;
    if (!prf) {
        log.logError("Unsupported HMAC-hash OID");
        log.logDataSb("oid", prfOid);
        return fail.at(76);
    }
    prfName.setString(prf->name);

    const Pbes2Scheme *enc = nullptr;
    for (const Pbes2Scheme &s : kPbes2Schemes)
        if (encOid.equals(s.oid))
            enc = &s;
    if (!enc) {
        if (encOid.equals(kOidRc5Cbc)) {
            log.logError("RC5 not yet implemented");
            log.logDataSb("oid", encOid);
            return fail.at(44);
        }
        log.logError("Unrecognized Encryption OID");
        log.logDataSb("oid", encOid);
        return fail.at(45);
    }
    cipherName.setString(enc->name);
    if (verbose)
        log.logData("cryptAlg", enc->name);
    const uint32_t keyBytes = (enc->fixedKey || keyLength == 0) ? enc->keyBytes : keyLength;
    if (keyBytes > kMaxKeyLengthBytes) {
        log.logError("Key length is too large.");
        log.logDataUint32("keyLength", keyBytes);
        return fail.at(46);
    }

    DataBuffer encrypted;
    content->getContentBytes(encrypted);
    orvane::StringBuffer ansi;
    ansi.setSecure(true);
    ansiPassword(password, ansi);
    if (!pbes2Decrypt(ansi.getString(), prf->hash, enc->cipherId, static_cast<int32_t>(keyBytes * 8), rc2Bits, salt,
                      iterations, iv, encrypted, out, log))
        return fail.at(46);
    if (verbose)
        log.logDataUint32("decryptedAsnSize", out.getSize());
    return finishLoad(out, container, 64, 47, true, fail, log);
}

}  // namespace

bool isPkcs8Encrypted(Asn1 &tree, LogBase &log)
{
    LogContextExitor ctx(log, "isPkcs8Encrypted");
    const int n = tree.isSequence() ? tree.numChildren() : 0;
    if (n != 2 && n != 3)
        return false;
    Asn1 *e0 = tree.getChild(0);
    if (!e0)
        return false;
    if (e0->isSequence())
        return true;
    orvane::StringBuffer oid;
    Asn1 *e1 = tree.getChild(1);
    return oidText(e0, oid) && oid.equals(kOidData) && e1 && e1->isSequence();
}

bool pkcs8_decrypt(Asn1 *tree, const char *password, DataBuffer &out, _ovPublicKey *container,
                   orvane::StringBuffer &prfName, orvane::StringBuffer &cipherName, int &failPoint, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs8_decrypt");
    prfName.clear();
    cipherName.clear();
    failPoint = 0;
    out.secureClear();
    out.m_secure = 1;
    if (container)
        container->clear();
    Failer fail{failPoint};
    const bool noPassword = password && std::string_view(password) == kNoPasswordText;
    if (noPassword)
        password = "";
    if (!tree)
        return false;
    if (!tree->isSequence()) {
        log.logError("Invalid ASN.1 for PKCS8");
        log.logDataUint32("tag", tree->tagNumber());
        return false;
    }
    if (tree->numChildren() < 1) {
        log.logError("Invalid ASN.1 for PKCS8.");
        return false;
    }
    if (!isPkcs8Encrypted(*tree, log)) {
        if (log.m_verbose)
            log.logInfo("PKCS8 is not encrypted.");
        return container ? container->loadAnyAsn(tree, log) : false;
    }

    // Data-wrapped shape: OID, algorithm, content. The content is read from the third element
    // for every scheme (the only place it can be in that shape).
    Asn1 *first = tree->getChild(0);
    const bool wrapped = !first->isSequence();
    Asn1 *algId = wrapped ? tree->getChild(1) : first;
    Asn1 *content = tree->getChild(wrapped ? 2 : 1);
    if (!algId)
        return fail.at(333);
    if (!algId->isSequence())
        return fail.at(4);
    Asn1 *oidNode = algId->getChild(0);
    if (!oidNode)
        return fail.at(5);
    if (!oidNode->isOid())
        return fail.at(6);
    if (oidNode->contentLength() == 0)
        return fail.at(7);
    orvane::StringBuffer oid;
    if (!oidNode->getOidStr(oid))
        return fail.at(8);
    if (oid.equals(kOidPbes2))
        return decryptPbes2(*algId, content, password, out, container, prfName, cipherName, fail, log);
    return decryptPbes1Family(*algId, content, oid, password, noPassword, out, container, fail, log);
}

bool pkcs8_decryptKey(Asn1 *tree, const char *password, DataBuffer &out, _ovPublicKey *container, int &failPoint,
                      LogBase &log)
{
    orvane::StringBuffer prf, cipherName;
    return pkcs8_decrypt(tree, password, out, container, prf, cipherName, failPoint, log);
}

bool encapsulatePbes2(const DataBuffer &der, const char *password, int32_t cipherId, int32_t keyBits, int32_t rc2Bits,
                      const DataBuffer &iv, const DataBuffer &salt, uint32_t iterations, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "encapsulatePbes2");
    out.clear();
    if (log.m_verbose) {
        log.logDataInt("algorithmId", cipherId);
        log.logDataInt("numBits", keyBits);
        log.logDataInt("rc2EffectiveBits", rc2Bits);
        log.logDataUint32("iterationCount", iterations);
        log.logDataUint32("ivLen", iv.getSize());
        log.logDataUint32("saltLen", salt.getSize());
        log.logDataUint32("dbDerInSize", der.getSize());
    }
    const char *schemeOid = nullptr;
    if (cipherId == kAlgAes)
        schemeOid = keyBits == 128 ? kPbes2Schemes[3].oid : keyBits == 192 ? kPbes2Schemes[4].oid
                                                         : keyBits == 256 ? kPbes2Schemes[5].oid : nullptr;
    else if (cipherId == kAlgDes || cipherId == kAlgTripleDes)
        schemeOid = keyBits == 192 ? kPbes2Schemes[1].oid : nullptr;
    if (!schemeOid) {
        log.logError("Unsupported PBES2 cipher.");
        log.logDataInt("algorithmId", cipherId);
        log.logDataInt("numBits", keyBits);
        return false;
    }
    orvane::StringBuffer ansi;
    ansi.setSecure(true);
    ansiPassword(password, ansi);
    DataBuffer encrypted;
    if (!pbes2Encrypt(ansi.getString(), "sha1", cipherId == kAlgTripleDes ? kAlgDes : cipherId, keyBits, rc2Bits, salt,
                      iterations, iv, der, encrypted, log))
        return false;
    if (log.m_verbose)
        log.logDataUint32("pbes2EncryptedSize", encrypted.getSize());

    AsnRef root(Asn1::newSequence());
    Asn1 *algId = Asn1::newSequence();
    Asn1 *params = Asn1::newSequence();
    Asn1 *kdf = Asn1::newSequence();
    Asn1 *kdfParams = Asn1::newSequence();
    Asn1 *scheme = Asn1::newSequence();
    bool ok = asnAddPart(root.p, algId) && asnAddPart(algId, Asn1::newOid(kOidPbes2)) && asnAddPart(algId, params) &&
              asnAddPart(params, kdf) && asnAddPart(kdf, Asn1::newOid(kOidPbkdf2)) && asnAddPart(kdf, kdfParams) &&
              asnAddPart(kdfParams, Asn1::newOctetString(salt.getData(), salt.getSize())) &&
              asnAddPart(kdfParams, Asn1::newInteger(static_cast<int32_t>(iterations))) &&
              asnAddPart(params, scheme) && asnAddPart(scheme, Asn1::newOid(schemeOid)) &&
              asnAddPart(scheme, Asn1::newOctetString(iv.getData(), iv.getSize())) &&
              asnAddPart(root.p, Asn1::newOctetString(encrypted.getData(), encrypted.getSize()));
    return ok && root.p->encodeToDer(out, false, log);
}

bool getPkcs8Encrypted(const DataBuffer &der, const char *password, int32_t cipherId, int32_t keyBits,
                       uint32_t ivLength, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "getPkcs8Encrypted");
    out.m_secure = 1;
    DataBuffer iv, salt;
    if (!appendRandomBytes(ivLength, iv) || !appendRandomBytes(kWriteSaltBytes, salt)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    return encapsulatePbes2(der, password, cipherId, keyBits, 0, iv, salt, kWriteIterations, out, log);
}
