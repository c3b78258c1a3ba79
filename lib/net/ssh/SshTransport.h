// The client side of an SSH-2 connection used as a tunnel: the TCP connection and version
// lines, the packet layer (per-direction cipher, MAC and compression state, sequence numbers,
// new keys), message reading with the transport's own messages, keep-alive and the session
// log. Shared by reference count; the object itself is the transport lock (recursive).
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LockedStringBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/TlsEndpoint.h"
#include "net/ssh/SshAlgorithms.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshPacketCodec.h"
#include "net/ssh/SshReadParams.h"

class LogBase;
class SocketParams;
class SshTransport;
class _clsTcp;

// The packet algorithms the negotiation chose; in force after installNewKeys (or its two halves).
struct SshPacketAlgorithms {
    SshCipherCode cipherIn = kSshCipherNone;
    SshCipherCode cipherOut = kSshCipherNone;
    SshMacCode macIn = kSshMacNone;
    SshMacCode macOut = kSshMacNone;
    SshCompressionCode compIn = kSshCompressionNone;
    SshCompressionCode compOut = kSshCompressionNone;
    bool delayedCompression = false;  // the delayed zlib method was chosen
};


// The key exchange's side of a server-started re-key, called from message reading.
class SshKexHooks {
public:
    virtual ~SshKexHooks() = default;
    virtual bool rekeyStart(SshTransport &t, DataBuffer &kexInit, SocketParams &params, LogBase &log) = 0;
    virtual bool rekeyKexDhGexGroup(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log) = 0;
    virtual bool rekeyKexDhReply(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log) = 0;
    virtual bool rekeyNewKeys(SshTransport &t, DataBuffer &payload, SocketParams &params, LogBase &log) = 0;
    virtual bool groupExchangeRequested() const = 0;
    // On while the server started the exchange and the client's own KEXINIT answered it.
    virtual bool answerWithOwnKexInit() const = 0;
};

enum SshTransportLimits : uint32_t {
    kSshMaxVersionLine = 255,  // bytes including CR LF
    kSshMaxPreVersionLines = 64,
    kSshMinSendTimeoutMs = 3000,
    kSshMinRemainderTimeoutMs = 5000,
    kSshPollFirstBlockMs = 5,
    kSshSessionLogMax = 5000000,
    kSshSessionLogTrim = 2500000,
    kSshMessageBufferSize = 65800,
    kSshTotalTimeoutMin = 1000,
    kSshTotalTimeoutFallback = 30000,
    kSshTotalTimeoutTooSmall = 5,
    kSshTooSmallMessageLimit = 10,
    kSshForceCloseMs = 500,
    kSshFaultDisconnectMs = 1000,  // the wait for the DISCONNECT that ends a faulty connection
};

class SshTransport : public RefCountedObject {
public:
    SshTransport();
    ~SshTransport() override;
    SshTransport(const SshTransport &) = delete;
    SshTransport &operator=(const SshTransport &) = delete;

    // ---- Bootstrap ----
    // TCP connection to host:port, then the version lines.
    bool connect(const orvane::StringBuffer &host, uint32_t port, _clsTcp &settings, SocketParams &params,
                 LogBase &log);
    // Sends the client's version line and reads the server's (lines before it are skipped).
    bool exchangeVersions(SocketParams &params, LogBase &log);
    // The client's version text (without CR LF); must start with "SSH-2.0-".
    bool setClientVersion(const char *text);
    const orvane::StringBuffer &clientVersion() const { return m_clientVersion; }
    const orvane::StringBuffer &serverVersion() const { return m_serverVersion; }
    const orvane::StringBuffer &hostName() const { return m_hostName; }
    TlsEndpoint &endpoint() { return m_endpoint; }

