// Probes for the AES and carry-less multiply instructions and the switch that forces the
// portable cipher paths.
#include "crypto/cipher/CipherCpu.h"

#include <atomic>

namespace {
std::atomic<bool> g_cipherForcePortable{false};
std::atomic<bool> g_allowStitchedGcm{true};

bool probe(bool wantAes)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1"))
        return false;
    return wantAes ? __builtin_cpu_supports("aes") : __builtin_cpu_supports("pclmul");
#else
    (void)wantAes;
    return false;
#endif
}
}  // namespace

void cipherForcePortable(bool on) { g_cipherForcePortable.store(on, std::memory_order_relaxed); }

bool cipherPortableForced() { return g_cipherForcePortable.load(std::memory_order_relaxed); }

void cipherAllowStitchedGcm(bool on) { g_allowStitchedGcm.store(on, std::memory_order_relaxed); }

bool cipherStitchedGcmAllowed() { return g_allowStitchedGcm.load(std::memory_order_relaxed); }

bool cpuHasAesNi()
{
    static const bool has = probe(true);
    return has;
}

bool cpuHasClmul()
{
    static const bool has = probe(false);
    return has;
}
