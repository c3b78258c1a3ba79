// The parameters and results of one read on the SSH transport: where channel data goes, the
// time limits, and what arrived (message type and payload, EOF, CLOSE, DISCONNECT).
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"

class LogBase;
class SshChannel;
class SshReadParams;

// Called when channel data, EOF or CLOSE arrives for the read's channel.
class SshReadHandler {
public:
    virtual ~SshReadHandler() = default;
    virtual bool onChannelMessage(SshReadParams &rp, SshChannel *channel, LogBase &log) = 0;
};

class SshReadParams {
public:
    SshReadParams() = default;
    virtual ~SshReadParams();
    SshReadParams(const SshReadParams &) = delete;
    SshReadParams &operator=(const SshReadParams &) = delete;

    enum : uint32_t { kDefaultTotalTimeoutMs = 60000 };

    uint32_t m_startTick = 0;  // 0 = not started; kept across the loops of one read
    unsigned char m_mergeStderr = 1;
    uint32_t m_idleTimeoutMs = 0;  // 0: the first block of each packet is only polled
    uint32_t m_totalTimeoutMs_wf = kDefaultTotalTimeoutMs;
    int32_t m_channelNum = -1;  // -1: any channel
    DataBuffer *m_dataPickup = nullptr;  // borrowed
    DataBuffer *m_extDataPickup = nullptr;  // borrowed
    SshChannel *m_channelBeingOpened = nullptr;  // borrowed
    unsigned char m_debug = 0;
    SshReadHandler *m_pHandler = nullptr;  // borrowed

    // Results.
    unsigned char m_eofReceived = 0;
    unsigned char m_closeReceived = 0;
    unsigned char m_channelGone = 0;
    unsigned char m_disconnectReceived = 0;
    unsigned char m_exitStatusReceived = 0;
    uint32_t m_exitStatus = 0;
    unsigned char m_exitSignalReceived = 0;
    uint32_t m_messageType = 0;
    DataBuffer m_dbReturnPayload;
    int32_t m_messageChannel = 0;
    uint32_t m_messageCount = 0;
};
