// nginx run by a test in the foreground on a free loopback port, with its own prefix folder and a
// configuration whose http and server lines the test gives; stopped by the destructor. The access
// log (format chosen by the test) proves what a client sent.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace testsupport {

// A TCP port on 127.0.0.1 nothing listened on at the moment of asking (0 when none was found).
uint32_t freeLoopbackPort();
// True once something accepts connections on host:port, waiting up to timeoutMs.
bool waitListening(const std::string &host, uint32_t port, int timeoutMs);

// nginx, or /usr/sbin/nginx when that is not on PATH; empty when neither is there.
std::string nginxProgram();

struct NginxConfig {
    // Served folder; empty: <prefix>/www, created.
    std::filesystem::path root;
    // Own prefix folder; empty: a temporary folder removed with the server.
    std::filesystem::path prefix;
    std::string logFormat = "$request|$http_authorization|$http_range|$http_cookie|$status";
    std::string httpLines;  // inside http { }, before the server (types, gzip ...)
    std::string serverLines;  // inside server { } (locations, limits ...)
    // Loopback addresses to listen on, all with the one port.
    std::vector<std::string> hosts{"127.0.0.1"};
    // When both are set the server speaks HTTPS with this certificate (chain) and key.
    std::filesystem::path tlsCert, tlsKey;
    // Worker processes; above 1 a master process runs them (stopping it stops them).
    int workers = 1;
};

class NginxServer {
public:
    explicit NginxServer(NginxConfig config = NginxConfig());
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    bool up() const { return m_port != 0; }
    uint32_t port() const { return m_port; }
    const std::filesystem::path &root() const { return m_config.root; }
    const std::filesystem::path &prefix() const { return m_config.prefix; }
    std::string url(const std::string &path, const std::string &host = "127.0.0.1") const;
    std::string accessLog() const;
    // nginx writes a log line once its answer is out, which may be after the client is done:
    // waits up to 2 s for `needle` to appear in the log after offset `from`.
    bool waitForLog(const std::string &needle, size_t from = 0) const;
    // Why the server is not up (nginx missing, or the end of its error output).
    std::string failure() const { return m_failure; }

private:
    bool startOnce(const std::string &program, uint32_t port);

    std::unique_ptr<TempDir> m_ownPrefix;
    NginxConfig m_config;
    ChildProcess m_child;
    uint32_t m_port = 0;
    std::string m_failure;
};

}  // namespace testsupport
