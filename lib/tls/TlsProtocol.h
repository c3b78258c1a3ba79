// The protocol engine of one TLS connection, shared by the client and the server handshakes:
// version limits and the negotiated version and suite, the handshake messages and transcript,
// every secret, the four record-protection sets and the record reader's buffers. It owns no
// socket: each call is handed the endpoint to read and write through. Its lock is re-entrant
// and is left around every socket read and record write.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeFramer.h"
#include "tls/TlsHandshakeStatus.h"
#include "tls/TlsRecord.h"

class CertChainHolder;
class LogBase;
class OrvaneDh;
class SocketParams;
class CertChainHolder;
class Certificate;
class TlsCertificateRequest;
class TlsCertificates;
class TlsCertificateVerify;
class TlsClientHello;
class TlsClientKeyExchange;
class TlsEndpoint;
class TlsFinished;
class TlsHandshakeMessage;
class TlsSecurityParams;
class TlsServerHello;
class TlsServerKeyExchange;
class TlsSessionInfo;
struct TlsServerSuiteRules;
struct TlsSuiteRules;
class _clsTls;
class _ovEccKey;
class _ovPublicKey;
class _ovStringTable;

// The RSA-decrypted ClientKeyExchange block em (k bytes) is a PKCS#1 v1.5 type 2 block holding
// exactly 48 bytes: all ones when it is, else 0, in time independent of the bytes.
uint32_t tlsRsaPremasterBlockMask(const unsigned char *em, uint32_t k);

class TlsProtocol : public OrvaneCritSec, public OrvaneObject {
public:
    TlsProtocol();
    ~TlsProtocol() override;
    TlsProtocol(const TlsProtocol &) = delete;
    TlsProtocol &operator=(const TlsProtocol &) = delete;

    // ---- State and lifecycle ----
    // Back to the null state; the version limits, negotiated version and suite, the suite
    // switches, the minimum RSA size, the transcript, the TLS 1.3 traffic values and the
    // secure-renegotiation data survive. Reads "EnableTls13"/"DisableTls13" from the log.
    void resetState(bool recreate, bool dropCaTable, LogBase &log);
    // Recreates the four security sets when one of the current ones is missing.
    bool ensureSecurityParams(LogBase &log);
    // Compares each set's check value; a mismatch has no effect.
    void checkObjectValidity();
    bool ensureTlsSettings();
    _clsTls *tlsSettings() { return m_settings; }
    // Make the given set current for its direction (the old one is deleted), sequence 0,
    // and make a fresh pending set.
    void installIncomingParams(TlsSecurityParams *params);
    void installOutgoingParams(TlsSecurityParams *params);

    // ---- Small accessors ----
    bool getSslSessionInfo(TlsSessionInfo &out);
    // "SSL 3.0" ... "TLS 1.3" for the negotiated version, else "NONE".
    const char *versionName() const;
    void recordNegotiatedNames(_clsTls &settings) const;
    uint32_t numServerCerts();
    // The DER of server certificate i; null with "Certificate not available in TlsCertificates object.".
    const DataBuffer *serverCertDerAt(uint32_t i, LogBase &log);
    bool isRenegotiating() const { return m_renegotiating; }
    bool isTls13Allowed() const { return m_tls13Allowed; }
    // Sets the allowed flag and the disabled flag to its opposite.
    void setTls13Enabled(bool on);
    bool closeNotifyReceived() const { return m_closeNotifyReceived; }
    bool handshakeComplete() const { return m_handshakeComplete; }
    uint32_t negotiatedMajor() const { return m_major; }
    uint32_t negotiatedMinor() const { return m_minor; }
    const TlsCipherSuite &currentSuite() const { return m_currentSuite; }
    TlsClientHello *clientHello() { return m_clientHello; }
    TlsServerHello *serverHello() { return m_serverHello; }
    TlsCertificates *serverCerts() { return m_serverCerts; }
    const DataBuffer &transcript() const { return m_transcript; }
    const orvane::StringBuffer &serverName() const { return m_serverName; }
    void setServerName(const orvane::StringBuffer &name) { m_serverName.setSb(name); }
    TlsSecurityParams *currentIncoming() { return m_currentIn; }
    TlsSecurityParams *currentOutgoing() { return m_currentOut; }
    TlsSecurityParams *pendingIncoming() { return m_pendingIn; }
    TlsSecurityParams *pendingOutgoing() { return m_pendingOut; }

