// The engine's construction, reset, security-set installation and small accessors.
#include "tls/TlsProtocol.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/_ovStringTable.h"
#include "net/_clsTcp.h"
#include "pki/CertChain.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSuiteTable.h"

namespace {
constexpr uint32_t kEarlySecretLength = 48;
}  // namespace

TlsProtocol::TlsProtocol() : m_currentSuite(tlsNullSuite())
{
    m_jsonPath.setString("tls");
    m_preMasterSecret.m_secure = 1;
    m_clientTrafficSecret.m_secure = 1;
    m_serverTrafficSecret.m_secure = 1;
    m_clientKey.m_secure = 1;
    m_serverKey.m_secure = 1;
    m_clientFinishedKey.m_secure = 1;
    m_serverFinishedKey.m_secure = 1;
    m_x25519Public.m_secure = 1;
    m_x25519Private.m_secure = 1;
    m_earlySecret.m_secure = 1;
    m_earlySecret.appendByteN(0, kEarlySecretLength);
    makeSecurityParams(true);
}

TlsProtocol::~TlsProtocol()
{
    LogNull log;
    resetState(false, true, log);
    holdClientCertChain(nullptr);
    if (m_serverChain)
        m_serverChain->decRefCount();
    m_clientTrafficSecret.secureClear();
    m_serverTrafficSecret.secureClear();
    m_clientKey.secureClear();
    m_serverKey.secureClear();
    m_clientFinishedKey.secureClear();
    m_serverFinishedKey.secureClear();
    m_earlySecret.secureClear();
    m_savedClientVerifyData.secureClear();
    m_savedServerVerifyData.secureClear();
    m_transcript.secureClear();
}

void TlsProtocol::makeSecurityParams(bool newCaTable)
{
    if (!m_pendingIn)
        m_pendingIn = TlsSecurityParams::createNew();
    if (!m_pendingOut)
        m_pendingOut = TlsSecurityParams::createNew();
    if (!m_currentIn)
        m_currentIn = TlsSecurityParams::createNew();
    if (!m_currentOut)
        m_currentOut = TlsSecurityParams::createNew();
    if (newCaTable && !m_caNames)
        m_caNames = _ovStringTable::createNew();
}

void TlsProtocol::deleteSecurityParams()
{
    delete m_pendingIn;
    delete m_pendingOut;
    delete m_currentIn;
    delete m_currentOut;
    m_pendingIn = m_pendingOut = m_currentIn = m_currentOut = nullptr;
}

void TlsProtocol::releaseMessage(TlsHandshakeMessage *&slot)
{
    if (slot)
        slot->decRefCount();
    slot = nullptr;
}

void TlsProtocol::releaseHandshakeMessages()
{
    auto rel = [this](auto *&slot) {
        TlsHandshakeMessage *m = slot;
        releaseMessage(m);
        slot = nullptr;
    };
    rel(m_serverHello);
    rel(m_serverHelloDone);
    rel(m_serverCerts);
    rel(m_certRequest);
    rel(m_serverKeyExchange);
    rel(m_serverFinished);
    rel(m_clientCerts);
    rel(m_clientHello);
    rel(m_clientKeyExchange);
    rel(m_clientFinished);
}

void TlsProtocol::clearHandshakeQueue()
{
    for (TlsHandshakeMessage *m : m_queue)
        m->decRefCount();
    m_queue.clear();
}

void TlsProtocol::resetState(bool recreate, bool dropCaTable, LogBase &log)
{
    CritSecExitor lock(this);
    if (log.m_options.containsSubstringNoCase("EnableTls13")) {
        m_tls13Disabled = false;
        m_tls13Allowed = true;
    } else if (log.m_options.containsSubstringNoCase("DisableTls13")) {
        m_tls13Disabled = true;
        m_tls13Allowed = false;
    }
    releaseHandshakeMessages();
    delete m_settings;
    m_settings = nullptr;
    if (dropCaTable) {
        delete m_caNames;
        m_caNames = nullptr;
    }
    m_preMasterSecret.secureClear();
    m_masterSecret.secureClear();
    releaseKeyShares();
    releaseServerKeys();
    deleteSecurityParams();
    clearHandshakeQueue();
    m_framer.reset();
    m_masterSecretReady = false;
    m_sessionReused = false;
    m_clientRenegotiations = 0;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_ccsByte = 0;
    m_targetBuffer = nullptr;
    m_handshakeComplete = false;
    m_lastAlertLevel = 0;
    m_lastAlertDescription = 0;
    if (recreate)
        makeSecurityParams(dropCaTable);
    m_earlySecret.secureClear();
    m_earlySecret.appendByteN(0, kEarlySecretLength);
}

bool TlsProtocol::ensureSecurityParams(LogBase &log)
{
    if (!m_currentIn || !m_currentOut)
        resetState(true, false, log);
    return m_currentIn && m_currentOut && m_pendingIn && m_pendingOut;
}

