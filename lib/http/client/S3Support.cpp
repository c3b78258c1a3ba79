// The pieces of the S3 calls that touch no connection: the scoped save and restore of the
// request options, the clock-skew rule of AWS error answers and the multi-delete document.
#include <cstdint>
#include <cstring>

#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/auth/AwsSigner.h"
#include "http/client/HttpControl.h"
#include "http/client/S3Client.h"
#include "services/DateParser.h"
#include "services/OrvaneSysTime.h"

using orvane::StringBuffer;

namespace {

// Only this much of an error body is searched for the skew code.
constexpr uint32_t kSkewSearchLen = 2000;

}  // namespace

_s3SaveRestore::~_s3SaveRestore()
{
    if (!m_opts)
        return;
    m_opts->m_requestHeader.copyFrom(m_savedHeader);
    m_opts->m_requestHeader.setHeaderCodePage(m_headerCodePage);
    m_opts->m_addHostHeader = m_addHostHeader;
    m_opts->m_keepHeaderContentType = m_keepHeaderContentType;
    m_opts->m_followRedirects = m_followRedirects;
    m_opts->m_strictUrlEncoding = m_strictUrlEncoding;
    m_opts = nullptr;
}

void _s3SaveRestore::saveAndSetHost(HttpControl &opts, const char *host)
{
    if (!m_opts) {
        m_opts = &opts;
        m_savedHeader.copyFrom(opts.m_requestHeader);
        m_headerCodePage = opts.m_requestHeader.getHeaderCodePage();
        m_addHostHeader = opts.m_addHostHeader;
        m_keepHeaderContentType = opts.m_keepHeaderContentType;
        m_followRedirects = opts.m_followRedirects;
        m_strictUrlEncoding = opts.m_strictUrlEncoding;
    }
    LogNull quiet;
    opts.m_addHostHeader = false;
    opts.m_requestHeader.replaceFieldEx("Host", host, false, false, quiet);
    opts.m_requestHeader.removeField("Content-Type", true);
}

bool RequestTimeTooSkewed(const DataBuffer &body, bool requestDateCorrected, LogBase &log)
{
    const uint32_t n = body.getSize();
    if (n == 0)
        return false;
    // Bytes after a NUL would be invisible to the text search: compare on the raw bytes.
    const char *data = reinterpret_cast<const char *>(body.getData());
    const uint32_t searchLen = n < kSkewSearchLen ? n : kSkewSearchLen;
    static const char kCode[] = "RequestTimeTooSkewed";
    const uint32_t codeLen = sizeof(kCode) - 1;
    bool found = false;
    for (uint32_t i = 0; i + codeLen <= searchLen && !found; ++i)
        found = std::memcmp(data + i, kCode, codeLen) == 0;
    if (!found)
        return false;

    StringBuffer text, requestTime, serverTime;
    text.appendN(data, n);
    text.getBetween("<RequestTime>", "</RequestTime>", requestTime);
    text.getBetween("<ServerTime>", "</ServerTime>", serverTime);
    requestTime.trimWhitespace();
    serverTime.trimWhitespace();
    if (requestTime.length() == 0 || serverTime.length() == 0)
        return false;
    OrvaneSysTime reqT, srvT;
    if (!_ovDateParser::parseCompactDate(requestTime, reqT, nullptr)) {
        log.logError("Failed to parse AWS error response RequestTime.");
        log.logDataSb("requestTime", requestTime);
        return false;
    }
    if (!_ovDateParser::parseCompactDate(serverTime, srvT, nullptr)) {
        log.logError("Failed to parse AWS error response ServerTime.");
        log.logDataSb("serverTime", serverTime);
        return false;
    }
    StringBuffer compact;
    reqT.getCompactTimestamp(compact);
    log.logDataSb("requestTime2", compact);
    compact.clear();
    srvT.getCompactTimestamp(compact);
    log.logDataSb("serverTime2", compact);
    // A Version 4 request's date already had the old correction taken off, so the server's
    // answer measures only what is left of the skew: add it to the old value.
    int64_t skew = reqT.toUnixTime64() - srvT.toUnixTime64();
    if (requestDateCorrected)
        skew += amzClockSkew(log);
    if (skew > INT32_MAX)
        skew = INT32_MAX;
    if (skew < INT32_MIN)
        skew = INT32_MIN;
    setAmzClockSkew(log, (int32_t)skew);
    log.logDataInt("amzClockSkew", (int32_t)skew);
    return true;
}

bool RequestTimeTooSkewedX(XString &body, bool requestDateCorrected, LogBase &log)
{
    DataBuffer bytes;
    const StringBuffer &utf8 = body.getUtf8Sb();
    bytes.append(utf8.getString(), utf8.length());
    return RequestTimeTooSkewed(bytes, requestDateCorrected, log);
}

bool s3_buildDeleteObjectsXml(const ExtPtrArraySb &names, DataBuffer &out, LogBase &log)
{
    out.clear();
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return false;
    bool ok = xml->setTag("Delete") && xml->addNewChild("Quiet", "true");
    const int n = names.getSize();
    for (int i = 0; i < n && ok; ++i) {
        StringBuffer name;
        if (!names.getString(i, name))
            continue;
        StringBuffer key, versionId;
        if (name.containsChar(';') && name.containsSubstring("VersionId=")) {
            StringBuffer after;
            name.splitAtFirstChar(';', key, after);
            const char *v = std::strstr(name.getString(), "VersionId=");
            versionId.append(v + std::strlen("VersionId="));
        } else {
            key.setSb(name);
        }
        ClsXml *obj = xml->newChild("Object", "", &log);
        if (!obj) {
            ok = false;
            break;
        }
        ok = obj->addNewChild("Key", key.getString());
        if (ok && versionId.length())
            ok = obj->addNewChild("VersionId", versionId.getString());
        obj->decRefCount();
    }
    StringBuffer text;
    if (ok) {
        xml->setEmitXmlDecl(true);
        ok = xml->getXmlSb(false, text);
    }
    xml->decRefCount();
    if (!ok)
        return false;
    log.logDataSb("xmlBody", text);
    return out.append(text.getString(), text.length());
}
