// The S3 calls of the HTTP object: each builds its host, URL and resource, signs the request
// with AWS Signature Version 2 or 4 into the default request header, sends it through the
// object's request operations and judges the status. The default header is restored afterwards.
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/auth/AwsSigner.h"
#include "http/client/ClsHttp.h"
#include "http/client/S3Client.h"
#include "http/message/ClsHttpResponse.h"
#include "http/message/RequestHeader.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "services/DataSource.h"
#include "services/DateParser.h"
#include "services/FileSys.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"
#include "text/EncodingByName.h"
#include "text/_clsEncode.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

// Error bodies up to this size are logged whole.
constexpr uint32_t kLoggedErrorBodyMax = 8192;
// Request bodies up to this size let progress follow the response.
constexpr uint32_t kProgressOnResponseMax = 8192;
// A hash pass longer than this may have outlived the server's idle limit for the pooled connection.
constexpr uint32_t kHashIdleMs = 8000;

bool isV2(ClsHttp &h) { return h.m_awsS3.m_signatureVersion == (int32_t)AwsSignatureVersion::V2; }

// One S3 request being prepared: names, resource, host, signature.
struct S3Call {
    S3Call(ClsHttp &h, LogBase &l, const char *v) : http(h), log(l), verb(v) {}

    ClsHttp &http;
    LogBase &log;
    const char *verb;
    StringBuffer bucket;
    StringBuffer object;
    StringBuffer host;
    StringBuffer resource;  // Version 2
    StringBuffer canonUri;  // Version 4
    StringBuffer canonQuery;  // Version 4
    StringBuffer authorization;
    StringBuffer contentMd5;  // the Version 2 signer's Content-MD5 text
    _s3SaveRestore saveRestore;

    // Lower-cased bucket, object without leading '/' (names logged first).
    void setNames(XString *bucketName, XString *objectName)
    {
        if (bucketName) {
            log.logDataX("bucketName", *bucketName);
            bucket.setSb(bucketName->getUtf8Sb());
            bucket.toLowerCase();
        }
        if (objectName) {
            log.logDataX("objectName", *objectName);
            const char *o = objectName->getUtf8();
            while (*o == '/')
                ++o;
            object.setString(o);
        }
    }

    // Resource "/bucket/object" (or "/bucket/"), the sub-resource, "//" made "/"; canonical URI
    // "/object" (or "/"); canonical query the sub-resource unless the caller gives one.
    void setResource(bool bucketOp, const char *v4Query)
    {
        StringBuffer &sub = http.m_s3SubResource;
        resource.clear();
        resource.append("/");
        resource.appendSb(bucket);
        resource.append("/");
        if (!bucketOp)
            resource.appendSb(object);
        if (sub.length()) {
            resource.appendChar('?');
            resource.appendSb(sub);
        }
        resource.replaceAll("//", "/");
        canonUri.setString("/");
        if (!bucketOp)
            canonUri.appendSb(object);
        canonQuery.setString(v4Query ? v4Query : sub.getString());
    }

    // "http(s)://" host "/" tail.
    void url(const char *tail, StringBuffer &out, bool encodeTail) const
    {
        out.clear();
        out.append(http.m_s3Tls ? "https://" : "http://");
        out.appendSb(host);
        out.appendChar('/');
        StringBuffer t(tail ? tail : "");
        if (encodeTail)
            t.percentEncodePath();
        out.appendSb(t);
    }

    // The sub-resource that the signature covers goes on the wire too, or the server, which
    // signs what it receives, cannot agree with the signature.
    void appendSubResource(StringBuffer &url) const
    {
        if (http.m_s3SubResource.length() == 0)
            return;
        url.appendChar(url.containsChar('?') ? '&' : '?');
        url.appendSb(http.m_s3SubResource);
    }

