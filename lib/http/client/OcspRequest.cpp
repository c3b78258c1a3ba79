// OCSP request encoding.
#include "http/client/OcspRequest.h"

#include "crypto/hash/HashRegistry.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "text/ContentCoding.h"

namespace {

enum : uint8_t {
    kDerTbsVersion = derContext(0, true),
    kDerRequestExtensions = derContext(2, true),
};

// SEQUENCE { OID 1.3.6.1.5.5.7.48.1.1 }: the only response type asked for.
constexpr unsigned char kAcceptableResponses[] = {0x30, 0x0B, 0x06, 0x09, 0x2B, 0x06, 0x01,
                                                  0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
// id-pkix-ocsp-response 1.3.6.1.5.5.7.48.1.4
constexpr unsigned char kOidAcceptableResponses[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x04};

// An INTEGER's content from hex text: leading zero octets dropped, a zero octet put in front
// when the top bit would make it negative.
bool serialContent(const orvane::StringBuffer &hex, DataBuffer &out)
{
    DataBuffer raw;
    if (!raw.appendEncoded(hex.getString(), "hex") || raw.getSize() == 0)
        return false;
    uint32_t skip = 0;
    while (skip + 1 < raw.getSize() && raw.getData()[skip] == 0)
        ++skip;
    if (raw.getData()[skip] & 0x80)
        out.appendByte(0);
    return out.append(raw.getData() + skip, raw.getSize() - skip);
}

void extension(ByteBuilder &b, const unsigned char *oid, size_t oidLen, const unsigned char *value, size_t n)
{
    const auto ext = b.derOpen(kDerSequence);
    b.der(kDerOid, oid, oidLen);
    b.der(kDerOctetString, value, n);
    b.derClose(ext);
}

constexpr const char *kDescriptionTemplate =
    "{\"extensions\": {\"ocspNonce\": \"RANDOM_NONCE\"},\"request\": [{\"cert\": {\"hashAlg\": \"sha1\","
    "\"issuerNameHash\": \"ISSUER_NAME_HASH\",\"issuerKeyHash\": \"ISSUER_KEY_HASH\","
    "\"serialNumber\": \"HEX_SERIAL_NUMBER\"}}]}";

bool sha1Base64(std::span<const unsigned char> bytes, orvane::StringBuffer &out)
{
    DataBuffer digest;
    return !bytes.empty() &&
           hashBytesToBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), kHashSha1, digest) == HashStatus::Ok &&
           ContentCoding::encodeBase64(digest.getData(), digest.getSize(), out);
}

}  // namespace

bool ocspDescription(const OrvaneX509 &cert, const OrvaneX509 &issuer, const DataBuffer &nonce,
                     orvane::StringBuffer &out, LogBase &log)
{
    out.setString(kDescriptionTemplate);
    orvane::StringBuffer nonceText, nameHash, keyHash, serial;
    if (nonce.getSize() != 0)
        ContentCoding::encodeBase64(nonce.getData(), nonce.getSize(), nonceText);
    out.replaceFirst("RANDOM_NONCE", nonceText.getString(), false);
    if (!sha1Base64(cert.issuerDer(), nameHash)) {
        log.logError("Failed to get the issuer's name DER.");
        return false;
    }
    out.replaceFirst("ISSUER_NAME_HASH", nameHash.getString(), false);
    // RFC 6960: the hash of the subjectPublicKey BIT STRING's value, without the unused-bits octet.
    if (!sha1Base64(issuer.publicKeyBits(), keyHash)) {
        log.logError("Failed to get issuer public key.");
        return false;
    }
    out.replaceFirst("ISSUER_KEY_HASH", keyHash.getString(), false);
    if (!cert.getSerialNumber(serial) || serial.length() == 0) {
        log.logError("Failed to get cert serial number.");
        return false;
    }
    log.logDataSb("certSerialHex", serial);
    out.replaceFirst("HEX_SERIAL_NUMBER", serial.getString(), false);
    return true;
}

