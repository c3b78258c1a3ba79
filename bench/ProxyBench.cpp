// 1 GiB through a SOCKS5 proxy (danted) and an HTTP CONNECT proxy (tinyproxy), both started
// here on loopback: the connection object, set up through the proxy clients, against a plain
// socket loop that speaks the same proxy handshake. The far end is the same plain loop in both.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPair.h"
#include "PlainSocket.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"

namespace {

constexpr size_t kAppBuffer = 1 << 20;
constexpr uint32_t kRecvStep = 65536;
constexpr uint32_t kWaitMs = 30000;

uint16_t freePort()
{
    uint16_t port = 0;
    ::close(listenLoopback(port));
    return port;
}

bool readExact(int fd, unsigned char *p, size_t n)
{
    for (size_t got = 0; got < n;) {
        const ssize_t k = ::recv(fd, p + got, n - got, 0);
        if (k <= 0)
            return false;
        got += static_cast<size_t>(k);
    }
    return true;
}

// A proxy process run for the whole benchmark program, stopped at exit.
class ProxyProcess {
public:
    ProxyProcess(const char *kind)
    {
        char tmpl[] = "/tmp/orvane-proxybench-XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        m_dir = tmpl;
        m_port = freePort();
        std::vector<std::string> argv;
        if (std::string(kind) == "danted") {
            std::ofstream(m_dir + "/danted.conf")
                << "logoutput: " << m_dir << "/danted.log\ninternal: 127.0.0.1 port = " << m_port
                << "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                << "user.privileged: root\nuser.unprivileged: nobody\n"
                << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\nsocks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
            argv = {"danted", "-f", m_dir + "/danted.conf", "-p", m_dir + "/danted.pid"};
        } else {
            std::ofstream(m_dir + "/tinyproxy.conf")
                << "User nobody\nGroup nogroup\nPort " << m_port
                << "\nListen 127.0.0.1\nTimeout 600\nLogLevel Critical\nMaxClients 20\nAllow 127.0.0.1\n";
            argv = {"tinyproxy", "-d", "-c", m_dir + "/tinyproxy.conf"};
        }
        std::vector<char *> raw;
        for (auto &a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execvp(raw[0], raw.data());
            ::_exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            const int s = plainConnect(m_port);
            if (s >= 0) {
                ::close(s);
                m_ok = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ProxyProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    bool m_ok = false;
};

ProxyProcess &danted()
{
    static ProxyProcess p("danted");
    return p;
}
ProxyProcess &tinyproxy()
{
    static ProxyProcess p("tinyproxy");
    return p;
}

enum class Via { Socks5, Connect };

// The plain loop's own handshake: SOCKS5 without login, or CONNECT.
int plainThroughProxy(Via via, uint16_t proxyPort, uint16_t target)
{
    const int s = plainConnect(proxyPort);
    if (s < 0)
        return -1;
    bool ok;
    if (via == Via::Socks5) {
        const unsigned char greet[3] = {5, 1, 0};
        unsigned char reply[10];
        const unsigned char req[10] = {
            5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(target >> 8), static_cast<unsigned char>(target)};
        ok = ::send(s, greet, 3, 0) == 3 && readExact(s, reply, 2) && reply[1] == 0 && ::send(s, req, 10, 0) == 10 &&
             readExact(s, reply, 10) && reply[1] == 0;
    } else {
        const std::string req = "CONNECT 127.0.0.1:" + std::to_string(target) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target) + "\r\n\r\n";
        ok = ::send(s, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size());
        std::string head;
        unsigned char c;
        while (ok && head.find("\r\n\r\n") == std::string::npos && readExact(s, &c, 1))
            head.push_back(static_cast<char>(c));
        ok = ok && head.find(" 200 ") != std::string::npos;
    }
    if (!ok) {
        ::close(s);
        return -1;
    }
    return s;
}

// Through the connection object's own set-up, which picks the proxy from the settings.
bool oursThroughProxy(Via via, uint16_t proxyPort, uint16_t target, Socket2 &s, _clsTls &settings, SocketParams &p,
                      LogBase &log)
{
    if (via == Via::Socks5) {
        settings.m_socksVersion = 5;
        settings.m_socksHostname.setString("127.0.0.1");
        settings.m_socksPort = proxyPort;
    } else {
        settings.m_httpProxyHost.setString("127.0.0.1");
        settings.m_httpProxyPort = proxyPort;
        settings.m_allowNoConnect = 0;  // a tunnel also for plain TCP
    }
    return s.socket2Connect(orvane::StringBuffer("127.0.0.1"), target, false, settings, kWaitMs, p, log);
}

// One pass of `total` bytes: sent by the near end (send) or by the far end (receive).
bool transfer(Via via, bool send, bool ours, uint64_t total)
{
    ProxyProcess &proxy = via == Via::Socks5 ? danted() : tinyproxy();
    if (!proxy.ok())
        return false;
    uint16_t port = 0;
    const int lfd = listenLoopback(port);
    std::atomic<bool> farOk{false};
    std::thread far([&] {
        const int c = ::accept(lfd, nullptr, nullptr);
        if (c < 0)
            return;
        farOk = send ? plainRecvAll(c, total, kAppBuffer) : plainSendAll(c, total, kAppBuffer);
        ::close(c);
    });
    bool ok = false;
    if (!ours) {
        const int s = plainThroughProxy(via, proxy.port(), port);
        if (s >= 0) {
            ok = send ? plainSendAll(s, total, kDefaultSendChunk) : plainRecvAll(s, total, kRecvStep);
            ::close(s);
        }
    } else {
        LogNull log;
        _clsTls settings;
        SocketParams p(nullptr);
        Socket2 *s = Socket2::createNewSocket2();
        s->incRefCount();
        if (oursThroughProxy(via, proxy.port(), port, *s, settings, p, log)) {
            ok = true;
            if (send) {
                std::vector<unsigned char> out(kAppBuffer, 0x5a);
                for (uint64_t sent = 0; sent < total && ok; sent += kAppBuffer) {
                    uint32_t n = 0;
                    ok = s->sendBytes2(out.data(), kAppBuffer, 0, false, kWaitMs, n, log, p);
                }
            } else {
                DataBuffer in;
                in.ensureBuffer(kRecvStep + 1);
                for (uint64_t got = 0; got < total && ok; got += in.getSize()) {
                    in.clear();
                    ok = s->receiveBytes(in, static_cast<uint32_t>(std::min<uint64_t>(kRecvStep, total - got)), kWaitMs,
                                         p, log);
                }
            }
            s->sockClose(false, false, 0, log, nullptr, true);
        }
        s->decRefCount();
    }
    if (!ok)
        ::shutdown(lfd, SHUT_RDWR);  // unblocks an accept that will never come
    far.join();
    ::close(lfd);
    return ok && farOk;
}

void pair(benchmark::State &state, Via via, bool send)
{
    const uint64_t total = uint64_t(state.range(0)) << 20;
    runPair(
        state, double(total), "plain", [&] { return transfer(via, send, true, total); },
        [&] { return transfer(via, send, false, total); });
}

void BM_Socks5DantedSend(benchmark::State &state) { pair(state, Via::Socks5, true); }
void BM_Socks5DantedReceive(benchmark::State &state) { pair(state, Via::Socks5, false); }
void BM_ConnectTinyproxySend(benchmark::State &state) { pair(state, Via::Connect, true); }
void BM_ConnectTinyproxyReceive(benchmark::State &state) { pair(state, Via::Connect, false); }
BENCHMARK(BM_Socks5DantedSend)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Socks5DantedReceive)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConnectTinyproxySend)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConnectTinyproxyReceive)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
