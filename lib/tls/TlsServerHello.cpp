// The server's answer to a ClientHello: the protocol version, the cipher suite and compression
// in the server's own preference order (the suite table or the "AllowedCiphers" list), and the
// ServerHello bytes. The server chain installed here decides which key exchanges can work.
#include <cstring>

#include "foundation/ByteBuilder.h"
#include "foundation/LogBase.h"
#include "foundation/_ovStringTable.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "pk/EccKey.h"
#include "pki/CertChain.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSuites.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

// Key container codes of the server certificate's key, as the suite filter reads them.
enum PublicKeyCode : int { kPkRsa = 1, kPkDsa = 2, kPkEcc = 3 };

}  // namespace

// ---------------------------------------------------------------------------------------
// Server chain and client CA names

bool TlsProtocol::setServerChain(CertChainHolder *chain, LogBase &log)
{
    CritSecExitor lock(this);
    if (chain == m_serverChain)
        return true;
    if (chain)
        chain->incRefCount();
    if (m_serverChain)
        m_serverChain->decRefCount();
    m_serverChain = chain;
    m_serverKeyType = kServerKeyUnknown;
    m_serverCertGroup = 0;
    if (!chain)
        return true;
    DataBuffer der;
    if (!chain->getCertBinary(0, der, log)) {
        log.logError("The server certificate chain is empty.");
        return false;
    }
    OrvaneX509 *cert = OrvaneX509::createNew();
    _ovPublicKey key;
    const bool ok = cert && cert->loadX509Der(der, log) && cert->loadPublicKey(key, log);
    if (cert)
        cert->decRefCount();
    if (!ok) {
        log.logError("Failed to get the public key of the server certificate.");
        return false;
    }
    switch (key.getKeyTypeCode()) {
    case kPkRsa: m_serverKeyType = kServerKeyRsa; break;
    case kPkDsa: m_serverKeyType = kServerKeyDsa; break;
    case kPkEcc:
        m_serverKeyType = kServerKeyEcdsa;
        m_serverCertGroup = key.getEccKey() ? tlsGroupOfCurve(key.getEccKey()->getCurve().id()) : 0;
        break;
    default: m_serverKeyType = kServerKeyUnknown; break;
    }
    return true;
}

bool TlsProtocol::addAcceptableClientCaDn(const char *dn)
{
    CritSecExitor lock(this);
    if (!dn || !*dn)
        return false;
    if (!m_caNames)
        m_caNames = _ovStringTable::createNew();
    orvane::StringBuffer text(dn);
    text.trimWhitespace();
    return m_caNames && m_caNames->appendSb(false, text);
}

// ---------------------------------------------------------------------------------------
// Version

