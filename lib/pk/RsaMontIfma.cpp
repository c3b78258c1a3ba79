// AVX-512 IFMA exponentiation in radix 2^52 for the RSA engine, on the almost-Montgomery kernel
// of IfmaAmm.h. Values stay below 2m (R > 4m); each exponentiation ends with one masked
// subtraction.
#include "pk/RsaMontIfma.h"

#include <atomic>
#include <cstring>

#include "foundation/SecureWipe.h"
#include "pk/IfmaAmm.h"
#include "pk/RsaMontgomery.h"

#ifdef ORVANE_IFMA_AMM
#define ORVANE_HAVE_IFMA_PATH 1
#endif

namespace {

std::atomic<bool> g_ifma{true};
constexpr uint64_t kMask52 = (1ULL << 52) - 1;
constexpr size_t kMaxVectors = 10;  // 80 limbs of 52 bits: a 4096-bit modulus

size_t limbs52For(size_t limbs64) { return (64 * limbs64 + 2 + 51) / 52; }

void to52(const uint64_t *x, size_t n64, uint64_t *out, size_t n52)
{
    for (size_t j = 0; j < n52; j++) {
        const size_t bit = 52 * j, w = bit / 64, off = bit % 64;
        uint64_t v = w < n64 ? x[w] >> off : 0;
        if (off > 12 && w + 1 < n64)
            v |= x[w + 1] << (64 - off);
        out[j] = v & kMask52;
    }
}

void from52(const uint64_t *x, size_t n52, uint64_t *out, size_t n64)
{
    std::memset(out, 0, n64 * sizeof(uint64_t));
    for (size_t j = 0; j < n52; j++) {
        const size_t bit = 52 * j, w = bit / 64, off = bit % 64;
        if (w < n64)
            out[w] |= x[j] << off;
        if (off > 12 && w + 1 < n64)
            out[w + 1] |= x[j] >> (64 - off);
    }
}

#ifdef ORVANE_HAVE_IFMA_PATH

#define IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))

// Reads every table entry; the mask keeps the one at idx.
template <size_t NV>
IFMA_TARGET void lookup52(const uint64_t *table, size_t entries, uint64_t idx, uint64_t *sel)
{
    // Unrolled over the vectors so that the selection stays in registers.
    __m512i s[NV];
#pragma GCC unroll 16
    for (size_t v = 0; v < NV; v++)
        s[v] = _mm512_setzero_si512();
    const __m512i want = _mm512_set1_epi64((long long)idx);
    for (size_t e = 0; e < entries; e++) {
        const __mmask8 k = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64((long long)e), want);
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++)
            s[v] = _mm512_mask_mov_epi64(s[v], k, _mm512_load_si512(table + e * 8 * NV + 8 * v));
    }
#pragma GCC unroll 16
    for (size_t v = 0; v < NV; v++)
        _mm512_store_si512(sel + 8 * v, s[v]);
}

template <size_t NV>
IFMA_TARGET void powSecret52(const uint64_t *base, const uint64_t *rr, const uint64_t *one, const uint64_t *m,
                             uint64_t k0, size_t n52, const uint64_t *exp, size_t expLen, uint64_t *out)
{
    constexpr unsigned kWindow = 5;
    constexpr size_t kEntries = 1u << kWindow;
    constexpr size_t W = 8 * NV;
    alignas(64) uint64_t table[kEntries * W];
    alignas(64) uint64_t acc[W], sel[W], unit[W];
    std::memcpy(table, one, W * sizeof(uint64_t));
    ifma::amm<NV>(base, rr, m, k0, n52, table + W);
    for (size_t i = 2; i < kEntries; i++)
        ifma::amm<NV>(table + (i - 1) * W, table + W, m, k0, n52, table + i * W);

    auto bitAt = [&](size_t pos) -> uint64_t { return pos < expLen * 64 ? (exp[pos / 64] >> (pos % 64)) & 1 : 0; };
    const size_t bits = expLen * 64;
    const size_t windows = (bits + kWindow - 1) / kWindow;
    for (size_t w = windows; w-- > 0;) {
        uint64_t idx = 0;
        for (unsigned b = kWindow; b-- > 0;)
            idx = (idx << 1) | bitAt(w * kWindow + b);
        lookup52<NV>(table, kEntries, idx, sel);
        if (w == windows - 1) {
            std::memcpy(acc, sel, sizeof acc);
            continue;
        }
        for (unsigned s = 0; s < kWindow; s++)
            ifma::amm<NV>(acc, acc, m, k0, n52, acc);
        ifma::amm<NV>(acc, sel, m, k0, n52, acc);
    }
    std::memset(unit, 0, sizeof unit);
    unit[0] = 1;
    ifma::amm<NV>(acc, unit, m, k0, n52, acc);
    // Below 2m: subtract m once, by mask.
    uint64_t d[W];
    uint64_t borrow = 0;
    for (size_t j = 0; j < W; j++) {
        const uint64_t s = acc[j] - m[j] - borrow;
        d[j] = s & kMask52;
        borrow = (s >> 52) & 1;
    }
    const uint64_t keep = 0 - borrow;  // all ones: acc < m
    for (size_t j = 0; j < W; j++)
        out[j] = (acc[j] & keep) | (d[j] & ~keep);
    secureWipe(table, sizeof table);
    secureWipe(acc, sizeof acc);
    secureWipe(sel, sizeof sel);
    secureWipe(d, sizeof d);
}

