// The HTTP object's request operations: quick and HEAD requests into response objects, full
// requests with a body from bytes, a file, text, JSON, XML or form parameters, requests to a
// bare domain, and the cookie and session-log settings they read.
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "http/message/RequestHeader.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "services/FileSys.h"
#include "services/SystemWrappers.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

// Encoding code of URL-encoded substituted values.
constexpr int kUrlVariableEncoding = 4;
// Bodies up to this size let progress follow the response.
constexpr uint64_t kSmallRequestBody = 8192;
constexpr int kFirstErrorStatus = 400;

// URL word whose services want XML as text/xml; kept scrambled (each byte xor 0x5a).
constexpr unsigned char kScrambleKey = 0x5a;
constexpr unsigned char kTextXmlWord[] = {0x29, 0x35, 0x3b, 0x2a};

bool urlHasTextXmlWord(XString &url)
{
    char plain[sizeof(kTextXmlWord) + 1] = {};
    for (size_t i = 0; i < sizeof(kTextXmlWord); ++i)
        plain[i] = static_cast<char>(kTextXmlWord[i] ^ kScrambleKey);
    return url.getUtf8Sb().containsSubstringNoCase(plain);
}

// A public method's context in the given log: the standard header on entry, left on exit.
class MethodContext {
public:
    MethodContext(const char *method, LogBase &log) : m_log(log) { ClsBase::openMethodLogTo(method, log); }
    ~MethodContext() { m_log.leaveContext(); }
    MethodContext(const MethodContext &) = delete;
    MethodContext &operator=(const MethodContext &) = delete;

private:
    LogBase &m_log;
};

// Releases the caller's reference unless handed on.
class ResponseRef {
public:
    ResponseRef() : m_resp(ClsHttpResponse::create()) {}
    ~ResponseRef()
    {
        if (m_resp)
            m_resp->decRefCount();
    }
    ResponseRef(const ResponseRef &) = delete;
    ResponseRef &operator=(const ResponseRef &) = delete;
    ClsHttpResponse *get() { return m_resp; }
    ClsHttpResponse *release()
    {
        ClsHttpResponse *r = m_resp;
        m_resp = nullptr;
        return r;
    }

private:
    ClsHttpResponse *m_resp;
};

// Response text by the header's charset, else in the ANSI code page.
void decodeBody(const DataBuffer &body, HttpResult &result, XString &out)
{
    if (body.getSize() == 0)
        return;
    StringBuffer charset;
    result.m_header.getCharset(charset);
    if (charset.length())
        out.appendFromEncodingDb(body, charset.getString());
    else
        out.appendAnsiN(reinterpret_cast<const char *>(body.getData()), body.getSize());
}

bool isPutLike(const char *verb)
{
    StringBuffer v(verb ? verb : "");
    for (const char *put : {"PUT", "PutBinary", "PutText", "QuickPutStr", "XmlRpcPut"})
        if (v.equalsNoCase(put))
            return true;
    return false;
}

bool loadUrlOrFail(UrlObject &u, XString &url, bool logFailed, LogBase &log)
{
    if (urlObject_loadUrl(u, url.getUtf8(), log))
        return true;
    if (logFailed)
        ClsBase::logSuccessFailureTo(false, log);
    return false;
}

}  // namespace

void ClsHttp::setProgressByBody(const char *verb, uint64_t bodySize)
{
    m_options.m_progressOnResponse = !isPutLike(verb) && bodySize <= kSmallRequestBody;
}

ClsHttpResponse *ClsHttp::fullRequestResponse(UrlObject &url, _ovHttpRequest &req, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    ResponseRef resp;
    if (!resp.get()) {
        log.logError("Out of memory for the response object.");
        return nullptr;
    }
    const bool ok = fullRequest(url.getHost().getString(), url.getPort(), url.isTls(), url.isIpv6(), req,
                                resp.get()->httpResult(), resp.get()->bodyBuffer(), sink, log);
    m_lastResult.copyFrom(resp.get()->httpResult());
    if (!ok)
        return nullptr;
    resp.get()->setDomain(url.getHost().getString());
    return resp.release();
}

