// The server flight and the processing of the client's flight are not built yet: each step
// fails with a plain message, so a server handshake stops right after the version choice.
#include "foundation/LogBase.h"
#include "tls/TlsProtocol.h"

bool TlsProtocol::compileToServerHelloDone(DataBuffer &, LogBase &log)
{
    log.logError("The server flight (Certificate, ServerKeyExchange, ServerHelloDone) is not built yet.");
    return false;
}

bool TlsProtocol::svrProcessCertificate(TlsEndpoint &, _clsTls &, SocketParams &, LogBase &log)
{
    log.logError("Client certificates are not processed by the server yet.");
    return false;
}

bool TlsProtocol::svrProcessClientKeyExchange(TlsEndpoint &, SocketParams &, LogBase &log)
{
    log.logError("The server does not process the ClientKeyExchange yet.");
    return false;
}

bool TlsProtocol::svrProcessCertificateVerify(TlsEndpoint &, SocketParams &, LogBase &log)
{
    log.logError("The server does not check a CertificateVerify yet.");
    return false;
}
