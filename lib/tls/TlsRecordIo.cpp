// The engine's record layer: records written and read through the endpoint with the protection
// of the current sets, dispatch by content type, and application data in and out. The
// protection itself lives in TlsSecurityParams and the framing in TlsRecordReader; this file
// adds the socket reads and writes, the engine lock and the logs.
#include <cstring>

#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "services/SystemWrappers.h"
#include "tls/TlsAlert.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsRecord.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

enum : uint32_t {
    kPeekTimeoutMs = 10,  // a send looks this long for data the peer sent meanwhile
    kCloseNotifyTeardownMs = 50,
};

const char *contentTypeName(uint32_t type, char (&buf)[16])
{
    switch (type) {
    case kContentChangeCipherSpec: return "ChangeCipherSpec";
    case kContentAlert: return "Alert";
    case kContentHandshake: return "Handshake";
    case kContentApplicationData: return "Application";
    default: std::snprintf(buf, sizeof buf, "ct=%d", (int)type); return buf;
    }
}

}  // namespace

bool TlsProtocol::writeTlsRecord(TlsSecurityParams &out, const unsigned char *data, uint32_t n, uint8_t contentType,
                                 uint32_t major, uint32_t minor, TlsEndpoint &endpoint, uint32_t idleMs,
                                 SocketParams &params, LogBase &log)
{
    if (!data) {
        logTlsRecordStatus(TlsRecordStatus::NothingToEncrypt, log);
        return false;
    }
    const TlsRecordStatus st = out.sealRecord(contentType, major, minor, data, n, log);
    if (st != TlsRecordStatus::Ok) {
        logTlsRecordStatus(st, log);
        return false;
    }
    // An alert ends a corked flight: what was held is dropped, the alert itself goes out.
    if (m_corked && contentType == kContentAlert) {
        m_corked = false;
        m_corkedRecords.clear();
    }
    if (m_corked) {
        const bool kept = m_corkedRecords.append(out.m_outputRecord.getData(), out.m_outputRecord.getSize());
        out.m_outputRecord.clear();
        return kept;
    }
    uint32_t sent = 0;
    const bool ok = endpoint.sendBytes(out.m_outputRecord, false, idleMs, sent, log, params);
    if (!ok) {
        if (sent == 0) {
            log.logError("Failed to send TLS message.");
        } else {
            log.logDataUint32("tlsRecSize", out.m_outputRecord.getSize());
            log.logDataUint32("numBytesSent", sent);
            log.logDataUint32("idleTimeoutMs", idleMs);
            log.logError("Failed to send entire TLS message.");
        }
    }
    out.m_outputRecord.clear();
    return ok;
}

bool TlsProtocol::uncorkOutput(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    m_corked = false;
    if (m_corkedRecords.getSize() == 0)
        return true;
    uint32_t sent = 0;
    bool ok;
    {
        CritSecLeaver unlocked(*this);
        ok = endpoint.sendBytes(m_corkedRecords, false, idleMs, sent, log, params);
    }
    if (!ok)
        log.logError("Failed to send TLS message.");
    m_corkedRecords.clear();
    return ok;
}