ClsHttpResponse *ClsHttp::quickRequest(const char *verb, XString &url, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "quickRequest");
    log.logData("httpVerb", verb);
    log.logDataX("url", url);
    normalizeUrlScheme(url);
    ResponseRef resp;
    if (!resp.get())
        return nullptr;
    m_options.m_progressOnResponse = true;
    const bool ok = quickRequestDb(verb, url, resp.get()->httpResult(), resp.get()->bodyBuffer(), sink, log);
    m_lastResult.copyFrom(resp.get()->httpResult());
    if (!ok)
        return nullptr;
    resp.get()->setDomainFromUrl(url.getUtf8(), log);
    return resp.release();
}

ClsHttpResponse *ClsHttp::quickRequestObj(const char *method, const char *verb, XString &url, ProgressEvent *sink,
                                          LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc(method, log);
    log.logDataX("url", url);
    log.logData("verb", verb);
    normalizeUrlScheme(url);
    ResponseRef resp;
    ClsHttpResponse *out = nullptr;
    if (resp.get()) {
        m_options.m_progressOnResponse = true;
        const bool ok = quickRequestDb(verb, url, resp.get()->httpResult(), resp.get()->bodyBuffer(), sink, log);
        m_lastResult.copyFrom(resp.get()->httpResult());
        if (ok) {
            resp.get()->setDomainFromUrl(url.getUtf8(), log);
            out = resp.release();
        }
    }
    logSuccessFailureTo(out != nullptr, log);
    return out;
}

bool ClsHttp::binaryRequest(const char *verb, XString &url, const char *localFilePath, const DataBuffer &body,
                            const char *contentType, bool contentMd5, bool gzip, HttpResult &result,
                            DataBuffer &responseBody, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "binaryRequest");
    responseBody.clear();
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    UrlObject u;
    if (!loadUrlOrFail(u, url, true, log))
        return false;
    if (localFilePath) {
        // A missing file would go out as an empty form body: refuse before connecting.
        bool sized = false;
        getFileSize64Utf8(localFilePath, log, sized);
        if (!sized) {
            log.logError("Local file does not exist.");
            log.logData("localFilePath", localFilePath);
            logSuccessFailureTo(false, log);
            return false;
        }
    }
    _ovHttpRequest req;
    if (!buildBinaryRequest(req, verb, u, localFilePath, body, contentType, contentMd5, gzip, log)) {
        logSuccessFailureTo(false, log);
        return false;
    }
    finalizeRequestHeader(req, u.getHost().getString(), u.getPort(), log);
    const bool ok =
        fullRequest(u.getHost().getString(), u.getPort(), u.isTls(), u.isIpv6(), req, result, responseBody, sink, log);
    if (&result != &m_lastResult)
        m_lastResult.copyFrom(result);
    const int status = result.m_header.getStatusCode();
    if (ok && status < kFirstErrorStatus)
        return true;
    if (status >= kFirstErrorStatus)
        log.logDataInt("responseStatus", status);
    logSuccessFailureTo(false, log);
    return false;
}

bool ClsHttp::binaryRequestX(const char *verb, XString &url, const DataBuffer &body, const char *contentType,
                             bool contentMd5, bool gzip, HttpResult &result, XString &responseText, ProgressEvent *sink,
                             LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "binaryRequestX");
    responseText.clear();
    DataBuffer responseBody;
    const bool ok =
        binaryRequest(verb, url, nullptr, body, contentType, contentMd5, gzip, result, responseBody, sink, log);
    decodeBody(responseBody, result, responseText);
    if (m_keepLargeBody || responseText.getSizeUtf8() <= kMaxKeptResponseBody)
        m_lastResponseBody.copyFromX(responseText);
    return ok;
}

bool ClsHttp::fullRequestText(const char *verb, XString &url, XString &bodyText, const char *charset,
                              const char *contentType, bool contentMd5, bool gzip, XString &responseText,
                              ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    // A plain context: the public methods that run this have opened theirs already.
    LogContextExitor ctx(log, "fullRequestText");
    responseText.clear();
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    UrlObject u;
    if (!loadUrlOrFail(u, url, true, log))
        return false;
    _ovHttpRequest req;
    if (!buildTextRequest(req, verb, u, bodyText, charset, contentType, contentMd5, gzip, log)) {
        logSuccessFailureTo(false, log);
        return false;
    }
    finalizeRequestHeader(req, u.getHost().getString(), u.getPort(), log);
    DataBuffer responseBody;
    bool ok = fullRequest(u.getHost().getString(), u.getPort(), u.isTls(), u.isIpv6(), req, m_lastResult, responseBody,
                          sink, log);
    const int status = m_lastResult.m_header.getStatusCode();
    if (ok && status >= kFirstErrorStatus) {
        log.logDataInt("responseStatus", status);
        ok = false;
    }
    decodeBody(responseBody, m_lastResult, responseText);
    logSuccessFailureTo(ok, log);
    return ok;
}

