// A saved TLS session for resumption: the server's Certificates message, the session id and
// the master secret. The engine fills it after a handshake; the HTTP client only stores it and
// hands it back for the next connection to the same host.
#pragma once
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"

class TlsCertificates;

class TlsSessionInfo : public OrvaneObject {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override;
    TlsSessionInfo(const TlsSessionInfo &) = delete;
    TlsSessionInfo &operator=(const TlsSessionInfo &) = delete;

    // True when both the session id and the master secret are non-empty.
    bool containsValidInfo() const;
    // Wipes the id and the secret and drops the certificate reference.
    void clearSessionInfo();
    // Takes a reference to certs (null drops the held one).
    void setServerCerts(TlsCertificates *certs);
    TlsCertificates *serverCerts() const { return m_serverCerts; }

    DataBuffer m_sessionId;  // secure
    DataBuffer m_masterSecret;  // secure

private:
    TlsCertificates *m_serverCerts = nullptr;  // one reference
};
