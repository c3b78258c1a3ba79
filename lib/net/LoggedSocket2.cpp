// The logged connection: connect with the TLS retries, sends and reads that write the session
// log, exact-length reads through the pushback view, reads until a match, and sending a file.
#include "net/LoggedSocket2.h"

#include <algorithm>
#include <cstring>

#include "foundation/LogBase.h"
#include "net/ConnectRules.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshTransport.h"
#include "services/DataSource.h"
#include "services/FileSys.h"

namespace {

// Exact-length reads go in 4 KiB steps where a bandwidth limit is set (each step is one
// throttle charge); without one a step takes whatever has arrived, up to 1 MiB, and goes to the
// output in one write.
constexpr uint32_t kReadStep = 4096;
constexpr uint32_t kBulkReadStep = 1048576;
constexpr uint32_t kPlainTcpCloseMs = 5;
constexpr uint32_t kUntilMatchFirstReceive = 65536;

const char *markerText(SessionMarker m)
{
    switch (m) {
    case SessionMarker::Sending: return "\r\n---- Sending ----\r\n";
    case SessionMarker::Received: return "\r\n---- Received ----\r\n";
    case SessionMarker::NotConnected: return "\r\n---- Not Connected ----\r\n";
    default: return "";
    }
}

// Restores a settings field when the retry that changed it ends, whatever its outcome.
class RestoreProtocol {
public:
    RestoreProtocol(_clsTls &settings) : m_settings(settings), m_saved(settings.m_tlsProtocol) {}
    ~RestoreProtocol() { m_settings.m_tlsProtocol = m_saved; }
    RestoreProtocol(const RestoreProtocol &) = delete;
    RestoreProtocol &operator=(const RestoreProtocol &) = delete;

private:
    _clsTls &m_settings;
    uint32_t m_saved;
};

}  // namespace

LoggedSocket2::~LoggedSocket2()
{
    flushSecretMasker();
    release();
    m_memoryLog.clearAndFree();
}

void LoggedSocket2::setFileSessionLog(bool on, const char *pathUtf8)
{
    m_fileLogOn = on;
    m_fileLogPath.setFromUtf8(pathUtf8 ? pathUtf8 : "");
}

void LoggedSocket2::release()
{
    if (m_conn) {
        m_conn->decRefCount();
        m_conn = nullptr;
    }
}

// ---------------------------------------------------------------- session log

void LoggedSocket2::setSessionLogSecrets(const std::vector<const char *> &secrets)
{
    flushSecretMasker();
    m_secretMasker.setSecrets(secrets);
}

void LoggedSocket2::appendToLogs(const unsigned char *data, uint32_t n)
{
    if (m_secretMasker.empty() || (!m_memoryLogOn && !m_fileLogOn)) {
        writeLogs(data, n);
        return;
    }
    DataBuffer masked;
    masked.m_secure = 1;
    m_secretMasker.maskInto(data, n, masked);
    writeLogs(masked.getData(), masked.getSize());
}

void LoggedSocket2::flushSecretMasker()
{
    DataBuffer rest;
    rest.m_secure = 1;
    m_secretMasker.flush(rest);
    writeLogs(rest.getData(), rest.getSize());
}

void LoggedSocket2::writeLogs(const unsigned char *data, uint32_t n)
{
    if (n == 0)
        return;
    if (m_memoryLogOn)
        m_memoryLog.append(data, n);
    if (m_fileLogOn) {
        LogNull quiet;  // a failing session-log file is not reported
        appendBytesToFile(m_fileLogPath, data, n, quiet);
    }
}

void LoggedSocket2::logMarker(SessionMarker direction)
{
    if (direction != m_lastMarker) {
        // No secret runs across a change of direction: what was held back is decided now.
        flushSecretMasker();
        const char *text = markerText(direction);
        writeLogs(reinterpret_cast<const unsigned char *>(text), static_cast<uint32_t>(std::strlen(text)));
    }
    m_lastMarker = direction;
}

void LoggedSocket2::logSent(const unsigned char *data, uint32_t n)
{
    if (!m_memoryLogOn && !m_fileLogOn)
        return;
    DataBuffer masked;
    m_sentMasker.maskInto(data, n, masked);
    appendToLogs(masked.getData(), masked.getSize());
}

void LoggedSocket2::logReceived(const unsigned char *data, uint32_t n) { appendToLogs(data, n); }

void LoggedSocket2::dropDeadConnection()
{
    release();
    logMarker(SessionMarker::NotConnected);
}

// ---------------------------------------------------------------- connecting

bool LoggedSocket2::connectOnce(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                                uint32_t waitLimitMs, SocketParams &params, LogBase &log)
{
    release();
    Socket2 *s = Socket2::createNewSocket2();
    if (s == nullptr)
        return false;
    s->incRefCount();
    m_conn = s;
    m_sentMasker.reset();
    // Through the settings' tunnel the connect opens a direct-tcpip channel to host:port; the
    // connection takes a reference of its own, the settings keep theirs for the next connect.
    if (SshTransport *tunnel = settings.sshTunnel()) {
        tunnel->incRefCount();
        s->setSshTunnel(tunnel, -1);
    }
    if (s->socket2Connect(host, port, tls, settings, waitLimitMs, params, log))
        return true;
    release();
    return false;
}

