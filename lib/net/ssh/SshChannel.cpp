// SSH channel objects and the channel pool.
#include "net/ssh/SshChannel.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "foundation/LogBase.h"

namespace {
std::atomic<uint32_t> g_nextChannel{kSshFirstChannelNumber};
constexpr size_t kChannelLineMax = 119;
}  // namespace

SshChannel::SshChannel() = default;

SshChannel::~SshChannel()
{
    m_tag = 0;
    m_clientChannel = 0xFFFFFFFF;
    m_serverChannel = 0xFFFFFFFF;
}

SshChannel *createSshChannel() { return new (std::nothrow) SshChannel(); }

uint32_t nextSshChannelNumber() { return g_nextChannel.fetch_add(1); }
uint32_t peekSshChannelNumber() { return g_nextChannel.load(); }

SshChannel *SshChannelPool::findChannel(List &list, int32_t clientNum)
{
    if (clientNum == -1)
        return nullptr;
    for (size_t i = list.size(); i-- > 0;) {
        SshChannel *c = list[i].get();
        if (c && c->m_clientChannel == (uint32_t)clientNum)
            return c;
    }
    return nullptr;
}

SshChannel *SshChannelPool::chkoutChannel(int32_t clientNum)
{
    if (clientNum == -1)
        return nullptr;
    CritSecExitor lock(&m_lock);
    SshChannel *c = findChannel(m_open, clientNum);
    if (!c)
        c = findChannel(m_closed, clientNum);
    if (c)
        ++c->m_checkoutCount;
    return c;
}

SshChannel *SshChannelPool::chkoutOpenChannel(int32_t clientNum)
{
    if (clientNum == -1)
        return nullptr;
    CritSecExitor lock(&m_lock);
    SshChannel *c = findChannel(m_open, clientNum);
    if (c)
        ++c->m_checkoutCount;
    return c;
}

void SshChannelPool::insertOpenChannel(SshChannel *channel)
{
    if (!channel)
        return;
    CritSecExitor lock(&m_lock);
    m_open.emplace_back(channel);
}

void SshChannelPool::returnChannel(SshChannel *channel)
{
    if (!channel)
        return;
    CritSecExitor lock(&m_lock);
    if (channel->m_checkoutCount > 0)
        --channel->m_checkoutCount;
}

bool SshChannelPool::releaseChannel(int32_t clientNum)
{
    if (clientNum == -1)
        return false;
    CritSecExitor lock(&m_lock);
    bool found = false;
    for (auto &c : m_open) {
        if (c && c->m_clientChannel == (uint32_t)clientNum) {
            c->m_markedForRelease = 1;
            found = true;
        }
    }
    for (size_t i = m_closed.size(); i-- > 0;) {
        SshChannel *c = m_closed[i].get();
        if (!c)
            continue;
        if (c->m_clientChannel == (uint32_t)clientNum) {
            found = true;
            if (c->m_checkoutCount)
                c->m_releasePending = 1;
            else
                m_closed.erase(m_closed.begin() + (ptrdiff_t)i);
        } else if (c->m_releasePending && c->m_checkoutCount == 0) {
            m_closed.erase(m_closed.begin() + (ptrdiff_t)i);
        }
    }
    return found;
}

void SshChannelPool::checkForClosedChannels(LogBase &)
{
    CritSecExitor lock(&m_lock);
    for (size_t i = m_open.size(); i-- > 0;) {
        SshChannel *c = m_open[i].get();
        if (!c) {
            m_open.erase(m_open.begin() + (ptrdiff_t)i);
            continue;
        }
        if (!c->m_closeReceived)
            continue;
        std::unique_ptr<SshChannel> owned = std::move(m_open[i]);
        m_open.erase(m_open.begin() + (ptrdiff_t)i);
        // Kept while someone holds it, or while its own close is still to be sent.
        if (c->m_checkoutCount || (!c->m_markedForRelease && !c->m_closeSent))
            m_closed.push_back(std::move(owned));
    }
    for (size_t i = m_closed.size(); i-- > 0;) {
        SshChannel *c = m_closed[i].get();
        if (!c) {
            m_closed.erase(m_closed.begin() + (ptrdiff_t)i);
            continue;
        }
        if (c->m_closeReceived && c->m_closeSent) {
            if (c->m_checkoutCount)
                c->m_releasePending = 1;
            else
                m_closed.erase(m_closed.begin() + (ptrdiff_t)i);
        }
    }
}

void SshChannelPool::logChannelList(const char *contextName, List &list, LogBase &log)
{
    LogContextExitor ctx(log, contextName);
    log.logDataUint32("numChannels", (uint32_t)list.size());
    for (auto &c : list) {
        if (!c)
            continue;
        char line[kChannelLineMax + 1];
        std::snprintf(line, sizeof line, "%d, eof=%d, closed=%d, sentClose=%d, discon=%d, markedForRelease=%d",
                      (int)c->m_clientChannel, c->m_eofReceived ? 1 : 0, c->m_closeReceived ? 1 : 0,
                      c->m_closeSent ? 1 : 0, c->m_disconnected ? 1 : 0, c->m_markedForRelease ? 1 : 0);
        log.logData("SshChannel", line);
    }
}

void SshChannelPool::logChannels(LogBase &log)
{
    CritSecExitor lock(&m_lock);
    logChannelList("openChannels", m_open, log);
    logChannelList("closedChannels", m_closed, log);
}

size_t SshChannelPool::openCount()
{
    CritSecExitor lock(&m_lock);
    return m_open.size();
}

size_t SshChannelPool::closedCount()
{
    CritSecExitor lock(&m_lock);
    return m_closed.size();
}

SshChannelReturn::~SshChannelReturn()
{
    if (m_pool && m_channel)
        m_pool->returnChannel(m_channel);
}
