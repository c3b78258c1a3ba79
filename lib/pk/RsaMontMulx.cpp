// Montgomery products with MULX and the two independent carry chains of ADCX/ADOX (BMI2 and
// ADX), for CPUs without the IFMA unit. Operand scanning: per limb b[i], one pass adds a·b[i] to
// the accumulator and one adds q·m and drops the (now zero) lowest word. In each pass the low
// halves ride the OF chain with the accumulator's words and the high halves the CF chain, so the
// additions of one limb never wait for the previous limb's. Timing depends only on n.
#include "pk/RsaMontMulx.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_HAVE_MULX 1
#include <cpuid.h>
#endif

namespace {

std::atomic<bool> g_mulx{true};

#ifdef ORVANE_HAVE_MULX

// clang-format off
// One step of a pass: lo:hi = x[j]·rdx; lo += t[j] + OF; lo += carry + CF; store at t[j + shift];
// carry = hi. `shift` is 0 for the multiply pass and -1 for the reducing pass.
#define MULX_STEP(off, dst)                                                                                            \
    "mulx " #off "(%[x]), %%r8, %%r9\n\t"                                                                              \
    "adox " #off "(%[t]), %%r8\n\t"                                                                                    \
    "adcx %%r10, %%r8\n\t"                                                                                             \
    "mov %%r8, " #dst "(%[t])\n\t"                                                                                     \
    "mov %%r9, %%r10\n\t"

// t[0 .. n+1] += x[0 .. n-1]·y, n a multiple of 4. The loop control (lea, jrcxz) leaves both
// carry flags alone.
__attribute__((target("bmi2,adx"))) inline void passMul(uint64_t *t, const uint64_t *x, uint64_t y, size_t n)
{
    size_t count = n;
    __asm__ volatile(
        "xor %%r10d, %%r10d\n\t"  // carry word 0; CF = OF = 0
        "1:\n\t" MULX_STEP(0, 0) MULX_STEP(8, 8) MULX_STEP(16, 16) MULX_STEP(24, 24)
        "lea 32(%[x]), %[x]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -4(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        // t[n] += carry + OF + CF; t[n+1] += OF + CF.
        "mov $0, %%r11d\n\t"
        "mov 0(%[t]), %%r8\n\t"
        "adox %%r11, %%r8\n\t"
        "adcx %%r10, %%r8\n\t"
        "mov %%r8, 0(%[t])\n\t"
        "mov 8(%[t]), %%r8\n\t"
        "adox %%r11, %%r8\n\t"
        "adcx %%r11, %%r8\n\t"
        "mov %%r8, 8(%[t])\n\t"
        : [t] "+r"(t), [x] "+r"(x), "+c"(count), "+d"(y)
        :
        : "r8", "r9", "r10", "r11", "cc", "memory");
}

// t = (t + m·q) / 2^64 over t[-1 .. n+1]: word j of the sum lands in t[j - 1] (the lowest, zero
// by the choice of q, in the spare word t[-1]); t[n+1] becomes 0.
__attribute__((target("bmi2,adx"))) inline void passReduce(uint64_t *t, const uint64_t *m, uint64_t q, size_t n)
{
    size_t count = n;
    __asm__ volatile(
        "xor %%r10d, %%r10d\n\t"
        "1:\n\t" MULX_STEP(0, -8) MULX_STEP(8, 0) MULX_STEP(16, 8) MULX_STEP(24, 16)
        "lea 32(%[x]), %[x]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -4(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        // t[n-1] = t[n] + carry + OF + CF; t[n] = t[n+1] + OF + CF; t[n+1] = 0.
        "mov $0, %%r11d\n\t"
        "mov 0(%[t]), %%r8\n\t"
        "adox %%r11, %%r8\n\t"
        "adcx %%r10, %%r8\n\t"
        "mov %%r8, -8(%[t])\n\t"
        "mov 8(%[t]), %%r8\n\t"
        "adox %%r11, %%r8\n\t"
        "adcx %%r11, %%r8\n\t"
        "mov %%r8, 0(%[t])\n\t"
        "mov %%r11, 8(%[t])\n\t"
        : [t] "+r"(t), [x] "+r"(m), "+c"(count), "+d"(q)
        :
        : "r8", "r9", "r10", "r11", "cc", "memory");
}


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
        passMul(t, a, b[i], n);
        passReduce(t, m, t[0] * m0inv, n);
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
    uint64_t shifted = 0;
    unsigned __int128 c = 0;
    for (size_t i = 0; i < n; i++) {
        const uint64_t lo = t[2 * i], hi = t[2 * i + 1];
        const unsigned __int128 sq = (unsigned __int128)a[i] * a[i];
        c += (unsigned __int128)((lo << 1) | shifted) + (uint64_t)sq;
        t[2 * i] = (uint64_t)c;
        c >>= 64;
        c += (unsigned __int128)((hi << 1) | (lo >> 63)) + (uint64_t)(sq >> 64);
        t[2 * i + 1] = (uint64_t)c;
        c >>= 64;
        shifted = hi >> 63;
    }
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