namespace {

// The tail shared by the byte and text body requests: a failed request still hands back a
// response that holds a status.
ClsHttpResponse *sendBodyRequest(ClsHttp &http, const char *verb, XString &url, const DataBuffer &body,
                                 const char *contentType, bool contentMd5, bool gzip, ProgressEvent *sink, LogBase &log)
{
    ResponseRef resp;
    if (!resp.get()) {
        ClsBase::logSuccessFailureTo(false, log);
        return nullptr;
    }
    const bool ok = http.binaryRequest(verb, url, nullptr, body, contentType, contentMd5, gzip,
                                       resp.get()->httpResult(), resp.get()->bodyBuffer(), sink, log);
    resp.get()->setDomainFromUrl(url.getUtf8(), log);
    ClsBase::logSuccessFailureTo(ok, log);
    if (!ok && resp.get()->statusCode() == 0)
        return nullptr;
    return resp.release();
}

}  // namespace

ClsHttpResponse *ClsHttp::binaryBodyRequest(const char *method, const char *verb, XString &url, const DataBuffer &body,
                                            const char *contentType, bool contentMd5, bool gzip, ProgressEvent *sink,
                                            LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc(method, log);
    normalizeUrlScheme(url);
    setProgressByBody(verb, body.getSize());
    return sendBodyRequest(*this, verb, url, body, contentType, contentMd5, gzip, sink, log);
}

ClsHttpResponse *ClsHttp::textBodyRequest(const char *method, const char *verb, XString &url, XString &bodyText,
                                          const char *charset, const char *contentType, bool contentMd5, bool gzip,
                                          ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc(method, log);
    log.logData("verb", verb);
    log.logDataX("url", url);
    log.logDataUint32("bodyLenUtf8", bodyText.getSizeUtf8());
    log.logData("charset", charset ? charset : "");
    log.logData("contentType", contentType ? contentType : "");
    log.logDataBool("send_md5", contentMd5);
    log.logDataBool("useGzip", gzip);
    normalizeUrlScheme(url);
    // An unknown charset name selects none: that too is a failed conversion.
    _ovCharset cs2;
    const bool known = cs2.setByName(charset ? charset : "");
    DataBuffer bytes;
    const bool converted = ClsBase::convertToCharsetBytes(cs2, bodyText, bytes, false, false, false, log);
    if (!known || !converted) {
        log.logInfo("Warning: Failed to convert text body to the given charset");
        log.logData("charset", charset ? charset : "");
    }
    setProgressByBody(verb, bodyText.getSizeUtf8());
    return sendBodyRequest(*this, verb, url, bytes, contentType, contentMd5, gzip, sink, log);
}

ClsHttpResponse *ClsHttp::postBody(XString &url, XString &bodyText, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "postBody");
    log.logDataX("url", url);
    UrlObject u;
    if (!loadUrlOrFail(u, url, false, log))
        return nullptr;
    _ovHttpRequest req;
    req.setRequestVerb("POST");
    // The body may carry credentials (a login envelope): its buffer is wiped when freed.
    req.m_body.m_body.m_secure = 1;
    req.setBodyFromString(bodyText.getUtf8());
    StringBuffer path;
    u.getPathWithQuery(path);
    req.setPath(path.getString());
    finalizeRequestHeader(req, u.getHost().getString(), u.getPort(), log);
    m_options.m_progressOnResponse = bodyText.getSizeUtf8() <= kSmallRequestBody;
    return fullRequestResponse(u, req, sink, log);
}

