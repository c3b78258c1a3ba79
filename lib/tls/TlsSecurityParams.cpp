// The record-protection set of one direction: construction in the null state and the
// sequence number.
#include "tls/TlsSecurityParams.h"

#include <new>

#include "crypto/cipher/_ovCrypt.h"
#include "foundation/SecureWipe.h"
#include "tls/TlsConstants.h"

namespace {
constexpr uint32_t kOutputRecordReserve = 16504;
constexpr uint32_t kHeaderReserve = 64;
}  // namespace

TlsSecurityParams *TlsSecurityParams::createNew() { return new (std::nothrow) TlsSecurityParams(); }

TlsSecurityParams::TlsSecurityParams()
{
    m_outputRecord.ensureBuffer(kOutputRecordReserve);
    m_header.ensureBuffer(kHeaderReserve);
    m_suite.cipher = tls::kCipherPassThrough;
    m_macKey.m_secure = 1;
    m_fixedIv.m_secure = 1;
}

TlsSecurityParams::~TlsSecurityParams()
{
    delete m_cipher;
    m_macKey.secureClear();
    m_fixedIv.secureClear();
    secureWipe(m_sequence, sizeof m_sequence);
    clearTag(m_checkValue);
}

void TlsSecurityParams::resetSequence() { secureWipe(m_sequence, sizeof m_sequence); }

void TlsSecurityParams::incrementSequence()
{
    for (int i = 7; i >= 0; --i)
        if (++m_sequence[i] != 0)
            break;
}
