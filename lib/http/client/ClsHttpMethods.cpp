// Public methods of the HTTP object that read into the public containers (byte container, text
// builder) or return plain text: each is the standard shell around one operation, and the
// shared pieces of those shells (the Login domain hint, the parameter URL of QuickRequestParams).
#include "http/client/ClsHttp.h"

#include "doc/json/ClsJsonObject.h"
#include "doc/json/JsonNodes.h"
#include "foundation/StringBuffer.h"
#include "services/ClsBinData.h"
#include "services/ClsStringBuilder.h"
#include "text/UrlEncode.h"
#include "text/_ovCharset.h"

namespace {

bool statusBelow400(HttpResult &result, LogBase &log)
{
    const int status = result.m_header.getStatusCode();
    if (status < 400)
        return true;
    log.logDataInt("responseStatus", status);
    return false;
}

}  // namespace

void ClsHttp::PossibleLoginDomainError(LogBase &log)
{
    const orvane::StringBuffer &login = m_options.m_login.getUtf8Sb();
    const char *slash = login.findChar('\\');
    if (!slash)
        return;
    LogContextExitor ctx(log, "PossibleLoginDomainError");
    log.logInfo("Warning: Your Login seems to contain a domain part.");
    log.logData("loginValue", login.getString());
    log.logInfo(
        "If an NTLM authentication failure occurs, try setting the LoginDomain and Login properties as follows:");
    orvane::StringBuffer line;
    line.append("Set http.LoginDomain = \"");
    line.appendN(login.getString(), static_cast<uint32_t>(slash - login.getString()));
    line.appendChar('"');
    log.logInfo(line.getString());
    line.setString("Set http.Login = \"");
    line.append(slash + 1);
    line.appendChar('"');
    log.logInfo(line.getString());
}

void ClsHttp::buildUrlWithParams(XString &url, ClsJsonObject &json, XString &out)
{
    out.copyFromX(url);
    const int n = json.getSize();
    if (n <= 0)
        return;
    orvane::StringBuffer &sb = out.getUtf8SbRw();
    sb.trimWhitespace();
    bool separate = false;
    if (sb.containsChar('?'))
        separate = sb.lastChar() != '?';
    else
        sb.appendChar('?');
    for (int i = 0; i < n; ++i) {
        const int type = json.TypeAt(i);
        if (type != kJsonTypeString && type != kJsonTypeNumber && type != kJsonTypeBool)
            continue;
        orvane::StringBuffer name, value;
        if (!json.nameAndStringAt(i, name, value))
            continue;
        if (separate)
            sb.appendChar('&');
        name.replaceChar(' ', '+');
        sb.appendSb(name);
        if (value.length() != 0) {
            urlEncodeSb(value);
            sb.appendChar('=');
            sb.appendSb(value);
        }
        separate = true;
    }
}

bool ClsHttp::quickGet(XString &url, DataBuffer &bodyOut, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "quickGet");
    clearLastResponse();
    log.logDataX("url", url);
    m_options.m_progressOnResponse = true;
    const bool ok = quickRequestDb("GET", url, m_lastResult, bodyOut, sink, log);
    return ok && statusBelow400(m_lastResult, log);
}

bool ClsHttp::QuickGetBd(XString &url, ClsBinData *bd, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("QuickGetBd", bd, "bd"))
        return false;
    LogContextExitor method(*this, "QuickGetBd");
    CritSecExitor bdLock(bd);
    bool ok = quickGet(url, bd->m_data, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::DownloadBd(XString &url, ClsBinData *bd, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("DownloadBd", bd, "bd"))
        return false;
    LogContextExitor method(*this, "DownloadBd");
    CritSecExitor bdLock(bd);
    bd->m_data.clear();
    m_log.logDataX("url", url);
    normalizeUrlScheme(url);
    m_options.m_progressOnResponse = true;
    bool ok = quickRequestDb("GET", url, m_lastResult, bd->m_data, sink, m_log) && statusBelow400(m_lastResult, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::DownloadSb(XString &url, XString &charset, ClsStringBuilder *sb, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("DownloadSb", sb, "sb"))
        return false;
    LogContextExitor method(*this, "DownloadSb");
    m_log.logDataX("url", url);
    normalizeUrlScheme(url);
    m_options.m_progressOnResponse = true;
    DataBuffer body;
    bool ok = quickRequestDb("GET", url, m_lastResult, body, sink, m_log) && statusBelow400(m_lastResult, m_log);
    if (ok) {
        // Decoded apart first, so a failed conversion leaves the builder as it was. A charset
        // name the converter does not know would be read as UTF-8: that is a failure too.
        XString text;
        _ovCharset known;
        if (known.setByName(charset.getUtf8()) && text.appendFromEncodingDb(body, charset.getUtf8())) {
            CritSecExitor sbLock(sb);
            ok = sb->m_str.appendX(text);
        } else {
            m_log.logError("The file downloaded successfully, but..");
            m_log.logError("Failed to convert downloaded file from specified charset.");
            m_log.logDataX("charset", charset);
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickGetSb(XString &url, ClsStringBuilder *sb, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("QuickGetSb", sb, "sb"))
        return false;
    LogContextExitor method(*this, "QuickGetSb");
    m_log.logDataX("url", url);
    CritSecExitor sbLock(sb);
    sb->m_str.clear();
    bool ok = httpRequestStrWithRetry("GET", url, sb->m_str, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickDeleteStr(XString &url, XString &bodyOut, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "QuickDeleteStr");
    m_log.logDataX("url", url);
    m_options.m_progressOnResponse = true;
    const bool ok = httpRequestStr("DELETE", url, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickPutStr(XString &url, XString &bodyOut, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "QuickPutStr");
    m_options.m_progressOnResponse = false;
    const bool ok = httpRequestStr("PUT", url, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::ResumeDownloadBd(XString &url, ClsBinData *bd, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    if (refuseMissingObject("ResumeDownloadBd", bd, "bd"))
        return false;
    LogContextExitor method(*this, "ResumeDownloadBd");
    CritSecExitor bdLock(bd);
    m_log.logDataX("url", url);
    m_options.m_progressOnResponse = true;
    // The range belongs to this request only: a later request of any kind must not ask for
    // the tail of its resource, so the previous value comes back afterwards.
    const int64_t savedResumePoint = m_options.m_resumePoint;
    const bool resuming = bd->m_data.getSize() != 0;
    if (resuming) {
        m_options.m_resumePoint = bd->m_data.getSize();
        m_log.logDataInt64("resumePoint", m_options.m_resumePoint);
    }
    DataBuffer tail;
    bool ok = quickRequestDb("GET", url, m_lastResult, tail, sink, m_log);
    m_options.m_resumePoint = savedResumePoint;
    if (ok) {
        const int status = m_lastResult.m_header.getStatusCode();
        if (resuming && status == 200) {
            // The server ignored the range and sent the whole resource: appending it would
            // repeat the part already held, so the container starts over.
            m_log.logInfo("The server sent the whole resource; replacing the partial content.");
            bd->m_data.clear();
            ok = bd->m_data.appendBuffer(tail);
        } else if (status >= 200 && status <= 299) {
            ok = bd->m_data.appendBuffer(tail);
        } else {
            m_log.logDataInt("responseStatus", status);
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsHttp::SetRequestHeader(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "SetRequestHeader");
    setRequestHeader(name.getUtf8(), value.getUtf8(), m_log);
}

