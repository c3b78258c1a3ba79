// The private-key object: every operation holds the object's lock while it touches the key.
#include "pki/ClsPrivateKey.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

ClsPrivateKey *ClsPrivateKey::create() { return new (std::nothrow) ClsPrivateKey(); }

ClsPrivateKey::~ClsPrivateKey()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
    }
}

bool ClsPrivateKey::loadAnyDer(DataBuffer &der, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadAnyDer");
    der.m_secure = 1;
    return m_key.loadAnyDer(der, log);
}

bool ClsPrivateKey::getPrivateKeyXml(orvane::StringBuffer &out, LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    CritSecExitor cs(this);
    return m_key.toPrivKeyXml(out, log);
}

bool ClsPrivateKey::copyKeyInto(_ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    return out.copyFrom(m_key, log);
}
