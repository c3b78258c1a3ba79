// The asynchronous table of the HTTP object: one task function per public method, found by
// name, each reading its arguments by position and kind through HttpTaskCall, running the
// synchronous method with the task's progress sink and storing the result by kind.
#include <cstring>

#include "foundation/StringBuffer.h"
#include "http/client/ClsHttp.h"
#include "http/client/HttpTaskCall.h"
#include "doc/json/ClsJsonObject.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "services/ClsBinData.h"
#include "services/ClsStringBuilder.h"

namespace {

struct HttpTaskEntry {
    const char *method;
    bool (*fn)(ClsBase *, ClsTask *);
};

// Alphabetical by method name with case ignored ('_' sorts before letters).
const HttpTaskEntry kHttpTaskTable[] = {
    {"CloseAllConnections", &ClsHttp::closeAllConnectionsTask},
    {"Download", &ClsHttp::downloadTask},
    {"DownloadAppend", &ClsHttp::downloadAppendTask},
    {"DownloadBd", &ClsHttp::downloadBdTask},
    {"DownloadHash", &ClsHttp::downloadHashTask},
    {"DownloadSb", &ClsHttp::downloadSbTask},
    {"G_SvcOauthAccessToken", &ClsHttp::gSvcOauthAccessTokenTask},
    {"G_SvcOauthAccessToken2", &ClsHttp::gSvcOauthAccessToken2Task},
    {"GetHead", &ClsHttp::getHeadTask},
    {"GetServerSslCert", &ClsHttp::getServerSslCertTask},
    {"OcspCheck", &ClsHttp::ocspCheckTask},
    {"PBinary", &ClsHttp::pBinaryTask},
    {"PBinaryBd", &ClsHttp::pBinaryBdTask},
    {"PFile", &ClsHttp::pFileTask},
    {"PostBinary", &ClsHttp::postBinaryTask},
    {"PostJson", &ClsHttp::postJsonTask},
    {"PostJson2", &ClsHttp::postJson2Task},
    {"PostJson3", &ClsHttp::postJson3Task},
    {"PostUrlEncoded", &ClsHttp::postUrlEncodedTask},
    {"PostXml", &ClsHttp::postXmlTask},
    {"PText", &ClsHttp::pTextTask},
    {"PTextSb", &ClsHttp::pTextSbTask},
    {"PutBinary", &ClsHttp::putBinaryTask},
    {"PutText", &ClsHttp::putTextTask},
    {"QuickDeleteStr", &ClsHttp::quickDeleteStrTask},
    {"QuickGet", &ClsHttp::quickGetTask},
    {"QuickGetBd", &ClsHttp::quickGetBdTask},
    {"QuickGetObj", &ClsHttp::quickGetObjTask},
    {"QuickGetSb", &ClsHttp::quickGetSbTask},
    {"QuickGetStr", &ClsHttp::quickGetStrTask},
    {"QuickPutStr", &ClsHttp::quickPutStrTask},
    {"QuickRequest", &ClsHttp::quickRequestTask},
    {"QuickRequestParams", &ClsHttp::quickRequestParamsTask},
    {"ResumeDownload", &ClsHttp::resumeDownloadTask},
    {"ResumeDownloadBd", &ClsHttp::resumeDownloadBdTask},
    {"S3_CreateBucket", &ClsHttp::s3CreateBucketTask},
    {"S3_DeleteBucket", &ClsHttp::s3DeleteBucketTask},
    {"S3_DeleteMultipleObjects", &ClsHttp::s3DeleteMultipleObjectsTask},
    {"S3_DeleteObject", &ClsHttp::s3DeleteObjectTask},
    {"S3_DownloadBd", &ClsHttp::s3DownloadBdTask},
    {"S3_DownloadBytes", &ClsHttp::s3DownloadBytesTask},
    {"S3_DownloadFile", &ClsHttp::s3DownloadFileTask},
    {"S3_DownloadString", &ClsHttp::s3DownloadStringTask},
    {"S3_FileExists", &ClsHttp::s3FileExistsTask},
    {"S3_ListBucketObjects", &ClsHttp::s3ListBucketObjectsTask},
    {"S3_ListBuckets", &ClsHttp::s3ListBucketsTask},
    {"S3_UploadBd", &ClsHttp::s3UploadBdTask},
    {"S3_UploadBytes", &ClsHttp::s3UploadBytesTask},
    {"S3_UploadFile", &ClsHttp::s3UploadFileTask},
    {"S3_UploadString", &ClsHttp::s3UploadStringTask},
    {"SharePointOnlineAuth", &ClsHttp::sharePointOnlineAuthTask},
    {"SynchronousRequest", &ClsHttp::synchronousRequestTask},
    {"XmlRpcPost", &ClsHttp::xmlRpcPostTask},
    {"XmlRpcPut", &ClsHttp::xmlRpcPutTask},
};

// Every public method but SetRequestHeader has an entry.
constexpr int kHttpTaskCount = static_cast<int>(sizeof(kHttpTaskTable) / sizeof(kHttpTaskTable[0]));
static_assert(kHttpTaskCount == 54);

}  // namespace

