// The S3 methods of the HTTP object until the S3 operations exist: each fails with a plain
// reason in its log, and their task functions refuse to run.
#include "http/client/ClsHttp.h"

namespace {

constexpr const char *kNotBuilt = "The S3 operations are not built yet.";

// Lock, method context, the plain reason, "Failed.".
void refuse(ClsHttp &http, const char *method)
{
    CritSecExitor cs(&http);
    LogContextExitor ctx(http, method);
    http.m_log.logError(kNotBuilt);
    http.logSuccessFailure(false);
}

}  // namespace

bool ClsHttp::S3_CreateBucket(XString &, ProgressEvent *)
{
    refuse(*this, "S3_CreateBucket");
    return false;
}

bool ClsHttp::S3_DeleteBucket(XString &, ProgressEvent *)
{
    refuse(*this, "S3_DeleteBucket");
    return false;
}

ClsHttpResponse *ClsHttp::S3_DeleteMultipleObjects(XString &, ClsStringArray *, ProgressEvent *)
{
    refuse(*this, "S3_DeleteMultipleObjects");
    return nullptr;
}

bool ClsHttp::S3_DeleteObject(XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_DeleteObject");
    return false;
}

bool ClsHttp::S3_DownloadBd(XString &, XString &, ClsBinData *, ProgressEvent *)
{
    refuse(*this, "S3_DownloadBd");
    return false;
}

bool ClsHttp::S3_DownloadBytes(XString &, XString &, DataBuffer &outBytes, ProgressEvent *)
{
    outBytes.clear();
    refuse(*this, "S3_DownloadBytes");
    return false;
}

bool ClsHttp::S3_DownloadFile(XString &, XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_DownloadFile");
    return false;
}

bool ClsHttp::S3_DownloadString(XString &, XString &, XString &, XString &outStr, ProgressEvent *)
{
    outStr.clear();
    refuse(*this, "S3_DownloadString");
    return false;
}

int ClsHttp::S3_FileExists(XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_FileExists");
    return -1;
}

bool ClsHttp::S3_ListBucketObjects(XString &, XString &outStr, ProgressEvent *)
{
    outStr.clear();
    refuse(*this, "S3_ListBucketObjects");
    return false;
}

bool ClsHttp::S3_ListBuckets(XString &outStr, ProgressEvent *)
{
    outStr.clear();
    refuse(*this, "S3_ListBuckets");
    return false;
}

bool ClsHttp::S3_UploadBd(ClsBinData *, XString &, XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_UploadBd");
    return false;
}

bool ClsHttp::S3_UploadBytes(DataBuffer &, XString &, XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_UploadBytes");
    return false;
}

bool ClsHttp::S3_UploadFile(XString &, XString &, XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_UploadFile");
    return false;
}

bool ClsHttp::S3_UploadString(XString &, XString &, XString &, XString &, XString &, ProgressEvent *)
{
    refuse(*this, "S3_UploadString");
    return false;
}

bool ClsHttp::s3CreateBucketTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DeleteBucketTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DeleteMultipleObjectsTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DeleteObjectTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DownloadBdTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DownloadBytesTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DownloadFileTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3DownloadStringTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3FileExistsTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3ListBucketObjectsTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3ListBucketsTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3UploadBdTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3UploadBytesTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3UploadFileTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::s3UploadStringTask(ClsBase *, ClsTask *) { return false; }
