// Start line, Host, Content-Type and Content-Length of a full request, and the upload
// request builders.
#include "http/message/RequestHeader.h"

#include <cstdlib>

#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha2.h"
#include "http/auth/ServiceSignatures.h"
#include "services/DateParser.h"
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/message/HttpGzip.h"
#include "http/message/MimeField.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "services/FileSys.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

bool optionSet(LogBase &log, const char *word) { return log.m_options.containsSubstring(word); }

bool isGetOrHead(const StringBuffer &verb) { return verb.equals("GET") || verb.equals("HEAD"); }

void appendContentLength(StringBuffer &line, int64_t n)
{
    line.append("Content-Length: ");
    line.appendInt64(n);
    line.append("\r\n");
}

}  // namespace

bool httpRequestGenStartLine(_ovHttpRequest &req, bool authOnly, bool hasBody, StringBuffer &startLine,
                             StringBuffer &target, LogBase &log, const char *targetPrefix)
{
    LogContextExitor ctx(log, "httpRequestGenStartLine");
    if (log.m_verbose) {
        log.logDataBool("authOnly", authOnly);
        log.logDataBool("hasMimeBody", hasBody);
    }
    HttpRequestData &rd = req.m_body;
    target.clear();
    if (targetPrefix && *targetPrefix) {
        target.append(targetPrefix);
        if (!req.m_path.beginsWith("/"))
            target.appendChar('/');
    }
    target.appendSb(req.m_path);
    const bool itemsInQuery =
        rd.getNumParams() > 0 &&
        (!hasBody || rd.m_body.getSize() > 0 || !rd.m_bodyFile.isEmpty() || optionSet(log, "SendQueryParamsInPath"));
    if (itemsInQuery) {
        StringBuffer query;
        if (req.m_contentType.containsSubstringNoCase("namevalue"))
            rd.genNameValue(query, req.m_charset.getString());
        else
            rd.genUrlEncoded(query, req.m_charset.getString());
        // Name=value text is unescaped: keep it on the start line.
        stripLineBreaks(query, false);
        target.appendChar(target.containsChar('?') ? '&' : '?');
        target.appendSb(query);
    }
    startLine.clear();
    startLine.appendSb(req.m_verb);
    startLine.appendChar(' ');
    startLine.appendSb(target);
    startLine.append(" HTTP/");
    startLine.appendSb(req.m_httpVersion);
    // The model's fields are public: whatever reached them, the start line stays one line.
    stripLineBreaks(startLine, false);
    startLine.append("\r\n");
    return true;
}

void genContentTypeHdrLine(_ovHttpRequest &req, bool authOnly, StringBuffer &line, StringBuffer &boundary, LogBase &log)
{
    LogContextExitor ctx(log, "genContentTypeHdrLine");
    line.clear();
    boundary.clear();
    if (!req.m_alwaysSendContentType && (authOnly || !req.hasMimeBody(log)))
        return;
    StringBuffer type;
    type.appendSb(req.m_contentType);
    stripLineBreaks(type, true);
    if (type.beginsWithNoCase("multipart/")) {
        if (req.m_boundary.length())
            boundary.appendSb(req.m_boundary);
        else
            generateMimeBoundary(boundary);
        stripLineBreaks(boundary, false);
        line.append("Content-Type: ");
        line.appendSb(type);
        if (!type.containsSubstring("boundary=")) {
            const bool quotes = log.m_options.containsSubstringNoCase("BoundaryQuotes");
            line.append("; boundary=");
            if (quotes)
                line.appendChar('"');
            line.appendSb(boundary);
            if (quotes)
                line.appendChar('"');
        }
        line.append("\r\n");
        return;
    }
    if (type.length() == 0)
        return;
    line.append("Content-Type: ");
    line.appendSb(type);
    if (req.m_sendCharset && req.m_charset.length()) {
        if (log.m_verbose)
            log.logDataSb("requestCharset", req.m_charset);
        line.append("; charset=");
        line.appendSb(req.m_charset);
    }
    stripLineBreaks(line, true);
    line.append("\r\n");
}

void genHostLine(_ovHttpRequest &req, const char *hostName, int port, StringBuffer &line, StringBuffer &signingHost)
{
    signingHost.clear();
    if (req.m_host.length()) {
        signingHost.appendSb(req.m_host);
    } else {
        signingHost.append(hostName ? hostName : "");
        signingHost.toLowerCase();
        if (port != 80 && port != 443) {
            signingHost.appendChar(':');
            signingHost.appendInt(port);
        }
    }
    stripLineBreaks(signingHost, false);
    line.clear();
    line.append("Host: ");
    line.appendSb(signingHost);
    line.append("\r\n");
}

