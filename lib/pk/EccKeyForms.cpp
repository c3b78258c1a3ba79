// _ovEccKey forms without ASN.1: raw scalar and point, JWK, the SSH public-key blob and its
// fingerprint line, and the private parts that come with PuTTY and OpenSSH key files.
#include <cstring>
#include <span>
#include <string>

#include "crypto/hash/HashRegistry.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "pk/EccKey.h"
#include "pk/RsaKey.h"

namespace {

// Limits of the SSH string reader.
constexpr uint32_t kSshMaxTextString = 65000;
constexpr uint32_t kSshMaxBinaryString = 99000000;

enum RawScalarSize : uint32_t { kRaw256 = 32, kRaw384 = 48, kRaw521 = 66 };
enum RawPointSize : uint32_t { kRawPoint256 = 65, kRawPoint384 = 97, kRawPoint521 = 133 };

struct SecureDb : DataBuffer {
    SecureDb() { m_secure = 1; }
};

bool readSshString(ByteCursor &c, uint32_t limit, std::span<const unsigned char> &out)
{
    ByteCursor s;
    if (!c.prefixed32(s) || s.remaining() > limit)
        return false;
    out = s.rest();
    return true;
}

bool appendSshString(DataBuffer &out, const void *p, uint32_t n) { return out.appendUint32BE(n) && out.append(p, n); }

void appendBase64Url(orvane::StringBuffer &out, const unsigned char *p, uint32_t n)
{
    orvane::StringBuffer b64;
    b64.setSecure(true);
    b64.appendBase64(p, n);
    for (uint32_t i = 0; i < b64.length(); ++i) {
        const char ch = b64.getString()[i];
        if (ch == '=')
            break;
        out.appendChar(ch == '+' ? '-' : ch == '/' ? '_' : ch);
    }
    b64.secureClear();
}

}  // namespace

bool _ovEccKey::loadEccPrivateRaw(const unsigned char *bytes, uint32_t n, bool secp256k1, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPrivateRaw");
    clear();
    if (!bytes || !privateScalar.loadUnsignedBytes(bytes, n)) {
        log.logError("Failed to parse K");
        return false;
    }
    const char *oid = nullptr;
    switch (n) {
    case kRaw256: oid = secp256k1 ? "1.3.132.0.10" : "1.2.840.10045.3.1.7"; break;
    case kRaw384: oid = "1.3.132.0.34"; break;
    case kRaw521: oid = "1.3.132.0.35"; break;
    default:
        log.logError("Invalid ECC key size.");
        clear();
        return false;
    }
    if (!loadCurveByOid(curve, oid, log))
        return false;
    if (!genPubKey(*this, log)) {
        log.logError("Failed to generate EC public key from private.");
        clear();
        return false;
    }
    keyKind = kEccPrivateKey;
    return true;
}

bool _ovEccKey::_loadEccPublicRaw(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    LogContextExitor ctx(log, "_loadEccPublicRaw");
    clear();
    if (!bytes || n == 0)
        return false;
    if (bytes[0] != kEccPointUncompressed) {
        log.logError("Not a raw ECC public key.");
        return false;
    }
    log.logDataInt("szRawPublicKey", (int32_t)n);
    const char *oid = nullptr;
    switch (n) {
    case kRawPoint256: oid = "1.2.840.10045.3.1.7"; break;
    case kRawPoint384: oid = "1.3.132.0.34"; break;
    case kRawPoint521: oid = "1.3.132.0.35"; break;
    default: log.logError("Invalid ECC public key size."); return false;
    }
    if (!loadCurveByOid(curve, oid, log))
        return false;
    if (!publicPoint.loadEccPoint(bytes, n, log)) {
        log.logError("Failed to load ECC point.");
        return false;
    }
    keyKind = kEccPublicKey;
    return acceptPublicPoint(log);
}

bool _ovEccKey::loadAnyJwk_ecc(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk_ecc");
    clear();
    keyKind = kEccPublicKey;
    LogNull quiet;
    if (jwk.hasMember("d", quiet)) {
        keyKind = kEccPrivateKey;
        if (!loadJwkBignum(jwk, "d", privateScalar, log)) {
            clear();
            return false;
        }
    }
    orvane::StringBuffer crv;
    if (!jwk.sbOfPath("crv", crv, quiet)) {
        log.logError("JWK crv member in ECC key is missing");
        clear();
        return false;
    }
    if (!loadCurveByName(curve, crv.getString(), log)) {
        log.logError("Invalid ECC curve name");
        log.logData("crv", crv.getString());
        clear();
        return false;
    }
    publicPoint.pointFormat = kEccPointUncompressed;
    publicPoint.z.setDigit(1);
    if (!loadJwkBignum(jwk, "x", publicPoint.x, log) || !loadJwkBignum(jwk, "y", publicPoint.y, log)) {
        clear();
        return false;
    }
    return acceptPublicPoint(log);
}

bool _ovEccKey::toJwk(bool includePrivate, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toJwk");
    out.clear();
    const char *crv = nullptr;
    switch (curve.id()) {
    case EccCurveId::Secp256r1: crv = "P-256"; break;
    case EccCurveId::Secp384r1: crv = "P-384"; break;
    case EccCurveId::Secp521r1: crv = "P-521"; break;
    case EccCurveId::Secp256k1: crv = "secp256k1"; break;
    default: crv = curve.curveName.getString(); break;
    }
    DataBuffer point;
    if (!exportPublicPoint(point, log))
        return false;
    const uint32_t size = curve.byteSize;
    out.append("{\"kty\":\"EC\",\"crv\":\"");
    out.append(crv);
    out.append("\",\"x\":\"");
    appendBase64Url(out, point.getData() + 1, size);
    out.append("\",\"y\":\"");
    appendBase64Url(out, point.getData() + 1 + size, size);
    if (includePrivate) {
        if (keyKind != kEccPrivateKey) {
            log.logError("Not a private key.");
            out.clear();
            return false;
        }
        unsigned char k[kEccMaxCoordinateBytes];
        if (!eccPrivateScalarBytes(*this, k))
            return false;
        out.setSecure(true);
        out.append("\",\"d\":\"");
        appendBase64Url(out, k, size);
        secureWipe(k, sizeof k);
    }
    out.append("\"}");
    return true;
}

