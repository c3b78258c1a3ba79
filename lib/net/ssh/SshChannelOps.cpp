// SSH channels: open, send with window accounting, receive-window refills and close.
#include <cstring>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshTransport.h"
#include "net/ssh/SshWire.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {

enum SshChannelSendLimits : uint32_t {
    kMinChunkHint = 1024,
    kChunkOverhead = 64,  // room left in a server packet for the message header and framing
    kLowWindow = 8200,
    kDataPacketsBeforeCheck = 16,
    kWindowWaitMs = 60000,
};

enum SshOpenFailureReason : uint32_t {
    kOpenAdministrativelyProhibited = 1,
    kOpenConnectFailed = 2,
    kOpenUnknownChannelType = 3,
    kOpenResourceShortage = 4,
};

const char *openFailureMeaning(uint32_t code)
{
    switch (code) {
    case kOpenAdministrativelyProhibited: return "Server says it is administratively prohibited.";
    case kOpenConnectFailed: return "Server says the connect failed (no further details provided by the server).";
    case kOpenUnknownChannelType: return "Server says it is an unknown channel type.";
    case kOpenResourceShortage: return "Server says it has a resource shortage.";
    default: return nullptr;
    }
}

void pair(orvane::StringBuffer &sb, const char *name, uint32_t v)
{
    if (sb.length())
        sb.appendChar(' ');
    sb.append2(name, "=");
    sb.appendUint(v);
}

void quotedPair(orvane::StringBuffer &sb, const char *name, const char *v)
{
    if (sb.length())
        sb.appendChar(' ');
    sb.append3(name, "=\"", v);
    sb.appendChar('"');
}

// Socket flags that end a window wait: anything but a timeout.
bool hardFailure(SocketParams &p) { return p.hasNonTimeoutError(); }

// After one message read while waiting on the window: true (logged) when the send must stop.
bool windowReadEnds(const SshReadParams &tmp, SocketParams &params, LogBase &log)
{
    if (params.m_progressMonitor && params.m_progressMonitor->abortCheck(log)) {
        log.logError("aborted by user application.");
        return true;
    }
    if (hardFailure(params)) {
        params.logSocketResults("sshWindowAdjust1", log);
        return true;
    }
    if (tmp.m_disconnectReceived) {
        log.logError("Received DISCONNECT");
        return true;
    }
    if (tmp.m_closeReceived) {
        log.logError("Received CHANNEL_CLOSE");
        return true;
    }
    return false;
}

}  // namespace

