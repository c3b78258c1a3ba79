// SSH transport: connection, version lines, packet send and receive, new keys, session log.
#include "net/ssh/SshTransport.h"

#include <cstring>

#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshWire.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {

constexpr const char *kDefaultClientVersion = "SSH-2.0-Orvane_1.0";
constexpr const char *kCrlf = "\r\n";

// Byte accounting of the progress monitor is off while SSH framing moves.
class SuspendProgress {
public:
    explicit SuspendProgress(SocketParams &params) : m_pm(params.m_progressMonitor)
    {
        if (m_pm) {
            m_was = m_pm->m_suspendPercent;
            m_pm->m_suspendPercent = true;
        }
    }
    ~SuspendProgress()
    {
        if (m_pm)
            m_pm->m_suspendPercent = m_was;
    }
    SuspendProgress(const SuspendProgress &) = delete;
    SuspendProgress &operator=(const SuspendProgress &) = delete;

private:
    ProgressMonitor *m_pm;
    bool m_was = false;
};

uint32_t raised(uint32_t ms, uint32_t floor) { return (ms != 0 && ms < floor) ? floor : ms; }

// The DISCONNECT reason that tells the server why its packet ended the connection.
SshDisconnectReason disconnectReasonOf(SshPacketStatus st)
{
    switch (st) {
    case SshPacketStatus::MacInvalid:
    case SshPacketStatus::PolyMacInvalid: return kSshDisconnectMacError;
    case SshPacketStatus::BeginDecompress:
    case SshPacketStatus::ContinueDecompress:
    case SshPacketStatus::InflatedTooLarge: return kSshDisconnectCompressionError;
    default: return kSshDisconnectProtocolError;
    }
}

}  // namespace

SshTransport::SshTransport()
{
    m_clientVersion.setString(kDefaultClientVersion);
    for (DataBuffer *b : {&m_ivCS, &m_ivSC, &m_keyCS, &m_keySC, &m_macCS, &m_macSC, &m_rest})
        b->m_secure = 1;
}

SshTransport::~SshTransport()
{
    for (DataBuffer *b : {&m_ivCS, &m_ivSC, &m_keyCS, &m_keySC, &m_macCS, &m_macSC})
        b->secureClear();
}

