// SSH channel messages (types 91 to 100) and the channel reads built on the message loop.
#include <cstring>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshTransport.h"
#include "net/ssh/SshWire.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {

constexpr const char *kCrlf = "\r\n";

class PairLine {
public:
    explicit PairLine(const char *head) : m_sb(head) {}
    PairLine &num(const char *name, uint32_t v)
    {
        m_sb.append(m_first ? "" : " ");
        m_first = false;
        m_sb.append2(name, "=");
        m_sb.appendUint(v);
        return *this;
    }
    PairLine &quoted(const char *name, const char *v)
    {
        m_sb.append(m_first ? "" : " ");
        m_first = false;
        m_sb.append3(name, "=\"", v);
        m_sb.appendChar('"');
        return *this;
    }
    const char *text()
    {
        m_sb.append(kCrlf);
        return m_sb.getString();
    }

private:
    orvane::StringBuffer m_sb;
    bool m_first = true;
};

}  // namespace

int32_t SshTransport::channelNumOfMessage(const DataBuffer &payload)
{
    if (!sshIsChannelMsg(payload.firstByte()))
        return -1;
    uint32_t idx = 1, n = 0;
    return sshParseUint32(payload, idx, n) ? (int32_t)n : -1;
}

bool SshTransport::parseChannelData(const DataBuffer &payload, uint32_t &channel, uint32_t &count, bool lengthOnly,
                                    DataBuffer *buffer, LogBase &log)
{
    count = 0;
    uint32_t idx = 1;
    if (!sshParseUint32(payload, idx, channel))
        return false;
    if (lengthOnly)
        return sshParseUint32(payload, idx, count);
    if (!buffer)
        return false;
    const uint32_t before = buffer->getSize();
    if (!sshParseBinaryString(payload, idx, *buffer, log))
        return false;
    count = buffer->getSize() - before;
    return true;
}

bool SshTransport::parseExitSignal(const DataBuffer &payload, SshChannel &ch, LogBase &log)
{
    LogContextExitor ctx(log, "parseExitSignal");
    uint32_t idx = 0, recipient = 0;
    unsigned char b = 0;
    bool wantReply = false, core = false;
    orvane::StringBuffer type;
    if (!sshParseByte(payload, idx, b) || !sshParseUint32(payload, idx, recipient))
        return false;
    log.logDataUint32("channelNum", recipient);
    if (!sshParseString(payload, idx, type))
        return false;
    log.logDataSb("requestType", type);
    if (!sshParseBool(payload, idx, wantReply) || !sshParseString(payload, idx, ch.m_exitSignalName))
        return false;
    log.logDataSb("signalName", ch.m_exitSignalName);
    if (!sshParseBool(payload, idx, core))
        return false;
    ch.m_coreDumped = core ? 1 : 0;
    log.logDataBool("coreDumped", core);
    if (!sshParseString(payload, idx, ch.m_exitErrorMessage))
        return false;
    log.logDataSb("errorMessage", ch.m_exitErrorMessage);
    ch.m_exitSignalReceived = 1;
    return true;
}