    // ---- Server certificate checks (TlsServerCertChecks.cpp) ----
    // Called by the client handshake right after the Certificate message: true when the
    // settings' pin set is empty or matches server certificate 0; otherwise fatal alert 40 and
    // code 126 (102 when there is no certificate).
    bool checkTlsPinSet(TlsEndpoint &endpoint, _clsTls &settings, SocketParams &params, LogBase &log);
    // The distinguished names a server accepts as client-certificate roots (null: none).
    _ovStringTable *acceptableCaNames() { return m_caNames; }

    // ---- Version limits and switches ----
    // Sets the offered, lowest and highest minor, the exact flag and the TLS 1.3 allowed flag
    // from a "tlsProtocol" code.
    void setProtocolLimits(uint32_t code, LogBase &log);
    uint32_t offeredMinor() const { return m_reqMinorVersion; }
    uint32_t lowestMinor() const { return m_lowestMinor; }
    uint32_t highestMinor() const { return m_highestMinor; }
    bool exactVersion() const { return m_exactVersion; }
    bool isTls13Disabled() const { return m_tls13Disabled; }
    bool ecdheAllowed() const { return m_ecdheAllowed; }
    uint32_t minRsaKeySize() const { return m_minRsaKeySize; }
    void setMinRsaKeySize(uint32_t bits) { m_minRsaKeySize = bits; }
    // The client learns the version and suite from the ServerHello; the server chooses them.
    void setNegotiatedVersion(uint32_t major, uint32_t minor);
    void setCurrentSuite(const TlsCipherSuite &suite) { m_currentSuite = suite; }
    bool secureRenegotiation() const { return m_secureRenegotiation; }
    uint32_t lastAlertLevel() const { return m_lastAlertLevel; }
    uint32_t lastAlertDescription() const { return m_lastAlertDescription; }

    // ---- Held messages: each takes the caller's reference and releases the one held ----
    // The ServerHello slot also keeps a HelloRetryRequest for the second ClientHello.
    void holdServerHello(TlsServerHello *sh);
    void holdServerCerts(TlsCertificates *certs);
    void holdClientHello(TlsClientHello *hello);
    void holdFinished(bool client, TlsFinished *fin);

    // ---- Secrets (secure buffers; never logged) ----
    const DataBuffer &preMasterSecret() const { return m_preMasterSecret; }
    // carriesVersion: the first two bytes are the offered version (RSA key transport).
    void setPreMasterSecret(const unsigned char *p, uint32_t n, bool carriesVersion);
    const DataBuffer &masterSecret() const { return m_masterSecret; }
    // A saved session's master secret (resumption).
    void setMasterSecret(const unsigned char *p, uint32_t n);
    const DataBuffer &savedClientVerifyData() const { return m_savedClientVerifyData; }
    const DataBuffer &savedServerVerifyData() const { return m_savedServerVerifyData; }

    // Transcript lengths recorded before the ServerHello and the Finished.
    uint32_t lenBeforeServerHello() const { return m_lenBeforeServerHello; }
    uint32_t lenBeforeFinished() const { return m_lenBeforeFinished; }
    void markBeforeFinished() { m_lenBeforeFinished = m_transcript.getSize(); }

