// The payment and two-factor API signatures. Hosts are matched by fixed fragments of the
// services' API host names; canonical queries are the AWS form with decoded values.
#include "http/auth/ServiceSignatures.h"

#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "crypto/hash/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthRsa.h"
#include "http/auth/AwsSigner.h"
#include "http/message/HttpBodyTypes.h"
#include "http/message/MimeHeader.h"
#include "services/OrvaneSysTime.h"

namespace {

constexpr const char *kAmazonPayApiHost = "pay-api.amazon.";
constexpr const char *kDuoSecurityDomain = "duosecurity.com";
constexpr const char *kEuDomain = ".eu";
constexpr const char *kJpDomain = ".jp";
constexpr uint32_t kPssSaltLength = 20;
constexpr const char kHexLower[] = "0123456789abcdef";

bool appendHexLower(const unsigned char *bytes, uint32_t n, orvane::StringBuffer &out)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!out.appendTwoChars(kHexLower[bytes[i] >> 4], kHexLower[bytes[i] & 0xF]))
            return false;
    return true;
}

// 32 lower-case hex digits: a version 4 UUID without its dashes.
bool freshIdempotencyKey(orvane::StringBuffer &out)
{
    if (!genUuidV4(out))
        return false;
    out.removeChar('-');
    return true;
}

// The canonical URI (path up to '?') and the trimmed query after it.
void splitPath(const char *path, orvane::StringBuffer &uri, orvane::StringBuffer &query, LogBase &log)
{
    log.logData("path", path ? path : "");
    uri.setString(path ? path : "");
    if (const char *q = uri.findChar('?')) {
        query.setString(q + 1);
        query.trimWhitespace();
        uri.chopAtFirstChar('?');
    }
    log.logDataSb("canonicalUri", uri);
}

bool sha256Hex(const unsigned char *data, uint32_t n, orvane::StringBuffer &out)
{
    unsigned char d[32];
    return sha256OfBytes(data, n, d) && appendHexLower(d, sizeof(d), out);
}

ServiceSigStatus fail(ServiceSigStatus s, LogBase &log)
{
    log.logError(serviceSigStatusText(s));
    return s;
}

}  // namespace

const char *serviceSigStatusText(ServiceSigStatus s)
{
    switch (s) {
    case ServiceSigStatus::Ok: return "Success.";
    case ServiceSigStatus::NoPrivateKey:
        return "No private key set via SetAuthPrivateKey for the Amazon Pay authorization signature.";
    case ServiceSigStatus::BadKey: return "Failed to parse RSA key for Amazon Pay signature.";
    case ServiceSigStatus::SignFailed: return "Failed to create the AMZN-PAY-RSASSA-PSS signature.";
    case ServiceSigStatus::OutOfMemory: return "Out of memory.";
    }
    return "";
}

HostAuthScheme hostAuthScheme(const char *host, const char *path)
{
    orvane::StringBuffer h(host ? host : "");
    h.toLowerCase();
    if (h.containsSubstring(kAmazonPayApiHost))
        return HostAuthScheme::AmazonPay;
    if (!h.containsSubstring(kDuoSecurityDomain))
        return HostAuthScheme::None;
    const orvane::StringBuffer p(path ? path : "");
    return p.endsWith("/ping") ? HostAuthScheme::DuoSecurityPing : HostAuthScheme::DuoSecurity;
}

bool amzPaySignedHeaders(const char *name, const char *value, orvane::StringBuffer &canonHeaders,
                         orvane::StringBuffer &signedList, orvane::StringBuffer *outHeader, LogBase &log)
{
    LogContextExitor ctx(log, "amzPaySignedHeaders");
    orvane::StringBuffer n(name ? name : ""), v(value ? value : "");
    n.toLowerCase();
    n.trimWhitespace();
    v.trimWhitespace();
    v.collapseWhitespace();
    bool ok = (signedList.length() == 0 || signedList.appendChar(';')) && signedList.appendSb(n);
    ok = ok && canonHeaders.appendSb(n) && canonHeaders.appendChar(':') && canonHeaders.appendSb(v) &&
         canonHeaders.appendChar('\n');
    if (outHeader)
        ok = ok && outHeader->appendSb(n) && outHeader->append(": ") && outHeader->appendSb(v) &&
             outHeader->append("\r\n");
    return ok;
}

