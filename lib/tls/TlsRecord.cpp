// The record layer's status table and the record framer.
#include "tls/TlsRecord.h"

#include <cstring>

#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "tls/TlsConstants.h"

using namespace tls;

namespace {

using S = TlsRecordStatus;
constexpr int kNoAlert = -1;

const TlsRecordStatusInfo kInfo[] = {
    {S::Ok, nullptr, kNoAlert, 0},
    {S::NeedMore, nullptr, kNoAlert, 0},
    {S::Ssl2ClientHello, "Cannot accept SSL 2.0 connections.", kAlertInsufficientSecurity, kFailSsl2Hello},
    {S::RecordOverflow, "TLS record is longer than the protocol allows.", kAlertRecordOverflow, 0},
    {S::NothingToEncrypt, "Nothing to TLS encrypt.", kNoAlert, 0},
    {S::FragmentTooLong, "TLS fragment longer than 16384 bytes.", kNoAlert, 0},
    {S::GcmNonceLength, "Nonce length not correct for GCM mode.", kNoAlert, 0},
    {S::Tls13GcmWriteIv, "WriteIV is not the correct length for TLS 1.3 GCM mode.", kNoAlert, 0},
    {S::GcmWriteIv, "WriteIV is not the correct length for GCM mode.", kNoAlert, 0},
    {S::ChaChaWriteIv, "m_fixedIv should be 12 bytes", kNoAlert, 0},
    {S::GcmEncryptFailed, "Failed to encrypt TLS fragment", kNoAlert, 0},
    {S::AeadEncryptFailed, "Failed to encrypt TLS fragment.", kNoAlert, 0},
    {S::GcmEncryptSetupFailed, "TLS gcm_encrypt_setup failed.", kNoAlert, 0},
    {S::GcmEncryptFinalizeFailed, "TLS gcm_encrypt_finalize failed.", kNoAlert, 0},
    {S::GcmTagLength, "GCM auth tag is not 16 bytes.", kNoAlert, 0},
    {S::AeadEncryptSetupFailed, "TLS aead_encrypt_setup failed.", kNoAlert, 0},
    {S::AeadEncryptFinalizeFailed, "TLS aead_encrypt_finalize failed.", kNoAlert, 0},
    {S::AeadTagLength, "AEAD auth tag is not 16 bytes.", kNoAlert, 0},
    {S::CbcEncryptFailed, "Failed to encrypt TLS fragment.", kNoAlert, 0},
    {S::RandomFailed, "Failed to generate random bytes.", kNoAlert, 0},
    {S::GcmTooShort, "GCM fragment not large enough.", kAlertBadRecordMac, 0},
    {S::Tls13GcmReadIv, "m_fixedIv for TLS 1.3 GCM should be 12 bytes", kNoAlert, 0},
    {S::GcmFixedIv, "GCM fixed IV not equal to 4.", kAlertBadRecordMac, 0},
    {S::GcmDecryptSetupFailed, "GCM decrypt setup failed.", kAlertBadRecordMac, 0},
    {S::GcmAuthFailed, "GCM decrypt finalize failed.", kAlertBadRecordMac, 0},
    {S::AeadTooShort, "AEAD fragment not large enough.", kAlertBadRecordMac, 0},
    {S::ChaChaReadIv, "m_fixedIv should be 12 bytes", kNoAlert, 0},
    {S::AeadDecryptSetupFailed, "AEAD decrypt setup failed.", kAlertBadRecordMac, 0},
    {S::AeadAuthFailed, "AEAD decrypt finalize failed.", kAlertBadRecordMac, 0},
    {S::DecryptFailed, "Failed to decrypt SSL/TLS record.", kAlertBadRecordMac, 0},
    {S::Tls13ContentTypeGcm, "Invalid TLS 1.3 actual content type.", kAlertBadRecordMac, kFailTls13},
    {S::Tls13ContentType, "Invalid TLS 1.3 actual content type.", kAlertBadRecordMac, 0},
    {S::ShortForMac, "SSL/TLS record shorter than MAC length!", kAlertBadRecordMac, 0},
    {S::ShortForExplicitIv, "Message not long enough for the MAC.", kAlertBadRecordMac, 0},
    {S::BadRecordMac, "Invalid MAC", kAlertBadRecordMac, 0},
    {S::ExplicitIvMissing, "Received ecrypted TLS record smaller than the record IV len.", kAlertIllegalParameter, 0},
    {S::AlertTooShort, "Alert record shorter than two bytes.", kAlertDecodeError, 0},
    {S::CcsBadSize, "Unexpected messages size when processing ChangeCipherSpec.", kAlertUnexpectedMessage, 0},
    {S::UnknownContentType, "Invalid TLS record type.", kAlertUnexpectedMessage, 0},
    {S::WrappedHandshakeCut, "Invalid wrapped handshake message.", kAlertHandshakeFailure, kFailTls13},
    {S::WrappedHandshakeTooLong, "Invalid wrapped handshake message..", kAlertHandshakeFailure, kFailTls13},
    {S::RenegInfoNotEmpty, "renegotiation_info is not empty on the first handshake.", kAlertHandshakeFailure, 0},
    {S::RenegInfoMismatch, "renegotiation_info does not match the saved verify data.", kAlertHandshakeFailure, 0},
    {S::RenegInfoMissing, "renegotiation_info missing on a secure renegotiation.", kAlertHandshakeFailure, 0},
    {S::RenegInfoUnexpected, "renegotiation_info offered on an insecure renegotiation.", kAlertHandshakeFailure, 0},
    {S::RenegScsvOnRenegotiation, "Signalling suite 0x00ff sent on a secure renegotiation.", kAlertHandshakeFailure, 0},
    {S::NoIncomingParams, "No incoming security params.", kNoAlert, 0},
    {S::NoOutgoingParams, "No current output security params.", kNoAlert, 0},
    {S::OutOfMemory, "Out of memory.", kAlertInternalError, 0},
};
static_assert(sizeof kInfo / sizeof kInfo[0] == static_cast<size_t>(S::OutOfMemory) + 1,
              "one row per status, in enum order");

}  // namespace

