// The S3 settings of the HTTP object and its public S3 methods: each takes the object lock and
// opens its method log, then runs the operation of S3Requests.cpp.
#include <new>

#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "http/client/S3Client.h"
#include "http/message/ClsHttpResponse.h"
#include "services/ClsBinData.h"
#include "services/ClsStringArray.h"
#include "http/client/HttpTaskCall.h"
#include "services/ClsTask.h"

void ClsHttp::SetAwsAccessKey(XString &keyId)
{
    CritSecExitor cs(this);
    m_awsS3.m_accessKeyId.setSb(keyId.getUtf8Sb());
}

void ClsHttp::SetAwsSecretKey(XString &secret)
{
    CritSecExitor cs(this);
    m_awsS3.m_secretAccessKey.secureClear();
    m_awsS3.m_secretAccessKey.setSecure(true);
    m_awsS3.m_secretAccessKey.setSb(secret.getUtf8Sb());
}

void ClsHttp::SetAwsRegion(XString &region)
{
    CritSecExitor cs(this);
    m_awsS3.m_region.setSb(region.getUtf8Sb());
}

bool ClsHttp::SetAwsSignatureVersion(int version)
{
    if (version != (int)AwsSignatureVersion::V2 && version != (int)AwsSignatureVersion::V4)
        return false;
    CritSecExitor cs(this);
    m_awsS3.m_signatureVersion = version;
    return true;
}

void ClsHttp::SetS3Endpoint(XString &host)
{
    CritSecExitor cs(this);
    m_s3Endpoint.setSb(host.getUtf8Sb());
    m_s3Endpoint.trimWhitespace();
}

void ClsHttp::GetS3Endpoint(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_s3Endpoint);
}

void ClsHttp::SetS3Tls(bool on)
{
    CritSecExitor cs(this);
    m_s3Tls = on ? 1 : 0;
}

void ClsHttp::SetS3SubResource(XString &text)
{
    CritSecExitor cs(this);
    m_s3SubResource.setSb(text.getUtf8Sb());
    m_s3SubResource.trimWhitespace();
}

