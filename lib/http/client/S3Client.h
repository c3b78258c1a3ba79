// Amazon S3 requests of the HTTP object: the scoped save and restore of the request options
// around each call, the clock-skew rule of AWS error answers, the multi-delete body, and the
// bodies of the S3 methods (the public methods take the object lock and open the method log).
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "http/message/MimeHeader.h"

class ClsHttp;
class DataBuffer;
class ExtPtrArraySb;
class HttpControl;
class HttpResult;
class LogBase;
class ProgressEvent;
class XString;

// Lives on the stack of one S3 call. Once started it puts back, when it goes out of scope,
// the whole default request header as it was (every field the call set or removed: Host,
// Content-Type, Authorization, Date, x-amz-*, Content-MD5) and the option flags the call
// changes, so requests after the call carry nothing of it. One never started restores nothing.
class _s3SaveRestore {
public:
    _s3SaveRestore() = default;
    virtual ~_s3SaveRestore();
    _s3SaveRestore(const _s3SaveRestore &) = delete;
    _s3SaveRestore &operator=(const _s3SaveRestore &) = delete;

    // Saves, then turns AddHostHeader off, sets the default Host to host and removes the
    // default Content-Type.
    void saveAndSetHost(HttpControl &opts, const char *host);
    bool started() const { return m_opts != nullptr; }

private:
    HttpControl *m_opts = nullptr;
    bool m_addHostHeader = true;
    bool m_keepHeaderContentType = false;
    bool m_followRedirects = true;
    bool m_strictUrlEncoding = false;
    int m_headerCodePage = 0;
    MimeHeader m_savedHeader;
};

// When the first 2000 bytes of an AWS error body name "RequestTimeTooSkewed", sets amzClockSkew
// in the log from its RequestTime minus its ServerTime (seconds): added to the current value
// when the failed request's date had that value taken off already (Version 4), else in its
// place. True when it was set.
bool RequestTimeTooSkewed(const DataBuffer &body, bool requestDateCorrected, LogBase &log);
bool RequestTimeTooSkewedX(XString &body, bool requestDateCorrected, LogBase &log);

// The multi-delete document: Delete, Quiet true, one Object/Key per name ("key;VersionId=v"
// adds a VersionId), as UTF-8 with its XML declaration.
bool s3_buildDeleteObjectsXml(const ExtPtrArraySb &names, DataBuffer &out, LogBase &log);

// Bodies of the public S3 methods, with the method's results.
bool s3CreateBucket(ClsHttp &http, XString &bucketName, ProgressEvent *sink, LogBase &log);
bool s3DeleteBucket(ClsHttp &http, XString &bucketName, ProgressEvent *sink, LogBase &log);
bool s3DeleteObject(ClsHttp &http, XString &bucketName, XString &objectName, ProgressEvent *sink, LogBase &log);
bool s3ListBuckets(ClsHttp &http, XString &outStr, ProgressEvent *sink, LogBase &log);
bool s3ListBucketObjects(ClsHttp &http, XString &bucketName, XString &outStr, ProgressEvent *sink, LogBase &log);
// The multi-delete POST into result and body (the parts of a response object); false when no
// response was obtained or the request could not be signed.
bool s3DeleteMultipleObjects(ClsHttp &http, XString &bucketName, const ExtPtrArraySb &objectNames, HttpResult &result,
                             DataBuffer &body, ProgressEvent *sink, LogBase &log);

// Downloads into memory (localFilePath null) or into a file; HEAD when head is set. status
// receives the final status (0 when none came). True only for a completed transfer with 200.
bool s3__downloadData(ClsHttp &http, XString &bucketName, XString &objectName, const char *verb,
                      const char *localFilePath, DataBuffer &out, int &status, ProgressEvent *sink, LogBase &log);
bool s3DownloadBytes(ClsHttp &http, XString &bucketName, XString &objectName, DataBuffer &outBytes, ProgressEvent *sink,
                     LogBase &log);
bool s3DownloadFile(ClsHttp &http, XString &bucketName, XString &objectName, XString &localFilePath,
                    ProgressEvent *sink, LogBase &log);
bool s3DownloadString(ClsHttp &http, XString &bucketName, XString &objectName, XString &charset, XString &outStr,
                      ProgressEvent *sink, LogBase &log);
// 1 for a status from 200 to 399, 0 for any other, -1 when no status came.
int s3FileExists(ClsHttp &http, XString &bucketName, XString &objectName, ProgressEvent *sink, LogBase &log);

// One PUT of a memory body (body set) or of a local file (filePath set, with its digest: base64
// MD5 for Version 2, hex SHA-256 for Version 4). True for a final status of 200.
bool s3__uploadData(ClsHttp &http, XString &bucketName, XString &objectName, const DataBuffer *body,
                    const char *filePath, const char *fileDigest, XString &contentType, ProgressEvent *sink,
                    LogBase &log);
bool s3UploadBytes(ClsHttp &http, const DataBuffer &data, XString &contentType, XString &bucketName,
                   XString &objectName, ProgressEvent *sink, LogBase &log);
bool s3UploadFile(ClsHttp &http, XString &localFilePath, XString &contentType, XString &bucketName, XString &objectName,
                  ProgressEvent *sink, LogBase &log);
bool s3UploadString(ClsHttp &http, XString &text, XString &charset, XString &contentType, XString &bucketName,
                    XString &objectName, ProgressEvent *sink, LogBase &log);
