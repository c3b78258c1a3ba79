// OrvaneSocket: receive (a chunk, an exact count, byte-wise line readers), the send loop with
// throttling, bulk pacing and read-while-sending, and the sliced waits with their abort checks.
#include <algorithm>
#include <new>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {

constexpr uint32_t kRecvThrottleCharge = 4096;
constexpr int64_t kPacingStart = 65536;
constexpr int64_t kEarlyPacingEnd = 262144;
constexpr uint64_t kEarlyPacingBytesPerMs = 2048;
constexpr uint64_t kBulkMeasureMinBytesPerMs = 128;
constexpr int64_t kBulkMinRate = 10485760;
constexpr uint32_t kBulkAdjustMs = 5000;
constexpr uint32_t kMinWriteSliceMs = 50;

// Holds a busy flag taken with an atomic exchange; releases it on every exit path.
class BusyHold {
public:
    explicit BusyHold(std::atomic<bool> &flag) : m_flag(flag), m_taken(!flag.exchange(true)) {}
    ~BusyHold()
    {
        if (m_taken)
            m_flag.store(false);
    }
    BusyHold(const BusyHold &) = delete;
    BusyHold &operator=(const BusyHold &) = delete;
    bool taken() const { return m_taken; }

private:
    std::atomic<bool> &m_flag;
    bool m_taken;
};

const char *kClosingError = "Another thread is closing this socket.";

}  // namespace

// ---------------------------------------------------------------- ovFdSet and ovSelect

ovFdSet::~ovFdSet()
{
    clearTag(m_guard1);
    clearTag(m_guard2);
}

void ovFdSet::add(PlatformSocket s)
{
    if (m_count >= kMax || contains(s))
        return;
    m_sockets[m_count++] = s;
}

bool ovFdSet::contains(PlatformSocket s) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_sockets[i] == s)
            return true;
    return false;
}

int ovSelect(ovFdSet *readSet, ovFdSet *writeSet, ovFdSet *exceptSet, uint32_t timeoutMs)
{
    ovFdSet *sets[3] = {readSet, writeSet, exceptSet};
    uint32_t capacity = 0;
    for (ovFdSet *set : sets)
        capacity += set ? set->m_count : 0;
    // The usual wait has one socket: no allocation then.
    PlatformPollEntry small[4];
    std::vector<PlatformPollEntry> large;
    PlatformPollEntry *entries = small;
    if (capacity > 4) {
        try {
            large.resize(capacity);
        } catch (const std::bad_alloc &) {
            socketApi().setLastError(sockErrNum(SockErr::NoBufs));
            return -1;
        }
        entries = large.data();
    }
    uint32_t n = 0;
    auto entryFor = [&](PlatformSocket s) -> PlatformPollEntry * {
        for (uint32_t i = 0; i < n; ++i)
            if (entries[i].socket == s)
                return &entries[i];
        if (n == capacity)
            return nullptr;
        entries[n] = PlatformPollEntry();
        entries[n].socket = s;
        return &entries[n++];
    };
    for (int k = 0; k < 3; ++k) {
        if (!sets[k])
            continue;
        for (uint32_t i = 0; i < sets[k]->m_count; ++i) {
            PlatformPollEntry *e = entryFor(sets[k]->m_sockets[i]);
            if (!e) {
                socketApi().setLastError(sockErrNum(SockErr::Invalid));
                return -1;
            }
            (k == 0 ? e->wantRead : k == 1 ? e->wantWrite : e->wantExcept) = true;
        }
    }
    const int rc = socketApi().poll(entries, n, timeoutMs);
    if (rc < 0)
        return -1;
    int ready = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k])
            continue;
        sets[k]->keepIf([&](uint32_t i) {
            const PlatformPollEntry *e = entryFor(sets[k]->m_sockets[i]);
            return e && (k == 0 ? e->readable : k == 1 ? e->writable : e->excepted);
        });
        ready += static_cast<int>(sets[k]->m_count);
    }
    return ready;
}

// ---------------------------------------------------------------- receiving

