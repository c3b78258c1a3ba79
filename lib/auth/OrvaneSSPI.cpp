// OrvaneSSPI: see OrvaneSSPI.h.
#include "auth/OrvaneSSPI.h"

#include <new>

#include "auth/MsSspi.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

OrvaneSSPI::~OrvaneSSPI() { delete m_sspi; }

bool OrvaneSSPI::ensureMsSspi()
{
    if (!m_sspi)
        m_sspi = new (std::nothrow) MsSspi();
    return m_sspi != nullptr;
}

bool OrvaneSSPI::beginAuthentication(const char *packageName, XString &domain, XString &user, XString &password,
                                     DataBuffer &out, LogBase &log)
{
    out.clear();
    if (!ensureMsSspi()) {
        log.logError("No MsSspi object.");
        return false;
    }
    return m_sspi->sspiBegin(packageName, domain, user, password, out, log);
}

bool OrvaneSSPI::continueAuthentication(const DataBuffer &serverToken, DataBuffer &out, bool &finished,
                                        bool &authenticated, LogBase &log)
{
    out.clear();
    finished = true;
    authenticated = false;
    if (!ensureMsSspi()) {
        log.logError("No MsSspi object.");
        return false;
    }
    return m_sspi->sspiNext(serverToken, out, finished, authenticated, log);
}
