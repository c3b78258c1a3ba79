// Start line, Host, Content-Type and Content-Length of a full request, and the upload
// request builders.
#include "http/message/RequestHeader.h"

#include "crypto/hash/Md5.h"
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
                             StringBuffer &target, LogBase &log)
{
    LogContextExitor ctx(log, "httpRequestGenStartLine");
    if (log.m_verbose) {
        log.logDataBool("authOnly", authOnly);
        log.logDataBool("hasMimeBody", hasBody);
    }
    HttpRequestData &rd = req.m_body;
    target.clear();
    target.appendSb(req.m_path);
    const bool itemsInQuery = rd.getNumParams() > 0 &&
                              (!hasBody || rd.m_body.getSize() > 0 || !rd.m_bodyFile.isEmpty() ||
                               optionSet(log, "SendQueryParamsInPath"));
    if (itemsInQuery) {
        StringBuffer query;
        if (req.m_contentType.containsSubstringNoCase("namevalue")) rd.genNameValue(query, req.m_charset.getString());
        else rd.genUrlEncoded(query, req.m_charset.getString());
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
    startLine.append("\r\n");
    return true;
}

void genContentTypeHdrLine(_ovHttpRequest &req, bool authOnly, StringBuffer &line, StringBuffer &boundary,
                           LogBase &log)
{
    LogContextExitor ctx(log, "genContentTypeHdrLine");
    line.clear();
    boundary.clear();
    if (!req.m_alwaysSendContentType && (authOnly || !req.hasMimeBody(log))) return;
    StringBuffer type;
    type.appendSb(req.m_contentType);
    stripLineBreaks(type, true);
    if (type.beginsWithNoCase("multipart/")) {
        if (req.m_boundary.length()) boundary.appendSb(req.m_boundary);
        else generateMimeBoundary(boundary);
        line.append("Content-Type: ");
        line.appendSb(type);
        if (!type.containsSubstring("boundary=")) {
            const bool quotes = log.m_options.containsSubstringNoCase("BoundaryQuotes");
            line.append("; boundary=");
            if (quotes) line.appendChar('"');
            line.appendSb(boundary);
            if (quotes) line.appendChar('"');
        }
        line.append("\r\n");
        return;
    }
    if (type.length() == 0) return;
    line.append("Content-Type: ");
    line.appendSb(type);
    if (req.m_sendCharset && req.m_charset.length()) {
        if (log.m_verbose) log.logDataSb("requestCharset", req.m_charset);
        line.append("; charset=");
        line.appendSb(req.m_charset);
    }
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
            if (verbose) log.logInfo("Adding Content-Length header for auth-only POST or PUT.");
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
                if (!formData) log.logDataInt64("calculatedContentLength", rd.m_length);
            }
            appendContentLength(line, rd.m_length);
        }
        return formData ? kBodyMultipartForm : kBodyOtherMultipart;
    }
    if (!req.hasMimeBody(log)) {
        if (sendsLength) {
            if (verbose) log.logInfo("Adding zero Content-Length header.");
            line.append("Content-Length: 0\r\n");
        }
        return kBodyNone;
    }
    if (rd.m_body.getSize() > 0) {
        if (sendsLength) appendContentLength(line, rd.m_body.getSize());
        if (bodyText) bodyText->appendBuffer(rd.m_body);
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
        if (verbose) log.logInfo("Adding Content-Length header for the size of the MIME body.");
        if (sendsLength) {
            if (optionSet(log, "SendQueryParamsInPath")) text.clear();
            appendContentLength(line, text.length());
            if (bodyText) bodyText->appendSb(text);
        }
        return kind;
    }
    bool ok = false;
    const int64_t size = getFileSize64(rd.m_bodyFile, log, ok);
    if (!ok) return kBodyEncodedItems;
    if (verbose) log.logInfo("Adding Content-Length header for the size of the reference file.");
    if (sendsLength) appendContentLength(line, size);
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
    if (contentType && *contentType) req.m_alwaysSendContentType = true;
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
    if (!ClsBase::convertToCharsetBytes(cs, text, bytes, false, false, false, log)) return false;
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
