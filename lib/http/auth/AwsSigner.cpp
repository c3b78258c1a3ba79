// AWS Signature Version 2 and 4 over prepared texts; the header-list steps are in
// AwsHeaders.cpp. Every HMAC key and intermediate key is wiped before returning.
#include "http/auth/AwsSigner.h"

#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha2.h"
#include "foundation/AsciiChar.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "http/auth/AuthClock.h"
#include "services/OrvaneSysTime.h"

namespace {

constexpr const char kHexUpper[] = "0123456789ABCDEF";
constexpr const char *kAlgorithmV4 = "AWS4-HMAC-SHA256";
constexpr const char *kScopeEnd = "aws4_request";
constexpr uint32_t kSha256Len = 32;

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

char upperHex(char c) { return (c >= 'a' && c <= 'f') ? (char)(c - 32) : c; }

bool appendHexLower(const unsigned char *bytes, uint32_t n, orvane::StringBuffer &out)
{
    static const char kHexLower[] = "0123456789abcdef";
    for (uint32_t i = 0; i < n; ++i)
        if (!out.appendTwoChars(kHexLower[bytes[i] >> 4], kHexLower[bytes[i] & 0xF]))
            return false;
    return true;
}

bool hmac256(const unsigned char *key, uint32_t keyLen, const char *msg, uint32_t msgLen, unsigned char *out32,
             LogBase &log)
{
    return hmacSha256(key, (int32_t)keyLen, reinterpret_cast<const unsigned char *>(msg), msgLen, out32, log);
}

// Splits the query at '&' (quotes and escapes honoured) and sorts the raw pieces.
bool sortedQueryPieces(const char *query, ExtPtrArraySb &pieces)
{
    pieces.m_ownsObjects = true;
    orvane::StringBuffer text(query ? query : "");
    if (text.length() == 0)
        return true;
    if (!text.split(pieces, '&', true, true))
        return false;
    pieces.sortSb(true);
    return true;
}

}  // namespace

_ovAwsS3::_ovAwsS3() : m_region("us-east-1"), m_service("s3") { m_secretAccessKey.setSecure(true); }

_ovAwsS3::~_ovAwsS3() { m_secretAccessKey.secureClear(); }

int32_t amzClockSkew(const LogBase &log) { return log.m_signingClockOffset; }

void setAmzClockSkew(LogBase &log, int32_t seconds) { log.m_signingClockOffset = seconds; }

bool awsUriEncode(const char *text, orvane::StringBuffer &out)
{
    if (!text)
        return true;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)text[i];
        bool ok;
        if (isUnreserved(c)) {
            ok = out.appendChar((char)c);
        } else if (c == ' ') {
            ok = out.append("%20");
        } else if (c == '/') {
            ok = out.append("%2F");
        } else if (c == '%' && i + 2 < n && isHexDigit((unsigned char)text[i + 1]) &&
                   isHexDigit((unsigned char)text[i + 2])) {
            // An existing escape is kept, its hex digits raised to upper case. A '%' that starts
            // no escape is a plain character: copying what follows it could carry a raw '&' or
            // '=' into the component.
            ok = out.appendThreeChars('%', upperHex(text[i + 1]), upperHex(text[i + 2]));
            i += 2;
        } else {
            ok = out.appendThreeChars('%', kHexUpper[c >> 4], kHexUpper[c & 0xF]);
        }
        if (!ok)
            return false;
    }
    return true;
}

bool buildAwsCanonicalQueryString(const char *query, orvane::StringBuffer &out, LogBase &)
{
    ExtPtrArraySb pieces;
    if (!sortedQueryPieces(query, pieces))
        return false;
    bool ok = true;
    for (int i = 0; i < pieces.getSize() && ok; ++i) {
        const orvane::StringBuffer *piece = pieces.sbAt(i);
        if (!piece)
            continue;
        if (i)
            ok = out.appendChar('&');
        orvane::StringBuffer name, value;
        if (piece->containsChar('=')) {
            piece->splitAtFirstChar('=', name, value);
            ok = ok && awsUriEncode(name.getString(), out) && out.appendChar('=') &&
                 awsUriEncode(value.getString(), out);
        } else {
            ok = ok && awsUriEncode(piece->getString(), out) && out.appendChar('=');
        }
    }
    pieces.removeAllSbs();
    return ok;
}

