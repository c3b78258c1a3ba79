// Public certificate object: holding a certificate, its private key, and the key of a service
// account. Keys enter through the PEM container (so every PEM route reads keys the same way)
// and leave only as copies.
#include "pki/ClsCert.h"

#include <new>

#include "doc/json/ClsJsonObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/ClsPem.h"

ClsCert::~ClsCert()
{
    LogNull quiet;
    clearCert(quiet);
}

ClsCert *ClsCert::create() { return new (std::nothrow) ClsCert(); }

ClsCert *ClsCert::createFromCert(Certificate *cert, LogBase &log)
{
    if (!cert)
        return nullptr;
    ClsCert *c = create();
    if (!c)
        return nullptr;
    if (!c->injectCert(cert, log)) {
        c->decRefCount();
        return nullptr;
    }
    if (SystemCerts *repo = c->getSystemCerts())
        repo->addCertificate_2(cert, log);
    return c;
}

bool ClsCert::injectCert(Certificate *cert, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "injectCert");
    if (!cert) {
        log.logError("certificate is null");
        return false;
    }
    clearCert(log);
    m_holder = CertificateHolder::createFromCert(cert, log);
    return m_holder != nullptr;
}

Certificate *ClsCert::getCertificate()
{
    if (!m_holder)
        return nullptr;
    LogNull quiet;
    return m_holder->getCertPtr(quiet);
}

bool ClsCert::getAsText(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    Certificate *cert = getCertificate();
    orvane::StringBuffer b64;
    return cert && cert->getEncodedBase64(b64) && out.setFromSbUtf8(b64);
}

void ClsCert::clearCert(LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    delete m_holder;
    m_holder = nullptr;
}

bool ClsCert::SetPrivateKeyPem(XString &pemText)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "SetPrivateKeyPem");
    const bool ok = setPrivateKeyPem(pemText, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::SetPrivateKeyFromServiceAccountJson(XString &jsonText)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "SetPrivateKeyFromServiceAccountJson");
    ClsJsonObject *json = ClsJsonObject::createNew();
    if (!json) {
        logSuccessFailure(false);
        return false;
    }
    _clsOwner owner(json);
    json->m_secureText = true;
    const orvane::StringBuffer &text = jsonText.getUtf8Sb();
    XString pem;
    pem.setSecureX(true);
    bool ok = json->loadJson(text.getString(), text.length(), m_log);
    if (!ok) {
        m_log.logError("Failed to load JSON.");
    } else {
        ok = json->stringOfPath("private_key", pem.getUtf8SbRw(), m_log) && !pem.isEmpty();
        if (!ok)
            m_log.logError("The JSON has no private_key member.");
    }
    ok = ok && setPrivateKeyPem(pem, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::setPrivateKeyPem(XString &pemText, LogBase &log)
{
    LogContextExitor ctx(log, "loadPem2");
    ClsPem *pem = ClsPem::createNewObject();
    if (!pem)
        return false;
    _clsOwner owner(pem);
    XString password;
    if (!pem->clsLoadPem(pemText, password, nullptr, log)) {
        log.logError("Failed to load PEM");
        return false;
    }
    _ovPublicKey key;
    if (!pem->getFirstValidPrivateKey(key, log)) {
        log.logError("Failed to find a valid private key.");
        return false;
    }
    if (Certificate *cert = getCertificate())
        return cert->setPrivateKey(key, log);
    return m_privateKey.copyFrom(key, log);
}

bool ClsCert::hasPrivateKey()
{
    CritSecExitor cs(this);
    Certificate *cert = getCertificate();
    return cert ? cert->hasPrivateKey() : m_privateKey.isPrivateKey();
}

bool ClsCert::exportPrivateKey(_ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportPrivateKey");
    out.clear();
    Certificate *cert = getCertificate();
    if (!cert) {
        if (m_privateKey.isPrivateKey())
            return out.copyFrom(m_privateKey, log);
        log.logError("No private key.");
        return false;
    }
    if (cert->copyPrivateKey(out, log))
        return true;
    if (m_avoidWindowPkAccess) {
        log.logError("Avoiding Windows private key access because the AvoidWindowPkAccess property is true.");
        return false;
    }
    DataBuffer der;
    bool keyOnDevice = false;
    if (cert->certGetPrivateKeyAsDER(der, keyOnDevice, log) && out.loadAnyDer(der, log))
        return true;
    log.logError("Failed to export private key.");
    if (keyOnDevice)
        log.logError("The private key is not exportable from the Windows protected store.");
    return false;
}
