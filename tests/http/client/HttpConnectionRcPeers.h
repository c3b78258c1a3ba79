// Peers for the exchange tests, each started on 127.0.0.1 for one test and always stopped:
// the scripted python3 server (exact bytes) and an nginx with its own prefix and configuration.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/NginxServer.h"
#include "support/ScriptServer.h"

namespace httpwire {

// A TCP port nothing listens on at the moment of asking.
uint32_t freePort();

// Runs a python3 script that prints its port on a line of its own; stopped by the destructor.
class ChildPeer {
public:
    ChildPeer() = default;
    bool startPython(const std::string &scriptPath) { return m_server.startFile(scriptPath, {}); }
    uint32_t port() const { return static_cast<uint32_t>(m_server.port()); }

private:
    testsupport::ScriptServer m_server{testsupport::ScriptServer::PortReport::OutputLine};
};

// nginx serving `root` on a free port; `extraServer` goes inside the server block. The log
// lines read "$request|$http_authorization|$http_range|$http_cookie|$status".
class NginxPeer {
public:
    NginxPeer(const std::filesystem::path &prefix, const std::filesystem::path &root, const std::string &extraServer);
    bool ok() const { return m_server.up(); }
    uint32_t port() const { return m_server.port(); }
    std::string accessLog() const { return m_server.accessLog(); }
    // nginx writes a request's log line after the answer: wait for it.
    bool waitForLog(const std::string &needle) const { return m_server.waitForLog(needle, 0); }

private:
    static testsupport::NginxConfig configOf(const std::filesystem::path &prefix, const std::filesystem::path &root,
                                             const std::string &extraServer);
    testsupport::NginxServer m_server;
};

}  // namespace httpwire
