// getrandom(2) over the kernel's pool; blocks only until the pool is first initialised.
#include "crypto/random/platform/SystemEntropy.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_simulateFailure{false};
std::atomic<uint64_t> g_forks{0};
std::once_flag g_forkHandler;
// One page the kernel hands every child zeroed (MADV_WIPEONFORK): it holds the process id plus
// one, so a child, with or without the fork handlers, finds 0 and looks its id up once. Null
// where the kernel lacks the advice: the id is then looked up on every call.
uint64_t *g_pidPage = nullptr;

void countFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

void setUpForkDetection()
{
    pthread_atfork(nullptr, nullptr, countFork);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    void *page = mmap(nullptr, (size_t)pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
#ifdef MADV_WIPEONFORK
    if (madvise(page, (size_t)pageSize, MADV_WIPEONFORK) == 0) {
        g_pidPage = static_cast<uint64_t *>(page);
        return;
    }
#endif
    munmap(page, (size_t)pageSize);
}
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
    std::call_once(g_forkHandler, setUpForkDetection);
    uint64_t pid;
    if (g_pidPage) {
        uint64_t stored = __atomic_load_n(g_pidPage, __ATOMIC_RELAXED);
        if (stored == 0) {
            stored = (uint64_t)(uint32_t)getpid() + 1;
            __atomic_store_n(g_pidPage, stored, __ATOMIC_RELAXED);
        }
        pid = stored - 1;
    } else {
        pid = (uint64_t)(uint32_t)getpid();
    }
    return (g_forks.load(std::memory_order_relaxed) << 32) ^ pid;
}
