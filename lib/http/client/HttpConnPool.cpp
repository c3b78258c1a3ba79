// Finding, adding, ordering and releasing pooled connections, and the recent TLS sessions.
#include "http/client/HttpConnPool.h"

#include "foundation/LogBase.h"
#include "http/client/HttpConnectionRc.h"
#include "net/_clsTcp.h"
#include "tls/TlsSessionInfo.h"
#include "services/SystemWrappers.h"

RecentTlsSession::~RecentTlsSession()
{
    if (m_session && m_session->isValidObject())
        delete m_session;
    m_session = nullptr;
}

bool logInvalidHttpConnection(int placeCode, LogBase &log)
{
    log.logError("Invalid HTTP connection object found.");
    log.logDataInt("calledFrom", placeCode);
    return false;
}

HttpConnPool::HttpConnPool() = default;

HttpConnPool::~HttpConnPool()
{
    CritSecExitor lock(this);
    for (HttpConnectionRc *c : m_connections)
        if (c)
            c->decRefCount();
    m_connections.clear();
    clearRecentTlsSessions();
}

void HttpConnPool::releaseAt(size_t index)
{
    HttpConnectionRc *c = m_connections[index];
    m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(index));
    if (c)
        c->decRefCount();
}

void HttpConnPool::moveToMostRecent(int index)
{
    if (m_maxConnections == 0 || index < 0 || static_cast<size_t>(index) >= m_connections.size())
        return;
    HttpConnectionRc *c = m_connections[static_cast<size_t>(index)];
    m_connections.erase(m_connections.begin() + index);
    m_connections.push_back(c);
}

bool HttpConnPool::isInactiveTooLong(HttpConnectionRc &conn, LogBase &log)
{
    if (conn.m_lastUsedTick == 0)
        return false;
    orvane::StringBuffer opts;
    opts.setSb(log.m_options);
    if (opts.containsSubstringNoCase("KeepInactiveConnections"))
        return false;
    const uint32_t limit =
        conn.getHost().containsSubstring(kShortIdleHostWord) ? kHttpPoolShortIdleLimitMs : m_idleLimitMs;
    const uint32_t now = getTickCount();
    if (now <= conn.m_lastUsedTick) {
        conn.m_lastUsedTick = now;
        return false;
    }
    return now - conn.m_lastUsedTick > limit;
}