// The CRT halves in one pass: each one's scalar step hides behind the other's vector work.
template <size_t NV>
IFMA_TARGET void amm2(const uint64_t *a1, const uint64_t *b1, const uint64_t *m1, uint64_t k01, const uint64_t *a2,
                      const uint64_t *b2, const uint64_t *m2, uint64_t k02, size_t n52, uint64_t *out1, uint64_t *out2)
{
    ifma::amm2<NV>(a1, b1, m1, k01, out1, a2, b2, m2, k02, out2, n52);
}

// Masked subtraction of m from a value below 2m.
inline void finalSubtract(const uint64_t *acc, const uint64_t *m, size_t w, uint64_t *out)
{
    uint64_t d[8 * kMaxVectors];
    uint64_t borrow = 0;
    for (size_t j = 0; j < w; j++) {
        const uint64_t s = acc[j] - m[j] - borrow;
        d[j] = s & kMask52;
        borrow = (s >> 52) & 1;
    }
    const uint64_t keep = 0 - borrow;
    for (size_t j = 0; j < w; j++)
        out[j] = (acc[j] & keep) | (d[j] & ~keep);
    secureWipe(d, sizeof d);
}

// Both CRT exponentiations in lockstep (exponents of the same length).
template <size_t NV>
IFMA_TARGET void powSecret52x2(const uint64_t *base1, const uint64_t *rr1, const uint64_t *one1, const uint64_t *m1,
                               uint64_t k01, const uint64_t *exp1, const uint64_t *base2, const uint64_t *rr2,
                               const uint64_t *one2, const uint64_t *m2, uint64_t k02, const uint64_t *exp2, size_t n52,
                               size_t expLen, uint64_t *out1, uint64_t *out2)
{
    constexpr unsigned kWindow = 5;
    constexpr size_t kEntries = 1u << kWindow;
    constexpr size_t W = 8 * NV;
    alignas(64) uint64_t table1[kEntries * W], table2[kEntries * W];
    alignas(64) uint64_t acc1[W], acc2[W], sel1[W], sel2[W], unit[W] = {};
    std::memcpy(table1, one1, W * sizeof(uint64_t));
    std::memcpy(table2, one2, W * sizeof(uint64_t));
    amm2<NV>(base1, rr1, m1, k01, base2, rr2, m2, k02, n52, table1 + W, table2 + W);
    for (size_t i = 2; i < kEntries; i++)
        amm2<NV>(table1 + (i - 1) * W, table1 + W, m1, k01, table2 + (i - 1) * W, table2 + W, m2, k02, n52,
                 table1 + i * W, table2 + i * W);
    auto bitAt = [&](const uint64_t *exp, size_t pos) -> uint64_t {
        return pos < expLen * 64 ? (exp[pos / 64] >> (pos % 64)) & 1 : 0;
    };
    const size_t windows = (expLen * 64 + kWindow - 1) / kWindow;
    for (size_t w = windows; w-- > 0;) {
        uint64_t idx1 = 0, idx2 = 0;
        for (unsigned b = kWindow; b-- > 0;) {
            idx1 = (idx1 << 1) | bitAt(exp1, w * kWindow + b);
            idx2 = (idx2 << 1) | bitAt(exp2, w * kWindow + b);
        }
        lookup52<NV>(table1, kEntries, idx1, sel1);
        lookup52<NV>(table2, kEntries, idx2, sel2);
        if (w == windows - 1) {
            std::memcpy(acc1, sel1, sizeof acc1);
            std::memcpy(acc2, sel2, sizeof acc2);
            continue;
        }
        for (unsigned s = 0; s < kWindow; s++)
            amm2<NV>(acc1, acc1, m1, k01, acc2, acc2, m2, k02, n52, acc1, acc2);
        amm2<NV>(acc1, sel1, m1, k01, acc2, sel2, m2, k02, n52, acc1, acc2);
    }
    unit[0] = 1;
    amm2<NV>(acc1, unit, m1, k01, acc2, unit, m2, k02, n52, acc1, acc2);
    finalSubtract(acc1, m1, W, out1);
    finalSubtract(acc2, m2, W, out2);
    secureWipe(table1, sizeof table1);
    secureWipe(table2, sizeof table2);
    secureWipe(acc1, sizeof acc1);
    secureWipe(acc2, sizeof acc2);
    secureWipe(sel1, sizeof sel1);
    secureWipe(sel2, sizeof sel2);
}

