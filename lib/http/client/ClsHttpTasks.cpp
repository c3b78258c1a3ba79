// The asynchronous table of the HTTP object: one task function per public method, found by
// name, each reading its arguments by position and kind through HttpTaskCall, running the
// synchronous method with the task's progress sink and storing the result by kind.
#include <cstring>

#include "foundation/StringBuffer.h"
#include "http/client/ClsHttp.h"
#include "http/client/HttpTaskCall.h"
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
    {"GetServerSslCert", &ClsHttp::getServerSslCertTask},
    {"OcspCheck", &ClsHttp::ocspCheckTask},
    {"QuickDeleteStr", &ClsHttp::quickDeleteStrTask},
    {"QuickGet", &ClsHttp::quickGetTask},
    {"QuickGetBd", &ClsHttp::quickGetBdTask},
    {"QuickGetSb", &ClsHttp::quickGetSbTask},
    {"QuickGetStr", &ClsHttp::quickGetStrTask},
    {"QuickPutStr", &ClsHttp::quickPutStrTask},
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
};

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

int ClsHttp::numTaskFunctions() { return static_cast<int>(sizeof(kHttpTaskTable) / sizeof(kHttpTaskTable[0])); }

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
