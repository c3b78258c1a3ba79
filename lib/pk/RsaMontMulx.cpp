// Montgomery products with MULX and the two independent carry chains of ADCX/ADOX (BMI2 and
// ADX), for CPUs without the IFMA unit. Products scan the operand: per limb b[i], one pass over
// four-word blocks held in registers adds a·b[i] and q·m and drops the (now zero) lowest word.
// Squares form each cross product once, double them, add the diagonal and reduce word by word.
// Timing depends only on n.
#include "pk/RsaMontMulx.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_HAVE_MULX 1
#include <cpuid.h>
#endif

#ifdef ORVANE_MONT_MULX_ASM
// Generated into RsaMontMulxFixed.cpp.
#define ORVANE_MONT_MULX_FIXED(N)                                                                                      \
    extern "C" void orvane_montSqr##N##Mulx(uint64_t *r, const uint64_t *a, const uint64_t *m, uint64_t m0inv);        \
    extern "C" void orvane_montMul##N##Mulx(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m,      \
                                            uint64_t m0inv);
ORVANE_MONT_MULX_FIXED(16)
ORVANE_MONT_MULX_FIXED(24)
ORVANE_MONT_MULX_FIXED(32)
ORVANE_MONT_MULX_FIXED(64)
#undef ORVANE_MONT_MULX_FIXED
#endif