// Left-to-right square and multiply: for public exponents only (the sequence follows the bits).
template <size_t NV>
IFMA_TARGET void powPublic52(const uint64_t *base, const uint64_t *rr, const uint64_t *m, uint64_t k0, size_t n52,
                             const uint64_t *exp, size_t expLen, uint64_t *out)
{
    constexpr size_t W = 8 * NV;
    alignas(64) uint64_t x[W], acc[W], unit[W] = {};
    ifma::amm<NV>(base, rr, m, k0, n52, x);
    std::memcpy(acc, x, sizeof acc);
    const int top = 63 - __builtin_clzll(exp[expLen - 1]);
    for (size_t li = expLen; li-- > 0;) {
        for (int b = (li == expLen - 1 ? top - 1 : 63); b >= 0; b--) {
            ifma::amm<NV>(acc, acc, m, k0, n52, acc);
            if ((exp[li] >> b) & 1)
                ifma::amm<NV>(acc, x, m, k0, n52, acc);
        }
    }
    unit[0] = 1;
    ifma::amm<NV>(acc, unit, m, k0, n52, acc);
    uint64_t d[W];
    uint64_t borrow = 0;
    for (size_t j = 0; j < W; j++) {
        const uint64_t s = acc[j] - m[j] - borrow;
        d[j] = s & kMask52;
        borrow = (s >> 52) & 1;
    }
    const uint64_t keep = 0 - borrow;
    for (size_t j = 0; j < W; j++)
        out[j] = (acc[j] & keep) | (d[j] & ~keep);
}

#endif  // ORVANE_HAVE_IFMA_PATH

bool cpuHasIfma()
{
#ifdef ORVANE_HAVE_IFMA_PATH
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
    return has;
#else
    return false;
#endif
}

}  // namespace

void rsaSetIfmaForTests(bool enabled) { g_ifma.store(enabled); }

bool rsaIfmaUsable(size_t limbs64)
{
    return g_ifma.load(std::memory_order_relaxed) && cpuHasIfma() && limbs64 >= 16 && limbs64 <= 32;
}

bool rsaIfmaUsablePublic(size_t limbs64)
{
    return g_ifma.load(std::memory_order_relaxed) && cpuHasIfma() && limbs64 >= 16 && limbs64 <= 64 &&
           (limbs52For(limbs64) + 7) / 8 <= kMaxVectors;
}

// The modulus and its constants in radix 2^52, from the 64-bit context.
struct RsaIfmaForm {
    std::shared_ptr<const RsaMontModulus> ctx;
    size_t n64 = 0, n52 = 0, nv = 0;
    uint64_t k0 = 0;
    alignas(64) uint64_t m[8 * kMaxVectors] = {};
    alignas(64) uint64_t rr[8 * kMaxVectors] = {};
    alignas(64) uint64_t one[8 * kMaxVectors] = {};

    explicit RsaIfmaForm(std::shared_ptr<const RsaMontModulus> source) : ctx(std::move(source))
    {
        n64 = ctx->limbs();
        n52 = limbs52For(n64);
        nv = (n52 + 7) / 8;
        const uint64_t *m64 = ctx->modulus();
        // R mod m and R^2 mod m for R = 2^(52 n52).
        MontLimbs r(n64), t(n64), rr64(n64);
        const int topBits = 64 - __builtin_clzll(m64[n64 - 1]);
        const size_t bits = (n64 - 1) * 64 + (size_t)topBits;
        r[(bits - 1) / 64] = 1ULL << ((bits - 1) % 64);
        for (size_t i = bits - 1; i < 52 * n52; i++)
            ctx->addMod(r.data(), r.data(), r.data());
        ctx->toMont(r.data(), n64, t.data());
        ctx->mul(t.data(), t.data(), t.data());
        ctx->fromMont(t.data(), rr64.data());
        // -m^-1 mod 2^52 by Newton iteration.
        uint64_t inv = m64[0];
        for (int i = 0; i < 6; i++)
            inv *= 2 - m64[0] * inv;
        k0 = (0 - inv) & kMask52;
        to52(m64, n64, m, n52);
        to52(rr64.data(), n64, rr, n52);
        to52(r.data(), n64, one, n52);
    }
    ~RsaIfmaForm()
    {
        secureWipe(m, sizeof m);
        secureWipe(rr, sizeof rr);
        secureWipe(one, sizeof one);
    }
};