bool OrvaneSocket::recvAttempt(unsigned char *buf, uint32_t want, uint32_t &got, bool noWait, uint32_t timeoutMs,
                               SocketParams &params, LogBase &log)
{
    got = 0;
    params.initFlags();
    if (m_socket.load() == kInvalidSocket) {
        log.logError("This socket is not connected");
        params.m_fatalError = 1;
        m_connected = false;
        return false;
    }
    BusyHold busy(m_recvBusy);
    if (!busy.taken()) {
        log.logError("Another thread is already receiving on this socket.");
        return false;
    }
    if (m_closing) {
        log.logError(kClosingError);
        return false;
    }
    ProgressMonitor *pm = params.m_progressMonitor;
    if (m_recvThrottle.throttle(kRecvThrottleCharge, pm, log)) {
        params.m_aborted = 1;
        log.logError("Aborted by application while download throttling (2)");
        return false;
    }
    if (m_closing) {
        log.logError(kClosingError);
        return false;
    }
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket) {
        log.logError("The socket is already closed.  Cannot recv.");
        return false;
    }
    SocketApi &api = socketApi();
    const uint32_t ask = std::min(want, kMaxRecvPerCall);
    bool waitedOnce = false;
    for (;;) {
        const int n = api.recv(s, buf, ask, false);
        if (n > 0) {
            m_recvThrottle.adjustBytes(static_cast<int64_t>(n) - kRecvThrottleCharge);
            if (m_rateMonitoring)
                m_recvPerf.updatePerformance32(static_cast<uint32_t>(n), pm, log);
            if (m_countRecvsAsProgress && pm)
                pm->consumeProgressNoHeartbeat(n, log);
            got = static_cast<uint32_t>(n);
            return true;
        }
        if (n == 0) {
            if (log.m_verbose)
                log.logDataUint32("maxToReceive", ask);
            log.logError("Connection closed by peer.");
            passiveClose(log);
            params.m_connectionClosed = 1;
            return false;
        }
        const uint32_t err = api.lastError();
        if (err != sockErrNum(SockErr::WouldBlock)) {
            logSocketError(err, &params, log);
            log.logDataUint32("maxToReceive", ask);
            log.logError("Failed to receive data on the TCP socket");
            params.m_fatalError = 1;
            m_connected = false;
            return false;
        }
        if (noWait || timeoutMs == kNoWaitTimeoutMs || waitedOnce) {
            params.m_timedOut = 1;
            return false;
        }
        if (params.checkAbortAndHeartbeat(log)) {
            params.m_aborted = 1;  // so the caller can tell the stop from a failure
            return false;
        }
        if (!waitReadableSocket(s, timeoutMs, params, log)) {
            if (params.m_aborted)
                log.logError("Socket recv aborted by application");
            else if (!params.m_timedOut)
                log.logError("Socket recv failed.");
            return false;
        }
        waitedOnce = true;
    }
}

bool OrvaneSocket::receiveSome(unsigned char *buf, uint32_t &count, bool noWait, uint32_t timeoutMs,
                               SocketParams &params, LogBase &log)
{
    if (count == 0)
        return true;
    uint32_t got = 0;
    const bool ok = recvAttempt(buf, count, got, noWait, timeoutMs, params, log);
    count = got;
    return ok;
}

bool OrvaneSocket::recvToBuffer(unsigned char *buf, uint32_t &count, bool noWaitFirst, uint32_t timeoutMs,
                                SocketParams &params, LogBase &log)
{
    const uint32_t total = count;
    uint32_t received = 0;
    bool first = true;
    while (received < total) {
        uint32_t got = 0;
        const bool ok =
            recvAttempt(buf + received, total - received, got, first && noWaitFirst, timeoutMs, params, log);
        first = false;
        received += got;
        if (!ok) {
            count = received;
            return false;
        }
    }
    count = received;
    return true;
}

bool OrvaneSocket::receiveN(unsigned char *buf, uint32_t count, uint32_t timeoutMs, SocketParams &params, LogBase &log,
                            uint32_t &received)
{
    uint32_t n = count;
    const bool ok = recvToBuffer(buf, n, false, timeoutMs, params, log);
    received = n;
    return ok;
}

