// Public methods of the HTTP object that send a body or return a response object: each is the
// standard shell (trim, lock, method context, argument logs) around one request operation.
// Operations that open the method context themselves get the method's name and the object's
// log; a missing object argument fails in the method's own context before any request.
#include "doc/json/ClsJsonObject.h"
#include "foundation/StringBuffer.h"
#include "http/client/ClsHttp.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "services/ClsBinData.h"
#include "services/ClsStringBuilder.h"
#include "services/FileSys.h"

namespace {

void trim(XString &text) { text.getUtf8SbRw().trimWhitespace(); }

}  // namespace

bool ClsHttp::refuseMissingObject(const char *method, const ClsBase *obj, const char *what)
{
    if (obj && obj->checkObjectValidity())
        return false;
    LogContextExitor ctx(*this, method);
    m_log.logError("Missing object argument.");
    m_log.logData("argument", what);
    logSuccessFailure(false);
    return true;
}

ClsHttpResponse *ClsHttp::GetHead(XString &url, ProgressEvent *sink)
{
    trim(url);
    CritSecExitor cs(this);
    return getHead(url, sink, m_log);
}

ClsHttpResponse *ClsHttp::QuickGetObj(XString &url, ProgressEvent *sink)
{
    trim(url);
    CritSecExitor cs(this);
    return quickRequestObj("QuickGetObj", "GET", url, sink, m_log);
}

ClsHttpResponse *ClsHttp::QuickRequest(XString &verb, XString &url, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    return quickRequestObj("QuickRequest", verb.getUtf8(), url, sink, m_log);
}

ClsHttpResponse *ClsHttp::QuickRequestParams(XString &verb, XString &url, ClsJsonObject *json, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("QuickRequestParams", json, "json"))
        return nullptr;
    // The built URL's line must survive, so the request runs inside this context rather than
    // through the response operation that opens (and clears) a method context of its own.
    LogContextExitor method(*this, "QuickRequestParams");
    XString withParams;
    buildUrlWithParams(url, *json, withParams);
    m_log.logDataX("urlWithEncodedParams", withParams);
    ClsHttpResponse *resp = quickRequest(verb.getUtf8(), withParams, sink, m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse *ClsHttp::PBinary(XString &verb, XString &url, DataBuffer &body, XString &contentType, bool md5,
                                  bool gzip, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    return binaryBodyRequest("PBinary", verb.getUtf8(), url, body, contentType.getUtf8(), md5, gzip, sink, m_log);
}

ClsHttpResponse *ClsHttp::PBinaryBd(XString &verb, XString &url, ClsBinData *bd, XString &contentType, bool md5,
                                    bool gzip, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("PBinaryBd", bd, "bd"))
        return nullptr;
    CritSecExitor bdLock(bd);
    return binaryBodyRequest("PBinaryBd", verb.getUtf8(), url, bd->m_data, contentType.getUtf8(), md5, gzip, sink,
                             m_log);
}

ClsHttpResponse *ClsHttp::PFile(XString &verb, XString &url, XString &localPath, XString &contentType, bool md5,
                                bool gzip, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "PFile");
    normalizeUrlScheme(url);
    bool exists = false;
    const int64_t size = getFileSize64Utf8(localPath.getUtf8(), m_log, exists);
    if (!exists) {
        m_log.logError("Local file does not exist.");
        m_log.logDataX("localFilePath", localPath);
        logSuccessFailure(false);
        return nullptr;
    }
    setProgressByBody(verb.getUtf8(), size > 0 ? static_cast<uint64_t>(size) : 0);
    ClsHttpResponse *resp = ClsHttpResponse::create();
    if (!resp) {
        logSuccessFailure(false);
        return nullptr;
    }
    DataBuffer noBytes;
    const bool ok = binaryRequest(verb.getUtf8(), url, localPath.getUtf8(), noBytes, contentType.getUtf8(), md5, gzip,
                                  resp->httpResult(), resp->bodyBuffer(), sink, m_log);
    resp->setDomainFromUrl(url.getUtf8(), m_log);
    // A failed request still hands back a response that holds a status.
    if (!ok && resp->statusCode() == 0) {
        resp->decRefCount();
        resp = nullptr;
    }
    logSuccessFailure(ok);
    return resp;
}

ClsHttpResponse *ClsHttp::PText(XString &verb, XString &url, XString &text, XString &charset, XString &contentType,
                                bool md5, bool gzip, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    return textBodyRequest("PText", verb.getUtf8(), url, text, charset.getUtf8(), contentType.getUtf8(), md5, gzip,
                           sink, m_log);
}

