// The engine's key schedules: the functions of TlsKeySchedule12/13 fed with the engine's hellos,
// secrets and transcript, their results stored in its secure buffers and pending sets, and every
// failure ended with the alert the protocol gives it.
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsKeySchedule13.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

enum : uint32_t { kPreMasterRandomTail = 46 };

// Wipes a stack buffer on every way out.
template <size_t N>
struct SecretBytes {
    unsigned char b[N] = {};
    ~SecretBytes() { volatile unsigned char *p = b; for (size_t i = 0; i < N; i++) p[i] = 0; }
};

bool randomOk(const DataBuffer &r) { return r.getSize() == kTlsRandomLength; }

}  // namespace

int TlsProtocol::tls13HashId() const { return tls12PrfHash(m_currentSuite); }

bool TlsProtocol::computeSessionHash(DataBuffer &out, LogBase &log)
{
    out.clear();
    // The hash ends with the ClientKeyExchange; a server may already hold the client's
    // CertificateVerify from the same record.
    uint32_t n = m_transcript.getSize();
    if (m_serverMode && m_lenBeforeCertVerify != 0 && m_lenBeforeCertVerify < n)
        n = m_lenBeforeCertVerify;
    if (tlsSessionHash(m_minor, m_currentSuite.prfHash, m_transcript.getData(), n, out))
        return true;
    log.logError("Failed to compute the session hash.");
    return false;
}

bool TlsProtocol::computeMasterSecret(LogBase &log)
{
    LogContextExitor ctx(log, "computeMasterSecret");
    if (!m_serverHello) {
        log.logError("Cannot compute master secret without ServerHello.");
        return false;
    }
    if (!m_clientHello) {
        log.logError("Cannot compute master secret without ClientHello.");
        return false;
    }
    if (!randomOk(m_clientHello->m_random)) {
        log.logError("Failed to get client random data for computing master secret.");
        return false;
    }
    if (!getServerRandom(log)) {
        log.logError("Failed to get server random data for computing master secret.");
        return false;
    }
    if (m_masterSecretReady)
        return true;
    if (m_preMasterCarriesVersion) {
        const unsigned char *pm = m_preMasterSecret.getData();
        const bool match = m_preMasterSecret.getSize() >= 2 && pm[0] == m_clientHello->m_major &&
                           pm[1] == m_clientHello->m_minor;
        if (!match) {
            log.logError("PreMasterSecret version number does not match what was in the ClientHello.");
            char line[80];
            std::snprintf(line, sizeof line, "clientHello(%u,%u) != premaster(%d,%d)", m_clientHello->m_major,
                          m_clientHello->m_minor, m_preMasterSecret.getSize() > 0 ? pm[0] : -1,
                          m_preMasterSecret.getSize() > 1 ? pm[1] : -1);
            log.logError(line);
            // The version check must not tell the peer anything: go on with a random secret.
            m_preMasterSecret.secureClear();
            const unsigned char version[2] = {(unsigned char)m_clientHello->m_major,
                                              (unsigned char)m_clientHello->m_minor};
            m_preMasterSecret.append(version, 2);
            unsigned char tail[kPreMasterRandomTail];
            if (!fillRandomBytes(kPreMasterRandomTail, tail))
                return false;
            m_preMasterSecret.append(tail, kPreMasterRandomTail);
            std::memset(tail, 0, sizeof tail);
            log.logInfo("Proceeding as described in section 7.4.7.1 of RFC 5256.");
        } else if (log.m_verbose) {
            log.logInfo("PreMasterSecret version number correctly matches what was in the ClientHello.");
        }
    }
    DataBuffer sessionHash;
    const bool ems = m_minor != kMinorSsl30 && m_serverHello->m_extendedMasterSecret;
    if (ems && !computeSessionHash(sessionHash, log))
        return false;
    SecretBytes<kTlsMasterSecretLength> master;
    if (!tlsMasterSecret(m_minor, m_currentSuite.prfHash, m_preMasterSecret.getData(), m_preMasterSecret.getSize(),
                         m_clientHello->m_random.getData(), m_serverHello->m_random.getData(), ems,
                         sessionHash.getData(), sessionHash.getSize(), master.b)) {
        log.logError("Failed to compute the master secret.");
        return false;
    }
    m_masterSecret.secureClear();
    m_masterSecret.append(master.b, kTlsMasterSecretLength);
    m_preMasterSecret.secureClear();
    return true;
}

