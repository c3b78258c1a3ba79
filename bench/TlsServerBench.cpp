// Full TLS 1.2 ECDHE handshakes served to `openssl s_time -new`. Against `openssl s_server` on
// an RSA-2048 certificate, one connection at a time; and against nginx on an RSA-2048 and on a
// P-256 certificate, with one s_time client and with eight at once. s_time drives both sides, so
// the clients' share of the time is the same on each.
// time_ratio = wall time per handshake served by ours / by the peer; cpu_ratio = the servers' own
// CPU time per handshake, ours / the peer's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OpensslTlsPeer.h"
#include "support/NginxServer.h"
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

// A self-signed certificate for localhost in dir: c.pem and k.pem for the peers, c.der and k.der
// (PKCS#8) for ours. newKey: the key argument of openssl req -newkey.
bool makeCertificate(const std::filesystem::path &dir, const std::string &newKey)
{
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    const std::string gen = "openssl req -x509 -newkey " + newKey + " -nodes -subj /CN=localhost -days 2 -keyout " +
                            d + "/k.pem -out " + d + "/c.pem >/dev/null 2>&1 && openssl x509 -in " + d +
                            "/c.pem -outform DER -out " + d + "/c.der && openssl pkcs8 -topk8 -nocrypt -in " + d +
                            "/k.pem -outform DER -out " + d + "/k.der";
    return std::system(gen.c_str()) == 0;
}

// Our server on one certificate: `threads` threads each accepting from one listener and serving
// the connection it got, as nginx's workers do.
class OurServer {
public:
    OurServer(CertChainHolder *chain, const char *suite, int threads) : m_chain(chain), m_suite(suite)
    {
        LogNull log;
        if (!m_chain || !m_listener.bindAndListen("127.0.0.1", 0, 256, log))
            return;
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { serve(); });
    }
    ~OurServer()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
        if (m_chain)
            m_chain->decRefCount();
    }
    OurServer(const OurServer &) = delete;
    OurServer &operator=(const OurServer &) = delete;
    bool up() const { return !m_threads.empty(); }
    uint32_t port() const { return m_listener.port(); }
    long failures() const { return m_failures; }

private:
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
            settings.m_allowedCiphers.setFromUtf8(m_suite);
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

    CertChainHolder *m_chain;
    const char *m_suite;
    TcpListener m_listener;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_failures{0};
};

// CPU seconds (user and system) a process has used so far; 0 when it cannot be read.
double processCpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    // The command name in parentheses may hold spaces: count the fields after its ')'. The state
    // is field 3; utime and stime, in clock ticks, are fields 14 and 15.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 1));
    std::string skipped;
    for (int field = 3; field <= 13; ++field)
        rest >> skipped;
    unsigned long long utime = 0, stime = 0;
    if (!(rest >> utime >> stime))
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// This process's CPU seconds: our server's threads, as the s_time clients are other processes.
double ownCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto sec = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// nginx's master (named in its pid file) and its workers (the master's children).
double nginxCpuSeconds(const std::filesystem::path &prefix)
{
    pid_t master = 0;
    std::ifstream(prefix / "nginx.pid") >> master;
    if (master <= 0)
        return 0;
    const std::string m = std::to_string(master);
    std::ifstream children("/proc/" + m + "/task/" + m + "/children");
    double sum = processCpuSeconds(master);
    pid_t child = 0;
    while (children >> child)
        sum += processCpuSeconds(child);
    return sum;
}

// One side of a comparison: the port s_time connects to, the server's CPU seconds so far, and
// its failed handshakes so far (the peers' are seen by s_time only).
struct Side {
    uint32_t port;
    std::function<double()> cpuSeconds;
    std::function<long()> failures;
};

struct Served {
    double wallPerHandshake = 0;
    double cpuPerHandshake = 0;
};

// `clients` s_time processes at once against the side for about 2 s: wall seconds over all the
// handshakes they made, and the server's CPU seconds over the same; zeros when any client failed.
Served serveClients(const Side &side, int clients, const char *args)
{
    std::vector<long> made(static_cast<size_t>(clients));
    std::vector<std::thread> runs;
    const double cpu0 = side.cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i)
        runs.emplace_back([&, i] { made[static_cast<size_t>(i)] = sTimeHandshakes(side.port, 2, args); });
    for (std::thread &t : runs)
        t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = side.cpuSeconds() - cpu0;
    long handshakes = 0;
    for (long m : made) {
        if (m <= 0)
            return {};
        handshakes += m;
    }
    return {wall / double(handshakes), cpu / double(handshakes)};
}

// Ours and the peer in alternation, so a change of the machine's load does not fall on one side
// only. time_ratio compares the wall time per handshake (clients included), cpu_ratio the CPU
// time the servers alone spent per handshake.
void compareServers(benchmark::State &state, const Side &ours, const Side &peer, const std::string &peerName,
                    int clients, const char *args)
{
    Served o, p;
    for (auto _ : state) {
        const Served a = serveClients(ours, clients, args);
        const Served b = serveClients(peer, clients, args);
        if (a.wallPerHandshake <= 0 || b.wallPerHandshake <= 0 || ours.failures() > 0) {
            state.SkipWithError("a handshake failed");
            return;
        }
        o.wallPerHandshake += a.wallPerHandshake;
        o.cpuPerHandshake += a.cpuPerHandshake;
        p.wallPerHandshake += b.wallPerHandshake;
        p.cpuPerHandshake += b.cpuPerHandshake;
    }
    const double n = double(state.iterations());
    state.counters["ours_hs_per_s"] = n / o.wallPerHandshake;
    state.counters[peerName + "_hs_per_s"] = n / p.wallPerHandshake;
    state.counters["ours_cpu_us_per_hs"] = o.cpuPerHandshake / n * 1e6;
    state.counters[peerName + "_cpu_us_per_hs"] = p.cpuPerHandshake / n * 1e6;
    state.counters["time_ratio"] = o.wallPerHandshake / p.wallPerHandshake;
    if (p.cpuPerHandshake > 0)
        state.counters["cpu_ratio"] = o.cpuPerHandshake / p.cpuPerHandshake;
}

