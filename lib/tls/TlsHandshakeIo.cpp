// The engine's handshake-message layer: handshake records are split into messages, each one
// enters the transcript, is parsed by type and queued; the drivers dequeue by type. Also the
// sending of handshake messages and the shared builders (Finished, Certificate, randoms).
#include <new>

#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "services/OrvaneSysTime.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

namespace {

constexpr uint32_t kHandshakeHeaderLength = 4;
constexpr uint32_t kMinSendIdleMs = 3000;

TlsParseContext parseContext(const TlsProtocol &e)
{
    TlsParseContext ctx;
    ctx.minor = e.negotiatedMinor();
    ctx.keyExchange = e.currentSuite().keyExchange;
    ctx.tls13Allowed = e.isTls13Allowed();
    return ctx;
}

// Logs the status and drops the message; the caller returns false.
bool parseFailed(TlsHandshakeMessage *m, TlsHsStatus st, LogBase &log)
{
    logTlsHsStatus(st, log);
    if (m)
        m->decRefCount();
    return false;
}

// Makes a message, parses it with `parse` and queues it after `parsed` has run; a failed parse
// logs its status text, releases the message and answers the status.
template <class T, class Parse, class Parsed>
TlsHsStatus parseAndQueue(std::vector<TlsHandshakeMessage *> &queue, Parse parse, Parsed parsed, LogBase &log)
{
    T *m = T::createNew();
    if (!m)
        return TlsHsStatus::NoMemory;
    const TlsHsStatus st = parse(*m);
    if (st != TlsHsStatus::Ok) {
        parseFailed(m, st, log);
        return st;
    }
    parsed(*m);
    queue.push_back(m);
    return TlsHsStatus::Ok;
}

// A handshake message's idle timeout: a short positive value would let a slow peer fail a
// handshake that is merely busy.
uint32_t sendIdleMs(uint32_t idleMs) { return idleMs >= 1 && idleMs < kMinSendIdleMs ? kMinSendIdleMs : idleMs; }

}  // namespace

void TlsProtocol::appendTranscript(const unsigned char *p, uint32_t n) { m_transcript.append(p, n); }

void TlsProtocol::clearTranscript()
{
    m_transcript.clear();
    m_lenBeforeCertVerify = 0;
    m_lenBeforeFinished = 0;
    m_lenBeforeServerHello = 0;
}

// ---------------------------------------------------------------------------------------
// Receiving

bool TlsProtocol::processHandshakeRecord(const unsigned char *data, uint32_t n, TlsEndpoint &endpoint,
                                         SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "processHandshakeRecord");
    if (!m_framer.feed(data, n)) {
        log.logError("Out of memory for handshake message.");
        return false;
    }
    for (;;) {
        TlsHsFrame f;
        const TlsHsStatus st = m_framer.next(f);
        if (st == TlsHsStatus::NeedMore) {
            if (log.m_verbose && m_framer.pendingBytes())
                log.logInfo(m_framer.pendingBytes() < kHandshakeHeaderLength ? "Partial handshake message. (1)"
                                                                              : "Partial message. (2)");
            return true;
        }
        if (st != TlsHsStatus::Ok) {
            logTlsHsStatus(st, log);
            sendFatalAlert(params, tlsHsStatusAlert(st), endpoint, log);
            return false;
        }
        const uint32_t bodyLen = static_cast<uint32_t>(f.body.size());
        if (log.m_verbose) {
            log.logDataUint32("handshakeMessageType", f.type);
            log.logDataUint32("handshakeMessageLen", bodyLen);
            log.logDataUint32("nBytesLeft", m_framer.pendingBytes());
        }
        if (!m_ssl2Hello && f.type != tls::kHsHelloRequest) {
            const uint32_t before = m_transcript.getSize();
            if (f.type == tls::kHsCertificateVerify)
                m_lenBeforeCertVerify = before;
            else if (f.type == tls::kHsFinished)
                m_lenBeforeFinished = before;
            else if (f.type == tls::kHsServerHello)
                m_lenBeforeServerHello = before;
            appendTranscript(f.message.data(), static_cast<uint32_t>(f.message.size()));
        }
        if (!processHandshakeMessage(f.type, f.body.data(), bodyLen, endpoint, params, log))
            return false;
    }
}

