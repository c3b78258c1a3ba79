// Trusted roots for one test: the given source becomes the process-wide trusted-root source,
// beside a fresh repository; the source and the self-signed switch go back when it ends.
#pragma once
#include "pki/CertSignature.h"
#include "pki/RootCertSource.h"
#include "pki/SystemCerts.h"
#include "pki/SystemRoots.h"

namespace tlstest {

class TrustScope {
public:
    explicit TrustScope(RootCertSource *src) : m_prev(setTrustedRootSource(src)), m_sys(SystemCerts::createNew()) {}
    ~TrustScope()
    {
        setTrustedRootSource(m_prev);
        setRejectSelfSignedCerts(false);
        m_sys->decRefCount();
    }
    TrustScope(const TrustScope &) = delete;
    TrustScope &operator=(const TrustScope &) = delete;
    SystemCerts *sys() { return m_sys; }

private:
    RootCertSource *m_prev;
    SystemCerts *m_sys;
};

}  // namespace tlstest
