// See HttpConnectionRcPeers.h.
#include "HttpConnectionRcPeers.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace httpwire {

uint32_t freePort() { return testsupport::freeLoopbackPort(); }

namespace {

void stopChild(int &pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

ChildPeer::~ChildPeer() { stopChild(m_pid); }

bool ChildPeer::startPython(const std::string &scriptPath)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execlp("python3", "python3", scriptPath.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    m_port = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    return m_port != 0;
}

testsupport::NginxConfig NginxPeer::configOf(const std::filesystem::path &prefix, const std::filesystem::path &root,
                                             const std::string &extraServer)
{
    testsupport::NginxConfig c;
    c.prefix = prefix;
    c.root = root;
    c.serverLines = extraServer;
    return c;
}

NginxPeer::NginxPeer(const std::filesystem::path &prefix, const std::filesystem::path &root,
                     const std::string &extraServer)
    : m_server(configOf(prefix, root, extraServer))
{
}

}  // namespace httpwire
