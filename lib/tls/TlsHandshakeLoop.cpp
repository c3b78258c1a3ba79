// The handshake loop: performs a step's actions through the record layer, then reads until the
// state machine has what it waits for.
#include "tls/TlsHandshakeLoop.h"

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"

TlsHandshakeStep &TlsHandshakeStep::send(const DataBuffer &messages, uint32_t code, uint32_t major, uint32_t minor)
{
    TlsFlightAction a;
    a.kind = TlsFlightAction::Kind::SendHandshake;
    a.data.assign(messages.getData(), messages.getData() + messages.getSize());
    a.failCode = code;
    a.major = major;
    a.minor = minor;
    actions.push_back(std::move(a));
    return *this;
}

TlsHandshakeStep &TlsHandshakeStep::then(TlsFlightAction::Kind kind, uint32_t code)
{
    TlsFlightAction a;
    a.kind = kind;
    a.failCode = code;
    actions.push_back(std::move(a));
    return *this;
}

TlsHandshakeStep TlsHandshakeStep::read(Next next, uint32_t readFailCode)
{
    TlsHandshakeStep s;
    s.next = next;
    s.readFailCode = readFailCode;
    return s;
}

TlsHandshakeStep TlsHandshakeStep::fail(const char *error, uint8_t alert, uint32_t failCode)
{
    TlsHandshakeStep s;
    s.next = Next::Fail;
    s.error = error;
    s.alert = alert;
    s.failCode = failCode;
    return s;
}

TlsHandshakeStep TlsHandshakeStep::done()
{
    TlsHandshakeStep s;
    s.next = Next::Done;
    return s;
}

namespace {

void setCodeUnlessSet(SocketParams &params, uint32_t code)
{
    if (code && params.m_connectFailReason == 0)
        params.m_connectFailReason = code;
}

bool runActions(TlsProtocol &e, std::vector<TlsFlightAction> &actions, TlsEndpoint &ep, uint32_t idleMs,
                SocketParams &params, LogBase &log)
{
    for (TlsFlightAction &a : actions) {
        bool ok = true;
        switch (a.kind) {
        case TlsFlightAction::Kind::SendHandshake: {
            const bool negotiated = a.major == 0 && a.minor == 0;
            ok = e.sendHandshakeMessages(a.data.data(), static_cast<uint32_t>(a.data.size()),
                                         negotiated ? e.negotiatedMajor() : a.major,
                                         negotiated ? e.negotiatedMinor() : a.minor, ep, idleMs, params, log);
            break;
        }
        case TlsFlightAction::Kind::SendChangeCipherSpec:
            ok = e.sendChangeCipherSpec(ep, idleMs, params, log);
            break;
        case TlsFlightAction::Kind::InstallOutgoing:
            e.installOutgoingParams(e.pendingOutgoing());
            ok = e.currentOutgoing() != nullptr;
            break;
        case TlsFlightAction::Kind::InstallIncoming:
            e.installIncomingParams(e.pendingIncoming());
            ok = e.currentIncoming() != nullptr;
            break;
        }
        if (!ok) {
            setCodeUnlessSet(params, a.failCode);
            return false;
        }
    }
    return true;
}

}  // namespace

bool runHandshakeLoop(TlsProtocol &e, TlsHandshakeMachine &machine, TlsEndpoint &ep, uint32_t idleMs,
                      SocketParams &params, LogBase &log)
{
    TlsIncomingSummary summary;
    TlsHandshakeStep step = machine.start(e, log);
    for (;;) {
        if (!runActions(e, step.actions, ep, idleMs, params, log))
            return false;
        switch (step.next) {
        case TlsHandshakeStep::Next::Done:
            return true;
        case TlsHandshakeStep::Next::Fail:
            if (step.error)
                log.logError(step.error);
            if (step.alert != kNoAlert)
                e.sendFatalAlert(params, step.alert, ep, log);
            setCodeUnlessSet(params, step.failCode);
            return false;
        case TlsHandshakeStep::Next::ReadChangeCipherSpec:
        case TlsHandshakeStep::Next::ReadMessage: {
            const bool ccs = step.next == TlsHandshakeStep::Next::ReadChangeCipherSpec;
            if (!e.readHandshakeMessages(summary, ccs, ep, params, idleMs, log)) {
                setCodeUnlessSet(params, step.readFailCode);
                return false;
            }
            TlsHandshakeMessage *msg = nullptr;
            if (ccs && summary.changeCipherSpec)
                summary.changeCipherSpec = false;
            else
                msg = e.dequeueAnyMessage(log);
            step = machine.onMessage(e, msg, log);
            break;
        }
        }
    }
}
