// The TCP stream's receive step, sends and close over the raw socket.
#include "net/TcpTransport.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

bool TcpTransport::receive(DataBuffer &buf, uint32_t maxBytes, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    unsigned char *room = buf.getAppendPtr(maxBytes);
    if (room == nullptr) {
        log.logError("Unable to allocate memory for reading the socket.");
        log.logDataUint32("bufSize", maxBytes);
        return false;
    }
    uint32_t n = maxBytes;
    const bool ok = m_socket.receiveSome(room, n, false, waitMs, params, log);
    if (ok)
        buf.addToSize(n);
    return ok;
}

bool TcpTransport::waitForData(SocketParams &params, LogBase &log) { return m_socket.waitForData(params, log); }

bool TcpTransport::send(const unsigned char *data, uint32_t count, uint32_t chunkSize, bool noWait, uint32_t waitMs,
                        uint32_t &sent, SocketParams &params, LogBase &log)
{
    return m_socket.sendData(data, count, chunkSize, true, noWait, waitMs, sent, log, params);
}

bool TcpTransport::sendBuffer(const DataBuffer &db, uint32_t chunkSize, bool noWait, uint32_t waitMs, uint32_t &sent,
                              SocketParams &params, LogBase &log)
{
    return m_socket.sendBytes(db, chunkSize, true, noWait, waitMs, sent, log, params);
}

bool TcpTransport::isConnected(bool, LogBase &log) { return m_socket.isConnected_recv_peek(log); }

bool TcpTransport::close(const StreamClose &how, LogBase &log)
{
    return m_socket.terminateConnection(how.abortive, how.maxWaitMs, how.pm, log);
}

bool TcpTransport::getSockName(orvane::StringBuffer &addr, uint32_t &port, LogBase &log)
{
    return m_socket.getSockName(addr, port, log);
}
