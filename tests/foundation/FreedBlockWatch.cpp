// Replacement array new/delete that remember each block's size, so that a released block
// can be scanned for a pattern before it goes back to the heap. One watch at a time.
#include "FreedBlockWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr size_t kHeader = 16;  // keeps the default new alignment of 16

std::mutex g_mutex;
std::atomic<bool> g_active{false};
std::string *g_pattern = nullptr;
int g_hits = 0;
int g_released = 0;

void *allocWithHeader(size_t n)
{
    void *b = std::malloc(n + kHeader);
    if (!b)
        return nullptr;
    std::memcpy(b, &n, sizeof(n));
    return static_cast<char *>(b) + kHeader;
}

void releaseWithHeader(void *p)
{
    if (!p)
        return;
    char *b = static_cast<char *>(p) - kHeader;
    if (g_active.load()) {
        size_t n;
        std::memcpy(&n, b, sizeof(n));
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pattern) {
            ++g_released;
            const std::string &pat = *g_pattern;
            const char *data = static_cast<const char *>(p);
            if (n >= pat.size()) {
                for (size_t i = 0; i + pat.size() <= n; ++i) {
                    if (std::memcmp(data + i, pat.data(), pat.size()) == 0) {
                        ++g_hits;
                        break;
                    }
                }
            }
        }
    }
    std::free(b);
}

}  // namespace

void *operator new[](size_t n)
{
    void *p = allocWithHeader(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return allocWithHeader(n); }
void operator delete[](void *p) noexcept { releaseWithHeader(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { releaseWithHeader(p); }
void operator delete[](void *p, size_t) noexcept { releaseWithHeader(p); }

FreedBlockWatch::FreedBlockWatch(std::string pattern)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pattern = new std::string(std::move(pattern));
    g_hits = 0;
    g_released = 0;
    g_active.store(true);
}

FreedBlockWatch::~FreedBlockWatch()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_active.store(false);
    delete g_pattern;
    g_pattern = nullptr;
}

int FreedBlockWatch::hits() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_hits;
}

int FreedBlockWatch::released() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_released;
}
