// The client's ClientHello: version, random, session id, the suite list chosen from the suite
// table under the AllowedCiphers setting and the option words, and the extension block in a
// fixed order, padded so that a short hello becomes a 512-byte message.

#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSuiteTable.h"

namespace {

constexpr uint32_t kSessionIdLength = 32;
// A hello body up to this size (with the extensions-length field) is padded to it.
constexpr uint32_t kPaddedBodyTarget = 504;
constexpr uint16_t kRecordSizeLimit = 16385;
constexpr uint8_t kHostNameType = 0;
constexpr uint8_t kPointFormatUncompressed = 0;
constexpr uint8_t kStatusTypeOcsp = 1;
constexpr uint8_t kPskDheKe = 1;

constexpr uint16_t kFirstHelloSchemes[] = {
    tls::kSigRsaPkcs1Sha256,       tls::kSigRsaPkcs1Sha384,       tls::kSigRsaPkcs1Sha512,
    tls::kSigRsaPssRsaeSha256,     tls::kSigRsaPssRsaeSha384,     tls::kSigRsaPssRsaeSha512,
    tls::kSigRsaPkcs1Sha1,         tls::kSigEcdsaSecp256r1Sha256, tls::kSigEcdsaSecp384r1Sha384,
    tls::kSigEcdsaSecp521r1Sha512, tls::kSigEcdsaSha1,
};
constexpr uint16_t kSecondHelloSchemes[] = {
    tls::kSigRsaPkcs1Sha256,   tls::kSigRsaPkcs1Sha384,   tls::kSigRsaPkcs1Sha512,
    tls::kSigRsaPssRsaeSha256, tls::kSigRsaPssRsaeSha384, tls::kSigRsaPssRsaeSha512,
    tls::kSigEcdsaSecp256r1Sha256, tls::kSigEcdsaSecp384r1Sha384, tls::kSigEcdsaSecp521r1Sha512,
};
constexpr uint16_t kSupportedGroups[] = {tls::kGroupX25519, tls::kGroupSecp256r1, tls::kGroupSecp384r1,
                                         tls::kGroupSecp521r1};

// Extension header and body: `body` writes the data between the two calls.
template <class F>
void extension(ByteBuilder &b, uint16_t type, F body)
{
    b.u16be(type);
    const ByteBuilder::Mark m = b.open(LengthPrefix::U16);
    body();
    b.close(m);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Suite list: the table's rules, under this engine's offered version and switches

TlsSuiteRules TlsProtocol::suiteRules(bool afterHrr, LogBase &log)
{
    // The switches are cleared for good: later options do not set them again.
    applyTlsNoOptions(log.m_options, m_dheAllowed, m_ecdheAllowed, m_gcmAllowed);
    TlsSuiteRules rules;
    rules.reqMajor = m_reqMajorVersion;
    rules.reqMinor = m_reqMinorVersion;
    rules.afterHelloRetry = afterHrr;
    rules.dheAllowed = m_dheAllowed;
    rules.ecdheAllowed = m_ecdheAllowed;
    rules.gcmAllowed = m_gcmAllowed;
    return rules;
}

void TlsProtocol::addSuitesToHello(uint32_t cipher, uint32_t keyLen, const char *name, std::vector<uint32_t> &offered,
                                   LogBase &log)
{
    if (m_clientHello)
        addSuitesToHelloList(cipher, keyLen, name, suiteRules(false, log), offered, m_clientHello->m_cipherSuites,
                             log);
}

// ---------------------------------------------------------------------------------------
// The hello object

bool TlsProtocol::initClientHello(bool afterHrr, _clsTls &settings, SocketParams &params, LogBase &log)
{
    const bool debug = tlsDebug(log);
    LogContextExitor ctx(log, "initClientHello", debug);
    if (m_clientHello)
        m_clientHello->decRefCount();
    m_clientHello = TlsClientHello::createNew();
    if (!m_clientHello)
        return false;
    m_clientHello->m_major = m_reqMajorVersion;
    m_clientHello->m_minor = m_reqMinorVersion;
    if (debug) {
        orvane::StringBuffer v;
        v.appendInt64(m_reqMajorVersion);
        v.appendChar('.');
        v.appendInt64(m_reqMinorVersion);
        log.logDataSb("clientVersion", v);
    }
    if (!createRandom(m_clientHello->m_random, log))
        return false;
    m_clientHello->m_compressionMethods.appendByte(0);

    // A saved session is offered by its id (TLS 1.2 and older resume; TLS 1.3 ignores it).
    auto *saved = static_cast<TlsSessionInfo *>(params.m_tlsSessionToResume);
    if (!afterHrr && params.m_resumeTlsSession && saved && !log.m_options.containsSubstringNoCase("TlsNoReuseSession")) {
        if (saved->containsValidInfo()) {
            if (debug) {
                log.logInfo("Attempting to re-use SSL/TLS session.");
                log.logDataBufferHex("sessionId", saved->m_sessionId);
            }
            m_clientHello->m_sessionId.append(saved->m_sessionId.getData(), saved->m_sessionId.getSize());
        } else {
            params.m_resumeTlsSession = 0;
        }
    }

    const TlsSuiteRules rules = suiteRules(afterHrr, log);
    XString &allowed = settings.m_allowedCiphers;
    allowed.trimWhitespace();
    if (debug) {
        log.logDataUint32("m_reqMajorVersion", m_reqMajorVersion);
        log.logDataUint32("m_reqMinorVersion", m_reqMinorVersion);
        log.logDataX("AllowedCiphers", allowed);
    }
    // An explicit list is upper-cased in the setting itself, as it is read.
    if (!allowed.isEmpty() && !allowed.equalsIgnoreCaseUtf8("all") && !allowed.equalsIgnoreCaseUtf8("best-practices"))
        allowed.toUpperCase();
    std::vector<uint32_t> offered;
    TlsCipherListEffects effects;
    buildClientSuiteList(allowed.getUtf8(), rules, offered, m_clientHello->m_cipherSuites, effects, log);
    // The retry without TLS 1.3 says so, so that a server able to do better refuses it.
    if (m_fallbackRetry)
        m_clientHello->m_cipherSuites.appendUint16BE(tls::kFallbackScsv);
    if (effects.minRsaKeySize)
        settings.m_minAcceptableRsaSize = effects.minRsaKeySize;
    if (effects.requireSecureRenegotiation)
        settings.m_secureRenegotiation = 1;
    return true;
}

// ---------------------------------------------------------------------------------------
// Serialising

bool TlsProtocol::buildClientHelloMessage(bool afterHrr, bool renegotiate, const DataBuffer &savedClientVerify,
                                          const orvane::StringBuffer &serverName, bool ellipticCurves, bool tls13,
                                          DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "TlsClientHello_buildMessage");
    TlsClientHello *h = m_clientHello;
    if (!h) {
        log.logError("No client hello to send!");
        return false;
    }
    const bool firstHello = !afterHrr;
    const bool v12up = h->m_major == tls::kMajorVersion && h->m_minor >= tls::kMinorTls12;
    if (v12up && h->m_sessionId.getSize() == 0 && log.m_options.containsSubstringNoCase("MiddleBoxCompatibilityMode") &&
        !appendRandomBytes(kSessionIdLength, h->m_sessionId)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    if (tlsDebug(log)) {
        log.logDataUint32("majorVersion", h->m_major);
        log.logDataUint32("minorVersion", h->m_minor);
        log.logDataBufferHex("clientRandom", h->m_random);
        log.logDataUint32("szClientRandom", h->m_random.getSize());
        log.logDataUint32("sessionIdSize", h->m_sessionId.getSize());
        log.logDataBool("bIsAfterHelloRetryRequest", afterHrr);
        log.logDataUint32("numCipherSuites", h->m_cipherSuites.getSize() / 2);
        log.logDataUint32("numCompressionMethods", h->m_compressionMethods.getSize());
    }

    // The key shares come first: a failure there leaves nothing half-written.
    DataBuffer keyShare;
    if (tls13) {
        bool x25519 = true, p256 = false, p384 = false, p521 = false;
        if (afterHrr) {
            if (!m_serverHello) {
                log.logError("No previous ServerHello when trying to build 2nd TLS 1.3 ClientHello");
                return false;
            }
            const uint32_t g = m_serverHello->m_keyShareGroup;
            p256 = g == tls::kGroupSecp256r1;
            p384 = g == tls::kGroupSecp384r1;
            p521 = g == tls::kGroupSecp521r1;
            x25519 = !p256 && !p384 && !p521;
        } else if (log.m_options.containsSubstring("Tls13KeyShareSecp256r1")) {
            x25519 = false;
            p256 = true;
        }
        if (!genKeyShares(x25519, p256, p384, p521, keyShare, log))
            return false;
    }

    const uint32_t start = out.getSize();
    ByteBuilder b(out);
    b.u8(tls::kHsClientHello);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    b.u8(static_cast<uint8_t>(h->m_major));
    b.u8(static_cast<uint8_t>(h->m_minor));
    b.bytes(h->m_random.getData(), h->m_random.getSize());
    const ByteBuilder::Mark sid = b.open(LengthPrefix::U8);
    b.bytes(h->m_sessionId.getData(), h->m_sessionId.getSize());
    b.close(sid);
    const ByteBuilder::Mark suites = b.open(LengthPrefix::U16);
    b.bytes(h->m_cipherSuites.getData(), h->m_cipherSuites.getSize());
    b.close(suites);
    const ByteBuilder::Mark comp = b.open(LengthPrefix::U8);
    b.bytes(h->m_compressionMethods.getData(), h->m_compressionMethods.getSize());
    b.close(comp);
    const size_t bodyBeforeExtensions = b.size() - 4;
    const ByteBuilder::Mark exts = b.open(LengthPrefix::U16);
    const size_t extStart = b.size();

    if (tls13) {
        extension(b, tls::kExtSupportedVersions, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U8);
            b.u8(3);
            b.u8(4);
            if (firstHello)
                for (uint8_t minor : {3, 2, 1}) {
                    b.u8(3);
                    b.u8(minor);
                }
            b.close(list);
        });
    }
    if (v12up) {
        extension(b, tls::kExtSignatureAlgorithms, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U16);
            if (firstHello)
                for (uint16_t s : kFirstHelloSchemes)
                    b.u16be(s);
            else
                for (uint16_t s : kSecondHelloSchemes)
                    b.u16be(s);
            b.close(list);
        });
    }
    if (tls13)
        b.bytes(keyShare.getData(), keyShare.getSize());
    if (ellipticCurves) {
        extension(b, tls::kExtSupportedGroups, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U16);
            for (uint16_t g : kSupportedGroups)
                b.u16be(g);
            b.close(list);
        });
    }
    if (serverName.length() && !log.m_options.containsSubstringNoCase("NO_TLS_SNI")) {
        if (tlsDebug(log))
            log.logDataSb("SNI_hostname", serverName);
        extension(b, tls::kExtServerName, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U16);
            b.u8(kHostNameType);
            const ByteBuilder::Mark name = b.open(LengthPrefix::U16);
            b.bytes(serverName.getString(), serverName.length());
            b.close(name);
            b.close(list);
        });
    }
    if (firstHello)
        extension(b, tls::kExtExtendedMasterSecret, [] {});
    if (v12up && log.m_options.containsSubstringNoCase("TlsSessionTicket")) {
        if (tlsDebug(log))
            log.logInfo("Adding zero-length session_ticket...");
        extension(b, tls::kExtSessionTicket, [] {});
    }
    if (firstHello) {
        extension(b, tls::kExtRenegotiationInfo, [&] {
            const ByteBuilder::Mark data = b.open(LengthPrefix::U8);
            if (renegotiate) {
                if (tlsDebug(log))
                    log.logInfo("Adding a non-empty renegotiation_info extension for renegotiate...");
                b.bytes(savedClientVerify.getData(), savedClientVerify.getSize());
            }
            b.close(data);
        });
    }
    if (firstHello && ellipticCurves) {
        extension(b, tls::kExtEcPointFormats, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U8);
            b.u8(kPointFormatUncompressed);
            b.close(list);
        });
    }
    const char *alpn = m_settings ? m_settings->m_tlsSetting3.getUtf8() : "";
    if (alpn && *alpn) {
        if (tlsDebug(log))
            log.logData("ALPN_protocol", alpn);
        extension(b, tls::kExtAlpn, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U16);
            const ByteBuilder::Mark name = b.open(LengthPrefix::U8);
            b.bytes(alpn, std::strlen(alpn));
            b.close(name);
            b.close(list);
        });
    }
    if (firstHello && (!tls13 || log.m_options.containsSubstringNoCase("TLS13_StatusRequestExt"))) {
        extension(b, tls::kExtStatusRequest, [&] {
            b.u8(kStatusTypeOcsp);
            b.u16be(0);  // no responder ids
            b.u16be(0);  // no request extensions
        });
    }
    if (tls13) {
        extension(b, tls::kExtPskKeyExchangeModes, [&] {
            const ByteBuilder::Mark list = b.open(LengthPrefix::U8);
            b.u8(kPskDheKe);
            b.close(list);
        });
    }
    extension(b, tls::kExtRecordSizeLimit, [&] { b.u16be(kRecordSizeLimit); });

    const size_t sum = (b.size() - extStart) + bodyBeforeExtensions + 2;
    if (sum <= kPaddedBodyTarget)
        extension(b, tls::kExtPadding, [&] { b.fill(0, kPaddedBodyTarget - sum); });
    b.close(exts);
    b.close(body);
    if (!b.ok()) {
        out.setSize(start);
        log.logError("ClientHello does not fit its length fields.");
        return false;
    }
    return true;
}

bool TlsProtocol::sendClientHello(bool afterHrr, bool renegotiate, TlsEndpoint &endpoint, uint32_t idleMs,
                                  SocketParams &params, LogBase &log)
{
    if (!m_clientHello) {
        log.logError("No client hello to send!");
        return false;
    }
    DataBuffer msg;
    if (!buildClientHelloMessage(afterHrr, renegotiate, m_savedClientVerifyData, m_serverName, m_ecdheAllowed,
                                 m_tls13Allowed, msg, log)) {
        sendFatalAlert(params, tls::kAlertHandshakeFailure, endpoint, log);
        return false;
    }
    appendTranscript(msg.getData(), msg.getSize());
    if (tlsDebug(log)) {
        log.logDataBufferHex("handshakeHashData_out", msg);
        log.logDataUint32("hashedDataLen", msg.getSize());
        log.logDataHash("handshakeDataSha1", "sha1", "hex", msg.getData(), msg.getSize());
    }
    const uint32_t major = renegotiate ? m_major : tls::kMajorVersion;
    const uint32_t minor = renegotiate ? m_minor : tls::kMinorTls10;
    return sendHandshakeMessages(msg.getData(), msg.getSize(), major, minor, endpoint, idleMs, params, log);
}