bool createOcspRequest(ClsJsonObject &json, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "createOcspRequest");
    out.clear();
    orvane::StringBuffer nonceText;
    json.stringOfPath("extensions.ocspNonce", nonceText, log);
    const int n = json.sizeOfArray("request", log) > 0 ? json.sizeOfArray("request", log) : 0;
    log.logDataInt("numRequests", n);
    const int savedIndex = json.getIndexI();

    DataBuffer der;
    ByteBuilder b(der);
    const auto request = b.derOpen(kDerSequence);
    const auto tbs = b.derOpen(kDerSequence);
    const auto version = b.derOpen(kDerTbsVersion);
    const unsigned char zero = 0;
    b.der(kDerInteger, &zero, 1);
    b.derClose(version);
    const auto list = b.derOpen(kDerSequence);
    for (int i = 0; i < n; ++i) {
        json.setIndexI(i);
        orvane::StringBuffer hashName;
        json.stringOfPath("request[i].cert.hashAlg", hashName, log);
        std::span<const unsigned char> hashOid;
        if (!hashAlgorithmOid(hashAlgorithmIdFromName(hashName.length() ? hashName.getString() : "sha1"), hashOid)) {
            log.logError("Unsupported hash algorithm.");
            log.logDataSb("hashAlg", hashName);
            json.setIndexI(savedIndex);
            return false;
        }
        static const char *const kFields[] = {"issuerNameHash", "issuerKeyHash", "serialNumber"};
        orvane::StringBuffer values[3];
        for (int f = 0; f < 3; ++f) {
            orvane::StringBuffer path;
            path.append("request[i].cert.");
            path.append(kFields[f]);
            if (!json.stringOfPath(path.getString(), values[f], log) || values[f].length() == 0) {
                orvane::StringBuffer msg;
                msg.append("No request[i].cert.");
                msg.append(kFields[f]);
                log.logError(msg.getString());
                log.logError("Invalid JSON.");
                json.setIndexI(savedIndex);
                return false;
            }
        }
        DataBuffer nameHash, keyHash, serial;
        nameHash.appendEncoded(values[0].getString(), "base64");
        keyHash.appendEncoded(values[1].getString(), "base64");
        if (!serialContent(values[2], serial)) {
            log.logError("Invalid serial number.");
            json.setIndexI(savedIndex);
            return false;
        }
        const auto one = b.derOpen(kDerSequence);
        const auto certId = b.derOpen(kDerSequence);
        const auto alg = b.derOpen(kDerSequence);
        b.der(kDerOid, hashOid);
        b.der(kDerNull, nullptr, 0);
        b.derClose(alg);
        b.der(kDerOctetString, nameHash.getData(), nameHash.getSize());
        b.der(kDerOctetString, keyHash.getData(), keyHash.getSize());
        b.der(kDerInteger, serial.getData(), serial.getSize());
        b.derClose(certId);
        b.derClose(one);
    }
    json.setIndexI(savedIndex);
    b.derClose(list);

    const auto extsTag = b.derOpen(kDerRequestExtensions);
    const auto exts = b.derOpen(kDerSequence);
    extension(b, kOidAcceptableResponses, sizeof kOidAcceptableResponses, kAcceptableResponses,
              sizeof kAcceptableResponses);
    if (nonceText.length() != 0) {
        log.logDataSb("ocspNonce", nonceText);
        DataBuffer nonce;
        nonce.appendEncoded(nonceText.getString(), "base64");
        const std::string_view oid = x509oid::kOcspNonce;
        extension(b, reinterpret_cast<const unsigned char *>(oid.data()), oid.size(), nonce.getData(), nonce.getSize());
    }
    b.derClose(exts);
    b.derClose(extsTag);
    b.derClose(tbs);
    b.derClose(request);
    if (!b.ok())
        return false;
    return out.append(der.getData(), der.getSize());
}