    // ---- End of the connection ----
    // False once the connection ended: an integrity failure, a failed send, the server's
    // DISCONNECT or a close. Every packet operation then fails with "not connected".
    bool isOpen() const { return !m_closed; }
    // Ends the connection after a fault it cannot recover from: a DISCONNECT with the reason
    // first while the outgoing direction still works, then the socket is closed. Sets the
    // connection-closed and fatal-error flags; nothing when the connection already ended.
    void endAfterFault(SshDisconnectReason reason, const char *text, SocketParams &params, LogBase &log);
    // While the connection is being set up (version lines, first key exchange, login), a wait
    // with no idle timeout set is the connect timeout instead of the long default. The driver
    // calls setupDone once the login succeeded.
    void setupDone() { m_setupWaitMs = 0; }
    // The wait for one packet's bytes: the idle timeout, else the set-up wait (0: long default).
    uint32_t packetWaitMs() const { return m_idleTimeoutMs ? m_idleTimeoutMs : m_setupWaitMs; }

    // ---- Packets ----
    bool sendSshPacket(const char *name, const char *detailText, const DataBuffer &payload, uint32_t &sizeSent,
                       SocketParams &params, LogBase &log);
    bool readSshPacket(DataBuffer &payload, bool pollFirst, uint32_t firstTimeoutMs, SocketParams &params,
                       LogBase &log);
    bool readFirstBlock(uint32_t count, unsigned char *buffer, bool pollFirst, uint32_t timeoutMs,
                        SocketParams &params, LogBase &log);

    // ---- Keys ----
    void setNegotiated(const SshPacketAlgorithms &n) { m_negotiated = n; }
    const SshPacketAlgorithms &negotiated() const { return m_negotiated; }
    // The six keys of the key derivation (copied into wiped buffers; the old ones are wiped).
    bool setDerivedKeys(const DataBuffer &ivCS, const DataBuffer &ivSC, const DataBuffer &keyCS,
                        const DataBuffer &keySC, const DataBuffer &macCS, const DataBuffer &macSC);
    // Puts the negotiated algorithms and derived keys in force in both directions.
    bool installNewKeys(bool isRekey, LogBase &log);
    // The two halves of installNewKeys (RFC 4253 section 7.3): the outgoing direction right
    // after our NEWKEYS went out, so that every packet after it goes under the new keys; the
    // incoming one when the server's NEWKEYS arrives. The outgoing half checks both directions'
    // algorithms first. A failure in either wipes both directions and closes the connection.
    bool installOutgoingKeys(bool isRekey, LogBase &log);
    bool installIncomingKeys(bool isRekey, LogBase &log);
    // Starts the delayed zlib method (after user authentication succeeded).
    void startDelayedCompression(LogBase &log);
    SshCipherCode installedCipherOut() const { return m_out.cipher(); }
    SshCipherCode installedCipherIn() const { return m_in.cipher(); }
    uint32_t outgoingSequence() const { return m_seqOut; }
    uint32_t incomingSequence() const { return m_seqIn; }
    // Strict key exchange, once the first exchange agreed on it: each direction numbers its
    // packets from 0 again after every NEWKEYS it sends or reads, for the rest of the connection.
    void setStrictKex(bool on) { m_strictKex = on; }
    bool strictKex() const { return m_strictKex; }
    // hmac-sha1 keys cut by 4 bytes (a peer quirk); off by default.
    void setShortHmacKeyQuirk(bool on) { m_shortHmacKey = on; }
    // "none" may be offered for the cipher and the MAC only when the caller asked for it.
    void setAllowNoneCipher(bool on) { m_allowNoneCipher = on; }
    void setAllowNoneMac(bool on) { m_allowNoneMac = on; }
    bool allowNoneCipher() const { return m_allowNoneCipher; }
    bool allowNoneMac() const { return m_allowNoneMac; }

    // ---- Session log ----
    void setSessionLogging(bool on) { m_sessionLogOn = on; }
    void sessionLogAppend(const char *prefix, const char *name, const char *text);
    void trimSessionLog();
    bool copySessionLog(orvane::StringBuffer &out) { return m_sessionLog.copyTo(out); }