bool toSshPublicKeyBlob(const _ovEccKey &key, DataBuffer &out, LogBase &log)
{
    out.clear();
    const char *id = sshCurveName(key.curve);
    if (!id) {
        // secp192r1 and the brainpool curves have no identifier of their own; naming them
        // "nistp256" would describe another curve.
        log.logError("This ECC curve has no SSH key form.");
        log.logData("curveName", key.curve.curveName.getString());
        return false;
    }
    orvane::StringBuffer type;
    type.append("ecdsa-sha2-");
    type.append(id);
    DataBuffer point;
    if (!appendSshString(out, type.getString(), type.length()) ||
        !appendSshString(out, id, (uint32_t)std::strlen(id)) || !key.exportPublicPoint(point, log))
        return false;
    return appendSshString(out, point.getData(), point.getSize());
}

bool _ovEccKey::sshKeyFingerprintLine(orvane::StringBuffer &out, LogBase &log)
{
    DataBuffer blob;
    if (!toSshPublicKeyBlob(*this, blob, log))
        return false;
    unsigned char md5[16];
    hashBytes(blob.getData(), blob.getSize(), kHashMd5, md5);
    out.clear();
    out.append("ecdsa-sha2-");
    out.append(sshCurveName(curve));
    out.appendChar(' ');
    out.appendInt(getCurveBits());
    out.appendChar(' ');
    for (int i = 0; i < 16; ++i) {
        if (i)
            out.appendChar(':');
        out.appendHexValue(md5[i], true, 2);
    }
    out.toLowerCase();
    return true;
}

bool _ovEccKey::loadSshPubKey(const char *curveName, const unsigned char *point, uint32_t n, LogBase &log)
{
    LogContextExitor ctx(log, "loadSshPubKey");
    clear();
    if (!loadCurveByName(curve, curveName, log))
        return false;
    if (!publicPoint.loadEccPoint(point, n, log)) {
        log.logError("Failed to load ECC point.");
        return false;
    }
    keyKind = kEccPublicKey;
    return acceptPublicPoint(log);
}

bool _ovEccKey::loadPrivateFromPuttySsh(const char *curveName, const DataBuffer &point, DataBuffer &privateBlob,
                                        LogBase &log)
{
    LogContextExitor ctx(log, "loadPrivateFromPuttySsh");
    clear();
    keyKind = privateBlob.getSize() ? kEccPrivateKey : kEccPublicKey;
    if (!loadCurveByName(curve, curveName, log))
        return false;
    privateBlob.m_secure = 1;
    ByteCursor c(privateBlob.getData(), privateBlob.getSize());
    // A PuTTY blob is one SSH mpint of k: at most byteSize + 1 bytes after its length. That is
    // also how a secp521r1 blob (70 or 71 bytes) is told from an OpenSSH section, whose three
    // strings before k alone take more.
    const bool puttyLayout = privateBlob.getSize() < kEccOpenSshPrivateBlobMin ||
                             privateBlob.getSize() <= 4 + curve.byteSize + 1;
    if (puttyLayout) {
        if (privateBlob.getSize()) {
            std::span<const unsigned char> k;
            if (!readSshString(c, kSshMaxBinaryString, k) || !c.empty() ||
                !privateScalar.loadUnsignedBytes(k.data(), (uint32_t)k.size())) {
                log.logError("Failed to parse private key mp_int");
                clear();
                return false;
            }
        }
    } else {
        std::span<const unsigned char> type, alt, embedded, k;
        if (!readSshString(c, kSshMaxTextString, type)) {
            log.logError("no long curve name");
            return false;
        }
        log.logData("curveName", std::string((const char *)type.data(), type.size()).c_str());
        if (!readSshString(c, kSshMaxTextString, alt)) {
            log.logError("no alt curve name");
            return false;
        }
        log.logData("altCurveName", std::string((const char *)alt.data(), alt.size()).c_str());
        if (!readSshString(c, kSshMaxBinaryString, embedded)) {
            log.logError("no embedded ecc point");
            return false;
        }
        if (!readSshString(c, kSshMaxBinaryString, k)) {
            log.logError("no private key within ecdsa private key blob");
            return false;
        }
        SecureDb kb;
        if (!kb.append(k.data(), (uint32_t)k.size()) || !privateScalar.loadUnsignedBytes(kb.getData(), kb.getSize())) {
            log.logError("Failed to parse private key bytes");
            clear();
            return false;
        }
    }
    if (!publicPoint.loadEccPoint(point, log)) {
        log.logError("Failed to load ECC point");
        return false;
    }
    return acceptPublicPoint(log);
}

bool _ovEccKey::toOpenSshPrivateBlob(DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.m_secure = 1;
    if (keyKind != kEccPrivateKey) {
        log.logError("Not a private key.");
        return false;
    }
    DataBuffer pub;
    if (!toSshPublicKeyBlob(*this, pub, log))
        return false;
    if (!out.appendBuffer(pub))
        return false;
    return appendSshMpInt(privateScalar, out);
}

bool _ovEccKey::toPuttyPrivateBlob(DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.m_secure = 1;
    if (keyKind != kEccPrivateKey) {
        log.logError("Not a private key.");
        return false;
    }
    return appendSshMpInt(privateScalar, out);
}
