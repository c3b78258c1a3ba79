// The HTTP client's implementation object as the public wrapper sees it: its connection
// settings (SOCKS, HTTP proxy, TCP, TLS), creation, the file download, closing pooled
// connections, the serve-from-cache switch and the download task of its asynchronous table.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AwsSigner.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpResult.h"
#include "net/_clsTcp.h"
#include "services/ProgressEvent.h"

class ClsBinData;
class Certificate;
class ClsCert;
class ClsHashtable;
class ClsHttpRequest;
class ClsHttpResponse;
class SshTransport;
class ClsJsonObject;
class ClsSecureString;
class ClsStringArray;
class ClsStringBuilder;
class ClsTask;
class OrvaneX509;
class HttpConnectionRc;
class ProgressMonitor;
class SocketParams;
class UrlObject;
class _ovHttpRequest;

// A last response body larger than this is kept only with the keep-large-body flag.
constexpr uint32_t kMaxKeptResponseBody = 65536;

// The HTTP part: the request options, the pool and the last result. Callers hold the object lock.
class _clsHttp : public _clsTls {
public:
    _clsHttp() = default;
    ~_clsHttp() override = default;

    virtual void setUserAgent(const char *value);

    uint32_t getReadTimeoutSeconds() const;
    void clearLastResponse();
    void getLastRedirectUrl(orvane::StringBuffer &out);
    // An empty value removes every default header field of the name; otherwise one field stays.
    void setDefaultHeader(const char *name, const char *value);
    void setBrowserHeaders(bool on);
    bool isServerBlockResponse(LogBase &log);
    bool closePooledConnections(ProgressMonitor *pm, LogBase &log);
    // The pooled connection for the URL (one reference for the caller), with the URL parsed into
    // urlOut and its user name and password taken as the Login and password; null on failure.
    HttpConnectionRc *getHttpConnectionByUrl(const char *url, UrlObject &urlOut, LogBase &log);
    // Copies the socket result code and the TLS result flag of one request.
    void keepSocketResults(const SocketParams &params);

    HttpResult m_lastResult;
    XString m_lastResponseBody;
    unsigned char m_keepLargeBody = 0;
    HttpControl m_options;
    HttpConnPool m_pool;
    _ovHashMap m_urlVars;
    unsigned char m_browserHeaderMode = 0;
};

// Background-task part of the HTTP object; constructed and destroyed only.
class _clsBgTask {
public:
    _clsBgTask();
    virtual ~_clsBgTask();

    unsigned char m_bgFlag0 = 0;
    unsigned char m_bgFlag1 = 1;
    unsigned char m_bgFlag2 = 0;
    ExtPtrArray m_bgItems;  // owning
    uint32_t m_bgCount = 0;
    unsigned char m_bgByte = 0;
    XString m_bgText;
    DataBuffer m_bgData;
    uint32_t m_bgValue = 0;
    _ovLogger m_bgLog;
    EventHistorian m_bgHistorian;
};

enum class HttpClassId : uint32_t { Http = 46 };

class ClsHttp : public _clsHttp, public _clsBgTask, public ClsBase {
public:
    // One reference for the caller; null when memory runs out.
    static ClsHttp *createNew();
    ~ClsHttp() override;

    // Public methods: trim the URL and take the object lock.
    bool Download(XString &url, XString &localPath, ProgressEvent *sink);
    bool CloseAllConnections(ProgressEvent *sink);
    void SetServeFromCache(bool flag);
    void SetUpdateCache(bool flag);
    // Later connections run as direct-tcpip channels of this logged-in tunnel (null: directly
    // again); the object holds its own reference. Pooled connections are closed, as they were
    // made on the other path.
    void UseSshTunnel(SshTransport *tunnel);

    // Overrides of the settings slots: the limit reaches every pooled connection too.
    void setMaxSendBandwidth(uint32_t bytesPerSec) override;
    void setMaxRecvBandwidth(uint32_t bytesPerSec) override;
    void dropConnectionsAndTlsSessions(LogBase &log) override;
    // Disposal hook: closes the pooled connections.
    void dispose() override;

    // The operations behind them.
    bool download(XString &url, XString &localPath, ProgressEvent *sink, LogBase &log);
    bool downloadToFile(XString &url, XString &localPath, bool append, DataBuffer &errorBody, ProgressEvent *sink,
                        LogBase &log);

