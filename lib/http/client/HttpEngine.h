// The request engine: one quick exchange (engine-built header, no body), the loops around it
// that answer 401/407 challenges and follow redirects into memory or into a local file, the
// full-request exchange and loop (header from a request object, any body), and the entry points
// that repeat a request once when a kept-alive connection turns out to be lost.
// Every entry returns true when an HTTP response was obtained; the caller judges its status.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;
class HttpConnPool;
class HttpConnectionRc;
class HttpControl;
class HttpResult;
class LogBase;
class OrvaneSysTime;
class OutputFile;
class ProgressMonitor;
class SocketParams;
class UrlObject;
class XString;
class _clsTls;
class _ovHttpRequest;
class _ovOutput;
struct CredentialOrigin;

// Download facts an exchange needs while the body is being written to a file.
struct DownloadTarget {
    OutputFile *file = nullptr;
    int64_t resumePoint = 0;  // non-zero: the request asked for a range from here
    bool restarted = false;  // the server sent the whole resource instead of the range
};

// One request on one connection. The quick form (url set) has its header built by the engine
// from the options and sends no body; the full form (request set) sends a request object's
// start line, fields and body. Both run one exchange: open or reuse the connection, send, read
// past interim answers to the final one, read its body, keep or close the connection.
struct HttpExchange {
    const char *verb = "GET";
    const CredentialOrigin *origin = nullptr;  // where the object's credentials may go (null: anywhere)

    // Quick form: the body goes to output; memoryBody is the buffer behind an in-memory output
    // (only such answers are stored in the response cache); download is set for file downloads.
    UrlObject *url = nullptr;
    _ovOutput *output = nullptr;
    DataBuffer *memoryBody = nullptr;
    DownloadTarget *download = nullptr;

    // Full form: the target, the request's start line (its target apart, for progress reports)
    // and fields, its body, and the buffer that receives the response body.
    _ovHttpRequest *request = nullptr;
    const char *host = nullptr;
    int port = 80;
    bool tls = false;
    bool ipv6 = false;
    const char *requestLine = nullptr;
    const char *requestTarget = nullptr;
    const char *headerFields = nullptr;
    int bodyKind = 0;
    bool skipBody = false;
    DataBuffer *body = nullptr;
};

// Runs the exchange; true when an HTTP response was obtained, whatever its status.
bool httpExchange(HttpConnectionRc &conn, HttpExchange &ex, HttpControl &opts, _clsTls &settings, HttpResult &result,
                  SocketParams &sp, LogBase &log);

// 301, 302, 303, 307 or 308: the statuses whose Location the loops follow.
inline bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The response's Content-Encoding value; the text lives until the next call on this thread.
const char *contentEncodingOf(HttpResult &result);

// The quick-request loop into memory; conn is released (one reference) before returning.
bool a_quickReq(HttpConnectionRc *conn, HttpConnPool &pool, UrlObject &url, const char *verb, HttpControl &opts,
                _clsTls &settings, DataBuffer &body, HttpResult &result, bool &lostConnection, SocketParams &sp,
                LogBase &log);

// One download exchange into a local file, with its create/append/resume rules.
bool httpDownloadFile(HttpConnectionRc &conn, UrlObject &url, HttpControl &opts, _clsTls &settings,
                      const char *localPath, bool append, bool resume, HttpResult &result, DataBuffer &errorBody,
                      int64_t &bytesAdded, SocketParams &sp, LogBase &log, const CredentialOrigin *origin = nullptr);

// The download loop; conn is released before returning.
bool a_httpDownload(HttpConnectionRc *conn, HttpConnPool &pool, UrlObject &url, HttpControl &opts, _clsTls &settings,
                    const char *localPath, bool append, bool resume, HttpResult &result, DataBuffer &errorBody,
                    int64_t &bytesAdded, bool &lostConnection, SocketParams &sp, LogBase &log);

// The Redirecting event; false when the application aborted.
bool fireHttpRedirect(ProgressMonitor *pm, const char *oldUrl, const char *location, const char *newUrl);

// Loads the URL, applies a login and password found in it to the options, and returns a pooled
// connection (one reference for the caller) for its host, port and TLS flag; null on failure.
HttpConnectionRc *getHttpConnectionByUrl(const char *urlText, UrlObject &url, HttpConnPool &pool, HttpControl &opts,
                                         _clsTls &settings, LogBase &log);

