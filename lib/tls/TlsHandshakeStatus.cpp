// The status table of the handshake-message layer: the log text and alert of each status.
#include "tls/TlsHandshakeStatus.h"

#include "foundation/LogBase.h"
#include "tls/TlsConstants.h"

namespace {

using S = TlsHsStatus;
constexpr uint8_t kIllegal = tls::kAlertIllegalParameter;

// Indexed by the status value: the order must follow the enum.
constexpr TlsHsStatusRow kRows[] = {
    {S::Ok, nullptr, kNoAlert},
    {S::NeedMore, nullptr, kNoAlert},
    {S::MessageTooLong, "Handshake message is too long.", tls::kAlertDecodeError},
    {S::EmptyMessage, "Empty handshake message.", kNoAlert},
    {S::UnknownType, nullptr, kNoAlert},
    {S::ClientHelloEmpty, "Zero-length ClientHello", kIllegal},
    {S::ClientHelloShort1, "ClientHello too short (1).", kIllegal},
    {S::ClientHelloShort2, "ClientHello too short (2).", kIllegal},
    {S::ClientHelloShort3, "ClientHello too short (3).", kIllegal},
    {S::ClientHelloShort4, "ClientHello too short (4).", kIllegal},
    {S::ClientHelloShort5, "ClientHello too short (5).", kIllegal},
    {S::ClientHelloShort6, "ClientHello too short (6).", kIllegal},
    {S::ClientHelloExtLenTooLong, "ClientHello extensions length too long.", kIllegal},
    {S::ClientHelloExtLenTooShort, "ClientHello extensions length too short.", kIllegal},
    {S::ClientHelloExtTooLong, "Specific ClientHello extension length too long.", kIllegal},
    {S::ClientHelloDuplicateExtension, "Duplicate ClientHello extension.", kIllegal},
    {S::ServerHelloEmpty, "Zero-length ServerHello", kIllegal},
    {S::ServerHelloShort1, "ServerHello too short (1).", kIllegal},
    {S::ServerHelloShort2, "ServerHello too short (2).", kIllegal},
    {S::ServerHelloShort3, "ServerHello too short (3).", kIllegal},
    {S::ServerHelloShort4, "ServerHello too short (4).", kIllegal},
    {S::ServerHelloTooLong, "ServerHello too long.", kIllegal},
    {S::ServerHelloExtLenTooLong, "ServerHello extensions length too long.", kIllegal},
    {S::ServerHelloExtLenTooShort, "ServerHello extensions length too short.", kIllegal},
    {S::ServerHelloExtTooLong, "Specific ServerHello extension length too long.", kIllegal},
    {S::ServerHelloSessionIdTooLong, "ServerHello session id is longer than 32 bytes.", kIllegal},
    {S::ServerHelloSupportedVersions, "Invalid supported_versions extension.", kIllegal},
    {S::KeyShareInvalid, "Invalid key_share extension", kIllegal},
    {S::CertificateEmpty, "Zero-length Certificate message", kNoAlert},
    {S::CertificateContext, "Invalid Certificate handshake message.", kNoAlert},
    {S::CertificateTotalLen, "Total certificate message length is incorrect.", kNoAlert},
    {S::CertificateShort1, "Certificate message too short (1)", kNoAlert},
    {S::CertificateShort2, "Certificate message too short (2)", kNoAlert},
    {S::CertificateShort3, "Certificate message too short (3)", kNoAlert},
    {S::CertificateShort4, "Certificate message too short (4)", kNoAlert},
    {S::CertificateEmptyDer, "Empty certificate in Certificate message.", kNoAlert},
    {S::CertificateListTooLong, "The Certificate message holds more certificates than a chain may have.",
     tls::kAlertBadCertificate},
    {S::SkeInvalid, "Invalid ServerKeyExchange message", kNoAlert},
    {S::SkeUnexpected, "Unexpected ServerKeyExchange message.", kNoAlert},
    {S::SkeTooShort, "ServerKeyExchange message too short", kNoAlert},
    {S::SkeSignatureLength, "Invalid signature length.", kNoAlert},
    {S::SkeEcdheEmpty, "Zero length message.", kNoAlert},
    {S::SkeCurveType, "Unsupported curve type.", kNoAlert},
    {S::SkeNamedCurve, "Unsupported named curve.", kNoAlert},
    {S::SkeEcdheSignatureLength, "Invalid ECDHE signature length.", kNoAlert},
    {S::CertRequestInvalid, "Invalid CertificateRequest message", kNoAlert},
    {S::CertRequestTooShort, "CertificateRequest message too short", kNoAlert},
    {S::CertRequestExtLenTooShort, "CertificateRequest extensions length too short.", kNoAlert},
    {S::CertRequestExtTooLong, "Specific CertificateRequest extension length too long.", kNoAlert},
    {S::CertRequestInvalidDn, "Invalid DistinguishedName DER", kNoAlert},
    {S::CertVerifyEmpty, "Zero-length CertificateVerify message", kNoAlert},
    {S::CertVerifyShort, "Certificate verify message too short (a)", kNoAlert},
    {S::CertVerifySignatureLength, "Invalid certificate verify signature length.", kNoAlert},
    {S::CertVerifySignatureLengthOld, "Invalid signature length -- does not match message length + 2.", kNoAlert},
    {S::ClientKeyExchangeShort, "Zero-length ClientKeyExchange message", kNoAlert},
    {S::ClientKeyExchangeLength, "ClientKeyExchange length does not match the message length.", kNoAlert},
    {S::FinishedEmpty, "Zero-length Finished message", kNoAlert},
    {S::FinishedTooLong, "Finished message data is too long", kNoAlert},
    {S::NewSessionTicketInvalid, "Invalid NewSessionTicket handshake message.", kNoAlert},
    {S::NewSessionTicketIncomplete, "Incomplete NewSessionTicket handshake message.", kNoAlert},
    {S::EncryptedExtensionsInvalid, "Invalid EncrytpedExtensions handshake message.", kNoAlert},
    {S::EncryptedExtensionsIncomplete, "Incomplete EncrytpedExtensions handshake message.", kNoAlert},
    {S::CertificateStatusInvalid, "Invalid CertificateStatus message", kNoAlert},
    {S::CertificateStatusType, "Unrecognized CerticateStatusType", kNoAlert},
    {S::NoMemory, "Out of memory.", tls::kAlertInternalError},
    {S::BuildFailed, "Failed to build handshake message.", tls::kAlertInternalError},
};

constexpr bool rowsInOrder()
{
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
        if (static_cast<size_t>(kRows[i].status) != i)
            return false;
    return true;
}
static_assert(rowsInOrder(), "the status table follows the enum");
static_assert(sizeof kRows / sizeof kRows[0] == static_cast<size_t>(TlsHsStatus::Count), "one row per status");

}  // namespace

const TlsHsStatusRow &tlsHsStatusRow(TlsHsStatus s)
{
    const auto i = static_cast<size_t>(s);
    return i < sizeof kRows / sizeof kRows[0] ? kRows[i] : kRows[static_cast<size_t>(TlsHsStatus::BuildFailed)];
}

void logTlsHsStatus(TlsHsStatus s, LogBase &log)
{
    if (const char *text = tlsHsStatusRow(s).text)
        log.logError(text);
}