bool TlsProtocol::deriveKeys(TlsEndpoint &endpoint, SocketParams &params, bool clientSide, LogBase &log)
{
    LogContextExitor ctx(log, "derive_keys");
    if (!m_clientHello || !randomOk(m_clientHello->m_random)) {
        log.logError("Failed to get client random data for deriving keys.");
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        return false;
    }
    if (!getServerRandom(log)) {
        log.logError("Failed to get server random data for deriving keys.");
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        return false;
    }
    if (m_masterSecret.getSize() != kTlsMasterSecretLength) {
        log.logError("Master secret not set.");
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        return false;
    }
    if (!m_pendingIn || !m_pendingOut)
        return false;
    SecretBytes<kTlsKeyBlockLength> block;
    return tlsKeyBlock(m_minor, m_currentSuite.prfHash, m_masterSecret.getData(), m_serverHello->m_random.getData(),
                       m_clientHello->m_random.getData(), block.b) &&
           installKeyBlock(m_currentSuite, block.b, clientSide, *m_pendingIn, *m_pendingOut, log);
}

bool TlsProtocol::calcFinished(bool clientLabel, bool local, unsigned char *out, uint32_t &outLen,
                               TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "calc_finished");
    if (!out) {
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        return false;
    }
    if (m_masterSecret.getSize() != kTlsMasterSecretLength) {
        log.logError("Master secret is not ready.");
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        return false;
    }
    // The peer's Finished is already in the transcript: its check hashes what came before it.
    const uint32_t n = local || m_lenBeforeFinished == 0 ? m_transcript.getSize() : m_lenBeforeFinished;
    if (!tlsFinishedVerifyData(m_minor, m_currentSuite.prfHash, m_currentSuite.verifyLen, m_masterSecret.getData(),
                               clientLabel, m_transcript.getData(), n, out, outLen)) {
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        return false;
    }
    return true;
}

bool TlsProtocol::composeVerifyData(int hashId, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "composeVerifyData");
    if (!m_clientHello) {
        log.logError("No client hello.");
        return false;
    }
    if (!m_serverHello) {
        log.logError("No server hello.");
        return false;
    }
    if (!m_serverKeyExchange) {
        log.logError("No server key exchange.");
        return false;
    }
    if (tlsServerKeyExchangeDigest(m_minor, hashId, m_clientHello->m_random.getData(),
                                   m_serverHello->m_random.getData(), m_serverKeyExchange->m_params.getData(),
                                   m_serverKeyExchange->m_params.getSize(), out))
        return true;
    log.logDataInt("hashAlg", hashId);
    log.logError("Unsupported server key exchange hash algorithm");
    return false;
}

// ---- TLS 1.3 ----

bool TlsProtocol::tls13Fail(const char *text, TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    log.logError(text);
    sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
    params.m_connectFailReason = kFailTls13;
    return false;
}

bool TlsProtocol::deriveTrafficKeys(bool client, LogBase &log)
{
    const int hashId = tls13HashId();
    const DataBuffer &secret = client ? m_clientTrafficSecret : m_serverTrafficSecret;
    DataBuffer &key = client ? m_clientKey : m_serverKey;
    DataBuffer &iv = client ? m_clientIv : m_serverIv;
    SecretBytes<64> k;
    unsigned char v[kTls13IvLength];
    const uint32_t keyLen = m_currentSuite.keyLen;
    if (keyLen > sizeof k.b || secret.getSize() == 0 ||
        !tls13TrafficKeys(hashId, secret.getData(), secret.getSize(), keyLen, k.b, v))
        return false;
    if (tlsDebug(log)) {
        log.logInfo(client ? "derive the client key..." : "derive the server key...");
        log.logInfo(client ? "derive the client IV..." : "derive the server IV...");
    }
    key.secureClear();
    iv.clear();
    return key.append(k.b, keyLen) && iv.append(v, kTls13IvLength);
}

