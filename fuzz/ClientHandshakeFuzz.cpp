// libFuzzer target for the whole client handshake against a scripted hostile server. The first
// byte picks the version range and the log level; the rest is everything the server sends, at
// once, followed by the end of its stream. The client talks over a loopback connection whose
// other end reads nothing. Properties: no crash or hang; the handshake never completes (the
// script knows neither our randoms nor our key shares, so it cannot produce a Finished we
// accept); and a suite the engine took from a ServerHello is one our default list offered, never
// a weak one.
// Built by the ORVANE_FUZZ option as fuzz_ClientHandshake; run with -max_len=8192.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/TcpListener.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSuiteTable.h"

namespace {

// tlsProtocol codes: default, TLS 1.2 exact, TLS 1.0 exact, SSL 3.0 exact, TLS 1.3 exact,
// TLS 1.2 or lower.
const uint32_t kProtocols[] = {0, 33, 31, 30, 34, 112};
constexpr uint32_t kWaitMs = 2000;

TcpListener *listener()
{
    static TcpListener *l = [] {
        auto *t = new TcpListener();
        LogNull log;
        if (!t->bindAndListen("127.0.0.1", 0, 16, log))
            fuzzFail("no loopback listener");
        return t;
    }();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    LogNull log;
    log.m_verbose = (mode & 0x80) != 0;
    log.m_extraDetail = (mode & 0x40) != 0;
    _clsTls settings;
    settings.m_tlsProtocol = kProtocols[(mode & 0x3f) % (sizeof kProtocols / sizeof kProtocols[0])];
    SocketParams params(nullptr);

    TlsEndpoint ep;
    OrvaneSocket *client = ep.acquireSocket();
    if (!client)
        return 0;
    const bool connected =
        client->connectSocket(orvane::StringBuffer("127.0.0.1"), listener()->port(), settings, params, log);
    ep.releaseSocket();
    OrvaneSocket server;
    if (!connected || !listener()->accept(server, kWaitMs, params, log))
        fuzzFail("loopback connect");
    DataBuffer script;
    script.append(data + 1, (uint32_t)(size - 1));
    uint32_t sent = 0;
    if (script.getSize() && !server.sendBytes(script, 0, false, false, kWaitMs, sent, log, params))
        fuzzFail("script not sent");
    server.sendFinOnly(log);

    TlsProtocol engine;
    engine.ensureSecurityParams(log);
    SocketParams hs(nullptr);
    if (engine.clientHandshake(false, orvane::StringBuffer("fuzz.example.net"), ep, settings, kWaitMs, hs, log))
        fuzzFail("a scripted server completed a handshake");
    const TlsCipherSuite &taken = engine.currentSuite();
    if (taken.id != 0 && isWeakSuite(taken))
        fuzzFail("a weak suite was taken from the ServerHello");
    ep.terminateEndpoint(0, nullptr, log, true);
    server.closeSocket();
    return 0;
}