bool buildAwsCanonicalQueryParams(const char *query, orvane::StringBuffer &out, LogBase &log)
{
    log.logData("queryParams", query ? query : "");
    ExtPtrArraySb pieces;
    if (!sortedQueryPieces(query, pieces))
        return false;
    orvane::StringBuffer result;
    bool ok = true;
    for (int i = 0; i < pieces.getSize() && ok; ++i) {
        const orvane::StringBuffer *piece = pieces.sbAt(i);
        if (!piece)
            continue;
        if (i)
            ok = result.appendChar('&');
        orvane::StringBuffer name, value;
        if (piece->containsChar('=')) {
            piece->splitAtFirstChar('=', name, value);
            ok = ok && value.urlDecode();
            if (log.m_verbose) {
                log.logDataSb("name", name);
                log.logDataSb("value", value);
            }
            ok = ok && awsUriEncode(name.getString(), result) && result.appendChar('=') &&
                 awsUriEncode(value.getString(), result);
        } else {
            if (log.m_verbose) {
                log.logDataSb("name", *piece);
                log.logData("value", "<empty>");
            }
            ok = ok && awsUriEncode(piece->getString(), result) && result.appendChar('=');
        }
    }
    pieces.removeAllSbs();
    log.logDataSb("canonicalizedQueryParams", result);
    return ok && out.appendSb(result);
}

void awsRequestDateV4(LogBase &log, orvane::StringBuffer &out)
{
    OrvaneSysTime t;
    authClockToSysTime(authClockNow() - amzClockSkew(log), t);
    t.getCompactTimestamp(out);
}

bool awsPayloadHashV4(const unsigned char *body, uint32_t bodyLen, orvane::StringBuffer &payloadHash, LogBase &log)
{
    if (payloadHash.length() != 0)
        return true;
    if (!body || bodyLen == 0)
        return payloadHash.append(kAwsEmptyPayloadHash);
    LogContextExitor ctx(log, "sha256_hash");
    unsigned char digest[kSha256Len];
    if (!sha256OfBytes(body, bodyLen, digest))
        return false;
    return appendHexLower(digest, kSha256Len, payloadHash);
}

bool awsCanonicalRequestV4(const char *verb, const char *canonicalUri, const char *query, const char *service,
                           const orvane::StringBuffer &canonicalHeaders, const orvane::StringBuffer &signedHeaders,
                           const char *payloadHash, orvane::StringBuffer &out)
{
    orvane::StringBuffer v(verb ? verb : ""), uri(canonicalUri ? canonicalUri : "");
    v.toUpperCase();
    v.trimWhitespace();
    bool ok = uri.percentEncodePath();
    // API gateways decode the path once more before checking, so their escapes are escaped again.
    if (ok && service && std::strcmp(service, "execute-api") == 0)
        uri.replaceAll("%", "%25");
    LogNull quiet;
    ok = ok && out.appendSb(v) && out.appendChar('\n') && out.appendSb(uri) && out.appendChar('\n');
    ok = ok && buildAwsCanonicalQueryString(query, out, quiet) && out.appendChar('\n');
    ok = ok && out.appendSb(canonicalHeaders) && out.appendChar('\n') && out.appendSb(signedHeaders) &&
         out.appendChar('\n') && out.append(payloadHash ? payloadHash : "");
    return ok;
}