bool TlsProtocol::tls13DeriveHandshakeKeys(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    Tls13Secrets s;
    {
        LogContextExitor ctx(log, "DeriveEarlySecret");
        if (!s.deriveEarly(tls13HashId()))
            return tls13Fail("Failed to derive early secret.", endpoint, params, log);
    }
    {
        LogContextExitor ctx(log, "DeriveHandshakeSecret");
        SecretBytes<kTls13MaxHashLength> derived;
        if (!tls13DeriveSecret(s.hashId, s.early, s.hashLen, "derived", nullptr, 0, derived.b)) {
            log.logError("Failed to derive key msg");
            return tls13Fail("Failed to handshake secret.", endpoint, params, log);
        }
        const bool ok = s.deriveHandshakeSecret(derived.b, m_preMasterSecret.getData(), m_preMasterSecret.getSize());
        // From here the pre-master buffer holds the handshake secret.
        m_preMasterSecret.secureClear();
        if (!ok || !m_preMasterSecret.append(s.handshake, s.hashLen))
            return tls13Fail("Failed to handshake secret.", endpoint, params, log);
    }
    m_earlySecret.secureClear();
    m_earlySecret.append(s.early, s.hashLen);

    LogContextExitor ctx(log, "DeriveTls13Keys");
    if (m_preMasterSecret.getSize() < s.hashLen)
        return tls13Fail("Expected the premaster secret to be available at this point.", endpoint, params, log);
    for (const bool client : {true, false}) {
        LogContextExitor step(log, client ? "DeriveClientHandshakeSecret" : "DeriveServerHandshakeSecret");
        if (!s.deriveHandshakeTraffic(client, m_transcript.getData(), m_transcript.getSize()))
            return tls13Fail("Failed to compute TLS13 keys.", endpoint, params, log);
        DataBuffer &secret = client ? m_clientTrafficSecret : m_serverTrafficSecret;
        secret.secureClear();
        secret.append(client ? s.clientHandshakeTraffic : s.serverHandshakeTraffic, s.hashLen);
    }
    if (!deriveTrafficKeys(true, log) || !deriveTrafficKeys(false, log))
        return tls13Fail("Failed to compute TLS13 keys.", endpoint, params, log);
    return true;
}

bool TlsProtocol::tls13DeriveFinishedKeys(LogBase &log)
{
    const int hashId = tls13HashId();
    const uint32_t hashLen = hashAlgorithmLength(hashId);
    SecretBytes<kTls13MaxHashLength> c, s;
    if (hashLen == 0 || m_clientTrafficSecret.getSize() != hashLen) {
        log.logError("The client secret is not yet calculated.");
        return false;
    }
    if (!tls13FinishedKey(hashId, m_clientTrafficSecret.getData(), m_clientTrafficSecret.getSize(), c.b)) {
        log.logError("Failed to derive TLS 1.3 client write MAC secret.");
        return false;
    }
    if (m_serverTrafficSecret.getSize() != hashLen) {
        log.logError("The server secret is not yet calculated.");
        return false;
    }
    if (!tls13FinishedKey(hashId, m_serverTrafficSecret.getData(), m_serverTrafficSecret.getSize(), s.b)) {
        log.logError("Failed to derive TLS 1.3 server write MAC secret.");
        return false;
    }
    const uint32_t n = m_clientTrafficSecret.getSize();
    m_clientFinishedKey.secureClear();
    m_serverFinishedKey.secureClear();
    return m_clientFinishedKey.append(c.b, n) && m_serverFinishedKey.append(s.b, n);
}

