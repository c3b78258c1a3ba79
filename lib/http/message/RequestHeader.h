// Writing a full request's start line and the header lines that belong to the request model
// (Host, Content-Type with its boundary, Content-Length and the body kind), and preparing a
// request from upload bytes or text (optionally gzipped, optionally with Content-MD5).
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;
class LogBase;
class UrlObject;
class XString;
class _ovHttpRequest;

// Verb, target (path plus the form items as query when they are not the body, or with
// "SendQueryParamsInPath"), "HTTP/" version, CR LF. Always true.
// A non-empty targetPrefix ("http://host:port", for a plain HTTP proxy) makes the target absolute.
bool httpRequestGenStartLine(_ovHttpRequest &req, bool authOnly, bool hasBody, orvane::StringBuffer &startLine,
                             orvane::StringBuffer &target, LogBase &log, const char *targetPrefix = nullptr);
// The Content-Type line (empty when none is due) and the multipart boundary it names.
void genContentTypeHdrLine(_ovHttpRequest &req, bool authOnly, orvane::StringBuffer &line,
                           orvane::StringBuffer &boundary, LogBase &log);
// "Host: " line: the request's own Host value, else the host name in lower case with ":port"
// unless the port is 80 or 443. signingHost receives the value written.
void genHostLine(_ovHttpRequest &req, const char *hostName, int port, orvane::StringBuffer &line,
                 orvane::StringBuffer &signingHost);
// The Content-Length line (possibly empty) and the body kind. When bodyText is given it
// receives the memory body or form text whose length the line states (for body hashes).
int genContentLengthLine(_ovHttpRequest &req, bool authOnly, const orvane::StringBuffer &boundary,
                         orvane::StringBuffer &line, DataBuffer *bodyText, LogBase &log);
// "Authorization: Bearer <token>" CR LF, line breaks in the token removed.
void appendBearerAuthorization(const char *token, orvane::StringBuffer &out);

bool buildBinaryRequest(_ovHttpRequest &req, const char *verb, UrlObject &url, const char *bodyFilePath,
                        const DataBuffer &body, const char *contentType, bool contentMd5, bool gzip, LogBase &log);
bool buildTextRequest(_ovHttpRequest &req, const char *verb, UrlObject &url, XString &text, const char *charset,
                      const char *contentType, bool contentMd5, bool gzip, LogBase &log);
// Base64 of the MD5 digest of the bytes, replacing out.
void contentMd5Base64(const DataBuffer &bytes, orvane::StringBuffer &out);

// What the whole-header writer needs of the HTTP object that sends the request: its options
// and the header pieces that belong to the engine (the cookie jar, the authentication
// schemes, proxy credentials). Every "add" appends CR LF ended lines to out.
class RequestHeaderServices {
public:
    virtual ~RequestHeaderServices() = default;

    virtual const char *authMethod() = 0;  // "oauth1" selects OAuth 1.0a
    virtual const char *bearerToken() = 0;
    virtual const char *authSignatureJson() = 0;  // HTTP message signature settings
    virtual bool oauth1WantsBodyHash() = 0;
    // Host fragment of the card-network API whose XML bodies must be sent as text/xml; null
    // for none.
    virtual const char *cardNetworkHost() = 0;
    // Whether OAuth 1.0a signs the form items in the URL for this host.
    virtual bool oauth1SignsFormItemsInUrl(const char *host) = 0;

    virtual void addCookies(const char *host, bool tls, const char *path, orvane::StringBuffer &out, LogBase &log) = 0;
    // The signatures some hosts demand instead of the usual schemes: true when they apply
    // (then `failed` tells whether signing failed), false to fall through to the others.
    virtual bool addHostSpecificAuth(_ovHttpRequest &req, const char *host, const char *contentTypeLine,
                                     orvane::StringBuffer &out, bool &failed, LogBase &log) = 0;
    // The OAuth 1.0a parameter text for the URL (after "Authorization: OAuth ").
    virtual bool addOAuth1Header(const char *fullUrl, const DataBuffer &bodySha256, orvane::StringBuffer &out,
                                 LogBase &log) = 0;
    // The HTTP message signature's Authorization value.
    virtual bool addAuthSignatureHeader(const char *target, const char *verb, int64_t contentLength,
                                        const char *signingHost, const char *contentType, _ovHttpRequest &req,
                                        orvane::StringBuffer &out, LogBase &log) = 0;
    virtual void addBasicAuthHeader(bool tls, orvane::StringBuffer &out, LogBase &log) = 0;
    virtual void addBasicProxyAuthHeader(orvane::StringBuffer &out, LogBase &log) = 0;
    // The absolute-form start of the request target when the request goes to a plain HTTP proxy
    // outside a tunnel ("http://host:port"); left empty otherwise.
    virtual void proxyTargetPrefix(const char *host, int port, bool tls, orvane::StringBuffer &out, LogBase &log)
    {
        (void)host;
        (void)port;
        (void)tls;
        (void)log;
        out.clear();
    }
};

// The start line and the whole header block (ending with an empty line) of one round of a
// full request, and the body kind. preparedAuth is the connection's Authorization value from
// the last authentication round, or null. False only when a signature scheme fails.
bool generateRequestHeader(_ovHttpRequest &req, bool authOnly, const char *hostName, int port, bool tls,
                           const char *preparedAuth, RequestHeaderServices &services, orvane::StringBuffer &startLine,
                           orvane::StringBuffer &target, orvane::StringBuffer &header, int &bodyKind, LogBase &log);