const TlsRecordStatusInfo &tlsRecordStatusInfo(TlsRecordStatus s)
{
    const size_t i = static_cast<size_t>(s);
    return kInfo[i < sizeof kInfo / sizeof kInfo[0] ? i : 0];
}

void logTlsRecordStatus(TlsRecordStatus s, LogBase &log)
{
    if (const char *text = tlsRecordStatusInfo(s).text)
        log.logError(text);
}

void TlsRawRecord::clear()
{
    contentType = major = minor = 0;
    decrypted = false;
    std::memset(header, 0, sizeof header);
    body.clear();
}

size_t TlsRecordReader::wanted() const
{
    if (m_headerHave < kHeaderLength)
        return kHeaderLength - m_headerHave;
    return m_bodyLength - m_body.getSize();
}

void TlsRecordReader::reset()
{
    m_headerHave = 0;
    m_bodyLength = 0;
    m_body.clear();
}

TlsRecordStatus TlsRecordReader::read(ByteCursor &in, TlsRawRecord &out)
{
    if (m_headerHave < kHeaderLength) {
        const size_t take = in.remaining() < kHeaderLength - m_headerHave ? in.remaining() : kHeaderLength - m_headerHave;
        if (!in.copy(m_header + m_headerHave, take))
            return S::NeedMore;
        m_headerHave += take;
        if (m_headerHave < kHeaderLength)
            return S::NeedMore;
        // An SSL 2.0 ClientHello: its two-byte length has the top bit set and its message
        // type (the third byte) is 1.
        if ((m_header[0] & 0x80) && m_header[2] == 1) {
            reset();
            return S::Ssl2ClientHello;
        }
        // Refused before any of the body is read or parsed: the limit is the protocol's, and a
        // length with its top bit set is over every limit.
        m_announced = ((size_t)m_header[3] << 8) | m_header[4];
        if (m_announced > m_maxBody) {
            reset();
            return S::RecordOverflow;
        }
        m_bodyLength = m_announced;
        m_body.clear();
        if (!m_body.ensureBuffer((uint32_t)m_bodyLength + 1)) {
            reset();
            return S::OutOfMemory;
        }
    }
    const size_t need = m_bodyLength - m_body.getSize();
    std::span<const unsigned char> chunk;
    // Cannot fail: the take is bounded by what the cursor holds, the room was made above.
    if (!in.bytes(in.remaining() < need ? in.remaining() : need, chunk) ||
        !m_body.append(chunk.data(), (uint32_t)chunk.size()))
        return S::NeedMore;
    if (m_body.getSize() < m_bodyLength)
        return S::NeedMore;
    out.contentType = m_header[0];
    out.major = m_header[1];
    out.minor = m_header[2];
    out.decrypted = false;
    std::memcpy(out.header, m_header, kHeaderLength);
    out.body.clear();
    out.body.swapData(m_body);
    m_headerHave = 0;
    m_bodyLength = 0;
    return S::Ok;
}

TlsRecordStatus splitWrappedHandshake(const unsigned char *p, size_t n,
                                      std::vector<std::span<const unsigned char>> &messages, size_t &bytesLeft,
                                      uint32_t &badLength)
{
    enum : size_t { kMessageHeader = 4 };
    messages.clear();
    badLength = 0;
    ByteCursor c(p, n);
    while (!c.empty()) {
        bytesLeft = c.remaining();
        const unsigned char *start = c.data();
        uint8_t type;
        uint32_t len;
        if (!c.u8(type) || !c.u24be(len))
            return S::WrappedHandshakeCut;
        if (!c.skip(len)) {
            badLength = len;
            return S::WrappedHandshakeTooLong;
        }
        messages.emplace_back(start, kMessageHeader + len);
    }
    bytesLeft = 0;
    return S::Ok;
}
