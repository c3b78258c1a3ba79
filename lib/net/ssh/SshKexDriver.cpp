// The key-exchange and authentication driver: the I/O-free steps of SshKexInit, SshKeyExchange
// and SshUserAuth joined to the transport's packets.
#include "net/ssh/SshKexDriver.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"
#include "net/ssh/SshUserAuth.h"

namespace {

using Bytes = std::span<const unsigned char>;

constexpr const char *kKexTimedOut = "Timed out waiting for the SSH server during the key exchange.";
constexpr const char *kAuthTimedOut = "Timed out waiting for the SSH server during authentication.";

Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData(), d.getSize()); }

std::string text(const orvane::StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

constexpr const char *kStrictOutOfTurn =
    "Strict key exchange: a message other than the key exchange's arrived before NEWKEYS.";
constexpr const char *kStrictNotFirst = "Strict key exchange: the server's KEXINIT was not its first packet.";

// A broken strict key-exchange rule is a protocol error, not a failed exchange: the stream may
// have been tampered with, so the connection ends here with that reason.
void strictKexFault(SshTransport &t, const char *why, SocketParams &params, LogBase &log)
{
    log.logError(why);
    t.endAfterFault(kSshDisconnectProtocolError, why, params, log);
}

}  // namespace

SshKexDriver::SshKexDriver(const SshKexPrefs &prefs, const SshHostKeyPolicy &policy)
    : m_kexInit(prefs), m_policy(policy)
{
}

SshKexDriver::~SshKexDriver() = default;

bool SshKexDriver::sendPayload(SshTransport &t, const char *name, const DataBuffer &payload, SocketParams &params,
                               LogBase &log)
{
    uint32_t sent = 0;
    return t.sendSshPacket(name, nullptr, payload, sent, params, log);
}

bool SshKexDriver::readMessage(SshTransport &t, DataBuffer &payload, bool runReExchanges, const char *phase,
                               SocketParams &params, LogBase &log)
{
    for (;;) {
        // The wait is the idle timeout, else the connect timeout while setting up.
        if (!t.readSshPacket(payload, false, 0, params, log)) {
            if (params.m_timedOut) {
                log.logError(phase);
                log.logDataUint32("timeoutMs", t.packetWaitMs());
            }
            return false;
        }
        if (payload.getSize() == 0)
            continue;  // an inflated payload may be empty
        const uint8_t type = payload.getData()[0];
        // Strict key exchange: until the first NEWKEYS only the exchange's own messages may
        // come. Even an IGNORE is refused: one inserted or dropped packet there would shift the
        // numbering of every later packet unnoticed. A DISCONNECT ends the connection anyway.
        if (m_strictKex && m_exchanges == 0 && type != kSshMsgNewKeys && type != kSshMsgDisconnect &&
            !sshIsKexMethodMsg(type)) {
            orvane::StringBuffer name;
            sshMsgName(type, name);
            log.logDataSb("msgType", name);
            strictKexFault(t, kStrictOutOfTurn, params, log);
            return false;
        }
        if (type == kSshMsgIgnore || type == kSshMsgDebug || type == kSshMsgUnimplemented)
            continue;
        // EXT_INFO counts only under the keys of a finished exchange (RFC 8308 section 2.4).
        if (type == kSshMsgExtInfo && m_exchanges > 0) {
            bool found = false;
            std::string algs;
            if (!SshUserAuth::parseExtInfo(bytesOf(payload), algs, found)) {
                log.logError("Error parsing EXT_INFO.");
                t.endAfterFault(kSshDisconnectProtocolError, "Error parsing EXT_INFO.", params, log);
                return false;
            }
            if (found) {
                m_serverSigAlgs = algs;
                m_haveServerSigAlgs = true;
                log.logData("serverSigAlgs", algs.c_str());
            }
            continue;
        }
        // After the first exchange the server may start another at any time (during the login too).
        if (runReExchanges && (type == kSshMsgKexInit || type == kSshMsgKexDhReply || type == kSshMsgKexDhGexReply ||
                               type == kSshMsgNewKeys)) {
            const bool ok = type == kSshMsgKexInit   ? rekeyStart(t, payload, params, log)
                            : type == kSshMsgNewKeys ? rekeyNewKeys(t, payload, params, log)
                                                     : onKexMessage(t, payload, params, log);
            if (!ok) {
                t.endAfterFault(kSshDisconnectKeyExchangeFailed, kSshKexFailedText, params, log);
                return false;
            }
            continue;
        }
        if (type == kSshMsgDisconnect) {
            uint32_t code = 0;
            orvane::StringBuffer reason;
            t.parseDisconnect(payload, code, reason, log);
            log.logError("The server disconnected.");
            log.logDataUint32("reasonCode", code);
            log.logDataSb("reason", reason);
            t.forceClose(log);
            params.m_connectionClosed = 1;
            return false;
        }
        return true;
    }
}

