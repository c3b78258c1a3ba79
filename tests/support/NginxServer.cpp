// See NginxServer.h.
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

bool fillAddress(const std::string &host, uint32_t port, sockaddr_in &a)
{
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1;
}

std::string readAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

constexpr int kStartPatienceMs = 20000;

}  // namespace

uint32_t freeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    fillAddress("127.0.0.1", 0, a);
    socklen_t len = sizeof a;
    uint32_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool waitListening(const std::string &host, uint32_t port, int timeoutMs)
{
    sockaddr_in a{};
    if (!fillAddress(host, port, a))
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        const bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (s >= 0)
            close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

std::string nginxProgram()
{
    if (haveProgram("nginx"))
        return "nginx";
    if (std::filesystem::exists("/usr/sbin/nginx"))
        return "/usr/sbin/nginx";
    return std::string();
}

NginxServer::NginxServer(NginxConfig config) : m_config(std::move(config))
{
    const std::string program = nginxProgram();
    if (program.empty()) {
        m_failure = "nginx is not installed (add it to PACKAGES)";
        return;
    }
    if (m_config.prefix.empty()) {
        m_ownPrefix = std::make_unique<TempDir>();
        m_config.prefix = m_ownPrefix->path();
    }
    if (m_config.root.empty())
        m_config.root = m_config.prefix / "www";
    std::filesystem::create_directories(m_config.root);
    std::filesystem::create_directories(m_config.prefix / "logs");
    std::filesystem::create_directories(m_config.prefix / "tmp");
    // A port free on 127.0.0.1 may be taken on another address, or taken again before nginx binds it.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const uint32_t port = freeLoopbackPort();
        if (port != 0 && startOnce(program, port))
            m_port = port;
    }
}

NginxServer::~NginxServer() = default;

bool NginxServer::startOnce(const std::string &program, uint32_t port)
{
    const std::filesystem::path &d = m_config.prefix;
    const std::string tmp = (d / "tmp").string();
    std::ostringstream conf;
    const int workers = m_config.workers > 1 ? m_config.workers : 1;
    conf << "daemon off;\nmaster_process " << (workers > 1 ? "on" : "off") << ";\nworker_processes " << workers
         << ";\n"
         << "pid " << (d / "nginx.pid").string() << ";\n"
         << "error_log " << (d / "logs" / "error.log").string() << ";\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format t '" << m_config.logFormat << "';\n"
         << "  access_log " << (d / "logs" / "access.log").string() << " t;\n"
         << "  client_body_temp_path " << tmp << "/body;\n  proxy_temp_path " << tmp << "/proxy;\n"
         << "  fastcgi_temp_path " << tmp << "/fcgi;\n  uwsgi_temp_path " << tmp << "/uwsgi;\n"
         << "  scgi_temp_path " << tmp << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << m_config.httpLines << "\n"
         << "  server {\n";
    const bool tls = !m_config.tlsCert.empty() && !m_config.tlsKey.empty();
    for (const std::string &host : m_config.hosts)
        conf << "    listen " << host << ":" << port << (tls ? " ssl" : "") << ";\n";
    if (tls)
        conf << "    ssl_certificate " << m_config.tlsCert.string() << ";\n    ssl_certificate_key "
             << m_config.tlsKey.string() << ";\n";
    conf << "    root " << m_config.root.string() << ";\n" << m_config.serverLines << "\n  }\n}\n";
    const std::string confPath = (d / "nginx.conf").string();
    {
        std::ofstream f(confPath, std::ios::trunc);
        f << conf.str();
    }
    const std::filesystem::path errPath = d / "logs" / "stderr.log";
    if (!m_child.start({program, "-p", d.string() + "/", "-c", confPath}, errPath)) {
        m_failure = "nginx could not be started";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartPatienceMs);
    while (std::chrono::steady_clock::now() < until && m_child.running()) {
        bool all = true;
        for (const std::string &host : m_config.hosts)
            all = all && waitListening(host, port, 0);
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    m_child.stop();
    m_failure = "nginx did not start: " + readAll(errPath) + readAll(d / "logs" / "error.log");
    return false;
}

std::string NginxServer::url(const std::string &path, const std::string &host) const
{
    const bool tls = !m_config.tlsCert.empty() && !m_config.tlsKey.empty();
    return (tls ? "https://" : "http://") + host + ":" + std::to_string(m_port) + path;
}

std::string NginxServer::accessLog() const { return readAll(m_config.prefix / "logs" / "access.log"); }

bool NginxServer::waitForLog(const std::string &needle, size_t from) const
{
    for (int i = 0; i < 40; ++i) {
        const std::string log = accessLog();
        if (log.size() > from && log.find(needle, from) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace testsupport
