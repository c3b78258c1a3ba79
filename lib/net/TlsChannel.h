// The secure channel a connection switches to: a stream that first has to be established over
// a fresh TCP connect, an already connected socket, or a tunnel connection. The TLS layer
// implements it and makes it through newTlsChannel, so the connection layer needs none of the
// TLS headers.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "net/StreamTransport.h"

class LogBase;
class OrvaneSocket;
class Socket2;
class SocketParams;
class _clsTls;

class TlsChannel : public StreamTransport {
public:
    TransportKind kind() const override { return TransportKind::Tls; }

    // Each establishing call first closes whatever connection the channel had; true when the
    // channel is ready for application data. A failure's reason is in the log and, where the
    // handshake sets one, in the connect-fail code of params.
    // TCP connect to host:port, then the client handshake.
    virtual bool connectImplicitSsl(const orvane::StringBuffer &host, uint32_t port, _clsTls &settings,
                                    uint32_t waitMs, SocketParams &params, LogBase &log) = 0;
    // The client handshake over a connection whose stream is an SSH channel (the channel keeps a
    // reference to it).
    virtual bool connectThroughSshTunnel(const orvane::StringBuffer &host, _clsTls &settings, Socket2 &carrier,
                                         uint32_t waitMs, SocketParams &params, LogBase &log) = 0;
    // Takes over a connected socket's handle, then the client handshake, or the server handshake
    // when the socket was accepted by a listener (`OrvaneSocket::isAccepted`).
    virtual bool convertToTls(const orvane::StringBuffer &host, _clsTls &settings, OrvaneSocket &socket,
                              uint32_t waitMs, SocketParams &params, LogBase &log) = 0;

    // Whether the next client handshake may offer TLS 1.3.
    virtual bool isTls13Enabled() const = 0;
    virtual void setTls13Enabled(bool on) = 0;
    // Marks the connect retry without TLS 1.3 (the hello then signals a fallback).
    virtual void setFallbackRetry(bool on) { (void)on; }
    // Drops the connection without a close-notify; quick skips the graceful TCP shutdown.
    virtual void forceClose(LogBase &log, bool quick) = 0;
};

// A new channel, owned by the caller; null when memory runs out. Defined by the TLS layer.
TlsChannel *newTlsChannel();