bool TlsProtocol::tls13UpdateTrafficKeys(bool bothDirections, TlsEndpoint &endpoint, SocketParams &params,
                                         LogBase &log)
{
    LogContextExitor ctx(log, "tls13UpdateTrafficKeys");
    if (tlsDebug(log))
        log.logInfo("Derive master secret...");
    const int hashId = tls13HashId();
    const uint32_t hashLen = hashAlgorithmLength(hashId);
    SecretBytes<kTls13MaxHashLength> derived, master, secret;
    if (m_preMasterSecret.getSize() < hashLen ||
        !tls13DeriveSecret(hashId, m_preMasterSecret.getData(), hashLen, "derived", nullptr, 0, derived.b))
        return tls13Fail("Failed to derive key for master secret.", endpoint, params, log);
    {
        LogContextExitor extract(log, "Tls13HkdfExtract");
        if (!tls13HkdfExtract(hashId, derived.b, hashLen, nullptr, 0, master.b))
            return tls13Fail("Failed to derive master secret.", endpoint, params, log);
    }
    LogContextExitor keys(log, "DeriveTls13Keys");
    const bool client = bothDirections || !m_serverMode;
    const bool server = bothDirections || m_serverMode;
    bool ok = true;
    if (client) {
        LogContextExitor step(log, "DeriveClientTrafficSecret");
        ok = tls13DeriveSecret(hashId, master.b, hashLen, "c ap traffic", m_transcript.getData(),
                               m_transcript.getSize(), secret.b);
        m_clientTrafficSecret.secureClear();
        ok = ok && m_clientTrafficSecret.append(secret.b, hashLen);
    }
    if (ok && server) {
        LogContextExitor step(log, "DeriveServerTrafficSecret");
        ok = tls13DeriveSecret(hashId, master.b, hashLen, "s ap traffic", m_transcript.getData(),
                               m_transcript.getSize(), secret.b);
        m_serverTrafficSecret.secureClear();
        ok = ok && m_serverTrafficSecret.append(secret.b, hashLen);
    }
    ok = ok && (!client || deriveTrafficKeys(true, log)) && (!server || deriveTrafficKeys(false, log));
    if (!ok)
        return tls13Fail("Failed to compute TLS13 traffic keys.", endpoint, params, log);
    return true;
}

bool TlsProtocol::installTls13KeysAndIvs(LogBase &log)
{
    LogContextExitor ctx(log, "installTls13KeysAndIvs");
    if (!m_pendingIn)
        m_pendingIn = TlsSecurityParams::createNew();
    if (!m_pendingOut)
        m_pendingOut = TlsSecurityParams::createNew();
    if (!m_pendingIn || !m_pendingOut)
        return false;
    if (m_clientKey.getSize() != m_currentSuite.keyLen) {
        log.logDataUint32("m_tls13_clientKey_size", m_clientKey.getSize());
        log.logError("Client key size not equal to cipher suite defined key size.");
        return false;
    }
    if (m_serverKey.getSize() != m_currentSuite.keyLen) {
        log.logError("Server key size not equal to cipher suite defined key size.");
        return false;
    }
    if (m_currentSuite.macLen != 0) {
        log.logError("Unexpected non-zero MAC key length for TLS 1.3 cipher suite.");
        return false;
    }
    if (m_currentSuite.mode != kModeGcm && m_currentSuite.mode != kModeChaChaPoly)
        log.logError("TLS 1.3 cipher mode is not GCM or AEAD.");
    // The client writes with the client key; the server side (not spoken here) would swap them.
    if (!m_pendingOut->setKeys(m_currentSuite, false, m_clientKey.getData(), m_clientKey.getSize(), nullptr, 0,
                               m_clientIv.getData(), m_clientIv.getSize(), log) ||
        !m_pendingIn->setKeys(m_currentSuite, true, m_serverKey.getData(), m_serverKey.getSize(), nullptr, 0,
                              m_serverIv.getData(), m_serverIv.getSize(), log))
        return false;
    installIncomingParams(m_pendingIn);
    installOutgoingParams(m_pendingOut);
    return true;
}

bool TlsProtocol::tls13HelloRetryTranscript(uint32_t clientHelloLen, LogBase &log)
{
    if (tls13HrrTranscript(tls13HashId(), m_transcript, clientHelloLen))
        return true;
    log.logError("Failed to replace the first ClientHello by its hash.");
    return false;
}