bool SshTransport::setDerivedKeys(const DataBuffer &ivCS, const DataBuffer &ivSC, const DataBuffer &keyCS,
                                  const DataBuffer &keySC, const DataBuffer &macCS, const DataBuffer &macSC)
{
    CritSecExitor lock(this);
    const DataBuffer *from[] = {&ivCS, &ivSC, &keyCS, &keySC, &macCS, &macSC};
    DataBuffer *to[] = {&m_ivCS, &m_ivSC, &m_keyCS, &m_keySC, &m_macCS, &m_macSC};
    bool ok = true;
    for (int i = 0; i < 6; i++) {
        to[i]->secureClear();
        ok = to[i]->appendBuffer(*from[i]) && ok;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Bootstrap

bool SshTransport::setClientVersion(const char *text)
{
    if (!text || std::strncmp(text, "SSH-2.0-", 8) != 0 || std::strlen(text) + 2 > kSshMaxVersionLine ||
        std::strpbrk(text, "\r\n") != nullptr)
        return false;
    return m_clientVersion.setString(text);
}

bool SshTransport::connect(const orvane::StringBuffer &host, uint32_t port, _clsTcp &settings, SocketParams &params,
                           LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshConnect");
    params.initFlags();
    m_hostName.setString(host.getString());
    m_closed = false;
    m_setupWaitMs = settings.m_connectTimeoutMs;
    OrvaneSocket *sock = m_endpoint.acquireSocket();
    if (!sock) {
        log.logError("No socket connection.");
        return false;
    }
    const bool connected = sock->connectSocket(host, port, settings, params, log);
    m_endpoint.releaseSocket();
    if (!connected) {
        log.logError("Failed to connect to the SSH server.");
        return false;
    }
    return exchangeVersions(params, log);
}

bool SshTransport::readVersionLine(orvane::StringBuffer &line, SocketParams &params, LogBase &log)
{
    line.clear();
    const uint32_t wait = packetWaitMs() ? packetWaitMs() : kDefaultRecvTimeoutMs;
    for (uint32_t n = 0; n < kSshMaxVersionLine; ++n) {
        unsigned char b = 0;
        uint32_t got = 1;
        // One byte at a time: the server's first packet may follow its line at once.
        if (!recvExact(&b, got, false, wait, params, log) || got != 1) {
            if (params.m_timedOut) {
                log.logError("Timed out waiting for the SSH server's version line.");
                log.logDataUint32("timeoutMs", wait);
            }
            return false;
        }
        if (b == '\n') {
            line.trimTrailingCRLF();
            return true;
        }
        if (b == 0) {
            log.logError("NUL byte in the SSH version exchange.");
            return false;
        }
        line.appendChar((char)b);
    }
    log.logError("SSH version line too long.");
    return false;
}

bool SshTransport::exchangeVersions(SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshVersionExchange");
    DataBuffer line;
    line.appendSb(m_clientVersion);
    line.appendStr(kCrlf);
    uint32_t sent = 0;
    {
        SuspendProgress sp(params);
        if (!m_endpoint.sendBytes(line, false, raised(packetWaitMs(), kSshMinSendTimeoutMs), sent, log, params)) {
            log.logError("Failed to send the SSH version line.");
            return false;
        }
    }
    log.logDataSb("clientVersion", m_clientVersion);
    sessionLogAppend("TRAN> ", m_clientVersion.getString(), kCrlf);
    orvane::StringBuffer text;
    for (uint32_t i = 0; i <= kSshMaxPreVersionLines; ++i) {
        if (!readVersionLine(text, params, log)) {
            log.logError("Failed to read the SSH server version.");
            return false;
        }
        if (!text.beginsWith("SSH-"))
            continue;  // the server may send other lines before its version
        log.logDataSb("serverVersion", text);
        sessionLogAppend("TRAN< ", text.getString(), kCrlf);
        // "1.99" announces a server that also speaks version 2.
        if (!text.beginsWith("SSH-2.0-") && !text.beginsWith("SSH-1.99-")) {
            log.logError("The SSH server does not speak protocol version 2.");
            return false;
        }
        m_serverVersion.setString(text.getString());
        return true;
    }
    log.logError("No SSH version line from the server.");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Packets

bool SshTransport::recvExact(unsigned char *p, uint32_t &n, bool noWait, uint32_t timeoutMs, SocketParams &params,
                             LogBase &log)
{
    SuspendProgress sp(params);
    return m_endpoint.recvToBuffer(p, n, noWait, timeoutMs, params, log);
}

bool SshTransport::sendSshPacket(const char *name, const char *detailText, const DataBuffer &payload,
                                 uint32_t &sizeSent, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    sizeSent = 0;
    if (m_closed) {
        notConnected(params, log);
        return false;
    }
    if (sendPacket(name, detailText, payload, sizeSent, raised(packetWaitMs(), kSshMinSendTimeoutMs), params, log))
        return true;
    // The sequence number moved on and the server may hold part of the packet: nothing sent
    // after this would be read right.
    closeAfterFault(params, log);
    return false;
}

bool SshTransport::sendPacket(const char *name, const char *detailText, const DataBuffer &payload,
                              uint32_t &sizeSent, uint32_t sendWaitMs, SocketParams &params, LogBase &log)
{
    if (m_sessionLogOn && name) {
        if (detailText) {
            orvane::StringBuffer text;
            text.append2(": ", detailText);
            if (!text.endsWith(kCrlf))
                text.append(kCrlf);
            sessionLogAppend("TRAN> ", name, text.getString());
        } else {
            sessionLogAppend("TRAN> ", name, kCrlf);
        }
    }
    m_lastSendTick = getTickCount();
    ++m_packetsSent;
    const uint32_t seq = m_seqOut;
    m_seqOut = sshNextSequence(seq, payload, m_strictKex);  // advanced for every attempt, sent or not
    const SshPacketStatus st = m_out.seal(payload, seq, m_wire, sizeSent, log);
    if (st != SshPacketStatus::Ok) {
        log.logError(sshPacketStatusText(st));
        sessionLogAppend("TRAN* ", "Failed to encrypt.", kCrlf);
        return false;
    }
    uint32_t sent = 0;
    bool ok;
    {
        SuspendProgress sp(params);
        ok = m_endpoint.sendBytes(m_wire, false, sendWaitMs, sent, log, params);
    }
    if (!ok) {
        if (sent) {
            log.logDataUint32("packetSize", m_wire.getSize());
            log.logDataUint32("numBytesSent", sent);
            log.logDataUint32("idleTimeoutMs", m_idleTimeoutMs);
            log.logError("Failed to send entire SSH packet.");
        } else {
            log.logError("SSH SendBytes failed.");
        }
        sessionLogAppend("TRAN* ", "Failed to send.", kCrlf);
        return false;
    }
    return true;
}

bool SshTransport::readFirstBlock(uint32_t count, unsigned char *buffer, bool pollFirst, uint32_t timeoutMs,
                                  SocketParams &params, LogBase &log)
{
    if (count > kSshMaxFirstBlock)
        return false;
    if (timeoutMs == 0)
        timeoutMs = packetWaitMs();
    uint32_t got = count;
    if (recvExact(buffer, got, pollFirst, timeoutMs, params, log) && got == count)
        return true;
    if (params.hasOnlyTimeout() && got > 0 && got < count && timeoutMs >= 1 && timeoutMs < kSshMinRemainderTimeoutMs) {
        if (log.m_verbose)
            log.logInfo("Retrying because not enough bytes were received.");
        uint32_t more = count - got;
        params.initFlags();
        if (recvExact(buffer + got, more, false, raised(packetWaitMs(), kSshMinRemainderTimeoutMs), params, log) &&
            more == count - got)
            return true;
        log.logError("Failed to read remainder of 1st block..");
    }
    if (got > 0) {
        // Part of a packet was taken from the stream: the next read could not find a packet start.
        log.logError("Closing SSH connection because incomplete packet received.");
        m_endpoint.terminateEndpoint(m_idleTimeoutMs, params.m_progressMonitor, log, false);
        m_closed = true;
        params.m_fatalError = 1;
        params.m_connectionClosed = 1;
    }
    if (!params.hasOnlyTimeout())
        params.logSocketResults("sshRawPacket", log);
    return false;
}

bool SshTransport::readSshPacket(DataBuffer &payload, bool pollFirst, uint32_t firstTimeoutMs, SocketParams &params,
                                 LogBase &log)
{
    CritSecExitor lock(this);
    params.initFlags();
    payload.clear();
    if (m_closed) {
        notConnected(params, log);
        return false;
    }
    unsigned char first[kSshMaxFirstBlock];
    const uint32_t n = m_in.firstBlockSize();
    if (!readFirstBlock(n, first, pollFirst, firstTimeoutMs, params, log))
        return false;
    uint32_t remaining = 0;
    SshPacketStatus st = m_in.openFirst(first, m_seqIn, remaining, log);
    if (st != SshPacketStatus::Ok) {
        log.logError(sshPacketStatusText(st));
        if (st == SshPacketStatus::InvalidLength || st == SshPacketStatus::NotBlockAligned)
            log.logDataHex32("packetLen", m_in.packetLength());
        endAfterFault(disconnectReasonOf(st), sshPacketStatusText(st), params, log);
        return false;
    }
    m_rest.clear();
    if (remaining) {
        unsigned char *p = m_rest.getAppendPtr(remaining);
        if (!p) {
            log.logError("Out of memory.");
            return false;
        }
        uint32_t got = remaining;
        const bool ok = recvExact(p, got, false, raised(packetWaitMs(), kSshMinRemainderTimeoutMs), params, log);
        if (!ok || got != remaining) {
            params.logSocketResults("readSshPacket", log);
            m_endpoint.terminateEndpoint(m_idleTimeoutMs, params.m_progressMonitor, log, false);
            m_closed = true;
            params.m_connectionClosed = 1;
            log.logDataUint32("nRemaining", remaining);
            log.logError("Failed to read the remainder of the SSH packet.");
            return false;
        }
        m_rest.addToSize(remaining);
    }
    st = m_in.openRest(m_rest.getData(), m_rest.getSize(), m_seqIn, payload, log);
    if (st != SshPacketStatus::Ok) {
        log.logError(sshPacketStatusText(st));
        endAfterFault(disconnectReasonOf(st), sshPacketStatusText(st), params, log);
        return false;
    }
    m_seqIn = sshNextSequence(m_seqIn, payload, m_strictKex);
    return true;
}

// ---------------------------------------------------------------------------------------------
// End of the connection

void SshTransport::endAfterFault(SshDisconnectReason reason, const char *text, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    if (m_closed)
        return;
    LogContextExitor ctx(log, "sshEndAfterFault");
    {
        DataBuffer payload;
        payload.appendByte(kSshMsgDisconnect);
        sshPackUint32(reason, payload);
        sshPackCString(text ? text : "", payload);
        sshPackCString("", payload);
        uint32_t sz = 0;
        // A peer that stopped reading must not hold the close up.
        SocketParams sendParams(params.m_progressMonitor);
        if (sendPacket("DISCONNECT", text, payload, sz, kSshFaultDisconnectMs, sendParams, log))
            log.logInfo("Sent disconnect");
    }
    log.logDataUint32("disconnectReason", reason);
    closeAfterFault(params, log);
}

void SshTransport::closeAfterFault(SocketParams &params, LogBase &log)
{
    log.logError("The SSH connection is closed: the stream cannot be used after this failure.");
    m_closed = true;
    // Half-close and a short drain rather than a plain close: closing with the server's bytes
    // unread resets the connection, and a reset can take our DISCONNECT with it.
    m_endpoint.terminateEndpoint(kSshForceCloseMs, params.m_progressMonitor, log, false);
    params.m_connectionClosed = 1;
    params.m_fatalError = 1;
}

void SshTransport::notConnected(SocketParams &params, LogBase &log) const
{
    log.logError("SSH transport is not connected.");
    params.m_connectionClosed = 1;
}

// ---------------------------------------------------------------------------------------------
// New keys

bool SshTransport::installNewKeys(bool isRekey, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "installNewKeys");
    return installOutgoingKeys(isRekey, log) && installIncomingKeys(isRekey, log);
}

bool SshTransport::algorithmsAllowed(LogBase &log) const
{
    // Traffic in clear or without integrity only where the caller asked for it; both directions
    // are checked before either is put in force.
    const SshPacketAlgorithms &n = m_negotiated;
    if ((n.cipherOut == kSshCipherNone || n.cipherIn == kSshCipherNone) && !m_allowNoneCipher) {
        log.logError("No mutually implemented encryption algorithm is available.");
        return false;
    }
    const auto macMissing = [&](SshCipherCode c, SshMacCode m) {
        return m == kSshMacNone && c != kSshCipherChaChaPoly && !m_allowNoneMac;
    };
    if (macMissing(n.cipherOut, n.macOut) || macMissing(n.cipherIn, n.macIn)) {
        log.logError("The MAC \"none\" was not allowed.");
        return false;
    }
    return true;
}

bool SshTransport::installKeysFailed(LogBase &log)
{
    m_out.reset();
    m_in.reset();
    forceClose(log);
    return false;
}

bool SshTransport::installOutgoingKeys(bool isRekey, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "installOutgoingKeys");
    log.logDataBool("m_isRekey", isRekey);
    const SshPacketAlgorithms &n = m_negotiated;

    bool compOut = n.compOut != kSshCompressionNone;
    m_compressionDelayed = false;
    if (n.delayedCompression && !isRekey) {
        log.logInfo("Delay compression until after USERAUTH_SUCCESS");
        m_compressionDelayed = compOut || n.compIn != kSshCompressionNone;
        compOut = false;
    }

    // The old keys are gone once installation starts: a failure ends the connection rather
    // than leave it sending in clear.
    const SshCipherInfo *co = sshCipherByCode(n.cipherOut);
    if (!co || !algorithmsAllowed(log))
        return installKeysFailed(log);
    if (n.cipherOut != kSshCipherNone) {
        orvane::StringBuffer line("Outgoing encryption is now ");
        line.append(sshCipherImpl(n.cipherOut)->displayName);
        log.logInfo(line.getString());
    }
    log.logData("outgoingCryptAlg", co->name);
    const SshMacInfo *mo = sshMacByCode(n.macOut);
    log.logData("outgoingMacAlg", mo ? mo->name : "none");
    if (!m_out.install(true, n.cipherOut, n.macOut, {&m_keyCS, &m_ivCS, &m_macCS}, m_shortHmacKey, log))
        return installKeysFailed(log);
    m_out.setCompression(compOut);
    log.logInfo(compOut ? "Outgoing compression is now zlib." : "No outgoing compression.");
    log.logData("outgoingCompression", compOut ? "zlib" : "none");
    return true;
}

bool SshTransport::installIncomingKeys(bool isRekey, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "installIncomingKeys");
    const SshPacketAlgorithms &n = m_negotiated;
    const bool compIn = n.compIn != kSshCompressionNone && !(n.delayedCompression && !isRekey);

    const SshCipherInfo *ci = sshCipherByCode(n.cipherIn);
    if (n.cipherIn == kSshCipherChaChaPoly) {
        orvane::StringBuffer line("Incoming encryption is now ");
        line.append(ci->name);
        log.logInfo(line.getString());
    }
    log.logData("incomingCryptAlg", ci ? ci->name : "none");
    const SshMacInfo *mi = sshMacByCode(n.macIn);
    if (!mi)
        log.logError("No incoming MAC???");
    log.logData("incomingMacAlg", mi ? mi->name : "none");
    if (!ci || !algorithmsAllowed(log) ||
        !m_in.install(false, n.cipherIn, n.macIn, {&m_keySC, &m_ivSC, &m_macSC}, m_shortHmacKey, log))
        return installKeysFailed(log);
    m_in.setCompression(compIn);
    log.logInfo(compIn ? "Incoming compression is now zlib." : "No incoming compression.");
    log.logData("incomingCompression", compIn ? "zlib" : "none");
    return true;
}

