// The secure text over ovSecureString: key and text are wiped when the object goes, and the
// clear text lives only in the caller's secure XString for as long as the caller keeps it.
#include "services/ClsSecureString.h"

#include <new>

#include "foundation/XString.h"

ClsSecureString::ClsSecureString() { m_key.m_secure = 1; }

ClsSecureString::~ClsSecureString()
{
    CritSecExitor cs(this);
    m_secure.secureClear();
    m_key.secureClear();
}

ClsSecureString *ClsSecureString::create() { return new (std::nothrow) ClsSecureString(); }

bool ClsSecureString::setText(const char *utf8, LogBase &log)
{
    CritSecExitor cs(this);
    return m_secure.setSecString(m_key, utf8, log);
}

bool ClsSecureString::getText(XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    return m_secure.getSecString(m_key, out, log);
}

void ClsSecureString::getKeptBytes(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.appendBuffer(m_secure.keptBytes());
}
