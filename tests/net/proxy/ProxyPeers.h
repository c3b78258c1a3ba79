// Peers of the proxy tests, each started for a test on 127.0.0.1 and always stopped: the
// scripted python peer (ScriptPeer.py), and real proxies (danted, tinyproxy) run in the
// foreground with their own configuration on a free port.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScriptServer.h"
#include "support/TestSupport.h"

namespace proxytest {

// A child process killed and reaped by the destructor.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // Starts argv; env: "NAME=value" entries added for the child.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    bool running() const { return m_pid > 0; }

private:
    int m_pid = -1;
};

// One listener per spec (see ScriptPeer.py).
class ScriptPeer {
public:
    explicit ScriptPeer(const std::vector<std::string> &specs);
    bool ok() const { return m_ports.size() == m_count; }
    uint32_t port(size_t i) const { return i < m_ports.size() ? m_ports[i] : 0; }
    // What connection `conn` of listener `listener` read, once that connection ended (waits
    // up to 5 s); "<none>" when it did not end.
    std::string received(size_t listener, size_t conn) const;
    // The number of connections the listener accepted that have ended.
    size_t endedConnections(size_t listener) const;

private:
    // The script prints one port per listener on its first line.
    testsupport::ScriptServer m_server{testsupport::ScriptServer::PortReport::OutputLine};
    std::vector<uint32_t> m_ports;
    size_t m_count;
};

// A loopback port that was free a moment ago.
uint32_t freePort();
// True once something accepts connections on the port (waits up to timeoutMs).
bool waitListening(uint32_t port, int timeoutMs);

// A real proxy run in the foreground on a free port, its files in a folder of its own. The
// subclass writes its configuration into dir() for port(), then calls launch.
class DaemonPeer {
public:
    bool ok() const { return m_ok; }
    uint32_t port() const { return m_port; }

protected:
    DaemonPeer() : m_port(freePort()) {}
    const std::filesystem::path &dir() const { return m_dir.path(); }
    void launch(const std::vector<std::string> &argv, const std::vector<std::string> &env = {})
    {
        m_child.start(argv, env);
        m_ok = waitListening(m_port, 10000);
    }

private:
    testsupport::TempDir m_dir;
    Child m_child;
    uint32_t m_port = 0;
    bool m_ok = false;
};
std::string hexOf(const std::string &bytes);
std::string textHex(const std::string &text);

}  // namespace proxytest