    // Saves the default header, sets Host, signs with the configured version and puts
    // Authorization and Date into the default header. body/contentType are given to the
    // Version 2 signer for uploads and the multi-delete; payloadHash is the Version 4 one.
    bool sign(const unsigned char *body, uint32_t bodyLen, const char *givenMd5, const char *contentType,
              StringBuffer &payloadHash, const char *contentMd5ToSign)
    {
        HttpControl &opts = http.m_options;
        StringBuffer date;
        _ovDateParser::generateCurrentGmtDateRFC822(date, log);
        saveRestore.saveAndSetHost(opts, host.getString());
        // No Content-MD5 left in the default header by anyone may be sent or signed: only the
        // one computed for this body.
        http.setDefaultHeader("Content-MD5", contentMd5ToSign);
        bool ok;
        if (isV2(http)) {
            ok = awsAuthHeaderV2(http.m_awsS3, verb, opts.m_requestHeader, resource.getString(), body, bodyLen,
                                 givenMd5, contentType, date.getString(), contentMd5, authorization, log);
        } else {
            ok = awsAuthHeaderV4(http.m_awsS3, verb, canonUri.getString(), canonQuery.getString(), opts.m_requestHeader,
                                 body, bodyLen, payloadHash, authorization, log);
        }
        if (!ok)
            return false;
        logMaskedAwsAuthorization("Authorization", authorization, log);
        http.setDefaultHeader("Authorization", authorization.getString());
        http.setDefaultHeader("Date", date.getString());
        return true;
    }
};

// A body-less request through the string request; the out text is the response body.
bool sendStr(S3Call &c, const StringBuffer &url, XString &outText, ProgressEvent *sink)
{
    HttpControl &opts = c.http.m_options;
    opts.m_progressOnResponse = true;
    XString u;
    u.setFromSbUtf8(url);
    opts.m_strictUrlEncoding = true;
    const bool ok = c.http.httpRequestStr(c.verb, u, outText, sink, c.log);
    opts.m_strictUrlEncoding = false;
    return ok;
}

int lastStatus(ClsHttp &h)
{
    CritSecExitor lock(&h.m_lastResult);
    return h.m_lastResult.m_header.getStatusCode();
}

void logResponseHeader(ClsHttp &h, LogBase &log)
{
    StringBuffer text;
    {
        CritSecExitor lock(&h.m_lastResult);
        h.m_lastResult.m_header.getHeaderText(text, 65001, log);
    }
    log.logDataSb("responseHeader", text);
}

// The bucket operations and the object deletion: one body-less request, judged by status.
bool bodilessCall(ClsHttp &http, const char *verb, XString *bucketName, XString *objectName, bool wantStatus204,
                  XString &outText, ProgressEvent *sink, LogBase &log)
{
    S3Call c(http, log, verb);
    c.setNames(bucketName, objectName);
    const bool bucketOp = objectName == nullptr;
    c.setResource(bucketOp, nullptr);
    c.host.setSb(c.bucket);
    c.host.appendChar('.');
    c.host.appendSb(http.m_s3Endpoint);
    StringBuffer payloadHash, url;
    if (!c.sign(nullptr, 0, nullptr, nullptr, payloadHash, nullptr))
        return false;
    c.url(bucketOp ? "" : c.object.getString(), url, false);
    c.appendSubResource(url);
    bool ok = sendStr(c, url, outText, sink);
    const int status = lastStatus(http);
    if (wantStatus204) {
        logResponseHeader(http, log);
        log.logDataX("responseBody", outText);
        ok = status == 204;
    } else {
        ok = ok && status < 400;
    }
    if (!ok)
        RequestTimeTooSkewedX(http.m_lastResponseBody, !isV2(http), log);
    return ok;
}

// The PUT of an upload: a memory body through binaryRequestX, a file streamed through
// binaryRequest. The response body is left in responseBody and as the last response body text.
bool putBody(ClsHttp &http, const char *urlText, const char *filePath, const DataBuffer *body, const char *contentType,
             DataBuffer &responseBody, ProgressEvent *sink, LogBase &log)
{
    XString url;
    url.setFromUtf8(urlText);
    responseBody.clear();
    if (!filePath) {
        XString text;
        const bool ok =
            http.binaryRequestX("PUT", url, *body, contentType, false, false, http.m_lastResult, text, sink, log);
        const StringBuffer &utf8 = text.getUtf8Sb();
        responseBody.append(utf8.getString(), utf8.length());
        return ok;
    }
    DataBuffer none;
    const bool ok = http.binaryRequest("PUT", url, filePath, none, contentType, false, false, http.m_lastResult,
                                       responseBody, sink, log);
    XString text;
    text.appendFromEncodingDb(responseBody, "utf-8");
    if (http.m_keepLargeBody || text.getSizeUtf8() <= kMaxKeptResponseBody)
        http.m_lastResponseBody.copyFromX(text);
    return ok;
}

}  // namespace