namespace {

std::atomic<bool> g_mulx{true};

#ifdef ORVANE_HAVE_MULX

// clang-format off
// One limb of a product: t = (t + a·bi + m·q) / 2^64 over t[-1 .. n+1], q = (t[0] + a[0]·bi)·m0inv
// making the lowest word zero (it lands in the spare word t[-1]). Four words at a time stay in
// registers: first a·bi is added (low halves on CF with the previous high half, the words of t on
// OF), then m·q (low halves on CF, high halves on OF), and the block is stored one word down.
// Each row's two flags end in its carry word, which cannot overflow: four words of t plus four
// words times one plus the carry in stay below 2^320. So every block starts with both flags clear.
__attribute__((target("bmi2,adx"))) inline void mulLimb(uint64_t *t, const uint64_t *a, const uint64_t *m, uint64_t bi,
                                                        uint64_t q, size_t n)
{
    uint64_t hA = 0, hB = 0, w3;
    // The two multipliers and the end of t reached through one register: unoptimised sanitizer
    // builds have no register to spare for each.
    const uint64_t args[3] = {bi, q, (uint64_t)(uintptr_t)(t + n)};
    __asm__ volatile(
        "1:\n\t"
        "xor %%eax, %%eax\n\t"
        "mov 0(%[args]), %%rdx\n\t"
        "mulx 0(%[a]), %%r8, %%r11\n\t"
        "adox 0(%[t]), %%r8\n\t"
        "adcx %[hA], %%r8\n\t"
        "mulx 8(%[a]), %%r9, %[hA]\n\t"
        "adox 8(%[t]), %%r9\n\t"
        "adcx %%r11, %%r9\n\t"
        "mulx 16(%[a]), %%r10, %%r11\n\t"
        "adox 16(%[t]), %%r10\n\t"
        "adcx %[hA], %%r10\n\t"
        "mulx 24(%[a]), %[w3], %[hA]\n\t"
        "adox 24(%[t]), %[w3]\n\t"
        "adcx %%r11, %[w3]\n\t"
        "adox %%rax, %[hA]\n\t"
        "adcx %%rax, %[hA]\n\t"
        "mov 8(%[args]), %%rdx\n\t"
        "mulx 0(%[m]), %%rax, %%r11\n\t"
        "adcx %%rax, %%r8\n\t"
        "adox %[hB], %%r8\n\t"
        "mov %%r8, -8(%[t])\n\t"
        "mulx 8(%[m]), %%rax, %[hB]\n\t"
        "adcx %%rax, %%r9\n\t"
        "adox %%r11, %%r9\n\t"
        "mov %%r9, 0(%[t])\n\t"
        "mulx 16(%[m]), %%rax, %%r11\n\t"
        "adcx %%rax, %%r10\n\t"
        "adox %[hB], %%r10\n\t"
        "mov %%r10, 8(%[t])\n\t"
        "mulx 24(%[m]), %%rax, %[hB]\n\t"
        "adcx %%rax, %[w3]\n\t"
        "adox %%r11, %[w3]\n\t"
        "mov %[w3], 16(%[t])\n\t"
        "mov $0, %%eax\n\t"
        "adcx %%rax, %[hB]\n\t"
        "adox %%rax, %[hB]\n\t"
        "lea 32(%[a]), %[a]\n\t"
        "lea 32(%[m]), %[m]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "cmp 16(%[args]), %[t]\n\t"
        "jne 1b\n\t"
        : [t] "+r"(t), [a] "+r"(a), [m] "+r"(m), [hA] "+r"(hA), [hB] "+r"(hB), [w3] "=&r"(w3)
        : [args] "r"(args)
        : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
    // t points at word n, which gathers both carry words; below 2m, so word n + 1 stays 0.
    const unsigned __int128 s = (unsigned __int128)t[0] + hA + hB;
    t[-1] = (uint64_t)s;
    t[0] = t[1] + (uint64_t)(s >> 64);
    t[1] = 0;
}

// t[0 .. 2n-1] = 2·t + the squares a[i]² at t[2i]: the doubling rides CF (a word added to
// itself with the carry), the squares ride OF. The square fits 2n words, so both end clear.
__attribute__((target("bmi2,adx"))) inline void doubleAddSquares(uint64_t *t, const uint64_t *a, size_t n)
{
    size_t count = n / 2;
    __asm__ volatile(
        "xor %%eax, %%eax\n\t"
        "1:\n\t"
        "mov 0(%[a]), %%rdx\n\t"
        "mulx %%rdx, %%rax, %%r11\n\t"
        "mov 0(%[t]), %%r8\n\t"
        "mov 8(%[t]), %%r9\n\t"
        "adcx %%r8, %%r8\n\t"
        "adcx %%r9, %%r9\n\t"
        "adox %%rax, %%r8\n\t"
        "adox %%r11, %%r9\n\t"
        "mov %%r8, 0(%[t])\n\t"
        "mov %%r9, 8(%[t])\n\t"
        "mov 8(%[a]), %%rdx\n\t"
        "mulx %%rdx, %%rax, %%r11\n\t"
        "mov 16(%[t]), %%r8\n\t"
        "mov 24(%[t]), %%r9\n\t"
        "adcx %%r8, %%r8\n\t"
        "adcx %%r9, %%r9\n\t"
        "adox %%rax, %%r8\n\t"
        "adox %%r11, %%r9\n\t"
        "mov %%r8, 16(%[t])\n\t"
        "mov %%r9, 24(%[t])\n\t"
        "lea 16(%[a]), %[a]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -1(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        : [t] "+r"(t), [a] "+r"(a), "+c"(count)
        :
        : "rax", "rdx", "r8", "r9", "r11", "cc", "memory");
}

// One step of a row: lo:hi = x[j]·rdx; lo += t[j] + OF; lo += carry + CF; store; carry = hi.
#define MULX_STEP(off, dst)                                                                                            \
    "mulx " #off "(%[x]), %%r8, %%r9\n\t"                                                                              \
    "adox " #off "(%[t]), %%r8\n\t"                                                                                    \
    "adcx %%r10, %%r8\n\t"                                                                                             \
    "mov %%r8, " #dst "(%[t])\n\t"                                                                                     \
    "mov %%r9, %%r10\n\t"

// t[0 .. len-1] += x[0 .. len-1]·y, any len; t[len] += the high word and both carries. Returns
// the carry out of t[len] (0, 1 or 2).
__attribute__((target("bmi2,adx"))) inline uint64_t addRow(uint64_t *t, const uint64_t *x, uint64_t y, size_t len)
{
    size_t quads = len / 4, rest = len % 4;
    uint64_t out;
    __asm__ volatile(
        "xor %%r10d, %%r10d\n\t"
        "jrcxz 3f\n\t"
        "1:\n\t" MULX_STEP(0, 0) MULX_STEP(8, 8) MULX_STEP(16, 16) MULX_STEP(24, 24)
        "lea 32(%[x]), %[x]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -1(%%rcx), %%rcx\n\t"
        "jrcxz 3f\n\t"
        "jmp 1b\n\t"
        "3:\n\t"
        "mov %[rest], %%rcx\n\t"
        "jrcxz 5f\n\t"
        "4:\n\t" MULX_STEP(0, 0)
        "lea 8(%[x]), %[x]\n\t"
        "lea 8(%[t]), %[t]\n\t"
        "lea -1(%%rcx), %%rcx\n\t"
        "jrcxz 5f\n\t"
        "jmp 4b\n\t"
        "5:\n\t"
        "mov $0, %%r11d\n\t"
        "mov 0(%[t]), %%r8\n\t"
        "adox %%r11, %%r8\n\t"
        "adcx %%r10, %%r8\n\t"
        "mov %%r8, 0(%[t])\n\t"
        "mov $0, %%r9d\n\t"
        "adox %%r11, %%r11\n\t"
        "adcx %%r9, %%r9\n\t"
        "lea (%%r9, %%r11), %[out]\n\t"
        : [t] "+r"(t), [x] "+r"(x), "+c"(quads), "+d"(y), [out] "=r"(out)
        : [rest] "r"(rest)
        : "r8", "r9", "r10", "r11", "cc", "memory");
    return out;
}

#undef MULX_STEP
// clang-format on

// r = t mod m for t = t[0 .. n-1] + top·2^(64n) below 2m: m is subtracted unless that borrows
// past top. No branch on t.
inline void finish(uint64_t *r, const uint64_t *t, uint64_t top, const uint64_t *m, size_t n)
{
    uint64_t d[kMontMaxLimbs];
    uint64_t borrow = 0;
    for (size_t j = 0; j < n; j++) {
        const unsigned __int128 x = (unsigned __int128)t[j] - m[j] - borrow;
        d[j] = (uint64_t)x;
        borrow = (uint64_t)(x >> 64) & 1;
    }
    const uint64_t keepT = 0 - ((~top & borrow) & 1);
    for (size_t j = 0; j < n; j++)
        r[j] = (t[j] & keepT) | (d[j] & ~keepT);
}

// CPUID leaf 7, EBX: BMI2 is bit 8, ADX bit 19 (not every compiler's __builtin_cpu_supports
// knows "adx").
enum : unsigned { kCpuidBmi2 = 1u << 8, kCpuidAdx = 1u << 19 };

bool cpuHasMulx()
{
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        return (b & kCpuidBmi2) && (b & kCpuidAdx);
    }();
    return has;
}

#endif  // ORVANE_HAVE_MULX

}  // namespace