int genContentLengthLine(_ovHttpRequest &req, bool authOnly, const StringBuffer &boundary, StringBuffer &line,
                         DataBuffer *bodyText, LogBase &log)
{
    line.clear();
    HttpRequestData &rd = req.m_body;
    const bool verbose = log.m_verbose;
    const bool sendsLength = !isGetOrHead(req.m_verb);
    if (authOnly) {
        if (req.m_verb.equals("POST") || req.m_verb.equals("PUT")) {
            if (verbose)
                log.logInfo("Adding Content-Length header for auth-only POST or PUT.");
            line.append("Content-Length: 0\r\n");
        }
        return kBodyNone;
    }
    const bool formData = req.m_contentType.containsSubstringNoCase("multipart/form-data");
    if (formData || req.m_contentType.beginsWithNoCase("multipart/")) {
        rd.genMultipartFormData(req.m_charset.getString(), boundary.getString(), nullptr, nullptr, log);
        if (sendsLength) {
            if (verbose) {
                log.logInfo(formData ? "Adding Content-Length header for multipart/form-data."
                                     : "Adding Content-Length header for multipart/*.");
                if (!formData)
                    log.logDataInt64("calculatedContentLength", rd.m_length);
            }
            appendContentLength(line, rd.m_length);
        }
        return formData ? kBodyMultipartForm : kBodyOtherMultipart;
    }
    if (!req.hasMimeBody(log)) {
        if (sendsLength) {
            if (verbose)
                log.logInfo("Adding zero Content-Length header.");
            line.append("Content-Length: 0\r\n");
        }
        return kBodyNone;
    }
    if (rd.m_body.getSize() > 0) {
        if (sendsLength)
            appendContentLength(line, rd.m_body.getSize());
        if (bodyText)
            bodyText->appendBuffer(rd.m_body);
        return kBodyMemory;
    }
    if (rd.m_bodyFile.isEmpty()) {
        int kind = kBodyEncodedItems;
        StringBuffer text;
        if (req.m_contentType.length() == 0 || req.m_contentType.containsSubstringNoCase("urlencoded")) {
            rd.genUrlEncoded(text, req.m_charset.getString());
        } else if (req.m_contentType.beginsWith("text/")) {
            if (HttpRequestItem *first = rd.getParam(0)) {
                rd.m_body.appendBuffer(first->m_data);
                text.appendBytes(first->m_data.getData(), first->m_data.getSize());
                rd.removeAllParams();
                kind = kBodyMemory;
            }
        } else {
            rd.genNameValue(text, req.m_charset.getString());
        }
        if (verbose)
            log.logInfo("Adding Content-Length header for the size of the MIME body.");
        if (sendsLength) {
            if (optionSet(log, "SendQueryParamsInPath"))
                text.clear();
            appendContentLength(line, text.length());
            if (bodyText)
                bodyText->appendSb(text);
        }
        return kind;
    }
    bool ok = false;
    const int64_t size = getFileSize64(rd.m_bodyFile, log, ok);
    if (!ok)
        return kBodyEncodedItems;
    if (verbose)
        log.logInfo("Adding Content-Length header for the size of the reference file.");
    if (sendsLength)
        appendContentLength(line, size);
    return kBodyFile;
}

void appendBearerAuthorization(const char *token, StringBuffer &out)
{
    StringBuffer t(token ? token : "");
    stripLineBreaks(t, false);
    out.append("Authorization: Bearer ");
    out.appendSb(t);
    out.append("\r\n");
}

void contentMd5Base64(const DataBuffer &bytes, StringBuffer &out)
{
    unsigned char d[16];
    _ovMd5 md5;
    md5.digestDataBuffer(bytes, d);
    out.clear();
    out.appendBase64(d, 16);
}

