// The numbers of the TLS wire and of the engine's tables: record content types, handshake
// message types, extension types, alerts, named groups, signature schemes and the codes of the
// cipher-suite table's columns. Values are fixed by the wire or stored by callers.
#pragma once
#include <cstdint>

namespace tls {

enum ContentType : uint8_t {
    kContentChangeCipherSpec = 20,
    kContentAlert = 21,
    kContentHandshake = 22,
    kContentApplicationData = 23,
};

enum HandshakeType : uint8_t {
    kHsHelloRequest = 0,
    kHsClientHello = 1,
    kHsServerHello = 2,
    kHsHelloVerifyRequest = 3,
    kHsNewSessionTicket = 4,
    kHsEndOfEarlyData = 5,
    kHsEncryptedExtensions = 8,
    kHsCertificate = 11,
    kHsServerKeyExchange = 12,
    kHsCertificateRequest = 13,
    kHsServerHelloDone = 14,
    kHsCertificateVerify = 15,
    kHsClientKeyExchange = 16,
    kHsFinished = 20,
    kHsCertificateUrl = 21,
    kHsCertificateStatus = 22,
    kHsKeyUpdate = 24,
    kHsMessageHash = 254,
};

enum ExtensionType : uint16_t {
    kExtServerName = 0,
    kExtStatusRequest = 5,
    kExtSupportedGroups = 10,
    kExtEcPointFormats = 11,
    kExtSignatureAlgorithms = 13,
    kExtAlpn = 16,
    kExtPadding = 21,
    kExtExtendedMasterSecret = 23,
    kExtRecordSizeLimit = 28,
    kExtSessionTicket = 35,
    kExtSupportedVersions = 43,
    kExtCertificateAuthorities = 47,
    kExtPskKeyExchangeModes = 45,
    kExtSignatureAlgorithmsCert = 50,
    kExtKeyShare = 51,
    kExtNextProtocolNegotiation = 13172,
    kExtRenegotiationInfo = 0xff01,
};

enum AlertLevel : uint8_t {
    kAlertWarning = 1,
    kAlertFatal = 2,
};

enum AlertDescription : uint8_t {
    kAlertCloseNotify = 0,
    kAlertUnexpectedMessage = 10,
    kAlertBadRecordMac = 20,
    kAlertDecryptionFailed = 21,
    kAlertRecordOverflow = 22,
    kAlertDecompressionFailure = 30,
    kAlertHandshakeFailure = 40,
    kAlertBadCertificate = 42,
    kAlertUnsupportedCertificate = 43,
    kAlertCertificateRevoked = 44,
    kAlertCertificateExpired = 45,
    kAlertCertificateUnknown = 46,
    kAlertIllegalParameter = 47,
    kAlertUnknownCa = 48,
    kAlertAccessDenied = 49,
    kAlertDecodeError = 50,
    kAlertDecryptError = 51,
    kAlertExportRestriction = 60,
    kAlertProtocolVersion = 70,
    kAlertInsufficientSecurity = 71,
    kAlertInternalError = 80,
    kAlertInappropriateFallback = 86,
    kAlertUserCanceled = 90,
    kAlertNoRenegotiation = 100,
    kAlertUnrecognizedName = 112,
};

// TLS named groups (also the ECDHE curve ids of a ServerKeyExchange).
enum NamedGroup : uint16_t {
    kGroupSecp192r1 = 19,
    kGroupSecp224r1 = 21,
    kGroupSecp256k1 = 22,
    kGroupSecp256r1 = 23,
    kGroupSecp384r1 = 24,
    kGroupSecp521r1 = 25,
    kGroupBrainpoolP256r1 = 26,
    kGroupBrainpoolP384r1 = 27,
    kGroupBrainpoolP512r1 = 28,
    kGroupX25519 = 29,
};

// Public key sizes of the key shares: x25519, then the uncompressed points of the NIST curves.
enum KeyShareSize : uint16_t {
    kShareX25519 = 32,
    kShareSecp256r1 = 65,
    kShareSecp384r1 = 97,
    kShareSecp521r1 = 133,
};

enum SignatureScheme : uint16_t {
    kSigRsaPkcs1Sha1 = 0x0201,
    kSigEcdsaSha1 = 0x0203,
    kSigRsaPkcs1Sha256 = 0x0401,
    kSigEcdsaSecp256r1Sha256 = 0x0403,
    kSigRsaPkcs1Sha384 = 0x0501,
    kSigEcdsaSecp384r1Sha384 = 0x0503,
    kSigRsaPkcs1Sha512 = 0x0601,
    kSigEcdsaSecp521r1Sha512 = 0x0603,
    kSigRsaPssRsaeSha256 = 0x0804,
    kSigRsaPssRsaeSha384 = 0x0805,
    kSigRsaPssRsaeSha512 = 0x0806,
};

// The hash byte of a TLS 1.2 SignatureAndHashAlgorithm.
enum SigHashByte : uint8_t {
    kHashByteNone = 0,
    kHashByteMd5 = 1,  // never offered nor accepted
    kHashByteSha1 = 2,
    kHashByteSha256 = 4,
    kHashByteSha384 = 5,
    kHashByteSha512 = 6,
    kHashByteIntrinsic = 8,  // RSA-PSS and EdDSA code points
};

// Columns of the cipher-suite table.
enum KeyExchange : uint32_t {
    kKxNone = 0,
    kKxRsa = 1,
    kKxDheRsa = 3,
    kKxDheDss = 5,
    kKxEcdheRsa = 8,
    kKxEcdheEcdsa = 10,
    kKxTls13 = 20,
};

// How the client's ClientKeyExchange carries the premaster secret.
enum ClientKeyExchangeKind : uint32_t {
    kCkxRsa = 1,
    kCkxDhe = 2,
    kCkxEcdhe = 3,
};

enum SuiteCipher : uint32_t {
    kCipherNone = 0,
    kCipherAes = 2,
    kCipherPassThrough = 5,  // the engine's null state
    kCipherDes = 7,
    kCipherRc2 = 8,
    kCipherRc4 = 9,
    kCipherChaCha20 = 12,
    kCipherTripleDes = 777,
};

enum SuiteMode : uint32_t {
    kModeCbc = 0,
    kModeGcm = 6,
    kModeChaChaPoly = 7,
    kModeStream = 99,
};

// Minor versions under major 3.
enum MinorVersion : uint32_t {
    kMinorSsl30 = 0,
    kMinorTls10 = 1,
    kMinorTls11 = 2,
    kMinorTls12 = 3,
    kMinorTls13 = 4,
};

constexpr uint32_t kMajorVersion = 3;

// Largest plaintext fragment of one record.
constexpr uint32_t kMaxFragment = 16384;

// Largest record body a peer may send: plaintext, a TLS 1.0-1.2 protected fragment (room for
// compression, IV, MAC and padding), a TLS 1.3 protected record (inner type, padding, tag).
enum RecordLimit : uint32_t {
    kMaxPlainRecord = kMaxFragment,
    kMaxProtectedRecord = kMaxFragment + 2048,
    kMaxProtectedRecord13 = kMaxFragment + 256,
};

// Suite ids that signal instead of naming a suite.
enum SignallingSuite : uint16_t {
    kRenegotiationScsv = 0x00ff,  // TLS_EMPTY_RENEGOTIATION_INFO_SCSV
    kFallbackScsv = 0x5600,  // TLS_FALLBACK_SCSV: this hello is a retry at a lower version
};

// Connect-fail codes of the TLS layer (SocketParams::m_connectFailReason).
enum ConnectFail : uint32_t {
    kFailInternal = 100,
    kFailSendClientHello = 101,
    kFailUnexpectedMessage = 102,
    kFailNoServerHello = 103,
    kFailNoServerCert = 104,
    kFailMajorVersion = 105,
    kFailCertVerify = 106,
    kFailVersionRange = 107,
    kFailCertRequirement = 108,
    kFailReadHandshake = 109,
    kFailSendClientCert = 110,
    kFailSendClientKeyExchange = 111,
    kFailNoClientKey = 112,
    kFailSendCertVerify = 113,
    kFailSendChangeCipherSpec = 114,
    kFailSendFinished = 115,
    kFailServerFinished = 116,  // also the server's check of the client Finished
    // Server handshake.
    kFailNoVersion = 117,
    kFailBuildServerHello = 118,
    kFailNoClientHello = 119,
    kFailSendServerFlight = 120,
    kFailClientCert = 121,
    kFailCertificateUrl = 122,
    kFailClientKeyExchange = 123,
    kFailClientCertVerify = 124,
    kFailSsl2Hello = 125,
    kFailPinSet = 126,
    kFailTls13 = 127,
    kFailCngSign = 128,
};

}  // namespace tls
