// One client connection of the peer tests: the TLS channel with its settings, socket
// parameters and log, connected to a server on 127.0.0.1, and the status page that
// `openssl s_server -www` answers a request with.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "tls/SChannelOrvane.h"

namespace tlstest {

struct PeerConnection {
    SChannelOrvane channel;
    _clsTls settings;
    SocketParams params{nullptr};
    _ovLogger log;

    bool connect(uint32_t port)
    {
        return channel.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), port, settings, 5000, params, log);
    }
    // The status page through the channel; empty when the request cannot be sent.
    std::string page()
    {
        const char req[] = "GET / HTTP/1.0\r\n\r\n";
        uint32_t sent = 0;
        if (!channel.scSendBytes(reinterpret_cast<const unsigned char *>(req), sizeof req - 1, 5000, sent, log, params))
            return "";
        DataBuffer got;
        for (int i = 0; i < 200; ++i) {
            bool reneg = false, closed = false;
            if (!channel.scReceiveBytes(got, 5000, false, reneg, params, log, closed) || closed)
                break;
            if (std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()).find("</HTML>") !=
                std::string::npos)
                break;
        }
        return std::string(reinterpret_cast<const char *>(got.getData()), got.getSize());
    }
};

}  // namespace tlstest