bool s3CreateBucket(ClsHttp &http, XString &bucketName, ProgressEvent *sink, LogBase &log)
{
    XString out;
    return bodilessCall(http, "PUT", &bucketName, nullptr, false, out, sink, log);
}

bool s3DeleteBucket(ClsHttp &http, XString &bucketName, ProgressEvent *sink, LogBase &log)
{
    XString out;
    return bodilessCall(http, "DELETE", &bucketName, nullptr, true, out, sink, log);
}

bool s3DeleteObject(ClsHttp &http, XString &bucketName, XString &objectName, ProgressEvent *sink, LogBase &log)
{
    XString out;
    return bodilessCall(http, "DELETE", &bucketName, &objectName, true, out, sink, log);
}

bool s3ListBuckets(ClsHttp &http, XString &outStr, ProgressEvent *sink, LogBase &log)
{
    outStr.clear();
    S3Call c(http, log, "GET");
    c.resource.setString("/");
    c.canonUri.setString("/");
    c.host.setSb(http.m_s3Endpoint);
    StringBuffer payloadHash, url;
    if (!c.sign(nullptr, 0, nullptr, nullptr, payloadHash, nullptr))
        return false;
    c.url("", url, false);
    bool ok = sendStr(c, url, outStr, sink);
    if (log.m_verbose)
        log.logDataX("responseBody", outStr);
    ok = ok && lastStatus(http) < 400;
    if (!ok)
        RequestTimeTooSkewedX(http.m_lastResponseBody, !isV2(http), log);
    return ok;
}

bool s3ListBucketObjects(ClsHttp &http, XString &bucketName, XString &outStr, ProgressEvent *sink, LogBase &log)
{
    outStr.clear();
    S3Call c(http, log, "GET");
    c.setNames(&bucketName, nullptr);
    StringBuffer params;
    if (c.bucket.containsChar('?')) {
        log.logInfo("Using params...");
        StringBuffer bucket;
        c.bucket.splitAtFirstChar('?', bucket, params);
        // The parameters keep the caller's case; only the bucket name is lower-cased.
        const char *q = std::strchr(bucketName.getUtf8(), '?');
        params.setString(q ? q : "");
        c.bucket.setSb(bucket);
        log.logDataSb("params", params);
    }
    c.setResource(true, params.length() ? params.getString() + 1 : nullptr);
    log.logDataSb("resource", c.resource);
    log.logDataInt("awsSignatureVersion", http.m_awsS3.m_signatureVersion);
    c.host.setSb(c.bucket);
    c.host.appendChar('.');
    c.host.appendSb(http.m_s3Endpoint);
    log.logDataSb("hostHeader", c.host);
    if (!isV2(http)) {
        log.logDataSb("canonicalUri", c.canonUri);
        log.logDataSb("canonicalQueryString", c.canonQuery);
    }
    StringBuffer payloadHash, url;
    if (!c.sign(nullptr, 0, nullptr, nullptr, payloadHash, nullptr))
        return false;
    c.url(params.getString(), url, false);
    if (params.length() == 0)
        c.appendSubResource(url);
    log.logDataSb("getURL", url);
    bool ok = sendStr(c, url, outStr, sink);
    ok = ok && lastStatus(http) == 200;
    if (!ok)
        RequestTimeTooSkewedX(http.m_lastResponseBody, !isV2(http), log);
    return ok;
}

