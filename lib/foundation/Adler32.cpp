// Adler-32: two sums modulo 65521, reduced in runs short enough that 32-bit sums cannot wrap;
// vector methods for long inputs are chosen once at run time.
#include "foundation/Adler32.h"

#include <atomic>

#include "foundation/Adler32Fast.h"

namespace {

std::atomic<int> g_method{-1};

adler::Method bestMethod()
{
    if (adler::avx512VnniAvailable())
        return adler::Method::Avx512Vnni;
    if (adler::avx2Available())
        return adler::Method::Avx2;
    return adler::Method::Portable;
}

adler::Method activeMethod()
{
    int m = g_method.load(std::memory_order_relaxed);
    if (m < 0) {
        m = int(bestMethod());
        g_method.store(m, std::memory_order_relaxed);
    }
    return adler::Method(m);
}

}  // namespace

namespace adler {

uint32_t updatePortable(uint32_t adler, const unsigned char *p, size_t n)
{
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    while (n > 0) {
        // 5552 is the longest run for which s2 stays below 2^32 before the reduction.
        size_t run = n < 5552 ? n : 5552;
        n -= run;
        for (; run >= 8; run -= 8, p += 8) {
            s1 += p[0];
            s2 += s1;
            s1 += p[1];
            s2 += s1;
            s1 += p[2];
            s2 += s1;
            s1 += p[3];
            s2 += s1;
            s1 += p[4];
            s2 += s1;
            s1 += p[5];
            s2 += s1;
            s1 += p[6];
            s2 += s1;
            s1 += p[7];
            s2 += s1;
        }
        while (run--) {
            s1 += *p++;
            s2 += s1;
        }
        s1 %= kModulus;
        s2 %= kModulus;
    }
    return (s2 << 16) | s1;
}

void forceMethod(Method m)
{
    if (m == Method::Avx512Vnni && !avx512VnniAvailable())
        m = Method::Avx2;
    if (m == Method::Avx2 && !avx2Available())
        m = Method::Portable;
    g_method.store(int(m), std::memory_order_relaxed);
}

void useBestMethod() { g_method.store(int(bestMethod()), std::memory_order_relaxed); }

Method currentMethod() { return activeMethod(); }

}  // namespace adler

uint32_t adler32Update(uint32_t previous, const unsigned char *bytes, uint32_t count)
{
    if (!bytes)
        return previous;
    switch (activeMethod()) {
    case adler::Method::Avx512Vnni: return adler::updateAvx512Vnni(previous, bytes, count);
    case adler::Method::Avx2: return adler::updateAvx2(previous, bytes, count);
    case adler::Method::Portable: break;
    }
    return adler::updatePortable(previous, bytes, count);
}
