// One SSH channel (RFC 4254) of a transport with its windows, buffers and close state, and the
// pool that holds a transport's channels: checked out while an operation uses them, deleted
// once nobody holds them and the close handshake is over.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;

enum SshChannelDefaults : uint32_t {
    kSshChannelTag = 0xa611cbbc,
    kSshInitialWindow = 0x200000,
    kSshMaxPacketDefault = 0x8000,
    kSshWindowRefill = 0x20000,  // the client window is restored once this much or less is left
    kSshFirstChannelNumber = 100,
};

enum SshChannelKind : uint32_t { kSshChannelKindFileTransfer = 1, kSshChannelKindDirectTcpip = 4 };

class SshChannel : public NonRefCountedObj {
public:
    SshChannel();
    ~SshChannel() override;
    SshChannel(const SshChannel &) = delete;
    SshChannel &operator=(const SshChannel &) = delete;

    uint32_t m_checkoutCount = 0;
    uint32_t m_releasePending = 0;
    uint32_t m_tag = kSshChannelTag;
    unsigned char m_markedForRelease = 0;
    uint32_t m_kind = 0;
    orvane::StringBuffer m_typeName;
    uint32_t m_clientChannel = 0;
    uint32_t m_clientInitialWindow = kSshInitialWindow;
    uint32_t m_clientMaxPacket = kSshMaxPacketDefault;
    uint32_t m_serverChannel = 0;
    uint32_t m_serverInitialWindow = 0;
    uint32_t m_serverMaxPacket = 0;
    uint32_t m_clientRemainingWindow = kSshInitialWindow;
    uint32_t m_serverRemainingWindow = 0;
    DataBuffer m_data;
    DataBuffer m_extData;
    unsigned char m_eofReceived = 0;
    unsigned char m_closeReceived = 0;
    unsigned char m_closeSent = 0;
    unsigned char m_disconnected = 0;
    unsigned char m_exitStatusReceived = 0;
    unsigned char m_exitSignalReceived = 0;
    uint32_t m_exitStatus = 0;
    orvane::StringBuffer m_exitSignalName;
    unsigned char m_coreDumped = 0;
    orvane::StringBuffer m_exitErrorMessage;
    orvane::StringBuffer m_x11Address;
    uint32_t m_x11Port = 0;
    orvane::StringBuffer m_targetHost;
    uint32_t m_targetPort = 0;
};

// A new channel with the initial values, or null when memory runs out.
SshChannel *createSshChannel();
// The next client channel number of the process (starts at 100, never reset).
uint32_t nextSshChannelNumber();
uint32_t peekSshChannelNumber();

class SshChannelPool {
public:
    SshChannelPool() = default;
    ~SshChannelPool() = default;
    SshChannelPool(const SshChannelPool &) = delete;
    SshChannelPool &operator=(const SshChannelPool &) = delete;

    using List = std::vector<std::unique_ptr<SshChannel>>;

    SshChannel *chkoutChannel(int32_t clientNum);
    SshChannel *chkoutOpenChannel(int32_t clientNum);
    // The search itself: no lock, no count change; from the last entry to the first.
    static SshChannel *findChannel(List &list, int32_t clientNum);
    void insertOpenChannel(SshChannel *channel);
    void returnChannel(SshChannel *channel);
    bool releaseChannel(int32_t clientNum);
    void checkForClosedChannels(LogBase &log);
    void logChannels(LogBase &log);
    void logChannelList(const char *contextName, List &list, LogBase &log);
    size_t openCount();
    size_t closedCount();

private:
    OrvaneCritSec m_lock;
    List m_open;
    List m_closed;
};

// Returns a checked-out channel to its pool when the scope ends.
class SshChannelReturn {
public:
    SshChannelReturn() = default;
    SshChannelReturn(SshChannelPool *pool, SshChannel *channel) : m_pool(pool), m_channel(channel) {}
    virtual ~SshChannelReturn();
    SshChannelReturn(const SshChannelReturn &) = delete;
    SshChannelReturn &operator=(const SshChannelReturn &) = delete;

    SshChannelPool *m_pool = nullptr;
    SshChannel *m_channel = nullptr;
};