bool addAmazonPayAuth(const char *accept, const char *idempotencyKey, const DataBuffer &body, const char *verb,
                      const char *path, const DataBuffer &privateKeyDer, const char *publicKeyId, const char *hostLower,
                      const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log)
{
    LogContextExitor ctx(log, "addAmazonPayAuth");
    if (privateKeyDer.getSize() == 0) {
        fail(ServiceSigStatus::NoPrivateKey, log);
        return false;
    }
    orvane::StringBuffer host(hostLower ? hostLower : "");
    host.toLowerCase();

    orvane::StringBuffer canon, list, lines;
    bool ok = true;
    if (accept)
        ok = amzPaySignedHeaders("accept", accept, canon, list, nullptr, log);
    if (ok && contentTypeLine) {
        orvane::StringBuffer line(contentTypeLine), name, value;
        if (line.containsChar(':'))
            line.splitAtFirstChar(':', name, value);
        value.trimWhitespace();
        ok = amzPaySignedHeaders("content-type", value.getString(), canon, list, nullptr, log);
    }
    orvane::StringBuffer date;
    OrvaneSysTime now;
    authClockToSysTime(authClockNow(), now);
    now.getCompactTimestamp(date);
    ok = ok && amzPaySignedHeaders("x-amz-pay-date", date.getString(), canon, list, &lines, log);
    ok = ok && amzPaySignedHeaders("x-amz-pay-host", host.getString(), canon, list, &lines, log);
    const orvane::StringBuffer v(verb ? verb : "");
    if (ok && v.equalsNoCase("POST")) {
        orvane::StringBuffer key;
        if (idempotencyKey)
            ok = key.append(idempotencyKey);
        else
            ok = freshIdempotencyKey(key);
        ok = ok && amzPaySignedHeaders("x-amz-pay-idempotency-key", key.getString(), canon, list, &lines, log);
    }
    const char *region = host.endsWith(kEuDomain) ? "EU" : (host.endsWith(kJpDomain) ? "JP" : "US");
    ok = ok && amzPaySignedHeaders("x-amz-pay-region", region, canon, list, &lines, log);
    if (log.m_verbose) {
        log.logDataSb("sbCanonHeaders", canon);
        log.logDataSb("sbCanonHeaderList", list);
    }

    orvane::StringBuffer uri, query, creq, verbUpper(verb ? verb : "");
    splitPath(path, uri, query, log);
    verbUpper.toUpperCase();
    verbUpper.trimWhitespace();
    ok = ok && creq.appendSb(verbUpper) && creq.appendChar('\n') && creq.appendSb(uri) && creq.appendChar('\n');
    if (ok && query.length() != 0)
        ok = buildAwsCanonicalQueryParams(query.getString(), creq, log);
    ok = ok && creq.appendChar('\n') && creq.appendSb(canon) && creq.appendChar('\n') && creq.appendSb(list) &&
         creq.appendChar('\n');
    {
        LogContextExitor hashCtx(log, "sha256_hash");
        ok = ok && sha256Hex(body.getData(), body.getSize(), creq);
    }
    if (log.m_verbose)
        log.logDataSb("canonicalRequest", creq);

    orvane::StringBuffer sts("AMZN-PAY-RSASSA-PSS\n");
    ok = ok && sha256Hex(reinterpret_cast<const unsigned char *>(creq.getString()), creq.length(), sts);
    if (!ok) {
        fail(ServiceSigStatus::OutOfMemory, log);
        return false;
    }
    if (log.m_verbose)
        log.logDataSb("stringToSign", sts);

    unsigned char digest[32];
    sha256OfBytes(reinterpret_cast<const unsigned char *>(sts.getString()), sts.length(), digest);
    DataBuffer sig;
    switch (authRsaSignDigest(privateKeyDer, kHashSha256, digest, sizeof(digest), AuthRsaPadding::Pss, kPssSaltLength,
                              sig, log)) {
    case AuthRsaStatus::Ok: break;
    case AuthRsaStatus::BadKey: fail(ServiceSigStatus::BadKey, log); return false;
    case AuthRsaStatus::SignFailed: fail(ServiceSigStatus::SignFailed, log); return false;
    }
    ok = outHeader.appendSb(lines) && outHeader.append("Authorization: AMZN-PAY-RSASSA-PSS PublicKeyId=") &&
         outHeader.append(publicKeyId ? publicKeyId : "") && outHeader.append(", SignedHeaders=") &&
         outHeader.appendSb(list) && outHeader.append(", Signature=") &&
         outHeader.appendBase64(sig.getData(), sig.getSize()) && outHeader.append("\r\n");
    if (!ok)
        fail(ServiceSigStatus::OutOfMemory, log);
    return ok;
}