void montSetMulxForTests(bool enabled) { g_mulx.store(enabled); }

bool montMulxUsable(size_t n)
{
#ifdef ORVANE_HAVE_MULX
    return g_mulx.load(std::memory_order_relaxed) && cpuHasMulx() && n >= 4 && n % 4 == 0 && n <= kMontMaxLimbs;
#else
    (void)n;
    return false;
#endif
}

void montMulMulx(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t m0inv, size_t n)
{
#ifdef ORVANE_HAVE_MULX
    // The accumulator and the spare word in front of it; below 2m after every limb.
    uint64_t buf[kMontMaxLimbs + 3];
    uint64_t *t = buf + 1;
    std::memset(buf, 0, (n + 3) * sizeof(uint64_t));
    for (size_t i = 0; i < n; i++) {
        const uint64_t bi = b[i];
        mulLimb(t, a, m, bi, (t[0] + a[0] * bi) * m0inv, n);
    }
    finish(r, t, t[n], m, n);
#else
    (void)r, (void)a, (void)b, (void)m, (void)m0inv, (void)n;
#endif
}

// a² as the cross products a[i]·a[j] (i < j), one row per i, doubled, plus the squares on the
// diagonal; then reduced word by word, each reducing row also an addRow.
void montSqrMulx(uint64_t *r, const uint64_t *a, const uint64_t *m, uint64_t m0inv, size_t n)
{
#ifdef ORVANE_HAVE_MULX
    uint64_t t[2 * kMontMaxLimbs + 1];
    std::memset(t, 0, (2 * n + 1) * sizeof(uint64_t));
    // Cross products a[i]·a[j], i < j, each once.
    for (size_t i = 0; i + 1 < n; i++)
        addRow(t + 2 * i + 1, a + i + 1, a[i], n - 1 - i);
    // Doubled, plus the squares on the diagonal.
    doubleAddSquares(t, a, n);
    // Montgomery reduction word by word; `top` is the carry owed to t[i + n].
    uint64_t top = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned __int128 s = (unsigned __int128)t[i + n] + top;
        t[i + n] = (uint64_t)s;
        top = (uint64_t)(s >> 64) + addRow(t + i, m, t[i] * m0inv, n);
    }
    finish(r, t + n, top, m, n);
#else
    (void)r, (void)a, (void)m, (void)m0inv, (void)n;
#endif
}

MontMulxMulFn montMulxFixedMul(size_t n)
{
#ifdef ORVANE_MONT_MULX_ASM
    switch (n) {
    case 16: return orvane_montMul16Mulx;
    case 24: return orvane_montMul24Mulx;
    case 32: return orvane_montMul32Mulx;
    case 64: return orvane_montMul64Mulx;
    default: break;
    }
#endif
    (void)n;
    return nullptr;
}

MontMulxSqrFn montMulxFixedSqr(size_t n)
{
#ifdef ORVANE_MONT_MULX_ASM
    switch (n) {
    case 16: return orvane_montSqr16Mulx;
    case 24: return orvane_montSqr24Mulx;
    case 32: return orvane_montSqr32Mulx;
    case 64: return orvane_montSqr64Mulx;
    default: break;
    }
#endif
    (void)n;
    return nullptr;
}