    // ---- Time limits and keep-alive ----
    void setIdleTimeoutMs(uint32_t ms) { m_idleTimeoutMs = ms; }
    uint32_t idleTimeoutMs() const { return m_idleTimeoutMs; }
    void setReadTotalTimeoutMs(uint32_t ms) { m_readTotalTimeoutMs = ms; }
    void setKeepAliveIntervalMs(uint32_t ms) { m_keepAliveMs = ms; }
    void fillReadTimeouts(SshReadParams &rp) const;
    uint32_t lastSendTick() const { return m_lastSendTick; }
    uint32_t packetsSent() const { return m_packetsSent; }
    uint32_t dataPacketsSinceRead() const { return m_dataPacketsSinceRead; }
    void countDataPacketSent() { ++m_dataPacketsSinceRead; }

    // ---- Message reading and transport messages ----
    void setKexHooks(SshKexHooks *hooks) { m_kexHooks = hooks; }
    bool sshReadMessage(SshReadParams &rp, SocketParams &params, LogBase &log);
    bool readExpectedMessage(SshReadParams &rp, bool skipWindowAdjust, SocketParams &params, LogBase &log);
    bool totalTimeoutExpired(SshReadParams &rp, SocketParams &params);
    // The total-limit rule with the place's number in its message; true when the limit passed.
    bool totalLimitPassed(SshReadParams &rp, uint32_t place, SocketParams &params, LogBase &log);
    bool handleTransportMessage(uint32_t type, DataBuffer &payload, SshReadParams &rp, SocketParams &params,
                                LogBase &log);
    bool parseDisconnect(const DataBuffer &payload, uint32_t &reasonCode, orvane::StringBuffer &reasonText,
                         LogBase &log);
    bool checkSendIgnore(SocketParams &params, LogBase &log);
    bool sendIgnore(const DataBuffer &data, SocketParams &params, LogBase &log);
    bool pollIncoming(SocketParams &params, LogBase &log);
    bool sendDisconnect(SocketParams &params, LogBase &log);
    bool stringPropContains(const char *name, const char *substring);
    uint32_t disconnectReason() const { return m_disconnectCode; }
    const orvane::StringBuffer &disconnectText() const { return m_disconnectText; }
    const XString &authBanner() const { return m_authBanner; }
    void setHostKeyFingerprint(const char *text) { m_fingerprint.setString(text); }
    void setForcedCipherList(const char *text) { m_forcedCiphers.setString(text); }
    const orvane::StringBuffer &forcedCipherList() const { return m_forcedCiphers; }

    // ---- Channels ----
    SshChannelPool &channelPool() { return m_pool; }
    // Opens the channel; the transport owns it from here (in the pool on success, else deleted).
    bool sshTransportOpenChannel(SshChannel *channel, uint32_t &msgType, int32_t &channelNum, uint32_t &reasonCode,
                                 orvane::StringBuffer &reasonText, SshReadParams &rp, SocketParams &params,
                                 LogBase &log, bool &disconnected);
    bool channelSendData2(int32_t channelNum, const unsigned char *data, uint32_t length, uint32_t chunkHint,
                          SshReadParams &rp, SocketParams &params, LogBase &log);
    bool readChannelData(int32_t channelNum, bool dataOnly, SshReadParams &rp, SocketParams &params, LogBase &log);
    bool closeChannel(int32_t channelNum, bool &disconnected, SshReadParams &rp, SocketParams &params, LogBase &log);
    bool readChannelToClose(int32_t channelNum, SshReadParams &rp, SocketParams &params, LogBase &log,
                            bool &disconnected);
    bool channelSendClose(int32_t channelNum, SocketParams &params, LogBase &log);
    bool sendChannelReply(bool success, SshChannel &channel, SocketParams &params, LogBase &log);
    bool adjustReceiveWindow(SshChannel &channel, uint32_t received, SocketParams &params, LogBase &log);
    bool readUntilRcvWindowAdjust(SshChannel &channel, SshReadParams &rp, SocketParams &params, LogBase &log);
    bool processChannelMsg(uint32_t type, int32_t channelNum, DataBuffer &payload, SshReadParams &rp,
                           SocketParams &params, LogBase &log);
    bool parseExitSignal(const DataBuffer &payload, SshChannel &channel, LogBase &log);
    // A CHANNEL_DATA payload: recipient, then the declared length only or the data appended.
    static bool parseChannelData(const DataBuffer &payload, uint32_t &channel, uint32_t &count, bool lengthOnly,
                                 DataBuffer *buffer, LogBase &log);
    // The recipient of a message of type 91 to 100, else -1.
    static int32_t channelNumOfMessage(const DataBuffer &payload);