bool LoggedSocket2::connect(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings,
                            uint32_t waitLimitMs, SocketParams &params, LogBase &log)
{
    if (connectOnce(host, port, tls, settings, waitLimitMs, params, log))
        return true;
    // A peer on the path can force these failure codes, so the retry's version holds for this
    // connect only and never lies outside what the caller's settings allow.
    uint32_t retryProtocol = 0;
    if (!tls || !chooseTlsRetryProtocol(params.m_connectFailReason, settings.m_tlsProtocol, retryProtocol))
        return false;
    log.logDataUint32("retryTlsProtocol", retryProtocol);
    RestoreProtocol restore(settings);
    settings.m_tlsProtocol = retryProtocol;
    return connectOnce(host, port, tls, settings, waitLimitMs, params, log);
}

void LoggedSocket2::closeSocket(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, LogBase &log,
                                ProgressMonitor *pm, bool abortive)
{
    if (!m_conn)
        return;
    if (m_conn->transportKind() == static_cast<int32_t>(TransportKind::Tcp))
        maxWaitMs = kPlainTcpCloseMs;
    m_conn->sockClose(forceShutdown, sendCloseNotify, maxWaitMs, log, pm, abortive);
    release();
    flushSecretMasker();
}

bool LoggedSocket2::isConnectedWritable(SocketParams &params, LogBase &log)
{
    if (!m_conn || !m_conn->isSock2Connected(true, log))
        return false;
    OrvaneSocket *raw = m_conn->getUnderlyingSocket();
    return raw && raw->waitWriteable(0, true, false, params, log);
}

// ---------------------------------------------------------------- sending

bool LoggedSocket2::sendBytes(const unsigned char *data, uint32_t count, uint32_t chunkSize, uint32_t waitMs,
                              _clsTls &settings, LogBase &log, SocketParams &params)
{
    if (count == 0)
        return true;
    if (!m_conn)
        return false;
    m_conn->setMaxSendBandwidth(settings.m_maxSendBandwidth);
    if (m_conn->sendBytesReportPartial(data, count, chunkSize, waitMs, log, params)) {
        logMarker(SessionMarker::Sending);
        logSent(data, count);
        return true;
    }
    if (!m_conn->isSock2Connected(true, log))
        dropDeadConnection();
    return false;
}

bool LoggedSocket2::outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log)
{
    if (n == 0)
        return true;
    if (!m_conn)
        return false;
    logMarker(SessionMarker::Sending);
    logSent(data, n);
    return m_conn->writeBytes(data, n, params, log);
}

bool LoggedSocket2::sendFile(const char *pathUtf8, int64_t startOffset, int64_t byteCount, uint32_t, uint32_t waitMs,
                             bool countAsProgress, _clsTls &settings, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "sendFile");
    log.logData("filePath", pathUtf8 ? pathUtf8 : "");
    if (!m_conn) {
        log.logError("no socket connection.");
        return false;
    }
    m_conn->setMaxSendBandwidth(settings.m_maxSendBandwidth);
    _ovFileDataSource src;
    if (!src.openDataSourceFileUtf8(pathUtf8, log))
        return false;
    if (startOffset != 0 && !src.seekAbsolute(startOffset, log))
        return false;
    src.m_consumeMode = countAsProgress;
    SocketParams params(pm);
    _ovOutput &out = *m_conn;
    if (byteCount != 0)
        return src.copyNToOutputPM(out, byteCount, params, waitMs, log);
    uint64_t copied = 0;
    return src.copyToOutput(out, copied, params, waitMs, log);
}

// ---------------------------------------------------------------- receiving

