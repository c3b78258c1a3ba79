// The one loop that does a handshake's reading and writing. A handshake is a state machine
// without I/O: each step takes one message (or a ChangeCipherSpec) and answers the records to
// write, the key sets to install and what to wait for next, or a failure with its alert and
// connect-fail code. Every state is reachable from a test or a fuzz target with no socket.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "tls/TlsHandshakeStatus.h"

class LogBase;
class SocketParams;
class TlsEndpoint;
class TlsHandshakeMessage;
class TlsProtocol;

// One thing to do on the wire or in the record layer, in order.
struct TlsFlightAction {
    enum class Kind : uint8_t {
        SendHandshake,  // whole handshake messages, already appended to the transcript
        SendChangeCipherSpec,
        InstallOutgoing,  // the pending outgoing set becomes current
        InstallIncoming,
    };
    Kind kind = Kind::SendHandshake;
    std::vector<unsigned char> data;
    uint32_t failCode = 0;  // connect-fail code when this action fails (unless one is set)
    // Record version of SendHandshake; 0.0 means the negotiated one (a first ClientHello goes
    // out as 3.1 before anything is negotiated).
    uint32_t major = 0, minor = 0;
};

struct TlsHandshakeStep {
    enum class Next : uint8_t {
        ReadMessage,  // the next handshake message
        ReadChangeCipherSpec,  // the peer's ChangeCipherSpec (a message may not come first)
        Done,
        Fail,
    };
    std::vector<TlsFlightAction> actions;
    Next next = Next::Fail;
    uint32_t readFailCode = 0;  // connect-fail code when the read that follows fails
    // Fail: the error line, the fatal alert (kNoAlert: none) and the connect-fail code.
    const char *error = nullptr;
    uint8_t alert = kNoAlert;
    uint32_t failCode = 0;

    TlsHandshakeStep &send(const DataBuffer &messages, uint32_t code, uint32_t major = 0, uint32_t minor = 0);
    TlsHandshakeStep &then(TlsFlightAction::Kind kind, uint32_t code = 0);
    static TlsHandshakeStep read(Next next, uint32_t readFailCode);
    static TlsHandshakeStep fail(const char *error, uint8_t alert, uint32_t failCode);
    static TlsHandshakeStep done();
};

class TlsHandshakeMachine {
public:
    virtual ~TlsHandshakeMachine() = default;
    // The first flight.
    virtual TlsHandshakeStep start(TlsProtocol &engine, LogBase &log) = 0;
    // msg: the message taken off the head of the queue (the caller's reference), or null for a
    // ChangeCipherSpec that was waited for.
    virtual TlsHandshakeStep onMessage(TlsProtocol &engine, TlsHandshakeMessage *msg, LogBase &log) = 0;
};

// Runs the machine to Done (true) or Fail (false; the alert sent, the code set unless one is).
// Called inside the engine's lock, like every handshake step; the socket waits leave it.
bool runHandshakeLoop(TlsProtocol &engine, TlsHandshakeMachine &machine, TlsEndpoint &endpoint, uint32_t idleMs,
                      SocketParams &params, LogBase &log);