bool buildBinaryRequest(_ovHttpRequest &req, const char *verb, UrlObject &url, const char *bodyFilePath,
                        const DataBuffer &body, const char *contentType, bool contentMd5, bool gzip, LogBase &log)
{
    LogContextExitor ctx(log, "buildBinaryRequest");
    req.setRequestVerb(verb);
    req.setHeaderField("Content-Type", contentType ? contentType : "", false);
    if (contentType && *contentType)
        req.m_alwaysSendContentType = true;
    HttpRequestData &rd = req.m_body;
    if (bodyFilePath) {
        rd.m_body.clear();
        rd.m_bodyFile.setFromUtf8(bodyFilePath);
    } else {
        if (contentMd5) {
            StringBuffer md5;
            contentMd5Base64(body, md5);
            req.setHeaderField("Content-MD5", md5.getString(), false);
        }
        rd.m_body.clear();
        if (gzip && body.getSize() > 0) {
            DataBuffer packed;
            if (!gzipSource(body, 6, packed, log, nullptr)) {
                log.logError("Gzip of HTTP body failed.");
                return false;
            }
            if (!rd.m_body.appendBuffer(packed)) {
                log.logError("Failed to copy compressed request body into HTTP request.");
                log.logDataUint32("requestBodySize", packed.getSize());
                return false;
            }
            req.setHeaderField("Content-Encoding", "gzip", false);
        } else if (!rd.m_body.appendBuffer(body)) {
            log.logError("Failed to copy request body into HTTP request.");
            log.logDataUint32("requestBodySize", body.getSize());
            return false;
        }
    }
    StringBuffer path;
    url.getPathWithQuery(path);
    req.setPath(path.getString());
    return true;
}

bool buildTextRequest(_ovHttpRequest &req, const char *verb, UrlObject &url, XString &text, const char *charset,
                      const char *contentType, bool contentMd5, bool gzip, LogBase &log)
{
    LogContextExitor ctx(log, "buildTextRequest");
    req.setRequestVerb(verb);
    req.m_charset.setString(charset ? charset : "");
    req.setHeaderField("Content-Type", contentType ? contentType : "", false);
    _ovCharset cs;
    cs.setByName(charset ? charset : "");
    DataBuffer bytes;
    if (!ClsBase::convertToCharsetBytes(cs, text, bytes, false, false, false, log))
        return false;
    if (contentMd5) {
        StringBuffer md5;
        contentMd5Base64(bytes, md5);
        req.setHeaderField("Content-MD5", md5.getString(), false);
    }
    HttpRequestData &rd = req.m_body;
    rd.m_body.clear();
    if (gzip && bytes.getSize() > 0) {
        if (!gzipSource(bytes, 6, rd.m_body, log, nullptr)) {
            log.logError("Gzip of HTTP body failed.");
            return false;
        }
        req.setHeaderField("Content-Encoding", "gzip", false);
    } else {
        rd.m_body.appendBuffer(bytes);
    }
    StringBuffer path;
    url.getPathWithQuery(path);
    req.setPath(path.getString());
    return true;
}

namespace {

// Step 1: the card-network API takes XML bodies only as text/xml.
void cardNetworkFixup(_ovHttpRequest &req, const char *hostName, RequestHeaderServices &services, LogBase &log)
{
    const char *fragment = services.cardNetworkHost();
    StringBuffer host(hostName ? hostName : "");
    if (!fragment || !*fragment || !host.containsSubstringNoCase(fragment))
        return;
    StringBuffer value;
    req.m_header.getFieldValue("Content-Type", value);
    value.trimWhitespace();
    value.toLowerCase();
    if (req.m_contentType.equalsNoCase("application/xml") || value.equals("application/xml") || value.length() == 0) {
        log.logInfo("Setting Content-Type to text/xml");
        req.m_header.replaceField("Content-Type", "text/xml");
        req.m_contentType.setString("text/xml");
    }
}

int64_t contentLengthOf(const StringBuffer &line)
{
    const char *colon = line.findChar(':');
    if (!colon)
        return 0;
    StringBuffer v(colon + 1);
    v.trimWhitespace();
    return atoll(v.getString());
}

}  // namespace

