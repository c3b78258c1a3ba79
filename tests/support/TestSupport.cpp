// Shared test helpers; see TestSupport.h.
#include "support/TestSupport.h"

#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace testsupport {

std::filesystem::path testdataDir()
{
    if (const char *env = std::getenv("ORVANE_TESTDATA"))
        return env;
    // Normalised, so that a skip message names the folder plainly (.../shared/testdata/...).
    return std::filesystem::path(ORVANE_TESTDATA_DIR).lexically_normal();
}

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto p =
            std::filesystem::temp_directory_path() / ("orvane-test-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        if (std::filesystem::create_directory(p)) {
            m_path = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CommandResult runCommand(const std::string &command, const std::string &input)
{
    CommandResult r;
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0)
        return r;
    if (pipe(outPipe) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    // Feed input on a thread so a peer that writes before reading all input cannot deadlock us.
    std::thread writer([&] {
        size_t off = 0;
        while (off < input.size()) {
            ssize_t w = write(inPipe[1], input.data() + off, input.size() - off);
            if (w <= 0)
                break;
            off += (size_t)w;
        }
        close(inPipe[1]);
    });
    char buf[65536];
    for (;;) {
        ssize_t n = read(outPipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, (size_t)n);
    }
    close(outPipe[0]);
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveProgram(const std::string &program)
{
    return runCommand("command -v '" + program + "' >/dev/null 2>&1").exitCode == 0;
}

std::vector<unsigned char> readFileBytes(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path &p, const void *data, size_t n)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char *>(data), (std::streamsize)n);
}

std::string toHex(const void *data, size_t n)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    auto p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

std::vector<unsigned char> fromHex(const std::string &hex)
{
    std::vector<unsigned char> b;
    b.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

std::vector<unsigned char> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto &c : v)
        c = static_cast<unsigned char>(rng());
    return v;
}

Sanitizer builtWithSanitizer()
{
#if defined(__has_feature)
#define ORVANE_HAS_FEATURE(x) __has_feature(x)
#else
#define ORVANE_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || ORVANE_HAS_FEATURE(thread_sanitizer)
    return Sanitizer::Thread;
#elif defined(__SANITIZE_ADDRESS__) || ORVANE_HAS_FEATURE(address_sanitizer)
    return Sanitizer::Address;
#else
    return Sanitizer::None;
#endif
#undef ORVANE_HAS_FEATURE
}

std::string logText(_ovLogger &log)
{
    orvane::StringBuffer sb;
    log.getLogText(sb);
    return sb.getString();
}

}  // namespace testsupport
