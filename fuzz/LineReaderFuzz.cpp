// The socket line readers over a scripted peer: the input is written into one end of a
// socket pair (closed or left open by the first byte) and read back with the header-block
// and the CR LF reader; each block must match a plain model of the readers' line rules.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"

namespace {

// Length of the block the reader takes from `in` at `pos`, or npos when it needs more bytes.
size_t modelBlock(const std::string &in, size_t pos, bool blankLine)
{
    uint32_t counter = 0;
    for (size_t i = pos; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\n') {
            if (counter == 0)
                return i + 1 - pos;
            counter = 0;
        } else if (c == '\r') {
            if (!blankLine)
                counter = 0;
        } else {
            ++counter;
        }
    }
    return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t mode = data[0];
    const bool closePeer = (mode & 1) != 0;
    const std::string in(reinterpret_cast<const char *>(data + 1), size - 1);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    size_t written = 0;
    while (written < in.size()) {
        const ssize_t n = send(fds[1], in.data() + written, in.size() - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    if (closePeer)
        shutdown(fds[1], SHUT_WR);

    OrvaneSocket sock;
    socketApi().setNonBlocking(fds[0], true);
    sock.m_socket = fds[0];
    sock.m_connected = true;
    LogNull log;
    size_t pos = 0;
    for (int block = 0; block < 1000; ++block) {
        const bool blankLine = ((mode >> 1) + block) & 1;
        SocketParams params(nullptr);
        DataBuffer out;
        const bool ok = blankLine ? sock.receiveUntilBlankLine(out, kNoWaitTimeoutMs, log, params)
                                  : sock.receiveUntilCrlf(out, kNoWaitTimeoutMs, log, params);
        const std::string got(reinterpret_cast<const char *>(out.getData()), out.getSize());
        if (in.compare(pos, got.size(), got) != 0)
            abort();  // the reader returned bytes the peer never sent
        const size_t expect = modelBlock(in, pos, blankLine);
        if (ok) {
            if (expect != got.size())
                abort();
            pos += got.size();
            continue;
        }
        // Out of bytes: the peer's close or "no data now", never a fatal error.
        if (expect != std::string::npos && pos + expect <= written)
            abort();
        if (closePeer ? !params.m_connectionClosed : !params.m_timedOut)
            abort();
        break;
    }
    if (!sock.isInvalidSocket())
        sock.closeSocket();
    close(fds[1]);
    return 0;
}
