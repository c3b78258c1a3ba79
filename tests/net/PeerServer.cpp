// See PeerServer.h.
#include "net/PeerServer.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "support/TestSupport.h"

namespace nettest {

PeerServer::PeerServer(const std::string &mode, const std::string &host, const std::vector<std::string> &args)
    : m_host(host)
{
    std::string spec = mode;
    for (const auto &a : args)
        spec += " " + a;
    start({spec});
}

PeerServer::PeerServer(const std::string &host, const std::vector<std::string> &specs, int) : m_host(host)
{
    start(specs);
}

void PeerServer::start(const std::vector<std::string> &specs)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/net/SocketPeer.py";
    std::vector<std::string> argv = {"python3", script, m_host};
    argv.insert(argv.end(), specs.begin(), specs.end());
    std::vector<char *> raw;
    for (auto &a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp("python3", raw.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    m_pid = pid;
    // The first line holds the ports; generous time for a loaded machine.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos)
        return;
    std::istringstream in(line);
    uint32_t port = 0;
    while (in >> port)
        m_ports.push_back(port);
    if (m_ports.size() != specs.size())
        m_ports.clear();
}

PeerServer::~PeerServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string logText(_ovLogger &log) { return testsupport::logText(log); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string hex(const std::string &bytes) { return testsupport::toHex(bytes.data(), bytes.size()); }

}  // namespace nettest

#include "http/client/_clsTcp.h"
#include "net/OrvaneSocket.h"

namespace nettest {

PlatformAddrInfo *addrEntry(const char *ipText, PlatformAddrInfo *next)
{
    PlatformAddrInfo *e = newAddrInfo();
    e->sockType = kSockStream;
    e->protocol = kIpprotoTcp;
    if (parseIpv4Address(ipText, e->addr.addr)) {
        e->family = e->addr.family = AddrFamily::Inet;
    } else {
        parseIpv6Address(ipText, e->addr.addr);
        e->family = e->addr.family = AddrFamily::Inet6;
    }
    e->next = next;
    return e;
}

bool connectTo(OrvaneSocket &sock, const PeerServer &peer, size_t listener)
{
    _clsTcp tcp;
    SocketParams params(nullptr);
    LogNull log;
    return peer.ok() &&
           sock.connectSocket(orvane::StringBuffer(peer.host().c_str()), peer.port(listener), tcp, params, log);
}

}  // namespace nettest
