// The accepting side of TCP: bind an address, listen, and accept connections one at a time,
// each wait cut into slices with the caller's abort check between them. Accepted sockets are
// marked so that a secure channel on them runs the server handshake.
#pragma once
#include <atomic>
#include <cstdint>

#include "net/platform/SocketPlatform.h"

class LogBase;
class OrvaneSocket;
class SocketParams;

constexpr int kDefaultListenBacklog = 64;

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    // Binds to address (dotted IPv4 or IPv6 text; empty: every IPv4 address) and port (0: a
    // free port, see port()) and starts listening. A listener that listens already is closed first.
    bool bindAndListen(const char *address, uint32_t port, int backlog, LogBase &log);
    // Waits up to waitMs (0: the long receive default; kNoWaitTimeoutMs: no wait) for a
    // connection and hands it to out, which drops whatever it held. A timeout sets the
    // timed-out flag of params, an abort the aborted flag.
    bool accept(OrvaneSocket &out, uint32_t waitMs, SocketParams &params, LogBase &log);
    // Stops listening. Call it from the accepting thread or when no accept runs: to end a
    // waiting accept from elsewhere, abort it through its params.
    void close();

    bool isListening() const { return m_socket.load() != kInvalidSocket; }
    // The bound port (the one chosen when 0 was asked); 0 when not listening. Safe to read
    // from another thread than the one that listens or closes.
    uint32_t port() const { return m_port.load(); }

private:
    std::atomic<PlatformSocket> m_socket{kInvalidSocket};
    std::atomic<uint32_t> m_port{0};
};
