// The status table of the handshake-message layer: the log text and alert of each status.
#include "tls/TlsHandshakeStatus.h"

#include "foundation/LogBase.h"
#include "tls/TlsConstants.h"

namespace {

using S = TlsHsStatus;
// A message that does not parse (cut short, a length past its parent, bytes left over) is a
// decode error; one that parses but carries a value we did not offer is an illegal parameter.
constexpr uint8_t kIllegal = tls::kAlertIllegalParameter;
constexpr uint8_t kDecode = tls::kAlertDecodeError;

// Indexed by the status value: the order must follow the enum.
constexpr TlsHsStatusRow kRows[] = {
    {S::Ok, nullptr, kNoAlert},
    {S::NeedMore, nullptr, kNoAlert},
    {S::MessageTooLong, "Handshake message is too long.", tls::kAlertDecodeError},
    {S::EmptyMessage, "Empty handshake message.", kDecode},
    {S::UnknownType, "Unexpected handshake message type.", tls::kAlertUnexpectedMessage},
    {S::ClientHelloEmpty, "Zero-length ClientHello", kDecode},
    {S::ClientHelloShort1, "ClientHello too short (1).", kDecode},
    {S::ClientHelloShort2, "ClientHello too short (2).", kDecode},
    {S::ClientHelloShort3, "ClientHello too short (3).", kDecode},
    {S::ClientHelloShort4, "ClientHello too short (4).", kDecode},
    {S::ClientHelloShort5, "ClientHello too short (5).", kDecode},
    {S::ClientHelloShort6, "ClientHello too short (6).", kDecode},
    {S::ClientHelloExtLenTooLong, "ClientHello extensions length too long.", kDecode},
    {S::ClientHelloExtLenTooShort, "ClientHello extensions length too short.", kDecode},
    {S::ClientHelloExtTooLong, "Specific ClientHello extension length too long.", kDecode},
    {S::ClientHelloDuplicateExtension, "Duplicate ClientHello extension.", kIllegal},
    {S::ClientHelloSupportedVersions, "Invalid supported_versions extension.", kDecode},
    {S::ServerHelloEmpty, "Zero-length ServerHello", kDecode},
    {S::ServerHelloShort1, "ServerHello too short (1).", kDecode},
    {S::ServerHelloShort2, "ServerHello too short (2).", kDecode},
    {S::ServerHelloShort3, "ServerHello too short (3).", kDecode},
    {S::ServerHelloShort4, "ServerHello too short (4).", kDecode},
    {S::ServerHelloTooLong, "ServerHello too long.", kDecode},
    {S::ServerHelloExtLenTooLong, "ServerHello extensions length too long.", kDecode},
    {S::ServerHelloExtLenTooShort, "ServerHello extensions length too short.", kDecode},
    {S::ServerHelloExtTooLong, "Specific ServerHello extension length too long.", kDecode},
    {S::ServerHelloSessionIdTooLong, "ServerHello session id is longer than 32 bytes.", kIllegal},
    {S::ServerHelloSupportedVersions, "Invalid supported_versions extension.", kDecode},
    {S::KeyShareInvalid, "Invalid key_share extension", kIllegal},
    {S::KeyShareMalformed, "Invalid key_share extension", kDecode},
    {S::CertificateEmpty, "Zero-length Certificate message", kDecode},
    {S::CertificateContext, "Invalid Certificate handshake message.", kDecode},
    {S::CertificateTotalLen, "Total certificate message length is incorrect.", kDecode},
    {S::CertificateShort1, "Certificate message too short (1)", kDecode},
    {S::CertificateShort2, "Certificate message too short (2)", kDecode},
    {S::CertificateShort3, "Certificate message too short (3)", kDecode},
    {S::CertificateShort4, "Certificate message too short (4)", kDecode},
    {S::CertificateEmptyDer, "Empty certificate in Certificate message.", kDecode},
    {S::CertificateListTooLong, "The Certificate message holds more certificates than a chain may have.",
     tls::kAlertBadCertificate},
    {S::SkeInvalid, "Invalid ServerKeyExchange message", kDecode},
    {S::SkeUnexpected, "Unexpected ServerKeyExchange message.", tls::kAlertUnexpectedMessage},
    {S::SkeTooShort, "ServerKeyExchange message too short", kDecode},
    {S::SkeSignatureLength, "Invalid signature length.", kDecode},
    {S::SkeEcdheEmpty, "Zero length message.", kDecode},
    {S::SkeCurveType, "Unsupported curve type.", kIllegal},
    {S::SkeNamedCurve, "Unsupported named curve.", kIllegal},
    {S::SkeEcdheSignatureLength, "Invalid ECDHE signature length.", kDecode},
    {S::SkeSignatureScheme, "ServerKeyExchange signature algorithm was not offered.", kIllegal},
    {S::CertRequestInvalid, "Invalid CertificateRequest message", kDecode},
    {S::CertRequestTooShort, "CertificateRequest message too short", kDecode},
    {S::CertRequestExtLenTooShort, "CertificateRequest extensions length too short.", kDecode},
    {S::CertRequestExtTooLong, "Specific CertificateRequest extension length too long.", kDecode},
    {S::CertRequestInvalidDn, "Invalid DistinguishedName DER", kDecode},
    {S::CertVerifyEmpty, "Zero-length CertificateVerify message", kDecode},
    {S::CertVerifyShort, "Certificate verify message too short (a)", kDecode},
    {S::CertVerifySignatureLength, "Invalid certificate verify signature length.", kDecode},
    {S::CertVerifySignatureLengthOld, "Invalid signature length -- does not match message length + 2.", kDecode},
    {S::ClientKeyExchangeShort, "Zero-length ClientKeyExchange message", kDecode},
    {S::ClientKeyExchangeLength, "ClientKeyExchange length does not match the message length.", kDecode},
    {S::FinishedEmpty, "Zero-length Finished message", kDecode},
    {S::FinishedTooLong, "Finished message data is too long", kDecode},
    {S::NewSessionTicketInvalid, "Invalid NewSessionTicket handshake message.", kDecode},
    {S::NewSessionTicketIncomplete, "Incomplete NewSessionTicket handshake message.", kDecode},
    {S::EncryptedExtensionsInvalid, "Invalid EncrytpedExtensions handshake message.", kDecode},
    {S::EncryptedExtensionsIncomplete, "Incomplete EncrytpedExtensions handshake message.", kDecode},
    {S::CertificateStatusInvalid, "Invalid CertificateStatus message", kDecode},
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
