// Message reading on the SSH transport: the read loop with its time limits, the transport's own
// messages (IGNORE, DEBUG, USERAUTH_BANNER, GLOBAL_REQUEST, DISCONNECT), keep-alive and
// disconnect.
#include <atomic>
#include <cstring>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshTransport.h"
#include "net/ssh/SshWire.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {

// Counts "too small" messages in the whole process; never reset.
std::atomic<uint32_t> g_tooSmallMessages{0};

constexpr const char *kCrlf = "\r\n";

}  // namespace

SshReadParams::~SshReadParams()
{
    m_dataPickup = nullptr;
    m_extDataPickup = nullptr;
    m_channelBeingOpened = nullptr;
    m_pHandler = nullptr;
    m_dbReturnPayload.clearAndFree();
}

void sshMsgName(uint32_t number, orvane::StringBuffer &out)
{
    const char *name = nullptr;
    switch (number) {
    case kSshMsgDisconnect: name = "DISCONNECT"; break;
    case kSshMsgIgnore: name = "IGNORE"; break;
    case kSshMsgUnimplemented: name = "UNIMPLEMENTED"; break;
    case kSshMsgDebug: name = "DEBUG"; break;
    case kSshMsgServiceRequest: name = "SERVICE_REQUEST"; break;
    case kSshMsgServiceAccept: name = "SERVICE_ACCEPT"; break;
    case kSshMsgKexInit: name = "KEXINIT"; break;
    case kSshMsgNewKeys: name = "NEWKEYS"; break;
    case kSshMsgKexDhInit: name = "KEXDH_INIT"; break;
    case kSshMsgKexDhReply: name = "KEX_DH_GEX_GROUP/KEXDH_REPLY"; break;
    case kSshMsgKexDhGexInit: name = "KEX_DH_GEX_INIT"; break;
    case kSshMsgKexDhGexReply: name = "KEX_DH_GEX_REPLY"; break;
    case kSshMsgUserauthRequest: name = "USERAUTH_REQUEST"; break;
    case kSshMsgUserauthFailure: name = "USERAUTH_FAILURE"; break;
    case kSshMsgUserauthSuccess: name = "USERAUTH_SUCCESS"; break;
    case kSshMsgUserauthBanner: name = "USERAUTH_BANNER"; break;
    case kSshMsgUserauthPkOk: name = "USERAUTH_PK_OK"; break;
    case kSshMsgUserauthInfoResponse: name = "USERAUTH_INFO_RESPONSE"; break;
    case kSshMsgGlobalRequest: name = "GLOBAL_REQUEST"; break;
    case kSshMsgRequestSuccess: name = "REQUEST_SUCCESS"; break;
    case kSshMsgRequestFailure: name = "REQUEST_FAILURE"; break;
    case kSshMsgChannelOpen: name = "CHANNEL_OPEN"; break;
    case kSshMsgChannelOpenConfirmation: name = "CHANNEL_OPEN_CONFIRMATION"; break;
    case kSshMsgChannelOpenFailure: name = "CHANNEL_OPEN_FAILURE"; break;
    case kSshMsgChannelWindowAdjust: name = "CHANNEL_WINDOW_ADJUST"; break;
    case kSshMsgChannelData: name = "CHANNEL_DATA"; break;
    case kSshMsgChannelExtendedData: name = "CHANNEL_EXTENDED_DATA"; break;
    case kSshMsgChannelEof: name = "CHANNEL_EOF"; break;
    case kSshMsgChannelClose: name = "CHANNEL_CLOSE"; break;
    case kSshMsgChannelRequest: name = "CHANNEL_REQUEST"; break;
    case kSshMsgChannelSuccess: name = "CHANNEL_SUCCESS"; break;
    case kSshMsgChannelFailure: name = "CHANNEL_FAILURE"; break;
    default: break;
    }
    if (name)
        out.append(name);
    else
        out.appendUint(number);
}

void SshTransport::fillReadTimeouts(SshReadParams &rp) const
{
    uint32_t idle = m_idleTimeoutMs;
    if (idle == kNoWaitTimeoutMs)
        idle = 0;
    else if (idle == 0)
        idle = kDefaultSendTimeoutMs;
    rp.m_idleTimeoutMs = idle;
    rp.m_totalTimeoutMs_wf = m_readTotalTimeoutMs;
}