bool TlsProtocol::processHandshakeMessage(uint32_t type, const unsigned char *body, uint32_t n, TlsEndpoint &endpoint,
                                          SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "processHandshakeMessage");
    // A message that does not parse ends the handshake with its status's alert.
    auto refuse = [&](TlsHsStatus st) {
        if (tlsHsStatusAlert(st) != kNoAlert)
            sendFatalAlert(params, tlsHsStatusAlert(st), endpoint, log);
        return false;
    };
    auto queued = [&](TlsHsStatus st) { return st == TlsHsStatus::Ok || refuse(st); };
    if (n == 0 && type != tls::kHsHelloRequest && type != tls::kHsServerHelloDone) {
        log.logDataUint32("EmptyMessageType", type);
        logTlsHsStatus(TlsHsStatus::EmptyMessage, log);
        return refuse(TlsHsStatus::EmptyMessage);
    }
    const ByteCursor c(body, n);
    TlsParseContext pc = parseContext(*this);
    auto queueBare = [&](const char *text) {
        TlsHandshakeMessage *m = TlsHandshakeMessage::createNew(type);
        if (!m)
            return false;
        if (log.m_verbose || tlsDebug(log))
            log.logInfo(text);
        m_queue.push_back(m);
        return true;
    };

    switch (type) {
    case tls::kHsHelloRequest:
        return queueBare("Queueing HelloRequest message.");
    case tls::kHsServerHelloDone:
        return queueBare("Queueing ServerHelloDone message.");
    case tls::kHsCertificateUrl:
        return queueBare("Queueing CertificateUrl message.");

    case tls::kHsCertificateStatus: {
        if (!queueBare("Queueing CertificateStatus message."))
            return false;
        LogContextExitor cs(log, "processCertificateStatus");
        uint32_t statusType = 0;
        const TlsHsStatus st = checkCertificateStatus(c, statusType);
        logTlsHsStatus(st, log);
        if (st == TlsHsStatus::CertificateStatusType)
            log.logDataUint32("statusType", statusType);
        return true;
    }

    case tls::kHsClientHello: {
        LogContextExitor ch(log, "processClientHello");
        TlsClientHello *m = TlsClientHello::createNew();
        if (!m)
            return false;
        const TlsHsStatus st = m->parse(c, log);
        if (st != TlsHsStatus::Ok) {
            parseFailed(m, st, log);
            return refuse(st);
        }
        if (tlsDebug(log)) {
            log.logInfo("Queueing ClientHello message.");
            log.logInfo("ClientHello is OK.");
        }
        m_queue.push_back(m);
        return true;
    }

    case tls::kHsServerHello:
        return processServerHello(c, endpoint, params, log);

    case tls::kHsNewSessionTicket: {
        LogContextExitor nst(log, "processNewSessionTicket");
        const TlsHsStatus st = checkNewSessionTicket(c);
        return st == TlsHsStatus::Ok || (parseFailed(nullptr, st, log), refuse(st));
    }
    case tls::kHsEncryptedExtensions: {
        LogContextExitor ee(log, "processEncryptedExtensions");
        const TlsHsStatus st = checkEncryptedExtensions(c);
        if (st != TlsHsStatus::Ok) {
            parseFailed(nullptr, st, log);
            return refuse(st);
        }
        // Once per flight and first in it: nothing the server sent after its hello may precede it.
        if (m_encryptedExtensionsSeen || !m_queue.empty()) {
            log.logError("EncryptedExtensions is not the first message of the encrypted flight.");
            sendFatalAlert(params, tls::kAlertUnexpectedMessage, endpoint, log);
            params.m_connectFailReason = tls::kFailUnexpectedMessage;
            return false;
        }
        m_encryptedExtensionsSeen = true;
        return true;
    }

    case tls::kHsCertificate: {
        LogContextExitor pc2(log, "processTlsCertificates");
        return queued(parseAndQueue<TlsCertificates>(
            m_queue, [&](TlsCertificates &m) { return m.parse(c, pc, log); },
            [&](TlsCertificates &m) {
                if (pc.minor >= tls::kMinorTls13) {
                    m_tls13CertRequestContext.clear();
                    m_tls13CertRequestContext.append(m.m_requestContext.getData(), m.m_requestContext.getSize());
                }
                if (tlsDebug(log)) {
                    logReceivedCertificates(m, log);
                    log.logInfo("Queueing Certificates message...");
                }
            },
            log));
    }

    case tls::kHsServerKeyExchange: {
        LogContextExitor ske(log, "processServerKeyExchange");
        if (n <= 2) {
            parseFailed(nullptr, TlsHsStatus::SkeInvalid, log);
            return refuse(TlsHsStatus::SkeInvalid);
        }
        if (!m_serverHello) {
            if (tlsDebug(log))
                log.logInfo("Need to get SERVER_HELLO from incoming queue..");
            m_serverHello = dequeueServerHello(log);
            if (!m_serverHello) {
                log.logError("No server hello received yet.");
                return false;
            }
        }
        if (!ensureTlsSettings())
            return false;
        recordNegotiatedNames(*m_settings);
        return queued(parseAndQueue<TlsServerKeyExchange>(
            m_queue, [&](TlsServerKeyExchange &m) { return m.parse(c, pc, log); },
            [&](TlsServerKeyExchange &) {
                if (tlsDebug(log))
                    log.logInfo("Queueing ServerKeyExchange message.");
            },
            log));
    }

    case tls::kHsCertificateRequest: {
        LogContextExitor cr(log, "processCertificateRequest");
        orvane::StringBuffer jsonPath;
        jsonPath.appendSb(m_jsonPath);
        jsonPath.append(".certificateRequest");
        pc.jsonPath = &jsonPath;
        return queued(parseAndQueue<TlsCertificateRequest>(
            m_queue,
            [&](TlsCertificateRequest &m) {
                const TlsHsStatus st = m.parse(c, pc, log);
                if (st == TlsHsStatus::CertRequestTooShort)
                    log.logDataUint32("tooShortLoc", m.m_tooShortLoc);
                return st;
            },
            [&](TlsCertificateRequest &) {
                if (tlsDebug(log)) {
                    log.logInfo("CertificateRequest message is OK.");
                    log.logInfo("Queueing CertificateRequest message.");
                }
            },
            log));
    }

    case tls::kHsCertificateVerify: {
        LogContextExitor cv(log, "processCertificateVerify");
        return queued(parseAndQueue<TlsCertificateVerify>(
            m_queue, [&](TlsCertificateVerify &m) { return m.parse(c, pc, log); },
            [&](TlsCertificateVerify &) {
                if (tlsDebug(log))
                    log.logInfo("Queueing CertificateVerify message.");
            },
            log));
    }

    case tls::kHsClientKeyExchange: {
        if (log.m_verbose)
            log.logDataUint32("ClientKeyExchangeMsgLen", n);
        return queued(parseAndQueue<TlsClientKeyExchange>(
            m_queue, [&](TlsClientKeyExchange &m) { return m.parse(c, pc, log); },
            [&](TlsClientKeyExchange &m) {
                if (!log.m_verbose)
                    return;
                const bool ecdhe = pc.keyExchange == tls::kKxEcdheRsa || pc.keyExchange == tls::kKxEcdheEcdsa;
                log.logInfo(ecdhe ? "Queueing ClientKeyExchange ECDHE message." : "Queueing ClientKeyExchange message.");
                log.logDataUint32("exchangeKeysLen", m.m_exchangeKeys.getSize());
            },
            log));
    }

    case tls::kHsKeyUpdate: {
        LogContextExitor ku(log, "processKeyUpdate");
        // Only after a TLS 1.3 handshake, one request byte, and at the end of its record: the
        // records after it are under the next keys.
        if (!m_handshakeComplete || m_minor != tls::kMinorTls13 || m_framer.pendingBytes() != 0) {
            log.logError("Unexpected KeyUpdate message.");
            sendFatalAlert(params, tls::kAlertUnexpectedMessage, endpoint, log);
            return false;
        }
        uint8_t request = 0;
        ByteCursor kc = c;
        if (!kc.u8(request) || !kc.empty() || request > 1) {
            log.logError("Invalid KeyUpdate message.");
            sendFatalAlert(params, tls::kAlertIllegalParameter, endpoint, log);
            return false;
        }
        if (request)
            m_keyUpdateRequested = true;
        return queueBare("Queueing KeyUpdate message.");
    }

    case tls::kHsFinished: {
        LogContextExitor fin(log, "processFinished");
        return queued(parseAndQueue<TlsFinished>(
            m_queue, [&](TlsFinished &m) { return m.parse(c, log); },
            [&](TlsFinished &) {
                if (log.m_verbose) {
                    log.logDataUint32("FinishedMsgLen", n);
                    log.logInfo("Queueing Finished message.");
                }
            },
            log));
    }

    default:
        logTlsHsStatus(TlsHsStatus::UnknownType, log);
        log.logDataUint32("handshakeMessageType", type);
        return refuse(TlsHsStatus::UnknownType);
    }
}