void SshTransport::startDelayedCompression(LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_compressionDelayed)
        return;
    m_compressionDelayed = false;
    const bool out = m_negotiated.compOut != kSshCompressionNone;
    const bool in = m_negotiated.compIn != kSshCompressionNone;
    m_out.setCompression(out);
    m_in.setCompression(in);
    log.logInfo(out ? "Outgoing compression is now zlib." : "No outgoing compression.");
    log.logInfo(in ? "Incoming compression is now zlib." : "No incoming compression.");
}

// ---------------------------------------------------------------------------------------------
// Session log

void SshTransport::sessionLogAppend(const char *prefix, const char *name, const char *text)
{
    if (!prefix || !name || !text || !m_sessionLogOn)
        return;
    CritSecExitor lock(this);
    CritSecExitor logLock(&m_sessionLog.m_lock);
    orvane::StringBuffer &sb = m_sessionLog.m_sb;
    if (strncasecmp(name, "CHANNEL_DATA", 12) == 0) {
        // Runs of data packets collapse into one line.
        if (sb.endsWith("CHANNEL_DATA\r\n")) {
            sb.shorten(2);
            sb.append("...\r\n");
            return;
        }
        if (sb.endsWith("CHANNEL_DATA...\r\n"))
            return;
    }
    sb.append3(prefix, name, text);
    trimSessionLog();
}

