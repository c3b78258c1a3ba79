// The handshake message objects and their wire parsers. Every read goes through a ByteCursor;
// each length-prefixed field is read from its own sub-cursor, so no field can run past its
// parent, and each parser answers one status (logging and alerts are the engine's).
#include "tls/TlsHandshakeMessage.h"

#include <bitset>
#include <cstring>
#include <new>

#include "foundation/ByteBuilder.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsLog.h"
#include "tls/TlsSuiteTable.h"

namespace {

using S = TlsHsStatus;

// The random of a HelloRetryRequest (SHA-256 of "HelloRetryRequest").
constexpr unsigned char kHelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                                 0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                                 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// Last 8 bytes of a server random that announce a downgrade to TLS 1.1 or below.
constexpr unsigned char kDowngradeTls11[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};

constexpr uint32_t kRandomLength = 32;
constexpr uint32_t kMaxSessionId = 32;
constexpr uint8_t kNamedCurveType = 3;
constexpr uint8_t kOcspStatusType = 1;
constexpr uint32_t kHelloFixedPart = 2 + kRandomLength;  // version and random

bool copyTo(DataBuffer &dst, std::span<const unsigned char> s)
{
    dst.clear();
    return dst.append(s.data(), static_cast<uint32_t>(s.size()));
}

bool copyTo(DataBuffer &dst, const ByteCursor &c) { return copyTo(dst, c.rest()); }

// Logs "name" with the text of a 16-bit value in hex.
void logHex16(LogBase &log, const char *name, uint32_t v) { log.logDataHex32(name, v); }

// Whether the DER is a certificate outside its validity period now; one that does not load is
// kept for the validation to refuse.
bool certificateExpired(const ByteCursor &der, LogBase &log)
{
    OrvaneX509 *x = OrvaneX509::createNew();
    if (!x)
        return false;
    LogNull quiet(log);
    const bool expired =
        x->loadX509DerAlt(der.data(), static_cast<uint32_t>(der.remaining()), nullptr, quiet) && x->isExpired(quiet);
    x->decRefCount();
    return expired;
}

template <class T>
T *make()
{
    return new (std::nothrow) T();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Factories

TlsHandshakeMessage *TlsHandshakeMessage::createNew(uint32_t type)
{
    auto *m = new (std::nothrow) TlsHandshakeMessage(type);
    if (m)
        m->incRefCount();
    return m;
}

TlsClientHello::TlsClientHello() : TlsHandshakeMessage(tls::kHsClientHello) {}
TlsServerHello::TlsServerHello() : TlsHandshakeMessage(tls::kHsServerHello) {}
TlsCertificates::TlsCertificates() : TlsHandshakeMessage(tls::kHsCertificate) {}
TlsServerKeyExchange::TlsServerKeyExchange() : TlsHandshakeMessage(tls::kHsServerKeyExchange) {}
TlsCertificateRequest::TlsCertificateRequest() : TlsHandshakeMessage(tls::kHsCertificateRequest) {}
TlsCertificateVerify::TlsCertificateVerify() : TlsHandshakeMessage(tls::kHsCertificateVerify) {}
TlsClientKeyExchange::TlsClientKeyExchange() : TlsHandshakeMessage(tls::kHsClientKeyExchange)
{
    m_exchangeKeys.m_secure = 1;
}
TlsFinished::TlsFinished() : TlsHandshakeMessage(tls::kHsFinished) {}

#define TLS_FACTORY(T)                          \
    T *T::createNew()                           \
    {                                           \
        T *m = new (std::nothrow) T();          \
        if (m)                                  \
            m->incRefCount();                   \
        return m;                               \
    }
TLS_FACTORY(TlsClientHello)
TLS_FACTORY(TlsServerHello)
TLS_FACTORY(TlsCertificates)
TLS_FACTORY(TlsServerKeyExchange)
TLS_FACTORY(TlsCertificateRequest)
TLS_FACTORY(TlsCertificateVerify)
TLS_FACTORY(TlsClientKeyExchange)
TLS_FACTORY(TlsFinished)
#undef TLS_FACTORY

TlsCertificates::~TlsCertificates()
{
    for (DataBuffer *d : m_certs)
        delete d;
}

TlsCertificateRequest::~TlsCertificateRequest()
{
    for (DataBuffer *d : m_caNames)
        delete d;
}

TlsClientKeyExchange::~TlsClientKeyExchange() { m_exchangeKeys.secureClear(); }

TlsFinished::~TlsFinished() { secureWipe(m_verifyData, sizeof m_verifyData); }

bool TlsFinished::setVerifyData(const unsigned char *p, uint32_t n)
{
    if (n > kMaxVerifyData)
        return false;
    secureWipe(m_verifyData, sizeof m_verifyData);
    if (n)
        std::memcpy(m_verifyData, p, n);
    m_verifyDataLen = n;
    return true;
}

const DataBuffer *TlsCertificates::certDerAt(uint32_t i) const { return i < m_certs.size() ? m_certs[i] : nullptr; }

bool TlsCertificates::appendCertDer(const unsigned char *der, uint32_t n)
{
    DataBuffer *d = make<DataBuffer>();
    if (!d)
        return false;
    if (!d->append(der, n)) {
        delete d;
        return false;
    }
    m_certs.push_back(d);
    return true;
}

void TlsCertificates::moveCert(uint32_t from, uint32_t to)
{
    if (from >= m_certs.size())
        return;
    DataBuffer *d = m_certs[from];
    m_certs.erase(m_certs.begin() + from);
    if (to > m_certs.size())
        to = static_cast<uint32_t>(m_certs.size());
    m_certs.insert(m_certs.begin() + to, d);
}

const DataBuffer *TlsCertificateRequest::caNameDerAt(uint32_t i) const
{
    return i < m_caNames.size() ? m_caNames[i] : nullptr;
}

std::string TlsCertificateRequest::caNameTextAt(uint32_t i) const
{
    return i < m_caNameTexts.size() ? m_caNameTexts[i] : std::string();
}

// ---------------------------------------------------------------------------------------
// ClientHello (the server side's reading)

TlsHsStatus TlsClientHello::parse(ByteCursor c, LogBase &log)
{
    if (c.empty())
        return S::ClientHelloEmpty;
    if (c.remaining() < kHelloFixedPart)
        return S::ClientHelloShort1;
    if (c.remaining() == kHelloFixedPart)
        return S::ClientHelloShort2;
    uint8_t major = 0, minor = 0;
    std::span<const unsigned char> random;
    if (!c.u8(major) || !c.u8(minor) || !c.bytes(kRandomLength, random))
        return S::ClientHelloShort1;
    m_major = major;
    m_minor = minor;
    copyTo(m_random, random);

    ByteCursor sid;
    if (!c.prefixed8(sid) || sid.remaining() > kMaxSessionId)
        return S::ClientHelloShort3;
    copyTo(m_sessionId, sid);

    if (c.remaining() < 2)
        return S::ClientHelloShort4;
    ByteCursor suites;
    if (!c.prefixed16(suites) || suites.remaining() % 2 != 0)
        return S::ClientHelloShort5;
    copyTo(m_cipherSuites, suites);
    for (ByteCursor s = suites; !s.empty();) {
        uint16_t id = 0;
        if (!s.u16be(id))
            break;
        if (id == tls::kRenegotiationScsv)
            m_hasRenegotiationScsv = true;
        else if (id == tls::kFallbackScsv)
            m_hasFallbackScsv = true;
    }
    if (tlsDebug(log)) {
        LogContextExitor list(log, "clientHelloCipherSuites");
        for (ByteCursor s = suites; !s.empty();) {
            uint16_t id = 0;
            if (!s.u16be(id))
                break;
            if (id == tls::kRenegotiationScsv)
                log.logData("cipherSuite", "TLS_EMPTY_RENEGOTIATION_INFO_SCSV");
            else if (const TlsCipherSuite *row = findTlsSuiteById(id))
                log.logData("cipherSuite", row->name);
        }
    }
    if (m_hasRenegotiationScsv)
        log.logInfo("Client sent TLS_EMPTY_RENEGOTIATION_INFO_SCSV");

    ByteCursor comp;
    if (!c.prefixed8(comp))
        return S::ClientHelloShort6;
    copyTo(m_compressionMethods, comp);

    if (c.remaining() < 3)
        return S::Ok;
    uint16_t extLen = 0;
    if (!c.u16be(extLen) || extLen > c.remaining())
        return S::ClientHelloExtLenTooLong;
    if (log.m_verbose)
        log.logDataUint32("clientHelloExtensionsLen", extLen);
    if (extLen < 4)
        return S::ClientHelloExtLenTooShort;
    ByteCursor block;
    if (!c.slice(extLen, block))
        return S::ClientHelloExtLenTooLong;
    std::bitset<0x10000> seen;  // one bit per extension type
    while (block.remaining() >= 4) {
        uint16_t type = 0;
        ByteCursor data;
        if (!block.u16be(type) || !block.prefixed16(data))
            return S::ClientHelloExtTooLong;
        // Two extensions of one type leave it open which one counts (RFC 5246 7.4.1.4).
        if (seen.test(type))
            return S::ClientHelloDuplicateExtension;
        seen.set(type);
        m_extensionTypes.push_back(type);
        if (log.m_verbose)
            logTlsHelloExtension(type, static_cast<uint32_t>(data.remaining()), log);
        switch (type) {
        case tls::kExtStatusRequest:
            m_statusRequest = true;
            break;
        case tls::kExtSignatureAlgorithms:
            m_hasSignatureAlgorithms = true;
            break;
        case tls::kExtSupportedVersions: {
            // A one-byte length, then two bytes per version; nothing else.
            ByteCursor list;
            if (!data.prefixed8(list) || !data.empty() || list.empty() || list.remaining() % 2 != 0)
                return S::ClientHelloSupportedVersions;
            m_hasSupportedVersions = true;
            uint16_t v = 0;
            while (list.u16be(v))
                m_supportedVersions.push_back(v);
            break;
        }
        case tls::kExtRenegotiationInfo: {
            m_hasRenegotiationInfo = true;
            ByteCursor conn;
            if (data.empty())
                break;
            if (data.prefixed8(conn) && data.empty())
                copyTo(m_renegotiatedConnection, conn);
            else
                log.logError("Error in renegotiate extension data.");
            break;
        }
        case tls::kExtSupportedGroups: {
            ByteCursor list;
            if (!data.prefixed16(list))
                break;
            m_hasSupportedGroups = true;
            uint16_t g = 0;
            while (list.u16be(g)) {
                m_supportedGroups.push_back(g);
                m_supportsSecp256r1 |= g == tls::kGroupSecp256r1;
                m_supportsSecp384r1 |= g == tls::kGroupSecp384r1;
                m_supportsSecp521r1 |= g == tls::kGroupSecp521r1;
                m_supportsSecp256k1 |= g == tls::kGroupSecp256k1;
            }
            break;
        }
        default:
            break;
        }
    }
    return S::Ok;
}

// ---------------------------------------------------------------------------------------
// ServerHello

namespace {

// The key_share of a ServerHello: a group, then (outside a HelloRetryRequest) the key.
TlsHsStatus parseServerKeyShare(TlsServerHello &sh, ByteCursor data, LogBase &log)
{
    LogContextExitor ctx(log, "processKeyShareExtension");
    uint16_t group = 0;
    if (!data.u16be(group))
        return S::KeyShareMalformed;
    if (log.m_verbose)
        logHex16(log, "keyShareGroup", group);
    if (group != tls::kGroupX25519 && group != tls::kGroupSecp256r1 && group != tls::kGroupSecp384r1 &&
        group != tls::kGroupSecp521r1) {
        log.logError("Unexpected key_share group");
        logHex16(log, "serverRequestedKeyShareGroup", group);
        return S::KeyShareInvalid;
    }
    if (tlsDebug(log)) {
        const char *name = group == tls::kGroupX25519     ? "x25519"
                           : group == tls::kGroupSecp256r1 ? "sec256r1"
                           : group == tls::kGroupSecp384r1 ? "sec384r1"
                                                           : "sec521r1";
        log.logData("serverRequestedKeyShareGroup", name);
    }
    sh.m_keyShareGroup = group;
    sh.m_keyShareData.clear();
    sh.m_hasKeyShare = true;
    if (sh.m_isHelloRetryRequest)
        return data.empty() ? S::Ok : S::KeyShareMalformed;
    if (data.remaining() < 2) {
        log.logError("key_share extension remaining msgLen too small.");
        return S::KeyShareMalformed;
    }
    ByteCursor key;
    if (!data.prefixed16(key) || !data.empty())
        return S::KeyShareMalformed;
    return copyTo(sh.m_keyShareData, key) ? S::Ok : S::NoMemory;
}

}  // namespace

TlsHsStatus TlsServerHello::parse(ByteCursor c, const TlsParseContext &ctx, LogBase &log)
{
    if (c.empty())
        return S::ServerHelloEmpty;
    if (c.remaining() < kHelloFixedPart)
        return S::ServerHelloShort1;
    const bool exactlyFixed = c.remaining() == kHelloFixedPart;
    uint8_t major = 0, minor = 0;
    std::span<const unsigned char> random;
    if (!c.u8(major) || !c.u8(minor) || !c.bytes(kRandomLength, random))
        return S::ServerHelloShort1;
    m_major = major;
    m_minor = minor;
    copyTo(m_random, random);
    if (tlsDebug(log))
        log.logHex("serverRandom", random.data(), kRandomLength);
    if (ctx.tls13Allowed && random[0] == kHelloRetryRandom[0] && random[1] == kHelloRetryRandom[1] &&
        std::memcmp(random.data(), kHelloRetryRandom, kRandomLength) == 0) {
        m_isHelloRetryRequest = true;
        if (tlsDebug(log))
            log.logInfo("Received a HelloRetryRequest...");
    }
    if (std::memcmp(random.data() + 24, kDowngradeTls11, sizeof kDowngradeTls11) == 0)
        log.logInfo("TLS 1.3 server is negotiating TLS 1.1 or below...");
    if (exactlyFixed)
        return S::ServerHelloShort2;

    uint8_t sidLen = 0;
    if (!c.peek(sidLen))
        return S::ServerHelloShort2;
    if (tlsDebug(log))
        log.logDataUint32("SessionIdLen", sidLen);
    ByteCursor sid;
    if (!c.prefixed8(sid))
        return S::ServerHelloShort3;
    if (sid.remaining() > kMaxSessionId)
        return S::ServerHelloSessionIdTooLong;
    copyTo(m_sessionId, sid);

    uint16_t suite = 0;
    uint8_t compression = 0;
    if (c.remaining() < 3 || !c.u16be(suite) || !c.u8(compression))
        return S::ServerHelloShort4;
    m_cipherSuite = suite;
    m_compression = compression;

    if (c.empty())
        return S::Ok;
    if (c.remaining() < 3)
        return S::ServerHelloTooLong;
    uint16_t extLen = 0;
    if (!c.u16be(extLen))
        return S::ServerHelloTooLong;
    if (tlsDebug(log))
        log.logDataUint32("serverHelloExtensionsLen", extLen);
    ByteCursor block;
    if (!c.slice(extLen, block))
        return S::ServerHelloExtLenTooLong;
    if (extLen < 4)
        return S::ServerHelloExtLenTooShort;
    while (block.remaining() >= 4) {
        uint16_t type = 0;
        ByteCursor data;
        if (!block.u16be(type) || !block.prefixed16(data))
            return S::ServerHelloExtTooLong;
        if (tlsDebug(log))
            logTlsHelloExtension(type, static_cast<uint32_t>(data.remaining()), log);
        switch (type) {
        case tls::kExtStatusRequest:
            m_statusRequest = true;
            break;
        case tls::kExtSignatureAlgorithms:
            m_signatureAlgorithms = true;
            break;
        case tls::kExtExtendedMasterSecret:
            m_extendedMasterSecret = true;
            break;
        case tls::kExtSupportedVersions: {
            LogContextExitor sv(log, "processSupportedVersionsExtension");
            uint8_t vMajor = 0, vMinor = 0;
            if (data.empty())
                break;
            if (!data.u8(vMajor) || !data.u8(vMinor))
                return S::ServerHelloSupportedVersions;
            m_major = vMajor;
            m_minor = vMinor;
            m_hasSupportedVersions = true;
            break;
        }
        case tls::kExtKeyShare:
            if (const TlsHsStatus st = parseServerKeyShare(*this, data, log); st != S::Ok)
                return st;
            break;
        case tls::kExtRenegotiationInfo: {
            m_renegotiationInfo = true;
            ByteCursor conn;
            if (data.prefixed8(conn) && data.empty())
                copyTo(m_renegotiatedConnection, conn);
            else
                log.logError("Error in renegotiate extension data.");
            break;
        }
        default:
            break;
        }
    }
    // Bytes the extension walk did not take, inside the block or after it.
    if (!block.empty() || !c.empty())
        return S::ServerHelloTooLong;
    return S::Ok;
}

bool TlsServerHello::build(DataBuffer &out, const DataBuffer *extensions) const
{
    ByteBuilder b(out);
    b.u8(tls::kHsServerHello);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    b.u8(static_cast<uint8_t>(m_major));
    b.u8(static_cast<uint8_t>(m_minor));
    b.bytes(m_random.getData(), m_random.getSize());
    b.u8(0);
    b.u16be(static_cast<uint16_t>(m_cipherSuite));
    b.u8(0);
    if (extensions) {
        const ByteBuilder::Mark ext = b.open(LengthPrefix::U16);
        b.bytes(extensions->getData(), extensions->getSize());
        b.close(ext);
    }
    b.close(body);
    return b.ok() && m_random.getSize() == kRandomLength;
}

// ---------------------------------------------------------------------------------------
// Certificate

TlsHsStatus TlsCertificates::parse(ByteCursor c, const TlsParseContext &ctx, LogBase &log)
{
    const bool tls13 = ctx.minor >= tls::kMinorTls13;
    if (c.remaining() < (tls13 ? 4u : 3u))
        return S::CertificateEmpty;
    if (tls13) {
        uint8_t ctxLen = 0;
        if (!c.peek(ctxLen))
            return S::CertificateContext;
        if (tlsDebug(log))
            log.logDataUint32("requestContextLen", ctxLen);
        ByteCursor context;
        if (!c.prefixed8(context))
            return S::CertificateContext;
        copyTo(m_requestContext, context);
    }
    uint32_t total = 0;
    if (!c.u24be(total) || total != c.remaining()) {
        log.logDataUint32("totalLen", total);
        log.logDataUint32("msgLen", static_cast<uint32_t>(c.remaining()));
        return S::CertificateTotalLen;
    }
    uint32_t entries = 0;
    while (!c.empty()) {
        if (c.remaining() < 3)
            return S::CertificateShort1;
        ByteCursor der;
        if (!c.prefixed24(der))
            return S::CertificateShort2;
        if (der.empty())
            return S::CertificateEmptyDer;
        // Bounded before any signature is checked and before a certificate past the limit is
        // read: no longer list makes a chain.
        if (++entries > kMaxChainLength) {
            log.logDataUint32("maxCertificates", kMaxChainLength);
            return S::CertificateListTooLong;
        }
        // The sender's own certificate always stays, expired or not: its validity is checked
        // with the chain. An expired issuer is dropped so that a current one the local system
        // holds can take its place.
        const bool keep = entries == 1 || !certificateExpired(der, log);
        if (!keep) {
            log.logInfo("This root or intermediate root certificate is expired...");
            log.logInfo("It may be that a newer (non-expired) certificate is already installed on the local system.");
            log.logInfo("Orvane will try to find and use it.");
        }
        if (keep && !appendCertDer(der.data(), static_cast<uint32_t>(der.remaining())))
            return S::NoMemory;
        if (tls13) {
            uint16_t extLen = 0;
            if (!c.u16be(extLen))
                return S::CertificateShort3;
            if (tlsDebug(log))
                log.logDataUint32("certExtensionsLen", extLen);
            if (!c.skip(extLen))
                return S::CertificateShort4;
        }
    }
    if (tlsDebug(log))
        log.logDataUint32("numCertificates", numCerts());
    if (numCerts() == 0)
        log.logInfo("Warning, no certificates were received!");
    return S::Ok;
}

// ---------------------------------------------------------------------------------------
// ServerKeyExchange

TlsHsStatus TlsServerKeyExchange::parse(ByteCursor c, const TlsParseContext &ctx, LogBase &log)
{
    if (c.remaining() <= 2)
        return S::SkeInvalid;
    switch (ctx.keyExchange) {
    case tls::kKxEcdheRsa:
    case tls::kKxEcdheEcdsa:
        return parseEcdhe(c, ctx, log);
    case tls::kKxDheRsa:
    case tls::kKxDheDss:
        return parseDhe(c, ctx, log);
    default:
        return S::SkeUnexpected;
    }
}

TlsHsStatus TlsServerKeyExchange::parseDhe(ByteCursor &c, const TlsParseContext &ctx, LogBase &log)
{
    const unsigned char *start = c.data();
    struct Item {
        DataBuffer *dst;
        const char *lenName;
        const char *name;
    } items[] = {{&m_dhP, "dh_p_len", "dh_p"}, {&m_dhG, "dh_g_len", "dh_g"}, {&m_dhYs, "dh_Ys_len", "dh_Ys"}};
    for (const Item &it : items) {
        ByteCursor v;
        if (!c.prefixed16(v))
            return S::SkeTooShort;
        copyTo(*it.dst, v);
        if (tlsDebug(log)) {
            log.logDataUint32(it.lenName, static_cast<uint32_t>(v.remaining()));
            log.logHex(it.name, v.data(), static_cast<uint32_t>(v.remaining()));
        }
    }
    m_params.clear();
    m_params.append(start, static_cast<uint32_t>(c.data() - start));
    return parseSignature(c, ctx, false, log);
}

TlsHsStatus TlsServerKeyExchange::parseEcdhe(ByteCursor &c, const TlsParseContext &ctx, LogBase &log)
{
    LogContextExitor lc(log, "processEcDheKx");
    if (c.empty())
        return S::SkeEcdheEmpty;
    const unsigned char *start = c.data();
    uint8_t curveType = 0;
    if (!c.u8(curveType))
        return S::SkeTooShort;
    if (tlsDebug(log))
        log.logDataUint32("curveType", curveType);
    if (curveType != kNamedCurveType)
        return S::SkeCurveType;
    uint16_t curve = 0;
    if (!c.u16be(curve))
        return S::SkeTooShort;
    if (log.m_verbose) {
        const char *name = curve == tls::kGroupSecp256r1   ? "secp256r1"
                           : curve == tls::kGroupSecp384r1 ? "secp384r1"
                           : curve == tls::kGroupSecp521r1 ? "secp521r1"
                           : curve == tls::kGroupX25519    ? "x25519"
                                                           : nullptr;
        if (name)
            log.logData("namedCurve", name);
        else
            log.logDataUint32("namedCurve", curve);
    }
    if (curve != tls::kGroupSecp256r1 && curve != tls::kGroupSecp384r1 && curve != tls::kGroupSecp521r1 &&
        curve != tls::kGroupX25519)
        return S::SkeNamedCurve;
    m_namedCurve = curve;
    ByteCursor point;
    if (!c.prefixed8(point))
        return S::SkeTooShort;
    if (tlsDebug(log))
        log.logDataUint32("ecPointLen", static_cast<uint32_t>(point.remaining()));
    m_ecPointLength = static_cast<uint32_t>(point.remaining());
    if (!point.copy(m_ecPoint, m_ecPointLength))
        return S::SkeTooShort;
    m_params.clear();
    m_params.append(start, static_cast<uint32_t>(c.data() - start));
    m_isEcdhe = true;
    return parseSignature(c, ctx, true, log);
}

TlsHsStatus TlsServerKeyExchange::parseSignature(ByteCursor &c, const TlsParseContext &ctx, bool ecdhe, LogBase &log)
{
    if (ctx.minor == tls::kMinorTls12) {
        uint8_t hash = 0, sig = 0;
        if (!c.u8(hash) || !c.u8(sig))
            return S::SkeTooShort;
        m_hashAlg = hash;
        m_signAlg = sig;
        if (tlsDebug(log)) {
            log.logDataUint32("selectHashAlg", hash);
            log.logDataUint32("selectSignAlg", sig);
        }
        // The client's hello offers no MD5 scheme, so none may sign the parameters.
        if (hash == tls::kHashByteMd5)
            return S::SkeSignatureScheme;
    }
    uint16_t sigLen = 0;
    if (!c.u16be(sigLen))
        return S::SkeTooShort;
    if (sigLen != c.remaining()) {
        log.logDataUint32("msgLen", static_cast<uint32_t>(c.remaining()));
        if (ecdhe) {
            log.logDataUint32("sigLen", sigLen);
            return S::SkeEcdheSignatureLength;
        }
        return S::SkeSignatureLength;
    }
    copyTo(m_signature, c);
    return S::Ok;
}

// ---------------------------------------------------------------------------------------
// CertificateRequest

namespace {

const char *certTypeName(uint32_t t)
{
    switch (t) {
    case 1: return "RSA Sign";
    case 2: return "DSS Sign";
    case 3: return "RSA Fixed DH";
    case 4: return "DSS Fixed DH";
    case 64: return "ECDSA Sign";
    default: return nullptr;
    }
}

void appendAlgName(orvane::StringBuffer &out, uint32_t v, const char *const *names, uint32_t count)
{
    if (v < count)
        out.append(names[v]);
    else
        out.appendInt64(v);
}

void jsonIndexed(LogBase &log, orvane::StringBuffer *path, const char *name, uint32_t i, const char *value)
{
    if (!path)
        return;
    orvane::StringBuffer key;
    key.append(name);
    key.appendChar('[');
    key.appendInt64(i);
    key.appendChar(']');
    log.lastJsonStr(*path, key.getString(), value);
}

}  // namespace

TlsHsStatus TlsCertificateRequest::parseCaNames(ByteCursor c, const TlsParseContext &ctx, LogBase &log)
{
    LogContextExitor lc(log, "processCaDistinguishedNamesExtension");
    if (c.remaining() < 2) {
        m_tooShortLoc = 2;
        return S::CertRequestTooShort;
    }
    uint16_t total = 0;
    if (!c.u16be(total) || total != c.remaining()) {
        log.logDataUint32("totalLen", total);
        log.logDataUint32("msgLen", static_cast<uint32_t>(c.remaining()));
        m_tooShortLoc = 3;
        return S::CertRequestTooShort;
    }
    while (!c.empty()) {
        if (c.remaining() < 2) {
            m_tooShortLoc = 4;
            return S::CertRequestTooShort;
        }
        ByteCursor der;
        if (!c.prefixed16(der)) {
            m_tooShortLoc = 5;
            return S::CertRequestTooShort;
        }
        // Each entry must be one Name; its text is what the request offers to the application.
        // (The status line reports a bad Name; the loader and renderer stay quiet.)
        LogNull quiet(log);
        DistinguishedName dn;
        if (!dn.loadDnDer(der.rest().data(), static_cast<uint32_t>(der.remaining()), quiet))
            return S::CertRequestInvalidDn;
        XString text;
        dn.toDnString(text, quiet);
        DataBuffer *d = make<DataBuffer>();
        if (!d || !copyTo(*d, der)) {
            delete d;
            return S::NoMemory;
        }
        m_caNames.push_back(d);
        m_caNameTexts.emplace_back(text.getUtf8());
        jsonIndexed(log, ctx.jsonPath, "acceptableCertAuthDNs", static_cast<uint32_t>(m_caNameTexts.size() - 1),
                    text.getUtf8());
    }
    return S::Ok;
}

TlsHsStatus TlsCertificateRequest::parse(ByteCursor c, const TlsParseContext &ctx, LogBase &log)
{
    if (c.remaining() <= 2)
        return S::CertRequestInvalid;
    auto tooShort = [this](uint32_t loc) {
        m_tooShortLoc = loc;
        return S::CertRequestTooShort;
    };
    if (ctx.minor >= tls::kMinorTls13) {
        ByteCursor context;
        if (!c.prefixed8(context))
            return tooShort(111);
        m_contextLength = static_cast<uint32_t>(context.remaining());
        if (!context.copy(m_context, m_contextLength))
            return tooShort(111);
        ByteCursor block;
        if (!c.prefixed16(block))
            return tooShort(112);
        copyTo(m_extensions, block);
        if (block.remaining() > 2) {
            if (block.remaining() < 4)
                return S::CertRequestExtLenTooShort;
            while (block.remaining() >= 4) {
                uint16_t type = 0;
                ByteCursor data;
                if (!block.u16be(type) || !block.prefixed16(data))
                    return S::CertRequestExtTooLong;
                // The request stands whatever the CA list gives.
                if (type == tls::kExtCertificateAuthorities && parseCaNames(data, ctx, log) == S::NoMemory)
                    return S::NoMemory;
            }
        }
        return S::Ok;
    }

    uint8_t count = 0;
    if (!c.u8(count))
        return tooShort(1);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t t = 0;
        if (!c.u8(t))
            return tooShort(1);
        if (i < kMaxCertTypes)
            m_certTypes[m_numCertTypes++] = t;
        if (const char *name = certTypeName(t)) {
            jsonIndexed(log, ctx.jsonPath, "allowedCertTypes", i, name);
        } else {
            orvane::StringBuffer num;
            num.appendInt64(t);
            jsonIndexed(log, ctx.jsonPath, "allowedCertTypes", i, num.getString());
        }
    }
    if (c.empty())
        return tooShort(1);
    if (c.remaining() < 2)
        return tooShort(22);
    if (ctx.minor == tls::kMinorTls12) {
        uint16_t listLen = 0;
        ByteCursor list;
        if (!c.u16be(listLen) || listLen >= c.remaining() || listLen % 2 != 0 || !c.slice(listLen, list))
            return tooShort(23);
        static const char *const kSigNames[] = {"anonymous", "rsa", "dsa", "ecdsa"};
        static const char *const kHashNames[] = {"none", "md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
        for (uint32_t i = 0; !list.empty(); ++i) {
            uint8_t hash = 0, sig = 0;
            if (!list.u8(hash) || !list.u8(sig))
                return tooShort(23);
            if (m_numSigAlgs < kMaxSigAlgs) {
                m_hashAlgs[m_numSigAlgs] = hash;
                m_sigAlgs[m_numSigAlgs] = sig;
                ++m_numSigAlgs;
            }
            if (ctx.jsonPath) {
                orvane::StringBuffer v;
                appendAlgName(v, sig, kSigNames, 4);
                v.appendChar(',');
                appendAlgName(v, hash, kHashNames, 7);
                jsonIndexed(log, ctx.jsonPath, "serverSupportedSigAlgs", i, v.getString());
            }
        }
    }
    return parseCaNames(c, ctx, log);
}

// ---------------------------------------------------------------------------------------
// CertificateVerify, ClientKeyExchange, Finished

TlsHsStatus TlsCertificateVerify::parse(ByteCursor c, const TlsParseContext &ctx, LogBase &)
{
    if (c.empty())
        return S::CertVerifyEmpty;
    if (ctx.minor == tls::kMinorTls12 || ctx.minor == tls::kMinorTls13) {
        uint8_t hash = 0, sig = 0;
        uint16_t len = 0;
        if (c.remaining() < 4 || !c.u8(hash) || !c.u8(sig) || !c.u16be(len))
            return S::CertVerifyShort;
        if (len != c.remaining())
            return S::CertVerifySignatureLength;
        m_hashAlg = hash;
        m_sigAlg = sig;
        m_signatureScheme = static_cast<uint32_t>(hash) << 8 | sig;
    } else {
        uint16_t len = 0;
        if (!c.u16be(len) || len != c.remaining())
            return S::CertVerifySignatureLengthOld;
    }
    copyTo(m_signature, c);
    return S::Ok;
}

TlsHsStatus TlsClientKeyExchange::parse(ByteCursor c, const TlsParseContext &ctx, LogBase &log)
{
    if (ctx.minor == tls::kMinorSsl30) {
        LogContextExitor lc(log, "processClientKeyExchangeSsl3");
        copyTo(m_exchangeKeys, c);
        return S::Ok;
    }
    LogContextExitor lc(log, "processClientKeyExchange");
    if (c.remaining() < 2)
        return S::ClientKeyExchangeShort;
    const bool ecdhe = ctx.keyExchange == tls::kKxEcdheRsa || ctx.keyExchange == tls::kKxEcdheEcdsa;
    ByteCursor keys;
    // The prefix must cover exactly the rest of the body: a peer that sends more or less
    // is refused, as other implementations do.
    if (!(ecdhe ? c.prefixed8(keys) : c.prefixed16(keys)) || !c.empty())
        return S::ClientKeyExchangeLength;
    copyTo(m_exchangeKeys, keys);
    return S::Ok;
}

TlsHsStatus TlsFinished::parse(ByteCursor c, LogBase &log)
{
    if (c.remaining() > kMaxVerifyData) {
        log.logDataUint32("msgLen", static_cast<uint32_t>(c.remaining()));
        return S::FinishedTooLong;
    }
    if (c.empty())
        return S::FinishedEmpty;
    setVerifyData(c.data(), static_cast<uint32_t>(c.remaining()));
    return S::Ok;
}

// ---------------------------------------------------------------------------------------
// Messages that are checked and dropped

TlsHsStatus checkNewSessionTicket(ByteCursor c)
{
    uint16_t n = 0;
    if (!c.u16be(n))
        return S::NewSessionTicketInvalid;
    return c.remaining() >= n ? S::Ok : S::NewSessionTicketIncomplete;
}

TlsHsStatus checkEncryptedExtensions(ByteCursor c)
{
    uint16_t n = 0;
    if (!c.u16be(n))
        return S::EncryptedExtensionsInvalid;
    return c.remaining() >= n ? S::Ok : S::EncryptedExtensionsIncomplete;
}

TlsHsStatus checkCertificateStatus(ByteCursor c, uint32_t &statusType)
{
    statusType = 0;
    uint8_t t = 0;
    if (c.remaining() <= 2 || !c.u8(t))
        return S::CertificateStatusInvalid;
    statusType = t;
    return t == kOcspStatusType ? S::Ok : S::CertificateStatusType;
}

// ---------------------------------------------------------------------------------------
// Names

const char *tlsHandshakeTypeName(uint32_t type)
{
    switch (type) {
    case tls::kHsHelloRequest: return "HelloRequest";
    case tls::kHsClientHello: return "ClientHello";
    case tls::kHsServerHello: return "ServerHello";
    case tls::kHsHelloVerifyRequest: return "HelloVerifyRequest";
    case tls::kHsNewSessionTicket: return "NewSessionTicket";
    case tls::kHsEndOfEarlyData: return "EndOfEarlyData";
    case tls::kHsEncryptedExtensions: return "EncryptedExtensions";
    case tls::kHsCertificate: return "Certificate";
    case tls::kHsServerKeyExchange: return "ServerKeyExchange";
    case tls::kHsCertificateRequest: return "CertificateRequest";
    case tls::kHsServerHelloDone: return "ServerHelloDone";
    case tls::kHsCertificateVerify: return "CertificateVerify";
    case tls::kHsClientKeyExchange: return "ClientKeyExchange";
    case tls::kHsFinished: return "Finished";
    case tls::kHsCertificateUrl: return "CertificateUrl";
    case tls::kHsCertificateStatus: return "CertificateStatus";
    default: return nullptr;
    }
}

const char *tlsExtensionName(uint32_t type)
{
    switch (type) {
    case tls::kExtServerName: return "server_name";
    case tls::kExtStatusRequest: return "status_request";
    case tls::kExtSupportedGroups: return "elliptic_curves";
    case tls::kExtEcPointFormats: return "ec_point_formats";
    case tls::kExtSignatureAlgorithms: return "signature_algorithms";
    case tls::kExtPadding: return "padding";
    case tls::kExtExtendedMasterSecret: return "extended_master_secret";
    case tls::kExtRecordSizeLimit: return "record_size_limit";
    case tls::kExtSessionTicket: return "SessionTicket";
    case tls::kExtSupportedVersions: return "supported_versions";
    case tls::kExtPskKeyExchangeModes: return "psk_key_exchange_modes";
    case tls::kExtKeyShare: return "key_share";
    case tls::kExtNextProtocolNegotiation: return "next_protocol_negotiation";
    case tls::kExtRenegotiationInfo: return "renegotiation_info";
    default: return nullptr;
    }
}

void logTlsHelloExtension(uint32_t type, uint32_t len, LogBase &log)
{
    if (const char *name = tlsExtensionName(type))
        log.logData("HelloExtension", name);
    else
        log.logDataUint32("HelloExtension", type);
    log.logDataUint32("HelloExtensionLen", len);
}