bool OrvaneSocket::receiveLine(DataBuffer &out, uint32_t timeoutMs, LogBase &log, SocketParams &params, bool blankLine,
                               uint32_t maxBytes)
{
    if (m_closing) {
        log.logError(kClosingError);
        return false;
    }
    ProgressMonitor *pm = params.m_progressMonitor;
    uint32_t counter = 0;
    for (uint32_t taken = 0;; ++taken) {
        if (pm && pm->abortCheck(log))
            return false;
        // A peer that never ends its line would otherwise grow the buffer without bound.
        if (taken >= maxBytes) {
            log.logError("Received line exceeds the maximum length.");
            log.logDataUint32("maxBytes", maxBytes);
            return false;
        }
        unsigned char b = 0;
        uint32_t got = 0;
        if (!recvAttempt(&b, 1, got, false, timeoutMs, params, log))
            return false;
        out.appendByte(b);
        if (b == '\n') {
            if (counter == 0)
                return true;
            counter = 0;
        } else if (b == '\r') {
            if (!blankLine)
                counter = 0;
        } else {
            ++counter;
        }
    }
}

bool OrvaneSocket::receiveUntilBlankLine(DataBuffer &out, uint32_t timeoutMs, LogBase &log, SocketParams &params,
                                         uint32_t maxBytes)
{
    return receiveLine(out, timeoutMs, log, params, true, maxBytes);
}

bool OrvaneSocket::receiveUntilCrlf(DataBuffer &out, uint32_t timeoutMs, LogBase &log, SocketParams &params,
                                    uint32_t maxBytes)
{
    return receiveLine(out, timeoutMs, log, params, false, maxBytes);
}

// ---------------------------------------------------------------- sending

void OrvaneSocket::setBulkSendBehavior(bool on, bool earlyPacing)
{
    if (on == m_bulk.m_enabled)
        return;
    if (on)
        m_bulk.m_bytesSent = 0;
    m_bulk.m_enabled = on;
    m_bulk.m_earlyPacing = earlyPacing;
}

void OrvaneSocket::bulkPaceBeforeSend(uint32_t chunk, ProgressMonitor *pm, LogBase &log, bool &aborted)
{
    aborted = false;
    _ovSockBulkSendBehavior &b = m_bulk;
    if (b.m_bytesSent == 0)
        b.m_startTick = getTickCount();
    if (b.m_bytesSent <= kPacingStart)
        return;
    if (b.m_bytesSent <= kEarlyPacingEnd && b.m_wouldBlockCount == 0 && b.m_earlyPacing) {
        const uint32_t now = getTickCount();
        if (now < b.m_startTick || b.m_startTick == 0) {
            b.m_enabled = false;  // the clock wrapped: pacing is off for good
            return;
        }
        for (;;) {
            const uint32_t t = getTickCount();
            if (t < b.m_startTick)
                break;
            const uint32_t elapsed = t - b.m_startTick;
            if (elapsed != 0 && static_cast<uint64_t>(b.m_bytesSent) / elapsed <= kEarlyPacingBytesPerMs)
                break;
            sleepMs(1);
        }
        return;
    }
    if (b.m_bulkThrottle.rate() == 0)
        return;
    const uint32_t now = getTickCount();
    if (b.m_adjustTick == 0 || now < b.m_adjustTick)
        b.m_adjustTick = now;
    if (now - b.m_adjustTick >= kBulkAdjustMs) {
        b.m_bulkThrottle.setRate(std::max<int64_t>(b.m_bulkThrottle.rate() * 60 / 59, kBulkMinRate));
        b.m_adjustTick = now;
    }
    if (b.m_bulkThrottle.throttle(chunk, pm, log))
        aborted = true;
}

