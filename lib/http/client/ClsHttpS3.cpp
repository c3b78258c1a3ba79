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
#include "services/ClsTask.h"

namespace {

// Both validity tags intact; the caller is the ClsBase part of a ClsHttp.
ClsHttp *s3TaskTarget(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !task->checkObjectValidity() || !caller->checkObjectValidity())
        return nullptr;
    return static_cast<ClsHttp *>(caller);
}

template <class T>
T *objectArg(ClsTask *task, int index)
{
    return dynamic_cast<T *>(task->getObjectArg(index));
}

}  // namespace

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
    ClsHttpResponse *resp = ClsHttpResponse::create();
    if (!resp) {
        logSuccessFailure(false);
        return nullptr;
    }
    if (!s3DeleteMultipleObjects(*this, bucketName, names, resp->httpResult(), resp->bodyBuffer(), sink, m_log)) {
        resp->decRefCount();
        logSuccessFailure(false);
        return nullptr;
    }
    orvane::StringBuffer domain;
    domain.setSb(bucketName.getUtf8Sb());
    domain.chopAtFirstChar('?');
    domain.toLowerCase();
    domain.appendChar('.');
    domain.appendSb(m_s3Endpoint);
    resp->setDomain(domain.getString());
    logSuccessFailure(true);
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
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket;
    task->getStringArg(0, bucket);
    task->setBoolResult(http->S3_CreateBucket(bucket, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3DeleteBucketTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket;
    task->getStringArg(0, bucket);
    task->setBoolResult(http->S3_DeleteBucket(bucket, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3DeleteMultipleObjectsTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket;
    task->getStringArg(0, bucket);
    ClsStringArray *names = objectArg<ClsStringArray>(task, 1);
    if (!names)
        return false;
    task->setObjectResult(http->S3_DeleteMultipleObjects(bucket, names, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3DeleteObjectTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, object;
    task->getStringArg(0, bucket);
    task->getStringArg(1, object);
    task->setBoolResult(http->S3_DeleteObject(bucket, object, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3DownloadBdTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, object;
    task->getStringArg(0, bucket);
    task->getStringArg(1, object);
    ClsBinData *bd = objectArg<ClsBinData>(task, 2);
    if (!bd)
        return false;
    task->setBoolResult(http->S3_DownloadBd(bucket, object, bd, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3DownloadBytesTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, object;
    task->getStringArg(0, bucket);
    task->getStringArg(1, object);
    DataBuffer out;
    const bool ok = http->S3_DownloadBytes(bucket, object, out, task->getTaskProgressEvent());
    task->setBinaryResult(ok, out);
    return true;
}

bool ClsHttp::s3DownloadFileTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, object, path;
    task->getStringArg(0, bucket);
    task->getStringArg(1, object);
    task->getStringArg(2, path);
    task->setBoolResult(http->S3_DownloadFile(bucket, object, path, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3DownloadStringTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, object, charset, out;
    task->getStringArg(0, bucket);
    task->getStringArg(1, object);
    task->getStringArg(2, charset);
    const bool ok = http->S3_DownloadString(bucket, object, charset, out, task->getTaskProgressEvent());
    task->setStringResult(ok, out);
    return true;
}

bool ClsHttp::s3FileExistsTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, object;
    task->getStringArg(0, bucket);
    task->getStringArg(1, object);
    task->setIntResult(http->S3_FileExists(bucket, object, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3ListBucketObjectsTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString bucket, out;
    task->getStringArg(0, bucket);
    const bool ok = http->S3_ListBucketObjects(bucket, out, task->getTaskProgressEvent());
    task->setStringResult(ok, out);
    return true;
}

bool ClsHttp::s3ListBucketsTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString out;
    const bool ok = http->S3_ListBuckets(out, task->getTaskProgressEvent());
    task->setStringResult(ok, out);
    return true;
}

bool ClsHttp::s3UploadBdTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    ClsBinData *bd = objectArg<ClsBinData>(task, 0);
    if (!bd)
        return false;
    XString contentType, bucket, object;
    task->getStringArg(1, contentType);
    task->getStringArg(2, bucket);
    task->getStringArg(3, object);
    task->setBoolResult(http->S3_UploadBd(bd, contentType, bucket, object, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3UploadBytesTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    DataBuffer data;
    task->getBinaryArg(0, data);
    XString contentType, bucket, object;
    task->getStringArg(1, contentType);
    task->getStringArg(2, bucket);
    task->getStringArg(3, object);
    task->setBoolResult(http->S3_UploadBytes(data, contentType, bucket, object, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3UploadFileTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString path, contentType, bucket, object;
    task->getStringArg(0, path);
    task->getStringArg(1, contentType);
    task->getStringArg(2, bucket);
    task->getStringArg(3, object);
    task->setBoolResult(http->S3_UploadFile(path, contentType, bucket, object, task->getTaskProgressEvent()));
    return true;
}

bool ClsHttp::s3UploadStringTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = s3TaskTarget(caller, task);
    if (!http)
        return false;
    XString text, charset, contentType, bucket, object;
    task->getStringArg(0, text);
    task->getStringArg(1, charset);
    task->getStringArg(2, contentType);
    task->getStringArg(3, bucket);
    task->getStringArg(4, object);
    task->setBoolResult(
        http->S3_UploadString(text, charset, contentType, bucket, object, task->getTaskProgressEvent()));
    return true;
}
