// See PeerServer.h.
#include "net/PeerServer.h"

#include "support/TestSupport.h"

namespace nettest {

PeerServer::PeerServer(const std::string &mode, const std::string &host, const std::vector<std::string> &args)
    : m_host(host)
{
    std::string spec = mode;
    for (const auto &a : args)
        spec += " " + a;
    start({spec});
}

PeerServer::PeerServer(const std::string &host, const std::vector<std::string> &specs, int) : m_host(host)
{
    start(specs);
}

void PeerServer::start(const std::vector<std::string> &specs)
{
    // The script prints one port per listener on its first line.
    std::vector<std::string> args = {m_host};
    args.insert(args.end(), specs.begin(), specs.end());
    if (!m_server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/SocketPeer.py", args) ||
        m_server.ports().size() != specs.size())
        return;
    m_ports.assign(m_server.ports().begin(), m_server.ports().end());
}

std::string logText(_ovLogger &log) { return testsupport::logText(log); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string hex(const std::string &bytes) { return testsupport::toHex(bytes.data(), bytes.size()); }

}  // namespace nettest

#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"

namespace nettest {

PlatformAddrInfo *addrEntry(const char *ipText, PlatformAddrInfo *next)
{
    PlatformAddrInfo *e = newAddrInfo();
    e->sockType = kSockStream;
    e->protocol = kIpprotoTcp;
    if (parseIpv4Address(ipText, e->addr.addr)) {
        e->family = e->addr.family = AddrFamily::Inet;
    } else {
        parseIpv6Address(ipText, e->addr.addr);
        e->family = e->addr.family = AddrFamily::Inet6;
    }
    e->next = next;
    return e;
}

bool connectTo(OrvaneSocket &sock, const PeerServer &peer, size_t listener)
{
    _clsTcp tcp;
    SocketParams params(nullptr);
    LogNull log;
    return peer.ok() &&
           sock.connectSocket(orvane::StringBuffer(peer.host().c_str()), peer.port(listener), tcp, params, log);
}

}  // namespace nettest
