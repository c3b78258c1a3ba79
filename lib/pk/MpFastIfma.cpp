// The big-integer exponentiation's products on AVX-512 IFMA: R = 2^(52·8V), the shared
// almost-Montgomery kernel of IfmaAmm.h run over all 8V limbs.
#include "pk/MpFastIfma.h"

#include "pk/IfmaAmm.h"

#ifdef ORVANE_IFMA_AMM

namespace {

// R = 2^(52·8V): as many rounds as limbs.
template <size_t V>
__attribute__((target("avx512f,avx512ifma"))) void run(uint64_t *r, const uint64_t *a, const uint64_t *b,
                                                       const uint64_t *m, uint64_t k0)
{
    ifma::amm<V>(a, b, m, k0, 8 * V, r);
}

template <size_t V>
__attribute__((target("avx512f,avx512ifma"))) void run2(uint64_t *r1, const uint64_t *a1, const uint64_t *b1,
                                                        const uint64_t *m1, uint64_t k01, uint64_t *r2,
                                                        const uint64_t *a2, const uint64_t *b2, const uint64_t *m2,
                                                        uint64_t k02)
{
    ifma::amm2<V>(a1, b1, m1, k01, r1, a2, b2, m2, k02, r2, 8 * V);
}

}  // namespace

bool mpIfmaSupported()
{
    static const bool ok = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
    return ok;
}

void mpIfmaAmm(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t k0, int vectors)
{
    switch (vectors) {
    case 1: run<1>(r, a, b, m, k0); break;
    case 2: run<2>(r, a, b, m, k0); break;
    case 3: run<3>(r, a, b, m, k0); break;
    case 4: run<4>(r, a, b, m, k0); break;
    case 5: run<5>(r, a, b, m, k0); break;
    case 6: run<6>(r, a, b, m, k0); break;
    case 7: run<7>(r, a, b, m, k0); break;
    case 8: run<8>(r, a, b, m, k0); break;
    case 9: run<9>(r, a, b, m, k0); break;
    case 10: run<10>(r, a, b, m, k0); break;
    default: break;
    }
}

void mpIfmaAmmPair(uint64_t *r1, const uint64_t *a1, const uint64_t *b1, const uint64_t *m1, uint64_t k01, uint64_t *r2,
                   const uint64_t *a2, const uint64_t *b2, const uint64_t *m2, uint64_t k02, int vectors)
{
    switch (vectors) {
    case 1: run2<1>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 2: run2<2>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 3: run2<3>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 4: run2<4>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 5: run2<5>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    default: mpIfmaAmm(r1, a1, b1, m1, k01, vectors); mpIfmaAmm(r2, a2, b2, m2, k02, vectors);
    }
}

#else

// Without the instructions the kernels are never reached: mpIfmaSupported() is false.
bool mpIfmaSupported() { return false; }
void mpIfmaAmm(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, int) {}
void mpIfmaAmmPair(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *,
                   const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, int)
{
}

#endif
