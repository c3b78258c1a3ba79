// One pooled HTTP/1.1 connection and the steps of one exchange on it: open (direct, through an
// HTTP proxy or a CONNECT tunnel), send the header and body, read the response header (capped
// at 1 MiB) and body (by Content-Length, chunked, or until the server closes), keep or close.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "http/client/HttpChunked.h"
#include "net/LoggedSocket2.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"

class HttpControl;
class HttpRequestData;
class HttpResult;
class LogBase;
class ProgressMonitor;
class SocketParams;
class TlsSessionInfo;
class _ovOutput;

constexpr uint32_t kHttpConnectionTag = 0x99b4002d;
constexpr uint32_t kHttpHeaderPieceSize = 4096;
constexpr uint32_t kHttpBodyPieceSize = 4000;
// A response header longer than this is refused rather than gathered without end.
constexpr uint32_t kMaxResponseHeaderSize = 1048576;
// Reads until the server closes stop after this many bytes.
constexpr int64_t kMaxReadUntilCloseBytes = 17179869184LL;
constexpr uint32_t kReadUntilCloseIdleMs = 5000;
// Interim (1xx) answers read past before one request's final answer; more is a broken server.
constexpr int kMaxInterimResponses = 100;

class HttpConnectionRc : public RefCountedObject, public _clsHttpProxyClient, public SocketDataReceiver {
public:
    HttpConnectionRc();
    ~HttpConnectionRc() override;

    bool onDataWhileSending(const unsigned char *data, uint32_t n, bool &abort, SocketParams &params,
                            LogBase &log) override;

    bool isValidConnection() const { return m_marker == kHttpConnectionTag; }
    const orvane::StringBuffer &getHost() const { return m_host; }
    int32_t getPort() const { return m_port; }
    bool isClosed() const { return m_host.length() == 0; }
    bool isTls() const { return m_tls; }
    bool isTunnel() const { return m_tunnel; }
    void setMaxRecvBandwidth(uint32_t bytesPerSec);
    void setMaxSendBandwidth(uint32_t bytesPerSec);
    void setSessionLogFile(const char *pathUtf8);
    // Returns value; a TLS renegotiation reported in params deletes the saved session.
    bool dropTlsSessionIfRenegotiated(bool value, SocketParams &params);
    // Takes ownership of the session (null clears); the old one is deleted.
    void setTlsSession(TlsSessionInfo *session);
    // Hands the session over to the caller (null when none).
    TlsSessionInfo *takeTlsSession();
    TlsSessionInfo *getTlsSession() { return m_tlsSession; }

    uint32_t m_marker = kHttpConnectionTag;
    orvane::StringBuffer m_host;
    int32_t m_port = 80;
    bool m_tls = false;
    orvane::StringBuffer m_tlsSettingsKey;  // of the owner's settings when the connection was made
    bool m_tunnel = false;
    uint32_t m_lastUsedTick = 0;
    orvane::StringBuffer m_authorization;
    LoggedSocket2 m_socket;
    DataBuffer m_received;
    bool m_readFailed = false;
    bool m_sendFailed = false;
    bool m_newlyConnected = false;
    orvane::StringBuffer m_sessionLogFile;

private:
    TlsSessionInfo *m_tlsSession = nullptr;  // owned
};

bool openHttpConnection(HttpConnectionRc &conn, HttpControl &options, _clsTls &settings,
                        const orvane::StringBuffer &host, int32_t port, bool tls, bool ipv6Literal,
                        SocketParams &params, LogBase &log);
bool sendRequestHeader(HttpConnectionRc &conn, const orvane::StringBuffer &header, uint32_t idleTimeoutMs,
                       SocketParams &params, _clsTls &settings, LogBase &log);
bool sendRequestBody(HttpConnectionRc &conn, bool skip, int bodyKind, HttpRequestData *body, uint32_t idleTimeoutMs,
                     SocketParams &params, _clsTls &settings, LogBase &log);
// headerOut receives the header bytes through the blank line; pending (may be null) holds bytes
// already received, and bytes past the header stay readable for the body.
bool readResponseHeader(HttpConnectionRc &conn, HttpControl &options, DataBuffer *pending, DataBuffer &headerOut,
                        SocketParams &params, LogBase &log);
// True for an interim answer (1xx other than 101 Switching Protocols): the final answer to the
// same request follows it on the connection.
bool isInterimStatus(int32_t status);
// Reads a response header and parses it into the result; interim answers before the final one
// are read past (at most kMaxInterimResponses). A header that cannot be parsed counts as a
// failed read (m_readFailed, connection closed), as the connection is out of step.
// rawHeader receives the final header's bytes.
bool readFinalResponseHeader(HttpConnectionRc &conn, HttpControl &options, DataBuffer *pending, HttpResult &result,
                             DataBuffer &rawHeader, SocketParams &params, LogBase &log);
bool readResponseBody(HttpConnectionRc &conn, HttpControl &options, HttpResult &result, DataBuffer *pending,
                      _ovOutput &out, bool discard, SocketParams &params, LogBase &log);
bool readChunkedResponse(HttpConnectionRc &conn, uint32_t idleTimeoutMs, int64_t maxSize, DataBuffer *pending,
                         _ovOutput &out, bool discard, SocketParams &params, LogBase &log);
void checkCloseConnection(HttpConnectionRc &conn, bool force, HttpControl &options, HttpResult &result,
                          ProgressMonitor *pm, LogBase &log);
void cleanCloseHttpConnection(HttpConnectionRc &conn, bool closeNotify, uint32_t timeoutMs, ProgressMonitor *pm,
                              LogBase &log);
void quickCloseHttpConnection(HttpConnectionRc &conn, ProgressMonitor *pm, LogBase &log, bool abortive);