ClsHttpResponse *ClsHttp::PTextSb(XString &verb, XString &url, ClsStringBuilder *sb, XString &charset,
                                  XString &contentType, bool md5, bool gzip, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("PTextSb", sb, "sb"))
        return nullptr;
    CritSecExitor sbLock(sb);
    return textBodyRequest("PTextSb", verb.getUtf8(), url, sb->m_str, charset.getUtf8(), contentType.getUtf8(), md5,
                           gzip, sink, m_log);
}

bool ClsHttp::PostBinary(XString &url, DataBuffer &body, XString &contentType, bool md5, bool gzip, XString &bodyOut,
                         ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "PostBinary");
    normalizeUrlScheme(url);
    setProgressByBody("POST", body.getSize());
    const bool ok =
        binaryRequestX("POST", url, body, contentType.getUtf8(), md5, gzip, m_lastResult, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::PutBinary(XString &url, DataBuffer &body, XString &contentType, bool md5, bool gzip, XString &bodyOut,
                        ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "PutBinary");
    m_log.logDataX("url", url);
    m_options.m_progressOnResponse = false;
    const bool ok =
        binaryRequestX("PUT", url, body, contentType.getUtf8(), md5, gzip, m_lastResult, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::PutText(XString &url, XString &text, XString &charset, XString &contentType, bool md5, bool gzip,
                      XString &bodyOut, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "PutText");
    m_log.logDataX("url", url);
    m_log.logDataX("charset", charset);
    m_log.logDataX("contentType", contentType);
    m_log.logDataBool("bMd5", md5);
    m_log.logDataBool("bGzip", gzip);
    m_options.m_progressOnResponse = false;
    const bool ok =
        fullRequestText("PUT", url, text, charset.getUtf8(), contentType.getUtf8(), md5, gzip, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsHttpResponse *ClsHttp::PostJson(XString &url, XString &json, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    return postJson("PostJson", url, "application/json", json, sink, m_log);
}

ClsHttpResponse *ClsHttp::PostJson2(XString &url, XString &contentType, XString &json, ProgressEvent *sink)
{
    trim(url);
    CritSecExitor cs(this);
    return postJson("PostJson2", url, contentType.getUtf8(), json, sink, m_log);
}

ClsHttpResponse *ClsHttp::PostJson3(XString &url, XString &contentType, ClsJsonObject *json, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("PostJson3", json, "json"))
        return nullptr;
    orvane::StringBuffer emitted;
    LogNull quiet;
    json->emitSb(emitted, quiet);
    XString text;
    text.takeFromSbUtf8(emitted);
    return postJson("PostJson3", url, contentType.getUtf8(), text, sink, m_log);
}

ClsHttpResponse *ClsHttp::PostUrlEncoded(XString &url, ClsHttpRequest *req, ProgressEvent *sink)
{
    trim(url);
    CritSecExitor cs(this);
    if (refuseMissingObject("PostUrlEncoded", req, "req"))
        return nullptr;
    return postUrlEncoded(url, *req, sink, m_log);
}

ClsHttpResponse *ClsHttp::PostXml(XString &url, XString &xml, XString &charset, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    return postXml(url, xml, charset.getUtf8(), sink, m_log);
}

ClsHttpResponse *ClsHttp::SynchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest *req,
                                             ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("SynchronousRequest", req, "req"))
        return nullptr;
    ClsHttpResponse *resp = synchronousRequest(domain, port, tls, *req, sink, m_log);
    if (resp)
        resp->setDomain(domain.getUtf8());
    return resp;
}

bool ClsHttp::XmlRpcPost(XString &url, XString &xml, XString &bodyOut, ProgressEvent *sink)
{
    trim(url);
    CritSecExitor cs(this);
    LogContextExitor method(*this, "XmlRpcPost");
    m_log.logDataX("url", url);
    normalizeUrlScheme(url);
    setProgressByBody("POST", xml.getSizeUtf8());
    const bool ok = xmlRpcRequest("POST", url, xml, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::XmlRpcPut(XString &url, XString &xml, XString &bodyOut, ProgressEvent *sink)
{
    trim(url);
    CritSecExitor cs(this);
    LogContextExitor method(*this, "XmlRpcPut");
    m_log.logDataX("url", url);
    normalizeUrlScheme(url);
    m_options.m_progressOnResponse = false;
    const bool ok = xmlRpcRequest("PUT", url, xml, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}