bool SshTransport::processChannelMsg(uint32_t type, int32_t channelNum, DataBuffer &payload, SshReadParams &rp,
                                     SocketParams &params, LogBase &log)
{
    rp.m_messageType = type;
    rp.m_messageChannel = channelNum;
    LogContextExitor ctx(log, "processChannelMsg", rp.m_debug != 0);
    params.initFlags();
    SshChannel *ch = m_pool.chkoutChannel(channelNum);
    SshChannelReturn giveBack(&m_pool, ch);
    if (!ch)
        ch = rp.m_channelBeingOpened;
    if (!ch) {
        log.logError("Internal error: The SshChannel is missing.");
        log.logDataInt("clientChannelNum", channelNum);
        log.logError("process channel message failed");
        return false;
    }
    const uint32_t num = ch->m_clientChannel;
    switch (type) {
    case kSshMsgChannelWindowAdjust: {
        uint32_t idx = 1, recipient = 0, amount = 0;
        const bool ok = sshParseUint32(payload, idx, recipient) && sshParseUint32(payload, idx, amount);
        if (m_sessionLogOn)
            sessionLogAppend("TRAN< ", "WINDOW_ADJUST: ", PairLine("").num("channel", num).num("numBytes", amount).text());
        if (!ok) {
            log.logError("Failed to parse WINDOW_ADJUST message.");
            return true;
        }
        // The window is a 32-bit count (RFC 4254 5.2); a larger sum is held at the top.
        const uint64_t w = (uint64_t)ch->m_serverRemainingWindow + amount;
        ch->m_serverRemainingWindow = w > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)w;
        return true;
    }
    case kSshMsgChannelData: {
        if (m_sessionLogOn)
            sessionLogAppend("TRAN< ", "CHANNEL_DATA: ",
                             PairLine("").num("channel", num).num("payloadSize", payload.getSize()).text());
        uint32_t recipient = 0, count = 0;
        if (rp.m_pHandler) {
            if (payload.firstByte() != kSshMsgChannelData) {
                log.logError("Parsing MSG_CHANNEL_DATA length failed.");
                log.logDataUint32("mType", payload.firstByte());
                return true;
            }
            if (!parseChannelData(payload, recipient, count, true, nullptr, log)) {
                log.logError("Failed to parse CHANNEL_DATA message.");
                return true;
            }
            rp.m_dbReturnPayload.takeBuffer(payload);
            rp.m_pHandler->onChannelMessage(rp, ch, log);
            adjustReceiveWindow(*ch, count, params, log);
            return true;
        }
        DataBuffer *target = &ch->m_data;
        SshChannel *other = nullptr;
        if (rp.m_dataPickup) {
            if (rp.m_channelNum == -1 || rp.m_channelNum != channelNum) {
                other = m_pool.chkoutChannel(channelNum);
                if (!other) {
                    log.logError("Received CHANNEL_DATA for nonexistant channel.");
                    log.logError("Failed to parse CHANNEL_DATA message.");
                    return true;
                }
                target = &other->m_data;
            } else {
                target = rp.m_dataPickup;
            }
        }
        SshChannelReturn giveBackOther(&m_pool, other);
        if (!parseChannelData(payload, recipient, count, false, target, log)) {
            log.logError("Failed to parse CHANNEL_DATA message.");
            return true;
        }
        adjustReceiveWindow(other ? *other : *ch, count, params, log);
        return true;
    }
    case kSshMsgChannelExtendedData: {
        uint32_t idx = 0, recipient = 0, code = 0;
        unsigned char b = 0;
        DataBuffer *target = rp.m_extDataPickup ? rp.m_extDataPickup : rp.m_mergeStderr ? &ch->m_data : &ch->m_extData;
        const uint32_t before = target->getSize();
        const bool ok = sshParseByte(payload, idx, b) && sshParseUint32(payload, idx, recipient) &&
                        sshParseUint32(payload, idx, code) && sshParseBinaryString(payload, idx, *target, log);
        if (m_sessionLogOn)
            sessionLogAppend("TRAN< ", "CHANNEL_EXTENDED_DATA: ",
                             PairLine("").num("channel", num).num("payloadSize", payload.getSize()).text());
        if (!ok) {
            log.logError("Failed to parse EXTENDED_DATA message.");
            return true;
        }
        if (!adjustReceiveWindow(*ch, target->getSize() - before, params, log))
            return true;
        if (log.m_verbose)
            log.logInfo("Received extended data.");
        return true;
    }
    case kSshMsgChannelEof:
    case kSshMsgChannelClose: {
        const bool close = type == kSshMsgChannelClose;
        (close ? ch->m_closeReceived : ch->m_eofReceived) = 1;
        (close ? rp.m_closeReceived : rp.m_eofReceived) = 1;
        rp.m_dbReturnPayload.takeBuffer(payload);
        if (m_sessionLogOn)
            sessionLogAppend("TRAN< ", close ? "CHANNEL_CLOSE: " : "CHANNEL_EOF: ",
                             PairLine("").num("channel", num).text());
        if (rp.m_pHandler)
            rp.m_pHandler->onChannelMessage(rp, ch, log);
        // A CLOSE from the server is answered unless ours went first.
        if (close && !ch->m_closeSent)
            channelSendClose((int32_t)num, params, log);
        return true;
    }
    case kSshMsgChannelOpenConfirmation:
    case kSshMsgChannelOpenFailure:
    case kSshMsgChannelSuccess:
    case kSshMsgChannelFailure: {
        if (m_sessionLogOn) {
            orvane::StringBuffer name;
            sshMsgName(type, name);
            name.append(": ");
            sessionLogAppend("TRAN< ", name.getString(), PairLine("").num("channel", num).text());
        }
        rp.m_dbReturnPayload.takeBuffer(payload);
        return true;
    }
    case kSshMsgChannelRequest: {
        if (!rp.m_debug && log.m_verbose)
            log.logInfo("Received CHANNEL REQUEST message");
        uint32_t idx = 0, recipient = 0;
        unsigned char b = 0;
        orvane::StringBuffer req;
        bool wantReply = false;
        if (!sshParseByte(payload, idx, b) || !sshParseUint32(payload, idx, recipient) ||
            !sshParseString(payload, idx, req) || !sshParseBool(payload, idx, wantReply)) {
            log.logError("Failed to parse CHANNEL_REQUEST");
            return false;
        }
        if (log.m_verbose) {
            log.logDataUint32("channelNum", recipient);
            log.logDataSb("requestType", req);
            log.logDataBool("wantReply", wantReply);
        }
        PairLine line("");
        line.num("channel", num).quoted("requestType", req.getString());
        if (req.equals("exit-status")) {
            ch->m_exitStatusReceived = 1;
            uint32_t status = 0;
            if (sshParseUint32(payload, idx, status))
                ch->m_exitStatus = status;
            if (log.m_verbose)
                log.logDataUint32("exitStatusCode", ch->m_exitStatus);
            line.num("statusCode", ch->m_exitStatus);
            if (m_sessionLogOn)
                sessionLogAppend("TRAN< ", "CHANNEL_REQUEST: ", line.text());
        } else if (req.containsSubstringNoCase("keepalive") || req.containsSubstringNoCase("keep-alive")) {
            if (m_sessionLogOn)
                sessionLogAppend("TRAN< ", "CHANNEL_REQUEST: ", line.text());
            DataBuffer empty;
            if (!sendIgnore(empty, params, log))
                return false;
            if (wantReply) {
                if (!sendChannelReply(false, *ch, params, log))
                    return false;
                sessionLogAppend("TRAN* ", "(this is not actually a failure, it is normal)", kCrlf);
            }
        } else if (req.equals("exit-signal")) {
            parseExitSignal(payload, *ch, log);
            ch->m_exitSignalReceived = 1;
            line.quoted("signalName", ch->m_exitSignalName.getString())
                .num("coreDumped", ch->m_coreDumped)
                .quoted("errorMessage", ch->m_exitErrorMessage.getString());
            if (m_sessionLogOn)
                sessionLogAppend("TRAN< ", "CHANNEL_REQUEST: ", line.text());
        } else {
            if (m_sessionLogOn)
                sessionLogAppend("TRAN< ", "CHANNEL_REQUEST: ", line.text());
            if (wantReply && !sendChannelReply(false, *ch, params, log))
                return false;
        }
        return true;
    }
    default:
        log.logError("Unexpected SSH channel message.");
        log.logDataUint32("messageType", type);
        return true;
    }
}

