// The client handshake driver: ClientHello, the ServerHello (with the HelloRetryRequest
// restart), the version and downgrade checks, then session resumption, the TLS 1.3 flight
// (TlsClientTls13.cpp) or the TLS 1.2-and-older flight below. Each step names the message it
// expects; a failure logs, may alert, sets a connect-fail code and returns false.
#include <cstring>

#include "foundation/ByteBuilder.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "pki/CertChain.h"
#include "pki/Certificate.h"
#include "services/ProgressMonitor.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

// The last eight bytes of a TLS 1.3 server's random when it negotiates TLS 1.2 (last byte 1)
// or TLS 1.1 and older (last byte 0).
constexpr unsigned char kDowngradeSentinel[7] = {0x44, 0x4f, 0x57, 0x4e, 0x47, 0x52, 0x44};
constexpr uint32_t kSentinelOffset = 24;

// The connect-fail code, only when none is set yet.
void failUnlessSet(SocketParams &params, uint32_t code)
{
    if (params.m_connectFailReason == 0)
        params.m_connectFailReason = code;
}

bool isDottedIpv4(const orvane::StringBuffer &host)
{
    const char *s = host.getString();
    int dots = 0, digits = 0;
    for (; *s; ++s) {
        if (*s == '.') {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        } else if (*s >= '0' && *s <= '9') {
            if (++digits > 3)
                return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

bool hasDowngradeSentinel(const DataBuffer &random)
{
    if (random.getSize() != kTlsRandomLength)
        return false;
    const unsigned char *r = random.getData() + kSentinelOffset;
    return std::memcmp(r, kDowngradeSentinel, sizeof kDowngradeSentinel) == 0 && (r[7] == 0 || r[7] == 1);
}

}  // namespace

bool TlsProtocol::unexpectedHandshakeMessage(int received, int expected, TlsEndpoint &endpoint, SocketParams &params,
                                             LogBase &log)
{
    if (received < 0) {
        log.logError("No handshake messages available on the incoming queue.");
    } else {
        log.logError("Dequeued unexpected handshake message.");
        const char *name = tlsHandshakeTypeName((uint32_t)received);
        if (name)
            log.logData("receivedMsgType", name);
        else
            log.logDataInt("receivedMsgType", received);
    }
    const char *expectedName = tlsHandshakeTypeName((uint32_t)expected);
    log.logData("expectedMsgType", expectedName ? expectedName : "?");
    sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
    params.m_connectFailReason = kFailUnexpectedMessage;
    return false;
}

bool TlsProtocol::clientHandshake(bool renegotiate, const orvane::StringBuffer &host, TlsEndpoint &endpoint,
                                  _clsTls &settings, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    if (!isValidObject())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "clientHandshake");
    orvane::StringBuffer jsonPath;
    jsonPath.appendSb(m_jsonPath);
    jsonPath.append(".params");

    m_minRsaKeySize = settings.m_minAcceptableRsaSize;
    settings.m_negotiatedVersion.clear();
    settings.m_negotiatedCipher.clear();

    // Server name: addresses never go into server_name; "localhost" only on request.
    if (host.length() == 0) {
        m_serverName.clear();
    } else if (!host.equals("*")) {
        orvane::StringBuffer name;
        name.appendSb(host);
        name.trimWhitespace();
        const bool localhost = name.equalsNoCase("localhost") &&
                               !log.m_options.containsSubstringNoCase("TlsAllowSniLocalhost");
        // An IPv6 literal is no host name either.
        if (isDottedIpv4(name) || name.containsChar(':') || localhost)
            m_serverName.clear();
        else
            m_serverName.setSb(name);
    }
    if (m_serverName.length() == 0 && !settings.m_sniHostname.isEmpty())
        m_serverName.setString(settings.m_sniHostname.getUtf8());
    if (m_serverName.length())
        log.lastJsonStr(jsonPath, "sniHostname", m_serverName.getString());

    CertChainHolder *chain = settings.getClientCertChain();
    if (log.m_verbose || tlsDebug(log)) {
        if (chain)
            chain->logCertChain(log);
        else
            log.logInfo("The client cert chain is NULL.");
    }
    {
        LogContextExitor cache(log, "cacheClientCerts");
        holdClientCertChain(chain);
        if (log.m_verbose) {
            if (chain) {
                log.logInfo("Cached TLS client certificates.");
                chain->logCertChain(log);
            } else {
                log.logInfo("Client cert chain is NULL.");
            }
        }
    }
    if (chain)
        chain->logClientCertChain(jsonPath.getString(), log);

    setProtocolLimits(settings.m_tlsProtocol, log);
    m_serverMode = false;
    m_lastAlertLevel = 0;
    m_lastAlertDescription = 0;
    // Handshake bytes are not the caller's payload: percent done counts only application data.
    ProgressMonitor *pm = params.getProgressMonitor();
    const bool suspended = pm && pm->m_suspendPercent;
    if (pm)
        pm->m_suspendPercent = true;
    auto restoreMonitor = [&] {
        if (pm)
            pm->m_suspendPercent = suspended;
    };
    if (!ensureTlsSettings()) {
        restoreMonitor();
        return false;
    }
    m_settings->copyTlsSettings(settings);
    m_settings->m_minAcceptableRsaSize = settings.m_minAcceptableRsaSize;

    const bool tls13Allowed = m_tls13Allowed;
    // A handshake with a client chain never offers TLS 1.3: its CertificateVerify is the TLS 1.2
    // one.
    if (chain)
        m_tls13Allowed = false;
    if (chain && chain->getNumCerts() > 0) {
        LogContextExitor probe(log, "clientCertKey");
        if (log.m_verbose)
            log.logInfo("Checking to see if the client cert's private key is non-exportable and uses the Microsoft "
                        "Strong Cryptographic Provider...");
        DataBuffer keyDer;
        keyDer.m_secure = 1;
        Certificate *cert = nullptr;
        bool onDevice = false;
        chain->getPrivateKeyOrCert(0, keyDer, &cert, onDevice, log);
        keyDer.secureClear();
        const bool noCard = log.m_options.containsSubstringNoCase("NoScMinidriver");
        const bool noToken = log.m_options.containsSubstringNoCase("NoPkcs11");
        if (onDevice && cert && (!cert->scMinidriverSession() || noCard) &&
            (!cert->pkcs11Session() || !cert->pkcs11KeyHandle() || noToken))
            log.logInfo("No ScMinidriver or PKCS11 ...");
    }
    const bool ok = clientHandshake2(renegotiate, endpoint, settings, idleMs, params, log);
    if (!ok)
        releaseHandshakeMessages();
    m_tls13Allowed = tls13Allowed;
    restoreMonitor();
    return ok;
}

bool TlsProtocol::clientHandshake2(bool renegotiate, TlsEndpoint &endpoint, _clsTls &settings, uint32_t idleMs,
                                   SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "clientHandshake2");
    m_serverMode = false;
    m_handshakeComplete = false;
    m_afterHelloRetryRequest = false;
    releaseHandshakeMessages();
    clearTranscript();
    m_closeNotifyReceived = false;
    params.m_tlsCloseNotify = 0;
    m_ccsReceived = false;
    m_encryptedExtensionsSeen = false;
    m_masterSecretReady = false;
    m_sessionReused = false;
    // Until the ServerHello names the version, an alert we send goes out in a TLS 1.0 record:
    // a peer drops a record of version 0.0 before it reads the alert in it.
    if (!renegotiate)
        setNegotiatedVersion(kMajorVersion, kMinorTls10);
    if (!ensureTlsSettings())
        return false;

    if (!initClientHello(false, settings, params, log)) {
        log.logError("Failed to build ClientHello");
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (!sendClientHello(false, renegotiate, endpoint, idleMs, params, log)) {
        log.logError("Failed to send ClientHello");
        failUnlessSet(params, kFailSendClientHello);
        return false;
    }

    TlsIncomingSummary summary;
    auto readHello = [&]() {
        if (readHandshakeMessages(summary, false, endpoint, params, idleMs, log))
            return true;
        failUnlessSet(params, kFailNoServerHello);
        return false;
    };
    if (!readHello())
        return false;
    if (peekHandshakeMessageType() == kHsHelloRequest) {
        if (TlsHandshakeMessage *m = dequeueAnyMessage(log))
            m->decRefCount();
        if (m_queue.empty() && !readHello())
            return false;
        if (peekHandshakeMessageType() != kHsServerHello && !m_serverHello) {
            log.logError("Has waiting HELLO_REQUEST. The server is also trying to renegotiate;");
            sendAlert(kAlertWarning, kAlertNoRenegotiation, endpoint, idleMs, params, log);
            return false;
        }
    }
    // A ServerKeyExchange in the same record as its ServerHello makes the dispatcher take the
    // ServerHello off the queue already; the slot is empty at the start of every hello.
    auto takeServerHello = [&]() -> TlsServerHello * {
        if (TlsServerHello *m = dequeueServerHello(log))
            holdServerHello(m);
        return m_serverHello;
    };
    TlsServerHello *sh = takeServerHello();
    if (!sh) {
        log.logError("Did not receive the ServerHello.");
        return unexpectedHandshakeMessage(peekHandshakeMessageType(), kHsServerHello, endpoint, params, log);
    }
    if (sh->m_major != kMajorVersion) {
        log.logError("Unexpected major version number received from server.");
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        params.m_connectFailReason = kFailMajorVersion;
        return false;
    }

    if (m_tls13Allowed && sh->m_isHelloRetryRequest) {
        if (log.m_verbose)
            log.logInfo("This is actually a TLS 1.3 HelloRetryRequest");
        LogContextExitor hrr(log, "ProcessHelloRetryRequest");
        const uint32_t hrrSuite = sh->m_cipherSuite;
        // The retry must ask for a share we can add: a group we offered (the parser admits no
        // other) that the first hello did not already carry. Else the second hello changes nothing.
        if (sh->m_keyShareGroup == 0 || hasKeyShareFor(sh->m_keyShareGroup)) {
            log.logError("The HelloRetryRequest does not ask for a new key share.");
            log.logDataUint32("serverRequestedKeyShareGroup", sh->m_keyShareGroup);
            sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
            params.m_connectFailReason = kFailTls13;
            return false;
        }
        {
            LogContextExitor restart(log, "RestartHandshakeHash");
            if (!tls13HelloRetryTranscript(m_lenBeforeServerHello, log)) {
                sendFatalAlert(params, kAlertInternalError, endpoint, log);
                params.m_connectFailReason = kFailInternal;
                return false;
            }
        }
        if (!initClientHello(true, settings, params, log)) {
            log.logError("Failed to build 2nd TLS 1.3 ClientHello");
            sendFatalAlert(params, kAlertInternalError, endpoint, log);
            params.m_connectFailReason = kFailInternal;
            return false;
        }
        if (!sendClientHello(true, renegotiate, endpoint, idleMs, params, log)) {
            log.logError("Failed to send 2nd TLS 1.3 ClientHello");
            failUnlessSet(params, kFailSendClientHello);
            return false;
        }
        m_afterHelloRetryRequest = true;
        holdServerHello(nullptr);
        summary = TlsIncomingSummary();
        if (!readHandshakeMessages(summary, true, endpoint, params, idleMs, log)) {
            failUnlessSet(params, kFailNoServerHello);
            return false;
        }
        if (summary.changeCipherSpec) {
            summary = TlsIncomingSummary();
            if (m_queue.empty() && !readHandshakeMessages(summary, false, endpoint, params, idleMs, log)) {
                failUnlessSet(params, kFailInternal);
                return false;
            }
            m_ccsReceived = false;
        }
        sh = takeServerHello();
        if (!sh) {
            log.logError("Did not receive the 2nd ServerHello.");
            return unexpectedHandshakeMessage(peekHandshakeMessageType(), kHsServerHello, endpoint, params, log);
        }
        if (sh->m_major != kMajorVersion) {
            log.logError("Unexpected major version number received from server (2).");
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            params.m_connectFailReason = kFailMajorVersion;
            return false;
        }
        // A second retry request, or a suite other than the one the retry named, is not an answer.
        if (sh->m_isHelloRetryRequest) {
            log.logError("Received a second HelloRetryRequest.");
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            params.m_connectFailReason = kFailUnexpectedMessage;
            return false;
        }
        if (sh->m_cipherSuite != hrrSuite || m_minor != kMinorTls13) {
            log.logError("The 2nd ServerHello does not match the HelloRetryRequest.");
            sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
            params.m_connectFailReason = kFailTls13;
            return false;
        }
    }

    // Version range.
    const char *versionError = nullptr;
    if (m_exactVersion) {
        if (m_minor != m_lowestMinor)
            versionError = "Server did not choose the exact version of SSL/TLS that is required.";
    } else if (m_minor < m_lowestMinor) {
        versionError = "Server did not choose a high enough version of SSL/TLS.";
    } else if (m_minor > m_highestMinor || (m_minor == kMinorTls13 && !m_tls13Allowed)) {
        // TLS 1.3 can only be the answer to a hello that offered it.
        versionError = "Server chose a higher version of SSL/TLS than what we want";
    }
    if (versionError) {
        log.logError(versionError);
        sendFatalAlert(params, kAlertProtocolVersion, endpoint, log);
        params.m_connectFailReason = kFailVersionRange;
        return false;
    }
    // An offered suite can still be one whose records do not exist in the version chosen.
    if (!suiteFitsVersion(m_currentSuite, m_minor)) {
        log.logError("The server chose a cipher suite that does not fit the version.");
        log.logData("negotiatedCipherSuite", m_currentSuite.name);
        log.logData("negotiatedTlsVersion", versionName());
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        params.m_connectFailReason = kFailVersionRange;
        return false;
    }
    // A TLS 1.3 server that answers a lower version to a hello that offered TLS 1.3 (or to the
    // retry without it) marks its random: someone on the path removed the offer.
    if (m_minor < kMinorTls13 && (m_tls13Allowed || m_fallbackRetry) && hasDowngradeSentinel(sh->m_random)) {
        log.logError("The ServerHello random carries the TLS 1.3 downgrade sentinel.");
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        params.m_connectFailReason = kFailVersionRange;
        return false;
    }

    recordNegotiatedNames(*m_settings);
    recordNegotiatedNames(settings);
    log.lastJsonStr(m_jsonPath, "negotiatedTlsVersion", versionName());
    const bool tls13 = m_minor == kMinorTls13;
    if (tls13)
        params.m_resumeTlsSession = 0;
    auto *saved = static_cast<TlsSessionInfo *>(params.m_tlsSessionToResume);
    log.logDataBool("reuseSession_ifPossible", params.m_resumeTlsSession != 0);
    log.logDataBool("haveSessionInfo", saved != nullptr);

    if (!tls13 && !checkRenegotiationInfo(true, endpoint, params, log)) {
        failUnlessSet(params, kFailUnexpectedMessage);
        return false;
    }

    // Resumption: the server echoed the id of the session we offered.
    if (params.m_resumeTlsSession && saved) {
        if (!saved->containsValidInfo()) {
            if (log.m_verbose)
                log.logInfo("Server will NOT allow for re-using the session.");
        } else {
            if (tlsDebug(log)) {
                log.logDataBufferHex("serverHelloSessionId", sh->m_sessionId);
                log.logDataBufferHex("thisSessionId", saved->m_sessionId);
            }
            const bool same = sh->m_sessionId.getSize() == saved->m_sessionId.getSize() &&
                              std::memcmp(sh->m_sessionId.getData(), saved->m_sessionId.getData(),
                                          saved->m_sessionId.getSize()) == 0;
            if (!same) {
                log.logInfo("Session ID from server hello does not match, won't reuse TLS session...");
            } else {
                m_masterSecretReady = true;
                if (log.m_verbose)
                    log.logInfo("Reusing SSL/TLS session...");
                bool revert = false;
                if (!finishClientHandshakeForReuse(summary, endpoint, idleMs, params, revert, log))
                    return false;
                if (!revert) {
                    if (log.m_verbose)
                        log.logInfo("TLS handshake with session reuse successfully completed.");
                    m_sessionReused = true;
                    return true;
                }
                log.logInfo("Reverting to full TLS handshake...");
                if (peekHandshakeMessageType() != kHsCertificate) {
                    sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
                    params.m_connectFailReason = kFailUnexpectedMessage;
                    return false;
                }
                log.logInfo("Server sent certificates.  Apparently it is not going to re-use the session.");
                m_masterSecretReady = false;
                m_masterSecret.secureClear();
                holdServerCerts(nullptr);
            }
        }
    }

    if (tls13)
        return clientTls13Flight(endpoint, idleMs, params, log);
    return clientFlight12(summary, endpoint, settings, idleMs, params, log);
}

bool TlsProtocol::sendClientCertificates(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendClientCertificates");
    if (tlsDebug(log)) {
        if (m_clientCertChain)
            m_clientCertChain->logCertChain(log);
        else
            log.logInfo("The client cert chain is NULL.");
    }
    DataBuffer msg;
    if (m_minor == kMinorTls13) {
        if (!buildCertificatesMessage13(m_clientCertChain, msg, log))
            return false;
    } else {
        std::vector<DataBuffer> ders(numClientCerts());
        std::vector<const DataBuffer *> chainDer;
        for (uint32_t i = 0; i < ders.size(); ++i)
            if (m_clientCertChain->getCertBinary(static_cast<int>(i), ders[i], log))
                chainDer.push_back(&ders[i]);
        if (!buildCertificatesMessage(m_clientCertChain ? &chainDer : nullptr, msg, log))
            return false;
    }
    appendTranscript(msg.getData(), msg.getSize());
    return sendHandshakeMessages(msg.getData(), msg.getSize(), m_major, m_minor, endpoint, idleMs, params, log);
}

bool TlsProtocol::clientFlight12(TlsIncomingSummary &summary, TlsEndpoint &endpoint, _clsTls &settings,
                                 uint32_t idleMs, SocketParams &params, LogBase &log)
{
    (void)settings;
    auto read = [&]() {
        if (!m_queue.empty())
            return true;
        if (readHandshakeMessages(summary, false, endpoint, params, idleMs, log))
            return true;
        failUnlessSet(params, kFailReadHandshake);
        return false;
    };
    auto fail = [&](const char *text, uint8_t alert, uint32_t code) {
        log.logError(text);
        sendFatalAlert(params, alert, endpoint, log);
        params.m_connectFailReason = code;
        return false;
    };

    if (!read())
        return false;
    if (peekHandshakeMessageType() == kHsCertificate) {
        LogContextExitor hc(log, "handleServerCert");
        TlsCertificates *certs = dequeueCertificate(log);
        if (!certs)
            return fail("Expected server certificates, but did not receive it.", kAlertUnexpectedMessage,
                        kFailUnexpectedMessage);
        holdServerCerts(certs);
        if (!checkTlsPinSet(endpoint, settings, params, log))
            return false;
        if (!read())
            return false;
    }
    if (peekHandshakeMessageType() == kHsCertificateStatus) {
        LogContextExitor cs(log, "handleCertificateStatus");
        if (TlsHandshakeMessage *m = dequeueAnyMessage(log))
            m->decRefCount();
        if (tlsDebug(log))
            log.logInfo("Received certificate status.");
        if (!read())
            return false;
    }
    if (m_serverKeyExchange) {
        m_serverKeyExchange->decRefCount();
        m_serverKeyExchange = nullptr;
    }
    const bool ephemeral = isDheSuite(m_currentSuite) || isEcdheSuite(m_currentSuite);
    if (peekHandshakeMessageType() == kHsServerKeyExchange) {
        LogContextExitor ske(log, "handleServerKeyExchange");
        m_serverKeyExchange = static_cast<TlsServerKeyExchange *>(dequeueAnyMessage(log));
        if (tlsDebug(log))
            log.logInfo("Dequeued ServerKeyExchange message.");
        if (!read())
            return false;
    } else if (ephemeral) {
        // An (EC)DHE suite without the server's share must not fall back to RSA key transport.
        LogContextExitor ske(log, "handleServerKeyExchange");
        return fail("Expected ServerKeyExchange message, but did not receive it.", kAlertUnexpectedMessage,
                    kFailUnexpectedMessage);
    }
    if (peekHandshakeMessageType() == kHsCertificateRequest) {
        LogContextExitor cr(log, "handleCertificateRequest");
        params.m_clientCertRequested = 1;
        if (log.m_verbose || tlsDebug(log))
            log.logInfo("Received CertificateRequest handshake message.");
        TlsCertificateRequest *req = dequeueCertificateRequest(log);
        if (!req)
            return fail("Expected ServerCertificateRequest message, but did not receive it.",
                        kAlertUnexpectedMessage, kFailUnexpectedMessage);
        if (m_certRequest)
            m_certRequest->decRefCount();
        m_certRequest = req;
        if (!read())
            return false;
    }
    if (peekHandshakeMessageType() != kHsServerHelloDone) {
        log.logError("Expected ServerHelloDone, but did not receive it.");
        log.logDataInt("nextHandshakeMessageType", peekHandshakeMessageType());
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        params.m_connectFailReason = kFailUnexpectedMessage;
        return false;
    }
    releaseMessage(m_serverHelloDone);
    m_serverHelloDone = dequeueAnyMessage(log);
    if (!m_serverHelloDone)
        return fail("Internal ServerHelloDone error.", kAlertInternalError, kFailUnexpectedMessage);

    // The client's flight (Certificate, ClientKeyExchange, ChangeCipherSpec, Finished) leaves
    // in one send.
    corkOutput();
    struct Uncork {
        TlsProtocol &e;
        ~Uncork() { e.m_corked = false; e.m_corkedRecords.clear(); }
    } dropOnFailure{*this};
    const uint32_t numCerts = numClientCerts();
    if (m_certRequest) {
        if (log.m_verbose || tlsDebug(log))
            log.logInfo(numCerts ? "Sending client-side certificate(s)..." : "Sending 0-length certificate (this is normal).");
        if (!sendClientCertificates(endpoint, idleMs, params, log)) {
            log.logError(numCerts ? "Failed to send client certificate." : "Failed to send 0-length certificate.");
            failUnlessSet(params, kFailSendClientCert);
            return false;
        }
    } else if (tlsDebug(log)) {
        log.logInfo("No client certificate required by the server.");
    }
    if (tlsDebug(log))
        log.logDataUint32("numClientCerts", numCerts);

    {
        LogContextExitor ck(log, "buildClientKeyExchange");
        if (m_clientKeyExchange) {
            m_clientKeyExchange->decRefCount();
            m_clientKeyExchange = nullptr;
        }
        bool built = false;
        if (!m_clientHello || !m_serverHello) {
            log.logError("Cannot build ClientKeyExchange, missing hello objects.");
        } else if (!m_serverKeyExchange) {
            m_clientKeyExchangeKind = kCkxRsa;
            built = buildClientKeyExchangeRsa(log);
        } else if (m_serverKeyExchange->m_isEcdhe) {
            m_clientKeyExchangeKind = kCkxEcdhe;
            built = buildClientKeyExchangeEcdhe(log);
        } else {
            m_clientKeyExchangeKind = kCkxDhe;
            built = buildClientKeyExchangeDh(log);
        }
        if (!built)
            return fail("Failed to build ClientKeyExchange", kAlertInternalError, kFailInternal);
    }
    if (tlsDebug(log))
        log.logInfo("Sending ClientKeyExchange...");
    if (!sendClientKeyExchange(endpoint, idleMs, params, log)) {
        log.logError("Failed to send ClientKeyExchange");
        failUnlessSet(params, kFailSendClientKeyExchange);
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Sent ClientKeyExchange message.");
    if (!computeMasterSecret(log)) {
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    // After the master secret (SSL 3.0 keys its hash with it), before ChangeCipherSpec.
    if (m_certRequest && m_clientCertChain && numCerts > 0) {
        LogContextExitor cv(log, "certificateVerify");
        if (tlsDebug(log))
            log.logInfo("Sending CertificateVerify...");
        DataBuffer keyDer;
        keyDer.m_secure = 1;
        Certificate *deviceCert = nullptr;
        bool onDevice = false;
        if (!m_clientCertChain->getPrivateKeyOrCert(0, keyDer, &deviceCert, onDevice, log)) {
            log.logError("Failed to get certificate's private key for sending the CertificateVerify");
            sendFatalAlert(params, kAlertInternalError, endpoint, log);
            params.m_connectFailReason = kFailNoClientKey;
            return false;
        }
        const bool sent = sendCertificateVerify(keyDer, keyDer.getSize() ? nullptr : deviceCert, endpoint, idleMs,
                                                params, log);
        keyDer.secureClear();
        if (!sent) {
            log.logError("Failed to send client certificate verify message.");
            failUnlessSet(params, kFailSendCertVerify);
            return false;
        }
    }

    if (tlsDebug(log))
        log.logInfo("Sending ChangeCipherSpec...");
    if (!sendChangeCipherSpec(endpoint, idleMs, params, log)) {
        log.logError("Failed to send ChangeCipherSpec");
        failUnlessSet(params, kFailSendChangeCipherSpec);
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Sent ChangeCipherSpec message.");
    if (!deriveKeys(endpoint, params, true, log)) {
        log.logError("Failed to derive keys.");
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Derived keys.");
    installOutgoingParams(m_pendingOut);
    if (tlsDebug(log))
        log.logInfo("Installed new outgoing security params.");
    if (!buildFinished(endpoint, params, true, log)) {
        log.logError("Failed to build client Finished message");
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Sending FINISHED message..");
    if (!sendFinished(true, endpoint, params, idleMs, log) || !uncorkOutput(endpoint, idleMs, params, log)) {
        log.logError("Failed to send client Finished message.");
        failUnlessSet(params, kFailSendFinished);
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Sent FINISHED message..");

    if (m_ccsReceived)
        return fail("Should not have received the ChangeCipherSpec yet...", kAlertUnexpectedMessage,
                    kFailUnexpectedMessage);
    summary = TlsIncomingSummary();
    if (!readHandshakeMessages(summary, true, endpoint, params, idleMs, log)) {
        failUnlessSet(params, kFailReadHandshake);
        return false;
    }
    if (!summary.changeCipherSpec)
        return fail("Did not receive the expected ChangeCipherSpec (3)", kAlertUnexpectedMessage,
                    kFailUnexpectedMessage);
    m_ccsReceived = false;
    installIncomingParams(m_pendingIn);

    summary = TlsIncomingSummary();
    if (!read())
        return false;
    if (peekHandshakeMessageType() != kHsFinished) {
        log.logError("Expected FINISHED message from server, but received something else.");
        log.logDataInt("handshakeMessageType", peekHandshakeMessageType());
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        params.m_connectFailReason = kFailUnexpectedMessage;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Dequeue the FINISHED message...");
    TlsFinished *fin = dequeueFinished(log);
    if (!fin)
        return fail("Bad FINISHED message from server.", kAlertUnexpectedMessage, kFailUnexpectedMessage);
    holdFinished(false, fin);
    unsigned char expected[TlsFinished::kMaxVerifyData];
    uint32_t expectedLen = 0;
    if (!calcFinished(false, false, expected, expectedLen, endpoint, params, log)) {
        log.logError("Failed to calculate expected FINISHED verify data.");
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (expectedLen != fin->m_verifyDataLen || !constantTimeEqual(expected, fin->m_verifyData, expectedLen))
        return fail("Verify data in Server FINISHED message is invalid (2).", kAlertHandshakeFailure,
                    kFailServerFinished);
    if (tlsDebug(log))
        log.logInfo("Handshake completed successfully.");
    m_handshakeComplete = true;
    if (!m_queue.empty())
        logHandshakeQueue(log);
    saveSecureRenegInfo(true, log);
    return true;
}

bool TlsProtocol::finishClientHandshakeForReuse(TlsIncomingSummary &summary, TlsEndpoint &endpoint, uint32_t idleMs,
                                                SocketParams &params, bool &revert, LogBase &log)
{
    LogContextExitor ctx(log, "finishClientHandshakeForReuse");
    revert = false;
    auto *saved = static_cast<TlsSessionInfo *>(params.m_tlsSessionToResume);
    if (!saved) {
        log.logError("No session info.");
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (TlsCertificates *certs = saved->serverCerts(); certs && certs != m_serverCerts) {
        certs->incRefCount();
        holdServerCerts(certs);
    }
    if (!m_ccsReceived) {
        summary = TlsIncomingSummary();
        if (!readHandshakeMessages(summary, true, endpoint, params, idleMs, log)) {
            failUnlessSet(params, kFailReadHandshake);
            return false;
        }
        if (!summary.changeCipherSpec) {
            // A full flight follows: the server did not resume after all.
            params.m_connectFailReason = kFailUnexpectedMessage;
            revert = true;
            return true;
        }
    }
    setMasterSecret(saved->m_masterSecret.getData(), saved->m_masterSecret.getSize());
    if (!deriveKeys(endpoint, params, true, log)) {
        log.logError("Failed to derive keys.");
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Derived keys.");
    m_ccsReceived = false;
    installIncomingParams(m_pendingIn);

    summary = TlsIncomingSummary();
    if (m_queue.empty() && !readHandshakeMessages(summary, false, endpoint, params, idleMs, log)) {
        failUnlessSet(params, kFailReadHandshake);
        return false;
    }
    if (peekHandshakeMessageType() != kHsFinished) {
        log.logError("Expected FINISHED message from server, but received something else.");
        log.logDataInt("handshakeMessageType", peekHandshakeMessageType());
        params.m_connectFailReason = kFailUnexpectedMessage;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Dequeue the FINISHED message...");
    TlsFinished *fin = dequeueFinished(log);
    if (!fin) {
        log.logError("Bad FINISHED message from server.");
        params.m_connectFailReason = kFailUnexpectedMessage;
        return false;
    }
    holdFinished(false, fin);
    unsigned char expected[TlsFinished::kMaxVerifyData];
    uint32_t expectedLen = 0;
    if (!calcFinished(false, false, expected, expectedLen, endpoint, params, log)) {
        log.logError("Failed to calculate expected FINISHED verify data.");
        params.m_connectFailReason = kFailInternal;
        return false;
    }
    if (expectedLen != fin->m_verifyDataLen || !constantTimeEqual(expected, fin->m_verifyData, expectedLen)) {
        log.logError("Verify data in Server FINISHED message is invalid (1).");
        params.m_connectFailReason = kFailServerFinished;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Server's FINISHED verify data is OK.");
    if (!sendChangeCipherSpecAndFinished(true, endpoint, idleMs, params, log))
        return false;
    m_handshakeComplete = true;
    saveSecureRenegInfo(true, log);
    return true;
}