bool LoggedSocket2::readNToOutput(int64_t count, _ovOutput &out, bool discard, bool closeEndsRead, uint32_t waitMs,
                                  SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (count <= 0)
        return true;
    logMarker(SessionMarker::Received);

    if (m_conn) {
        DataBufferView *view = m_conn->rumGetBuffer();
        const uint32_t held = view->getViewSize();
        if (held != 0) {
            const uint32_t g = static_cast<uint32_t>(std::min<int64_t>(held, count));
            // The view's bytes were logged when they were received.
            if (!discard) {
                if (!out.writeBytes(view->getViewData(), g, params, log)) {
                    log.logError("Failed to send bytes to the output.");
                    return false;
                }
            }
            if (g == count) {
                view->addToViewIdx(g);
                return true;
            }
            view->clear();
            count -= g;
        }
    }

    DataBuffer work;
    bool lost = false;
    for (;;) {
        if (!m_conn)
            return false;
        const bool bulk = !m_conn->hasRecvLimit();
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(count, bulk ? kBulkReadStep : kReadStep));
        const bool received = m_conn->receiveAtLeastNBytes(work, bulk ? 1 : want, want, waitMs, params, log);
        if (!received) {
            params.logSocketResults("readNToOutput", log);
            if (!m_conn->isSock2Connected(true, log)) {
                dropDeadConnection();
                lost = true;
            } else if (params.m_fatalError) {
                log.logError("Received fatal socket error.  Closing the connection.");
                dropDeadConnection();
                lost = true;
            }
            if (params.m_aborted)
                return false;
        }
        const uint32_t n = work.getSize();
        if (n < count) {
            const bool wrote = discard || out.writeDb(work, params, log);
            logReceived(work.getData(), n);
            count -= n;
            work.clear();
            if (!wrote) {
                log.logError("Failed to send received bytes to the output.");
                return false;
            }
            if (closeEndsRead && lost)
                return true;
            if (!received)
                return false;
            continue;
        }
        const uint32_t c = static_cast<uint32_t>(count);
        const bool wrote = discard || out.writeBytes(work.getData(), c, params, log);
        logReceived(work.getData(), c);
        if (n > c && m_conn)
            m_conn->pushBackBytes(work.getData() + c, n - c);
        if (!wrote) {
            log.logError("Failed to send received bytes to the output. (2)");
            return false;
        }
        return true;
    }
}

bool LoggedSocket2::readNBytes(uint32_t count, DataBuffer &dest, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    OutputDataBuffer out(&dest);
    return readNToOutput(count, out, false, false, waitMs, params, log);
}

bool LoggedSocket2::readUntilMatch(const char *match1, const char *match2, DataBuffer &dest, uint32_t waitMs,
                                   SocketParams &params, LogBase &log)
{
    if (match1 == nullptr || *match1 == 0)
        return false;
    dest.clear();
    if (!m_conn)
        return false;
    logMarker(SessionMarker::Received);
    params.initFlags();
    bool eof = false;
    const bool ok = rumReceiveUntilMatchDb(
        reinterpret_cast<const unsigned char *>(match1), static_cast<uint32_t>(std::strlen(match1)),
        reinterpret_cast<const unsigned char *>(match2), match2 ? static_cast<uint32_t>(std::strlen(match2)) : 0, dest,
        kUntilMatchFirstReceive, waitMs, ReadUntilMatchSrc::kModeEndOfStreamFails, eof, params, log);
    if (params.m_connectionClosed)
        logMarker(SessionMarker::NotConnected);
    return ok;
}

DataBufferView *LoggedSocket2::getReadAheadBuffer() { return m_conn ? m_conn->rumGetBuffer() : nullptr; }

bool LoggedSocket2::isConnected(LogBase &log) { return m_conn && m_conn->rumIsConnected(log); }

bool LoggedSocket2::receiveMore(DataBuffer &out, uint32_t maxBytes, uint32_t timeoutMs, bool &eof, SocketParams &params,
                                LogBase &log)
{
    eof = false;
    if (!m_conn)
        return false;
    const unsigned char savedLogTimeouts = params.m_logTimeouts;
    params.m_logTimeouts = 0;
    const uint32_t before = out.getSize();
    const bool ok = m_conn->rumReceiveBytes(out, maxBytes, timeoutMs, eof, params, log);
    params.m_logTimeouts = savedLogTimeouts;
    if (!ok)
        return false;
    logReceived(out.getData() + before, out.getSize() - before);
    return true;
}

// ---------------------------------------------------------------- forwarders

bool LoggedSocket2::setKeepAlive(bool on) { return m_conn ? m_conn->setKeepAlive(on) : true; }

bool LoggedSocket2::setTcpNoDelay(bool on, LogBase &log)
{
    if (m_conn)
        m_conn->setTcpNoDelay(on, log);
    return true;
}

void LoggedSocket2::beginPerformanceChunk(bool receive, LogBase &log)
{
    if (m_conn)
        m_conn->beginPerformanceChunk(receive, log);
}

void LoggedSocket2::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    if (m_conn)
        m_conn->endPerformanceChunk(receive, pm, log);
}

bool LoggedSocket2::getSslSessionInfo(void *sessionInfo) { return m_conn && m_conn->getSslSessionInfo(sessionInfo); }

void LoggedSocket2::logSocketOptions(LogBase &log)
{
    if (m_conn)
        m_conn->logSocketOptions(log);
}

void LoggedSocket2::setPerfMonEnabled(bool on)
{
    if (m_conn)
        m_conn->setPerfMonEnabled(on);
}

void LoggedSocket2::setMaxWaitMs(uint32_t ms)
{
    if (m_conn)
        m_conn->setMaxWaitMs(ms);
}

void LoggedSocket2::setSoRcvBuf(uint32_t size, LogBase &log)
{
    if (m_conn)
        m_conn->setSoRcvBuf(size, log);
}

void LoggedSocket2::setSoSndBuf(uint32_t size, LogBase &log)
{
    if (m_conn)
        m_conn->setSoSndBuf(size, log);
}