bool SshKexDriver::firstKeyExchange(SshTransport &t, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshKeyExchange");
    if (runFirstKeyExchange(t, params, log))
        return true;
    t.endAfterFault(kSshDisconnectKeyExchangeFailed, params.m_timedOut ? kKexTimedOut : kSshKexFailedText, params,
                    log);
    return false;
}

bool SshKexDriver::runFirstKeyExchange(SshTransport &t, SocketParams &params, LogBase &log)
{
    t.setKexHooks(this);
    m_isRekey = false;
    DataBuffer mine;
    if (!m_kexInit.build(text(t.serverVersion()), mine, log, true))
        return false;
    if (!sendPayload(t, "KEXINIT", mine, params, log)) {
        log.logError("Error sending KEXINIT message to server");
        return false;
    }
    m_ownKexInitSent = true;
    DataBuffer payload;
    if (!readMessage(t, payload, false, kKexTimedOut, params, log))
        return false;
    if (!onServerKexInit(t, payload, params, log))
        return false;
    // The exchange messages, then the server's NEWKEYS.
    for (;;) {
        if (!readMessage(t, payload, false, kKexTimedOut, params, log))
            return false;
        const uint8_t type = payload.getData()[0];
        if (type == kSshMsgNewKeys)
            return rekeyNewKeys(t, payload, params, log);
        if (!onKexMessage(t, payload, params, log))
            return false;
    }
}

bool SshKexDriver::onServerKexInit(SshTransport &t, DataBuffer &kexInit, SocketParams &params, LogBase &log)
{
    orvane::StringBuffer session;
    int failCode = 0;
    if (!m_kexInit.serverKex(bytesOf(kexInit), text(t.serverVersion()), m_negotiated, failCode, &session, log)) {
        log.logError("Failed to parse KEX_INIT");
        return false;
    }
    t.sessionLogAppend("", "", session.getString());
    // Only the first exchange can agree on it: the offer goes out once.
    if (m_negotiated.strictKex) {
        m_strictKex = true;
        t.setStrictKex(true);
        // The server's KEXINIT has to be its first packet: whatever came before it was read
        // without the strict rules and may have shifted the numbering.
        if (t.incomingSequence() != 1) {
            log.logDataUint32("packetsBefore", t.incomingSequence() - 1);
            strictKexFault(t, kStrictNotFirst, params, log);
            return false;
        }
    }
    SshKexInput in;
    in.negotiated = m_negotiated;
    in.clientVersion = text(t.clientVersion());
    in.serverVersion = text(t.serverVersion());
    in.clientKexInit = m_kexInit.clientKexInit();
    in.serverKexInit = m_kexInit.serverKexInit();
    in.sessionId = m_sessionId;
    in.previousHostKey = m_hostKey;
    in.host = text(t.hostName());
    in.port = m_port;
    in.policy = m_policy;
    DataBuffer first;
    std::string name;
    if (!m_kex.start(in, first, name, log))
        return false;
    m_awaitingGroup = m_negotiated.kex == kSshKexGexSha1 || m_negotiated.kex == kSshKexGexSha256;
    if (!sendPayload(t, name.c_str(), first, params, log)) {
        log.logError(m_awaitingGroup ? "Error sending KEX_DH_GEX_REQUEST message to server"
                                     : "Error sending the key exchange message to server");
        return false;
    }
    log.logInfo("rekey procedure successfully started...");
    return true;
}

