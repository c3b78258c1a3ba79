// The per-operation parameter object every stream operation receives: the progress monitor,
// the abort check and, in the socket layer's SocketParams, the operation's results.
#pragma once

class LogBase;
class ProgressMonitor;

class _ovIoParams {
public:
    explicit _ovIoParams(ProgressMonitor *pm) : m_progressMonitor(pm) {}
    virtual ~_ovIoParams() = default;
    _ovIoParams(const _ovIoParams &) = delete;
    _ovIoParams &operator=(const _ovIoParams &) = delete;

    virtual bool isSshChannelEof() const { return false; }
    virtual bool hasAnyFailure() const { return false; }
    // With a monitor: the monitor's checkAborted. Without: consumes a set AbortCurrent request.
    virtual bool checkAbort(LogBase &log);
    virtual bool isTimedOut() const { return false; }
    virtual void setConnectionClosed() {}
    virtual void setTimedOut() {}

    ProgressMonitor *getProgressMonitor() const { return m_progressMonitor; }
    bool isSocketParams() const { return m_isSocketParams != 0; }

    ProgressMonitor *m_progressMonitor;
    // 1 only in SocketParams; the connection object refuses plain parameters.
    unsigned char m_isSocketParams = 0;
};