ClsHttpResponse *s3DeleteMultipleObjects(ClsHttp &http, XString &bucketName, const ExtPtrArraySb &objectNames,
                                         ProgressEvent *sink, LogBase &log)
{
    S3Call c(http, log, "POST");
    c.setNames(&bucketName, nullptr);
    DataBuffer xml;
    if (!s3_buildDeleteObjectsXml(objectNames, xml, log))
        return nullptr;
    c.resource.setString("/");
    c.resource.appendSb(c.bucket);
    c.resource.append("/?delete");
    c.canonUri.setString("/");
    c.canonQuery.setString("delete=");
    c.host.setSb(c.bucket);
    c.host.appendChar('.');
    c.host.appendSb(http.m_s3Endpoint);
    StringBuffer md5, payloadHash;
    contentMd5Base64(xml, md5);
    const bool v2 = isV2(http);
    if (!c.sign(xml.getData(), xml.getSize(), nullptr, "application/xml", payloadHash, v2 ? nullptr : md5.getString()))
        return nullptr;
    if (v2)
        http.setDefaultHeader("Content-MD5", c.contentMd5.getString());
    http.setDefaultHeader("Content-Type", "application/xml");

    StringBuffer urlText;
    c.url("?delete", urlText, false);
    UrlObject url;
    if (!urlObject_loadUrl(url, urlText.getString(), log))
        return nullptr;
    _ovHttpRequest req;
    req.setRequestVerb("POST");
    req.setPath("/?delete");
    req.setBodyFromBuffer(xml);
    http.finalizeRequestHeader(req, url.getHost().getString(), url.getPort(), log);
    http.m_options.m_progressOnResponse = xml.getSize() <= kProgressOnResponseMax;
    ClsHttpResponse *resp = http.fullRequestResponse(url, req, sink, log);
    if (!resp)
        return nullptr;
    if (resp->statusCode() > 399)
        RequestTimeTooSkewed(resp->bodyBuffer(), !v2, log);
    XString header;
    resp->Header(header);
    log.logDataX("responseHeader", header);
    return resp;
}

bool s3__downloadData(ClsHttp &http, XString &bucketName, XString &objectName, const char *verb,
                      const char *localFilePath, DataBuffer &out, int &status, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "s3__downloadData");
    status = 0;
    out.clear();
    S3Call c(http, log, verb);
    c.setNames(&bucketName, &objectName);
    if (localFilePath)
        log.logData("localFilePath", localFilePath);
    c.setResource(false, nullptr);
    c.host.setSb(c.bucket);
    c.host.appendChar('.');
    c.host.appendSb(http.m_s3Endpoint);
    log.logDataSb("sbResource", c.resource);
    log.logDataSb("sbCanonicalQueryString", c.canonQuery);
    StringBuffer payloadHash, urlText;
    if (!c.sign(nullptr, 0, nullptr, nullptr, payloadHash, nullptr))
        return false;
    c.url(c.object.getString(), urlText, false);
    c.appendSubResource(urlText);
    log.logDataSb("sbUrl", urlText);
    const bool v2 = isV2(http);
    HttpControl &opts = http.m_options;
    opts.m_progressOnResponse = true;
    XString url;
    url.setFromSbUtf8(urlText);
    bool ok;
    if (localFilePath) {
        XString path;
        path.setFromUtf8(localFilePath);
        DataBuffer errorBody;
        opts.m_strictUrlEncoding = true;
        ok = http.downloadToFile(url, path, false, errorBody, sink, log);
        opts.m_strictUrlEncoding = false;
        status = lastStatus(http);
        if (!ok) {
            http.m_lastResponseBody.clear();
            http.m_lastResponseBody.appendFromEncodingDb(errorBody, "utf-8");
            log.logError("S3 download directly to local file failed.");
            RequestTimeTooSkewed(errorBody, !v2, log);
        }
    } else {
        http.clearLastResponse();
        opts.m_strictUrlEncoding = true;
        ok = http.quickRequestDb(verb, url, http.m_lastResult, out, sink, log);
        opts.m_strictUrlEncoding = false;
        status = lastStatus(http);
        if (status > 299) {
            log.logDataUint32("responseBodySize", out.getSize());
            http.m_lastResponseBody.clear();
            http.m_lastResponseBody.appendFromEncodingDb(out, "utf-8");
            RequestTimeTooSkewed(out, !v2, log);
            if (out.getSize() != 0 && (log.m_verbose || out.getSize() <= kLoggedErrorBodyMax))
                log.logDataX("errResponseBody1", http.m_lastResponseBody);
        }
    }
    return ok && status == 200;
}