bool SshTransport::sshTransportOpenChannel(SshChannel *channel, uint32_t &msgType, int32_t &channelNum,
                                           uint32_t &reasonCode, orvane::StringBuffer &reasonText, SshReadParams &rp,
                                           SocketParams &params, LogBase &log, bool &disconnected)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshTransportOpenChannel");
    channelNum = -1;
    disconnected = false;
    if (rp.m_debug && !rp.m_pHandler)
        log.logError("No m_pHandler.");
    if (!channel)
        return false;
    std::unique_ptr<SshChannel> owned(channel);

    uint32_t num;
    if (channel->m_kind == kSshChannelKindFileTransfer && stringPropContains("serverversion", "Globalscape")) {
        SshChannel *zero = m_pool.chkoutChannel(0);
        if (zero) {
            m_pool.returnChannel(zero);
            num = nextSshChannelNumber();
        } else {
            num = 0;
        }
    } else {
        num = nextSshChannelNumber();
    }
    channel->m_clientChannel = num;
    params.initFlags();
    msgType = 0;
    reasonCode = 0;
    reasonText.clear();

    DataBuffer open;
    open.appendByte(kSshMsgChannelOpen);
    sshPackString(channel->m_typeName, open);
    sshPackUint32(num, open);
    sshPackUint32(channel->m_clientInitialWindow, open);
    sshPackUint32(channel->m_clientMaxPacket, open);
    if (log.m_verbose) {
        log.logDataSb("channelType", channel->m_typeName);
        log.logDataUint32("clientChannel", num);
        log.logDataUint32("clientInitialWindowSize", channel->m_clientInitialWindow);
        log.logDataUint32("clientMaxPacketSize", channel->m_clientMaxPacket);
    }
    orvane::StringBuffer detail;
    pair(detail, "channel", num);
    orvane::StringBuffer line(channel->m_typeName.getString());
    if (channel->m_typeName.equals("x11")) {
        sshPackString(channel->m_x11Address, open);
        sshPackUint32(channel->m_x11Port, open);
        quotedPair(detail, "x11_address", channel->m_x11Address.getString());
        pair(detail, "x11_port", channel->m_x11Port);
    } else if (channel->m_typeName.equals("direct-tcpip")) {
        sshPackString(channel->m_targetHost, open);
        sshPackUint32(channel->m_targetPort, open);
        orvane::StringBuffer origIp;
        uint32_t origPort = 0;
        m_endpoint.getSockName(origIp, origPort, log);
        sshPackString(origIp, open);
        sshPackUint32(origPort, open);
        if (log.m_verbose) {
            log.logDataSb("directTcpHost", channel->m_targetHost);
            log.logDataUint32("directTcpPort", channel->m_targetPort);
            log.logDataSb("originatorIP", origIp);
            log.logDataUint32("originatorPort", origPort);
        }
        quotedPair(detail, "tcp_host", channel->m_targetHost.getString());
        pair(detail, "tcp_port", channel->m_targetPort);
    }
    line.appendChar(' ');
    line.appendSb(detail);
    uint32_t sz = 0;
    if (!sendSshPacket("CHANNEL_OPEN", line.getString(), open, sz, params, log)) {
        log.logError("Error sending open channel request");
        disconnected = rp.m_disconnectReceived != 0;
        return false;
    }
    log.logInfo("Sent open channel request");

    rp.m_channelNum = (int32_t)num;
    rp.m_channelBeingOpened = channel;
    bool toldExtraneous = false;
    for (;;) {
        rp.m_dbReturnPayload.clear();
        const bool ok = readExpectedMessage(rp, true, params, log);
        disconnected = rp.m_disconnectReceived != 0;
        if (!ok) {
            rp.m_channelBeingOpened = nullptr;
            log.logError("Error reading channel response.");
            return false;
        }
        if (rp.m_messageChannel != (int32_t)num) {
            if (channel->m_kind == kSshChannelKindFileTransfer) {
                if (!toldExtraneous)
                    log.logInfo("Received extraneous reply to open channel request (InitializeSFtp), reading "
                                "again for the correct reply...");
                toldExtraneous = true;
                continue;
            }
            if (!rp.m_pHandler) {
                rp.m_channelBeingOpened = nullptr;
                log.logError("Message for another channel arrived when expecting a CHANNEL_OPEN response.");
                return false;
            }
            continue;
        }
        if (rp.m_messageType == kSshMsgChannelRequest)
            continue;
        msgType = rp.m_messageType;
        const DataBuffer &reply = rp.m_dbReturnPayload;
        uint32_t idx = 0;
        unsigned char b = 0;
        if (msgType == kSshMsgChannelOpenConfirmation) {
            // A malformed confirmation still opens the channel; the failing field is logged.
            uint32_t recipient = 0;
            int step = 1;
            if (sshParseByte(reply, idx, b) && ++step && sshParseUint32(reply, idx, recipient)) {
                log.logDataUint32("ClientChannelNum", recipient);
                ++step;
                if (sshParseUint32(reply, idx, channel->m_serverChannel)) {
                    log.logDataUint32("ServerChannelNum", channel->m_serverChannel);
                    ++step;
                    if (sshParseUint32(reply, idx, channel->m_serverInitialWindow)) {
                        channel->m_serverRemainingWindow = channel->m_serverInitialWindow;
                        log.logDataUint32("ServerInitialWindowSize", channel->m_serverInitialWindow);
                        ++step;
                        if (sshParseUint32(reply, idx, channel->m_serverMaxPacket)) {
                            log.logDataUint32("serverMaxPacketSize", channel->m_serverMaxPacket);
                            step = 0;
                        }
                    }
                }
            }
            if (step) {
                orvane::StringBuffer e("Error parsing channel open response (");
                e.appendInt(step);
                e.append(")");
                log.logError(e.getString());
            }
            rp.m_channelBeingOpened = nullptr;
            channelNum = (int32_t)num;
            m_pool.insertOpenChannel(owned.release());
            return true;
        }
        rp.m_channelBeingOpened = nullptr;
        if (msgType == kSshMsgChannelOpenFailure) {
            uint32_t recipient = 0;
            if (!sshParseByte(reply, idx, b))
                log.logError("Error parsing channel open failure (1)");
            else if (!sshParseUint32(reply, idx, recipient))
                log.logError("Error parsing channel open failure (2)");
            else if (!sshParseUint32(reply, idx, reasonCode))
                log.logError("Error parsing channel open failure (3)");
            else if (!sshParseString(reply, idx, reasonText))
                log.logError("Error parsing channel open failure (4)");
            log.logDataUint32("reasonCode", reasonCode);
            log.logDataSb("errorDescrip", reasonText);
            if (const char *meaning = openFailureMeaning(reasonCode))
                log.logData("reasonCodeMeaning", meaning);
            return false;
        }
        log.logError("Unexpected message type received in response to open channel request.");
        log.logDataUint32("messageType", msgType);
        return false;
    }
}