bool awsSignCanonicalRequestV4(const _ovAwsS3 &signer, const char *requestDate, const orvane::StringBuffer &creq,
                               const orvane::StringBuffer &signedHeaders, orvane::StringBuffer *stringToSign,
                               orvane::StringBuffer *signatureHex, orvane::StringBuffer &authValue, LogBase &log)
{
    orvane::StringBuffer date8, scope, sts, sig;
    date8.appendN(requestDate ? requestDate : "", 8);
    date8.chopAtFirstChar('T');
    bool ok = scope.append2(date8.getString(), "/") && scope.append2(signer.m_region.getString(), "/") &&
              scope.append2(signer.m_service.getString(), "/") && scope.append(kScopeEnd);

    unsigned char digest[kSha256Len];
    ok = ok && sha256OfBytes(reinterpret_cast<const unsigned char *>(creq.getString()), creq.length(), digest);
    ok = ok && sts.append2(kAlgorithmV4, "\n") && sts.append2(requestDate ? requestDate : "", "\n") &&
         sts.appendSb(scope) && sts.appendChar('\n') && appendHexLower(digest, kSha256Len, sts);
    if (!ok)
        return false;
    if (log.m_verbose)
        log.logBracketed("stringToSign", sts.getString());

    // kDate, kRegion, kService, kSigning: each the HMAC of the next text under the last key.
    orvane::StringBuffer secret;
    secret.setSecure(true);
    ok = secret.append2("AWS4", signer.m_secretAccessKey.getString());
    unsigned char key[kSha256Len], next[kSha256Len];
    ok = ok && hmac256(reinterpret_cast<const unsigned char *>(secret.getString()), secret.length(), date8.getString(),
                       date8.length(), key, log);
    secret.secureClear();
    const orvane::StringBuffer *steps[3] = {&signer.m_region, &signer.m_service, nullptr};
    for (int i = 0; i < 3 && ok; ++i) {
        const char *text = steps[i] ? steps[i]->getString() : kScopeEnd;
        ok = hmac256(key, kSha256Len, text, (uint32_t)std::strlen(text), next, log);
        std::memcpy(key, next, kSha256Len);
    }
    ok = ok && hmac256(key, kSha256Len, sts.getString(), sts.length(), next, log) &&
         appendHexLower(next, kSha256Len, sig);
    secureWipe(key, sizeof(key));
    secureWipe(next, sizeof(next));
    if (!ok)
        return false;
    log.logData("finalSignature", "****");

    ok = authValue.append2(kAlgorithmV4, " Credential=") && authValue.appendSb(signer.m_accessKeyId) &&
         authValue.appendChar('/') && authValue.appendSb(scope) && authValue.append(",SignedHeaders=") &&
         authValue.appendSb(signedHeaders) && authValue.append(",Signature=") && authValue.appendSb(sig);
    if (stringToSign)
        stringToSign->setSb(sts);
    if (signatureHex)
        signatureHex->setSb(sig);
    return ok;
}

bool awsStringToSignV2(const char *verb, const unsigned char *body, uint32_t bodyLen, const char *contentMd5,
                       const char *contentType, const char *date, const char *amzHeaderLines, const char *resource,
                       orvane::StringBuffer &outContentMd5, orvane::StringBuffer &out, LogBase &log)
{
    outContentMd5.clear();
    if (body && bodyLen > 0) {
        unsigned char md5[16];
        _ovMd5 h;
        h.digestBytes(body, bodyLen, md5);
        if (!outContentMd5.appendBase64(md5, sizeof(md5)))
            return false;
    } else if (contentMd5) {
        outContentMd5.setString(contentMd5);
    }
    if (amzHeaderLines) {
        while (*amzHeaderLines == ' ')
            ++amzHeaderLines;
    }
    bool ok = out.append2(verb ? verb : "", "\n") && out.appendSb(outContentMd5) && out.appendChar('\n') &&
              out.append2(contentType ? contentType : "", "\n") && out.append2(date ? date : "", "\n") &&
              out.append(amzHeaderLines ? amzHeaderLines : "");
    if (!resource) {
        if (log.m_verbose)
            log.logInfo("resource is NULL.");
        return ok;
    }
    orvane::StringBuffer path(resource), query;
    if (const char *q = path.findChar('?')) {
        query.setString(q);
        path.chopAtFirstChar('?');
        ok = ok && query.percentEncodeUrl();
    }
    ok = ok && path.percentEncodePath() && out.appendSb(path) && out.appendSb(query);
    return ok;
}

bool awsAuthValueV2(const _ovAwsS3 &signer, const orvane::StringBuffer &stringToSign, orvane::StringBuffer &out,
                    LogBase &log)
{
    if (log.m_verbose)
        log.logBracketed("stringToSign", stringToSign.getString());
    unsigned char mac[20];
    const bool ok =
        hmacSha1(reinterpret_cast<const unsigned char *>(signer.m_secretAccessKey.getString()),
                 (int32_t)signer.m_secretAccessKey.length(),
                 reinterpret_cast<const unsigned char *>(stringToSign.getString()), stringToSign.length(), mac, log) &&
        out.append("AWS ") && out.appendSb(signer.m_accessKeyId) && out.appendChar(':') &&
        out.appendBase64(mac, sizeof(mac));
    secureWipe(mac, sizeof(mac));
    return ok;
}

void logMaskedAwsAuthorization(const char *name, const orvane::StringBuffer &auth, LogBase &log)
{
    orvane::StringBuffer masked;
    masked.appendSb(auth);
    const char *text = masked.getString();
    const char *sig = masked.findSubstring("Signature=");
    const char *cut = sig ? sig + std::strlen("Signature=") : masked.findLastChar(':');
    if (cut && !sig)
        ++cut;
    masked.shorten(cut ? masked.length() - (uint32_t)(cut - text) : masked.length());
    masked.append("****");
    log.logDataSb(name, masked);
}