HttpConnectionRc *HttpConnPool::findAddHttpConn(const orvane::StringBuffer &host, int32_t port, bool tls, bool forceNew,
                                                _clsTls &owner, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findAddHttpConn");
    if (log.m_verbose) {
        log.logDataSb("sbHostname0", host);
        log.logDataInt("port", port);
        log.logDataBool("bTls", tls);
        log.logDataBool("bForceNewConnection", forceNew);
    }
    orvane::StringBuffer proxyHost;
    uint32_t proxyPort = 80;
    owner.getHttpProxyHostPort(false, proxyHost, proxyPort, log);
    const bool viaProxy = proxyHost.length() != 0;
    orvane::StringBuffer tlsKey;
    if (tls)
        owner.tlsSettingsKey(tlsKey);
    if (log.m_verbose) {
        log.logDataSb("sbProxyDomain", proxyHost);
        log.logDataUint32("proxyPort", proxyPort);
        log.logDataInt("numExistingConnections", static_cast<int>(m_connections.size()));
        log.logBracketed("lookingForHost", host.getString());
        log.logDataInt("lookingForPort", port);
        if (viaProxy)
            log.logBracketed("lookingForProxy", proxyHost.getString());
    }

    for (size_t i = 0; i < m_connections.size();) {
        HttpConnectionRc *c = m_connections[i];
        if (!c) {
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!c->isValidConnection()) {
            logInvalidHttpConnection(120, log);
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        LogContextExitor existing(log, "existingConnection", log.m_verbose);
        if (log.m_verbose) {
            log.logDataSb("connection", c->getHost());
            log.logDataInt("port", c->getPort());
            log.logDataSb("connection_proxyHost", c->m_httpProxyHost);
            log.logDataUint32("proxyPort", c->m_httpProxyPort);
        }
        // The scheme is part of the key: a plain connection must never carry an https request.
        bool match = c->getPort() == port && c->isTls() == tls && c->getHost().equalsSbNoCase(host);
        // A connection that verified less, or offered other versions, suites or pins, is another key.
        if (match && tls)
            match = c->m_tlsSettingsKey.equalsSb(tlsKey);
        if (match && viaProxy)
            match = c->m_httpProxyPort == proxyPort && c->m_httpProxyHost.equalsSbNoCase(proxyHost);
        if (!match) {
            ++i;
            continue;
        }
        if (forceNew || isInactiveTooLong(*c, log)) {
            if (viaProxy && !forceNew && log.m_verbose)
                log.logDataBool("inactiveForTooLong", true);
            releaseAt(i);
            break;
        }
        moveToMostRecent(static_cast<int>(i));
        if (log.m_verbose)
            log.logInfo(viaProxy ? "Found existing proxy connection." : "Found existing connection.");
        c->m_lastUsedTick = getTickCount();
        if (c->m_authorization.beginsWithNoCase("Digest"))
            c->m_authorization.clear();
        c->incRefCount();
        c->setSessionLogFile(m_sessionLogFilename.getString());
        return c;
    }

    if (m_maxConnections != 0 && static_cast<int32_t>(m_connections.size()) >= m_maxConnections) {
        if (log.m_verbose)
            log.logInfo("At max connections, removing oldest.");
        HttpConnectionRc *oldest = m_connections.front();
        m_connections.erase(m_connections.begin());
        if (oldest && oldest->isValidConnection())
            oldest->decRefCount();
        else if (oldest)
            logInvalidHttpConnection(121, log);
    }

    HttpConnectionRc *c = new HttpConnectionRc();
    if (!c->isValidConnection()) {
        logInvalidHttpConnection(1001, log);
        delete c;
        return nullptr;
    }
    c->incRefCount();
    c->m_tls = tls;
    c->m_tlsSettingsKey.setSb(tlsKey);
    c->m_port = port;
    m_connections.push_back(c);

    if (tls) {
        LogContextExitor find(log, "findRecentTlsSession", log.m_verbose);
        for (size_t i = 0; i < m_recentTls.size();) {
            RecentTlsSession *r = m_recentTls[i];
            if (!r || !r->isValidObject()) {
                log.logError("Found invalid RecentTlsSession object.");
                m_recentTls.erase(m_recentTls.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (!r->m_host.equalsSbNoCase(host)) {
                ++i;
                continue;
            }
            m_recentTls.erase(m_recentTls.begin() + static_cast<std::ptrdiff_t>(i));
            TlsSessionInfo *s = r->m_session;
            r->m_session = nullptr;
            delete r;
            if (s && s->isValidObject()) {
                if (log.m_verbose) {
                    log.logInfo("Returning matching recent TLS session.");
                    log.logDataSb("host", host);
                }
                c->setTlsSession(s);
                break;
            }
            log.logError("Found invalid TlsSessionInfo object.");
        }
    }

    if (log.m_verbose)
        log.logInfo("Will need to open a new connection.");
    c->m_lastUsedTick = getTickCount();
    c->incRefCount();
    c->setSessionLogFile(m_sessionLogFilename.getString());
    return c;
}

void HttpConnPool::closeConnectionForDomain(const char *domain, _clsHttpProxyClient &owner, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeConnectionForDomain");
    log.logData("domain", domain ? domain : "");
    orvane::StringBuffer proxyHost;
    uint32_t proxyPort = 80;
    owner.getHttpProxyHostPort(false, proxyHost, proxyPort, log);
    orvane::StringBuffer want(domain ? domain : "");
    for (size_t i = 0; i < m_connections.size();) {
        HttpConnectionRc *c = m_connections[i];
        if (!c) {
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!c->isValidConnection()) {
            logInvalidHttpConnection(100, log);
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Through a proxy the connection's host is still the target's, so the same test holds.
        if (c->getHost().equalsSbNoCase(want)) {
            releaseAt(i);
            return;
        }
        ++i;
    }
}

void HttpConnPool::removeAllHttpConnections(bool quickDisconnect, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "removeAllHttpConnections");
    if (log.m_verbose) {
        log.logDataBool("quickDisconnect", quickDisconnect);
        log.logDataInt("numExistingConnections", static_cast<int>(m_connections.size()));
    }
    const uint32_t start = getTickCount();
    for (size_t i = 0; i < m_connections.size();) {
        HttpConnectionRc *c = m_connections[i];
        if (!c) {
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        LogContextExitor one(log, "connection");
        if (log.m_verbose) {
            log.logBracketed("hostname", c->getHost().getString());
            log.logDataInt("port", c->getPort());
        }
        saveTlsSessionInfo(*c, log);
        quickCloseHttpConnection(*c, pm, log, quickDisconnect);
        ++i;
    }
    for (HttpConnectionRc *c : m_connections)
        c->decRefCount();
    m_connections.clear();
    if (log.m_verbose)
        log.logElapsedMs("timeToCloseAllConnections", start);
}

void HttpConnPool::removeNonConnected(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "removeNonConnected");
    for (size_t i = 0; i < m_connections.size();) {
        HttpConnectionRc *c = m_connections[i];
        if (!c) {
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (c->isClosed()) {
            saveTlsSessionInfo(*c, log);
            releaseAt(i);
            continue;
        }
        ++i;
    }
}

void HttpConnPool::saveTlsSessionInfo(HttpConnectionRc &conn, LogBase &log)
{
    LogContextExitor ctx(log, "saveTlsSessionInfo", log.m_verbose);
    TlsSessionInfo *s = conn.takeTlsSession();
    if (!s)
        return;
    RecentTlsSession *r = new RecentTlsSession();
    r->m_host.setSb(conn.getHost());
    r->m_session = s;
    if (log.m_verbose && r->m_host.length())
        log.logDataSb("host", r->m_host);
    m_recentTls.push_back(r);
    if (m_recentTls.size() > kHttpPoolMaxTlsSessions) {
        delete m_recentTls.front();
        m_recentTls.erase(m_recentTls.begin());
    }
}

void HttpConnPool::clearRecentTlsSessions()
{
    for (RecentTlsSession *r : m_recentTls)
        delete r;
    m_recentTls.clear();
}

void HttpConnPool::setMaxRecvBandwidth(uint32_t bytesPerSec)
{
    CritSecExitor lock(this);
    for (HttpConnectionRc *c : m_connections)
        if (c)
            c->setMaxRecvBandwidth(bytesPerSec);
}

void HttpConnPool::setMaxSendBandwidth(uint32_t bytesPerSec)
{
    CritSecExitor lock(this);
    for (HttpConnectionRc *c : m_connections)
        if (c)
            c->setMaxSendBandwidth(bytesPerSec);
}

void HttpConnPool::setSessionLogFilename(const char *pathUtf8)
{
    CritSecExitor lock(this);
    m_sessionLogFilename.setString(pathUtf8 ? pathUtf8 : "");
}

void HttpConnPool::getSessionLogFilename(orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    out.setSb(m_sessionLogFilename);
}

int HttpConnPool::getNumConnections()
{
    CritSecExitor lock(this);
    return static_cast<int>(m_connections.size());
}

int HttpConnPool::getNumRecentTlsSessions()
{
    CritSecExitor lock(this);
    return static_cast<int>(m_recentTls.size());
}

HttpConnectionRc *HttpConnPool::connectionAt(int index)
{
    CritSecExitor lock(this);
    if (index < 0 || static_cast<size_t>(index) >= m_connections.size())
        return nullptr;
    return m_connections[static_cast<size_t>(index)];
}
