// Parsed TLS handshake messages, shared by the client and the server side. Each class is
// reference counted and made by createNew with one reference for the caller. Each parse
// reads a message body through a ByteCursor, taking a sub-cursor for every length-prefixed
// field, and answers one TlsHsStatus; the engine (TlsHandshakeIo.cpp) logs, alerts and queues.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "tls/TlsHandshakeStatus.h"

class LogBase;

// What a parse needs to know of the connection: the fields of several messages depend on
// the negotiated version and on the key exchange of the chosen suite.
struct TlsParseContext {
    uint32_t minor = 3;  // negotiated minor version (4 = TLS 1.3)
    uint32_t keyExchange = 0;  // tls::KeyExchange of the current suite
    bool tls13Allowed = true;  // a HelloRetryRequest is recognised only then
    orvane::StringBuffer *jsonPath = nullptr;  // where a CertificateRequest records what it offers
};

// Names of message types and hello extensions, as the logs write them.
const char *tlsHandshakeTypeName(uint32_t type);  // null for an unknown type
const char *tlsExtensionName(uint32_t type);  // null for an unknown type
// "HelloExtension" (the name, else the number) and "HelloExtensionLen".
void logTlsHelloExtension(uint32_t type, uint32_t len, LogBase &log);

class TlsHandshakeMessage : public RefCountedObject {
public:
    // A bare message (HelloRequest, ServerHelloDone, CertificateUrl, CertificateStatus);
    // one reference for the caller, null when memory runs out.
    static TlsHandshakeMessage *createNew(uint32_t type);
    ~TlsHandshakeMessage() override = default;

    uint32_t m_type;

protected:
    explicit TlsHandshakeMessage(uint32_t type) : m_type(type) {}
};

class TlsClientHello : public TlsHandshakeMessage {
public:
    static TlsClientHello *createNew();
    TlsHsStatus parse(ByteCursor body, LogBase &log);

    uint32_t m_major = 3;
    uint32_t m_minor = 3;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    DataBuffer m_cipherSuites;  // two bytes per suite, in list order
    DataBuffer m_compressionMethods;

    // Filled by the parser (the server's view of a client).
    bool m_supportsSecp256r1 = false;
    bool m_supportsSecp384r1 = false;
    bool m_supportsSecp521r1 = false;
    bool m_supportsSecp256k1 = false;
    // supported_groups: every group listed, in the client's order (the four flags above are the
    // server's key-exchange curves among them). Read for the curve of an ECDSA certificate.
    bool m_hasSupportedGroups = false;
    std::vector<uint16_t> m_supportedGroups;
    bool m_statusRequest = false;
    bool m_hasRenegotiationInfo = false;
    DataBuffer m_renegotiatedConnection;
    bool m_hasSignatureAlgorithms = false;
    bool m_hasRenegotiationScsv = false;
    bool m_hasFallbackScsv = false;
    // supported_versions: the versions listed (major << 8 | minor), in the client's order.
    bool m_hasSupportedVersions = false;
    std::vector<uint16_t> m_supportedVersions;
    // Extension types in the order received (a repeated type is refused); the server skips
    // most of them.
    std::vector<uint16_t> m_extensionTypes;

private:
    TlsClientHello();
};

class TlsServerHello : public TlsHandshakeMessage {
public:
    static TlsServerHello *createNew();
    // Also recognises a HelloRetryRequest; a key_share is parsed, its secret not computed.
    TlsHsStatus parse(ByteCursor body, const TlsParseContext &ctx, LogBase &log);
    // The server side's message: type 2, version, random, empty session id, suite, null
    // compression, and the given extension block when it is not null.
    bool build(DataBuffer &out, const DataBuffer *extensions) const;

    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    uint32_t m_cipherSuite = 0;
    uint32_t m_compression = 0;
    bool m_extendedMasterSecret = false;
    bool m_statusRequest = false;
    bool m_renegotiationInfo = false;
    DataBuffer m_renegotiatedConnection;
    bool m_signatureAlgorithms = false;
    bool m_hasSupportedVersions = false;
    bool m_isHelloRetryRequest = false;
    bool m_hasKeyShare = false;
    uint32_t m_keyShareGroup = 0;
    DataBuffer m_keyShareData;  // empty in a HelloRetryRequest

private:
    TlsServerHello();
};

class TlsCertificates : public TlsHandshakeMessage {
public:
    static TlsCertificates *createNew();
    ~TlsCertificates() override;
    // TLS 1.3 (ctx.minor 4) reads the request context first and each entry's extensions.
    TlsHsStatus parse(ByteCursor body, const TlsParseContext &ctx, LogBase &log);

    uint32_t numCerts() const { return static_cast<uint32_t>(m_certs.size()); }
    // The DER of certificate i in message order; null outside the list.
    const DataBuffer *certDerAt(uint32_t i) const;
    bool appendCertDer(const unsigned char *der, uint32_t n);
    // Takes certificate `from` out and puts it back at index `to` of the shortened list.
    void moveCert(uint32_t from, uint32_t to);

    DataBuffer m_requestContext;  // TLS 1.3

private:
    TlsCertificates();
    std::vector<DataBuffer *> m_certs;  // owned
};