bool TlsProtocol::readTlsRecord(TlsSecurityParams &in, TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params,
                                LogBase &log)
{
    LogContextExitor ctx(log, "readTlsRecord");
    m_rawRecord.clear();
    in.m_header.clear();
    TlsRecordReader reader;
    uint32_t received = 0;
    if (!endpoint.receiveN(TlsRecordReader::kHeaderLength, in.m_header, idleMs, params, log, received)) {
        if (!params.hasOnlyTimeout() || params.m_logTimeouts) {
            log.logError("Failed to read beginning of SSL/TLS record.");
            log.logDataUint32("b", 0);
            log.logDataUint32("dbSize", in.m_header.getSize());
            log.logDataUint32("nReadNBytes", received);
            log.logDataUint32("idleTimeoutMs", idleMs);
            params.logSocketResults("readTlsRecord", log);
        }
        return false;
    }
    ByteCursor head(in.m_header.getData(), in.m_header.getSize());
    reader.setMaxBody(in.maxRecordBody(m_minor));
    TlsRecordStatus st = reader.read(head, m_rawRecord);
    if (st == TlsRecordStatus::Ssl2ClientHello) {
        log.logError("Received SSL 2.0 ClientHello.");
        logTlsRecordStatus(st, log);
        sendFatalAlert(params, kAlertInsufficientSecurity, endpoint, log);
        params.m_connectFailReason = kFailSsl2Hello;
        return false;
    }
    if (st == TlsRecordStatus::RecordOverflow) {
        logTlsRecordStatus(st, log);
        log.logDataUint32("recordLen", (uint32_t)reader.announcedLength());
        log.logDataUint32("maxRecordLen", in.maxRecordBody(m_minor));
        sendFatalAlert(params, kAlertRecordOverflow, endpoint, log);
        return false;
    }
    if (st != TlsRecordStatus::NeedMore && st != TlsRecordStatus::Ok) {
        logTlsRecordStatus(st, log);
        return false;
    }
    const unsigned char *h = in.m_header.getData();
    const uint32_t bodyLen = (uint32_t)reader.wanted();
    if (log.m_verbose && h[0] != kContentApplicationData) {
        orvane::StringBuffer version;
        tlsVersionText(h[1], h[2], version);
        char typeBuf[16];
        char line[96];
        std::snprintf(line, sizeof line, "%s, %s, sz=%d", version.getString(), contentTypeName(h[0], typeBuf),
                      st == TlsRecordStatus::Ok ? 0 : (int)bodyLen);
        log.logInfo(line);
    }
    if (st == TlsRecordStatus::NeedMore) {
        DataBuffer body;
        received = 0;
        if (!endpoint.receiveN(bodyLen, body, idleMs, params, log, received)) {
            if (params.m_aborted) {
                log.logError("Aborted because the application set the AbortCurrent property..");
            } else {
                log.logError("Failed to read TLS record (2)");
                log.logDataUint32("tlsRec_msg", h[0]);
                log.logDataUint32("msgLen", bodyLen);
                log.logDataUint32("nReadNBytes", received);
                params.logSocketResults("status", log);
            }
            return false;
        }
        ByteCursor rest(body.getData(), body.getSize());
        st = reader.read(rest, m_rawRecord);
        if (st != TlsRecordStatus::Ok) {
            logTlsRecordStatus(st, log);
            return false;
        }
    }
    st = in.openRecord(m_rawRecord, m_minor, log);
    if (st == TlsRecordStatus::Ok)
        return true;
    const TlsRecordStatusInfo &info = tlsRecordStatusInfo(st);
    if (info.connectFail)
        params.m_connectFailReason = info.connectFail;
    if (info.alert >= 0)
        sendFatalAlert(params, (uint8_t)info.alert, endpoint, log);
    return false;
}

bool TlsProtocol::takeRecordData(TlsEndpoint &endpoint, SocketParams &params, DataBuffer &out, LogBase &log)
{
    const uint32_t ivLen =
        m_rawRecord.decrypted && m_currentIn ? m_currentIn->explicitIvLength(m_rawRecord.minor) : 0;
    if (m_rawRecord.body.getSize() < ivLen) {
        logTlsRecordStatus(TlsRecordStatus::ExplicitIvMissing, log);
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        return false;
    }
    if (ivLen == 0 && out.getSize() == 0) {
        out.swapData(m_rawRecord.body);
        return true;
    }
    return out.append(m_rawRecord.body.getData() + ivLen, m_rawRecord.body.getSize() - ivLen);
}