// Both servers for the whole run, on one certificate; stopped at exit.
class Servers {
public:
    Servers()
    {
        m_dir = std::filesystem::temp_directory_path() / ("orvane-tlssrv-" + std::to_string(getpid()));
        if (!makeCertificate(m_dir, "rsa:2048"))
            return;
        const std::string d = m_dir.string();
        m_peerOk = m_peer.start(d + "/c.pem", d + "/k.pem");
        // One connection at a time, as s_server does.
        m_ours = std::make_unique<OurServer>(loadChain(m_dir / "c.der", m_dir / "k.der"),
                                             "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 1);
    }
    ~Servers()
    {
        m_ours.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool ok() const { return m_peerOk && m_ours && m_ours->up(); }
    Side ours() const
    {
        return {m_ours->port(), ownCpuSeconds, [this] { return m_ours->failures(); }};
    }
    Side peer() const
    {
        return {m_peer.port(), [this] { return processCpuSeconds(m_peer.pid()); }, [] { return 0L; }};
    }

private:
    std::filesystem::path m_dir;
    OpensslServer m_peer;
    bool m_peerOk = false;
    std::unique_ptr<OurServer> m_ours;
};

Servers &servers()
{
    static Servers s;
    return s;
}

void BM_Tls12EcdheServerHandshake(benchmark::State &state)
{
    if (!servers().ok()) {
        state.SkipWithError("the servers could not be started");
        return;
    }
    compareServers(state, servers().ours(), servers().peer(), "s_server", 1,
                   "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256");
}

enum class CertKind { Rsa, Ecdsa };

constexpr int kServerWorkers = 8;

struct KindParams {
    const char *keyArgs;  // openssl req -newkey
    const char *ourSuite;
    const char *sTimeArgs;
};

KindParams paramsOf(CertKind k)
{
    if (k == CertKind::Rsa)
        return {"rsa:2048", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256"};
    return {"ec -pkeyopt ec_paramgen_curve:P-256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
            "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256"};
}

// Ours and nginx on one new certificate, each with kServerWorkers workers, for the whole run.
// nginx is held to what our server does: TLS 1.2, ECDHE on P-256 (the group both pick for
// s_time), no session cache or tickets.
class NginxPair {
public:
    explicit NginxPair(CertKind kind)
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("orvane-tlsnginx-" + std::to_string(getpid()) + (kind == CertKind::Rsa ? "-rsa" : "-ec"));
        if (!makeCertificate(m_dir, paramsOf(kind).keyArgs))
            return;
        testsupport::NginxConfig config;
        config.prefix = m_dir / "nginx";
        config.tlsCert = m_dir / "c.pem";
        config.tlsKey = m_dir / "k.pem";
        config.workers = kServerWorkers;
        config.httpLines = "  access_log off;\n  ssl_protocols TLSv1.2;\n"
                           "  ssl_ciphers ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256;\n"
                           "  ssl_ecdh_curve prime256v1;\n  ssl_session_cache off;\n  ssl_session_tickets off;";
        m_nginx = std::make_unique<testsupport::NginxServer>(config);
        m_ours = std::make_unique<OurServer>(loadChain(m_dir / "c.der", m_dir / "k.der"), paramsOf(kind).ourSuite,
                                             kServerWorkers);
    }
    ~NginxPair()
    {
        m_ours.reset();
        m_nginx.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool ok() const { return m_nginx && m_nginx->up() && m_ours && m_ours->up(); }
    Side ours() const
    {
        return {m_ours->port(), ownCpuSeconds, [this] { return m_ours->failures(); }};
    }
    Side peer() const
    {
        return {m_nginx->port(), [this] { return nginxCpuSeconds(m_nginx->prefix()); }, [] { return 0L; }};
    }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<testsupport::NginxServer> m_nginx;
    std::unique_ptr<OurServer> m_ours;
};

NginxPair &pairOf(CertKind kind)
{
    if (kind == CertKind::Rsa) {
        static NginxPair rsa(CertKind::Rsa);
        return rsa;
    }
    static NginxPair ec(CertKind::Ecdsa);
    return ec;
}

// range(0): s_time clients at once.
void BM_TlsServerVsNginx(benchmark::State &state, CertKind kind)
{
    NginxPair &p = pairOf(kind);
    if (!p.ok()) {
        state.SkipWithError("the servers could not be started");
        return;
    }
    compareServers(state, p.ours(), p.peer(), "nginx", static_cast<int>(state.range(0)), paramsOf(kind).sTimeArgs);
}

}  // namespace

BENCHMARK(BM_Tls12EcdheServerHandshake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TlsServerVsNginx, rsa, CertKind::Rsa)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TlsServerVsNginx, ecdsa, CertKind::Ecdsa)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