void OrvaneSocket::bulkOnWouldBlock()
{
    _ovSockBulkSendBehavior &b = m_bulk;
    ++b.m_wouldBlockCount;
    if (b.m_bytesSent < kPacingStart)
        return;
    const uint32_t now = getTickCount();
    if (now < b.m_startTick || b.m_startTick == 0) {
        b.m_enabled = false;
        return;
    }
    const uint32_t elapsed = now - b.m_startTick;
    if (elapsed == 0)
        return;
    const uint64_t perMs = static_cast<uint64_t>(b.m_bytesSent) / elapsed;
    if (perMs > kBulkMeasureMinBytesPerMs) {
        b.m_bulkThrottle.setRate(std::max<int64_t>(static_cast<int64_t>(perMs * 972), kBulkMinRate));
        b.m_adjustTick = now;
    }
}

bool OrvaneSocket::readWhileSending(uint32_t chunkSize, uint32_t timeoutMs, SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (params.checkAbortAndHeartbeat(log)) {
        params.m_aborted = 1;
        log.logError("Wait for data on socket aborted by app");
        return true;
    }
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket) {
        log.logError("Cannot wait for socket data: not connected (invalid socket)");
        params.m_fatalError = 1;
        return true;
    }
    ovFdSet readable;
    readable.add(s);
    if (ovSelect(&readable, nullptr, nullptr, 0) <= 0) {
        params.m_timedOut = 1;
        return true;
    }
    unsigned char *buf = new (std::nothrow) unsigned char[chunkSize];
    if (!buf) {
        log.logError("Unable to allocate memory for reading the socket.");
        log.logDataUint32("bufSize", chunkSize);
        if (params.hasNonTimeoutError()) {
            log.logError("Failed to receive TCP data while sending.");
            return false;
        }
        return true;
    }
    uint32_t n = chunkSize;
    const bool ok = receiveSome(buf, n, false, timeoutMs, params, log);
    if (!ok && params.hasNonTimeoutError()) {
        delete[] buf;
        log.logError("Failed to receive TCP data while sending.");
        return false;
    }
    bool abort = false;
    if (ok && n > 0) {
        params.m_dataReceiver->onDataWhileSending(buf, n, abort, params, log);
        if (abort)
            log.logError("Aborting the TLS send..");
    }
    delete[] buf;
    return !abort;
}

bool OrvaneSocket::sendData(const unsigned char *data, uint32_t len, uint32_t chunkSize, bool capChunks, bool poll,
                            uint32_t timeoutMs, uint32_t &sent, LogBase &log, SocketParams &params)
{
    params.initFlags();
    sent = 0;
    if (m_socket.load() == kInvalidSocket) {
        log.logError("No socket exists for sending.");
        return false;
    }
    BusyHold busy(m_sendBusy);
    if (!busy.taken()) {
        log.logError("Another thread is already sending on this socket.");
        return false;
    }
    if (m_closing) {
        log.logError(kClosingError);
        return false;
    }
    const uint32_t timeout = timeoutMs ? timeoutMs : (poll ? 0 : kDefaultSendTimeoutMs);
    uint32_t chunk = chunkSize == 0 ? kDefaultSendChunk : std::max(chunkSize, kMinSendChunk);
    if (capChunks)
        chunk = std::min(chunk, kDefaultSendChunk);
    if (len == 0)
        return true;

    ProgressMonitor *pm = params.m_progressMonitor;
    SocketApi &api = socketApi();
    uint32_t pos = 0;
    while (pos < len) {
        const uint32_t n = std::min(len - pos, chunk);
        if (pm && pm->abortCheck(log)) {
            params.m_aborted = 1;
            log.logError("Socket SendBytes2 aborted by application. (1a)");
            return false;
        }
        if (m_sendThrottle.throttle(n, pm, log)) {
            params.m_aborted = 1;
            log.logError("Aborted by application while upload throttling (1b)");
            return false;
        }
        if (m_closing) {
            log.logError(kClosingError);
            return false;
        }
        if (params.m_dataReceiver && params.m_transportKind == static_cast<uint32_t>(TransportKind::Tcp) &&
            !readWhileSending(chunk, timeout, params, log))
            return false;
        if (m_bulk.m_enabled) {
            bool aborted = false;
            bulkPaceBeforeSend(n, pm, log, aborted);
            if (aborted) {
                params.m_aborted = 1;
                log.logError("Aborted by application while upload throttling (1c)");
                return false;
            }
        }

        int r;
        for (;;) {
            const PlatformSocket s = m_socket.load();
            r = s == kInvalidSocket ? -1 : api.send(s, data + pos, n);
            if (s == kInvalidSocket)
                api.setLastError(sockErrNum(SockErr::NotSocket));
            if (r > 0)
                break;
            if (r == 0) {
                sleepMs(1);
                continue;
            }
            const uint32_t err = api.lastError();
            if (err != sockErrNum(SockErr::WouldBlock)) {
                log.logError("Error sending on socket (1)");
                logSocketError(err, &params, log);
                log.logDataUint32("send_size", n);
                closeSocket();
                return false;
            }
            if (poll) {
                params.m_wouldBlockOnPoll = 1;
                return false;
            }
            if (m_bulk.m_enabled)
                bulkOnWouldBlock();
            if (!waitWriteable(timeout, false, false, params, log)) {
                if (params.m_aborted) {
                    log.logError("Socket send aborted by application");
                } else if (params.m_timedOut) {
                    log.logDataUint32("idleTimeoutMs_wf", timeout);
                    log.logError("Socket send idle timeout");
                } else {
                    log.logError("Socket send failed.");
                }
                return false;
            }
        }
        const uint32_t done = static_cast<uint32_t>(r);
        if (m_rateMonitoring)
            m_sendPerf.updatePerformance32(done, pm, log);
        sent += done;
        if (m_countSendsAsProgress && pm && pm->consumeProgress(done, log)) {
            params.m_aborted = 1;
            log.logError("Socket send aborted by application");
            return false;
        }
        pos += done;
        if (m_bulk.m_enabled)
            m_bulk.m_bytesSent += done;
    }
    return true;
}

