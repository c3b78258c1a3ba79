// A saved TLS session.
#include "tls/TlsSessionInfo.h"

#include "tls/TlsHandshakeMessage.h"

namespace {
constexpr uint32_t kSessionIdReserve = 128;
constexpr uint32_t kMasterSecretReserve = 64;
}  // namespace

TlsSessionInfo::TlsSessionInfo()
{
    m_sessionId.m_secure = 1;
    m_masterSecret.m_secure = 1;
    m_sessionId.ensureBuffer(kSessionIdReserve);
    m_masterSecret.ensureBuffer(kMasterSecretReserve);
}

TlsSessionInfo::~TlsSessionInfo() { clearSessionInfo(); }

bool TlsSessionInfo::containsValidInfo() const
{
    return isValidObject() && m_sessionId.getSize() != 0 && m_masterSecret.getSize() != 0;
}

void TlsSessionInfo::clearSessionInfo()
{
    m_sessionId.secureClear();
    m_masterSecret.secureClear();
    setServerCerts(nullptr);
}

void TlsSessionInfo::setServerCerts(TlsCertificates *certs)
{
    if (certs == m_serverCerts)
        return;
    if (certs)
        certs->incRefCount();
    if (m_serverCerts)
        m_serverCerts->decRefCount();
    m_serverCerts = certs;
}
