// The connection a pooled HTTP connection holds: a fresh Socket2 per connect (with the TLS
// retries), a session log of every byte sent and received with direction markers (credentials
// masked), exact-length reads that use the pushback view first, and reads until a match.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "net/SessionLogMask.h"
#include "net/SocketParams.h"
#include "services/Output.h"
#include "services/ReadUntilMatch.h"

class Socket2;
class _clsTls;

enum class SessionMarker : int32_t { None = 0, Sending = 1, Received = 2, NotConnected = 3 };

class LoggedSocket2 : public _ovOutput, public ReadUntilMatchSrc {
public:
    LoggedSocket2() = default;
    ~LoggedSocket2() override;

    // ---- Session log (switched by the owner) ----
    void setMemorySessionLog(bool on) { m_memoryLogOn = on; }
    void setFileSessionLog(bool on, const char *pathUtf8);
    const DataBuffer &memorySessionLog() const { return m_memoryLog; }
    void clearMemorySessionLog() { m_memoryLog.clear(); }
    // Texts the owner knows to be secrets (password, token, proxy password): masked wherever
    // they appear in the session log, bodies included. Replaces the earlier list.
    void setSessionLogSecrets(const std::vector<const char *> &secrets);

    // ---- Connecting and closing ----
    bool connect(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings, uint32_t waitLimitMs,
                 SocketParams &params, LogBase &log);
    void closeSocket(bool forceShutdown, bool sendCloseNotify, uint32_t maxWaitMs, LogBase &log, ProgressMonitor *pm,
                     bool abortive);
    bool hasConnection() const { return m_conn != nullptr; }
    bool isConnectedWritable(SocketParams &params, LogBase &log);

    // ---- Sending ----
    bool sendBytes(const unsigned char *data, uint32_t count, uint32_t chunkSize, uint32_t waitMs, _clsTls &settings,
                   LogBase &log, SocketParams &params);
    // _ovOutput: logged first, then sent (writeBytes of the output base lands here).
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log) override;
    bool sendFile(const char *pathUtf8, int64_t startOffset, int64_t byteCount, uint32_t chunkSize, uint32_t waitMs,
                  bool countAsProgress, _clsTls &settings, LogBase &log, ProgressMonitor *pm);

    // ---- Receiving ----
    bool readNToOutput(int64_t count, _ovOutput &out, bool discard, bool closeEndsRead, uint32_t waitMs,
                       SocketParams &params, LogBase &log);
    bool readNBytes(uint32_t count, DataBuffer &dest, uint32_t waitMs, SocketParams &params, LogBase &log);
    bool readUntilMatch(const char *match1, const char *match2, DataBuffer &dest, uint32_t waitMs, SocketParams &params,
                        LogBase &log);

    // ReadUntilMatchSrc
    DataBufferView *getReadAheadBuffer() override;
    bool receiveMore(DataBuffer &out, uint32_t maxBytes, uint32_t timeoutMs, bool &endOfStream, SocketParams &params,
                     LogBase &log) override;
    bool isConnected(LogBase &log) override;

    // ---- Forwarders (nothing without a connection) ----
    bool setKeepAlive(bool on);
    bool setTcpNoDelay(bool on, LogBase &log);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);
    bool getSslSessionInfo(void *sessionInfo);
    void logSocketOptions(LogBase &log);
    void setPerfMonEnabled(bool on);
    void setMaxWaitMs(uint32_t ms);
    void setSoRcvBuf(uint32_t size, LogBase &log);
    void setSoSndBuf(uint32_t size, LogBase &log);

    // The current connection (null when none); the caller must not keep it past a connect.
    Socket2 *connection() { return m_conn; }

private:
    bool connectOnce(const orvane::StringBuffer &host, uint32_t port, bool tls, _clsTls &settings, uint32_t waitLimitMs,
                     SocketParams &params, LogBase &log);
    void release();
    // Releases a connection found dead and writes the not-connected marker.
    void dropDeadConnection();
    void logMarker(SessionMarker direction);
    void logSent(const unsigned char *data, uint32_t n);
    void logReceived(const unsigned char *data, uint32_t n);
    void appendToLogs(const unsigned char *data, uint32_t n);
    // Writes bytes to the logs as they are.
    void writeLogs(const unsigned char *data, uint32_t n);
    // Writes what the secret masker still holds back.
    void flushSecretMasker();

    Socket2 *m_conn = nullptr;  // one reference
    SessionMarker m_lastMarker = SessionMarker::None;
    bool m_fileLogOn = false;
    XString m_fileLogPath;
    bool m_memoryLogOn = false;
    DataBuffer m_memoryLog;
    SessionLogMasker m_sentMasker;
    SessionSecretMasker m_secretMasker;
};
