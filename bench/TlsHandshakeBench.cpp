// Full client handshakes per second against one local `openssl s_server` (RSA-2048 certificate,
// no tickets), ours through the TLS channel against `openssl s_time -new` on the same server in
// the same run: TLS 1.3 (x25519, AES-128-GCM) and TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256.
// time_ratio = our wall time per handshake / s_time's.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPort.h"
#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "tls/SChannelOrvane.h"

namespace {

using Clock = std::chrono::steady_clock;

// One s_server for the whole run, stopped at exit.
class HandshakeServer {
public:
    HandshakeServer()
    {
        m_dir = std::filesystem::temp_directory_path() / ("orvane-tlshs-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::string d = m_dir.string();
        const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " + d +
                                "/k.pem -out " + d + "/c.pem >/dev/null 2>&1";
        if (std::system(gen.c_str()) != 0)
            return;
        m_port = freeLoopbackPort();
        m_pid = fork();
        if (m_pid == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(m_port);
            const std::string cert = d + "/c.pem", key = d + "/k.pem";
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
                   key.c_str(), "-no_ticket", "-quiet", "-naccept", "1000000", (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !loopbackListening(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_ok = loopbackListening(m_port);
    }
    ~HandshakeServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool ok() const { return m_ok; }
    uint32_t port() const { return m_port; }

private:
    std::filesystem::path m_dir;
    uint32_t m_port = 0;
    pid_t m_pid = -1;
    bool m_ok = false;
};

HandshakeServer &server()
{
    static HandshakeServer s;
    return s;
}

bool ourHandshake(uint32_t protocol, const char *ciphers)
{
    SChannelOrvane ch;
    _clsTls settings;
    settings.m_tlsProtocol = protocol;
    settings.m_allowedCiphers.setFromUtf8(ciphers);
    SocketParams params(nullptr);
    LogNull log;
    const bool ok =
        ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), (uint32_t)server().port(), settings, 5000, params, log);
    ch.forceClose(log, true);
    return ok;
}

// s_time's new-connection loop for about a second: wall seconds per handshake, 0 on failure.
double peerSecondsPerHandshake(const std::string &versionArgs)
{
    const std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(server().port()) +
                            " -new -time 1 " + versionArgs + " 2>/dev/null";
    const auto t0 = Clock::now();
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
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return connections > 0 ? wall / double(connections) : 0;
}

void runHandshakes(benchmark::State &state, uint32_t protocol, const char *ciphers, const std::string &peerArgs)
{
    if (!server().ok()) {
        state.SkipWithError("openssl s_server could not be started");
        return;
    }
    constexpr int kOurs = 200;
    double oursSec = 0, peerSec = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kOurs; ++i)
            if (!ourHandshake(protocol, ciphers)) {
                state.SkipWithError("our handshake failed");
                return;
            }
        oursSec += std::chrono::duration<double>(Clock::now() - t0).count() / kOurs;
        const double peer = peerSecondsPerHandshake(peerArgs);
        if (peer <= 0) {
            state.SkipWithError("s_time failed");
            return;
        }
        peerSec += peer;
    }
    const double n = double(state.iterations());
    state.counters["ours_hs_per_s"] = n / oursSec;
    state.counters["s_time_hs_per_s"] = n / peerSec;
    state.counters["time_ratio"] = oursSec / peerSec;
}

void BM_Tls13Handshake(benchmark::State &state)
{
    runHandshakes(state, 0, "TLS_AES_128_GCM_SHA256", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256");
}
void BM_Tls12EcdheHandshake(benchmark::State &state)
{
    runHandshakes(state, 33, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256");
}

}  // namespace

BENCHMARK(BM_Tls13Handshake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tls12EcdheHandshake)->Unit(benchmark::kMillisecond)->Iterations(3);