bool TlsProtocol::svrChooseProtocolVersion(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "svrChooseProtocolVersion");
    if (!m_clientHello) {
        log.logError("No ClientHello available.");
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        return false;
    }
    TlsServerVersionLimits limits;
    limits.reqMinor = m_reqMinorVersion;
    limits.lowestMinor = m_lowestMinor;
    limits.highestMinor = m_highestMinor;
    limits.exact = m_exactVersion;
    TlsClientVersionOffer offer;
    offer.major = m_clientHello->m_major;
    offer.minor = m_clientHello->m_minor;
    offer.supported = m_clientHello->m_hasSupportedVersions ? &m_clientHello->m_supportedVersions : nullptr;
    // A renegotiation keeps its version; the signal belongs to the first hello of a connection.
    offer.fallbackScsv = m_clientHello->m_hasFallbackScsv && !m_renegotiating;
    uint32_t minor = 0;
    const TlsServerVersionResult r = chooseServerVersion(offer, limits, minor);
    switch (r) {
    case TlsServerVersionResult::Ok:
        setNegotiatedVersion(kMajorVersion, minor);
        if (log.m_verbose)
            log.logData("negotiatedVersion", tlsVersionName(kMajorVersion, minor));
        return true;
    case TlsServerVersionResult::BadMajor:
        log.logError("Unexpected SSL/TLS major version number.");
        log.logDataUint32("clientMajorVersion", m_clientHello->m_major);
        sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
        return false;
    case TlsServerVersionResult::ClientTooLow:
        log.logError("Server requires higher TLS version than what client can accept.");
        log.logDataUint32(m_exactVersion ? "reqMinorVersion" : "minMinorVersion",
                          m_exactVersion ? m_reqMinorVersion : m_lowestMinor);
        log.logDataUint32("clientMaxMinorVersion", m_clientHello->m_minor);
        sendFatalAlert(params, kAlertProtocolVersion, endpoint, log);
        return false;
    case TlsServerVersionResult::NoCommonVersion:
        // A client of TLS 1.3 alone: this server speaks up to TLS 1.2.
        log.logError("The client supports no TLS version this server speaks.");
        for (uint16_t v : m_clientHello->m_supportedVersions)
            log.logDataHex32("clientSupportedVersion", v);
        sendFatalAlert(params, kAlertProtocolVersion, endpoint, log);
        return false;
    case TlsServerVersionResult::InappropriateFallback:
        log.logError("The client signalled a fallback to a version below the server's highest.");
        log.logDataUint32("clientMaxMinorVersion", m_clientHello->m_minor);
        log.logDataUint32("maxMinorVersion", m_highestMinor < kMinorTls12 ? m_highestMinor : (uint32_t)kMinorTls12);
        sendFatalAlert(params, kAlertInappropriateFallback, endpoint, log);
        return false;
    case TlsServerVersionResult::CannotMeet:
    default:
        // TLS 1.3 is a client-only version here: a setting that demands it cannot be served.
        log.logError("The server cannot negotiate the TLS version its setting requires.");
        log.logDataUint32("minMinorVersion", m_lowestMinor);
        sendFatalAlert(params, kAlertProtocolVersion, endpoint, log);
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Suite choice

bool TlsProtocol::pickSuiteIfOffered(const TlsCipherSuite &suite, LogBase &log)
{
    if (!m_clientHello || !m_serverHello) {
        log.logError("Cannot pick cipher suite, internal error.");
        return false;
    }
    if (!suiteInList(m_clientHello->m_cipherSuites, suite.id))
        return false;
    m_serverHello->m_cipherSuite = suite.id;
    if (tlsDebug(log))
        log.logData("chosenCipherSuite", suite.name);
    setCurrentSuite(suite);
    return true;
}

TlsServerSuiteRules TlsProtocol::serverSuiteRules(bool skipWeak) const
{
    TlsServerSuiteRules rules;
    rules.minor = m_minor;
    rules.serverKeyType = m_serverKeyType;
    rules.dheAllowed = m_dheAllowed;
    rules.ecdheAllowed = m_ecdheAllowed;
    rules.gcmAllowed = m_gcmAllowed;
    rules.skipWeak = skipWeak;
    // A hello without supported_groups shares no curve either: RFC 8422 would let us assume
    // one, but we negotiate ECDHE only on a curve the client named.
    rules.ecdheCurveShared = m_clientHello && serverEcdheCurve(*m_clientHello);
    // An ECDSA certificate on a curve the client did not list could not be checked by it.
    rules.certCurveOffered = m_serverKeyType != kServerKeyEcdsa ||
                             (m_clientHello && serverCertCurveOffered(*m_clientHello, m_serverCertGroup));
    return rules;
}

bool TlsProtocol::pickSuiteByCipherAndKeyLength(uint32_t cipher, uint32_t keyLen, LogBase &log)
{
    const TlsServerSuiteRules rules = serverSuiteRules(false);
    uint32_t count = 0;
    for (const TlsCipherSuite *s = tlsSuiteTable(count); s->id != 0; ++s)
        if (s->cipher == cipher && s->keyLen == keyLen && !serverSuiteSkip(*s, rules) && pickSuiteIfOffered(*s, log))
            return true;
    return false;
}

bool TlsProtocol::chooseServerSuite(_clsTls &settings, LogBase &log)
{
    orvane::StringBuffer text(settings.m_allowedCiphers.getUtf8());
    text.trimWhitespace();
    const bool bestPractices = text.equalsNoCase("best-practices");
    if (text.length() == 0 || bestPractices) {
        if (tlsDebug(log))
            log.logInfo(bestPractices ? "Using best-practices for TLS cipher suites."
                                      : "Allowing all default SSL/TLS cipher suites.");
        if (bestPractices) {
            settings.m_secureRenegotiation = 1;
            settings.m_minAcceptableRsaSize = 1024;
            if (m_settings && m_settings != &settings) {
                m_settings->m_secureRenegotiation = 1;
                m_settings->m_minAcceptableRsaSize = 1024;
            }
        }
        // The default list never serves a weak suite, and ranks the AEAD rows (table order)
        // above the rest: a client's CBC preference does not outweigh ours.
        const TlsServerSuiteRules rules = serverSuiteRules(true);
        uint32_t count = 0;
        for (const bool aeadPass : {true, false}) {
            for (const TlsCipherSuite *s = tlsSuiteTable(count); s->id != 0; ++s) {
                if (isAeadSuite(*s) != aeadPass)
                    continue;
                if (const char *skip = serverSuiteSkip(*s, rules)) {
                    if (tlsDebug(log))
                        log.logData(skip, s->name);
                    continue;
                }
                if (pickSuiteIfOffered(*s, log))
                    return true;
            }
        }
        return false;
    }

    if (log.m_verbose)
        log.logData("allowedTlsCiphers", text.getString());
    text.toUpperCase();
    const TlsServerSuiteRules rules = serverSuiteRules(false);
    const char *p = text.getString();
    for (;;) {
        const char *comma = std::strchr(p, ',');
        orvane::StringBuffer item;
        item.appendN(p, comma ? (uint32_t)(comma - p) : (uint32_t)std::strlen(p));
        item.trimWhitespace();
        if (item.beginsWith("TLS_")) {
            const TlsCipherSuite *s = findTlsSuiteByName(item.getString());
            if (s && !serverSuiteSkip(*s, rules) && pickSuiteIfOffered(*s, log))
                return true;
        } else {
            TlsCipherKeyword kw;
            if (!tlsServerCipherKeyword(item.getString(), kw)) {
                log.logData("unrecognizedAllowedCipher", item.getString());
            } else {
                for (uint32_t i = 0; i < kw.count; ++i)
                    if (pickSuiteByCipherAndKeyLength(kw.cipher[i], kw.keyLen[i], log))
                        return true;
            }
        }
        if (!comma)
            return false;
        p = comma + 1;
    }
}

// ---------------------------------------------------------------------------------------
// ServerHello

bool TlsProtocol::buildServerHello(_clsTls &settings, LogBase &log, uint8_t *failAlert)
{
    LogContextExitor ctx(log, "buildServerHello");
    uint8_t ignored = 0;
    uint8_t &alert = failAlert ? *failAlert : ignored;
    alert = kAlertInternalError;
    switch (m_serverKeyType) {
    case kServerKeyRsa: log.logInfo("Using an RSA-based server certificate..."); break;
    case kServerKeyDsa: log.logInfo("Using an DSA-based server certificate..."); break;
    case kServerKeyEcdsa: log.logInfo("Using an ECDSA-based server certificate..."); break;
    default: log.logInfo("Unknown type of server certificate."); break;
    }
    if (!m_clientHello) {
        log.logError("Cannot build ServerHello, no ClientHello is available.");
        return false;
    }
    TlsServerHello *sh = TlsServerHello::createNew();
    if (!sh)
        return false;
    holdServerHello(sh);

    const uint32_t code = m_major * 10 + m_minor;
    if (code <= 29) {
        log.logError("SSL v2.0 not supported.");
        alert = kAlertProtocolVersion;
        return false;
    }
    if (code > 33)
        setNegotiatedVersion(kMajorVersion, kMinorTls12);
    sh->m_major = m_major;
    sh->m_minor = m_minor;
    if (tlsDebug(log)) {
        static const char *const kChoosing[] = {"Choosing SSL 3.0", "Choosing TLS 1.0", "Choosing TLS 1.1",
                                                "Choosing TLS 1.2"};
        log.logInfo(kChoosing[m_minor]);
    }

    if (!createRandom(sh->m_random, log))
        return false;
    if (!chooseServerSuite(settings, log)) {
        log.logError("Unable to select suitable cipher suite.");
        if (!serverSuiteRules(false).certCurveOffered) {
            log.logError("The client does not support the curve of the server's ECDSA certificate.");
            log.logDataUint32("certificateCurveGroup", m_serverCertGroup);
        }
        alert = kAlertHandshakeFailure;  // nothing in common: the peer's doing, not ours
        return false;
    }
    const DataBuffer &comp = m_clientHello->m_compressionMethods;
    bool nullCompression = false;
    for (uint32_t i = 0; i < comp.getSize(); ++i)
        nullCompression |= comp.getData()[i] == 0;
    if (!nullCompression) {
        log.logError("Unable to select suitable compression method.");
        alert = kAlertIllegalParameter;  // every hello must offer null compression
        return false;
    }
    sh->m_compression = 0;
    sh->m_sessionId.clear();

    // What the ServerHello answers: renegotiation_info to the extension or the signalling suite,
    // the extended master secret to its offer (never under SSL 3.0, which has no extensions).
    sh->m_renegotiationInfo = m_clientHello->m_hasRenegotiationInfo || m_clientHello->m_hasRenegotiationScsv;
    sh->m_extendedMasterSecret = m_minor != kMinorSsl30 && clientOfferedExtension(kExtExtendedMasterSecret);
    return true;
}

bool TlsProtocol::clientOfferedExtension(uint32_t type) const
{
    if (!m_clientHello)
        return false;
    for (uint16_t t : m_clientHello->m_extensionTypes)
        if (t == type)
            return true;
    return false;
}

bool TlsProtocol::compileServerHello(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "compileServerHello");
    if (!m_serverHello) {
        log.logError("No ServerHello to compile.");
        return false;
    }
    const TlsServerHello &sh = *m_serverHello;
    const bool block = sh.m_renegotiationInfo || sh.m_extendedMasterSecret;
    DataBuffer exts;
    if (block) {
        ByteBuilder b(exts);
        if (sh.m_renegotiationInfo) {
            b.u16be(kExtRenegotiationInfo);
            const ByteBuilder::Mark data = b.open(LengthPrefix::U16);
            const ByteBuilder::Mark conn = b.open(LengthPrefix::U8);
            // A renegotiation binds itself to both Finished values of the handshake before it.
            if (m_renegotiating && m_savedClientVerifyData.getSize()) {
                b.bytes(m_savedClientVerifyData.getData(), m_savedClientVerifyData.getSize());
                b.bytes(m_savedServerVerifyData.getData(), m_savedServerVerifyData.getSize());
            }
            b.close(conn);
            b.close(data);
        }
        if (sh.m_extendedMasterSecret) {
            b.u16be(kExtExtendedMasterSecret);
            b.u16be(0);
        }
        // Uncompressed points only; named only to a client that asked about point formats.
        if (isEcdheSuite(m_currentSuite) && clientOfferedExtension(kExtEcPointFormats)) {
            static const unsigned char kPointFormats[] = {0x00, 0x0b, 0x00, 0x02, 0x01, 0x00};
            b.bytes(kPointFormats, sizeof kPointFormats);
        }
        if (!b.ok())
            return false;
    }
    const uint32_t before = out.getSize();
    if (!sh.build(out, block ? &exts : nullptr)) {
        log.logError("Failed to build the ServerHello.");
        return false;
    }
    if (tlsDebug(log))
        log.logDataUint32("ServerHelloSize", out.getSize() - before - 4);
    return true;
}
