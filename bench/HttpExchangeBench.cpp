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
#include "LocalNginx.h"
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

// The served folder: one big file and the small ones under s/.
class ExchangeNginx : public LocalNginx {
public:
    ExchangeNginx() : LocalNginx("httpbench")
    {
        std::filesystem::create_directories(root() / "s");
        {
            std::ofstream big(root() / "big", std::ios::binary);
            std::string piece(1 << 20, '\0');
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = static_cast<char>(i % 251);
            for (uint64_t i = 0; i < (kBigFile >> 20); ++i)
                big.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        const std::string small(kSmallSize, 's');
        for (int i = 0; i < kSmallFiles; ++i)
            std::ofstream(root() / ("s/" + std::to_string(i)), std::ios::binary) << small;
    }
};

ExchangeNginx &nginx()
{
    static ExchangeNginx n;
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
