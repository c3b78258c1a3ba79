// The client's ClientHello: version, random, session id, the suite list chosen from the suite
// table under the AllowedCiphers setting and the option words, and the extension block in a
// fixed order, padded so that a short hello becomes a 512-byte message.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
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
    tls::kSigEcdsaSecp521r1Sha512, tls::kSigEcdsaSha1,            tls::kSigRsaPkcs1Md5,
};
constexpr uint16_t kSecondHelloSchemes[] = {
    tls::kSigRsaPkcs1Sha256,   tls::kSigRsaPkcs1Sha384,   tls::kSigRsaPkcs1Sha512,
    tls::kSigRsaPssRsaeSha256, tls::kSigRsaPssRsaeSha384, tls::kSigRsaPssRsaeSha512,
    tls::kSigEcdsaSecp256r1Sha256, tls::kSigEcdsaSecp384r1Sha384, tls::kSigEcdsaSecp521r1Sha512,
};
constexpr uint16_t kSupportedGroups[] = {tls::kGroupX25519, tls::kGroupSecp256r1, tls::kGroupSecp384r1,
                                         tls::kGroupSecp521r1};

bool isWeakCipher(uint32_t cipher)
{
    return cipher == tls::kCipherDes || cipher == tls::kCipherRc2 || cipher == tls::kCipherRc4 ||
           cipher == tls::kCipherTripleDes;
}

bool alreadyOffered(const std::vector<uint32_t> &offered, uint32_t id)
{
    return std::find(offered.begin(), offered.end(), id) != offered.end();
}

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
// Suite list

void TlsProtocol::applySuiteSwitches(LogBase &log)
{
    // Case-sensitive, and never set again for the engine's life.
    const orvane::StringBuffer &o = log.m_options;
    if (!o.containsSubstring("TLS_NO_"))
        return;
    if (o.containsSubstring("TLS_NO_GCM"))
        m_gcmAllowed = false;
    if (o.containsSubstring("TLS_NO_DHE"))
        m_dheAllowed = false;
    if (o.containsSubstring("TLS_NO_ECDHE"))
        m_ecdheAllowed = false;
}

bool TlsProtocol::suiteSwitchesAllow(const TlsCipherSuite &s) const
{
    if (isGcmSuite(s) && !(m_reqMajorVersion > 2 && m_reqMinorVersion > 2))
        return false;
    if (isDheSuite(s) && !m_dheAllowed)
        return false;
    if (isEcdheSuite(s) && !m_ecdheAllowed)
        return false;
    return !(isGcmSuite(s) && !m_gcmAllowed);
}

void TlsProtocol::addSuitesToHello(uint32_t cipher, uint32_t keyLen, const char *name, std::vector<uint32_t> &offered,
                                   LogBase &log)
{
    applySuiteSwitches(log);
    uint32_t count = 0;
    const TlsCipherSuite *table = tlsSuiteTable(count);
    for (uint32_t i = 0; i < count && table[i].id != 0; ++i) {
        const TlsCipherSuite &s = table[i];
        const bool match = name ? std::strcmp(s.name, name) == 0 : (s.cipher == cipher && s.keyLen == keyLen);
        if (!match || !suiteSwitchesAllow(s) || alreadyOffered(offered, s.id))
            continue;
        offered.push_back(s.id);
        m_clientHello->m_cipherSuites.appendUint16BE(static_cast<uint16_t>(s.id));
        if (tlsDebug(log))
            log.logData("cipherSuite", s.name);
    }
}

void TlsProtocol::buildDefaultSuiteList(bool afterHrr, bool bestPractices, LogBase &log)
{
    const bool debug = tlsDebug(log);
    uint32_t count = 0;
    const TlsCipherSuite *table = tlsSuiteTable(count);
    for (uint32_t i = 0; i < count && table[i].id != 0; ++i) {
        const TlsCipherSuite &s = table[i];
        const char *skip = nullptr;
        if (isGcmSuite(s) && !(m_reqMajorVersion > 2 && m_reqMinorVersion > 2))
            skip = "skip_requiresTls12";
        else if (isDheSuite(s) && !m_dheAllowed)
            skip = "skip_requiresDHE";
        else if (isEcdheSuite(s) && !m_ecdheAllowed)
            skip = "skip_requiresECDHE";
        else if (isGcmSuite(s) && !m_gcmAllowed)
            skip = "skip_requiresGCM";
        if (skip) {
            if (debug)
                log.logData(skip, s.name);
            continue;
        }
        const bool modeOk = !afterHrr || s.mode != tls::kModeCbc;
        const bool cipherOk = (!bestPractices && !afterHrr) || !isWeakCipher(s.cipher);
        if (!modeOk || !cipherOk)
            continue;
        m_clientHello->m_cipherSuites.appendUint16BE(static_cast<uint16_t>(s.id));
        if (debug)
            log.logData("cipherSuite", s.name);
    }
}

