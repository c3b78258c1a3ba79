// Loopback through the connection object: 1 GiB sent with Socket2::sendBytes2 and received with
// Socket2::receiveBytes and with LoggedSocket2::readNToOutput, each against a plain blocking
// socket loop with the same piece sizes; the far end is the same plain loop in both runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BenchPair.h"
#include "PlainSocket.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/LoggedSocket2.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"

namespace {

constexpr size_t kAppBuffer = 1 << 20;
constexpr uint32_t kRecvStep = 65536;

enum class Mode { Send, Receive, LoggedReadN };

// One pass: the far end (a plain loop on an accepted socket) receives or sends `total` bytes;
// the near end is ours or the plain loop.
bool transfer(Mode mode, bool ours, uint64_t total)
{
    uint16_t port = 0;
    const int lfd = listenLoopback(port);
    std::atomic<bool> farOk{false};
    std::thread far([&] {
        const int c = ::accept(lfd, nullptr, nullptr);
        if (c < 0)
            return;
        farOk = mode == Mode::Send ? plainRecvAll(c, total, kAppBuffer) : plainSendAll(c, total, kAppBuffer);
        ::close(c);
    });
    bool ok = false;
    LogNull log;
    _clsTls settings;
    SocketParams p(nullptr);
    if (!ours) {
        const int s = plainConnect(port);
        if (s >= 0) {
            // The connection sends in pieces of at most kDefaultSendChunk; so does the plain loop.
            ok = mode == Mode::Send ? plainSendAll(s, total, kDefaultSendChunk)
                                    : plainRecvAll(s, total, mode == Mode::Receive ? kRecvStep : 4096);
            ::close(s);
        }
    } else if (mode == Mode::LoggedReadN) {
        LoggedSocket2 conn;
        if (conn.connect(orvane::StringBuffer("127.0.0.1"), port, false, settings, 30000, p, log)) {
            _ovOutput discard;
            ok = conn.readNToOutput(static_cast<int64_t>(total), discard, true, false, 30000, p, log);
            conn.closeSocket(false, false, 0, log, nullptr, true);
        }
    } else {
        Socket2 *s = Socket2::createNewSocket2();
        s->incRefCount();
        if (s->socket2Connect(orvane::StringBuffer("127.0.0.1"), port, false, settings, 30000, p, log)) {
            ok = true;
            if (mode == Mode::Send) {
                std::vector<unsigned char> out(kAppBuffer, 0x5a);
                for (uint64_t sent = 0; sent < total && ok; sent += kAppBuffer) {
                    uint32_t n = 0;
                    ok = s->sendBytes2(out.data(), kAppBuffer, 0, false, 30000, n, log, p);
                }
            } else {
                DataBuffer in;
                in.ensureBuffer(kRecvStep + 1);
                for (uint64_t got = 0; got < total && ok; got += in.getSize()) {
                    in.clear();
                    ok = s->receiveBytes(in, static_cast<uint32_t>(std::min<uint64_t>(kRecvStep, total - got)), 30000,
                                         p, log);
                }
            }
            s->sockClose(false, false, 0, log, nullptr, true);
        }
        s->decRefCount();
    }
    far.join();
    ::close(lfd);
    return ok && farOk;
}

void BM_Socket2Send(benchmark::State &state)
{
    const uint64_t total = uint64_t(state.range(0)) << 20;
    runPair(
        state, double(total), "plain", [&] { return transfer(Mode::Send, true, total); },
        [&] { return transfer(Mode::Send, false, total); });
}
BENCHMARK(BM_Socket2Send)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Socket2Receive(benchmark::State &state)
{
    const uint64_t total = uint64_t(state.range(0)) << 20;
    runPair(
        state, double(total), "plain", [&] { return transfer(Mode::Receive, true, total); },
        [&] { return transfer(Mode::Receive, false, total); });
}
BENCHMARK(BM_Socket2Receive)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The HTTP client's body read: 4096-byte steps into an output sink, against recv of 4096.
void BM_LoggedSocket2ReadN(benchmark::State &state)
{
    const uint64_t total = uint64_t(state.range(0)) << 20;
    runPair(
        state, double(total), "plain", [&] { return transfer(Mode::LoggedReadN, true, total); },
        [&] { return transfer(Mode::LoggedReadN, false, total); });
}
BENCHMARK(BM_LoggedSocket2ReadN)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