ClsHttpResponse *ClsHttp::postJson(const char *method, XString &url, const char *contentType, XString &json,
                                   ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc(method, log);
    log.logDataX("url", url);
    log.logData("contentType", contentType ? contentType : "");
    log.logDataUint32("jsonUtf8Size", json.getSizeUtf8());
    normalizeUrlScheme(url);
    if (!m_options.m_login.isEmpty())
        log.logDataX("HttpLogin", m_options.m_login);
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    UrlObject u;
    if (!loadUrlOrFail(u, url, true, log))
        return nullptr;
    _ovHttpRequest req;
    req.setBodyFromString(json.getUtf8());
    req.setRequestVerb("POST");
    StringBuffer path;
    u.getPathWithQuery(path);
    req.setPath(path.getString());
    req.setHeaderField("Accept", contentType, false);
    req.setHeaderField("Content-Type", contentType, false);
    req.m_alwaysSendContentType = true;
    finalizeRequestHeader(req, u.getHost().getString(), u.getPort(), log);
    setProgressByBody("POST", json.getSizeUtf8());
    ClsHttpResponse *resp = fullRequestResponse(u, req, sink, log);
    logSuccessFailureTo(resp != nullptr, log);
    return resp;
}

namespace {

ClsHttpResponse *sendUrlEncoded(ClsHttp &http, XString &url, ClsHttpRequest &req, ProgressEvent *sink, LogBase &log)
{
    UrlObject u;
    if (!urlObject_loadUrl(u, url.getUtf8(), log))
        return nullptr;
    CritSecExitor reqLock(&req);
    req.SetFromUrl(url.getUtf8(), false, false, log);
    req.m_request.setRequestVerb("POST");
    req.m_request.setHeaderField("Content-Type", "application/x-www-form-urlencoded", false);
    return http.fullRequestResponse(u, req.m_request, sink, log);
}

}  // namespace

ClsHttpResponse *ClsHttp::postUrlEncoded(XString &url, ClsHttpRequest &req, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc("PostUrlEncoded", log);
    log.logDataX("url", url);
    req.logRequest(log);
    normalizeUrlScheme(url);
    m_options.m_progressOnResponse = true;
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    ClsHttpResponse *resp = sendUrlEncoded(*this, url, req, sink, log);
    logSuccessFailureTo(resp != nullptr, log);
    return resp;
}

ClsHttpResponse *ClsHttp::postUrlEncodedUtf8(XString &url, ClsHttpRequest &req, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "postUrlEncodedUtf8");
    m_options.m_progressOnResponse = true;
    return sendUrlEncoded(*this, url, req, sink, log);
}

ClsHttpResponse *ClsHttp::postXml(XString &url, XString &xml, const char *charset, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc("PostXml", log);
    log.logDataX("url", url);
    log.logData("charset", charset ? charset : "");
    normalizeUrlScheme(url);
    if (!m_options.m_login.isEmpty())
        log.logDataX("HttpLogin", m_options.m_login);
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    UrlObject u;
    if (!loadUrlOrFail(u, url, false, log))
        return nullptr;
    _ovCharset cs2;
    cs2.setByName(charset ? charset : "");
    DataBuffer bytes;
    if (!ClsBase::convertToCharsetBytes(cs2, xml, bytes, false, false, false, log)) {
        logSuccessFailureTo(false, log);
        return nullptr;
    }
    _ovHttpRequest req;
    req.setBodyFromBuffer(bytes);
    req.setRequestVerb("POST");
    req.setHeaderField("Content-Type", urlHasTextXmlWord(url) ? "text/xml" : "application/xml", false);
    StringBuffer path;
    u.getPathWithQuery(path);
    req.setPath(path.getString());
    finalizeRequestHeader(req, u.getHost().getString(), u.getPort(), log);
    setProgressByBody("POST", xml.getSizeUtf8());
    ClsHttpResponse *resp = fullRequestResponse(u, req, sink, log);
    logSuccessFailureTo(resp != nullptr, log);
    return resp;
}

bool ClsHttp::xmlRpcRequest(const char *verb, XString &url, XString &xml, XString &responseText, ProgressEvent *sink,
                            LogBase &log)
{
    StringBuffer charset;
    DataBuffer::getXmlEncoding(xml.getUtf8(), charset);
    if (charset.length() == 0)
        charset.setString("utf-8");
    return fullRequestText(verb, url, xml, charset.getString(), "text/xml", false, false, responseText, sink, log);
}