void TlsProtocol::buildExplicitSuiteList(bool afterHrr, _clsTls &settings, LogBase &log)
{
    XString &text = settings.m_allowedCiphers;
    if (log.m_verbose)
        log.logDataX("allowedTlsCiphers", text);
    text.toUpperCase();
    ExtPtrArraySb items;
    items.m_ownsObjects = true;
    text.getUtf8Sb().split(items, ',', false, false);
    std::vector<uint32_t> offered;
    uint32_t minRsa = 0;
    for (int i = 0; i < items.getSize(); ++i) {
        orvane::StringBuffer *item = items.sbAt(i);
        if (!item)
            continue;
        item->trimWhitespace();
        const char *w = item->getString();
        const std::string_view v(w);
        if (v.starts_with("TLS_")) {
            addSuitesToHello(0, 0, w, offered, log);
        } else if (v == "RC4" || v == "ARC4" || v == "ARCFOUR") {
            if (!afterHrr)
                addSuitesToHello(tls::kCipherRc4, 16, nullptr, offered, log);
        } else if (v == "3DES-CBC" || v == "3DES") {
            if (!afterHrr)
                addSuitesToHello(tls::kCipherTripleDes, 24, nullptr, offered, log);
        } else if (v == "AES128-CBC" || v == "AES128") {
            addSuitesToHello(tls::kCipherAes, 16, nullptr, offered, log);
        } else if (v == "AES256-CBC" || v == "AES256") {
            addSuitesToHello(tls::kCipherAes, 32, nullptr, offered, log);
        } else if (v == "AES") {
            addSuitesToHello(tls::kCipherAes, 32, nullptr, offered, log);
            addSuitesToHello(tls::kCipherAes, 16, nullptr, offered, log);
        } else if (v == "GCM") {
            addGcmSuites(offered, log);
        } else if (v == "RSA512" || v == "RSA1024" || v == "RSA2048") {
            const uint32_t bits = v == "RSA512" ? 512 : v == "RSA1024" ? 1024 : 2048;
            minRsa = minRsa == 0 ? bits : std::min(minRsa, bits);
        } else if (v == "SECURE-RENEGOTIATION") {
            settings.m_secureRenegotiation = 1;
        } else {
            log.logData("unrecognizedAllowedCipher", w);
        }
    }
    // When several sizes are named, the smallest one wins.
    if (minRsa)
        settings.m_minAcceptableRsaSize = minRsa;
}

void TlsProtocol::addGcmSuites(std::vector<uint32_t> &offered, LogBase &log)
{
    applySuiteSwitches(log);
    uint32_t count = 0;
    const TlsCipherSuite *table = tlsSuiteTable(count);
    for (uint32_t i = 0; i < count && table[i].id != 0; ++i) {
        const TlsCipherSuite &s = table[i];
        if (!isGcmSuite(s) || !suiteSwitchesAllow(s) || alreadyOffered(offered, s.id))
            continue;
        offered.push_back(s.id);
        m_clientHello->m_cipherSuites.appendUint16BE(static_cast<uint16_t>(s.id));
        if (tlsDebug(log))
            log.logData("cipherSuite", s.name);
    }
}

// ---------------------------------------------------------------------------------------
// The hello object

bool TlsProtocol::initClientHello(bool afterHrr, _clsTls &settings, SocketParams &, LogBase &log)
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

    applySuiteSwitches(log);
    XString &allowed = settings.m_allowedCiphers;
    allowed.trimWhitespace();
    if (debug) {
        log.logDataUint32("m_reqMajorVersion", m_reqMajorVersion);
        log.logDataUint32("m_reqMinorVersion", m_reqMinorVersion);
        log.logDataX("AllowedCiphers", allowed);
    }
    const bool bestPractices = allowed.equalsIgnoreCaseUtf8("best-practices");
    if (allowed.isEmpty() || bestPractices || allowed.equalsIgnoreCaseUtf8("all")) {
        if (bestPractices) {
            if (debug)
                log.logInfo("Using best-practices for TLS cipher suites.");
            settings.m_minAcceptableRsaSize = 1024;
            settings.m_secureRenegotiation = 1;
        } else if (debug) {
            log.logInfo("Allowing all default SSL/TLS cipher suites.");
        }
        buildDefaultSuiteList(afterHrr, bestPractices, log);
    } else {
        buildExplicitSuiteList(afterHrr, settings, log);
    }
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