bool SshKexDriver::onKexMessage(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log)
{
    DataBuffer out;
    std::string name;
    bool done = false;
    orvane::StringBuffer session;
    if (!m_kex.onMessage(bytesOf(payload), out, name, done, &session, log)) {
        if (!m_kex.fingerprintText().empty())
            t.setHostKeyFingerprint(m_kex.fingerprintText().c_str());
        return false;
    }
    m_awaitingGroup = false;
    if (session.length())
        t.sessionLogAppend("", "", session.getString());
    if (done) {
        m_awaitingNewKeys = true;
        m_sessionId = m_kex.sessionId();
        m_hostKey = m_kex.hostKey();
        m_fingerprint = m_kex.fingerprintText();
        t.setHostKeyFingerprint(m_fingerprint.c_str());
        log.logInfo("[SSH] Sending newkeys to server...");
    }
    if (!sendPayload(t, name.c_str(), out, params, log)) {
        log.logError(done ? "Error sending newkeys to server" : "Error sending the key exchange message to server");
        return false;
    }
    if (!done)
        return true;
    log.logInfo("Expecting newkeys from server...");
    // Every packet after our NEWKEYS goes under the new keys (RFC 4253 section 7.3), the
    // DISCONNECT that ends the connection before the server's NEWKEYS came included.
    SshPacketAlgorithms a;
    a.cipherIn = m_negotiated.cipherIn;
    a.cipherOut = m_negotiated.cipherOut;
    a.macIn = m_negotiated.macIn;
    a.macOut = m_negotiated.macOut;
    a.compIn = m_negotiated.compIn;
    a.compOut = m_negotiated.compOut;
    a.delayedCompression = m_negotiated.delayedCompression;
    t.setNegotiated(a);
    const SshDerivedKeys &k = m_kex.keys();
    if (!t.setDerivedKeys(k.ivCS, k.ivSC, k.keyCS, k.keySC, k.macCS, k.macSC)) {
        // Nothing may follow our NEWKEYS under the old keys.
        log.logError("Failed to keep the derived keys.");
        t.forceClose(log);
        return false;
    }
    return t.installOutgoingKeys(m_isRekey, log);
}

bool SshKexDriver::rekeyStart(SshTransport &t, DataBuffer &kexInit, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyStart");
    m_isRekey = true;
    if (m_answerWithOwnKexInit) {
        DataBuffer mine;
        if (!m_kexInit.build(text(t.serverVersion()), mine, log) || !sendPayload(t, "KEXINIT", mine, params, log)) {
            log.logError("Error sending KEXINIT message to server");
            return false;
        }
    }
    return onServerKexInit(t, kexInit, params, log);
}

bool SshKexDriver::rekeyKexDhGexGroup(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log)
{
    return onKexMessage(t, payload, params, log);
}

bool SshKexDriver::rekeyKexDhReply(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log)
{
    return onKexMessage(t, payload, params, log);
}

bool SshKexDriver::rekeyNewKeys(SshTransport &t, DataBuffer &, SocketParams &, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyNewKeys");
    if (!m_awaitingNewKeys) {
        log.logError("NEWKEYS arrived before the key exchange ended.");
        return false;
    }
    m_awaitingNewKeys = false;
    t.sessionLogAppend("TRAN* ", "SSH Key Exchange Success.", "\r\n");
    log.logInfo("SSH Key Exchange Success.");
    // The outgoing direction went over when our NEWKEYS was sent (onKexMessage).
    ++m_exchanges;
    return t.installIncomingKeys(m_isRekey, log);
}