bool OrvaneSocket::sendBytes(const DataBuffer &db, uint32_t chunkSize, bool capChunks, bool poll, uint32_t timeoutMs,
                             uint32_t &sent, LogBase &log, SocketParams &params)
{
    sent = 0;
    if (db.getSize() == 0)
        return false;
    return sendData(db.getData(), db.getSize(), chunkSize, capChunks, poll, timeoutMs, sent, log, params);
}

bool OrvaneSocket::sendSb(const orvane::StringBuffer &sb, uint32_t chunkSize, bool poll, uint32_t timeoutMs,
                          LogBase &log, SocketParams &params)
{
    uint32_t sent = 0;
    return sendData(reinterpret_cast<const unsigned char *>(sb.getString()), sb.length(), chunkSize, true, poll,
                    timeoutMs, sent, log, params);
}

// ---------------------------------------------------------------- waits

bool waitReadableSocket(PlatformSocket s, uint32_t timeoutMs, SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (s == kInvalidSocket) {
        log.logError("Invalid socket.");
        params.m_fatalError = 1;
        return false;
    }
    const uint32_t total = timeoutMs == 0 ? kDefaultRecvTimeoutMs : (timeoutMs == kNoWaitTimeoutMs ? 1 : timeoutMs);
    const uint32_t slice = readableWaitSliceMs(params);
    uint32_t waited = 0;
    bool first = true;
    for (;;) {
        uint32_t thisSlice = std::min(total - waited, slice);
        if (first) {
            thisSlice = std::max<uint32_t>(thisSlice / 2, 1);
            first = false;
        }
        thisSlice = std::min(thisSlice, total);
        ovFdSet readable;
        readable.add(s);
        const int rc = ovSelect(&readable, nullptr, nullptr, thisSlice);
        if (rc < 0) {
            LogContextExitor ctx(log, "waitReadableSocket");
            return false;
        }
        if (rc > 0)
            return true;
        if (timeoutMs == kNoWaitTimeoutMs)
            break;
        waited += thisSlice;
        if (waited + 1 >= total)
            break;
        if (params.checkAbortAndHeartbeat(log)) {
            params.m_aborted = 1;
            log.logError("socket operation aborted by application");
            return false;
        }
        if (waited >= total)
            break;
    }
    params.m_timedOut = 1;
    return false;
}