bool SshTransport::readChannelData(int32_t channelNum, bool dataOnly, SshReadParams &rp, SocketParams &params,
                                   LogBase &log)
{
    CritSecExitor lock(this);
    SshChannel *ch = m_pool.chkoutChannel(channelNum);
    if (!ch) {
        log.logInfo("Channel no longer exists.");
        rp.m_channelGone = 1;
        return true;
    }
    SshChannelReturn giveBack(&m_pool, ch);
    rp.m_channelGone = 0;

    const auto handOver = [](DataBuffer &from, DataBuffer &to) {
        if (to.getSize() == 0)
            to.takeBuffer(from);
        else {
            to.appendBuffer(from);
            from.clear();
        }
    };
    bool had = false;
    if (rp.m_dataPickup && ch->m_data.getSize()) {
        handOver(ch->m_data, *rp.m_dataPickup);
        had = true;
    }
    if (rp.m_extDataPickup && !dataOnly && ch->m_extData.getSize()) {
        handOver(ch->m_extData, *rp.m_extDataPickup);
        had = true;
    }
    if (had)
        return true;

    if (rp.m_debug && !rp.m_pHandler)
        log.logError("No m_pHandler.");
    rp.m_messageType = 0;
    rp.m_messageChannel = -1;
    if (!checkSendIgnore(params, log)) {
        log.logError("checkSendIgnore failed.");
        return false;
    }
    const auto copyFlags = [&] {
        rp.m_closeReceived = ch->m_closeReceived;
        rp.m_eofReceived = ch->m_eofReceived;
        rp.m_exitStatusReceived = ch->m_exitStatusReceived;
        rp.m_exitStatus = ch->m_exitStatus;
        rp.m_exitSignalReceived = ch->m_exitSignalReceived;
    };
    copyFlags();
    if (ch->m_closeReceived || ch->m_disconnected)
        return true;

    if (rp.m_startTick == 0)
        rp.m_startTick = getTickCount();
    const uint32_t callStart = getTickCount();
    params.initFlags();
    rp.m_dbReturnPayload.clear();
    const unsigned char eof0 = ch->m_eofReceived, status0 = ch->m_exitStatusReceived,
                        signal0 = ch->m_exitSignalReceived;
    for (;;) {
        if (!sshReadMessage(rp, params, log))
            return false;
        if (totalLimitPassed(rp, 5, params, log)) {
            params.initFlags();
            params.m_timedOut = 1;
            log.logError("too much time.");
            return false;
        }
        copyFlags();
        if (ch->m_closeReceived) {
            if (log.m_verbose)
                log.logInfo("Returning because of CHANNEL_CLOSE");
            return true;
        }
        if (ch->m_eofReceived && !eof0) {
            if (log.m_verbose)
                log.logInfo("Returning because of channel EOF");
            return true;
        }
        if (ch->m_exitStatusReceived && !status0) {
            if (log.m_verbose)
                log.logInfo("Returning because of channel exit-status");
            return true;
        }
        if (ch->m_exitSignalReceived && !signal0) {
            if (log.m_verbose)
                log.logInfo("Returning because of channel exit-signal");
            return true;
        }
        if (!dataOnly && rp.m_messageType == kSshMsgChannelRequest)
            return true;
        if (rp.m_messageType == kSshMsgChannelData || (!dataOnly && rp.m_messageType == kSshMsgChannelExtendedData))
            return true;
        const uint32_t now = getTickCount();
        if (rp.m_idleTimeoutMs == 0 || now < callStart) {
            params.m_timedOut = 1;
            return false;
        }
        if (rp.m_totalTimeoutMs_wf != 0 && now - callStart >= rp.m_totalTimeoutMs_wf) {
            log.logError("SSH read channel timeout: Elapsed time greater than max total time allowed.");
            params.m_timedOut = 1;
            return false;
        }
        params.initFlags();
        rp.m_dbReturnPayload.clear();
    }
}

