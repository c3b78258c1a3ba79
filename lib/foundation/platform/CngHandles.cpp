// Provider-handle cache of a log: closing order SHA-1, SHA-256, SHA-384, SHA-512.
#include "foundation/platform/CngHandles.h"

void cngCloseAlgorithmProvider(CngAlgHandle /*handle*/)
{
    // No provider library is ever loaded on this platform, so no handle can be open.
}

_ovCngHandles::~_ovCngHandles()
{
    CngAlgHandle *order[4] = {&m_sha1Alg, &m_sha256Alg, &m_sha384Alg, &m_sha512Alg};
    for (CngAlgHandle *h : order) {
        if (*h) {
            cngCloseAlgorithmProvider(*h);
            *h = nullptr;
        }
    }
}