    // ---- Connection-level operations ----
    void dropConnection(SocketParams &params, LogBase &log);
    void forceClose(LogBase &log);
    bool getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log);
    bool isConnected(LogBase &log);
    bool isInvalidSocket();
    bool setKeepAlive(bool on);
    void setMaxRecvBandwidth(uint32_t bytesPerSec);
    void setMaxSendBandwidth(uint32_t bytesPerSec);
    bool setTcpNoDelay(bool on, LogBase &log);
    void setPerfMonEnabled(bool on);

private:
    // sendSshPacket without the closed check and the close after a failure.
    bool sendPacket(const char *name, const char *detailText, const DataBuffer &payload, uint32_t &sizeSent,
                    uint32_t sendWaitMs, SocketParams &params, LogBase &log);
    // Marks the connection ended and closes the socket (half-close, then a drain of at most
    // kSshForceCloseMs).
    void closeAfterFault(SocketParams &params, LogBase &log);
    // The "none" cipher and MAC rules over both negotiated directions (logged when broken).
    bool algorithmsAllowed(LogBase &log) const;
    // Wipes both directions and closes the connection; false.
    bool installKeysFailed(LogBase &log);
    // Logs the refusal of a packet operation on an ended connection.
    void notConnected(SocketParams &params, LogBase &log) const;
    // Read of exactly n bytes from the endpoint with the progress accounting suspended.
    bool recvExact(unsigned char *p, uint32_t &n, bool noWait, uint32_t timeoutMs, SocketParams &params,
                   LogBase &log);
    bool readVersionLine(orvane::StringBuffer &line, SocketParams &params, LogBase &log);

    TlsEndpoint m_endpoint;
    orvane::StringBuffer m_hostName;
    orvane::StringBuffer m_clientVersion;
    orvane::StringBuffer m_serverVersion;

    SshPacketSealer m_out;
    SshPacketOpener m_in;
    uint32_t m_seqOut = 0;
    uint32_t m_seqIn = 0;
    bool m_strictKex = false;
    SshPacketAlgorithms m_negotiated;
    // IV, key and MAC key of each direction (client to server, server to client); secure.
    DataBuffer m_ivCS, m_ivSC, m_keyCS, m_keySC, m_macCS, m_macSC;
    bool m_shortHmacKey = false;
    bool m_allowNoneCipher = false;
    bool m_allowNoneMac = false;
    bool m_compressionDelayed = false;  // delayed zlib waiting for user authentication
    bool m_closed = false;  // the connection ended; see isOpen()

    LockedStringBuffer m_sessionLog;
    bool m_sessionLogOn = false;

    uint32_t m_idleTimeoutMs = 0;
    uint32_t m_setupWaitMs = 0;  // the connect timeout until setupDone()
    uint32_t m_readTotalTimeoutMs = 0;
    uint32_t m_keepAliveMs = 0;
    uint32_t m_lastSendTick = 0;
    uint32_t m_packetsSent = 0;
    uint32_t m_dataPacketsSinceRead = 0;

    SshKexHooks *m_kexHooks = nullptr;  // borrowed
    SshChannelPool m_pool;
    uint32_t m_disconnectCode = 0;
    orvane::StringBuffer m_disconnectText;
    XString m_authBanner;
    orvane::StringBuffer m_fingerprint;
    orvane::StringBuffer m_forcedCiphers;

    DataBuffer m_wire;  // reused outgoing packet
    DataBuffer m_rest;  // reused incoming remainder
};