bool addDuoSecurityAuth(const DataBuffer &, const char *verb, const char *path, const char *formQuery,
                        const char *integrationKey, const char *secretKey, const char *hostLower, const char *,
                        orvane::StringBuffer &outHeader, LogBase &log)
{
    LogContextExitor ctx(log, "addDuoSecurityAuth");
    orvane::StringBuffer date;
    OrvaneSysTime now;
    authClockToSysTime(authClockNow(), now);
    now.getRfc822String(date);
    bool ok = outHeader.append3("Date: ", date.getString(), "\r\n");

    orvane::StringBuffer host(hostLower ? hostLower : ""), uri, query, text;
    host.toLowerCase();
    splitPath(path, uri, query, log);
    if (formQuery)
        query.setString(formQuery);
    ok = ok && text.append2(date.getString(), "\n") && text.append2(verb ? verb : "", "\n") && text.appendSb(host) &&
         text.appendChar('\n') && text.appendSb(uri) && text.appendChar('\n');
    ok = ok && buildAwsCanonicalQueryParams(query.getString(), text, log);
    log.logDataSb("hmacData", text);

    unsigned char mac[20];
    const char *secret = secretKey ? secretKey : "";
    ok = ok && hmacSha1(reinterpret_cast<const unsigned char *>(secret), (int32_t)std::strlen(secret),
                        reinterpret_cast<const unsigned char *>(text.getString()), text.length(), mac, log);
    orvane::StringBuffer credentials;
    credentials.setSecure(true);
    ok = ok && credentials.append2(integrationKey ? integrationKey : "", ":") && appendHexLower(mac, 20, credentials);
    secureWipe(mac, sizeof(mac));
    if (ok && log.m_verbose)
        log.logData("hexHash", credentials.getString() + credentials.length() - 40);
    if (ok && integrationKey && *integrationKey)
        ok = outHeader.append("Authorization: Basic ") &&
             outHeader.appendBase64(credentials.getString(), credentials.length()) && outHeader.append("\r\n");
    credentials.secureClear();
    if (!ok)
        fail(ServiceSigStatus::OutOfMemory, log);
    return ok;
}

bool addAmazonPayAuth(const MimeHeader &header, const DataBuffer &body, const char *verb, const char *path,
                      const DataBuffer &privateKeyDer, const char *publicKeyId, const char *hostLower,
                      const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log)
{
    orvane::StringBuffer accept, key;
    const bool hasAccept = header.getFieldValue("accept", accept);
    const bool hasKey = header.getFieldValue("x-amz-pay-idempotency-key", key);
    return addAmazonPayAuth(hasAccept ? accept.getString() : nullptr, hasKey ? key.getString() : nullptr, body, verb,
                            path, privateKeyDer, publicKeyId, hostLower, contentTypeLine, outHeader, log);
}

bool addDuoSecurityAuth(const MimeHeader &, const DataBuffer &body, const char *verb, const char *path,
                        const char *formQuery, const char *integrationKey, const char *secretKey, const char *hostLower,
                        const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log)
{
    return addDuoSecurityAuth(body, verb, path, formQuery, integrationKey, secretKey, hostLower, contentTypeLine,
                              outHeader, log);
}
