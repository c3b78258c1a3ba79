// nginx for the HTTP benchmarks: run in the foreground on a free loopback port with its own
// prefix under the temporary folder, serving <prefix>/root, stopped and removed at exit.
#pragma once
#include "LoopbackPort.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

class LocalNginx {
public:
    // withTls: a second listener speaks TLS 1.3 with AES-128-GCM only, under a self-signed P-256
    // certificate made here (tlsUrl); nothing when openssl fails.
    explicit LocalNginx(const std::string &name, bool withTls = false)
    {
        m_dir = std::filesystem::temp_directory_path() / ("orvane-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "root");
        std::filesystem::create_directories(m_dir / "logs");
        m_port = freeLoopbackPort();
        std::string tlsServer;
        const std::string cert = (m_dir / "cert.pem").string(), key = (m_dir / "key.pem").string();
        if (withTls && std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "
                                    "/CN=localhost -days 2 -keyout " + key + " -out " + cert + " 2>/dev/null")
                                       .c_str()) == 0) {
            do
                m_tlsPort = freeLoopbackPort();
            while (m_tlsPort == m_port);
            tlsServer = " server { listen 127.0.0.1:" + std::to_string(m_tlsPort) + " ssl; root " +
                        (m_dir / "root").string() + "; ssl_certificate " + cert + "; ssl_certificate_key " + key +
                        "; ssl_protocols TLSv1.3; ssl_conf_command Ciphersuites TLS_AES_128_GCM_SHA256; }\n";
        }
        std::ofstream conf(m_dir / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << (m_dir / "logs/error.log").string() << ";\npid " << (m_dir / "nginx.pid").string()
             << ";\nevents { worker_connections 64; }\nhttp {\n access_log off;\n sendfile on;\n"
             << " keepalive_requests 100000;\n client_body_temp_path " << (m_dir / "tb").string() << ";\n"
             << " proxy_temp_path " << (m_dir / "tp").string() << ";\n fastcgi_temp_path " << (m_dir / "tf").string()
             << ";\n uwsgi_temp_path " << (m_dir / "tu").string() << ";\n scgi_temp_path " << (m_dir / "ts").string()
             << ";\n default_type application/octet-stream;\n"
             << " server { listen 127.0.0.1:" << m_port << "; root " << (m_dir / "root").string() << "; }\n"
             << tlsServer << "}\n";
        conf.close();
        const std::string p = m_dir.string() + "/", c = (m_dir / "nginx.conf").string();
        m_pid = fork();
        if (m_pid == 0) {
            execlp("nginx", "nginx", "-p", p.c_str(), "-c", c.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 1000 && !(loopbackListening(m_port) && (!m_tlsPort || loopbackListening(m_tlsPort))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~LocalNginx()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    LocalNginx(const LocalNginx &) = delete;
    LocalNginx &operator=(const LocalNginx &) = delete;

    uint32_t port() const { return m_port; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Empty without the TLS listener.
    std::string tlsUrl(const std::string &path) const
    {
        return m_tlsPort ? "https://127.0.0.1:" + std::to_string(m_tlsPort) + path : std::string();
    }
    const std::filesystem::path &dir() const { return m_dir; }
    std::filesystem::path root() const { return m_dir / "root"; }

private:
    std::filesystem::path m_dir;
    uint32_t m_port = 0;
    uint32_t m_tlsPort = 0;
    pid_t m_pid = -1;
};
