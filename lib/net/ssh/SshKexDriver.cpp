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

Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData(), d.getSize()); }

std::string text(const orvane::StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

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

bool SshKexDriver::readMessage(SshTransport &t, DataBuffer &payload, bool runReExchanges, SocketParams &params,
                               LogBase &log)
{
    for (;;) {
        if (!t.readSshPacket(payload, false, 0, params, log))
            return false;
        const uint8_t type = payload.getSize() ? payload.getData()[0] : 0;
        if (type == kSshMsgIgnore || type == kSshMsgDebug || type == kSshMsgUnimplemented)
            continue;
        // After the first exchange the server may start another at any time (during the login too).
        if (runReExchanges && (type == kSshMsgKexInit || type == kSshMsgKexDhReply || type == kSshMsgKexDhGexReply ||
                               type == kSshMsgNewKeys)) {
            const bool ok = type == kSshMsgKexInit   ? rekeyStart(t, payload, params, log)
                            : type == kSshMsgNewKeys ? rekeyNewKeys(t, payload, params, log)
                                                     : onKexMessage(t, payload, params, log);
            if (!ok)
                return false;
            continue;
        }
        if (type == kSshMsgDisconnect) {
            uint32_t code = 0;
            orvane::StringBuffer reason;
            t.parseDisconnect(payload, code, reason, log);
            log.logError("The server disconnected.");
            log.logDataUint32("reasonCode", code);
            log.logDataSb("reason", reason);
            return false;
        }
        return true;
    }
}

bool SshKexDriver::firstKeyExchange(SshTransport &t, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshKeyExchange");
    t.setKexHooks(this);
    m_isRekey = false;
    DataBuffer mine;
    if (!m_kexInit.build(text(t.serverVersion()), mine, log))
        return false;
    if (!sendPayload(t, "KEXINIT", mine, params, log)) {
        log.logError("Error sending KEXINIT message to server");
        return false;
    }
    m_ownKexInitSent = true;
    DataBuffer payload;
    if (!readMessage(t, payload, false, params, log))
        return false;
    if (!onServerKexInit(t, payload, params, log))
        return false;
    // The exchange messages, then the server's NEWKEYS.
    for (;;) {
        if (!readMessage(t, payload, false, params, log))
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
    if (done)
        log.logInfo("Expecting newkeys from server...");
    return true;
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
    if (!t.setDerivedKeys(k.ivCS, k.ivSC, k.keyCS, k.keySC, k.macCS, k.macSC))
        return false;
    ++m_exchanges;
    return t.installNewKeys(m_isRekey, log);
}

bool SshKexDriver::authenticate(SshTransport &t, DataBuffer &request, const char *name, SocketParams &params,
                                LogBase &log)
{
    DataBuffer payload;
    if (!m_serviceAccepted) {
        DataBuffer svc;
        SshUserAuth::serviceRequest(svc);
        if (!sendPayload(t, "SERVICE_REQUEST", svc, params, log) || !readMessage(t, payload, true, params, log))
            return false;
        if (!SshUserAuth::isServiceAccept(bytesOf(payload))) {
            log.logError("The server did not accept the ssh-userauth service.");
            return false;
        }
        m_serviceAccepted = true;
    }
    const bool sent = sendPayload(t, name, request, params, log);
    request.secureClear();
    if (!sent)
        return false;
    SshUserAuth auth;
    for (;;) {
        if (!readMessage(t, payload, true, params, log))
            return false;
        switch (auth.onMessage(bytesOf(payload), log)) {
        case SshAuthStatus::Banner: continue;
        case SshAuthStatus::Success: t.startDelayedCompression(log); return true;
        default: return false;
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
    SshUserAuth auth;
    DataBuffer request;
    return auth.publicKeyRequest(user, key, m_negotiated.userAuthRsaVariant, m_sessionId, request, log) &&
           authenticate(t, request, "USERAUTH_REQUEST", params, log);
}
