// The TLS channel before the TLS protocol exists: handshakes fail plainly, nothing is sent or
// received, and closing has nothing to tear down.
#include "net/SChannelOrvane.h"

#include <atomic>
#include <new>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"

namespace {

constexpr const char *kTlsNotBuilt = "TLS is not built yet.";

std::atomic<TlsHandshakeObserver *> g_handshakeObserver{nullptr};

// One handshake attempt: the observer (tests) picks the fail code; always a failure.
bool failHandshake(_clsTls &settings, bool tls13Enabled, SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (TlsHandshakeObserver *obs = g_handshakeObserver.load())
        params.m_connectFailReason = obs->onHandshakeAttempt(settings, tls13Enabled);
    log.logError(kTlsNotBuilt);
    return false;
}

}  // namespace

TlsChannel *newTlsChannel() { return new (std::nothrow) SChannelOrvane(); }

TlsHandshakeObserver *setTlsHandshakeObserver(TlsHandshakeObserver *observer)
{
    return g_handshakeObserver.exchange(observer);
}

bool SChannelOrvane::connectImplicitSsl(const orvane::StringBuffer &, uint32_t, _clsTls &settings, uint32_t,
                                        SocketParams &params, LogBase &log)
{
    return failHandshake(settings, m_tls13Enabled, params, log);
}

bool SChannelOrvane::connectThroughSshTunnel(const orvane::StringBuffer &, _clsTls &settings, Socket2 &, uint32_t,
                                             SocketParams &params, LogBase &log)
{
    return failHandshake(settings, m_tls13Enabled, params, log);
}

bool SChannelOrvane::convertToTls(const orvane::StringBuffer &, _clsTls &settings, OrvaneSocket &, uint32_t,
                                  SocketParams &params, LogBase &log)
{
    return failHandshake(settings, m_tls13Enabled, params, log);
}

bool SChannelOrvane::receive(DataBuffer &, uint32_t, uint32_t, SocketParams &params, LogBase &log)
{
    params.m_fatalError = 1;
    log.logError(kTlsNotBuilt);
    return false;
}

bool SChannelOrvane::send(const unsigned char *, uint32_t, uint32_t, bool, uint32_t, uint32_t &sent,
                          SocketParams &params, LogBase &log)
{
    sent = 0;
    params.m_fatalError = 1;
    log.logError(kTlsNotBuilt);
    return false;
}

bool SChannelOrvane::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &)
{
    addr.clear();
    port = 0;
    return false;
}