bool SshKexDriver::requestUserAuthService(SshTransport &t, SocketParams &params, LogBase &log)
{
    if (m_exchanges == 0) {
        log.logError("No key exchange has completed; nothing is sent unprotected.");
        return false;
    }
    if (m_serviceAccepted)
        return true;
    DataBuffer svc, payload;
    SshUserAuth::serviceRequest(svc);
    if (!sendPayload(t, "SERVICE_REQUEST", svc, params, log) ||
        !readMessage(t, payload, true, kAuthTimedOut, params, log)) {
        t.endAfterFault(kSshDisconnectByApplication, params.m_timedOut ? kAuthTimedOut : "Authentication failed.",
                        params, log);
        return false;
    }
    if (!SshUserAuth::isServiceAccept(bytesOf(payload))) {
        log.logError("The server did not accept the ssh-userauth service.");
        t.endAfterFault(kSshDisconnectProtocolError, "The ssh-userauth service was not accepted.", params, log);
        return false;
    }
    m_serviceAccepted = true;
    return true;
}

bool SshKexDriver::authenticate(SshTransport &t, DataBuffer &request, const char *name, SocketParams &params,
                                LogBase &log)
{
    if (!requestUserAuthService(t, params, log)) {
        request.secureClear();
        return false;
    }
    // A request left without its answer would take the answer of the next one.
    const auto broken = [&](SshDisconnectReason reason, const char *why) {
        t.endAfterFault(reason, params.m_timedOut ? kAuthTimedOut : why, params, log);
        return false;
    };
    const bool sent = sendPayload(t, name, request, params, log);
    request.secureClear();
    if (!sent)
        return false;
    SshUserAuth auth;
    DataBuffer payload;
    for (;;) {
        if (!readMessage(t, payload, true, kAuthTimedOut, params, log))
            return broken(kSshDisconnectByApplication, "Authentication failed.");
        switch (auth.onMessage(bytesOf(payload), log)) {
        case SshAuthStatus::Banner: continue;
        case SshAuthStatus::Success:
            t.startDelayedCompression(log);
            t.setupDone();
            return true;
        case SshAuthStatus::Failure: return false;
        default: return broken(kSshDisconnectProtocolError, "Unexpected message during user authentication.");
        }
    }
}

bool SshKexDriver::authenticatePassword(SshTransport &t, const std::string &user, std::span<const char> password,
                                        SocketParams &params, LogBase &log)
{
    SshUserAuth auth;
    DataBuffer request;
    return auth.passwordRequest(user, password, request, log) &&
           authenticate(t, request, "USERAUTH_REQUEST", params, log);
}

bool SshKexDriver::authenticatePublicKey(SshTransport &t, const std::string &user, _ovPublicKey &key,
                                         SocketParams &params, LogBase &log)
{
    // The server's EXT_INFO, which names the signatures it takes, comes before its answer to the
    // service request (RFC 8308 section 2.4), so the service goes first. A server that sends none
    // is not waited for: its SERVICE_ACCEPT ends the wait.
    if (!requestUserAuthService(t, params, log))
        return false;
    SshUserAuth auth;
    DataBuffer request;
    // The server's own list, when it sent one that names an RSA method, beats the guess made
    // from its host-key list.
    int rsaVariant = m_negotiated.userAuthRsaVariant;
    if (m_haveServerSigAlgs && !m_negotiated.userAuthRsaFixed)
        rsaVariant = sshRsaVariantFromSigAlgs(m_serverSigAlgs, rsaVariant);
    return auth.publicKeyRequest(user, key, rsaVariant, m_sessionId, request, log) &&
           authenticate(t, request, "USERAUTH_REQUEST", params, log);
}
