// The HTTP exchange against a local nginx, compared with curl on the same server in the same
// run: one 256 MiB file to disk, and 2,000 small files over one kept-alive connection.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "BenchPair.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpResult.h"
#include "net/SocketParams.h"
#include "services/Output.h"

namespace {

constexpr uint64_t kBigFile = 256ull << 20;
constexpr int kSmallFiles = 2000;
constexpr size_t kSmallSize = 1024;

// nginx on a free loopback port serving a generated folder; stopped by the destructor.
class LocalNginx {
public:
    LocalNginx()
    {
        m_dir = std::filesystem::temp_directory_path() / ("orvane-httpbench-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "root/s");
        std::filesystem::create_directories(m_dir / "logs");
        {
            std::ofstream big(m_dir / "root/big", std::ios::binary);
            std::string piece(1 << 20, '\0');
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = static_cast<char>(i % 251);
            for (uint64_t i = 0; i < (kBigFile >> 20); ++i)
                big.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        const std::string small(kSmallSize, 's');
        for (int i = 0; i < kSmallFiles; ++i)
            std::ofstream(m_dir / ("root/s/" + std::to_string(i)), std::ios::binary) << small;
        m_port = freePort();
        std::ofstream conf(m_dir / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nuser root root;\nworker_processes 1;\n"
             << "error_log " << (m_dir / "logs/error.log").string() << ";\npid " << (m_dir / "nginx.pid").string()
             << ";\nevents { worker_connections 64; }\nhttp {\n access_log off;\n sendfile on;\n"
             << " keepalive_requests 100000;\n client_body_temp_path " << (m_dir / "tb").string() << ";\n"
             << " proxy_temp_path " << (m_dir / "tp").string() << ";\n fastcgi_temp_path " << (m_dir / "tf").string()
             << ";\n uwsgi_temp_path " << (m_dir / "tu").string() << ";\n scgi_temp_path " << (m_dir / "ts").string()
             << ";\n server { listen 127.0.0.1:" << m_port << "; root " << (m_dir / "root").string() << "; }\n}\n";
        conf.close();
        m_pid = fork();
        if (m_pid == 0) {
            const std::string p = m_dir.string() + "/", c = (m_dir / "nginx.conf").string();
            execlp("nginx", "nginx", "-p", p.c_str(), "-c", c.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~LocalNginx()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    uint32_t port() const { return m_port; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    const std::filesystem::path &dir() const { return m_dir; }

private:
    static uint32_t freePort()
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }
    std::filesystem::path m_dir;
    uint32_t m_port = 0;
    pid_t m_pid = -1;
};

LocalNginx &nginx()
{
    static LocalNginx n;
    return n;
}

struct Client {
    HttpConnectionRc conn;
    HttpControl options;
    _clsTls settings;
    HttpResult result;
    LogNull log;

    bool get(const std::string &path, _ovOutput &out)
    {
        SocketParams params(nullptr);
        orvane::StringBuffer host("127.0.0.1");
        if (!openHttpConnection(conn, options, settings, host, static_cast<int32_t>(nginx().port()), false, false,
                                params, log))
            return false;
        orvane::StringBuffer req;
        req.append(("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n").c_str());
        DataBuffer header;
        if (!sendRequestHeader(conn, req, 60000, params, settings, log) ||
            !readResponseHeader(conn, options, nullptr, header, params, log) ||
            !result.m_header.setFromBytes(header, log) || result.m_header.getStatusCode() != 200 ||
            !readResponseBody(conn, options, result, nullptr, out, false, params, log))
            return false;
        checkCloseConnection(conn, false, options, result, nullptr, log);
        return true;
    }
};

int64_t fileSize(const std::filesystem::path &p)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<int64_t>(n);
}

void BM_HttpBigFileToDisk(benchmark::State &state)
{
    const std::filesystem::path ours = nginx().dir() / "ours.out", peer = nginx().dir() / "curl.out";
    const std::string curlCmd = "curl -s -o " + peer.string() + " " + nginx().url("/big");
    runPair(
        state, static_cast<double>(kBigFile), "curl",
        [&] {
            Client c;
            LogNull log;
            std::unique_ptr<OutputFile> out(OutputFile::createFileUtf8(ours.string().c_str(), log));
            const bool ok = out && c.get("/big", *out);
            out.reset();
            return ok && fileSize(ours) == static_cast<int64_t>(kBigFile);
        },
        [&] { return std::system(curlCmd.c_str()) == 0 && fileSize(peer) == static_cast<int64_t>(kBigFile); });
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_HttpBigFileToDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HttpSmallFilesKeepAlive(benchmark::State &state)
{
    const std::filesystem::path config = nginx().dir() / "urls.cfg";
    {
        std::ofstream cfg(config);
        for (int i = 0; i < kSmallFiles; ++i)
            cfg << "url = \"" << nginx().url("/s/" + std::to_string(i)) << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string curlCmd = "curl -s -K " + config.string();
    runPair(
        state, static_cast<double>(kSmallFiles * kSmallSize), "curl",
        [&] {
            Client c;
            DataBuffer body;
            for (int i = 0; i < kSmallFiles; ++i) {
                body.clear();
                OutputDataBuffer out(&body);
                if (!c.get("/s/" + std::to_string(i), out) || body.getSize() != kSmallSize)
                    return false;
            }
            return !c.conn.isClosed() && !c.conn.m_newlyConnected;
        },
        [&] { return std::system(curlCmd.c_str()) == 0; });
}
BENCHMARK(BM_HttpSmallFilesKeepAlive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