std::shared_ptr<const RsaIfmaForm> rsaIfmaForm(std::shared_ptr<const RsaMontModulus> ctx)
{
    return std::make_shared<const RsaIfmaForm>(std::move(ctx));
}

const RsaMontModulus &rsaIfmaFormModulus(const RsaIfmaForm &f) { return *f.ctx; }

void rsaIfmaPowSecret(const RsaIfmaForm &c, const uint64_t *base, const uint64_t *exp, size_t expLen, uint64_t *out)
{
#ifdef ORVANE_HAVE_IFMA_PATH
    alignas(64) uint64_t b52[8 * kMaxVectors] = {}, res52[8 * kMaxVectors] = {};
    to52(base, c.n64, b52, c.n52);
    switch (c.nv) {
    case 3: powSecret52<3>(b52, c.rr, c.one, c.m, c.k0, c.n52, exp, expLen, res52); break;
    case 4: powSecret52<4>(b52, c.rr, c.one, c.m, c.k0, c.n52, exp, expLen, res52); break;
    default: powSecret52<5>(b52, c.rr, c.one, c.m, c.k0, c.n52, exp, expLen, res52); break;
    }
    from52(res52, c.n52, out, c.n64);
    secureWipe(b52, sizeof b52);
    secureWipe(res52, sizeof res52);
#else
    c.ctx->powSecret(base, c.n64, exp, expLen, out);
#endif
}

void rsaIfmaPowPublic(const RsaIfmaForm &c, const uint64_t *base, const uint64_t *exp, size_t expLen, uint64_t *out)
{
    expLen = montLimbCount(exp, expLen);
#ifdef ORVANE_HAVE_IFMA_PATH
    if (expLen != 0) {
        alignas(64) uint64_t b52[8 * kMaxVectors] = {}, res52[8 * kMaxVectors] = {};
        to52(base, c.n64, b52, c.n52);
        switch (c.nv) {
        case 3: powPublic52<3>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        case 4: powPublic52<4>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        case 5: powPublic52<5>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        case 6: powPublic52<6>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        case 7: powPublic52<7>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        case 8: powPublic52<8>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        case 9: powPublic52<9>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        default: powPublic52<10>(b52, c.rr, c.m, c.k0, c.n52, exp, expLen, res52); break;
        }
        from52(res52, c.n52, out, c.n64);
        return;
    }
#endif
    c.ctx->powPublic(base, c.n64, exp, expLen, out);
}

void rsaIfmaPowSecret2(const RsaIfmaForm &c1, const uint64_t *base1, const uint64_t *exp1, const RsaIfmaForm &c2,
                       const uint64_t *base2, const uint64_t *exp2, size_t expLen, uint64_t *out1, uint64_t *out2)
{
#ifdef ORVANE_HAVE_IFMA_PATH
    if (c1.n64 == c2.n64) {
        alignas(64) uint64_t b1[8 * kMaxVectors] = {}, b2[8 * kMaxVectors] = {}, r1[8 * kMaxVectors] = {},
                                    r2[8 * kMaxVectors] = {};
        to52(base1, c1.n64, b1, c1.n52);
        to52(base2, c2.n64, b2, c2.n52);
        switch (c1.nv) {
        case 3:
            powSecret52x2<3>(b1, c1.rr, c1.one, c1.m, c1.k0, exp1, b2, c2.rr, c2.one, c2.m, c2.k0, exp2, c1.n52, expLen,
                             r1, r2);
            break;
        case 4:
            powSecret52x2<4>(b1, c1.rr, c1.one, c1.m, c1.k0, exp1, b2, c2.rr, c2.one, c2.m, c2.k0, exp2, c1.n52, expLen,
                             r1, r2);
            break;
        default:
            powSecret52x2<5>(b1, c1.rr, c1.one, c1.m, c1.k0, exp1, b2, c2.rr, c2.one, c2.m, c2.k0, exp2, c1.n52, expLen,
                             r1, r2);
            break;
        }
        from52(r1, c1.n52, out1, c1.n64);
        from52(r2, c2.n52, out2, c2.n64);
        secureWipe(b1, sizeof b1);
        secureWipe(b2, sizeof b2);
        secureWipe(r1, sizeof r1);
        secureWipe(r2, sizeof r2);
        return;
    }
#endif
    rsaIfmaPowSecret(c1, base1, exp1, expLen, out1);
    rsaIfmaPowSecret(c2, base2, exp2, expLen, out2);
}