    // A string GET ("QuickGetStr"): a status of 400 or more fails; the body text is kept.
    bool QuickGetStr(XString &url, XString &bodyOut, ProgressEvent *sink);
    bool httpRequestStr(const char *verb, XString &url, XString &bodyOut, ProgressEvent *sink, LogBase &log);
    // The same, retried once with browser-like headers on fresh connections when the answer
    // looks like a server's block page.
    bool httpRequestStrWithRetry(const char *verb, XString &url, XString &bodyOut, ProgressEvent *sink, LogBase &log);

    // One full request to host:port; true only when the exchange completed (any status).
    bool fullRequest(const char *host, int port, bool tls, bool ipv6, _ovHttpRequest &req, HttpResult &result,
                     DataBuffer &body, ProgressEvent *sink, LogBase &log);
    // A default request header: an empty value removes it unless "AllowEmptyHeaders" is in the
    // option list; "Host" turns the automatic Host header off, "Content-Type" keeps its own.
    bool setRequestHeader(const char *name, const char *value, LogBase &log);
    void removeRequestHeader(const char *name);

    // Default headers into the request, then Host and Accept-Encoding when missing.
    void finalizeRequestHeader(_ovHttpRequest &req, const char *host, int port, LogBase &log);

    // "http:\\host" and "https:\\host" become "http://host" and "https://host".
    static void normalizeUrlScheme(XString &url);

