// Certificate object: private-key holding. The key enters through the PEM container (so every
// PEM route of the library reads keys the same way) and leaves only as a copy.
#include "pki/ClsCert.h"

#include <new>

#include "doc/json/ClsJsonObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/ClsPem.h"

ClsCert *ClsCert::create() { return new (std::nothrow) ClsCert(); }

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
    return m_privateKey.copyFrom(key, log);
}

bool ClsCert::hasPrivateKey()
{
    CritSecExitor cs(this);
    return m_privateKey.isPrivateKey();
}

bool ClsCert::exportPrivateKey(_ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportPrivateKey");
    out.clear();
    if (!m_privateKey.isPrivateKey()) {
        log.logError("No private key.");
        return false;
    }
    return out.copyFrom(m_privateKey, log);
}