namespace {

// A limit of exactly 5 ms is a caller's mistake; it is reported (at most 10 times in the
// process) and read as 30000.
void reportTooSmall(uint32_t place, LogBase &log)
{
    if (g_tooSmallMessages.fetch_add(1) < kSshTooSmallMessageLimit) {
        orvane::StringBuffer msg("sshRp.m_totalTimeoutMs_wf is too small (");
        msg.appendUint(place);
        msg.append(")");
        log.logError(msg.getString());
    }
}

}  // namespace

bool SshTransport::totalLimitPassed(SshReadParams &rp, uint32_t place, SocketParams &params, LogBase &log)
{
    if (rp.m_totalTimeoutMs_wf == kSshTotalTimeoutTooSmall)
        reportTooSmall(place, log);  // below 1000: read as 30000 by the test itself
    return totalTimeoutExpired(rp, params);
}

bool SshTransport::totalTimeoutExpired(SshReadParams &rp, SocketParams &params)
{
    uint32_t limit = rp.m_totalTimeoutMs_wf;
    if (limit == 0)
        return false;
    if (rp.m_startTick == 0)
        rp.m_startTick = getTickCount();
    if (limit < kSshTotalTimeoutMin)
        limit = kSshTotalTimeoutFallback;
    const uint32_t now = getTickCount();
    // A tick counter that wrapped below the start counts as not expired.
    if (now <= rp.m_startTick || now - rp.m_startTick <= limit)
        return false;
    params.initFlags();
    params.m_timedOut = 1;
    return true;
}

bool SshTransport::sshReadMessage(SshReadParams &rp, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    m_dataPacketsSinceRead = 0;
    params.initFlags();
    rp.m_eofReceived = 0;
    rp.m_closeReceived = 0;
    rp.m_disconnectReceived = 0;
    rp.m_messageType = 0;
    rp.m_messageChannel = -1;
    if (rp.m_debug && rp.m_dbReturnPayload.getSize())
        log.logInfo("m_dbReturnPayload is non-empty.");
    rp.m_dbReturnPayload.clear();
    if (rp.m_startTick == 0)
        rp.m_startTick = getTickCount();
    DataBuffer payload;
    payload.ensureBuffer(kSshMessageBufferSize);

    for (;;) {
        rp.m_messageType = 0;
        payload.clear();
        if (rp.m_totalTimeoutMs_wf == kSshTotalTimeoutTooSmall) {
            reportTooSmall(1, log);
            rp.m_totalTimeoutMs_wf = kSshTotalTimeoutFallback;
        }
        if (rp.m_channelNum != -1 && totalTimeoutExpired(rp, params))
            return false;
        const bool poll = rp.m_idleTimeoutMs == 0;
        if (!readSshPacket(payload, poll, poll ? kSshPollFirstBlockMs : rp.m_idleTimeoutMs, params, log)) {
            if (!params.hasOnlyTimeout())
                params.logSocketResults("sshReadMessage", log);
            return false;
        }
        if (params.m_progressMonitor && params.m_progressMonitor->abortCheck(log)) {
            log.logError("Aborted by app.");
            return false;
        }
        if (payload.getSize() == 0)
            continue;
        ++rp.m_messageCount;
        const uint32_t type = payload.firstByte();
        const bool channelMsg = sshIsChannelMsg(type);
        if (!channelMsg && m_sessionLogOn) {
            orvane::StringBuffer name;
            sshMsgName(type, name);
            sessionLogAppend("TRAN< ", name.getString(), kCrlf);
        }

        switch (type) {
        case kSshMsgKexInit:
            log.logInfo("Received KEXINIT from server...");
            if (!m_kexHooks || !m_kexHooks->rekeyStart(*this, payload, params, log)) {
                if (!m_kexHooks)
                    log.logError("A key re-exchange needs the key exchange, which is not attached.");
                log.logError("rekeyStart failed.");
                endAfterFault(kSshDisconnectKeyExchangeFailed, kSshKexFailedText, params, log);
                return false;
            }
            continue;
        case kSshMsgKexDhReply:
        case kSshMsgKexDhGexReply: {
            const bool group = type == kSshMsgKexDhReply && m_kexHooks && m_kexHooks->groupExchangeRequested();
            const bool ok = m_kexHooks && (group ? m_kexHooks->rekeyKexDhGexGroup(*this, payload, params, log)
                                                 : m_kexHooks->rekeyKexDhReply(*this, payload, params, log));
            if (!ok) {
                log.logError(group ? "rekeyKexDhGexGroup failed." : "rekeyKexDhReply failed.");
                endAfterFault(kSshDisconnectKeyExchangeFailed, kSshKexFailedText, params, log);
                return false;
            }
            continue;
        }
        case kSshMsgNewKeys:
            if (!m_kexHooks || !m_kexHooks->rekeyNewKeys(*this, payload, params, log)) {
                log.logError("rekeyNewKeys failed.");
                endAfterFault(kSshDisconnectKeyExchangeFailed, kSshKexFailedText, params, log);
                return false;
            }
            if (m_kexHooks->answerWithOwnKexInit())
                continue;
            rp.m_messageType = type;
            return true;
        case kSshMsgDisconnect: {
            rp.m_disconnectReceived = 1;
            log.logInfo("Received DISCONNECT message");
            if (parseDisconnect(payload, m_disconnectCode, m_disconnectText, log)) {
                log.logDataSb("DisconnectReason", m_disconnectText);
                orvane::StringBuffer line;
                line.appendSb(m_disconnectText);
                line.append(kCrlf);
                sessionLogAppend("TRAN* ", "Reason: ", line.getString());
            }
            m_endpoint.terminateEndpoint(m_idleTimeoutMs, params.m_progressMonitor, log, false);
            m_closed = true;
            params.m_connectionClosed = 1;
            return false;
        }
        default: break;
        }

        if (handleTransportMessage(type, payload, rp, params, log)) {
            if (params.m_timedOut || params.m_aborted || params.m_fatalError || params.m_connectionClosed ||
                params.m_otherFailure)
                return false;
            continue;
        }
        if (!channelMsg) {
            rp.m_messageType = type;
            rp.m_dbReturnPayload.takeBuffer(payload);
            return true;
        }

        rp.m_messageChannel = channelNumOfMessage(payload);
        if (rp.m_pHandler) {
            rp.m_messageType = type;
            const bool ok = processChannelMsg(type, rp.m_messageChannel, payload, rp, params, log);
            if (!ok && rp.m_debug)
                log.logError("returning failed status...");
            return ok;
        }
        if (rp.m_debug)
            log.logInfo("Handling channel specific message without m_pHandler.");
        if (!processChannelMsg(type, rp.m_messageChannel, payload, rp, params, log)) {
            log.logError("Failed to process channel message.");
            return false;
        }
        if (rp.m_channelNum == -1 || rp.m_channelNum == rp.m_messageChannel)
            return true;
    }
}