bool (*ClsHttp::findTaskFunction(const char *method))(ClsBase *, ClsTask *)
{
    if (!method)
        return nullptr;
    orvane::StringBuffer name;
    name.setString(method);
    for (const HttpTaskEntry &e : kHttpTaskTable)
        if (name.equalsNoCase(e.method))
            return e.fn;
    return nullptr;
}

int ClsHttp::numTaskFunctions() { return kHttpTaskCount; }

const char *ClsHttp::taskMethodAt(int i)
{
    return (i >= 0 && i < numTaskFunctions()) ? kHttpTaskTable[i].method : nullptr;
}

bool ClsHttp::closeAllConnectionsTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeBool(c.http().CloseAllConnections(c.sink()));
}

bool ClsHttp::downloadTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeBool(c.http().Download(c.text(0), c.text(1), c.sink()));
}

bool ClsHttp::downloadAppendTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeBool(c.http().DownloadAppend(c.text(0), c.text(1), c.sink()));
}

bool ClsHttp::downloadBdTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsBinData *bd = c.ok() ? c.object<ClsBinData>(1) : nullptr;
    return bd && c.storeBool(c.http().DownloadBd(c.text(0), bd, c.sink()));
}

bool ClsHttp::downloadHashTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().DownloadHash(c.text(0), c.text(1), c.text(2), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::downloadSbTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsStringBuilder *sb = c.ok() ? c.object<ClsStringBuilder>(2) : nullptr;
    return sb && c.storeBool(c.http().DownloadSb(c.text(0), c.text(1), sb, c.sink()));
}

bool ClsHttp::getServerSslCertTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    // Until the TLS layer exists the method only fails, returning null, so the object result
    // stays empty.
    ClsCert *cert = c.http().GetServerSslCert(c.text(0), c.integer(1), c.sink());
    (void)cert;
    return c.storeObject(nullptr);
}

bool ClsHttp::ocspCheckTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeInt(c.http().OcspCheck(c.text(0), c.integer(1), c.sink()));
}

bool ClsHttp::quickDeleteStrTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().QuickDeleteStr(c.text(0), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::quickGetTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().QuickGet(c.text(0), c.m_outBytes, c.sink());
    return c.storeBytes(ok, c.m_outBytes);
}

bool ClsHttp::quickGetBdTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsBinData *bd = c.ok() ? c.object<ClsBinData>(1) : nullptr;
    return bd && c.storeBool(c.http().QuickGetBd(c.text(0), bd, c.sink()));
}

bool ClsHttp::quickGetSbTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsStringBuilder *sb = c.ok() ? c.object<ClsStringBuilder>(1) : nullptr;
    return sb && c.storeBool(c.http().QuickGetSb(c.text(0), sb, c.sink()));
}

bool ClsHttp::quickGetStrTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().QuickGetStr(c.text(0), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::quickPutStrTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().QuickPutStr(c.text(0), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::resumeDownloadTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeBool(c.http().ResumeDownload(c.text(0), c.text(1), c.sink()));
}

bool ClsHttp::resumeDownloadBdTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsBinData *bd = c.ok() ? c.object<ClsBinData>(1) : nullptr;
    return bd && c.storeBool(c.http().ResumeDownloadBd(c.text(0), bd, c.sink()));
}

