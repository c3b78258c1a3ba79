// A socket interface whose peer answers from a script and records what it is sent; every
// connection succeeds at once, reads take the next scripted bytes and then report a close, no
// name resolves. Installed for its own lifetime. Shared by the proxy tests and the reply fuzzer.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>

#include "net/platform/SocketPlatform.h"

class ScriptedSocketApi : public SocketApi {
public:
    explicit ScriptedSocketApi(std::string replies) : m_replies(std::move(replies)) { m_prev = setSocketApi(this); }
    ~ScriptedSocketApi() override { setSocketApi(m_prev); }

    uint32_t lastError() override { return m_err; }
    void setLastError(uint32_t code) override { m_err = code; }
    PlatformSocket socket(AddrFamily, int, int) override { return 91; }
    bool close(PlatformSocket) override { return true; }
    bool setNonBlocking(PlatformSocket, bool) override { return true; }
    bool connect(PlatformSocket, const PlatformSockAddr &) override { return true; }
    bool bind(PlatformSocket, const PlatformSockAddr &) override { return true; }
    int send(PlatformSocket, const void *data, uint32_t n) override
    {
        sent.append(static_cast<const char *>(data), n);
        return static_cast<int>(n);
    }
    int recv(PlatformSocket, void *buf, uint32_t n, bool peek) override
    {
        const size_t k = std::min<size_t>(n, m_replies.size() - m_pos);
        if (k)
            std::memcpy(buf, m_replies.data() + m_pos, k);
        if (!peek)
            m_pos += k;
        return static_cast<int>(k);
    }
    bool shutdown(PlatformSocket, ShutdownHow) override { return true; }
    bool getIntOption(PlatformSocket, SockOpt, int &value) override
    {
        value = 0;
        return true;
    }
    bool setIntOption(PlatformSocket, SockOpt, int) override { return true; }
    bool setKeepAliveValues(PlatformSocket, bool, uint32_t, uint32_t) override { return true; }
    bool setLinger(PlatformSocket, bool, uint16_t) override { return true; }
    bool getSockName(PlatformSocket, PlatformSockAddr &out) override
    {
        out = PlatformSockAddr{};
        return true;
    }
    int poll(PlatformPollEntry *entries, uint32_t count, uint32_t) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            entries[i].readable = entries[i].wantRead;
            entries[i].writable = entries[i].wantWrite;
            entries[i].excepted = false;
        }
        return static_cast<int>(count);
    }
    uint32_t getAddrInfo(const char *, const char *, const PlatformAddrHints &, PlatformAddrInfo **out) override
    {
        *out = nullptr;
        return sockErrNum(SockErr::HostNotFound);
    }
    bool hostByName(const char *, uint32_t &) override { return false; }

    std::string sent;

private:
    std::string m_replies;
    size_t m_pos = 0;
    uint32_t m_err = 0;
    SocketApi *m_prev;
};