bool TlsProtocol::processTlsRecord(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary,
                                   LogBase &log)
{
    LogContextExitor ctx(log, "processTlsRecord");
    DataBuffer plain;
    switch (m_rawRecord.contentType) {
    case kContentChangeCipherSpec: {
        summary.changeCipherSpec = true;
        if (!takeRecordData(endpoint, params, plain, log))
            return false;
        uint8_t b = 0;
        if (readChangeCipherSpec(plain.getData(), plain.getSize(), b) != TlsRecordStatus::Ok) {
            logTlsRecordStatus(TlsRecordStatus::CcsBadSize, log);
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            return false;
        }
        m_ccsReceived = true;
        m_ccsByte = b;
        if (log.m_verbose)
            log.logDataUint32("ccsProtocolType", b);
        return true;
    }
    case kContentAlert:
        if (!takeRecordData(endpoint, params, plain, log))
            return false;
        return processAlert(plain, endpoint, params, summary, log);
    case kContentHandshake:
        if (!takeRecordData(endpoint, params, plain, log))
            return false;
        return processHandshakeRecord(plain.getData(), plain.getSize(), endpoint, params, log);
    case kContentApplicationData:
        return takeRecordData(endpoint, params, m_targetBuffer ? *m_targetBuffer : m_pendingAppData, log);
    default:
        logTlsRecordStatus(TlsRecordStatus::UnknownContentType, log);
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
}

bool TlsProtocol::readIncomingMessages(bool handshakeMode, TlsEndpoint &endpoint, uint32_t idleMs,
                                       SocketParams &params, TlsIncomingSummary &summary, LogBase &log)
{
    LogContextExitor ctx(log, "readIncomingMessages");
    if (!m_currentIn) {
        logTlsRecordStatus(TlsRecordStatus::NoIncomingParams, log);
        return false;
    }
    m_rawRecord.clear();
    bool ok;
    {
        CritSecLeaver unlocked(*this);
        ok = readTlsRecord(*m_currentIn, endpoint, idleMs, params, log);
    }
    if (!ok)
        return false;
    if (!(handshakeMode && m_tls13Allowed && m_minor == kMinorTls13 &&
          m_rawRecord.contentType == kContentApplicationData))
        return processTlsRecord(endpoint, params, summary, log);

    if (tlsDebug(log))
        log.logInfo("Unpacking handshake message(s) from ApplicationData...");
    std::vector<std::span<const unsigned char>> msgs;
    size_t left = 0;
    uint32_t badLength = 0;
    const TlsRecordStatus st =
        splitWrappedHandshake(m_rawRecord.body.getData(), m_rawRecord.body.getSize(), msgs, left, badLength);
    if (st != TlsRecordStatus::Ok) {
        logTlsRecordStatus(st, log);
        if (st == TlsRecordStatus::WrappedHandshakeTooLong)
            log.logDataUint32("mlen", badLength);
        log.logDataUint32("nBytesLeft", (uint32_t)left);
        log.logError("Failed to read TLS 1.3 handshake messages.");
        sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
        params.m_connectFailReason = kFailTls13;
        return false;
    }
    for (const auto &m : msgs)
        if (!processHandshakeRecord(m.data(), (uint32_t)m.size(), endpoint, params, log))
            return false;
    return true;
}

bool TlsProtocol::receiveApplicationData(TlsEndpoint &endpoint, DataBuffer &out, uint32_t idleMs,
                                         bool stopAfterRenegotiation, bool &renegotiated, SocketParams &params,
                                         LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "receiveApplicationData");
    if (m_pendingAppData.getSize() > m_appReadOffset) {
        out.append(m_pendingAppData.getData() + m_appReadOffset, m_pendingAppData.getSize() - m_appReadOffset);
        m_pendingAppData.clear();
        m_appReadOffset = 0;
        return true;
    }
    m_pendingAppData.clear();
    m_appReadOffset = 0;
    if (m_closeNotifyReceived) {
        log.logError("Already received close-notify.");
        params.m_tlsCloseNotify = 1;
        params.m_connectionClosed = 1;
        endpoint.terminateEndpoint(kCloseNotifyTeardownMs, params.getProgressMonitor(), log, false);
        return false;
    }
    const uint32_t start = out.getSize();
    const uint32_t startTick = getTickCount();
    m_targetBuffer = &out;
    bool result = true;
    while (out.getSize() == start) {
        TlsIncomingSummary summary;
        if (!readIncomingMessages(false, endpoint, idleMs, params, summary, log)) {
            if (!params.hasOnlyTimeout() || params.m_logTimeouts) {
                log.logError("Failed to receive more TLS application data.");
                params.logSocketResults("tlsApp", log);
                if (params.isTimedOut())
                    log.logDataUint32("elapsedMs", getTickCount() - startTick);
            }
            result = false;
            break;
        }
        if (summary.fatalAlert) {
            result = false;
            break;
        }
        if (summary.closeNotify) {
            if (log.m_verbose) {
                log.logInfo("Received close-notify.");
                if (out.getSize() > start)
                    log.logDataUint32("szReceivedApplicationData", out.getSize() - start);
                else
                    log.logInfo("Did not receive additional application data.");
            }
            break;
        }
        if (!m_queue.empty()) {
            bool stop = false;
            result = renegotiateOnMessage(endpoint, idleMs, renegotiated, stop, params, log);
            if (!result || (stop && stopAfterRenegotiation))
                break;
        }
    }
    m_targetBuffer = nullptr;
    return result;
}

bool TlsProtocol::sendApplicationData(const unsigned char *data, uint32_t n, TlsEndpoint &endpoint, uint32_t idleMs,
                                      SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_currentOut) {
        log.logError("No current output security params for sending application data.");
        return false;
    }
    if (n == 0)
        return false;
    for (uint32_t off = 0; off < n;) {
        const uint32_t chunk = n - off < kMaxFragment ? n - off : kMaxFragment;
        bool ok;
        {
            CritSecLeaver unlocked(*this);
            ok = writeTlsRecord(*m_currentOut, data + off, chunk, kContentApplicationData, m_major, m_minor, endpoint,
                                idleMs, params, log);
        }
        if (!ok)
            return false;
        off += chunk;
        if (!params.m_dataReceiver || endpoint.pendingBytes() == 0)
            continue;
        // The peer spoke while we were sending: take its data now, so neither side blocks.
        DataBuffer got;
        bool renegotiated = false;
        if (!receiveApplicationData(endpoint, got, kPeekTimeoutMs, true, renegotiated, params, log) &&
            params.hasNonTimeoutError()) {
            log.logError("Failed to receive TLS application data while sending.");
            return false;
        }
        if (m_closeNotifyReceived) {
            log.logError("Aborting the TLS send because the peer sent the TLS close-notify alert.");
            return false;
        }
        if (got.getSize()) {
            bool abort = false;
            params.m_dataReceiver->onDataWhileSending(got.getData(), got.getSize(), abort, params, log);
            if (abort) {
                log.logError("Aborting the TLS send..");
                return false;
            }
        }
    }
    return true;
}