bool s3DownloadBytes(ClsHttp &http, XString &bucketName, XString &objectName, DataBuffer &outBytes, ProgressEvent *sink,
                     LogBase &log)
{
    int status = 0;
    const bool ok = s3__downloadData(http, bucketName, objectName, "GET", nullptr, outBytes, status, sink, log);
    if (status != 200)
        log.logError("Failed because response status code is not 200");
    return ok;
}

bool s3DownloadFile(ClsHttp &http, XString &bucketName, XString &objectName, XString &localFilePath,
                    ProgressEvent *sink, LogBase &log)
{
    int status = 0;
    DataBuffer unused;
    return s3__downloadData(http, bucketName, objectName, "GET", localFilePath.getUtf8(), unused, status, sink, log);
}

bool s3DownloadString(ClsHttp &http, XString &bucketName, XString &objectName, XString &charset, XString &outStr,
                      ProgressEvent *sink, LogBase &log)
{
    outStr.clear();
    log.logDataX("charset", charset);
    int status = 0;
    DataBuffer bytes;
    const bool ok = s3__downloadData(http, bucketName, objectName, "GET", nullptr, bytes, status, sink, log);
    log.logDataUint32("numContentBytes", bytes.getSize());
    if (!ok)
        return false;
    return outStr.appendFromEncodingDb(bytes, charset.getUtf8());
}

int s3FileExists(ClsHttp &http, XString &bucketName, XString &objectName, ProgressEvent *sink, LogBase &log)
{
    int status = 0;
    DataBuffer unused;
    s3__downloadData(http, bucketName, objectName, "HEAD", nullptr, unused, status, sink, log);
    if (status == 0)
        return -1;
    return (status >= 200 && status <= 399) ? 1 : 0;
}

bool s3__uploadData(ClsHttp &http, XString &bucketName, XString &objectName, const DataBuffer *body,
                    const char *filePath, const char *fileDigest, XString &contentType, ProgressEvent *sink,
                    LogBase &log)
{
    LogContextExitor ctx(log, "s3__uploadData");
    S3Call c(http, log, "PUT");
    c.setNames(&bucketName, &objectName);
    log.logDataX("contentType", contentType);
    c.setResource(false, nullptr);
    c.host.setSb(c.bucket);
    c.host.appendChar('.');
    c.host.appendSb(http.m_s3Endpoint);
    const bool v2 = isV2(http);
    StringBuffer payloadHash;
    if (filePath && !v2) {
        payloadHash.setString(fileDigest ? fileDigest : "");
        payloadHash.toLowerCase();
    }
    const unsigned char *bytes = body ? body->getData() : nullptr;
    const uint32_t n = body ? body->getSize() : 0;
    if (!c.sign(bytes, n, filePath ? fileDigest : nullptr, contentType.getUtf8(), payloadHash, nullptr))
        return false;
    // Version 4 carries the body's digest in the signed payload hash; Version 2 in Content-MD5.
    if (v2)
        http.setDefaultHeader("Content-MD5", c.contentMd5.getString());

    HttpControl &opts = http.m_options;
    opts.m_followRedirects = false;
    opts.m_progressOnResponse = false;
    StringBuffer url;
    c.url(c.object.getString(), url, true);
    c.appendSubResource(url);
    DataBuffer responseBody;
    bool ok = putBody(http, url.getString(), filePath, body, contentType.getUtf8(), responseBody, sink, log);
    int status = lastStatus(http);
    if (ok && status == 307) {
        StringBuffer location;
        http.getLastRedirectUrl(location);
        UrlObject target;
        if (location.length() && urlObject_loadUrl(target, location.getString(), log)) {
            log.logDataSb("redirectUrl", location);
            UrlObject original;
            urlObject_loadUrl(original, url.getString(), log);
            if (!target.getHost().equalsSbNoCase(original.getHost()) || target.getPort() != original.getPort()) {
                // The signature is for this request to this host: another host gets no credential,
                // and its own name as Host.
                log.logInfo("Redirected to another host: the request goes without Authorization.");
                StringBuffer hostValue;
                hostValue.appendSb(target.getHost());
                if (target.getPort() != 80 && target.getPort() != 443) {
                    hostValue.appendChar(':');
                    hostValue.appendInt(target.getPort());
                }
                http.setDefaultHeader("Authorization", nullptr);
                http.setDefaultHeader("Host", hostValue.getString());
            }
            ok = putBody(http, location.getString(), filePath, body, contentType.getUtf8(), responseBody, sink, log);
            status = lastStatus(http);
        }
    }
    ok = ok && status == 200;
    if (!ok)
        RequestTimeTooSkewed(responseBody, !v2, log);
    return ok;
}