bool ClsHttp::S3_CreateBucket(XString &bucketName, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_CreateBucket");
    const bool ok = s3CreateBucket(*this, bucketName, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DeleteBucket(XString &bucketName, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DeleteBucket");
    const bool ok = s3DeleteBucket(*this, bucketName, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsHttpResponse *ClsHttp::S3_DeleteMultipleObjects(XString &bucketName, ClsStringArray *objectNames,
                                                   ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DeleteMultipleObjects");
    ExtPtrArraySb names;
    names.m_ownsObjects = true;
    const int n = objectNames ? objectNames->count() : 0;
    for (int i = 0; i < n; ++i) {
        XString name;
        objectNames->getString(i, name);
        auto *sb = new (std::nothrow) orvane::StringBuffer(name.getUtf8());
        if (!sb || !names.appendSb(sb)) {
            delete sb;
            logSuccessFailure(false);
            return nullptr;
        }
    }
    ClsHttpResponse *resp = s3DeleteMultipleObjects(*this, bucketName, names, sink, m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

bool ClsHttp::S3_DeleteObject(XString &bucketName, XString &objectName, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DeleteObject");
    const bool ok = s3DeleteObject(*this, bucketName, objectName, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadBd(XString &bucketName, XString &objectName, ClsBinData *bd, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DownloadBd");
    bool ok = false;
    if (bd) {
        CritSecExitor bdLock(bd);
        ok = s3DownloadBytes(*this, bucketName, objectName, bd->m_data, sink, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadBytes(XString &bucketName, XString &objectName, DataBuffer &outBytes, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DownloadBytes");
    const bool ok = s3DownloadBytes(*this, bucketName, objectName, outBytes, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadFile(XString &bucketName, XString &objectName, XString &localFilePath, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DownloadFile");
    const bool ok = s3DownloadFile(*this, bucketName, objectName, localFilePath, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadString(XString &bucketName, XString &objectName, XString &charset, XString &outStr,
                                ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_DownloadString");
    const bool ok = s3DownloadString(*this, bucketName, objectName, charset, outStr, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::S3_FileExists(XString &bucketName, XString &objectName, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_FileExists");
    const int r = s3FileExists(*this, bucketName, objectName, sink, m_log);
    logSuccessFailure(r >= 0);
    return r;
}

bool ClsHttp::S3_ListBucketObjects(XString &bucketName, XString &outStr, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_ListBucketObjects");
    const bool ok = s3ListBucketObjects(*this, bucketName, outStr, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_ListBuckets(XString &outStr, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_ListBuckets");
    const bool ok = s3ListBuckets(*this, outStr, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadBd(ClsBinData *bd, XString &contentType, XString &bucketName, XString &objectName,
                          ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_UploadBd");
    bool ok = false;
    if (bd) {
        CritSecExitor bdLock(bd);
        ok = s3UploadBytes(*this, bd->m_data, contentType, bucketName, objectName, sink, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadBytes(DataBuffer &data, XString &contentType, XString &bucketName, XString &objectName,
                             ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_UploadBytes");
    const bool ok = s3UploadBytes(*this, data, contentType, bucketName, objectName, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadFile(XString &localFilePath, XString &contentType, XString &bucketName, XString &objectName,
                            ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_UploadFile");
    const bool ok = s3UploadFile(*this, localFilePath, contentType, bucketName, objectName, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadString(XString &text, XString &charset, XString &contentType, XString &bucketName,
                              XString &objectName, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "S3_UploadString");
    const bool ok = s3UploadString(*this, text, charset, contentType, bucketName, objectName, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Task functions: arguments by position as the asynchronous table lists them.

bool ClsHttp::s3CreateBucketTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeBool(call.http().S3_CreateBucket(call.text(0), call.sink()));
}

bool ClsHttp::s3DeleteBucketTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeBool(call.http().S3_DeleteBucket(call.text(0), call.sink()));
}

bool ClsHttp::s3DeleteMultipleObjectsTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    ClsStringArray *names = call.ok() ? call.object<ClsStringArray>(1) : nullptr;
    return names && call.storeObject(call.http().S3_DeleteMultipleObjects(call.text(0), names, call.sink()));
}

bool ClsHttp::s3DeleteObjectTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeBool(call.http().S3_DeleteObject(call.text(0), call.text(1), call.sink()));
}

bool ClsHttp::s3DownloadBdTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    ClsBinData *bd = call.ok() ? call.object<ClsBinData>(2) : nullptr;
    return bd && call.storeBool(call.http().S3_DownloadBd(call.text(0), call.text(1), bd, call.sink()));
}

bool ClsHttp::s3DownloadBytesTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    if (!call.ok())
        return false;
    const bool ok = call.http().S3_DownloadBytes(call.text(0), call.text(1), call.m_outBytes, call.sink());
    return call.storeBytes(ok, call.m_outBytes);
}

bool ClsHttp::s3DownloadFileTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() &&
           call.storeBool(call.http().S3_DownloadFile(call.text(0), call.text(1), call.text(2), call.sink()));
}

bool ClsHttp::s3DownloadStringTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    if (!call.ok())
        return false;
    const bool ok =
        call.http().S3_DownloadString(call.text(0), call.text(1), call.text(2), call.m_outText, call.sink());
    return call.storeText(ok, call.m_outText);
}

bool ClsHttp::s3FileExistsTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeInt(call.http().S3_FileExists(call.text(0), call.text(1), call.sink()));
}

bool ClsHttp::s3ListBucketObjectsTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    if (!call.ok())
        return false;
    const bool ok = call.http().S3_ListBucketObjects(call.text(0), call.m_outText, call.sink());
    return call.storeText(ok, call.m_outText);
}

bool ClsHttp::s3ListBucketsTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    if (!call.ok())
        return false;
    const bool ok = call.http().S3_ListBuckets(call.m_outText, call.sink());
    return call.storeText(ok, call.m_outText);
}

bool ClsHttp::s3UploadBdTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    ClsBinData *bd = call.ok() ? call.object<ClsBinData>(0) : nullptr;
    return bd && call.storeBool(call.http().S3_UploadBd(bd, call.text(1), call.text(2), call.text(3), call.sink()));
}

bool ClsHttp::s3UploadBytesTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeBool(call.http().S3_UploadBytes(call.bytes(0), call.text(1), call.text(2),
                                                                  call.text(3), call.sink()));
}

bool ClsHttp::s3UploadFileTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeBool(call.http().S3_UploadFile(call.text(0), call.text(1), call.text(2), call.text(3),
                                                                 call.sink()));
}

bool ClsHttp::s3UploadStringTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    return call.ok() && call.storeBool(call.http().S3_UploadString(call.text(0), call.text(1), call.text(2),
                                                                   call.text(3), call.text(4), call.sink()));
}
