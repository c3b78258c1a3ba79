// Alert names and logging, alert and ChangeCipherSpec bodies, renegotiation_info checks.
#include "tls/TlsAlert.h"

#include "foundation/ByteCursor.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "tls/TlsConstants.h"

using namespace tls;

namespace {

const struct {
    uint32_t description;
    const char *name;
} kAlertNames[] = {
    {kAlertCloseNotify, "close notify"},
    {kAlertUnexpectedMessage, "unexpected message"},
    {kAlertBadRecordMac, "bad record mac"},
    {kAlertDecryptionFailed, "decryption failed"},
    {kAlertRecordOverflow, "record overflow"},
    {kAlertDecompressionFailure, "decompression failure"},
    {kAlertHandshakeFailure, "handshake failure"},
    {kAlertBadCertificate, "bad certificate"},
    {kAlertUnsupportedCertificate, "unsupported certificate"},
    {kAlertCertificateRevoked, "certificate revoked"},
    {kAlertCertificateExpired, "certificate expired"},
    {kAlertCertificateUnknown, "certificate unknown"},
    {kAlertIllegalParameter, "illegal parameter"},
    {kAlertUnknownCa, "unknown certificate authority"},
    {kAlertAccessDenied, "access denied"},
    {kAlertDecodeError, "decode error"},
    {kAlertDecryptError, "decrypt error"},
    {kAlertExportRestriction, "export restriction"},
    {kAlertProtocolVersion, "protocol version"},
    {kAlertInsufficientSecurity, "insufficient security"},
    {kAlertInternalError, "internal error"},
    {kAlertUserCanceled, "user canceled"},
    {kAlertNoRenegotiation, "no renegotiation"},
    {kAlertUnrecognizedName, "SNI unrecognized name"},
};

bool sameBytes(const unsigned char *p, size_t n, const unsigned char *q, size_t m)
{
    // The lengths are public (the verify data length is fixed per version); the bytes are not.
    return n == m && constantTimeEqual(p, q, n);
}

size_t sizeOf(const DataBuffer *b) { return b ? b->getSize() : 0; }
const unsigned char *dataOf(const DataBuffer *b) { return b ? b->getData() : nullptr; }

}  // namespace

const char *tlsAlertName(uint32_t description)
{
    for (const auto &a : kAlertNames)
        if (a.description == description)
            return a.name;
    return nullptr;
}

void logTlsAlert(uint32_t level, uint32_t description, LogBase &log)
{
    if (description == kAlertCloseNotify && !log.m_verbose)
        return;
    LogContextExitor ctx(log, "TlsAlert", true);
    if (level == kAlertWarning)
        log.logData("level", "warning");
    else if (level == kAlertFatal)
        log.logData("level", "fatal");
    else
        log.logDataUint32("level", level);
    if (const char *name = tlsAlertName(description))
        log.logData("descrip", name);
    else
        log.logDataUint32("descrip", description);
}

uint32_t tlsAlertTimeout(uint32_t idleMs)
{
    return idleMs != 0 && idleMs < kTlsAlertMinTimeoutMs ? kTlsAlertMinTimeoutMs : idleMs;
}

TlsRecordStatus readTlsAlert(const unsigned char *p, size_t n, TlsAlertReceived &out)
{
    out = TlsAlertReceived();
    ByteCursor c(p, n);
    if (!c.u8(out.level) || !c.u8(out.description))
        return TlsRecordStatus::AlertTooShort;
    out.closeNotify = out.description == kAlertCloseNotify;
    out.fatal = out.level == kAlertFatal;
    out.warning = !out.fatal;
    return TlsRecordStatus::Ok;
}

TlsRecordStatus readChangeCipherSpec(const unsigned char *p, size_t n, uint8_t &out)
{
    out = 0;
    ByteCursor c(p, n);
    if (n != kTlsCcsBodyLength || !c.u8(out))
        return TlsRecordStatus::CcsBadSize;
    return TlsRecordStatus::Ok;
}

TlsRecordStatus checkServerRenegotiationInfo(const TlsRenegotiationOffer &sh, const TlsRenegotiationState &state)
{
    using S = TlsRecordStatus;
    if (!state.renegotiating)
        return !sh.extension || sh.n == 0 ? S::Ok : S::RenegInfoNotEmpty;
    if (!state.secure)
        return sh.extension ? S::RenegInfoUnexpected : S::Ok;
    if (!sh.extension)
        return S::RenegInfoMissing;
    // client verify data || server verify data, compared in two pieces of public length.
    const size_t nc = sizeOf(state.clientVerifyData), ns = sizeOf(state.serverVerifyData);
    if (sh.n != nc + ns)
        return S::RenegInfoMismatch;
    const bool a = sameBytes(sh.data, nc, dataOf(state.clientVerifyData), nc);
    const bool b = sameBytes(sh.data + nc, ns, dataOf(state.serverVerifyData), ns);
    return (a & b) ? S::Ok : S::RenegInfoMismatch;
}

TlsRecordStatus checkClientRenegotiationInfo(const TlsRenegotiationOffer &ch, const TlsRenegotiationState &state)
{
    using S = TlsRecordStatus;
    if (!state.renegotiating)
        return !ch.extension || ch.n == 0 ? S::Ok : S::RenegInfoNotEmpty;
    if (!state.secure)
        return ch.extension || ch.scsv ? S::RenegInfoUnexpected : S::Ok;
    if (ch.scsv)
        return S::RenegScsvOnRenegotiation;
    if (!ch.extension)
        return S::RenegInfoMissing;
    const size_t nc = sizeOf(state.clientVerifyData);
    return sameBytes(ch.data, ch.n, dataOf(state.clientVerifyData), nc) ? S::Ok : S::RenegInfoMismatch;
}
