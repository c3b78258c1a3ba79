// 1 GiB through a direct-tcpip channel of sshd on loopback, one cipher per case: our tunnel
// (login, Socket2 connect through the channel, receive to EOF) against `ssh -W` to the same
// sshd and the same loopback source, whose stdout this process reads. Both include their own
// connect, key exchange and login. Counters: time_ratio = ours / peer, and the growth of this
// process's peak memory over the run (ours; the peer's is its own process).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPair.h"
#include "PlainSocket.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshTransport.h"
#include "net/ssh/SshdServer.h"

namespace {

constexpr size_t kPiece = 1 << 20;
constexpr uint32_t kReadStep = 65536;
// The packet size a caller asks for; sshd takes 32 KiB packets.
constexpr uint32_t kSendChunk = 32768;

// What the sshd allows; every case picks one cipher from the client side.
const char *const kSshdCiphers = "aes128-ctr,aes256-ctr,chacha20-poly1305@openssh.com";
const char *const kSshdMac = "hmac-sha2-256-etm@openssh.com";
const char *const kCases[] = {"aes128-ctr", "aes256-ctr", "chacha20-poly1305@openssh.com"};

// The sshd of the whole run and the files `ssh` needs; null when sshd cannot run here.
struct Fixture {
    sshpeer::SshdServer sshd;
    testsupport::TempDir dir;
    std::string knownHosts;
    bool up = false;
    Fixture()
    {
        if (!sshpeer::SshdServer::unavailable().empty())
            return;
        up = sshd.start(std::string("KexAlgorithms curve25519-sha256,curve25519-sha256@libssh.org\nCiphers ") + kSshdCiphers + "\nMACs " + kSshdMac +
                        "\n");
        knownHosts = (dir.path() / "known_hosts").string();
        std::ofstream(knownHosts) << sshd.knownHosts();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The loopback far end of the channel: accepts one connection and sends `total` bytes (a
// download) or receives them (an upload), then closes it.
class FarEnd {
public:
    FarEnd(bool upload, uint64_t total)
    {
        m_listen = listenLoopback(m_port);
        m_thread = std::thread([this, upload, total] {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            m_ok = upload ? plainRecvAll(c, total, kPiece) : plainSendAll(c, total, kPiece);
            ::close(c);
        });
    }
    ~FarEnd() { finish(); }
    uint16_t port() const { return m_port; }
    // Waits for the far end; true when it moved every byte.
    bool finish()
    {
        if (m_thread.joinable()) {
            ::shutdown(m_listen, SHUT_RDWR);  // wakes an accept nobody reached
            m_thread.join();
            ::close(m_listen);
        }
        return m_ok;
    }

private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_ok{false};
    std::thread m_thread;
};

bool report(const char *who, uint64_t moved, uint64_t total, bool farOk, const std::string &detail)
{
    if (moved == total && farOk)
        return true;
    std::fprintf(stderr, "%s: %llu of %llu bytes, far end %s\n%s\n", who, (unsigned long long)moved,
                 (unsigned long long)total, farOk ? "done" : "short", detail.c_str());
    return false;
}

bool oursPass(const char *cipher, bool upload, uint64_t total)
{
    Fixture &f = fixture();
    FarEnd far(upload, total);
    _ovLogger log;
    SocketParams params(nullptr);
    SshKexPrefs prefs;
    prefs.forcedCipherList = cipher;
    SshTransport *t = new SshTransport();
    t->incRefCount();
    auto driver = sshpeer::sshdLogin(f.sshd, *t, prefs, params, log);
    if (!driver) {
        t->decRefCount();
        return report("ours", 0, total, far.finish(), testsupport::logText(log) + f.sshd.log());
    }
    Socket2 *s = Socket2::createNewSocket2();
    s->incRefCount();
    s->setSshTunnel(t, -1);  // our reference moves in
    _clsTls settings;
    uint64_t moved = 0;
    if (s->socket2Connect(orvane::StringBuffer("127.0.0.1"), far.port(), false, settings, 30000, params, log)) {
        if (upload) {
            const std::vector<unsigned char> out(kPiece, 0x5a);
            for (uint32_t n = 0; moved < total; moved += n)
                if (!s->sendBytes2(out.data(), (uint32_t)std::min<uint64_t>(kPiece, total - moved), kSendChunk, false, 30000, n,
                                   log, params))
                    break;
        } else {
            DataBuffer in;
            while (moved < total && !params.isSshChannelEof()) {
                in.clear();
                if (!s->receiveBytes(in, kReadStep, 30000, params, log))
                    break;
                moved += in.getSize();
            }
        }
    }
    const bool farOk = far.finish();  // an upload is over once the far end has it all
    s->sockClose(false, false, 5000, log, nullptr, true);
    s->decRefCount();
    return report("ours", moved, total, farOk, testsupport::logText(log));
}

// `ssh -W` with its stdin and stdout on pipes of this process.
bool peerPass(const char *cipher, bool upload, uint64_t total)
{
    Fixture &f = fixture();
    FarEnd far(upload, total);
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const int ours = upload ? fds[1] : fds[0], theirs = upload ? fds[0] : fds[1];
    ::fcntl(ours, F_SETPIPE_SZ, 1 << 20);
    const std::string key = sshpeer::SshdServer::keyPath("user_ed25519").string();
    const std::string target = "127.0.0.1:" + std::to_string(far.port());
    const std::string port = std::to_string(f.sshd.port());
    const std::string hostsOpt = "UserKnownHostsFile=" + f.knownHosts;
    const std::string login = sshpeer::SshdServer::user() + "@127.0.0.1";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(upload ? theirs : devnull, 0);
        ::dup2(upload ? devnull : theirs, 1);
        ::dup2(devnull, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("ssh", "ssh", "-F", "/dev/null", "-i", key.c_str(), "-o", "IdentitiesOnly=yes", "-o",
                 "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", hostsOpt.c_str(), "-o",
                 "HostKeyAlgorithms=ssh-ed25519", "-c", cipher, "-m", kSshdMac, "-p", port.c_str(), "-W",
                 target.c_str(), login.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(theirs);
    std::vector<unsigned char> buf(kPiece, 0x5a);
    uint64_t moved = 0;
    for (ssize_t n = 1; n > 0 && moved < total; moved += (uint64_t)std::max<ssize_t>(n, 0))
        n = upload ? ::write(ours, buf.data(), std::min<uint64_t>(kPiece, total - moved))
                   : ::read(ours, buf.data(), kReadStep);
    const bool farOk = far.finish();
    ::close(ours);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return report("ssh", moved, total, farOk, "exit status " + std::to_string(status));
}

long peakRssKiB()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Arguments: the cipher case, 1 for an upload (else a download), MiB moved.
void BM_SshTunnel(benchmark::State &state)
{
    if (!fixture().up) {
        state.SkipWithError("sshd cannot run here (needs root and /usr/sbin/sshd)");
        return;
    }
    const char *cipher = kCases[state.range(0)];
    const bool upload = state.range(1) != 0;
    const uint64_t total = uint64_t(state.range(2)) << 20;
    state.SetLabel(std::string(upload ? "upload " : "download ") + cipher);
    const long before = peakRssKiB();
    runPair(
        state, double(total), "ssh", [&] { return oursPass(cipher, upload, total); },
        [&] { return peerPass(cipher, upload, total); });
    state.counters["ours_peak_growth_MiB"] = double(peakRssKiB() - before) / 1024;
}
BENCHMARK(BM_SshTunnel)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1024}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
