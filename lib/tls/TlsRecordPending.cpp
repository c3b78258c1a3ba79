// The record layer, alerts and the key schedules come with their own sources; until then each
// entry fails plainly and sends nothing.
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsProtocol.h"

namespace {
constexpr const char *kNotBuilt = "The TLS record layer is not built yet.";
}

bool TlsProtocol::writeTlsRecord(TlsSecurityParams &, const unsigned char *, uint32_t, uint8_t, uint32_t, uint32_t,
                                 TlsEndpoint &, uint32_t, SocketParams &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::readIncomingMessages(bool, TlsEndpoint &, uint32_t, SocketParams &, TlsIncomingSummary &,
                                       LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::sendFatalAlert(SocketParams &, uint8_t, TlsEndpoint &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::calcFinished(bool, bool, unsigned char *, uint32_t &, TlsEndpoint &, SocketParams &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::sendAlert(uint8_t, uint8_t, TlsEndpoint &, uint32_t, SocketParams &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::sendCloseNotify(TlsEndpoint &, uint32_t, SocketParams &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::readCloseNotify(TlsEndpoint &, uint32_t, SocketParams &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::receiveApplicationData(TlsEndpoint &, DataBuffer &, uint32_t, bool, bool &, SocketParams &params,
                                         LogBase &log)
{
    params.m_fatalError = 1;
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::sendApplicationData(const unsigned char *, uint32_t, TlsEndpoint &, uint32_t, SocketParams &params,
                                      LogBase &log)
{
    params.m_fatalError = 1;
    log.logError(kNotBuilt);
    return false;
}

bool TlsProtocol::sendChangeCipherSpec(TlsEndpoint &, uint32_t, SocketParams &, LogBase &log)
{
    log.logError(kNotBuilt);
    return false;
}