bool ClsHttp::getHeadTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().GetHead(c.text(0), c.sink()));
}

bool ClsHttp::pBinaryTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() &&
           c.storeObject(c.http().PBinary(c.text(0), c.text(1), c.bytes(2), c.text(3), c.flag(4), c.flag(5), c.sink()));
}

bool ClsHttp::pBinaryBdTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsBinData *bd = c.ok() ? c.object<ClsBinData>(2) : nullptr;
    return bd && c.storeObject(c.http().PBinaryBd(c.text(0), c.text(1), bd, c.text(3), c.flag(4), c.flag(5), c.sink()));
}

bool ClsHttp::pFileTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() &&
           c.storeObject(c.http().PFile(c.text(0), c.text(1), c.text(2), c.text(3), c.flag(4), c.flag(5), c.sink()));
}

bool ClsHttp::postBinaryTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().PostBinary(c.text(0), c.bytes(1), c.text(2), c.flag(3), c.flag(4), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::postJsonTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().PostJson(c.text(0), c.text(1), c.sink()));
}

bool ClsHttp::postJson2Task(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().PostJson2(c.text(0), c.text(1), c.text(2), c.sink()));
}

bool ClsHttp::postJson3Task(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsJsonObject *json = c.ok() ? c.object<ClsJsonObject>(2) : nullptr;
    return json && c.storeObject(c.http().PostJson3(c.text(0), c.text(1), json, c.sink()));
}

bool ClsHttp::postUrlEncodedTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsHttpRequest *req = c.ok() ? c.object<ClsHttpRequest>(1) : nullptr;
    return req && c.storeObject(c.http().PostUrlEncoded(c.text(0), req, c.sink()));
}

bool ClsHttp::postXmlTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().PostXml(c.text(0), c.text(1), c.text(2), c.sink()));
}

bool ClsHttp::pTextTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().PText(c.text(0), c.text(1), c.text(2), c.text(3), c.text(4), c.flag(5),
                                                  c.flag(6), c.sink()));
}

bool ClsHttp::pTextSbTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsStringBuilder *sb = c.ok() ? c.object<ClsStringBuilder>(2) : nullptr;
    return sb && c.storeObject(
                     c.http().PTextSb(c.text(0), c.text(1), sb, c.text(3), c.text(4), c.flag(5), c.flag(6), c.sink()));
}

bool ClsHttp::putBinaryTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().PutBinary(c.text(0), c.bytes(1), c.text(2), c.flag(3), c.flag(4), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::putTextTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok =
        c.http().PutText(c.text(0), c.text(1), c.text(2), c.text(3), c.flag(4), c.flag(5), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::quickGetObjTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().QuickGetObj(c.text(0), c.sink()));
}

bool ClsHttp::quickRequestTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    return c.ok() && c.storeObject(c.http().QuickRequest(c.text(0), c.text(1), c.sink()));
}

bool ClsHttp::quickRequestParamsTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsJsonObject *json = c.ok() ? c.object<ClsJsonObject>(2) : nullptr;
    return json && c.storeObject(c.http().QuickRequestParams(c.text(0), c.text(1), json, c.sink()));
}

bool ClsHttp::synchronousRequestTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    ClsHttpRequest *req = c.ok() ? c.object<ClsHttpRequest>(3) : nullptr;
    return req && c.storeObject(c.http().SynchronousRequest(c.text(0), c.integer(1), c.flag(2), req, c.sink()));
}

bool ClsHttp::xmlRpcPostTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().XmlRpcPost(c.text(0), c.text(1), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}

bool ClsHttp::xmlRpcPutTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall c(caller, task);
    if (!c.ok())
        return false;
    const bool ok = c.http().XmlRpcPut(c.text(0), c.text(1), c.m_outText, c.sink());
    return c.storeText(ok, c.m_outText);
}
