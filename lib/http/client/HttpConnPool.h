// The keep-alive connections of one HTTP object (at most 10, least recently handed out first)
// and a short memory of the TLS sessions of closed connections (at most 16, oldest first), so
// a new TLS connection to the same host can offer resumption. The pool never opens a socket.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class HttpConnectionRc;
class LogBase;
class ProgressMonitor;
class TlsSessionInfo;
class _clsHttpProxyClient;
class _clsTls;

constexpr int32_t kHttpPoolMaxConnections = 10;
constexpr uint32_t kHttpPoolMaxTlsSessions = 16;
constexpr uint32_t kHttpPoolIdleLimitMs = 55000;
// Hosts of this cloud-storage provider drop idle connections sooner.
constexpr uint32_t kHttpPoolShortIdleLimitMs = 20000;
constexpr const char *kShortIdleHostWord = "amazonaws";

class RecentTlsSession : public OrvaneObject {
public:
    RecentTlsSession() = default;
    ~RecentTlsSession() override;

    orvane::StringBuffer m_host;
    TlsSessionInfo *m_session = nullptr;  // owned
};

class HttpConnPool : public OrvaneCritSec, public OrvaneObject {
public:
    HttpConnPool();
    ~HttpConnPool() override;

    // One reference for the caller; null only when a new connection cannot be made. The key
    // is host (any case), port, TLS flag, the owner's TLS settings for a TLS connection and,
    // when one is in effect, the HTTP proxy.
    HttpConnectionRc *findAddHttpConn(const orvane::StringBuffer &host, int32_t port, bool tls, bool forceNew,
                                      _clsTls &owner, LogBase &log);
    void closeConnectionForDomain(const char *domain, _clsHttpProxyClient &owner, LogBase &log);
    void removeAllHttpConnections(bool quickDisconnect, ProgressMonitor *pm, LogBase &log);
    void removeNonConnected(LogBase &log);
    // Caller holds the pool's lock.
    void saveTlsSessionInfo(HttpConnectionRc &conn, LogBase &log);
    void clearRecentTlsSessions();
    void setMaxRecvBandwidth(uint32_t bytesPerSec);
    void setMaxSendBandwidth(uint32_t bytesPerSec);
    bool isInactiveTooLong(HttpConnectionRc &conn, LogBase &log);
    void moveToMostRecent(int index);
    void setSessionLogFilename(const char *pathUtf8);
    void getSessionLogFilename(orvane::StringBuffer &out);

    int getNumConnections();
    int getNumRecentTlsSessions();
    // No reference added: valid only while the pool keeps it (tests and diagnostics).
    HttpConnectionRc *connectionAt(int index);

private:
    void releaseAt(size_t index);

    int32_t m_maxConnections = kHttpPoolMaxConnections;
    std::vector<HttpConnectionRc *> m_connections;  // one reference each
    std::vector<RecentTlsSession *> m_recentTls;  // owned
    orvane::StringBuffer m_sessionLogFilename;
    uint32_t m_idleLimitMs = kHttpPoolIdleLimitMs;
};

// Logs "Invalid HTTP connection object found." with the place code; returns false.
bool logInvalidHttpConnection(int placeCode, LogBase &log);
