// Loopback TCP: our send and receive loops against plain blocking send/recv with the same
// chunk and buffer sizes (1 GiB a pass, with the resident-memory growth of a pass), and our
// connect against a plain blocking connect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchPair.h"
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"

namespace {

constexpr size_t kAppBuffer = 1 << 20;
constexpr int kSendBuf = 262144, kRecvBuf = 4194304;

// A listener on 127.0.0.1 whose thread hands each accepted descriptor to `onAccept`.
class Listener {
public:
    template <class F>
    explicit Listener(F onAccept)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 512);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, onAccept] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0 || m_stop)
                    break;
                onAccept(c);
            }
        });
    }
    ~Listener()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void setBufs(int fd)
{
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuf, sizeof kSendBuf);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kRecvBuf, sizeof kRecvBuf);
}

long maxRssKib()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// One transfer of `total` bytes: our sendData/receiveSome or plain blocking send/recv.
bool transfer(bool ours, uint64_t total)
{
    std::atomic<int> accepted{-1};
    Listener listener([&](int c) { accepted = c; });
    std::vector<unsigned char> out(kAppBuffer, 0x5a), in(kAppBuffer);
    uint64_t received = 0;
    std::atomic<bool> ok{true};
    if (ours) {
        OrvaneSocket sender;
        _clsTcp tcp;
        SocketParams sp(nullptr);
        LogNull log;
        if (!sender.connectSocket(orvane::StringBuffer("127.0.0.1"), listener.port(), tcp, sp, log))
            return false;
        while (accepted.load() < 0)
            std::this_thread::yield();
        OrvaneSocket receiver;
        setBufs(accepted);
        socketApi().setNonBlocking(accepted, true);
        receiver.m_socket = accepted.load();
        receiver.m_connected = true;
        std::thread rx([&] {
            SocketParams rp(nullptr);
            LogNull rl;
            while (received < total) {
                uint32_t n = kAppBuffer;
                if (!receiver.receiveSome(in.data(), n, false, 30000, rp, rl)) {
                    ok = false;
                    return;
                }
                received += n;
            }
        });
        for (uint64_t sent = 0; sent < total && ok; sent += kAppBuffer) {
            uint32_t n = 0;
            if (!sender.sendData(out.data(), kAppBuffer, 0, false, false, 30000, n, log, sp))
                ok = false;
        }
        rx.join();
        receiver.closeSocket();
        sender.closeSocket();
    } else {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        setBufs(s);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        while (accepted.load() < 0)
            std::this_thread::yield();
        const int r = accepted;
        setBufs(r);
        std::thread rx([&] {
            while (received < total) {
                const ssize_t n = ::recv(r, in.data(), kAppBuffer, 0);
                if (n <= 0) {
                    ok = false;
                    return;
                }
                received += static_cast<uint64_t>(n);
            }
        });
        for (uint64_t sent = 0; sent < total && ok; sent += kAppBuffer) {
            for (size_t off = 0; off < kAppBuffer;) {
                const size_t chunk = std::min<size_t>(kDefaultSendChunk, kAppBuffer - off);
                const ssize_t n = ::send(s, out.data() + off, chunk, MSG_NOSIGNAL);
                if (n <= 0) {
                    ok = false;
                    break;
                }
                off += static_cast<size_t>(n);
            }
        }
        rx.join();
        ::close(r);
        ::close(s);
    }
    return ok && received == total;
}

void BM_LoopbackTransfer(benchmark::State &state)
{
    const uint64_t total = uint64_t(state.range(0)) << 20;
    const long before = maxRssKib();
    runPair(
        state, double(total), "plain", [&] { return transfer(true, total); }, [&] { return transfer(false, total); });
    state.counters["rss_growth_kib"] = double(maxRssKib() - before);
}
BENCHMARK(BM_LoopbackTransfer)->Arg(256)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoopbackConnect(benchmark::State &state)
{
    Listener listener([](int c) { ::close(c); });
    const int count = 200;
    auto ours = [&] {
        _clsTcp tcp;
        for (int i = 0; i < count; ++i) {
            OrvaneSocket sock;
            SocketParams p(nullptr);
            LogNull log;
            if (!sock.connectSocket(orvane::StringBuffer("127.0.0.1"), listener.port(), tcp, p, log))
                return false;
            sock.closeSocket();
        }
        return true;
    };
    auto plain = [&] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            setBufs(s);
            const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            ::close(s);
            if (!ok)
                return false;
        }
        return true;
    };
    runPair(state, count, "plain", ours, plain);
    state.counters["ours_connects_per_s"] = state.counters["ours_MiBps"].value * (1 << 20);
    state.counters["plain_connects_per_s"] = state.counters["plain_MiBps"].value * (1 << 20);
}
BENCHMARK(BM_LoopbackConnect)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
