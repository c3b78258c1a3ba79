// See HttpConnectionRcPeers.h.
#include "HttpConnectionRcPeers.h"

namespace httpwire {

uint32_t freePort() { return testsupport::freeLoopbackPort(); }

testsupport::NginxConfig NginxPeer::configOf(const std::filesystem::path &prefix, const std::filesystem::path &root,
                                             const std::string &extraServer)
{
    testsupport::NginxConfig c;
    c.prefix = prefix;
    c.root = root;
    c.serverLines = extraServer;
    return c;
}

NginxPeer::NginxPeer(const std::filesystem::path &prefix, const std::filesystem::path &root,
                     const std::string &extraServer)
    : m_server(configOf(prefix, root, extraServer))
{
}

}  // namespace httpwire