bool TlsProtocol::processServerHello(ByteCursor body, TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "processServerHello");
    TlsServerHello *m = TlsServerHello::createNew();
    if (!m || !ensureTlsSettings()) {
        if (m)
            m->decRefCount();
        return false;
    }
    const TlsHsStatus st = m->parse(body, parseContext(*this), log);
    if (st != TlsHsStatus::Ok) {
        parseFailed(m, st, log);
        sendFatalAlert(params, tlsHsStatusAlert(st), endpoint, log);
        return false;
    }
    if (m->m_hasKeyShare && !m->m_isHelloRetryRequest && !computeTls13SharedSecret(*m, log)) {
        log.logError("Failed to compute TLS 1.3 shared secret.");
        m->decRefCount();
        sendFatalAlert(params, tls::kAlertIllegalParameter, endpoint, log);
        return false;
    }
    // Only a suite of our own hello can be the answer (a signalling id is none).
    const TlsCipherSuite *row = findTlsSuiteById(m->m_cipherSuite);
    if (!row || !m_clientHello || !suiteInList(m_clientHello->m_cipherSuites, m->m_cipherSuite)) {
        log.logError(row ? "The server chose a cipher suite the client did not offer." : "Did not find cipher suite!");
        log.logDataHex32("cipherSuiteId", m->m_cipherSuite);
        m->decRefCount();
        sendFatalAlert(params, tls::kAlertIllegalParameter, endpoint, log);
        return false;
    }
    m_major = m->m_major;
    m_minor = m->m_minor;
    m_currentSuite = *row;
    if (log.m_verbose) {
        log.logData("negotiatedTlsVersion", versionName());
        log.logData("negotiatedCipherSuite", m_currentSuite.name);
        log.logDataUint32("minAcceptableRsaKeySize", m_settings->m_minAcceptableRsaSize);
    }
    if (tlsDebug(log))
        log.logInfo("Queueing ServerHello message.");
    m_queue.push_back(m);
    if (tlsDebug(log))
        log.logInfo("ServerHello is OK.");
    return true;
}

