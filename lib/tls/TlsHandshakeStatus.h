// The one status of the handshake-message layer: framing, parsing and building. Each status
// has one row in a table (TlsHandshakeStatus.cpp) with the log text and the alert it sends.
#pragma once
#include <cstdint>

class LogBase;

enum class TlsHsStatus : uint8_t {
    Ok = 0,
    NeedMore,  // the framer holds part of a message
    // Framing and dispatch.
    MessageTooLong,
    EmptyMessage,
    UnknownType,
    // ClientHello.
    ClientHelloEmpty,
    ClientHelloShort1,
    ClientHelloShort2,
    ClientHelloShort3,
    ClientHelloShort4,
    ClientHelloShort5,
    ClientHelloShort6,
    ClientHelloExtLenTooLong,
    ClientHelloExtLenTooShort,
    ClientHelloExtTooLong,
    ClientHelloDuplicateExtension,
    ClientHelloSupportedVersions,
    // ServerHello.
    ServerHelloEmpty,
    ServerHelloShort1,
    ServerHelloShort2,
    ServerHelloShort3,
    ServerHelloShort4,
    ServerHelloTooLong,
    ServerHelloExtLenTooLong,
    ServerHelloExtLenTooShort,
    ServerHelloExtTooLong,
    ServerHelloSessionIdTooLong,
    ServerHelloSupportedVersions,
    KeyShareInvalid,  // a group we did not offer
    KeyShareMalformed,
    // Certificate.
    CertificateEmpty,
    CertificateContext,
    CertificateTotalLen,
    CertificateShort1,
    CertificateShort2,
    CertificateShort3,
    CertificateShort4,
    CertificateEmptyDer,
    CertificateListTooLong,
    // ServerKeyExchange.
    SkeInvalid,
    SkeUnexpected,
    SkeTooShort,
    SkeSignatureLength,
    SkeEcdheEmpty,
    SkeCurveType,
    SkeNamedCurve,
    SkeEcdheSignatureLength,
    SkeSignatureScheme,
    // CertificateRequest.
    CertRequestInvalid,
    CertRequestTooShort,
    CertRequestExtLenTooShort,
    CertRequestExtTooLong,
    CertRequestInvalidDn,
    // CertificateVerify.
    CertVerifyEmpty,
    CertVerifyShort,
    CertVerifySignatureLength,
    CertVerifySignatureLengthOld,
    // ClientKeyExchange.
    ClientKeyExchangeShort,
    ClientKeyExchangeLength,
    // Finished.
    FinishedEmpty,
    FinishedTooLong,
    // Messages checked and dropped.
    NewSessionTicketInvalid,
    NewSessionTicketIncomplete,
    EncryptedExtensionsInvalid,
    EncryptedExtensionsIncomplete,
    CertificateStatusInvalid,
    CertificateStatusType,
    // Building.
    NoMemory,
    BuildFailed,
    Count
};

// No alert is sent for a status whose row holds this value.
constexpr uint8_t kNoAlert = 0xff;

struct TlsHsStatusRow {
    TlsHsStatus status;
    const char *text;  // logged as an error; null: nothing is logged
    uint8_t alert;  // fatal alert description, or kNoAlert
};

const TlsHsStatusRow &tlsHsStatusRow(TlsHsStatus s);
inline const char *tlsHsStatusText(TlsHsStatus s) { return tlsHsStatusRow(s).text; }
inline uint8_t tlsHsStatusAlert(TlsHsStatus s) { return tlsHsStatusRow(s).alert; }
// Logs the status's error text (nothing for Ok, NeedMore or a row without text).
void logTlsHsStatus(TlsHsStatus s, LogBase &log);