bool SshTransport::readExpectedMessage(SshReadParams &rp, bool skipWindowAdjust, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "readExpectedMessage", rp.m_debug != 0);
    if (rp.m_debug && !rp.m_pHandler)
        log.logError("No m_pHandler.");
    rp.m_messageType = 0;
    if (rp.m_startTick == 0)
        rp.m_startTick = getTickCount();
    do {
        if (totalLimitPassed(rp, 2, params, log)) {
            if (log.m_verbose) {
                log.logError("Too much time elapsed waiting for response.");
                log.logDataUint32("totalTimeoutMs", rp.m_totalTimeoutMs_wf);
            }
            return false;
        }
        if (!sshReadMessage(rp, params, log) || params.hasAnyFailure())
            return false;
    } while (skipWindowAdjust && rp.m_messageType == kSshMsgChannelWindowAdjust);
    return true;
}

bool SshTransport::handleTransportMessage(uint32_t type, DataBuffer &payload, SshReadParams &, SocketParams &params,
                                          LogBase &log)
{
    switch (type) {
    case kSshMsgIgnore: return true;
    case kSshMsgExtInfo:
        // Only the login reads it (the signature for RSA user keys); a later one changes nothing.
        if (log.m_verbose)
            log.logInfo("[SSH] Received EXT_INFO");
        return true;
    case kSshMsgDebug:
        if (log.m_verbose)
            log.logInfo("[SSH] Received DEBUG message");
        return true;
    case kSshMsgUserauthBanner: {
        log.logInfo("[SSH] Received USERAUTH_BANNER");
        uint32_t idx = 0;
        unsigned char b = 0;
        orvane::StringBuffer lang;
        if (!sshParseByte(payload, idx, b) || b != kSshMsgUserauthBanner)
            log.logError("Error parsing banner message (1)");
        else if (!sshParseXString(payload, idx, m_authBanner))
            log.logError("Error parsing banner message (2)");
        else if (!sshParseString(payload, idx, lang))
            log.logError("Error parsing banner message (3)");
        if (params.m_progressMonitor && !m_authBanner.isEmpty())
            params.m_progressMonitor->progressInfo("authBanner", m_authBanner.getUtf8());
        return true;
    }
    case kSshMsgGlobalRequest: {
        log.logInfo("[SSH] Received GLOBAL_REQUEST");
        uint32_t idx = 0;
        unsigned char b = 0;
        orvane::StringBuffer name;
        bool wantReply = false;
        if (!sshParseByte(payload, idx, b) || b != kSshMsgGlobalRequest) {
            log.logError("Error parsing global request (1)");
            return true;
        }
        if (!sshParseString(payload, idx, name)) {
            log.logError("Error parsing global request (2)");
            return true;
        }
        if (!sshParseBool(payload, idx, wantReply)) {
            log.logError("Error parsing global request (3)");
            return true;
        }
        log.logDataSb("GlobalRequestName", name);
        log.logDataBool("WantReply", wantReply);
        if (wantReply) {
            DataBuffer reply;
            reply.appendByte(kSshMsgRequestFailure);
            uint32_t sz = 0;
            if (!sendSshPacket("SSH2_MSG_REQUEST_FAILURE", nullptr, reply, sz, params, log))
                log.logError("Error sending SSH2_MSG_REQUEST_FAILURE message to server");
        }
        return true;
    }
    default: return false;
    }
}

