// The defaults of the stream interface: what a stream without a secure channel or a tunnel answers.
#include "net/StreamTransport.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

bool StreamTransport::sendBuffer(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                                 uint32_t &sent, SocketParams &params, LogBase &log)
{
    return send(db.getData(), db.getSize(), chunkSize, noWait, waitMs, sent, params, log);
}

bool StreamTransport::getSslSessionInfo(void *) { return false; }

bool StreamTransport::getRemoteServerCerts(ExtPtrArray &, LogBase *log)
{
    if (log && log->m_verbose)
        log->logError("Connection is not SSL/TLS.");
    return false;
}

SshTransport *StreamTransport::closeSshChannel(SocketParams &, LogBase &) { return nullptr; }

void StreamTransport::closeSshTunnel(SocketParams &, LogBase &) {}