ClsHttpResponse *ClsHttp::getHead(XString &url, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    MethodContext mc("GetHead", log);
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    UrlObject u;
    if (!loadUrlOrFail(u, url, true, log))
        return nullptr;
    _ovHttpRequest req;
    StringBuffer path;
    u.getPathWithQuery(path);
    req.setPath(path.getString());
    req.setRequestVerb("HEAD");
    MimeHeader &defaults = m_options.m_requestHeader;
    const int n = defaults.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name, value;
        if (defaults.getFieldNameByIndex(i, name) && defaults.getFieldValueByIndex(i, value))
            req.setHeaderField(name.getString(), value.getString(), true);
    }
    for (const char *drop : {"User-Agent", "Accept", "Accept-Language", "Content-Type", "Content-Length"})
        req.removeHeaderField(drop);
    req.m_contentType.clear();  // kept apart from the fields, so removing the field leaves it
    ClsHttpResponse *resp = fullRequestResponse(u, req, sink, log);
    if (resp)
        resp->setDomainFromUrl(url.getUtf8(), log);
    logSuccessFailureTo(resp != nullptr, log);
    return resp;
}

ClsHttpResponse *ClsHttp::synchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest &req,
                                             ProgressEvent *sink, LogBase &log)
{
    if (!checkObjectValidity())
        return nullptr;
    CritSecExitor cs(this);
    MethodContext mc("SynchronousRequest", log);
    log.logDataX("domain", domain);
    StringBuffer host(domain.getUtf8());
    host.toLowerCase();
    if (host.containsSubstring("http://") || host.containsSubstring("https://")) {
        log.logError("The 1st argument to the SynchronousRequest method should contain just the domain, NOT the "
                     "entire URL.");
        logSuccessFailureTo(false, log);
        return nullptr;
    }
    host.removeChar('/');
    if (port == 443 && !log.m_options.containsSubstring("ForceNoSsl443"))
        tls = true;
    log.logDataInt("port", port);
    log.logDataBool("ssl", tls);
    CritSecExitor reqLock(&req);
    req.logRequest(log);
    bool ipv6 = false;
    if (host.containsChar(':')) {
        log.logInfo("Assuming an ipv6 address because the domain contains a ':' char.");
        ipv6 = true;
    }
    if (log.m_verbose) {
        log.logDataUint32("readTimeout", getReadTimeoutSeconds());
        log.logDataUint32("connectTimeout", getConnectTimeoutSeconds());
    }
    const uint32_t start = getTickCount();
    ResponseRef resp;
    if (!resp.get()) {
        logSuccessFailureTo(false, log);
        return nullptr;
    }
    _ovHttpRequest &inner = req.m_request;
    m_options.m_progressOnResponse = true;
    if (inner.m_verb.equalsNoCase("POST") || inner.m_verb.equalsNoCase("PUT")) {
        const int64_t approx = inner.m_body.computeApproxRequestDataSize(inner.getRequestDataType(false, log), log);
        if (log.m_verbose)
            log.logDataInt64("approxRequestSize", approx);
        if (approx > static_cast<int64_t>(kSmallRequestBody))
            m_options.m_progressOnResponse = false;
    }
    const bool ok = fullRequest(host.getString(), port, tls, ipv6, inner, resp.get()->httpResult(),
                                resp.get()->bodyBuffer(), sink, log);
    m_lastResult.copyFrom(resp.get()->httpResult());
    resp.get()->setDomain(host.getString());
    ClsHttpResponse *out = ok ? resp.release() : nullptr;
    const uint32_t now = getTickCount();
    log.logDataUint32("totalTime", now >= start ? now - start : 0);
    logSuccessFailureTo(ok, log);
    return out;
}

void ClsHttp::setCookieDir(XString &dir)
{
    CritSecExitor cs(this);
    m_options.m_cookieDir.setString(dir.getUtf8());
}

void ClsHttp::getCookieDir(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_options.m_cookieDir.getString());
}

void ClsHttp::setSendCookies(bool on)
{
    CritSecExitor cs(this);
    m_options.m_sendCookies = on;
}

void ClsHttp::setSaveCookies(bool on)
{
    CritSecExitor cs(this);
    m_options.m_saveCookies = on;
}

void ClsHttp::setSessionLogFilename(XString &path)
{
    CritSecExitor cs(this);
    m_pool.setSessionLogFilename(path.getUtf8());
}