bool SshTransport::channelSendData2(int32_t channelNum, const unsigned char *data, uint32_t length,
                                    uint32_t chunkHint, SshReadParams &rp, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "channelSendData2", log.m_verbose || rp.m_debug);
    if (channelNum == -1) {
        log.logError("No SSH channel.");
        return false;
    }
    SshChannel *ch = m_pool.chkoutChannel(channelNum);
    if (!ch) {
        log.logError("Channel not found.");
        log.logDataInt("clientChannelNum", channelNum);
        return false;
    }
    SshChannelReturn giveBack(&m_pool, ch);
    rp.m_channelNum = channelNum;

    const uint32_t hint = chunkHint > kMinChunkHint ? chunkHint : kMinChunkHint;
    const uint32_t cap = ch->m_serverMaxPacket < hint ? ch->m_serverMaxPacket : hint;
    // A server packet of 64 bytes or less leaves no room under the rule; one byte per packet
    // still moves the data without exceeding what the server takes.
    const uint32_t chunk = cap > kChunkOverhead ? cap - kChunkOverhead : 1;
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t n = length - pos;
        if (n > chunk)
            n = chunk;
        if (n > ch->m_serverRemainingWindow)
            n = ch->m_serverRemainingWindow;
        if (ch->m_serverRemainingWindow < kLowWindow)
            m_dataPacketsSinceRead = kDataPacketsBeforeCheck + 1;
        if (m_dataPacketsSinceRead > kDataPacketsBeforeCheck) {
            LogContextExitor check(log, "winAdjustCheck");
            bool waiting = pollIncoming(params, log);
            if (hardFailure(params)) {
                params.logSocketResults("lowWindowSizeCheck", log);
                return false;
            }
            while (waiting) {
                m_dataPacketsSinceRead = 0;
                SshReadParams tmp;
                tmp.m_idleTimeoutMs = 0;
                tmp.m_totalTimeoutMs_wf = rp.m_totalTimeoutMs_wf;
                tmp.m_debug = rp.m_debug;
                tmp.m_pHandler = rp.m_pHandler;
                const bool ok = sshReadMessage(tmp, params, log);
                if (windowReadEnds(tmp, params, log))
                    return false;
                if (!checkSendIgnore(params, log))
                    return false;
                waiting = m_endpoint.pendingBytes() > 0 || m_endpoint.waitForData(params, log);
                if (hardFailure(params)) {
                    params.logSocketResults("lowWindowSizeCheck", log);
                    return false;
                }
                if (!ok)
                    break;
            }
        }
        if (n > 0) {
            DataBuffer msg;
            msg.appendByte(kSshMsgChannelData);
            sshPackUint32(ch->m_serverChannel, msg);
            sshPackBytes(data + pos, n, msg);
            orvane::StringBuffer detail;
            pair(detail, "channel", (uint32_t)channelNum);
            pair(detail, "numBytes", length);
            ++m_dataPacketsSinceRead;
            uint32_t sent = 0;
            if (!sendSshPacket("CHANNEL_DATA", detail.getString(), msg, sent, params, log)) {
                log.logError("Error sending data");
                return false;
            }
            if (sent > ch->m_serverMaxPacket) {
                log.logError("Sent packet larger than what server can accept.");
                log.logDataUint32("sizeOfPacketSent", sent);
                log.logDataUint32("serverMaxPacketSize", ch->m_serverMaxPacket);
            }
            ch->m_serverRemainingWindow -= n;
            pos += n;
        } else if (ch->m_serverRemainingWindow == 0) {
            if (!readUntilRcvWindowAdjust(*ch, rp, params, log))
                return false;
            m_dataPacketsSinceRead = kDataPacketsBeforeCheck + 1;
        }
    }
    return true;
}