bool s3UploadBytes(ClsHttp &http, const DataBuffer &data, XString &contentType, XString &bucketName,
                   XString &objectName, ProgressEvent *sink, LogBase &log)
{
    log.logDataUint32("numBytes", data.getSize());
    return s3__uploadData(http, bucketName, objectName, &data, nullptr, nullptr, contentType, sink, log);
}

bool s3UploadString(ClsHttp &http, XString &text, XString &charset, XString &contentType, XString &bucketName,
                    XString &objectName, ProgressEvent *sink, LogBase &log)
{
    log.logDataX("charset", charset);
    _ovCharset cs;
    cs.setByName(charset.getUtf8());
    DataBuffer bytes;
    if (!ClsBase::convertToCharsetBytes(cs, text, bytes, false, false, false, log))
        return false;
    log.logDataUint32("numBytesToUpload", bytes.getSize());
    return s3__uploadData(http, bucketName, objectName, &bytes, nullptr, nullptr, contentType, sink, log);
}

bool s3UploadFile(ClsHttp &http, XString &localFilePath, XString &contentType, XString &bucketName, XString &objectName,
                  ProgressEvent *sink, LogBase &log)
{
    log.logDataX("localFilePath", localFilePath);
    const uint32_t start = getTickCount();
    bool sizeOk = false;
    const int64_t size = getFileSize64(localFilePath, log, sizeOk);
    if (!sizeOk)
        return false;
    const bool v2 = isV2(http);
    const int hashId = v2 ? kHashMd5 : kHashSha256;
    DataBuffer digest;
    {
        LogContextExitor hctx(log, "hashFile");
        if (size == 0) {
            if (hashBytesToBuffer(nullptr, 0, hashId, digest) != HashStatus::Ok)
                return false;
        } else {
            _ovFileDataSource src;
            if (!src.openDataSourceFile(localFilePath, log))
                return false;
            ProgressMonitorHolder pmh(sink, http.m_heartbeatMs, http.m_percentDoneScale, size);
            if (!hashDataSource(src, hashId, nullptr, digest, pmh.getPm(), log))
                return false;
        }
    }
    StringBuffer digestText;
    _clsEncode enc;
    XString encoded;
    enc.setEncodingCode(encodingNameToCode(v2 ? "base64" : "hex"));
    if (!enc.encodeBytes(digest, encoded, false, log))
        return false;
    digestText.setSb(encoded.getUtf8Sb());
    if (v2) {
        log.logDataSb("fileMd5", digestText);
    } else {
        digestText.toLowerCase();
        log.logDataSb("fileSha256", digestText);
    }
    const uint32_t now = getTickCount();
    if (now >= start && now - start > kHashIdleMs) {
        StringBuffer domain;
        if (bucketName.getUtf8Sb().length()) {
            domain.setSb(bucketName.getUtf8Sb());
            domain.toLowerCase();
            domain.appendChar('.');
        }
        domain.appendSb(http.m_s3Endpoint);
        http.m_pool.closeConnectionForDomain(domain.getString(), http, log);
    }
    return s3__uploadData(http, bucketName, objectName, nullptr, localFilePath.getUtf8(), digestText.getString(),
                          contentType, sink, log);
}