bool SshTransport::readChannelToClose(int32_t channelNum, SshReadParams &rp, SocketParams &params, LogBase &log,
                                      bool &disconnected)
{
    LogContextExitor ctx(log, "readChannelToClose");
    if (rp.m_debug && !rp.m_pHandler)
        log.logError("No m_pHandler.");
    params.initFlags();
    disconnected = false;
    rp.m_channelNum = channelNum;
    DataBuffer scratch;
    rp.m_startTick = getTickCount();
    DataBuffer *savedData = rp.m_dataPickup, *savedExt = rp.m_extDataPickup;
    struct Restore {
        SshReadParams &rp;
        DataBuffer *d, *e;
        ~Restore()
        {
            rp.m_dataPickup = d;
            rp.m_extDataPickup = e;
        }
    } restore{rp, savedData, savedExt};
    for (;;) {
        if (totalLimitPassed(rp, 3, params, log)) {
            params.initFlags();
            params.m_timedOut = 1;
            return false;
        }
        scratch.clear();
        rp.m_eofReceived = 0;
        rp.m_closeReceived = 0;
        rp.m_messageChannel = -1;
        rp.m_messageCount = 0;
        // Data that still arrives is discarded.
        rp.m_dataPickup = &scratch;
        rp.m_extDataPickup = &scratch;
        const bool ok = readChannelData(channelNum, false, rp, params, log);
        disconnected = rp.m_disconnectReceived != 0;
        if (disconnected) {
            log.logError("disconnected.");
            return false;
        }
        if (rp.m_channelGone) {
            log.logError("Channel no longer exists.");
            return false;
        }
        if (params.hasOnlyTimeout())
            return false;
        if (!ok) {
            log.logError("readChannelData failed.");
            return false;
        }
        if (params.hasNonTimeoutError()) {
            params.logSocketResults("readChannelData", log);
            return false;
        }
        if (params.m_progressMonitor && params.m_progressMonitor->abortCheck(log)) {
            log.logError("Aborted by app.");
            return false;
        }
        if (rp.m_closeReceived && rp.m_messageChannel == channelNum)
            return true;
        // A CLOSE seen before this read began is in the channel's flags already.
        SshChannel *ch = m_pool.chkoutChannel(channelNum);
        const bool closed = ch && ch->m_closeReceived;
        m_pool.returnChannel(ch);
        if (closed)
            return true;
    }
}
