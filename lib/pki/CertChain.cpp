// Certificate chains for TLS and their counted handle.
#include "pki/CertChain.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/_ovPublicKey.h"

CertChain::CertChain() { m_certs.m_ownsObjects = true; }

CertChain::~CertChain() { m_certs.removeAllObjects(); }

CertChain *CertChain::createNew() { return new (std::nothrow) CertChain(); }

bool CertChain::appendHolder(CertificateHolder *holder)
{
    CritSecExitor cs(this);
    return holder && m_certs.appendObject(holder);
}

bool CertChain::appendCert(Certificate *cert, LogBase &log)
{
    CertificateHolder *h = CertificateHolder::createFromCert(cert, log);
    if (!h || !appendHolder(h)) {
        delete h;
        return false;
    }
    return true;
}

Certificate *CertChain::certAt(int i)
{
    // The parse of a pending certificate writes to the chain's own log, never the caller's.
    return CertificateHolder::getNthCert(m_certs, i, m_log);
}

uint32_t CertChain::getNumCerts()
{
    CritSecExitor cs(this);
    return static_cast<uint32_t>(m_certs.getSize());
}

bool CertChain::getCertBinary(int i, DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertBinary");
    out.clear();
    Certificate *cert = certAt(i);
    return cert && cert->getDer(out);
}

bool CertChain::getPrivateKey(int i, DataBuffer &keyDer, Certificate **certOut, bool &keyOnDevice, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getPrivateKey");
    keyOnDevice = false;
    keyDer.m_secure = 1;
    keyDer.secureClear();
    Certificate *cert = certAt(i);
    if (!cert)
        return false;
    if (cert->certGetPrivateKeyAsDER(keyDer, keyOnDevice, log))
        return true;
    if (keyOnDevice && certOut) {
        *certOut = cert;
        return true;
    }
    return false;
}

void CertChain::logClientCertChain(const char *prefix, LogBase &log)
{
    CritSecExitor cs(this);
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate *cert = certAt(i);
        if (!cert)
            continue;
        orvane::StringBuffer path(prefix ? prefix : "");
        path.append(".clientCertChain[");
        path.appendInt(i);
        path.append("]");
        XString cn, serial;
        cert->getSubjectPart("CN", cn, log);
        cert->getSerialNumber(serial);
        log.lastJsonStr(path, "subject", cn.getUtf8());
        log.lastJsonStr(path, "serial", serial.getUtf8());
    }
}

void CertChain::logCertChain(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "certChain");
    if (m_certs.getSize() == 0) {
        log.logInfo("The certificate chain is empty..");
        return;
    }
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate *cert = certAt(i);
        XString dn;
        if (cert)
            cert->getSubjectDN(dn, log);
        log.logDataX("subjectDN", dn);
    }
}

// ---- CertChainHolder ----

CertChainHolder::~CertChainHolder()
{
    if (m_chain)
        m_chain->decRefCount();
}

CertChainHolder *CertChainHolder::createNew(CertChain *chain)
{
    CertChainHolder *h = new (std::nothrow) CertChainHolder();
    if (!h)
        return nullptr;
    h->incRefCount();
    if (chain) {
        chain->incRefCount();
        h->m_chain = chain;
    }
    return h;
}

uint32_t CertChainHolder::getNumCerts()
{
    CritSecExitor cs(this);
    return m_chain ? m_chain->getNumCerts() : 0;
}

bool CertChainHolder::getCertBinary(int i, DataBuffer &out, LogBase &log)
{
    return m_chain && m_chain->getCertBinary(i, out, log);
}

bool CertChainHolder::getPrivateKeyOrCert(int i, DataBuffer &keyDer, Certificate **certOut, bool &keyOnDevice,
                                          LogBase &log)
{
    keyOnDevice = false;
    CritSecExitor cs(this);
    return m_chain && m_chain->getPrivateKey(i, keyDer, certOut, keyOnDevice, log);
}

bool CertChainHolder::getPrivateKey(int i, DataBuffer &keyDer, LogBase &log)
{
    CritSecExitor cs(this);
    bool keyOnDevice = false;
    return m_chain && m_chain->getPrivateKey(i, keyDer, nullptr, keyOnDevice, log);
}

std::shared_ptr<_ovPublicKey> CertChainHolder::firstPrivateKey(bool &keyFound, LogBase &log)
{
    CritSecExitor cs(this);
    keyFound = m_firstKey != nullptr;
    if (m_firstKey)
        return m_firstKey;
    DataBuffer der;
    der.m_secure = 1;
    bool keyOnDevice = false;
    if (!m_chain || !m_chain->getPrivateKey(0, der, nullptr, keyOnDevice, log))
        return nullptr;
    keyFound = true;
    auto key = std::make_shared<_ovPublicKey>();
    if (!key->loadAnyDer(der, log))
        return nullptr;
    m_firstKey = key;
    return m_firstKey;
}

void CertChainHolder::logClientCertChain(const char *prefix, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_chain)
        m_chain->logClientCertChain(prefix, log);
}

void CertChainHolder::logCertChain(LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_chain) {
        log.logInfo("The certificate chain is empty.");
        return;
    }
    m_chain->logCertChain(log);
}