// ---------------------------------------------------------------------------------------
// The queue

namespace {
template <class T>
T *takeHead(std::vector<TlsHandshakeMessage *> &q, uint32_t type)
{
    if (q.empty() || q.front()->m_type != type)
        return nullptr;
    TlsHandshakeMessage *m = q.front();
    q.erase(q.begin());
    return static_cast<T *>(m);
}
}  // namespace

TlsServerHello *TlsProtocol::dequeueServerHello(LogBase &)
{
    return takeHead<TlsServerHello>(m_queue, tls::kHsServerHello);
}

TlsCertificates *TlsProtocol::dequeueCertificate(LogBase &)
{
    return takeHead<TlsCertificates>(m_queue, tls::kHsCertificate);
}

TlsCertificateRequest *TlsProtocol::dequeueCertificateRequest(LogBase &)
{
    return takeHead<TlsCertificateRequest>(m_queue, tls::kHsCertificateRequest);
}

TlsHandshakeMessage *TlsProtocol::dequeueCertificateVerify(LogBase &)
{
    return takeHead<TlsHandshakeMessage>(m_queue, tls::kHsCertificateVerify);
}

TlsFinished *TlsProtocol::dequeueFinished(LogBase &) { return takeHead<TlsFinished>(m_queue, tls::kHsFinished); }