void SshTransport::trimSessionLog()
{
    CritSecExitor logLock(&m_sessionLog.m_lock);
    orvane::StringBuffer &sb = m_sessionLog.m_sb;
    if (sb.length() > kSshSessionLogMax)
        sb.removeChunk(0, kSshSessionLogTrim);
}

// ---------------------------------------------------------------------------------------------
// Connection-level operations

void SshTransport::dropConnection(SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    m_closed = true;
    m_endpoint.terminateEndpoint(m_idleTimeoutMs, params.m_progressMonitor, log, false);
}

void SshTransport::forceClose(LogBase &log)
{
    CritSecExitor lock(this);
    m_closed = true;
    m_endpoint.terminateEndpoint(kSshForceCloseMs, nullptr, log, true);
}

bool SshTransport::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    CritSecExitor lock(this);
    return m_endpoint.getSockName(addr, port, log);
}

bool SshTransport::isConnected(LogBase &log)
{
    CritSecExitor lock(this);
    return !m_closed && m_endpoint.isConnected(log);
}

bool SshTransport::isInvalidSocket()
{
    CritSecExitor lock(this);
    return m_endpoint.isInvalidSocket();
}

bool SshTransport::setKeepAlive(bool on)
{
    CritSecExitor lock(this);
    return m_endpoint.setKeepAlive(on);
}

void SshTransport::setMaxRecvBandwidth(uint32_t bytesPerSec)
{
    CritSecExitor lock(this);
    m_endpoint.setMaxRecvBandwidth(bytesPerSec);
}

void SshTransport::setMaxSendBandwidth(uint32_t bytesPerSec)
{
    CritSecExitor lock(this);
    m_endpoint.setMaxSendBandwidth(bytesPerSec);
}

bool SshTransport::setTcpNoDelay(bool on, LogBase &log) { return m_endpoint.setTcpNoDelay(on, log); }

void SshTransport::setPerfMonEnabled(bool on)
{
    CritSecExitor lock(this);
    m_endpoint.setPerfMonEnabled(on);
}
