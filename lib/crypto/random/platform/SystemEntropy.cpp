// getrandom(2) over the kernel's pool; blocks only until the pool is first initialised.
#include "crypto/random/platform/SystemEntropy.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_simulateFailure{false};
std::atomic<uint64_t> g_forks{0};
std::once_flag g_forkHandler;

void countFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

bool systemEntropyFill(void *dest, size_t n)
{
    if (g_simulateFailure.load(std::memory_order_relaxed))
        return false;
    if (n == 0)
        return true;
    if (!dest)
        return false;
    unsigned char *p = static_cast<unsigned char *>(dest);
    while (n > 0) {
        // One call returns at most 33,554,431 bytes; smaller reads are never short of the pool.
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void systemEntropySimulateFailure(bool on) { g_simulateFailure.store(on, std::memory_order_relaxed); }

uint64_t processForkStamp()
{
    std::call_once(g_forkHandler, [] { pthread_atfork(nullptr, nullptr, countFork); });
    return (g_forks.load(std::memory_order_relaxed) << 32) ^ (uint64_t)(uint32_t)getpid();
}