    // Request operations: each runs under the object lock, fills the last result, and returns a
    // response (one reference for the caller) or null, or a success flag.
    ClsHttpResponse *fullRequestResponse(UrlObject &url, _ovHttpRequest &req, ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *quickRequest(const char *verb, XString &url, ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *quickRequestObj(const char *method, const char *verb, XString &url, ProgressEvent *sink,
                                     LogBase &log);
    ClsHttpResponse *getHead(XString &url, ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *synchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest &req, ProgressEvent *sink,
                                        LogBase &log);
    // localFilePath (may be null) streams a file as the body instead of the bytes.
    bool binaryRequest(const char *verb, XString &url, const char *localFilePath, const DataBuffer &body,
                       const char *contentType, bool contentMd5, bool gzip, HttpResult &result,
                       DataBuffer &responseBody, ProgressEvent *sink, LogBase &log);
    bool binaryRequestX(const char *verb, XString &url, const DataBuffer &body, const char *contentType,
                        bool contentMd5, bool gzip, HttpResult &result, XString &responseText, ProgressEvent *sink,
                        LogBase &log);
    bool fullRequestText(const char *verb, XString &url, XString &bodyText, const char *charset,
                         const char *contentType, bool contentMd5, bool gzip, XString &responseText,
                         ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *binaryBodyRequest(const char *method, const char *verb, XString &url, const DataBuffer &body,
                                       const char *contentType, bool contentMd5, bool gzip, ProgressEvent *sink,
                                       LogBase &log);
    ClsHttpResponse *textBodyRequest(const char *method, const char *verb, XString &url, XString &bodyText,
                                     const char *charset, const char *contentType, bool contentMd5, bool gzip,
                                     ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *postBody(XString &url, XString &bodyText, ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *postJson(const char *method, XString &url, const char *contentType, XString &json,
                              ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *postUrlEncoded(XString &url, ClsHttpRequest &req, ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *postUrlEncodedUtf8(XString &url, ClsHttpRequest &req, ProgressEvent *sink, LogBase &log);
    ClsHttpResponse *postXml(XString &url, XString &xml, const char *charset, ProgressEvent *sink, LogBase &log);
    bool xmlRpcRequest(const char *verb, XString &url, XString &xml, XString &responseText, ProgressEvent *sink,
                       LogBase &log);
    // Progress follows the request for PUT-like verbs and bodies over 8192 bytes, else the response.
    void setProgressByBody(const char *verb, uint64_t bodySize);
    void setCookieDir(XString &dir);  // "memory" keeps the cookies in memory
    void getCookieDir(XString &out);
    void setSendCookies(bool on);
    void setSaveCookies(bool on);
    void setSessionLogFilename(XString &path);

    bool DownloadAppend(XString &url, XString &localPath, ProgressEvent *sink);
    // The body's digest (hash algorithm and binary encoding by name); a status of 400 or more fails.
    bool DownloadHash(XString &url, XString &hashAlg, XString &encoding, XString &digestOut, ProgressEvent *sink);
    // A GET into memory; a status of 400 or more fails (the body is still returned).
    bool QuickGet(XString &url, DataBuffer &bodyOut, ProgressEvent *sink);
    // A body-less request into memory; true when any response came (callers judge the status).
    bool quickRequestDb(const char *verb, XString &url, HttpResult &result, DataBuffer &bodyOut, ProgressEvent *sink,
                        LogBase &log);
    bool ResumeDownload(XString &url, XString &localPath, ProgressEvent *sink);
    // Public methods of the catalogue: trim, lock, method context, the operation, "Success."/"Failed.".
    bool DownloadBd(XString &url, ClsBinData *bd, ProgressEvent *sink);
    bool DownloadSb(XString &url, XString &charset, ClsStringBuilder *sb, ProgressEvent *sink);
    ClsCert *GetServerSslCert(XString &domain, int port, ProgressEvent *sink);
    int OcspCheck(XString &domain, int port, ProgressEvent *sink);
    // The pieces of the two methods above (ClsHttpOcsp.cpp).
    Certificate *fetchServerCert(XString &domain, int port, LogBase &log);
    int ocspCheck(XString &domain, int port, ProgressEvent *sink, LogBase &log);
    int postOcspRequest(const orvane::StringBuffer &ocspUrl, const orvane::StringBuffer &description,
                        const OrvaneX509 &cert, const OrvaneX509 &issuer, const DataBuffer &nonce, ProgressEvent *sink,
                        LogBase &log);
    bool QuickDeleteStr(XString &url, XString &bodyOut, ProgressEvent *sink);
    bool QuickGetBd(XString &url, ClsBinData *bd, ProgressEvent *sink);
    bool QuickGetSb(XString &url, ClsStringBuilder *sb, ProgressEvent *sink);
    bool QuickPutStr(XString &url, XString &bodyOut, ProgressEvent *sink);
    bool ResumeDownloadBd(XString &url, ClsBinData *bd, ProgressEvent *sink);
    ClsHttpResponse *GetHead(XString &url, ProgressEvent *sink);
    ClsHttpResponse *PBinary(XString &verb, XString &url, DataBuffer &body, XString &contentType, bool md5, bool gzip,
                             ProgressEvent *sink);
    ClsHttpResponse *PBinaryBd(XString &verb, XString &url, ClsBinData *bd, XString &contentType, bool md5, bool gzip,
                               ProgressEvent *sink);
    ClsHttpResponse *PFile(XString &verb, XString &url, XString &localPath, XString &contentType, bool md5, bool gzip,
                           ProgressEvent *sink);
    ClsHttpResponse *PText(XString &verb, XString &url, XString &text, XString &charset, XString &contentType, bool md5,
                           bool gzip, ProgressEvent *sink);
    ClsHttpResponse *PTextSb(XString &verb, XString &url, ClsStringBuilder *sb, XString &charset, XString &contentType,
                             bool md5, bool gzip, ProgressEvent *sink);
    bool PostBinary(XString &url, DataBuffer &body, XString &contentType, bool md5, bool gzip, XString &bodyOut,
                    ProgressEvent *sink);
    ClsHttpResponse *PostJson(XString &url, XString &json, ProgressEvent *sink);
    ClsHttpResponse *PostJson2(XString &url, XString &contentType, XString &json, ProgressEvent *sink);
    ClsHttpResponse *PostJson3(XString &url, XString &contentType, ClsJsonObject *json, ProgressEvent *sink);
    ClsHttpResponse *PostUrlEncoded(XString &url, ClsHttpRequest *req, ProgressEvent *sink);
    ClsHttpResponse *PostXml(XString &url, XString &xml, XString &charset, ProgressEvent *sink);
    bool PutBinary(XString &url, DataBuffer &body, XString &contentType, bool md5, bool gzip, XString &bodyOut,
                   ProgressEvent *sink);
    bool PutText(XString &url, XString &text, XString &charset, XString &contentType, bool md5, bool gzip,
                 XString &bodyOut, ProgressEvent *sink);
    ClsHttpResponse *QuickGetObj(XString &url, ProgressEvent *sink);
    ClsHttpResponse *QuickRequest(XString &verb, XString &url, ProgressEvent *sink);
    ClsHttpResponse *QuickRequestParams(XString &verb, XString &url, ClsJsonObject *json, ProgressEvent *sink);
    ClsHttpResponse *SynchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest *req, ProgressEvent *sink);
    bool XmlRpcPost(XString &url, XString &xml, XString &bodyOut, ProgressEvent *sink);
    bool XmlRpcPut(XString &url, XString &xml, XString &bodyOut, ProgressEvent *sink);
    void SetRequestHeader(XString &name, XString &value);
    // True (after logging the reason and "Failed." in the method's context) when the object
    // argument is missing or destroyed.
    bool refuseMissingObject(const char *method, const ClsBase *obj, const char *what);
    // A Login of the form domain\user logs how to set LoginDomain and Login instead; never fails.
    void PossibleLoginDomainError(LogBase &log);
    // The URL with the JSON object's string, number and boolean members as query parameters.
    static void buildUrlWithParams(XString &url, ClsJsonObject &json, XString &out);
    // "QuickGet" into a caller's buffer: the inner "quickGet" context; 400 or more fails.
    bool quickGet(XString &url, DataBuffer &bodyOut, ProgressEvent *sink, LogBase &log);
    // Their task functions (SetRequestHeader has none), and the table's size and names in order.
    static bool downloadBdTask(ClsBase *caller, ClsTask *task);
    static bool downloadSbTask(ClsBase *caller, ClsTask *task);
    static bool getServerSslCertTask(ClsBase *caller, ClsTask *task);
    static bool ocspCheckTask(ClsBase *caller, ClsTask *task);
    static bool quickDeleteStrTask(ClsBase *caller, ClsTask *task);
    static bool quickGetBdTask(ClsBase *caller, ClsTask *task);
    static bool quickGetSbTask(ClsBase *caller, ClsTask *task);
    static bool quickPutStrTask(ClsBase *caller, ClsTask *task);
    static bool resumeDownloadBdTask(ClsBase *caller, ClsTask *task);
    static bool getHeadTask(ClsBase *caller, ClsTask *task);
    static bool pBinaryTask(ClsBase *caller, ClsTask *task);
    static bool pBinaryBdTask(ClsBase *caller, ClsTask *task);
    static bool pFileTask(ClsBase *caller, ClsTask *task);
    static bool pTextTask(ClsBase *caller, ClsTask *task);
    static bool pTextSbTask(ClsBase *caller, ClsTask *task);
    static bool postBinaryTask(ClsBase *caller, ClsTask *task);
    static bool postJsonTask(ClsBase *caller, ClsTask *task);
    static bool postJson2Task(ClsBase *caller, ClsTask *task);
    static bool postJson3Task(ClsBase *caller, ClsTask *task);
    static bool postUrlEncodedTask(ClsBase *caller, ClsTask *task);
    static bool postXmlTask(ClsBase *caller, ClsTask *task);
    static bool putBinaryTask(ClsBase *caller, ClsTask *task);
    static bool putTextTask(ClsBase *caller, ClsTask *task);
    static bool quickGetObjTask(ClsBase *caller, ClsTask *task);
    static bool quickRequestTask(ClsBase *caller, ClsTask *task);
    static bool quickRequestParamsTask(ClsBase *caller, ClsTask *task);
    static bool synchronousRequestTask(ClsBase *caller, ClsTask *task);
    static bool xmlRpcPostTask(ClsBase *caller, ClsTask *task);
    static bool xmlRpcPutTask(ClsBase *caller, ClsTask *task);
    static int numTaskFunctions();
    static const char *taskMethodAt(int i);

    // Task functions of the asynchronous methods: the arguments by position as the wrapper
    // pushes them, the result stored by kind.
    static bool closeAllConnectionsTask(ClsBase *caller, ClsTask *task);
    static bool downloadTask(ClsBase *caller, ClsTask *task);
    static bool downloadAppendTask(ClsBase *caller, ClsTask *task);
    static bool downloadHashTask(ClsBase *caller, ClsTask *task);
    static bool quickGetTask(ClsBase *caller, ClsTask *task);
    static bool quickGetStrTask(ClsBase *caller, ClsTask *task);
    static bool resumeDownloadTask(ClsBase *caller, ClsTask *task);
    // Service methods
    bool S3_CreateBucket(XString &bucketName, ProgressEvent *sink);
    bool S3_DeleteBucket(XString &bucketName, ProgressEvent *sink);
    ClsHttpResponse *S3_DeleteMultipleObjects(XString &bucketName, ClsStringArray *objectNames, ProgressEvent *sink);
    bool S3_DeleteObject(XString &bucketName, XString &objectName, ProgressEvent *sink);
    bool S3_DownloadBd(XString &bucketName, XString &objectName, ClsBinData *bd, ProgressEvent *sink);
    bool S3_DownloadBytes(XString &bucketName, XString &objectName, DataBuffer &outBytes, ProgressEvent *sink);
    bool S3_DownloadFile(XString &bucketName, XString &objectName, XString &localFilePath, ProgressEvent *sink);
    bool S3_DownloadString(XString &bucketName, XString &objectName, XString &charset, XString &outStr,
                           ProgressEvent *sink);
    int S3_FileExists(XString &bucketName, XString &objectName, ProgressEvent *sink);
    bool S3_ListBucketObjects(XString &bucketName, XString &outStr, ProgressEvent *sink);
    bool S3_ListBuckets(XString &outStr, ProgressEvent *sink);
    bool S3_UploadBd(ClsBinData *bd, XString &contentType, XString &bucketName, XString &objectName,
                     ProgressEvent *sink);
    bool S3_UploadBytes(DataBuffer &data, XString &contentType, XString &bucketName, XString &objectName,
                        ProgressEvent *sink);
    bool S3_UploadFile(XString &localFilePath, XString &contentType, XString &bucketName, XString &objectName,
                       ProgressEvent *sink);
    bool S3_UploadString(XString &text, XString &charset, XString &contentType, XString &bucketName,
                         XString &objectName, ProgressEvent *sink);
    bool G_SvcOauthAccessToken(XString &iss, XString &scope, XString &sub, int numSec, ClsCert *cert, XString &outToken,
                               ProgressEvent *sink);
    bool G_SvcOauthAccessToken2(ClsHashtable *claimParams, int numSec, ClsCert *cert, XString &outToken,
                                ProgressEvent *sink);
    bool SharePointOnlineAuth(XString &siteUrl, XString &username, ClsSecureString *password, ClsBase *extraInfo,
                              ProgressEvent *sink);
    static bool s3CreateBucketTask(ClsBase *caller, ClsTask *task);
    static bool s3DeleteBucketTask(ClsBase *caller, ClsTask *task);
    static bool s3DeleteMultipleObjectsTask(ClsBase *caller, ClsTask *task);
    static bool s3DeleteObjectTask(ClsBase *caller, ClsTask *task);
    static bool s3DownloadBdTask(ClsBase *caller, ClsTask *task);
    static bool s3DownloadBytesTask(ClsBase *caller, ClsTask *task);
    static bool s3DownloadFileTask(ClsBase *caller, ClsTask *task);
    static bool s3DownloadStringTask(ClsBase *caller, ClsTask *task);
    static bool s3FileExistsTask(ClsBase *caller, ClsTask *task);
    static bool s3ListBucketObjectsTask(ClsBase *caller, ClsTask *task);
    static bool s3ListBucketsTask(ClsBase *caller, ClsTask *task);
    static bool s3UploadBdTask(ClsBase *caller, ClsTask *task);
    static bool s3UploadBytesTask(ClsBase *caller, ClsTask *task);
    static bool s3UploadFileTask(ClsBase *caller, ClsTask *task);
    static bool s3UploadStringTask(ClsBase *caller, ClsTask *task);
    static bool gSvcOauthAccessTokenTask(ClsBase *caller, ClsTask *task);
    static bool gSvcOauthAccessToken2Task(ClsBase *caller, ClsTask *task);
    static bool sharePointOnlineAuthTask(ClsBase *caller, ClsTask *task);

    // Document-service login settings: the sign-in service's scheme and host (empty: the published one)
    bool setSignInBaseUrl(const char *url);
    void getSignInBaseUrl(orvane::StringBuffer &out);
    void getSessionLogFilename(XString &out);
    orvane::StringBuffer m_signInBaseUrl;

    // The task function of a public method ("Download" ...; case ignored), null when the
    // method has no asynchronous form here.
    static bool (*findTaskFunction(const char *method))(ClsBase *, ClsTask *);

    // S3 settings: the signer (keys, region, signature version), the endpoint host, the
    // HTTPS switch and the sub-resource appended to every S3 resource.
    void SetAwsAccessKey(XString &keyId);
    void SetAwsSecretKey(XString &secret);
    void SetAwsRegion(XString &region);
    // 2 or 4; any other value is refused.
    bool SetAwsSignatureVersion(int version);
    void SetS3Endpoint(XString &host);
    void GetS3Endpoint(XString &out);
    void SetS3Tls(bool on);
    void SetS3SubResource(XString &text);
    _ovAwsS3 m_awsS3;
    orvane::StringBuffer m_s3SubResource;
    orvane::StringBuffer m_s3Endpoint{"s3.amazonaws.com"};
    unsigned char m_s3Tls = 1;

    uint32_t m_classId = static_cast<uint32_t>(HttpClassId::Http);

private:
    ClsHttp();
};