    // ---- Handshake messages, queue and transcript (TlsHandshakeIo.cpp) ----
    // Splits a handshake record's plaintext into messages (keeping a cut message for the next
    // record), appends each to the transcript and parses and queues it.
    bool processHandshakeRecord(const unsigned char *data, uint32_t n, TlsEndpoint &endpoint, SocketParams &params,
                                LogBase &log);
    // Parses one message body by type and queues the result.
    bool processHandshakeMessage(uint32_t type, const unsigned char *body, uint32_t n, TlsEndpoint &endpoint,
                                 SocketParams &params, LogBase &log);
    // Head of the queue with the caller's reference when it has the type; else null.
    TlsServerHello *dequeueServerHello(LogBase &log);
    TlsCertificates *dequeueCertificate(LogBase &log);
    TlsCertificateRequest *dequeueCertificateRequest(LogBase &log);
    TlsHandshakeMessage *dequeueCertificateVerify(LogBase &log);
    TlsFinished *dequeueFinished(LogBase &log);
    TlsHandshakeMessage *dequeueAnyMessage(LogBase &log);
    int peekHandshakeMessageType() const;
    uint32_t queuedMessageCount() const { return static_cast<uint32_t>(m_queue.size()); }
    void clearHandshakeQueue();
    // Reads records until a message is queued (or, with stopAtCcs, a ChangeCipherSpec came).
    bool readHandshakeMessages(TlsIncomingSummary &summary, bool stopAtCcs, TlsEndpoint &endpoint,
                               SocketParams &params, uint32_t idleMs, LogBase &log);
    // Cuts the bytes into handshake records of at most 16,384 bytes. The caller has appended
    // the messages to the transcript.
    bool sendHandshakeMessages(const unsigned char *data, uint32_t n, uint32_t major, uint32_t minor,
                               TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    bool sendFinished(bool clientSide, TlsEndpoint &endpoint, SocketParams &params, uint32_t idleMs, LogBase &log);
    bool buildFinished(TlsEndpoint &endpoint, SocketParams &params, bool clientSide, LogBase &log);
    // The end of a handshake: ChangeCipherSpec, the new outgoing keys and our Finished, in one
    // send; codes 114, 100 and 115 (the server: 114) on failure.
    bool sendChangeCipherSpecAndFinished(bool clientSide, TlsEndpoint &endpoint, uint32_t idleMs,
                                         SocketParams &params, LogBase &log);
    // The Certificate message of a chain of DER certificates (null: no chain; an empty list
    // either way).
    bool buildCertificatesMessage(const std::vector<const DataBuffer *> *chainDer, DataBuffer &out, LogBase &log);
    // Four bytes of seconds since 1970, then 28 bytes of the secure random source.
    static bool createRandom(DataBuffer &out, LogBase &log);
    void appendTranscript(const unsigned char *p, uint32_t n);
    void clearTranscript();
    void releaseHandshakeMessages();
    static void logHandshakeMessageType(uint32_t type, LogBase &log);
    void logHandshakeQueue(LogBase &log) const;
    static void logHelloExtension(uint32_t type, uint32_t len, LogBase &log);

    // ---- ClientHello (TlsClientHelloBuild.cpp) ----
    bool initClientHello(bool afterHrr, _clsTls &settings, SocketParams &params, LogBase &log);
    // Appends matching table rows to the hello's suite list (ids already offered are skipped).
    void addSuitesToHello(uint32_t cipher, uint32_t keyLen, const char *name, std::vector<uint32_t> &offered,
                          LogBase &log);
    bool buildClientHelloMessage(bool afterHrr, bool renegotiate, const DataBuffer &savedClientVerify,
                                 const orvane::StringBuffer &serverName, bool ellipticCurves, bool tls13,
                                 DataBuffer &out, LogBase &log);
    bool sendClientHello(bool afterHrr, bool renegotiate, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                         LogBase &log);
    // Generates the requested key shares and appends the key_share extension.
    bool genKeyShares(bool x25519, bool p256, bool p384, bool p521, DataBuffer &out, LogBase &log);
    // The (EC)DHE shared secret of the ServerHello's key share, into the pre-master secret.
    bool computeTls13SharedSecret(const TlsServerHello &sh, LogBase &log);
    // Wipes the x25519 pair and deletes the NIST-curve keys.
    void releaseKeyShares();
    // Whether the last ClientHello carried a share of this group.
    bool hasKeyShareFor(uint32_t group) const;
    // Key slots of the NIST-curve shares: secp256r1, secp384r1, secp521r1.
    static constexpr int kEcShareSlots = 3;

    // ---- Client handshake (TlsClientHandshake.cpp, TlsClientTls13.cpp, TlsClientKeyExchange.cpp) ----
    // The whole client handshake on a connected endpoint: server name, version limits and the
    // settings copy, then clientHandshake2. The engine lock is held throughout.
    bool clientHandshake(bool renegotiate, const orvane::StringBuffer &host, TlsEndpoint &endpoint, _clsTls &settings,
                         uint32_t idleMs, SocketParams &params, LogBase &log);
    // ClientHello to Finished (also a renegotiation, with renegotiate set).
    bool clientHandshake2(bool renegotiate, TlsEndpoint &endpoint, _clsTls &settings, uint32_t idleMs,
                          SocketParams &params, LogBase &log);
    // Logs the received (-1: none) and expected types, alert 10, connect-fail 102; false.
    bool unexpectedHandshakeMessage(int received, int expected, TlsEndpoint &endpoint, SocketParams &params,
                                    LogBase &log);
    // This connect is the retry without TLS 1.3: the hello carries TLS_FALLBACK_SCSV and a
    // ServerHello with a downgrade sentinel is refused.
    void setFallbackRetry(bool on) { m_fallbackRetry = on; }
    bool isFallbackRetry() const { return m_fallbackRetry; }
    bool masterSecretReady() const { return m_masterSecretReady; }
    // The last client handshake resumed a saved session (no certificate came; the saved ones
    // stand in). A server handshake never sets it.
    bool wasSessionReused() const { return m_sessionReused; }
    // Client-initiated renegotiations served on this connection.
    uint32_t clientRenegotiations() const { return m_clientRenegotiations; }
    // The current traffic secret of one direction (TLS 1.3); for key-log comparisons.
    const DataBuffer &trafficSecret(bool client) const { return client ? m_clientTrafficSecret : m_serverTrafficSecret; }
    // The TLS 1.2-and-older flight after the ServerHello.
    bool clientFlight12(TlsIncomingSummary &summary, TlsEndpoint &endpoint, _clsTls &settings, uint32_t idleMs,
                        SocketParams &params, LogBase &log);
    // The abbreviated handshake of a resumed session; revert: the server sent a full flight.
    bool finishClientHandshakeForReuse(TlsIncomingSummary &summary, TlsEndpoint &endpoint, uint32_t idleMs,
                                       SocketParams &params, bool &revert, LogBase &log);
    bool sendClientCertificates(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    // ---- Client certificates (TlsClientCertFlight.cpp) ----
    // Holds the chain for this handshake (one reference); null drops it.
    void holdClientCertChain(CertChainHolder *chain);
    CertChainHolder *clientCertChain() { return m_clientCertChain; }
    uint32_t numClientCerts();
    // The TLS 1.3 Certificate message: the request's context and every chain entry with DER.
    bool buildCertificatesMessage13(CertChainHolder *chain, DataBuffer &out, LogBase &log);
    // The client's CertificateVerify hash; with consultRequest the TLS 1.2 hash is the one the
    // received CertificateRequest allows for the key type.
    bool clientCertVerifyHash(int keyType, bool consultRequest, int &hashId, unsigned char *out, uint32_t &outLen,
                              LogBase &log);
    // Signs the handshake hash with the key DER or, without one, the device key of the
    // certificate, and sends the CertificateVerify.
    bool sendCertificateVerify(DataBuffer &keyDer, Certificate *deviceCert, TlsEndpoint &endpoint, uint32_t idleMs,
                               SocketParams &params, LogBase &log);
    // TLS 1.3: handshake keys, the encrypted server flight, the client Finished, application keys.
    bool clientTls13Flight(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    bool processTls13ServerFlight(TlsIncomingSummary &summary, TlsEndpoint &endpoint, uint32_t idleMs,
                                  SocketParams &params, LogBase &log);
    bool tls13ProcessCertificateVerify(const char *context, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool tls13ProcessFinished(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool tls13SendFinished(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    // A KeyUpdate after the handshake: new receiving keys, and our own update when asked.
    bool processKeyUpdate(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    // Our own KeyUpdate (request byte 0 or 1), then the new sending keys.
    bool sendKeyUpdate(bool requestUpdate, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                       LogBase &log);

    // Records written between the two calls leave in one send: a flight of several records
    // written one by one would wait for the peer's delayed acknowledgement.
    void corkOutput() { m_corked = true; }
    bool uncorkOutput(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);

    // ---- Client key exchange (TlsClientKeyExchange.cpp) ----
    // The SubjectPublicKeyInfo DER of a received certificate (emptied first); false when the
    // certificate does not parse.
    static bool certPublicKeyDer(const DataBuffer &certDer, DataBuffer &out, LogBase &log);
    // The SubjectPublicKeyInfo DER of server certificate 0 (emptied first).
    bool getServerCertPublicKey(DataBuffer &out, LogBase &log);
    // The ServerHello's 32-byte random, or null (logged).
    const DataBuffer *getServerRandom(LogBase &log) const;
    bool verifyServerKeyExchange(LogBase &log);
    bool buildClientKeyExchangeRsa(LogBase &log);
    bool buildClientKeyExchangeDh(LogBase &log);
    bool buildClientKeyExchangeEcdhe(LogBase &log);
    bool sendClientKeyExchange(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);

    // ---- Record layer, alerts and key schedules ----
    bool writeTlsRecord(TlsSecurityParams &out, const unsigned char *data, uint32_t n, uint8_t contentType,
                        uint32_t major, uint32_t minor, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                        LogBase &log);
    // Reads and dispatches one record. Called inside the engine's lock, which the socket wait leaves.
    bool readIncomingMessages(bool handshakeMode, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                              TlsIncomingSummary &summary, LogBase &log);
    bool sendFatalAlert(SocketParams &params, uint8_t description, TlsEndpoint &endpoint, LogBase &log);
    // Logs text (when given), sends a fatal alert (when nonzero) and returns false: a handshake step's failure.
    bool failWithAlert(const char *text, uint8_t alert, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool sendAlert(uint8_t level, uint8_t description, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                   LogBase &log);
    bool sendCloseNotify(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    bool sendChangeCipherSpec(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    bool readCloseNotify(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    bool receiveApplicationData(TlsEndpoint &endpoint, DataBuffer &out, uint32_t idleMs, bool stopAfterRenegotiation,
                                bool &renegotiated, SocketParams &params, LogBase &log);
    bool sendApplicationData(const unsigned char *data, uint32_t n, TlsEndpoint &endpoint, uint32_t idleMs,
                             SocketParams &params, LogBase &log);
    // The Finished verify data of the local (or the peer's) side.
    bool calcFinished(bool clientLabel, bool local, unsigned char *out, uint32_t &outLen, TlsEndpoint &endpoint,
                      SocketParams &params, LogBase &log);
    // One record through the endpoint into m_rawRecord, checked and unprotected under `in`;
    // a failure of the protection sends its fatal alert.
    bool readTlsRecord(TlsSecurityParams &in, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                       LogBase &log);
    // Dispatches m_rawRecord by content type.
    bool processTlsRecord(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary, LogBase &log);
    // The record's plain text without a TLS 1.1+ CBC explicit IV, appended to out.
    bool takeRecordData(TlsEndpoint &endpoint, SocketParams &params, DataBuffer &out, LogBase &log);
    bool processAlert(const DataBuffer &plain, TlsEndpoint &endpoint, SocketParams &params,
                      TlsIncomingSummary &summary, LogBase &log);
    // At the end of a full handshake: the Finished values a renegotiation must present.
    void saveSecureRenegInfo(bool clientSide, LogBase &log);
    // The hello's renegotiation_info against the kept values; alert 40 on a mismatch.
    bool checkRenegotiationInfo(bool clientSide, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    // A HelloRequest or ClientHello met while reading application data.
    bool renegotiateOnMessage(TlsEndpoint &endpoint, uint32_t idleMs, bool &renegotiated, bool &stop,
                              SocketParams &params, LogBase &log);
    bool runClientRenegotiation(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    bool runServerRenegotiation(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);

    // ---- Server handshake (TlsServerHandshake.cpp, TlsServerHello.cpp) ----
    // The whole server handshake on an accepted endpoint, or a renegotiation (renegotiation set;
    // clientInitiated: its ClientHello is already queued). A non-null chain replaces the server
    // chain. The engine lock is held throughout; the transcript is emptied afterwards.
    bool serverHandshake(bool renegotiation, bool clientInitiated, _clsTls &settings, TlsEndpoint &endpoint,
                         uint32_t idleMs, SocketParams &params, CertChainHolder *chain, LogBase &log);
    bool serverHandshake2(bool renegotiation, bool sendHelloRequest, TlsEndpoint &endpoint, _clsTls &settings,
                          uint32_t idleMs, SocketParams &params, LogBase &log);
    // Reads until a ClientHello heads the queue and takes it; in a renegotiation the hello must
    // carry the verify data of the handshake before (RFC 5746).
    bool svrReadClientHello(bool initial, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log);
    // The version for the held ClientHello (its supported_versions when present) under the
    // version limits; on failure alert 70 (86 for a fallback the server did not need, 40 for a
    // major other than 3, 80 without a hello).
    bool svrChooseProtocolVersion(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    // A new ServerHello: version, random, the suite in the server's order, null compression.
    // failAlert (when given) receives the alert a failure calls for.
    bool buildServerHello(_clsTls &settings, LogBase &log, uint8_t *failAlert = nullptr);
    // The client offered the row: it becomes the negotiated suite.
    bool pickSuiteIfOffered(const TlsCipherSuite &suite, LogBase &log);
    // The first row in table order with that cipher and key length that fits and was offered.
    bool pickSuiteByCipherAndKeyLength(uint32_t cipher, uint32_t keyLen, LogBase &log);
    // Appends the ServerHello message.
    bool compileServerHello(DataBuffer &out, LogBase &log);
    // Keeps a reference to the chain (null: none) and reads the key type of certificate 0.
    bool setServerChain(CertChainHolder *chain, LogBase &log);
    CertChainHolder *serverChain() const { return m_serverChain; }
    uint32_t serverKeyType() const { return m_serverKeyType; }
    uint16_t serverCertGroup() const { return m_serverCertGroup; }
    bool isServerMode() const { return m_serverMode; }
    // A DN text a client certificate's root must carry; a non-empty table makes the server ask
    // for and require a client certificate.
    bool addAcceptableClientCaDn(const char *dn);
    bool clientOfferedExtension(uint32_t type) const;

    // ---- The server flight and the client's flight on the server ----
    // The ServerHello, Certificate, ServerKeyExchange, CertificateRequest and ServerHelloDone.
    bool compileToServerHelloDone(DataBuffer &out, LogBase &log);
    bool svrProcessCertificate(TlsEndpoint &endpoint, _clsTls &settings, SocketParams &params, LogBase &log);
    bool svrProcessClientKeyExchange(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool svrProcessCertificateVerify(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    // Client certificates received in the current server handshake (null: none).
    TlsCertificates *clientCerts() { return m_clientCerts; }
    // Parts of the flight (TlsServerFlight.cpp): each ServerKeyExchange replaces the ephemeral
    // key held for the ClientKeyExchange; the CertificateRequest needs acceptable CA names.
    bool addServerDheEx(DataBuffer &out, LogBase &log);
    bool addServerEcDheEx(DataBuffer &out, LogBase &log);
    bool buildCertificateRequest(DataBuffer &out, LogBase &log);
    TlsServerKeyExchange *serverKeyExchange() { return m_serverKeyExchange; }
    // The RSA pre-master secret failed to decrypt and random bytes stand in (never branches).
    bool preMasterRandomized() const { return m_preMasterRandomized; }
    // The CertificateVerify digest over the transcript: TLS 1.2 by hash id (1, 2, 3, 5, 7),
    // TLS 1.0/1.1 MD5 + SHA-1 (hashId becomes 16), SSL 3.0 the 36-byte form keyed with the
    // master secret. clientSide: the whole transcript; else the prefix before the received
    // CertificateVerify.
    bool calcCertVerify(bool clientSide, int &hashId, unsigned char *out, uint32_t &outLen, LogBase &log);

    // ---- Key schedules (TlsKeyScheduleIo.cpp) ----
    bool computeMasterSecret(LogBase &log);
    // The extended master secret's hash of the transcript so far.
    bool computeSessionHash(DataBuffer &out, LogBase &log);
    // The key block into the two pending sets.
    bool deriveKeys(TlsEndpoint &endpoint, SocketParams &params, bool clientSide, LogBase &log);
    // The digest a ServerKeyExchange signature covers.
    bool composeVerifyData(int hashId, DataBuffer &out, LogBase &log);
    int tls13HashId() const;
    // Early and handshake secrets, both handshake traffic secrets, keys and IVs.
    bool tls13DeriveHandshakeKeys(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool tls13DeriveFinishedKeys(LogBase &log);
    // Master secret and the application traffic secrets, keys and IVs (not yet installed).
    bool tls13UpdateTrafficKeys(bool bothDirections, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool installTls13KeysAndIvs(LogBase &log);
    // The first ClientHello of the transcript becomes its message_hash message.
    bool tls13HelloRetryTranscript(uint32_t clientHelloLen, LogBase &log);

private:
    // ---- State (declaration order follows the engine's data model) ----
    bool m_closeNotifyReceived = false;
    uint32_t m_serverKeyType = 0;
    // The TLS named group of an ECDSA server certificate's curve (0: not ECDSA, or a curve
    // without a TLS number): a client whose supported_groups lacks it gets no ECDHE_ECDSA suite.
    uint16_t m_serverCertGroup = 0;
    uint32_t m_reqMajorVersion = 3;
    uint32_t m_reqMinorVersion = 3;
    uint32_t m_lowestMinor = 0;
    uint32_t m_highestMinor = 4;
    bool m_exactVersion = false;
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    TlsCipherSuite m_currentSuite;
    _clsTls *m_settings = nullptr;  // owned
    bool m_renegotiating = false;
    bool m_tls13Disabled = false;
    bool m_tls13Allowed = true;
    DataBuffer m_earlySecret;  // secure
    bool m_dheAllowed = true;
    bool m_ecdheAllowed = true;
    bool m_gcmAllowed = true;
    orvane::StringBuffer m_jsonPath;
    orvane::StringBuffer m_serverName;
    uint32_t m_minRsaKeySize = 512;
    bool m_serverMode = false;
    uint32_t m_lastAlertLevel = 0;
    uint32_t m_lastAlertDescription = 0;
    TlsSecurityParams *m_pendingIn = nullptr;  // owned
    TlsSecurityParams *m_pendingOut = nullptr;  // owned
    bool m_masterSecretReady = false;
    bool m_sessionReused = false;
    uint32_t m_clientRenegotiations = 0;
    DataBuffer m_preMasterSecret;  // secure
    bool m_preMasterCarriesVersion = true;
    DataBuffer m_clientTrafficSecret;  // secure
    DataBuffer m_serverTrafficSecret;  // secure
    DataBuffer m_clientKey;  // secure
    DataBuffer m_serverKey;  // secure
    DataBuffer m_clientIv;
    DataBuffer m_serverIv;
    DataBuffer m_clientFinishedKey;  // secure
    DataBuffer m_serverFinishedKey;  // secure
    DataBuffer m_masterSecret;  // secure once stored
    DataBuffer m_transcript;
    uint32_t m_lenBeforeCertVerify = 0;
    uint32_t m_lenBeforeFinished = 0;
    uint32_t m_lenBeforeServerHello = 0;
    bool m_afterHelloRetryRequest = false;
    bool m_secureRenegotiation = false;
    DataBuffer m_savedClientVerifyData;
    DataBuffer m_savedServerVerifyData;
    DataBuffer m_x25519Public;  // secure
    DataBuffer m_x25519Private;  // secure
    _ovEccKey *m_eccShareKeys[kEcShareSlots] = {};  // owned; private keys of the offered shares
    _ovStringTable *m_caNames = nullptr;  // owned
    TlsServerHello *m_serverHello = nullptr;  // one reference each
    TlsHandshakeMessage *m_serverHelloDone = nullptr;
    TlsCertificates *m_serverCerts = nullptr;
    TlsCertificateRequest *m_certRequest = nullptr;
    CertChainHolder *m_clientCertChain = nullptr;  // one reference, for the current client handshake
    TlsServerKeyExchange *m_serverKeyExchange = nullptr;
    TlsFinished *m_serverFinished = nullptr;
    TlsCertificates *m_clientCerts = nullptr;
    TlsClientHello *m_clientHello = nullptr;
    uint32_t m_clientKeyExchangeKind = 0;
    TlsClientKeyExchange *m_clientKeyExchange = nullptr;
    TlsFinished *m_clientFinished = nullptr;
    bool m_handshakeComplete = false;
    TlsSecurityParams *m_currentIn = nullptr;  // owned
    TlsSecurityParams *m_currentOut = nullptr;  // owned
    TlsHandshakeFramer m_framer;  // the partial handshake bytes
    std::vector<TlsHandshakeMessage *> m_queue;  // one reference each, oldest first
    uint32_t m_appReadOffset = 0;
    DataBuffer m_pendingAppData;
    DataBuffer *m_targetBuffer = nullptr;  // borrowed
    bool m_ccsReceived = false;
    bool m_encryptedExtensionsSeen = false;  // in this TLS 1.3 server flight
    uint8_t m_ccsByte = 0;
    TlsRawRecord m_rawRecord;
    bool m_ssl2Hello = false;
    DataBuffer m_tls13CertRequestContext;
    bool m_fallbackRetry = false;
    bool m_keyUpdateRequested = false;  // a queued KeyUpdate asked for ours
    bool m_corked = false;
    OrvaneDh *m_serverDh = nullptr;  // owned; the DHE flight's ephemeral key
    _ovEccKey *m_serverEcdhKey = nullptr;  // owned; the ECDHE flight's ephemeral key
    bool m_preMasterRandomized = false;
    // Drops the ephemeral server keys (wiped by their destructors).
    void releaseServerKeys();
    // Drops the ServerKeyExchange being built and starts a new one (null when memory runs out).
    TlsServerKeyExchange *newServerKeyExchange();
    // The private key of server certificate 0, parsed once per chain holder; null (logged) when
    // it cannot be had.
    std::shared_ptr<_ovPublicKey> serverPrivateKey(LogBase &log);
    // Signs m_serverKeyExchange's parameters and appends the whole message to out.
    bool finishServerKeyExchange(bool ecdsaSuite, DataBuffer &out, LogBase &log);
    DataBuffer m_corkedRecords;  // protected records waiting for uncorkOutput
    CertChainHolder *m_serverChain = nullptr;  // one reference


    bool processServerHello(ByteCursor body, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    TlsServerSuiteRules serverSuiteRules(bool skipWeak) const;
    bool chooseServerSuite(_clsTls &settings, LogBase &log);
    // Clears the suite switches the "TLS_NO_" options name; the table's rules for this hello.
    TlsSuiteRules suiteRules(bool afterHrr, LogBase &log);
    void releaseMessage(TlsHandshakeMessage *&slot);
    void makeSecurityParams(bool dropCaTable);
    // Logs, sends handshake_failure and sets the TLS 1.3 connect-fail code; false.
    bool tls13Fail(const char *text, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool deriveTrafficKeys(bool client, LogBase &log);
    void deleteSecurityParams();
};
