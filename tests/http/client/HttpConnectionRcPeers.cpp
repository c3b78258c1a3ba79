// See HttpConnectionRcPeers.h.
#include "HttpConnectionRcPeers.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace httpwire {

uint32_t freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint32_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

namespace {

bool canConnect(uint32_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

void stopChild(int &pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

ChildPeer::~ChildPeer() { stopChild(m_pid); }

bool ChildPeer::startPython(const std::string &scriptPath)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execlp("python3", "python3", scriptPath.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    m_port = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    return m_port != 0;
}

NginxPeer::NginxPeer(const std::filesystem::path &prefix, const std::filesystem::path &root,
                     const std::string &extraServer)
    : m_prefix(prefix)
{
    std::filesystem::create_directories(prefix / "logs");
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const uint32_t port = freePort();
        std::ofstream conf(prefix / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nuser root root;\nworker_processes 1;\n"
             << "error_log " << (prefix / "logs/error.log").string() << ";\n"
             << "pid " << (prefix / "nginx.pid").string() << ";\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format wire '$request|$http_authorization|$http_range|$http_cookie|$status';\n"
             << "  access_log " << (prefix / "logs/access.log").string() << " wire;\n"
             << "  client_body_temp_path " << (prefix / "tmp_body").string() << ";\n"
             << "  proxy_temp_path " << (prefix / "tmp_proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (prefix / "tmp_fcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (prefix / "tmp_uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (prefix / "tmp_scgi").string() << ";\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string() << ";\n"
             << extraServer << "\n  }\n}\n";
        conf.close();
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string p = prefix.string() + "/";
            const std::string c = (prefix / "nginx.conf").string();
            execlp("nginx", "nginx", "-p", p.c_str(), "-c", c.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0)
            return;
        m_pid = pid;
        for (int i = 0; i < 300; ++i) {
            if (canConnect(port)) {
                m_port = port;
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_port == 0)
            stopChild(m_pid);
    }
}

NginxPeer::~NginxPeer() { stopChild(m_pid); }

std::string NginxPeer::accessLog() const
{
    std::ifstream in(m_prefix / "logs/access.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace httpwire
