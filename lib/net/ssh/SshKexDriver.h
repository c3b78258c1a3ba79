// Runs the key exchanges and user authentication of one SSH transport: the first exchange right
// after the version lines (which sets the session identifier), the server-started re-exchanges
// through the transport's key-exchange hooks, and password or public-key authentication.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/ssh/SshKexInit.h"
#include "net/ssh/SshKeyExchange.h"
#include "net/ssh/SshKnownHosts.h"
#include "net/ssh/SshTransport.h"

class DataBuffer;
class LogBase;
class SocketParams;
class _ovPublicKey;

class SshKexDriver : public SshKexHooks {
public:
    SshKexDriver(const SshKexPrefs &prefs, const SshHostKeyPolicy &policy);
    ~SshKexDriver() override;

    // The first exchange: KEXINIT both ways, the chosen exchange, NEWKEYS both ways and the new
    // keys in force. The driver then stays the transport's hooks for re-exchanges. A failure
    // ends the connection (the server is left in the middle of the exchange).
    bool firstKeyExchange(SshTransport &t, SocketParams &params, LogBase &log);
    // The server's port, for the known-hosts lookup (22 unless set).
    void setPort(uint16_t port) { m_port = port; }

    // Password or public-key authentication as "ssh-connection"; the delayed zlib method starts
    // after it succeeds. Refused before a key exchange completed. The server's refusal keeps the
    // connection for another try; a timeout or a broken exchange ends it. An RSA key signs with
    // the first of rsa-sha2-256, rsa-sha2-512 and ssh-rsa that the server's server-sig-algs
    // names; without such a list (or with "ForceUserAuthRsaSha1") the negotiation's choice holds.
    bool authenticatePassword(SshTransport &t, const std::string &user, std::span<const char> password,
                              SocketParams &params, LogBase &log);
    bool authenticatePublicKey(SshTransport &t, const std::string &user, _ovPublicKey &key, SocketParams &params,
                               LogBase &log);

    bool rekeyStart(SshTransport &t, DataBuffer &kexInit, SocketParams &params, LogBase &log) override;
    bool rekeyKexDhGexGroup(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log) override;
    bool rekeyKexDhReply(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log) override;
    bool rekeyNewKeys(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log) override;
    bool groupExchangeRequested() const override { return m_awaitingGroup; }
    bool answerWithOwnKexInit() const override { return m_answerWithOwnKexInit; }

    const std::vector<unsigned char> &sessionId() const { return m_sessionId; }
    const SshNegotiated &negotiated() const { return m_negotiated; }
    const std::string &fingerprintText() const { return m_fingerprint; }
    const std::vector<unsigned char> &hostKey() const { return m_hostKey; }
    uint32_t exchanges() const { return m_exchanges; }
    // The first exchange agreed on strict key exchange (it holds for the whole connection).
    bool strictKex() const { return m_strictKex; }

private:
    bool sendPayload(SshTransport &t, const char *name, const DataBuffer &payload, SocketParams &params, LogBase &log);
    // Reads the next message other than IGNORE, DEBUG, UNIMPLEMENTED and EXT_INFO (whose
    // server-sig-algs is kept); DISCONNECT fails. With runReExchanges a server-started
    // re-exchange is run to its end on the way. A timeout is logged with `phase`. Under strict
    // key exchange, any message but the exchange's own before the first NEWKEYS fails.
    bool readMessage(SshTransport &t, DataBuffer &payload, bool runReExchanges, const char *phase,
                     SocketParams &params, LogBase &log);
    bool runFirstKeyExchange(SshTransport &t, SocketParams &params, LogBase &log);
    bool onServerKexInit(SshTransport &t, DataBuffer &kexInit, SocketParams &params, LogBase &log);
    // One message of the chosen exchange and the answer to it. When it ends the exchange, our
    // NEWKEYS goes out and the outgoing keys are put in force at once: nothing follows it under
    // the old keys. The incoming keys wait for the server's NEWKEYS (rekeyNewKeys).
    bool onKexMessage(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log);
    // SERVICE_REQUEST "ssh-userauth" and its acceptance, once per connection; an EXT_INFO the
    // server sends ahead of the acceptance is read on the way. Refused before a key exchange
    // completed; any other failure ends the connection.
    bool requestUserAuthService(SshTransport &t, SocketParams &params, LogBase &log);
    bool authenticate(SshTransport &t, DataBuffer &request, const char *name, SocketParams &params, LogBase &log);

    SshKexInit m_kexInit;
    SshHostKeyPolicy m_policy;
    SshKeyExchange m_kex;
    SshNegotiated m_negotiated;
    std::vector<unsigned char> m_sessionId, m_hostKey;
    std::string m_fingerprint;
    std::string m_serverSigAlgs;  // from EXT_INFO
    bool m_haveServerSigAlgs = false;
    bool m_ownKexInitSent = false;
    bool m_awaitingGroup = false;
    bool m_answerWithOwnKexInit = true;
    bool m_isRekey = false;
    bool m_awaitingNewKeys = false;  // our NEWKEYS went out; only the server's may follow
    bool m_strictKex = false;
    bool m_serviceAccepted = false;
    uint32_t m_exchanges = 0;
    uint16_t m_port = 22;
};