bool OrvaneSocket::waitWriteable(uint32_t timeoutMs, bool poll, bool forConnect, SocketParams &params, LogBase &log)
{
    params.initFlags();
    const uint32_t total = poll ? 1 : (timeoutMs ? timeoutMs : kDefaultSendTimeoutMs);
    ProgressMonitor *pm = params.m_progressMonitor;
    if (pm && pm->m_heartbeatMs == 0 && params.isAsyncCall())
        pm->m_heartbeatMs = 66;
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket) {
        log.logError("invalid socket, not ready for writing.");
        params.m_fatalError = 1;
        return false;
    }
    const uint32_t slice = std::max(pm ? pm->m_heartbeatMs : 0, kMinWriteSliceMs);
    auto logWaitState = [&](uint32_t wait) {
        log.logDataInt("socketNum", s);
        log.logDataUint32("timeoutMs", wait);
        log.logDataBool("bPoll", poll);
        log.logDataBool("bForConnect", forConnect);
    };
    uint32_t waited = 0;
    for (;;) {
        const uint32_t wait = poll ? 0 : std::min(slice, total - waited);
        ovFdSet writable;
        writable.add(s);
        ovFdSet failed;
        if (forConnect)
            failed.add(s);
        const int rc = ovSelect(nullptr, &writable, forConnect ? &failed : nullptr, wait);
        if (rc < 0) {
            logLastSocketError(nullptr, log);
            log.logDataInt("nfds", 1);
            logWaitState(wait);
            log.logError("Socket select for writeable returned an error;");
            return true;  // the caller's next socket call meets the fault
        }
        if (rc > 0) {
            if (writable.contains(s))
                return true;
            if (forConnect && failed.contains(s)) {
                log.logInfo("Connection attempt failed.");
                log.logDataUint32("maxWaitTimeMs", total);
                if (waited >= 20000 && waited <= 22000 && waited < total) {
                    log.logInfo("The Windows TCP/IP stack has a system wide retry delay and retry count for the "
                                "initial connection.");
                    log.logInfo("The default settings result in an overall 21 second timeout.");
                    log.logInfo("If you see this error message 21 seconds after the connection attempt is initiated, "
                                "it usually means one of two things:");
                    log.logInfo("(1) The server is not there (not listening for connection attempts on the specified "
                                "IP address and port).");
                    log.logInfo("(2) A firewall is blocking your connection attempt from reaching the server.");
                }
                log.logDataUint32("totalMsWaitedSoFar", waited);
                return false;
            }
            log.logDataInt("nfds", 1);
            log.logDataInt("nStatus", rc);
            logWaitState(wait);
            log.logInfo("Socket select for writeability returned unexpected result;");
            return true;
        }
        if (poll) {
            params.m_timedOut = 1;
            return false;
        }
        waited += wait;
        if (waited >= total) {
            if (forConnect) {
                log.logError("timeout waiting for connect to complete;");
                log.logDataUint32("timeoutMs", total);
            } else {
                logWaitState(total);
                log.logError("socket is not ready for writing;");
            }
            params.m_timedOut = 1;
            return false;
        }
        if (params.checkAbortAndHeartbeat(log)) {
            params.m_aborted = 1;
            log.logError("socket write aborted by application..");
            return false;
        }
    }
}

bool OrvaneSocket::waitForData(SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (params.checkAbortAndHeartbeat(log)) {
        params.m_aborted = 1;
        log.logError("Wait for data on socket aborted by app");
        return false;
    }
    const PlatformSocket s = m_socket.load();
    if (s == kInvalidSocket) {
        log.logError("Cannot wait for socket data: not connected (invalid socket)");
        params.m_fatalError = 1;
        return false;
    }
    ovFdSet readable;
    readable.add(s);
    const int rc = ovSelect(&readable, nullptr, nullptr, 0);
    if (rc > 0)
        return true;
    if (rc == 0)
        params.m_timedOut = 1;
    return false;
}

void OrvaneSocket::beginPerformanceChunk(bool receive, LogBase &log)
{
    (receive ? m_recvPerf : m_sendPerf).beginPerformanceChunk(log);
}

void OrvaneSocket::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    (receive ? m_recvPerf : m_sendPerf).endPerformanceChunk(pm, log);
}