void TlsProtocol::checkObjectValidity()
{
    // A damaged set is only noticed here; nothing is changed.
    for (TlsSecurityParams *p : {m_pendingIn, m_pendingOut, m_currentIn, m_currentOut})
        if (p)
            (void)p->checkValueOk();
}

bool TlsProtocol::ensureTlsSettings()
{
    if (m_settings)
        return true;
    m_settings = new (std::nothrow) _clsTls();
    if (!m_settings)
        return false;
    m_settings->m_minAcceptableRsaSize = m_minRsaKeySize;
    return true;
}

void TlsProtocol::installIncomingParams(TlsSecurityParams *params)
{
    if (params == m_currentIn)
        return;
    if (params == m_pendingIn)
        m_pendingIn = TlsSecurityParams::createNew();
    delete m_currentIn;
    m_currentIn = params;
    if (m_currentIn)
        m_currentIn->resetSequence();
}

void TlsProtocol::installOutgoingParams(TlsSecurityParams *params)
{
    if (params == m_currentOut)
        return;
    if (params == m_pendingOut)
        m_pendingOut = TlsSecurityParams::createNew();
    delete m_currentOut;
    m_currentOut = params;
    if (m_currentOut)
        m_currentOut->resetSequence();
}

bool TlsProtocol::getSslSessionInfo(TlsSessionInfo &out)
{
    CritSecExitor lock(this);
    out.clearSessionInfo();
    out.setServerCerts(m_serverCerts);
    out.m_masterSecret.append(m_masterSecret.getData(), m_masterSecret.getSize());
    if (!m_serverHello)
        return false;
    out.m_sessionId.append(m_serverHello->m_sessionId.getData(), m_serverHello->m_sessionId.getSize());
    return true;
}

const char *TlsProtocol::versionName() const
{
    if (m_major != tls::kMajorVersion)
        return "NONE";
    switch (m_minor) {
    case tls::kMinorSsl30: return "SSL 3.0";
    case tls::kMinorTls10: return "TLS 1.0";
    case tls::kMinorTls11: return "TLS 1.1";
    case tls::kMinorTls12: return "TLS 1.2";
    case tls::kMinorTls13: return "TLS 1.3";
    default: return "NONE";
    }
}

void TlsProtocol::recordNegotiatedNames(_clsTls &settings) const
{
    settings.m_negotiatedVersion.setString(versionName());
    settings.m_negotiatedCipher.setString(m_currentSuite.name);
}

uint32_t TlsProtocol::numServerCerts()
{
    CritSecExitor lock(this);
    return m_serverCerts ? m_serverCerts->numCerts() : 0;
}

const DataBuffer *TlsProtocol::serverCertDerAt(uint32_t i, LogBase &log)
{
    CritSecExitor lock(this);
    const DataBuffer *der = m_serverCerts ? m_serverCerts->certDerAt(i) : nullptr;
    if (!der)
        log.logError("Certificate not available in TlsCertificates object.");
    return der;
}

void TlsProtocol::setTls13Enabled(bool on)
{
    m_tls13Allowed = on;
    m_tls13Disabled = !on;
}

void TlsProtocol::setProtocolLimits(uint32_t code, LogBase &log)
{
    const TlsProtocolCode &row = tlsProtocolCode(code);
    m_reqMajorVersion = tls::kMajorVersion;
    m_reqMinorVersion = row.offeredMinor;
    m_lowestMinor = row.lowestMinor;
    m_highestMinor = row.highestMinor;
    m_exactVersion = row.exact;
    m_tls13Allowed = row.tls13 == Tls13Rule::SetUnlessDisabled && !m_tls13Disabled;
    log.logData("tlsProtocol", row.name);
    log.lastJsonStr(m_jsonPath, "allowConnectionOnlyIfServerChooses", row.name);
}

void TlsProtocol::setNegotiatedVersion(uint32_t major, uint32_t minor)
{
    m_major = major;
    m_minor = minor;
}

namespace {
template <class T>
void hold(T *&slot, T *m)
{
    if (slot && slot != m)
        slot->decRefCount();
    slot = m;
}
}  // namespace

void TlsProtocol::holdServerHello(TlsServerHello *sh) { hold(m_serverHello, sh); }
void TlsProtocol::holdServerCerts(TlsCertificates *certs) { hold(m_serverCerts, certs); }
void TlsProtocol::holdClientHello(TlsClientHello *hello) { hold(m_clientHello, hello); }
void TlsProtocol::holdFinished(bool client, TlsFinished *fin) { hold(client ? m_clientFinished : m_serverFinished, fin); }

void TlsProtocol::setPreMasterSecret(const unsigned char *p, uint32_t n, bool carriesVersion)
{
    m_preMasterSecret.secureClear();
    m_preMasterSecret.append(p, n);
    m_preMasterCarriesVersion = carriesVersion;
}

void TlsProtocol::setMasterSecret(const unsigned char *p, uint32_t n)
{
    m_masterSecret.m_secure = 1;
    m_masterSecret.secureClear();
    m_masterSecret.append(p, n);
}
