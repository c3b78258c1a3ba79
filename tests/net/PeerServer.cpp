// See PeerServer.h.
#include "net/PeerServer.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace nettest {

PeerServer::PeerServer(const std::string &mode, const std::string &host, const std::vector<std::string> &args)
    : m_host(host)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/net/SocketPeer.py";
    std::vector<std::string> argv = {"python3", script, mode, host};
    argv.insert(argv.end(), args.begin(), args.end());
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
    // The first line is the port; generous time for a loaded machine.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') != std::string::npos)
        m_port = static_cast<uint32_t>(std::stoul(line));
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

}  // namespace nettest
