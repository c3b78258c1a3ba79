// Run-time detection of the CPU's hash instructions and the switch that forces the
// portable code paths.
#include "crypto/hash/DigestCommon.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {
std::atomic<bool> g_forcePortable{false};
std::atomic<bool> g_allowAvx512{true};

bool probeShaExtensions()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    if (!ssse3 || !sse41)
        return false;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 29)) != 0;
#else
    return false;
#endif
}

bool probeAvx2Bmi2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
#else
    return false;
#endif
}
}  // namespace

void digestForcePortable(bool on) { g_forcePortable.store(on, std::memory_order_relaxed); }

bool digestPortableForced() { return g_forcePortable.load(std::memory_order_relaxed); }

bool cpuHasShaExtensions()
{
    static const bool has = probeShaExtensions();
    return has;
}

bool cpuHasAvx2Bmi2()
{
    static const bool has = probeAvx2Bmi2();
    return has;
}

bool cpuHasBmi2Adx()
{
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("bmi2"))
            return false;
        unsigned a, b, c, d;
        if (__get_cpuid_max(0, nullptr) < 7)
            return false;
        __cpuid_count(7, 0, a, b, c, d);
        return (b & (1u << 19)) != 0;  // ADX
    }();
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx512Vl()
{
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    }();
    return has && g_allowAvx512.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool cpuHasAvx512Ifma()
{
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
    }();
    return has && g_allowAvx512.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void digestAllowAvx512(bool on) { g_allowAvx512.store(on, std::memory_order_relaxed); }
