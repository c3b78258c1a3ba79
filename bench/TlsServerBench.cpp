// Full TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256 handshakes served to `openssl s_time -new`: our server
// (the TLS channel in server mode on accepted sockets, one connection after another) against
// `openssl s_server` on the same RSA-2048 certificate, in the same run. s_time drives both, so the
// client's share of the time is the same on each side.
// time_ratio = wall time per handshake served by ours / by s_server.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OpensslTlsPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/TcpListener.h"
#include "net/_clsTcp.h"
#include "pki/CertChain.h"
#include "pki/Certificate.h"
#include "pki/_ovPublicKey.h"
#include "tls/SChannelOrvane.h"

namespace {

constexpr uint32_t kIdleMs = 5000;

std::vector<unsigned char> readAll(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// The chain of the certificate with its private key (PKCS#8 DER); null when either does not load.
CertChainHolder *loadChain(const std::filesystem::path &certDer, const std::filesystem::path &keyDer)
{
    LogNull log;
    const std::vector<unsigned char> cb = readAll(certDer), kb = readAll(keyDer);
    if (cb.empty() || kb.empty())
        return nullptr;
    Certificate *cert = Certificate::createNew();
    DataBuffer key;
    key.m_secure = 1;
    key.append(kb.data(), (uint32_t)kb.size());
    _ovPublicKey priv;
    CertChainHolder *holder = nullptr;
    if (cert->loadX509(cb.data(), (uint32_t)cb.size(), nullptr, log) && priv.loadAnyDer(key, log) &&
        cert->setPrivateKey(priv, log)) {
        CertChain *chain = CertChain::createNew();
        if (chain->appendCert(cert, log))
            holder = CertChainHolder::createNew(chain);
        chain->decRefCount();
    }
    cert->decRefCount();
    return holder;
}

// Both servers for the whole run, on one certificate; stopped at exit.
class Servers {
public:
    Servers()
    {
        m_dir = std::filesystem::temp_directory_path() / ("orvane-tlssrv-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::string d = m_dir.string();
        const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " + d +
                                "/k.pem -out " + d + "/c.pem >/dev/null 2>&1 && openssl x509 -in " + d +
                                "/c.pem -outform DER -out " + d + "/c.der && openssl pkcs8 -topk8 -nocrypt -in " + d +
                                "/k.pem -outform DER -out " + d + "/k.der";
        if (std::system(gen.c_str()) != 0)
            return;
        m_peerOk = m_peer.start(d + "/c.pem", d + "/k.pem");
        startOurs();
    }
    ~Servers()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_chain)
            m_chain->decRefCount();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool ok() const { return m_peerOk && m_oursOk; }
    uint32_t peerPort() const { return m_peer.port(); }
    uint32_t ourPort() const { return m_listener.port(); }
    long ourFailures() const { return m_failures; }

private:
    void startOurs()
    {
        LogNull log;
        m_chain = loadChain(m_dir / "c.der", m_dir / "k.der");
        m_oursOk = m_chain && m_listener.bindAndListen("127.0.0.1", 0, 64, log);
        if (m_oursOk)
            m_thread = std::thread([this] { serve(); });
    }

    // One connection at a time, as s_server does: the handshake, then read until the client
    // leaves. The accept wakes up now and then to see the stop flag.
    void serve()
    {
        while (!m_stop) {
            LogNull log;
            SocketParams params(nullptr);
            OrvaneSocket accepted;
            if (!m_listener.accept(accepted, 200, params, log))
                continue;
            _clsTls settings;
            settings.m_tlsProtocol = 33;
            settings.m_allowedCiphers.setFromUtf8("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
            SChannelOrvane ch;
            ch.setServerChain(m_chain, log);
            if (ch.convertToTls(orvane::StringBuffer(""), settings, accepted, kIdleMs, params, log)) {
                DataBuffer in;
                bool renegotiated = false, closeNotify = false;
                SocketParams rp(nullptr);
                ch.scReceiveBytes(in, kIdleMs, false, renegotiated, rp, log, closeNotify);
            } else {
                ++m_failures;
            }
            ch.forceClose(log, true);
        }
    }

    std::filesystem::path m_dir;
    OpensslServer m_peer;
    bool m_peerOk = false;
    bool m_oursOk = false;
    CertChainHolder *m_chain = nullptr;
    TcpListener m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_failures{0};
};

Servers &servers()
{
    static Servers s;
    return s;
}

double secondsPerHandshake(uint32_t port)
{
    return sTimeSecondsPerHandshake(port, 2, "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256");
}

void BM_Tls12EcdheServerHandshake(benchmark::State &state)
{
    if (!servers().ok()) {
        state.SkipWithError("the servers could not be started");
        return;
    }
    double oursSec = 0, peerSec = 0;
    for (auto _ : state) {
        // Alternating keeps a change of the machine's load from falling on one side only.
        const double ours = secondsPerHandshake(servers().ourPort());
        const double peer = secondsPerHandshake(servers().peerPort());
        if (ours <= 0 || peer <= 0 || servers().ourFailures() > 0) {
            state.SkipWithError("a handshake failed");
            return;
        }
        oursSec += ours;
        peerSec += peer;
    }
    const double n = double(state.iterations());
    state.counters["ours_hs_per_s"] = n / oursSec;
    state.counters["s_server_hs_per_s"] = n / peerSec;
    state.counters["time_ratio"] = oursSec / peerSec;
}

}  // namespace

BENCHMARK(BM_Tls12EcdheServerHandshake)->Unit(benchmark::kMillisecond)->Iterations(3);