// Download entry.
bool retryAfterLostConnectionDiscovered1(const char *urlText, HttpConnPool &pool, HttpControl &opts, _clsTls &settings,
                                         const char *localPath, bool append, bool resume, HttpResult &result,
                                         DataBuffer &errorBody, int64_t &bytesAdded, SocketParams &sp, LogBase &log);
// Quick-request entry (body into memory).
bool retryAfterLostConnectionDiscovered3(const char *urlText, HttpConnPool &pool, const char *verb, HttpControl &opts,
                                         _clsTls &settings, DataBuffer &body, HttpResult &result, SocketParams &sp,
                                         LogBase &log);
// The same, the body converted to text afterwards whether the request succeeded or not.
bool retryAfterLostConnectionDiscovered3(const char *urlText, HttpConnPool &pool, const char *verb, HttpControl &opts,
                                         _clsTls &settings, XString &bodyText, HttpResult &result, SocketParams &sp,
                                         LogBase &log);

// The full-request loop; conn is released before returning.
bool a_synchronousRequest(HttpConnectionRc *conn, HttpConnPool &pool, HttpControl &opts, _clsTls &settings,
                          const char *host, int port, bool tls, bool ipv6, _ovHttpRequest &req, HttpResult &result,
                          DataBuffer &body, bool &lostConnection, SocketParams &sp, LogBase &log);
// Full-request entry.
bool retryAfterLostConnectionDiscovered2(HttpConnPool &pool, HttpControl &opts, _clsTls &settings, const char *host,
                                         int port, bool tls, bool ipv6, _ovHttpRequest &req, HttpResult &result,
                                         DataBuffer &body, SocketParams &sp, LogBase &log);

// Quick-request header (request line, Host, fields, cookies, conditional and Range fields,
// credentials, proxy credentials, empty line). The result receives the header without the
// empty line, credentials masked. A conditional request names the cached ETag, or without one
// the cached entry's expiry (If-Modified-Since).
bool buildQuickRequest(const char *urlText, const char *host, bool ipv6, bool tls, int port, const char *verb,
                       const char *path, const char *query, HttpControl &opts, _clsTls &settings,
                       const char *preparedAuth, HttpResult &result, bool conditional, const char *cachedEtag,
                       orvane::StringBuffer &header, LogBase &log, ProgressMonitor *pm,
                       const CredentialOrigin *origin = nullptr, const OrvaneSysTime *cachedExpiry = nullptr);

// Header pieces and response steps shared by quick and full requests.
void addCookiesLine(HttpControl &opts, const char *host, bool tls, const char *path, orvane::StringBuffer &out,
                    LogBase &log, ProgressMonitor *pm);
void addBasicAuthHeader(HttpControl &opts, bool tls, orvane::StringBuffer &out, LogBase &log, ProgressMonitor *pm);
void addBasicProxyAuthHeader(_clsTls &settings, HttpControl &opts, orvane::StringBuffer &out, LogBase &log,
                             ProgressMonitor *pm);
// "OAuth " and the OAuth 1.0a parameters for the request; bodyHash (may be null) is the body's
// SHA-256 when the parameters include a body hash.
bool addOAuth1Header(HttpControl &opts, const char *url, const char *verb, const DataBuffer *bodyHash,
                     orvane::StringBuffer &out, LogBase &log);
// After the request went out: the send-finished event, the "Begin reading response" progress
// info, an abort check (false when the application aborted) and the receive-started event.
bool beginReadingResponse(ProgressMonitor *pm, LogBase &log);
// Saves the response's cookies when a cookie directory is set; true when some were saved.
bool checkSaveCookies(HttpConnectionRc &conn, HttpResult &result, HttpControl &opts, LogBase &log, ProgressMonitor *pm);
// The "RequiredContentType" rule; a refusal clean-closes the connection (its body is unread).
bool checkRequiredContentType(HttpConnectionRc &conn, HttpControl &opts, HttpResult &result, ProgressMonitor *pm,
                              LogBase &log);

// Converts a response body to UTF-8 text by its charset (HTML/XML/JSON rules, Windows-1252
// when nothing is declared). Always true.
bool convertResponseBodyToUtf8(DataBuffer &body, HttpResult &result, XString &out, LogBase &log);
