// See ProxyPeers.h.
#include "ProxyPeers.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace proxytest {

Child::~Child()
{
    if (m_pid > 0) {
        // TERM first: a proxy stops the worker processes it started.
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
}

bool Child::start(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    std::vector<std::string> args = argv;
    std::vector<char *> raw;
    for (auto &a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto &e : env)
            putenv(const_cast<char *>(e.c_str()));
        execvp(raw[0], raw.data());
        _exit(127);
    }
    m_pid = pid;
    return pid > 0;
}

ScriptPeer::ScriptPeer(const std::vector<std::string> &specs) : m_count(specs.size())
{
    std::vector<std::string> args = {m_server.dir().string()};
    args.insert(args.end(), specs.begin(), specs.end());
    if (!m_server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/proxy/ScriptPeer.py", args))
        return;
    m_ports.assign(m_server.ports().begin(), m_server.ports().end());
}

std::string ScriptPeer::received(size_t listener, size_t conn) const
{
    const auto base = m_server.dir() / (std::to_string(listener) + "." + std::to_string(conn));
    auto done = base;
    done += ".done";
    for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(done))
        return "<none>";
    auto bin = base;
    bin += ".bin";
    auto bytes = testsupport::readFileBytes(bin);
    return std::string(bytes.begin(), bytes.end());
}

size_t ScriptPeer::endedConnections(size_t listener) const
{
    size_t n = 0;
    while (std::filesystem::exists(m_server.dir() / (std::to_string(listener) + "." + std::to_string(n) + ".done")))
        ++n;
    return n;
}

uint32_t freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint32_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool waitListening(uint32_t port, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string hexOf(const std::string &bytes) { return testsupport::toHex(bytes.data(), bytes.size()); }
std::string textHex(const std::string &text) { return hexOf(text); }

}  // namespace proxytest
