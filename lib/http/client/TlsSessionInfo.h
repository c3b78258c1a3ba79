// The saved state of one TLS handshake, kept so that the next connection to the same host can
// offer resumption. The TLS layer fills it; the HTTP client only stores and hands it back.
#pragma once
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"

class TlsSessionInfo : public OrvaneObject {
public:
    TlsSessionInfo() = default;
    ~TlsSessionInfo() override { m_sessionData.secureClear(); }

    // A session can be offered only when the handshake left data behind.
    bool hasValidContent() const { return isValidObject() && m_sessionData.getSize() != 0; }

    DataBuffer m_sessionData;
};
