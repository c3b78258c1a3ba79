// The openssl command-line peers of the TLS handshake benchmarks: an `openssl s_server` child on
// a free loopback port, and `openssl s_time -new` timing full handshakes against a port.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "LoopbackPort.h"

// s_server on the certificate and key (PEM files), without session tickets, for the whole run.
class OpensslServer {
public:
    OpensslServer() = default;
    OpensslServer(const OpensslServer &) = delete;
    OpensslServer &operator=(const OpensslServer &) = delete;
    ~OpensslServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // True once the server listens.
    bool start(const std::string &certPem, const std::string &keyPem)
    {
        m_port = freeLoopbackPort();
        m_pid = fork();
        if (m_pid == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(m_port);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", certPem.c_str(), "-key",
                   keyPem.c_str(), "-no_ticket", "-quiet", "-naccept", "1000000", (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !loopbackListening(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return loopbackListening(m_port);
    }
    uint32_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    uint32_t m_port = 0;
    pid_t m_pid = -1;
};

// s_time's new-connection loop against the port for about `seconds`: the handshakes it made, 0
// on failure.
inline long sTimeHandshakes(uint32_t port, int seconds, const std::string &args)
{
    const std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time " +
                            std::to_string(seconds) + " " + args + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return 0;
    char line[512];
    long connections = 0;
    while (fgets(line, sizeof line, p))
        if (std::sscanf(line, "%ld connections in %*f", &connections) == 1 && std::strstr(line, "real"))
            break;
    while (fgets(line, sizeof line, p)) {
    }
    pclose(p);
    return connections;
}

// The same loop timed: wall seconds per handshake, 0 on failure.
inline double sTimeSecondsPerHandshake(uint32_t port, int seconds, const std::string &args)
{
    const auto t0 = std::chrono::steady_clock::now();
    const long connections = sTimeHandshakes(port, seconds, args);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return connections > 0 ? wall / double(connections) : 0;
}
