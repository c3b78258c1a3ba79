// The X25519 ladder on four 64-bit limbs for CPUs with MULX and ADCX/ADOX: values are kept
// below 2^256 and reduced with 2^256 = 38 (mod p); products run on two independent carry
// chains. Chosen at run time when the CPU has BMI2 and ADX; the same operations as the 51-bit
// ladder, and the same bytes.
#include "pk/X25519.h"

#include <cstdint>

#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "pk/X25519LadderBody.h"

#if defined(__x86_64__)

namespace {

using u128 = unsigned __int128;

struct Fe64 {
    uint64_t v[4];
};

// The 512-bit value in r8..r15 reduced to h: r8..r11 plus 38 times r12..r15, then the top
// word (below 40) folded in once more.
#define X25519_FOLD_TO_H \
    /* r8..r11 += 38 * r12..r15; the top word goes to r12 */ \
    "movl $38, %%edx\n\t" \
    "xorl %%eax, %%eax\n\t" \
    "mulxq %%r12, %%rax, %%rbx\n\t" \
    "adcxq %%rax, %%r8\n\t" \
    "adoxq %%rbx, %%r9\n\t" \
    "mulxq %%r13, %%rax, %%rbx\n\t" \
    "adcxq %%rax, %%r9\n\t" \
    "adoxq %%rbx, %%r10\n\t" \
    "mulxq %%r14, %%rax, %%rbx\n\t" \
    "adcxq %%rax, %%r10\n\t" \
    "adoxq %%rbx, %%r11\n\t" \
    "mulxq %%r15, %%rax, %%r12\n\t" \
    "adcxq %%rax, %%r11\n\t" \
    "movl $0, %%eax\n\t" \
    "adoxq %%rax, %%r12\n\t" \
    "adcxq %%rax, %%r12\n\t" \
    /* r8..r11 += 38 * r12 (r12 below 40); a carry out means one more 38 */ \
    "imulq $38, %%r12, %%r12\n\t" \
    "addq %%r12, %%r8\n\t" \
    "adcq $0, %%r9\n\t" \
    "adcq $0, %%r10\n\t" \
    "adcq $0, %%r11\n\t" \
    "sbbq %%rax, %%rax\n\t" \
    "andq $38, %%rax\n\t" \
    "addq %%rax, %%r8\n\t" \
    "movq %%r8, 0(%[h])\n\t" \
    "movq %%r9, 8(%[h])\n\t" \
    "movq %%r10, 16(%[h])\n\t" \
    "movq %%r11, 24(%[h])\n\t"

// h = a * b mod 2^256 - 38, below 2^256: the 512-bit product on MULX with the ADCX and ADOX
// chains, then the upper half times 38 folded into the lower half twice.
inline void mul(Fe64 &h, const Fe64 &a, const Fe64 &b)
{
    __asm__ volatile(
        // row 0: a * b0 into r8..r12
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        "mulxq 8(%[a]), %%rax, %%r10\n\t"
        "addq %%rax, %%r9\n\t"
        "mulxq 16(%[a]), %%rax, %%r11\n\t"
        "adcq %%rax, %%r10\n\t"
        "mulxq 24(%[a]), %%rax, %%r12\n\t"
        "adcq %%rax, %%r11\n\t"
        "adcq $0, %%r12\n\t"
        // row 1: a * b1 into r9..r13
        "movq 8(%[b]), %%rdx\n\t"
        "xorl %%r13d, %%r13d\n\t"
        "mulxq 0(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r9\n\t"
        "adoxq %%rbx, %%r10\n\t"
        "mulxq 8(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r10\n\t"
        "adoxq %%rbx, %%r11\n\t"
        "mulxq 16(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r11\n\t"
        "adoxq %%rbx, %%r12\n\t"
        "mulxq 24(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r12\n\t"
        "adoxq %%rbx, %%r13\n\t"
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r13\n\t"
        // row 2: a * b2 into r10..r14
        "movq 16(%[b]), %%rdx\n\t"
        "xorl %%r14d, %%r14d\n\t"
        "mulxq 0(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r10\n\t"
        "adoxq %%rbx, %%r11\n\t"
        "mulxq 8(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r11\n\t"
        "adoxq %%rbx, %%r12\n\t"
        "mulxq 16(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r12\n\t"
        "adoxq %%rbx, %%r13\n\t"
        "mulxq 24(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r13\n\t"
        "adoxq %%rbx, %%r14\n\t"
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r14\n\t"
        // row 3: a * b3 into r11..r15
        "movq 24(%[b]), %%rdx\n\t"
        "xorl %%r15d, %%r15d\n\t"
        "mulxq 0(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r11\n\t"
        "adoxq %%rbx, %%r12\n\t"
        "mulxq 8(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r12\n\t"
        "adoxq %%rbx, %%r13\n\t"
        "mulxq 16(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r13\n\t"
        "adoxq %%rbx, %%r14\n\t"
        "mulxq 24(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r14\n\t"
        "adoxq %%rbx, %%r15\n\t"
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r15\n\t"
        X25519_FOLD_TO_H
        :
        : [h] "r"(h.v), [a] "r"(a.v), [b] "r"(b.v)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// h = a^2: the six cross products once, doubled, plus the four squares; then the same fold.
inline void sq(Fe64 &h, const Fe64 &a)
{
    __asm__ volatile(
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %%r9, %%r10\n\t"
        "mulxq 16(%[a]), %%rax, %%r11\n\t"
        "addq %%rax, %%r10\n\t"
        "mulxq 24(%[a]), %%rax, %%r12\n\t"
        "adcq %%rax, %%r11\n\t"
        "adcq $0, %%r12\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %%r13d, %%r13d\n\t"
        "mulxq 16(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r11\n\t"
        "adoxq %%rbx, %%r12\n\t"
        "mulxq 24(%[a]), %%rax, %%rbx\n\t"
        "adcxq %%rax, %%r12\n\t"
        "adoxq %%rbx, %%r13\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %%rax, %%r14\n\t"
        "adcxq %%rax, %%r13\n\t"
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r14\n\t"
        // double the cross products into r9..r15
        "xorl %%r15d, %%r15d\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adcxq %%r10, %%r10\n\t"
        "adcxq %%r11, %%r11\n\t"
        "adcxq %%r12, %%r12\n\t"
        "adcxq %%r13, %%r13\n\t"
        "adcxq %%r14, %%r14\n\t"
        "adcxq %%r15, %%r15\n\t"
        // add the squares
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%r8, %%rax\n\t"
        "adoxq %%rax, %%r9\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "adoxq %%rax, %%r10\n\t"
        "adoxq %%rbx, %%r11\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "adoxq %%rax, %%r12\n\t"
        "adoxq %%rbx, %%r13\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "adoxq %%rax, %%r14\n\t"
        "adoxq %%rbx, %%r15\n\t"
        X25519_FOLD_TO_H
        :
        : [h] "r"(h.v), [a] "r"(a.v)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

// a + b: a carry out of bit 256 is 38 more, added twice at most (the second leaves a small
// low limb, so it cannot carry again).
inline void add(Fe64 &h, const Fe64 &a, const Fe64 &b)
{
    uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], t;
    __asm__("addq %[b0], %[r0]\n\t"
            "adcq %[b1], %[r1]\n\t"
            "adcq %[b2], %[r2]\n\t"
            "adcq %[b3], %[r3]\n\t"
            "sbbq %[t], %[t]\n\t"
            "andq $38, %[t]\n\t"
            "addq %[t], %[r0]\n\t"
            "adcq $0, %[r1]\n\t"
            "adcq $0, %[r2]\n\t"
            "adcq $0, %[r3]\n\t"
            "sbbq %[t], %[t]\n\t"
            "andq $38, %[t]\n\t"
            "addq %[t], %[r0]\n\t"
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [t] "=&r"(t)
            : [b0] "rm"(b.v[0]), [b1] "rm"(b.v[1]), [b2] "rm"(b.v[2]), [b3] "rm"(b.v[3])
            : "cc");
    h.v[0] = r0, h.v[1] = r1, h.v[2] = r2, h.v[3] = r3;
}

// a - b: a borrow means 2^256 was added, so 38 more comes off (2^256 - 38 = 2p), twice at most.
inline void sub(Fe64 &h, const Fe64 &a, const Fe64 &b)
{
    uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], t;
    __asm__("subq %[b0], %[r0]\n\t"
            "sbbq %[b1], %[r1]\n\t"
            "sbbq %[b2], %[r2]\n\t"
            "sbbq %[b3], %[r3]\n\t"
            "sbbq %[t], %[t]\n\t"
            "andq $38, %[t]\n\t"
            "subq %[t], %[r0]\n\t"
            "sbbq $0, %[r1]\n\t"
            "sbbq $0, %[r2]\n\t"
            "sbbq $0, %[r3]\n\t"
            "sbbq %[t], %[t]\n\t"
            "andq $38, %[t]\n\t"
            "subq %[t], %[r0]\n\t"
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [t] "=&r"(t)
            : [b0] "rm"(b.v[0]), [b1] "rm"(b.v[1]), [b2] "rm"(b.v[2]), [b3] "rm"(b.v[3])
            : "cc");
    h.v[0] = r0, h.v[1] = r1, h.v[2] = r2, h.v[3] = r3;
}

// a * k for a small k, the fifth word folded in as 38 times itself.
inline void mulSmall(Fe64 &h, const Fe64 &a, uint64_t k)
{
    uint64_t r0, r1, r2, r3, t0, t1;
    __asm__("mulxq %[a0], %[r0], %[t0]\n\t"
            "mulxq %[a1], %[r1], %[t1]\n\t"
            "addq %[t0], %[r1]\n\t"
            "mulxq %[a2], %[r2], %[t0]\n\t"
            "adcq %[t1], %[r2]\n\t"
            "mulxq %[a3], %[r3], %[t1]\n\t"
            "adcq %[t0], %[r3]\n\t"
            "adcq $0, %[t1]\n\t"
            "imulq $38, %[t1], %[t1]\n\t"
            "addq %[t1], %[r0]\n\t"
            "adcq $0, %[r1]\n\t"
            "adcq $0, %[r2]\n\t"
            "adcq $0, %[r3]\n\t"
            "sbbq %[t1], %[t1]\n\t"
            "andq $38, %[t1]\n\t"
            "addq %[t1], %[r0]\n\t"
            : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [t0] "=&r"(t0), [t1] "=&r"(t1)
            : [a0] "rm"(a.v[0]), [a1] "rm"(a.v[1]), [a2] "rm"(a.v[2]), [a3] "rm"(a.v[3]), "d"(k)
            : "cc");
    h.v[0] = r0, h.v[1] = r1, h.v[2] = r2, h.v[3] = r3;
}

inline void cswap(Fe64 &f, Fe64 &g, uint64_t b)
{
    const uint64_t mask = 0 - b;
    for (int i = 0; i < 4; i++) {
        const uint64_t t = mask & (f.v[i] ^ g.v[i]);
        f.v[i] ^= t;
        g.v[i] ^= t;
    }
}

void sqN(Fe64 &h, const Fe64 &a, int n)
{
    sq(h, a);
    for (int i = 1; i < n; i++)
        sq(h, h);
}

void invert(Fe64 &out, const Fe64 &z)
{
    Fe64 z2, z9, z11, z5_0, z10_0, z20_0, z50_0, z100_0, t;
    sq(z2, z);
    sqN(t, z2, 2);
    mul(z9, t, z);
    mul(z11, z9, z2);
    sq(t, z11);
    mul(z5_0, t, z9);
    sqN(t, z5_0, 5);
    mul(z10_0, t, z5_0);
    sqN(t, z10_0, 10);
    mul(z20_0, t, z10_0);
    sqN(t, z20_0, 20);
    mul(t, t, z20_0);
    sqN(t, t, 10);
    mul(z50_0, t, z10_0);
    sqN(t, z50_0, 50);
    mul(z100_0, t, z50_0);
    sqN(t, z100_0, 100);
    mul(t, t, z100_0);
    sqN(t, t, 50);
    mul(t, t, z50_0);
    sqN(t, t, 5);
    mul(out, t, z11);
}

// Adds k to h (h + k below 2^256).
inline void addSmall(Fe64 &h, const Fe64 &a, uint64_t k)
{
    u128 t = (u128)a.v[0] + k;
    h.v[0] = (uint64_t)t;
    for (int i = 1; i < 4; i++) {
        t = (u128)a.v[i] + (uint64_t)(t >> 64);
        h.v[i] = (uint64_t)t;
    }
}

// The canonical bytes: bit 255 folded in as 19 leaves less than 2p, then p comes off where
// h + 19 reaches 2^255 (chosen by mask).
void toBytes(unsigned char out[32], const Fe64 &f)
{
    constexpr uint64_t kLow63 = 0x7fffffffffffffffULL;
    Fe64 h = f, t;
    const uint64_t top = h.v[3] >> 63;
    h.v[3] &= kLow63;
    addSmall(h, h, 19 * top);
    addSmall(t, h, 19);
    const uint64_t take = 0 - (t.v[3] >> 63);
    t.v[3] &= kLow63;
    for (int i = 0; i < 4; i++)
        store64le(out + 8 * i, (h.v[i] & ~take) | (t.v[i] & take));
}

void fromBytes(Fe64 &h, const unsigned char s[32])
{
    for (int i = 0; i < 4; i++)
        h.v[i] = load64le(s + 8 * i);
}

struct Field64 {
    using Fe = Fe64;
    static void fromBytes(Fe &h, const unsigned char s[32]) { ::fromBytes(h, s); }
    static void toBytes(unsigned char s[32], const Fe &f) { ::toBytes(s, f); }
    static void one(Fe &h) { h = Fe{{1, 0, 0, 0}}; }
    static void zero(Fe &h) { h = Fe{{0, 0, 0, 0}}; }
    static void add(Fe &h, const Fe &f, const Fe &g) { ::add(h, f, g); }
    static void sub(Fe &h, const Fe &f, const Fe &g) { ::sub(h, f, g); }
    static void mul(Fe &h, const Fe &f, const Fe &g) { ::mul(h, f, g); }
    static void sq(Fe &h, const Fe &f) { ::sq(h, f); }
    static void mul121665(Fe &h, const Fe &f) { mulSmall(h, f, 121665); }
    static void cswap(Fe &f, Fe &g, uint64_t b) { ::cswap(f, g, b); }
    static void invert(Fe &h, const Fe &z) { ::invert(h, z); }
};

}  // namespace

__attribute__((target("bmi2,adx"))) void x25519Ladder64(unsigned char out[32], const unsigned char e[32],
                                                       const unsigned char u[32])
{
    x25519LadderOn<Field64>(out, e, u);
}

#else

void x25519Ladder64(unsigned char out[32], const unsigned char e[32], const unsigned char u[32])
{
    x25519Ladder51(out, e, u);
}

#endif
