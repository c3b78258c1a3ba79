// Request signatures of two outside services that replace the ordinary Authorization schemes:
// the payment API's RSASSA-PSS line (scheme AMZN-PAY-RSASSA-PSS) and the two-factor API's
// HMAC-SHA1 signature sent as Basic credentials. Both write CRLF-ended header lines.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;
class LogBase;
class MimeHeader;

enum class HostAuthScheme {
    None = 0,  // the host needs no scheme of its own
    AmazonPay,
    DuoSecurity,
    DuoSecurityPing,  // the two-factor API's unauthenticated ping: nothing is added
};
// Chooses by the request's host (any case) and path.
HostAuthScheme hostAuthScheme(const char *host, const char *path);

enum class ServiceSigStatus {
    Ok = 0,
    NoPrivateKey,
    BadKey,
    SignFailed,
    OutOfMemory,
};
const char *serviceSigStatusText(ServiceSigStatus s);

// One signed header: name lower-cased and trimmed, value trimmed with blank runs collapsed.
// Adds the name to the signed-header list, "name:value" LF to the canonical headers and, when
// outHeader is given, "name: value" CRLF to it.
bool amzPaySignedHeaders(const char *name, const char *value, orvane::StringBuffer &canonHeaders,
                         orvane::StringBuffer &signedList, orvane::StringBuffer *outHeader, LogBase &log);

// The payment API's fields and Authorization line. accept and idempotencyKey are the request
// header's own values, null when it has none; contentTypeLine is the "Content-Type: ..." line
// the request sends, null when none.
bool addAmazonPayAuth(const char *accept, const char *idempotencyKey, const DataBuffer &body, const char *verb,
                      const char *path, const DataBuffer &privateKeyDer, const char *publicKeyId, const char *hostLower,
                      const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log);

// The two-factor API's Date line and Basic line: the integration key as login, the HMAC-SHA1
// (keyed with the secret) of the canonical text as password. formQuery, when not null, is
// signed in place of the path's query. The secret is only read.
bool addDuoSecurityAuth(const DataBuffer &body, const char *verb, const char *path, const char *formQuery,
                        const char *integrationKey, const char *secretKey, const char *hostLower,
                        const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log);

// The same two over the request's header list: the payment API reads its "accept" and
// "x-amz-pay-idempotency-key" fields; the two-factor API reads none.
bool addAmazonPayAuth(const MimeHeader &header, const DataBuffer &body, const char *verb, const char *path,
                      const DataBuffer &privateKeyDer, const char *publicKeyId, const char *hostLower,
                      const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log);
bool addDuoSecurityAuth(const MimeHeader &header, const DataBuffer &body, const char *verb, const char *path,
                        const char *formQuery, const char *integrationKey, const char *secretKey, const char *hostLower,
                        const char *contentTypeLine, orvane::StringBuffer &outHeader, LogBase &log);