TlsHandshakeMessage *TlsProtocol::dequeueAnyMessage(LogBase &)
{
    if (m_queue.empty())
        return nullptr;
    TlsHandshakeMessage *m = m_queue.front();
    m_queue.erase(m_queue.begin());
    return m;
}

int TlsProtocol::peekHandshakeMessageType() const
{
    return m_queue.empty() ? -1 : static_cast<int>(m_queue.front()->m_type);
}

bool TlsProtocol::readHandshakeMessages(TlsIncomingSummary &summary, bool stopAtCcs, TlsEndpoint &endpoint,
                                        SocketParams &params, uint32_t idleMs, LogBase &log)
{
    LogContextExitor ctx(log, "readHandshakeMessages");
    if (stopAtCcs && summary.changeCipherSpec)
        return true;
    while (m_queue.empty()) {
        if (!readIncomingMessages(true, endpoint, idleMs, params, summary, log))
            return false;
        if (summary.fatalAlert) {
            log.logError("Aborting handshake because of fatal alert.");
            return false;
        }
        if (summary.changeCipherSpec) {
            if (stopAtCcs)
                return true;
            if (m_queue.empty()) {
                log.logError(
                    "Sending fatal alert because we received a ChangeCipherSpec before more handshake messages..");
                sendFatalAlert(params, tls::kAlertUnexpectedMessage, endpoint, log);
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Sending

bool TlsProtocol::sendHandshakeMessages(const unsigned char *data, uint32_t n, uint32_t major, uint32_t minor,
                                        TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendHandshakeMessages");
    if (!m_currentOut || !m_currentIn)
        makeSecurityParams(false);
    if (!m_currentOut) {
        log.logError("No current output security params.");
        return false;
    }
    idleMs = sendIdleMs(idleMs);
    for (uint32_t off = 0; off < n;) {
        const uint32_t chunk = n - off < tls::kMaxFragment ? n - off : tls::kMaxFragment;
        bool ok;
        {
            CritSecLeaver unlocked(*this);
            ok = writeTlsRecord(*m_currentOut, data + off, chunk, tls::kContentHandshake, major, minor, endpoint, idleMs,
                                params, log);
        }
        if (!ok)
            return false;
        off += chunk;
    }
    return true;
}

namespace {
void logOutgoingHandshake(const DataBuffer &msg, LogBase &log)
{
    if (!tlsDebug(log))
        return;
    log.logDataBufferHex("handshakeHashData_out", msg);
    log.logDataUint32("hashedDataLen", msg.getSize());
    log.logDataHash("handshakeDataSha1", "sha1", "hex", msg.getData(), msg.getSize());
}
}  // namespace

bool TlsProtocol::sendFinished(bool clientSide, TlsEndpoint &endpoint, SocketParams &params, uint32_t idleMs,
                               LogBase &log)
{
    TlsFinished *fin = clientSide ? m_clientFinished : m_serverFinished;
    if (!fin) {
        log.logError("No Finished message to send.");
        return false;
    }
    DataBuffer msg;
    ByteBuilder b(msg);
    b.u8(tls::kHsFinished);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    b.bytes(fin->m_verifyData, fin->m_verifyDataLen);
    b.close(body);
    if (!b.ok())
        return false;
    appendTranscript(msg.getData(), msg.getSize());
    logOutgoingHandshake(msg, log);
    return sendHandshakeMessages(msg.getData(), msg.getSize(), m_major, m_minor, endpoint, idleMs, params, log);
}

bool TlsProtocol::sendChangeCipherSpecAndFinished(bool clientSide, TlsEndpoint &endpoint, uint32_t idleMs,
                                                  SocketParams &params, LogBase &log)
{
    auto failUnlessSet = [&](uint32_t code) {
        if (params.m_connectFailReason == 0)
            params.m_connectFailReason = code;
        return false;
    };
    // Both leave in one send.
    corkOutput();
    struct Uncork {
        TlsProtocol &e;
        ~Uncork()
        {
            e.m_corked = false;
            e.m_corkedRecords.clear();
        }
    } dropOnFailure{*this};
    if (tlsDebug(log))
        log.logInfo("Sending ChangeCipherSpec...");
    if (!sendChangeCipherSpec(endpoint, idleMs, params, log)) {
        log.logError("Failed to send ChangeCipherSpec");
        return failUnlessSet(tls::kFailSendChangeCipherSpec);
    }
    if (tlsDebug(log))
        log.logInfo("Sent ChangeCipherSpec message.");
    installOutgoingParams(m_pendingOut);
    if (tlsDebug(log))
        log.logInfo("Installed new outgoing security params.");
    if (!buildFinished(endpoint, params, clientSide, log)) {
        log.logError(clientSide ? "Failed to build client Finished message" : "Failed to build server Finished message");
        params.m_connectFailReason = tls::kFailInternal;
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("Sending FINISHED message..");
    if (!sendFinished(clientSide, endpoint, params, idleMs, log) || !uncorkOutput(endpoint, idleMs, params, log)) {
        log.logError(clientSide ? "Failed to send client Finished message." : "Failed to send server Finished message.");
        // The server's table has one code for both sends.
        return failUnlessSet(clientSide ? tls::kFailSendFinished : tls::kFailSendChangeCipherSpec);
    }
    if (tlsDebug(log)) {
        log.logInfo("Sent FINISHED message..");
        log.logInfo("Handshake completed successfully.");
    }
    return true;
}

bool TlsProtocol::buildFinished(TlsEndpoint &endpoint, SocketParams &params, bool clientSide, LogBase &log)
{
    LogContextExitor ctx(log, "buildFinished");
    TlsFinished *fin = TlsFinished::createNew();
    if (!fin)
        return false;
    TlsFinished *&slot = clientSide ? m_clientFinished : m_serverFinished;
    if (slot)
        slot->decRefCount();
    slot = fin;
    uint32_t len = 0;
    if (!calcFinished(clientSide, true, fin->m_verifyData, len, endpoint, params, log))
        return false;
    fin->m_verifyDataLen = len;
    return true;
}

bool TlsProtocol::buildCertificatesMessage(const std::vector<const DataBuffer *> *chainDer, DataBuffer &out,
                                           LogBase &log)
{
    LogContextExitor ctx(log, "buildCertificatesMessage");
    if (!chainDer && log.m_verbose)
        log.logInfo("The client cert chain is NULL.");
    size_t count = chainDer ? chainDer->size() : 0;
    // Case-sensitive, as the other option words of the certificate chain.
    if (count > 1 && log.m_options.containsSubstring("NoTlsClientCertChain"))
        count = 1;
    if (log.m_verbose)
        log.logDataUint32("numCerts", static_cast<uint32_t>(count));
    ByteBuilder b(out);
    b.u8(tls::kHsCertificate);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    const ByteBuilder::Mark list = b.open(LengthPrefix::U24);
    for (size_t i = 0; i < count; ++i) {
        const DataBuffer *der = (*chainDer)[i];
        if (log.m_verbose)
            log.logDataUint32("CertificateSize", der->getSize());
        const ByteBuilder::Mark one = b.open(LengthPrefix::U24);
        b.bytes(der->getData(), der->getSize());
        b.close(one);
    }
    b.close(list);
    b.close(body);
    return b.ok();
}

bool TlsProtocol::createRandom(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "createRandom", tlsDebug(log));
    UnixTimeValue now;
    getCurrentGmtUnixTime(now);
    out.appendUint32BE(static_cast<uint32_t>(now.seconds));
    if (!appendRandomBytes(28, out)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Logging

void TlsProtocol::logHandshakeMessageType(uint32_t type, LogBase &log)
{
    if (const char *name = tlsHandshakeTypeName(type)) {
        log.logData("MessageType", name);
        return;
    }
    log.logError("Invalid code for handshake message.");
    log.logDataHex32("code", type);
}

void TlsProtocol::logHandshakeQueue(LogBase &log) const
{
    LogContextExitor ctx(log, "handshakeQueue");
    for (const TlsHandshakeMessage *m : m_queue)
        logHandshakeMessageType(m->m_type, log);
}

void TlsProtocol::logHelloExtension(uint32_t type, uint32_t len, LogBase &log) { logTlsHelloExtension(type, len, log); }
