// The P-256 field product and square on MULX and ADCX/ADOX (BMI2 and ADX), in Montgomery form with
// R = 2^256: the same values as the portable product, for CPUs that have those instructions
// (callers check cpuHasBmi2Adx() once); with them the field's sums and differences, and a
// Montgomery product for any 4-limb odd modulus (the group order). Internal to lib/pk.
//
// Operand scanning: per limb b[i] one pass adds a·b[i] to the five-word accumulator on the two
// carry chains, then one reducing step adds u·p for u = the low word (-1/p mod 2^64 = 1) and
// drops that word. p's limbs are 2^64 - 1, 2^32 - 1, 0 and 2^64 - 2^32 + 1, so u·p costs one
// MULX and two shifts. The accumulator stays below 2p; one masked subtraction ends it. No
// branch and no memory index depends on the operands.
#pragma once
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_EC_P256_MULX 1

namespace ecp256mulx {

// The top limb of p, a memory operand of MULX and SBB.
inline constexpr uint64_t kPrimeTop = 0xFFFFFFFF00000001ull;

// clang-format off
// acc (A0..A5, A5 the carry word) += u·p for u = A0; afterwards A1..A5 hold the value / 2^64.
#define ORVANE_P256_REDUCE(A0, A1, A2, A3, A4, A5)                                                                     \
    "movq %[" #A0 "], %%rdx\n\t"                                                                                       \
    "mulxq %[top], %[t0], %[t1]\n\t"                                                                                   \
    "movq %[" #A0 "], %[t2]\n\t"                                                                                       \
    "shlq $32, %[t2]\n\t"                                                                                              \
    "shrq $32, %[" #A0 "]\n\t"                                                                                         \
    "addq %[t2], %[" #A1 "]\n\t"                                                                                       \
    "adcq %[" #A0 "], %[" #A2 "]\n\t"                                                                                  \
    "adcq %[t0], %[" #A3 "]\n\t"                                                                                       \
    "adcq %[t1], %[" #A4 "]\n\t"                                                                                       \
    "adcq $0, %[" #A5 "]\n\t"

// (A0..A5) = (A0..A4) + a·b[off/8]; A5 is a fresh word. Low halves ride OF, high halves CF.
#define ORVANE_P256_MULROUND(off, A0, A1, A2, A3, A4, A5)                                                              \
    "movq " #off "(%[b]), %%rdx\n\t"                                                                                   \
    "xorl %k[t0], %k[t0]\n\t"                                                                                          \
    "mulxq 0(%[a]), %[t0], %[t1]\n\t"                                                                                  \
    "adoxq %[t0], %[" #A0 "]\n\t"                                                                                      \
    "adcxq %[t1], %[" #A1 "]\n\t"                                                                                      \
    "mulxq 8(%[a]), %[t0], %[t1]\n\t"                                                                                  \
    "adoxq %[t0], %[" #A1 "]\n\t"                                                                                      \
    "adcxq %[t1], %[" #A2 "]\n\t"                                                                                      \
    "mulxq 16(%[a]), %[t0], %[t1]\n\t"                                                                                 \
    "adoxq %[t0], %[" #A2 "]\n\t"                                                                                      \
    "adcxq %[t1], %[" #A3 "]\n\t"                                                                                      \
    "mulxq 24(%[a]), %[t0], %[t1]\n\t"                                                                                 \
    "adoxq %[t0], %[" #A3 "]\n\t"                                                                                      \
    "adcxq %[t1], %[" #A4 "]\n\t"                                                                                      \
    "movl $0, %k[t0]\n\t"                                                                                              \
    "movl $0, %k[" #A5 "]\n\t"                                                                                         \
    "adcxq %[t0], %[" #A5 "]\n\t"                                                                                      \
    "adoxq %[t0], %[" #A4 "]\n\t"                                                                                      \
    "adoxq %[t0], %[" #A5 "]\n\t"
// clang-format on

// r = a·b·2^-256 mod p for a, b below p; r may alias a or b.
__attribute__((always_inline)) inline void montMul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4])
{
    uint64_t w0, w1, w2, w3, w4, w5, t0, t1, t2;
    __asm__(
        // (w0..w4) = a·b[0], then the first reducing step into w1..w5.
        "xorl %k[w5], %k[w5]\n\t"
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %[w0], %[w1]\n\t"
        "mulxq 8(%[a]), %[t0], %[w2]\n\t"
        "addq %[t0], %[w1]\n\t"
        "mulxq 16(%[a]), %[t0], %[w3]\n\t"
        "adcq %[t0], %[w2]\n\t"
        "mulxq 24(%[a]), %[t0], %[w4]\n\t"
        "adcq %[t0], %[w3]\n\t"
        "adcq $0, %[w4]\n\t"
        ORVANE_P256_REDUCE(w0, w1, w2, w3, w4, w5)
        ORVANE_P256_MULROUND(8, w1, w2, w3, w4, w5, w0)
        ORVANE_P256_REDUCE(w1, w2, w3, w4, w5, w0)
        ORVANE_P256_MULROUND(16, w2, w3, w4, w5, w0, w1)
        ORVANE_P256_REDUCE(w2, w3, w4, w5, w0, w1)
        ORVANE_P256_MULROUND(24, w3, w4, w5, w0, w1, w2)
        ORVANE_P256_REDUCE(w3, w4, w5, w0, w1, w2)
        // The value (w4, w5, w0, w1, w2) is below 2p: subtract p, keep the difference unless it
        // borrowed. w3 is free and takes p's second limb.
        "movq %[w4], %[t0]\n\t"
        "movq %[w5], %[t1]\n\t"
        "movq %[w0], %[t2]\n\t"
        "movq %[w1], %%rdx\n\t"
        "movl $0xffffffff, %k[w3]\n\t"
        "subq $-1, %[t0]\n\t"
        "sbbq %[w3], %[t1]\n\t"
        "sbbq $0, %[t2]\n\t"
        "sbbq %[top], %%rdx\n\t"
        "sbbq $0, %[w2]\n\t"
        "cmovcq %[w4], %[t0]\n\t"
        "cmovcq %[w5], %[t1]\n\t"
        "cmovcq %[w0], %[t2]\n\t"
        "cmovcq %[w1], %%rdx\n\t"
        "movq %%rdx, %[w3]\n\t"
        : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [w4] "=&r"(w4), [w5] "=&r"(w5),
          [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
        : [a] "r"(a), [b] "r"(b), [top] "m"(kPrimeTop), "m"(*(const uint64_t(*)[4])a),
          "m"(*(const uint64_t(*)[4])b)
        : "rdx", "cc");
    r[0] = t0;
    r[1] = t1;
    r[2] = t2;
    r[3] = w3;
}

// clang-format off
// One reducing step of a four-word accumulator: (A0..A3) + u·p for u = A0, divided by 2^64, lands
// in (A1, A2, A3, A0). Its top word is u·p's top half plus a carry, which cannot overflow.
#define ORVANE_P256_REDUCE4(A0, A1, A2, A3)                                                                            \
    "movq %[" #A0 "], %%rdx\n\t"                                                                                       \
    "movq %[" #A0 "], %[t0]\n\t"                                                                                       \
    "shlq $32, %[t0]\n\t"                                                                                              \
    "shrq $32, %[" #A0 "]\n\t"                                                                                         \
    "addq %[t0], %[" #A1 "]\n\t"                                                                                       \
    "adcq %[" #A0 "], %[" #A2 "]\n\t"                                                                                  \
    "mulxq %[top], %[t0], %[" #A0 "]\n\t"                                                                              \
    "adcq %[t0], %[" #A3 "]\n\t"                                                                                       \
    "adcq $0, %[" #A0 "]\n\t"
// clang-format on

// r = a²·2^-256 mod p for a below p; r may alias a. The cross products are formed once and
// doubled; the low half of the square is reduced on its own (to at most p) and the high half
// (below p) added, so one masked subtraction ends it.
__attribute__((always_inline)) inline void montSqr(uint64_t r[4], const uint64_t a[4])
{
    uint64_t w0, w1, w2, w3, w4, w5, w6, w7, t0, t1;
    __asm__(
        // Cross products a0·(a1, a2, a3) at words 1..4.
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %[w1], %[w2]\n\t"
        "mulxq 16(%[a]), %[t0], %[w3]\n\t"
        "addq %[t0], %[w2]\n\t"
        "mulxq 24(%[a]), %[t0], %[w4]\n\t"
        "adcq %[t0], %[w3]\n\t"
        "adcq $0, %[w4]\n\t"
        // a1·(a2, a3) at words 3..5.
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %k[w5], %k[w5]\n\t"
        "mulxq 16(%[a]), %[t0], %[t1]\n\t"
        "adoxq %[t0], %[w3]\n\t"
        "adcxq %[t1], %[w4]\n\t"
        "mulxq 24(%[a]), %[t0], %[t1]\n\t"
        "adoxq %[t0], %[w4]\n\t"
        "adcxq %[t1], %[w5]\n\t"
        "movl $0, %k[t0]\n\t"
        "adoxq %[t0], %[w5]\n\t"
        // a2·a3 at words 5..6.
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[t0], %[w6]\n\t"
        "addq %[t0], %[w5]\n\t"
        "adcq $0, %[w6]\n\t"
        // Doubled, then the squares of the limbs at the even words.
        "xorl %k[w7], %k[w7]\n\t"
        "addq %[w1], %[w1]\n\t"
        "adcq %[w2], %[w2]\n\t"
        "adcq %[w3], %[w3]\n\t"
        "adcq %[w4], %[w4]\n\t"
        "adcq %[w5], %[w5]\n\t"
        "adcq %[w6], %[w6]\n\t"
        "adcq $0, %[w7]\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[w0], %[t0]\n\t"
        "addq %[t0], %[w1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[t1]\n\t"
        "adcq %[t0], %[w2]\n\t"
        "adcq %[t1], %[w3]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[t1]\n\t"
        "adcq %[t0], %[w4]\n\t"
        "adcq %[t1], %[w5]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[t1]\n\t"
        "adcq %[t0], %[w6]\n\t"
        "adcq %[t1], %[w7]\n\t"
        // Four reducing steps bring the low half back to (w0..w3).
        ORVANE_P256_REDUCE4(w0, w1, w2, w3)
        ORVANE_P256_REDUCE4(w1, w2, w3, w0)
        ORVANE_P256_REDUCE4(w2, w3, w0, w1)
        ORVANE_P256_REDUCE4(w3, w0, w1, w2)
        // Plus the high half; t1 takes the carry.
        "movl $0, %k[t1]\n\t"
        "addq %[w4], %[w0]\n\t"
        "adcq %[w5], %[w1]\n\t"
        "adcq %[w6], %[w2]\n\t"
        "adcq %[w7], %[w3]\n\t"
        "adcq $0, %[t1]\n\t"
        // Below 2p: subtract p, keep the difference unless it borrowed.
        "movq %[w0], %[w4]\n\t"
        "movq %[w1], %[w5]\n\t"
        "movq %[w2], %[w6]\n\t"
        "movq %[w3], %[w7]\n\t"
        "movl $0xffffffff, %k[t0]\n\t"
        "subq $-1, %[w4]\n\t"
        "sbbq %[t0], %[w5]\n\t"
        "sbbq $0, %[w6]\n\t"
        "sbbq %[top], %[w7]\n\t"
        "sbbq $0, %[t1]\n\t"
        "cmovcq %[w0], %[w4]\n\t"
        "cmovcq %[w1], %[w5]\n\t"
        "cmovcq %[w2], %[w6]\n\t"
        "cmovcq %[w3], %[w7]\n\t"
        : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [w4] "=&r"(w4), [w5] "=&r"(w5),
          [w6] "=&r"(w6), [w7] "=&r"(w7), [t0] "=&r"(t0), [t1] "=&r"(t1)
        : [a] "r"(a), [top] "m"(kPrimeTop), "m"(*(const uint64_t(*)[4])a)
        : "rdx", "cc");
    r[0] = w4;
    r[1] = w5;
    r[2] = w6;
    r[3] = w7;
}

// r = a + b mod p for a, b below p; r may alias either. The sum and the sum minus p are both
// formed; the carry out of the subtraction's top word picks one.
__attribute__((always_inline)) inline void modAdd(uint64_t r[4], const uint64_t a[4], const uint64_t b[4])
{
    uint64_t t0, t1, t2, t3, d0, d1, d2, d3, c;
    __asm__(
        "movq 0(%[a]), %[t0]\n\t"
        "movq 8(%[a]), %[t1]\n\t"
        "movq 16(%[a]), %[t2]\n\t"
        "movq 24(%[a]), %[t3]\n\t"
        "xorl %k[c], %k[c]\n\t"
        "addq 0(%[b]), %[t0]\n\t"
        "adcq 8(%[b]), %[t1]\n\t"
        "adcq 16(%[b]), %[t2]\n\t"
        "adcq 24(%[b]), %[t3]\n\t"
        "adcq $0, %[c]\n\t"
        "movq %[t0], %[d0]\n\t"
        "movq %[t1], %[d1]\n\t"
        "movq %[t2], %[d2]\n\t"
        "movq %[t3], %[d3]\n\t"
        "subq $-1, %[d0]\n\t"
        "sbbq %[p1], %[d1]\n\t"
        "sbbq $0, %[d2]\n\t"
        "sbbq %[top], %[d3]\n\t"
        "sbbq $0, %[c]\n\t"
        "cmovcq %[t0], %[d0]\n\t"
        "cmovcq %[t1], %[d1]\n\t"
        "cmovcq %[t2], %[d2]\n\t"
        "cmovcq %[t3], %[d3]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [d0] "=&r"(d0), [d1] "=&r"(d1),
          [d2] "=&r"(d2), [d3] "=&r"(d3), [c] "=&r"(c)
        : [a] "r"(a), [b] "r"(b), [p1] "r"(0xFFFFFFFFull), [top] "m"(kPrimeTop), "m"(*(const uint64_t(*)[4])a),
          "m"(*(const uint64_t(*)[4])b)
        : "cc");
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

// r = a - b mod p for a, b below p; r may alias either. The difference plus p is kept when the
// difference borrowed.
__attribute__((always_inline)) inline void modSub(uint64_t r[4], const uint64_t a[4], const uint64_t b[4])
{
    uint64_t t0, t1, t2, t3, d0, d1, d2, d3, c;
    __asm__(
        "movq 0(%[a]), %[t0]\n\t"
        "movq 8(%[a]), %[t1]\n\t"
        "movq 16(%[a]), %[t2]\n\t"
        "movq 24(%[a]), %[t3]\n\t"
        "subq 0(%[b]), %[t0]\n\t"
        "sbbq 8(%[b]), %[t1]\n\t"
        "sbbq 16(%[b]), %[t2]\n\t"
        "sbbq 24(%[b]), %[t3]\n\t"
        "sbbq %[c], %[c]\n\t"
        "movq %[t0], %[d0]\n\t"
        "movq %[t1], %[d1]\n\t"
        "movq %[t2], %[d2]\n\t"
        "movq %[t3], %[d3]\n\t"
        "addq $-1, %[d0]\n\t"
        "adcq %[p1], %[d1]\n\t"
        "adcq $0, %[d2]\n\t"
        "adcq %[top], %[d3]\n\t"
        "testq %[c], %[c]\n\t"
        "cmovzq %[t0], %[d0]\n\t"
        "cmovzq %[t1], %[d1]\n\t"
        "cmovzq %[t2], %[d2]\n\t"
        "cmovzq %[t3], %[d3]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [d0] "=&r"(d0), [d1] "=&r"(d1),
          [d2] "=&r"(d2), [d3] "=&r"(d3), [c] "=&r"(c)
        : [a] "r"(a), [b] "r"(b), [p1] "r"(0xFFFFFFFFull), [top] "m"(kPrimeTop), "m"(*(const uint64_t(*)[4])a),
          "m"(*(const uint64_t(*)[4])b)
        : "cc");
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

// r = a/2 mod p for a below p; r may alias a: a + p when a is odd (masked), then one shift
// right through the carry word.
__attribute__((always_inline)) inline void modHalf(uint64_t r[4], const uint64_t a[4])
{
    uint64_t t0, t1, t2, t3, m, v, w, c;
    __asm__(
        "movq 0(%[a]), %[t0]\n\t"
        "movq 8(%[a]), %[t1]\n\t"
        "movq 16(%[a]), %[t2]\n\t"
        "movq 24(%[a]), %[t3]\n\t"
        "movl %k[t0], %k[m]\n\t"
        "andl $1, %k[m]\n\t"
        "negq %[m]\n\t"
        "movl $0xffffffff, %k[v]\n\t"
        "andq %[m], %[v]\n\t"
        "movq %[top], %[w]\n\t"
        "andq %[m], %[w]\n\t"
        "xorl %k[c], %k[c]\n\t"
        "addq %[m], %[t0]\n\t"
        "adcq %[v], %[t1]\n\t"
        "adcq $0, %[t2]\n\t"
        "adcq %[w], %[t3]\n\t"
        "adcq $0, %[c]\n\t"
        "shrdq $1, %[t1], %[t0]\n\t"
        "shrdq $1, %[t2], %[t1]\n\t"
        "shrdq $1, %[t3], %[t2]\n\t"
        "shrdq $1, %[c], %[t3]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [m] "=&r"(m), [v] "=&r"(v),
          [w] "=&r"(w), [c] "=&r"(c)
        : [a] "r"(a), [top] "m"(kPrimeTop), "m"(*(const uint64_t(*)[4])a)
        : "cc");
    r[0] = t0;
    r[1] = t1;
    r[2] = t2;
    r[3] = t3;
}

// clang-format off
// acc (A0..A5, A5 the carry word) += u·m for u = A0·m0inv mod 2^64, which clears A0;
// afterwards A1..A5 hold the value / 2^64.
#define ORVANE_MONT_REDUCE(A0, A1, A2, A3, A4, A5)                                                                     \
    "movq %[" #A0 "], %%rdx\n\t"                                                                                       \
    "imulq %[minv], %%rdx\n\t"                                                                                        \
    "xorl %k[t0], %k[t0]\n\t"                                                                                          \
    "mulxq 0(%[m]), %[t0], %[t1]\n\t"                                                                                  \
    "adcxq %[t0], %[" #A0 "]\n\t"                                                                                      \
    "adoxq %[t1], %[" #A1 "]\n\t"                                                                                      \
    "mulxq 8(%[m]), %[t0], %[t1]\n\t"                                                                                  \
    "adcxq %[t0], %[" #A1 "]\n\t"                                                                                      \
    "adoxq %[t1], %[" #A2 "]\n\t"                                                                                      \
    "mulxq 16(%[m]), %[t0], %[t1]\n\t"                                                                                 \
    "adcxq %[t0], %[" #A2 "]\n\t"                                                                                      \
    "adoxq %[t1], %[" #A3 "]\n\t"                                                                                      \
    "mulxq 24(%[m]), %[t0], %[t1]\n\t"                                                                                 \
    "adcxq %[t0], %[" #A3 "]\n\t"                                                                                      \
    "adoxq %[t1], %[" #A4 "]\n\t"                                                                                      \
    "movl $0, %k[t0]\n\t"                                                                                              \
    "adcxq %[t0], %[" #A4 "]\n\t"                                                                                      \
    "adoxq %[t0], %[" #A5 "]\n\t"                                                                                      \
    "adcxq %[t0], %[" #A5 "]\n\t"
// clang-format on

// r = a·b·2^-256 mod m for an odd 4-limb modulus m, m0inv = -1/m mod 2^64, and a, b below m;
// r may alias a or b. The same operand scanning as montMul with the reducing step of any odd
// modulus: four MULX per step.
__attribute__((always_inline)) inline void montMulMod(uint64_t r[4], const uint64_t a[4], const uint64_t b[4],
                                                      const uint64_t m[4], uint64_t m0inv)
{
    uint64_t w0, w1, w2, w3, w4, w5, t0, t1, t2;
    __asm__(
        "xorl %k[w5], %k[w5]\n\t"
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %[w0], %[w1]\n\t"
        "mulxq 8(%[a]), %[t0], %[w2]\n\t"
        "addq %[t0], %[w1]\n\t"
        "mulxq 16(%[a]), %[t0], %[w3]\n\t"
        "adcq %[t0], %[w2]\n\t"
        "mulxq 24(%[a]), %[t0], %[w4]\n\t"
        "adcq %[t0], %[w3]\n\t"
        "adcq $0, %[w4]\n\t"
        ORVANE_MONT_REDUCE(w0, w1, w2, w3, w4, w5)
        ORVANE_P256_MULROUND(8, w1, w2, w3, w4, w5, w0)
        ORVANE_MONT_REDUCE(w1, w2, w3, w4, w5, w0)
        ORVANE_P256_MULROUND(16, w2, w3, w4, w5, w0, w1)
        ORVANE_MONT_REDUCE(w2, w3, w4, w5, w0, w1)
        ORVANE_P256_MULROUND(24, w3, w4, w5, w0, w1, w2)
        ORVANE_MONT_REDUCE(w3, w4, w5, w0, w1, w2)
        // (w4, w5, w0, w1, w2) is below 2m: subtract m, keep the difference unless it borrowed.
        "movq %[w4], %[t0]\n\t"
        "movq %[w5], %[t1]\n\t"
        "movq %[w0], %[t2]\n\t"
        "movq %[w1], %%rdx\n\t"
        "subq 0(%[m]), %[t0]\n\t"
        "sbbq 8(%[m]), %[t1]\n\t"
        "sbbq 16(%[m]), %[t2]\n\t"
        "sbbq 24(%[m]), %%rdx\n\t"
        "sbbq $0, %[w2]\n\t"
        "cmovcq %[w4], %[t0]\n\t"
        "cmovcq %[w5], %[t1]\n\t"
        "cmovcq %[w0], %[t2]\n\t"
        "cmovcq %[w1], %%rdx\n\t"
        "movq %%rdx, %[w3]\n\t"
        : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [w4] "=&r"(w4), [w5] "=&r"(w5),
          [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
        : [a] "r"(a), [b] "r"(b), [m] "r"(m), [minv] "m"(m0inv), "m"(*(const uint64_t(*)[4])a),
          "m"(*(const uint64_t(*)[4])b), "m"(*(const uint64_t(*)[4])m)
        : "rdx", "cc");
    r[0] = t0;
    r[1] = t1;
    r[2] = t2;
    r[3] = w3;
}

#undef ORVANE_P256_REDUCE
#undef ORVANE_P256_REDUCE4
#undef ORVANE_P256_MULROUND
#undef ORVANE_MONT_REDUCE

}  // namespace ecp256mulx

#endif
