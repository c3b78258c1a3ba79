// Full client handshakes per second against one local `openssl s_server` (RSA-2048 certificate,
// no tickets), ours through the TLS channel against `openssl s_time -new` on the same server in
// the same run: TLS 1.3 (x25519, AES-128-GCM) and TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256.
// time_ratio = our wall time per handshake / s_time's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "OpensslTlsPeer.h"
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
        m_ok = std::system(gen.c_str()) == 0 && m_server.start(d + "/c.pem", d + "/k.pem");
    }
    ~HandshakeServer()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool ok() const { return m_ok; }
    uint32_t port() const { return m_server.port(); }

private:
    std::filesystem::path m_dir;
    OpensslServer m_server;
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

double peerSecondsPerHandshake(const std::string &versionArgs)
{
    return sTimeSecondsPerHandshake(server().port(), 1, versionArgs);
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
