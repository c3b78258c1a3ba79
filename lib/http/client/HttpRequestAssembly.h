// The pieces of a quick request's text that need nothing of the HTTP object: the request line,
// the Host line, an address rebuilt from its parts, Basic credentials, the origin rule that keeps
// credentials on the server they were given for, and the masking of secrets in logged headers.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;

// The request line "VERB target HTTP/version" CR LF. proxyHost is the HTTP proxy in effect
// (empty without one, or when a CONNECT tunnel carries the request): then the target is absolute.
// strictEncoding percent-encodes path and query fully (storage-service requests).
void genStartLineText(const char *verb, const char *version, const char *host, int port, bool tls, const char *path,
                      const char *query, const char *proxyHost, bool strictEncoding, orvane::StringBuffer &line,
                      orvane::StringBuffer &target, LogBase &log);

// The start of an absolute request target, "http[s]://host[:port]" (the port only when it is
// neither 80 nor 443), appended to out.
void appendAbsoluteTargetPrefix(const char *host, int port, bool tls, orvane::StringBuffer &out);

// "http[s]://host[:port]/path" (the port only when it is neither 80 nor 443).
void buildUrlFromParts(const char *host, bool tls, int port, const char *path, orvane::StringBuffer &out);

// "Host: " line, lower case, ":port" unless 80 or 443; work receives the value.
void addHostHeader(const char *host, int port, orvane::StringBuffer &out, orvane::StringBuffer &work);

// "Authorization: Basic " line of login ":" password (UTF-8, or ANSI bytes when ansi is set).
void appendBasicAuthLine(const char *headerName, const char *login, const char *password, bool ansi,
                         orvane::StringBuffer &out);

// The scheme, host and port that credentials were given for. Redirects never widen it: a
// request whose address lies elsewhere carries none of the object's credentials.
struct CredentialOrigin {
    orvane::StringBuffer host;  // lower case
    int port = 0;
    bool tls = false;
    bool set = false;

    void assign(const char *h, int p, bool t);
    bool matches(const char *h, int p, bool t) const;
};

// Replaces the value of every "Authorization" and "Proxy-Authorization" line with "****" so
// that header text can be logged or kept without its secrets.
void maskAuthorizationLines(orvane::StringBuffer &headerText);
