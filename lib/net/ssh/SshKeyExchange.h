// One SSH key exchange after the KEXINIT choices, without I/O: the client's first message
// (KEXDH_INIT, KEX_ECDH_INIT or KEX_DH_GEX_REQUEST), the server's group and reply, the exchange
// hash H, the host-key check (signature under the negotiated algorithm, then the caller's
// known-hosts or pin policy) and the six derived keys. The transport sends what it is handed
// and feeds in the messages that arrive; the caller's NEWKEYS goes out when onMessage says so.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "net/ssh/SshKexInit.h"
#include "net/ssh/SshKnownHosts.h"
#include "net/ssh/SshMsg.h"

class LogBase;
class OrvaneDh;
class _ovEccKey;
namespace orvane {
class StringBuffer;
}


enum SshGexLimit : uint32_t {
    kSshGexMinBits = 1024,
    kSshGexMaxBits = 8192,
    kSshMaxENumBits = 10000,  // numBits above this cannot ask for e
    kSshKexMaxHashBlocks = 4,  // key derivation blocks
};

// The six keys of RFC 4253 section 7.2, in secure buffers.
struct SshDerivedKeys {
    DataBuffer ivCS, ivSC, keyCS, keySC, macCS, macSC;
    SshDerivedKeys();
    void wipe();
};

// What one exchange works from.
struct SshKexInput {
    SshNegotiated negotiated;
    std::string clientVersion, serverVersion;  // identification strings without CR LF
    std::vector<unsigned char> clientKexInit, serverKexInit;  // I_C, I_S
    std::vector<unsigned char> sessionId;  // empty for the first exchange: H becomes it
    std::vector<unsigned char> previousHostKey;  // a re-exchange: the key that must sign again
    bool oldStyleGex = false;
    std::string host;  // for the host-key policy
    uint16_t port = 22;
    SshHostKeyPolicy policy;
};

class SshKeyExchange {
public:
    SshKeyExchange();
    ~SshKeyExchange();
    SshKeyExchange(const SshKeyExchange &) = delete;
    SshKeyExchange &operator=(const SshKeyExchange &) = delete;

    // Sets the exchange up and writes the client's first message into out (cleared first); name
    // is its log name.
    bool start(const SshKexInput &input, DataBuffer &out, std::string &name, LogBase &log);

    // A key-exchange message from the server (31 or 33). out receives the next message to send:
    // KEX_DH_GEX_INIT after the group, NEWKEYS after a verified reply (done is then set).
    bool onMessage(std::span<const unsigned char> payload, DataBuffer &out, std::string &name, bool &done,
                   orvane::StringBuffer *sessionLog, LogBase &log);

    // After done: H, the session identifier, the keys, the server's host key and its texts.
    const std::vector<unsigned char> &exchangeHash() const { return m_h; }
    const std::vector<unsigned char> &sessionId() const { return m_sessionId; }
    const SshDerivedKeys &keys() const { return m_keys; }
    const std::vector<unsigned char> &hostKey() const { return m_hostKey; }
    const std::string &fingerprintText() const { return m_fingerprint; }
    SshHostKeyDecision hostKeyDecision() const { return m_decision; }
    // The KEX hash's registry id.
    int hashId() const;

    // For tests: the derivation of one key from K (mpint bytes with their length), H and the
    // session identifier.
    static bool deriveKey(int hashId, std::span<const unsigned char> kMpint, std::span<const unsigned char> h,
                          char letter, std::span<const unsigned char> sessionId, uint32_t length, DataBuffer &out,
                          LogBase &log);

private:
    enum class State { Idle, AwaitGroup, AwaitReply, Done, Failed };
    bool sendDhInit(uint8_t type, DataBuffer &out, std::string &name, LogBase &log);
    bool onGroup(std::span<const unsigned char> payload, DataBuffer &out, std::string &name, LogBase &log);
    bool onReply(std::span<const unsigned char> payload, DataBuffer &out, std::string &name,
                 orvane::StringBuffer *sessionLog, LogBase &log);
    bool computeExchangeHash(LogBase &log);
    bool calculateKeys(LogBase &log);
    bool isDh() const;
    bool isEcdh() const;
    void wipeSecrets();

    State m_state = State::Idle;
    SshKexInput m_in;
    uint32_t m_numBits = 0, m_pbits = 0;
    uint8_t m_replyType = kSshMsgKexDhReply;
    bool m_gexRequested = false;
    std::unique_ptr<OrvaneDh> m_dh;
    std::unique_ptr<_ovEccKey> m_ecdh;
    unsigned char m_x25519Private[32] = {};
    // Public values as sent (e, f as mpint bodies; Q_C, Q_S as strings' bytes) and K as an
    // unsigned magnitude, in secure buffers.
    DataBuffer m_clientPublic, m_serverPublic, m_k;
    std::vector<unsigned char> m_hostKey, m_sigH, m_h, m_sessionId;
    std::string m_fingerprint;
    SshHostKeyDecision m_decision = SshHostKeyDecision::RefusedUnknown;
    SshDerivedKeys m_keys;
};
