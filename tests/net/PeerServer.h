// A python3 TCP peer (SocketPeer.py) started for one test on loopback and always stopped,
// plus the small helpers the socket tests share.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "services/ProgressEvent.h"
#include "support/ScriptServer.h"

namespace nettest {

// One python3 process serving one listener per spec ("echo", "parts hold 15 6162", ...):
// a process start costs about a second here, so a test starts one for all its cases.
class PeerServer {
public:
    // host "127.0.0.1" or "::1"; args follow the mode.
    PeerServer(const std::string &mode, const std::string &host, const std::vector<std::string> &args = {});
    PeerServer(const std::string &host, const std::vector<std::string> &specs, int);
    PeerServer(const PeerServer &) = delete;
    PeerServer &operator=(const PeerServer &) = delete;

    bool ok() const { return !m_ports.empty(); }
    uint32_t port(size_t i = 0) const { return i < m_ports.size() ? m_ports[i] : 0; }
    const std::string &host() const { return m_host; }

private:
    void start(const std::vector<std::string> &specs);

    testsupport::ScriptServer m_server{testsupport::ScriptServer::PortReport::OutputLine};
    std::vector<uint32_t> m_ports;
    std::string m_host;
};

std::string logText(_ovLogger &log);
bool contains(const std::string &text, const std::string &part);
std::string hex(const std::string &bytes);

// Answers the n-th abort question (and every later one) with stop.
class StopAfter : public ProgressEvent {
public:
    explicit StopAfter(int n) : m_n(n) {}
    void AbortCheck(bool *abort) override { *abort = ++m_asked >= m_n; }
    int m_n, m_asked = 0;
};

using Clock = std::chrono::steady_clock;
inline long msSince(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace nettest

#include "net/platform/SocketPlatform.h"

class OrvaneSocket;

namespace nettest {

// A SocketApi that forwards to the host's and is installed for its own lifetime; tests
// override the calls they want to observe or break.
class ScopedSocketApi : public SocketApi {
public:
    ScopedSocketApi() { m_prev = setSocketApi(this); }
    ~ScopedSocketApi() override { setSocketApi(m_prev); }

private:
    SocketApi *m_prev;
};

// One address-info entry for a fake look-up answer.
PlatformAddrInfo *addrEntry(const char *ipText, PlatformAddrInfo *next = nullptr);

// A plain connect of the socket to one of the peer's listeners; false when the peer did not start.
bool connectTo(OrvaneSocket &sock, const PeerServer &peer, size_t listener = 0);

}  // namespace nettest