bool generateRequestHeader(_ovHttpRequest &req, bool authOnly, const char *hostName, int port, bool tls,
                           const char *preparedAuth, RequestHeaderServices &services, StringBuffer &startLine,
                           StringBuffer &target, StringBuffer &header, int &bodyKind, LogBase &log)
{
    LogContextExitor ctx(log, "generateRequestHeader");
    log.logData("sbHost0", hostName ? hostName : "");
    const bool verbose = log.m_verbose;
    cardNetworkFixup(req, hostName, services, log);

    startLine.clear();
    target.clear();
    header.clear();
    bodyKind = kBodyNone;
    const bool hasBody = req.hasMimeBody(log);
    StringBuffer proxyPrefix;
    services.proxyTargetPrefix(hostName, port, tls, proxyPrefix, log);
    httpRequestGenStartLine(req, authOnly, hasBody, startLine, target, log, proxyPrefix.getString());
    if (verbose)
        log.logDataSb("startLine", startLine);

    StringBuffer hostLine, signingHost;
    if (verbose) {
        if (req.m_host.length())
            log.logDataSb("m_host", req.m_host);
        else
            log.logInfo("addHostHeader");
    }
    genHostLine(req, hostName, port, hostLine, signingHost);
    header.appendSb(hostLine);

    StringBuffer cookieLine;
    services.addCookies(hostName, tls, req.m_path.getString(), cookieLine, log);
    stripLineBreaks(cookieLine, false);
    if (cookieLine.length())
        cookieLine.append("\r\n");

    StringBuffer ctLine, boundary;
    genContentTypeHdrLine(req, authOnly, ctLine, boundary, log);

    StringBuffer method(services.authMethod() ? services.authMethod() : "");
    const bool oauth1 = method.equals("oauth1");
    DataBuffer bodyText;
    StringBuffer clLine;
    bodyKind = genContentLengthLine(req, authOnly, boundary, clLine, oauth1 ? &bodyText : nullptr, log);
    DataBuffer bodyHash;
    {
        unsigned char d[32];
        const bool hashBody = oauth1 && services.oauth1WantsBodyHash();
        sha256OfBytes(hashBody ? bodyText.getData() : nullptr, hashBody ? bodyText.getSize() : 0, d);
        bodyHash.append(d, 32);
    }

    switch (hostAuthScheme(hostName, req.m_path.getString())) {
    case HostAuthScheme::AmazonPay:
        for (const char *f :
             {"x-amz-pay-date", "x-amz-pay-host", "x-amz-pay-region", "Accept-Encoding", "Content-Encoding"})
            req.m_header.removeField(f, true);
        break;
    case HostAuthScheme::DuoSecurity:
    case HostAuthScheme::DuoSecurityPing: req.m_header.removeField("Date", true); break;
    case HostAuthScheme::None: break;
    }

    StringBuffer sigJson(services.authSignatureJson() ? services.authSignatureJson() : "");
    if (sigJson.length() && sigJson.containsSubstring("\"date\"") && !req.m_header.hasField("Date")) {
        log.logInfo("Auto-adding Date header for HTTP Signature..");
        StringBuffer now;
        _ovDateParser::generateCurrentGmtDateRFC822(now, log);
        req.m_header.addField("Date", now.getString());
    }

    {
        LogContextExitor hctx(log, "genHeaderSb");
        req.m_header.getMimeHeaderHttp3(header, 0, cookieLine.getString(), ctLine.getString(), clLine.getString(),
                                        false, log);
    }

    bool failed = false;
    if (services.addHostSpecificAuth(req, hostName, ctLine.getString(), header, failed, log)) {
        if (failed)
            return false;
    } else if (preparedAuth && *preparedAuth) {
        StringBuffer v(preparedAuth);
        stripLineBreaks(v, false);
        header.append("Authorization: ");
        header.appendSb(v);
        header.append("\r\n");
    } else if (oauth1) {
        StringBuffer url;
        url.append(tls ? "https://" : "http://");
        url.append(hostName ? hostName : "");
        if (port != (tls ? 443 : 80)) {
            url.appendChar(':');
            url.appendInt(port);
        }
        url.appendSb(req.m_path);
        if (services.oauth1SignsFormItemsInUrl(hostName) && req.m_body.getNumParams() > 0) {
            log.logDataSb("sbFullUrl", url);
            StringBuffer params;
            req.m_body.genUrlEncoded(params, req.m_charset.getString());
            log.logDataSb("sbParams", params);
            url.appendChar('?');
            url.appendSb(params);
            log.logDataSb("sbFullUrl", url);
        }
        StringBuffer value;
        if (!services.addOAuth1Header(url.getString(), bodyHash, value, log))
            return false;
        stripLineBreaks(value, false);
        header.append("Authorization: ");
        header.appendSb(value);
        header.append("\r\n");
    } else if (sigJson.length()) {
        StringBuffer type;
        type.appendSb(ctLine);
        type.replaceFirst("Content-Type:", "", false);
        type.trimWhitespace();
        StringBuffer value;
        if (!services.addAuthSignatureHeader(target.getString(), req.m_verb.getString(), contentLengthOf(clLine),
                                             signingHost.getString(), type.getString(), req, value, log))
            return false;
        stripLineBreaks(value, false);
        header.append("Authorization: ");
        header.appendSb(value);
        header.append("\r\n");
    } else if (services.bearerToken() && *services.bearerToken()) {
        appendBearerAuthorization(services.bearerToken(), header);
    } else {
        services.addBasicAuthHeader(tls, header, log);
    }
    services.addBasicProxyAuthHeader(header, log);

    while (header.length() && (header.lastChar() == ' ' || header.lastChar() == '\t' || header.lastChar() == '\r' ||
                               header.lastChar() == '\n'))
        header.shorten(1);
    header.append("\r\n\r\n");
    if (verbose)
        log.logDataSb("finalRequestHdr", header);
    return true;
}