bool SshTransport::parseDisconnect(const DataBuffer &payload, uint32_t &reasonCode, orvane::StringBuffer &reasonText,
                                   LogBase &log)
{
    uint32_t idx = 0;
    unsigned char b = 0;
    if (!sshParseByte(payload, idx, b) || b != kSshMsgDisconnect) {
        log.logError("Error parsing disconnect (1)");
        return false;
    }
    if (!sshParseUint32(payload, idx, reasonCode)) {
        log.logError("Error parsing disconnect (2)");
        return false;
    }
    if (!sshParseString(payload, idx, reasonText)) {
        log.logError("Error parsing disconnect (3)");
        return false;
    }
    return true;
}

bool SshTransport::checkSendIgnore(SocketParams &params, LogBase &log)
{
    if (m_keepAliveMs == 0)
        return true;
    const uint32_t now = getTickCount();
    if (now >= m_lastSendTick && now - m_lastSendTick <= m_keepAliveMs)
        return true;
    DataBuffer empty;
    return sendIgnore(empty, params, log);
}

bool SshTransport::sendIgnore(const DataBuffer &data, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    DataBuffer payload;
    payload.appendByte(kSshMsgIgnore);
    sshPackBinaryString(data, payload);
    uint32_t sz = 0;
    if (!sendSshPacket("IGNORE", nullptr, payload, sz, params, log)) {
        log.logError("Error sending IGNORE message");
        return false;
    }
    return true;
}

bool SshTransport::pollIncoming(SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    if (!checkSendIgnore(params, log))
        return false;
    return m_endpoint.pendingBytes() > 0 || m_endpoint.waitForData(params, log);
}

bool SshTransport::sendDisconnect(SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendDisconnect");
    params.initFlags();
    DataBuffer payload;
    payload.appendByte(kSshMsgDisconnect);
    sshPackUint32(kSshDisconnectByApplication, payload);
    sshPackCString("disconnect by application", payload);
    sshPackCString("en", payload);
    uint32_t sz = 0;
    if (!sendSshPacket("DISCONNECT", nullptr, payload, sz, params, log)) {
        log.logError("Error sending disconnect");
        return false;
    }
    log.logInfo("Sent disconnect");
    return true;
}

bool SshTransport::stringPropContains(const char *nameIn, const char *substring)
{
    CritSecExitor lock(this);
    if (!nameIn || !substring)
        return false;
    orvane::StringBuffer name(nameIn);
    name.trimWhitespace();
    name.toLowerCase();
    const auto has = [&](const char *text) { return text && std::strstr(text, substring) != nullptr; };
    if (std::strcmp(name.getString(), "serverversion") == 0)
        return m_serverVersion.containsSubstringNoCase(substring);
    if (name.containsSubstring("fingerprint"))
        return has(m_fingerprint.getString());
    if (std::strcmp(name.getString(), "hostname") == 0)
        return has(m_hostName.getString());
    if (std::strcmp(name.getString(), "forcecipher") == 0)
        return has(m_forcedCiphers.getString());
    if (std::strcmp(name.getString(), "clientversion") == 0)
        return has(m_clientVersion.getString());
    if (name.containsSubstring("authbanner"))
        return has(m_authBanner.getUtf8());
    if (name.containsSubstring("disconnectreason"))
        return has(m_disconnectText.getString());
    return false;
}