class TlsServerKeyExchange : public TlsHandshakeMessage {
public:
    static TlsServerKeyExchange *createNew();
    // DHE or ECDHE by ctx.keyExchange; other key exchanges are refused.
    TlsHsStatus parse(ByteCursor body, const TlsParseContext &ctx, LogBase &log);

    uint32_t m_hashAlg = 0;  // TLS 1.2 SignatureAndHashAlgorithm bytes, 0 otherwise
    uint32_t m_signAlg = 0;
    DataBuffer m_params;  // the signed parameter bytes as received
    DataBuffer m_dhP;
    DataBuffer m_dhG;
    DataBuffer m_dhYs;
    bool m_isEcdhe = false;
    uint32_t m_namedCurve = 0;
    uint32_t m_ecPointLength = 0;
    unsigned char m_ecPoint[255] = {};
    DataBuffer m_signature;

private:
    TlsServerKeyExchange();
    TlsHsStatus parseDhe(ByteCursor &c, const TlsParseContext &ctx, LogBase &log);
    TlsHsStatus parseEcdhe(ByteCursor &c, const TlsParseContext &ctx, LogBase &log);
    TlsHsStatus parseSignature(ByteCursor &c, const TlsParseContext &ctx, bool ecdhe, LogBase &log);
};

class TlsCertificateRequest : public TlsHandshakeMessage {
public:
    static constexpr uint32_t kMaxCertTypes = 4;
    static constexpr uint32_t kMaxSigAlgs = 32;

    static TlsCertificateRequest *createNew();
    ~TlsCertificateRequest() override;
    TlsHsStatus parse(ByteCursor body, const TlsParseContext &ctx, LogBase &log);

    uint32_t numCaNames() const { return static_cast<uint32_t>(m_caNames.size()); }
    // The DER of acceptable CA name i; null outside the list.
    const DataBuffer *caNameDerAt(uint32_t i) const;
    // The DN text of acceptable CA name i; empty outside the list.
    std::string caNameTextAt(uint32_t i) const;
    // The CertificateVerify hash for a key of the TLS signature code among the offered pairs:
    // SHA-256, SHA-384, SHA-512, then SHA-1 and MD5. False when nothing matches (hashId stays
    // SHA-1).
    bool chooseCertVerifyHash(int keySigCode, int &hashId, LogBase &log) const;

    uint32_t m_contextLength = 0;
    unsigned char m_context[255] = {};
    DataBuffer m_extensions;  // TLS 1.3, raw
    uint32_t m_numCertTypes = 0;
    uint32_t m_certTypes[kMaxCertTypes] = {};
    uint32_t m_numSigAlgs = 0;
    uint32_t m_sigAlgs[kMaxSigAlgs] = {};
    uint32_t m_hashAlgs[kMaxSigAlgs] = {};
    // Where a length ran out (the location numbers of the log line "tooShortLoc").
    uint32_t m_tooShortLoc = 0;

private:
    TlsCertificateRequest();
    TlsHsStatus parseCaNames(ByteCursor c, const TlsParseContext &ctx, LogBase &log);
    std::vector<DataBuffer *> m_caNames;  // owned
    std::vector<std::string> m_caNameTexts;  // the same names as DN text
};

class TlsCertificateVerify : public TlsHandshakeMessage {
public:
    static TlsCertificateVerify *createNew();
    TlsHsStatus parse(ByteCursor body, const TlsParseContext &ctx, LogBase &log);

    uint32_t m_hashAlg = 0;
    uint32_t m_sigAlg = 0;
    uint32_t m_signatureScheme = 0;  // (hash << 8) | sig, TLS 1.2 and 1.3
    DataBuffer m_signature;

private:
    TlsCertificateVerify();
};

class TlsClientKeyExchange : public TlsHandshakeMessage {
public:
    static TlsClientKeyExchange *createNew();
    ~TlsClientKeyExchange() override;
    // SSL 3.0 (ctx.minor 0): the whole body; ECDHE: a 1-byte prefix; else a 2-byte prefix.
    TlsHsStatus parse(ByteCursor body, const TlsParseContext &ctx, LogBase &log);

    DataBuffer m_exchangeKeys;

private:
    TlsClientKeyExchange();
};

class TlsFinished : public TlsHandshakeMessage {
public:
    static constexpr uint32_t kMaxVerifyData = 64;

    static TlsFinished *createNew();
    ~TlsFinished() override;
    TlsHsStatus parse(ByteCursor body, LogBase &log);
    // Replaces the verify data; false when longer than 64 bytes.
    bool setVerifyData(const unsigned char *p, uint32_t n);

    unsigned char m_verifyData[kMaxVerifyData] = {};
    uint32_t m_verifyDataLen = 0;

private:
    TlsFinished();
};

// Length checks of messages that are checked and then dropped (no object is kept).
TlsHsStatus checkNewSessionTicket(ByteCursor body);
TlsHsStatus checkEncryptedExtensions(ByteCursor body);
// The CertificateStatus check: OCSP status type with a body. A failure leaves the message queued.
TlsHsStatus checkCertificateStatus(ByteCursor body, uint32_t &statusType);