bool SshTransport::readUntilRcvWindowAdjust(SshChannel &ch, SshReadParams &rp, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "readUntilRcvWindowAdjust");
    const uint32_t start = getTickCount();
    while (ch.m_serverRemainingWindow == 0) {
        SshReadParams tmp;
        tmp.m_idleTimeoutMs = 0;
        tmp.m_totalTimeoutMs_wf = rp.m_totalTimeoutMs_wf;
        (void)sshReadMessage(tmp, params, log);  // the outcome is judged by the flags
        if (windowReadEnds(tmp, params, log))
            return false;
        const uint32_t now = getTickCount();
        if (now >= start && now - start > kWindowWaitMs) {
            dropConnection(params, log);
            log.logError("No WINDOW_ADJUST seems to be coming...");
            return false;
        }
    }
    return true;
}

bool SshTransport::adjustReceiveWindow(SshChannel &ch, uint32_t received, SocketParams &params, LogBase &log)
{
    ch.m_clientRemainingWindow = received > ch.m_clientRemainingWindow ? 0 : ch.m_clientRemainingWindow - received;
    if (ch.m_clientRemainingWindow > kSshWindowRefill)
        return true;
    CritSecExitor lock(this);
    const uint32_t amount = ch.m_clientInitialWindow - ch.m_clientRemainingWindow;
    ch.m_clientRemainingWindow = ch.m_clientInitialWindow;
    DataBuffer msg;
    msg.appendByte(kSshMsgChannelWindowAdjust);
    sshPackUint32(ch.m_serverChannel, msg);
    sshPackUint32(amount, msg);
    orvane::StringBuffer detail;
    pair(detail, "channel", ch.m_clientChannel);
    pair(detail, "amount", amount);
    uint32_t sz = 0;
    if (!sendSshPacket("WINDOW_ADJUST", detail.getString(), msg, sz, params, log)) {
        log.logError("Error sending window-adjust request");
        return false;
    }
    return true;
}

bool SshTransport::closeChannel(int32_t channelNum, bool &disconnected, SshReadParams &rp, SocketParams &params,
                                LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeChannel");
    disconnected = false;
    if (rp.m_debug && !rp.m_pHandler)
        log.logError("No m_pHandler.");
    SshChannel *ch = m_pool.chkoutChannel(channelNum);
    if (!ch) {
        log.logError("Channel not found.");
        log.logDataInt("clientChannelNum", channelNum);
        return false;
    }
    SshChannelReturn giveBack(&m_pool, ch);
    if (ch->m_closeSent) {
        log.logError("CHANNEL_CLOSE already sent for this channel.");
        log.logDataInt("clientChannelNum", channelNum);
        return true;
    }
    rp.m_channelNum = channelNum;
    if (!channelSendClose(channelNum, params, log)) {
        log.logError("Failed to send channel CLOSE.");
        return false;
    }
    if (!ch->m_closeReceived && !readChannelToClose(channelNum, rp, params, log, disconnected)) {
        log.logError("Failed to readToClose.");
        return false;
    }
    m_pool.checkForClosedChannels(log);
    return true;
}

bool SshTransport::channelSendClose(int32_t channelNum, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "channelSendClose");
    SshChannel *ch = m_pool.chkoutOpenChannel(channelNum);
    if (!ch) {
        log.logError("Open channel not found");
        log.logDataInt("clientChannelNum", channelNum);
        m_pool.logChannels(log);
        return true;
    }
    SshChannelReturn giveBack(&m_pool, ch);
    if (ch->m_closeSent) {
        log.logError("Warning: Already sent CLOSE on this channel...");
        log.logDataInt("clientChannelNum", channelNum);
    }
    DataBuffer msg;
    msg.appendByte(kSshMsgChannelClose);
    sshPackUint32(ch->m_serverChannel, msg);
    orvane::StringBuffer detail;
    pair(detail, "channel", (uint32_t)channelNum);
    uint32_t sz = 0;
    if (!sendSshPacket("CHANNEL_CLOSE", detail.getString(), msg, sz, params, log)) {
        log.logError("Error sending CLOSE");
        return false;
    }
    ch->m_closeSent = 1;
    log.logInfo("Sent SSH Channel CLOSE");
    return true;
}

bool SshTransport::sendChannelReply(bool success, SshChannel &ch, SocketParams &params, LogBase &log)
{
    DataBuffer msg;
    msg.appendByte(success ? kSshMsgChannelSuccess : kSshMsgChannelFailure);
    sshPackUint32(ch.m_serverChannel, msg);
    uint32_t sz = 0;
    if (!sendSshPacket(success ? "CHANNEL_SUCCESS" : "CHANNEL_FAILURE", nullptr, msg, sz, params, log)) {
        log.logError("Error sending channel reply message");
        return false;
    }
    return true;
}
