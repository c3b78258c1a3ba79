// Plain blocking loopback sockets shared by the network benchmarks.
#include "PlainSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

int listenLoopback(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int plainConnect(uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool plainSendAll(int fd, uint64_t total, size_t piece)
{
    std::vector<unsigned char> out(piece, 0x5a);
    for (uint64_t sent = 0; sent < total;) {
        const ssize_t n = ::send(fd, out.data(), std::min<uint64_t>(piece, total - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<uint64_t>(n);
    }
    return true;
}

bool plainRecvAll(int fd, uint64_t total, size_t piece)
{
    std::vector<unsigned char> in(piece);
    for (uint64_t got = 0; got < total;) {
        const ssize_t n = ::recv(fd, in.data(), std::min<uint64_t>(piece, total - got), 0);
        if (n <= 0)
            return false;
        got += static_cast<uint64_t>(n);
    }
    return true;
}
