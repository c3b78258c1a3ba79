// The HTTP object's download (ClsHttp::Download, the downloader's road) against a local nginx,
// compared with curl in the same run: 64 MiB and 1 GiB files to disk over http and over https
// (TLS 1.3, AES-128-GCM), with the peak memory of a process doing only our download, and 2,000
// small files over one kept-alive connection.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "LocalNginx.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"

namespace {

constexpr uint64_t kMiB = 1u << 20;
constexpr int kSmallFiles = 2000;
constexpr size_t kSmallSize = 1024;

// Large files are sparse with a marked block every MiB: made in no time, still not all zeros.
class DownloadNginx : public LocalNginx {
public:
    DownloadNginx() : LocalNginx("httpdownload", true)
    {
        for (uint64_t mib : {64u, 1024u})
            makeSparse(root() / fileName(mib), mib * kMiB);
        std::filesystem::create_directories(root() / "s");
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string n = std::to_string(i);
            const std::string body = n + std::string(kSmallSize - n.size(), static_cast<char>('a' + i % 26));
            std::ofstream(root() / ("s/" + std::to_string(i)), std::ios::binary) << body;
        }
    }

    // "f<MiB>"; built by appending, as GCC 12 warns wrongly about "literal" + string.
    static std::string fileName(uint64_t mib)
    {
        std::string name = "f";
        name += std::to_string(mib);
        return name;
    }

private:
    static void makeSparse(const std::filesystem::path &p, uint64_t size)
    {
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return;
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
            std::string mark(4096, '\0');
            for (uint64_t off = 0; off < size; off += kMiB) {
                const std::string n = std::to_string(off / kMiB);
                std::copy(n.begin(), n.end(), mark.begin());
                if (pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(off)) < 0)
                    break;
            }
        }
        close(fd);
    }
};

DownloadNginx &nginx()
{
    static DownloadNginx n;
    return n;
}

bool ourDownload(const std::string &url, const std::filesystem::path &to)
{
    ClsHttp *h = ClsHttp::createNew();
    XString u, p;
    u.setFromUtf8(url.c_str());
    p.setFromUtf8(to.string().c_str());
    const bool ok = h->Download(u, p, nullptr);
    h->decRefCount();
    return ok;
}

uint64_t fileSize(const std::filesystem::path &p)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atof(line.c_str() + key.size());
    return -1;
}

struct Peak {
    bool ok = false;
    double baseMiB = 0, peakMiB = 0;
};

// Our download alone in a forked child: its peak resident size is reset at the start (Linux
// clear_refs 5), so the peak is the inherited pages plus what the download itself needed.
Peak peakOfDownloadInChild(const std::string &url, const std::filesystem::path &to)
{
    int fds[2];
    Peak r;
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double base = statusKiB("VmRSS");
        const bool ok = ourDownload(url, to);
        std::ostringstream msg;
        msg << (ok ? 1 : 0) << " " << base << " " << statusKiB("VmHWM") << "\n";
        const std::string text = msg.str();
        if (write(fds[1], text.data(), text.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return r;
    }
    std::string text;
    char buf[128];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::istringstream in(text);
    int ok = 0;
    double baseKiB = 0, peakKiB = 0;
    if (in >> ok >> baseKiB >> peakKiB) {
        r.ok = ok == 1;
        r.baseMiB = baseKiB / 1024;
        r.peakMiB = peakKiB / 1024;
    }
    return r;
}

// range(1): 1 over https (curl -k: neither side verifies the certificate).
void BM_HttpDownloadFileToDisk(benchmark::State &state)
{
    const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
    const bool tls = state.range(1) != 0;
    std::string path = "/";
    path += DownloadNginx::fileName(static_cast<uint64_t>(state.range(0)));
    const std::string url = tls ? nginx().tlsUrl(path) : nginx().url(path);
    if (url.empty()) {
        state.SkipWithError("no TLS listener (openssl could not make a certificate)");
        return;
    }
    const std::filesystem::path ours = nginx().dir() / "ours.out", peer = nginx().dir() / "curl.out";
    const std::string curlCmd = std::string("curl -s ") + (tls ? "-k " : "") + "-o " + peer.string() + " " + url;
    runPair(
        state, static_cast<double>(size), "curl", [&] { return ourDownload(url, ours) && fileSize(ours) == size; },
        [&] { return std::system(curlCmd.c_str()) == 0 && fileSize(peer) == size; });
    const Peak peak = peakOfDownloadInChild(url, ours);
    if (!peak.ok || fileSize(ours) != size)
        state.SkipWithError("the download in the child failed");
    state.counters["child_base_rss_MiB"] = peak.baseMiB;
    state.counters["child_peak_rss_MiB"] = peak.peakMiB;
    std::filesystem::remove(ours);
    std::filesystem::remove(peer);
}
BENCHMARK(BM_HttpDownloadFileToDisk)
    ->Args({64, 0})
    ->Args({1024, 0})
    ->Args({64, 1})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One HTTP object fetching every small file into memory, against one curl process given all the
// URLs in a config file; both keep one connection alive.
void BM_HttpDownloadSmallFilesKeptAlive(benchmark::State &state)
{
    const std::filesystem::path config = nginx().dir() / "urls.cfg";
    {
        std::ofstream cfg(config);
        for (int i = 0; i < kSmallFiles; ++i)
            cfg << "url = \"" << nginx().url("/s/" + std::to_string(i)) << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string curlCmd = "curl -s -K " + config.string();
    std::vector<XString> urls(kSmallFiles);
    for (int i = 0; i < kSmallFiles; ++i)
        urls[static_cast<size_t>(i)].setFromUtf8(nginx().url("/s/" + std::to_string(i)).c_str());
    runPair(
        state, static_cast<double>(kSmallFiles * kSmallSize), "curl",
        [&] {
            ClsHttp *h = ClsHttp::createNew();
            DataBuffer body;
            bool ok = true;
            for (int i = 0; i < kSmallFiles && ok; ++i) {
                body.clear();
                ok = h->QuickGet(urls[static_cast<size_t>(i)], body, nullptr) && body.getSize() == kSmallSize;
            }
            ok = ok && h->m_pool.getNumConnections() == 1;
            h->decRefCount();
            return ok;
        },
        [&] { return std::system(curlCmd.c_str()) == 0; });
}
BENCHMARK(BM_HttpDownloadSmallFilesKeptAlive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
