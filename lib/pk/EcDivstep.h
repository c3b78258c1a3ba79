// Constant-time modular inversion for odd moduli by divsteps (the Bernstein-Yang binary gcd):
// batches of 62 steps on the low words of f and g make a 2x2 transition matrix, which is then
// applied to the full values (f, g) and to the Bezout pair (d, e) mod m. The number of steps is
// the proven bound for the modulus size, never the data's; every selection is by masks.
//
// Values are held in signed 62-bit limbs, L of them: limbs 0..L-2 in [0, 2^62), the top one
// signed. Internal to lib/pk; each including file has its own copy.
#pragma once
#include <cstdint>

#include "foundation/SecureWipe.h"

namespace ecfast {
namespace {

template <int L>
class DivstepInverse {
public:
    // The modulus as n64 little-endian 64-bit words, odd, below 2^(62·(L-1) + 60), and its bit
    // length. False when it does not fit or is even.
    bool init(const uint64_t *m64, int n64, int bits)
    {
        if ((m64[0] & 1) == 0 || bits < kBoundMinBits || 62 * (L - 1) + 60 < bits || 64 * n64 < bits)
            return false;
        toSigned62(m, m64, n64);
        uint64_t x = 1;  // Newton: x = 1/m mod 2^64, doubling the correct bits each round
        for (int i = 0; i < 6; ++i)
            x *= 2 - (uint64_t)m[0] * x;
        mInv62 = x & kMask62;
        // g reaches 0 within floor((49·bits + 57) / 17) divsteps from delta = 1 for f = m and
        // any g below m (bits >= 46).
        const int steps = (kBoundScale * bits + kBoundOffset) / kBoundDivisor;
        batches = (steps + kBatch - 1) / kBatch;
        return true;
    }

    // out = a^-1 mod m for a below m as n64 words (0 gives 0), in constant time.
    void invert(uint64_t *out, const uint64_t *a, int n64) const { inverse<false>(out, a, n64); }

    // The same inverse in variable time, for public values or values blinded by a secret
    // uniform factor: runs of even g are skipped by one shift, and the batches stop once g is 0
    // (the result is then final: further steps only scale f's row by powers of two).
    void invertVar(uint64_t *out, const uint64_t *a, int n64) const { inverse<true>(out, a, n64); }

private:
    using i128 = __int128;
    static constexpr uint64_t kMask62 = ~0ull >> 2;
    static constexpr int kBatch = 62;
    // The divstep bound floor((49·bits + 57) / 17), proven for moduli of 46 bits and more.
    enum : int { kBoundScale = 49, kBoundOffset = 57, kBoundDivisor = 17, kBoundMinBits = 46 };

    // (f', g')·2^62 = [u v; q r]·(f, g) over a batch; |u| + |v| and |q| + |r| stay within 2^62.
    struct Trans {
        int64_t u, v, q, r;
    };

    static void toSigned62(int64_t *out, const uint64_t *a, int n64)
    {
        for (int i = 0; i < L; ++i) {
            const int bit = 62 * i, w = bit / 64, off = bit % 64;
            uint64_t v = w < n64 ? a[w] >> off : 0;
            if (off > 2 && w + 1 < n64)
                v |= a[w + 1] << (64 - off);
            out[i] = (int64_t)(i == L - 1 ? v : v & kMask62);  // the top limb takes the rest
        }
    }

    // A value in [0, 2^(64·n64)) with limbs 0..L-2 in [0, 2^62) and the top one non-negative.
    static void fromSigned62(uint64_t *out, const int64_t *a, int n64)
    {
        for (int w = 0; w < n64; ++w)
            out[w] = 0;
        for (int i = 0; i < L; ++i) {
            const int bit = 62 * i, w = bit / 64, off = bit % 64;
            const uint64_t v = (uint64_t)a[i];
            if (w < n64)
                out[w] |= v << off;
            if (off > 2 && w + 1 < n64)
                out[w + 1] |= v >> (64 - off);
        }
    }

    template <bool kVariableTime>
    void inverse(uint64_t *out, const uint64_t *a, int n64) const
    {
        int64_t d[L] = {}, e[L] = {}, f[L], g[L];
        e[0] = 1;
        for (int i = 0; i < L; ++i)
            f[i] = m[i];
        toSigned62(g, a, n64);
        int64_t delta = 1;
        Trans t;
        for (int b = 0; b < batches; ++b) {
            if constexpr (kVariableTime)
                delta = divstepsVar(delta, (uint64_t)f[0], (uint64_t)g[0], t);
            else
                delta = divsteps(delta, (uint64_t)f[0], (uint64_t)g[0], t);
            updateDe(d, e, t);
            updateFg(f, g, t);
            if constexpr (kVariableTime) {
                int64_t any = 0;
                for (int i = 0; i < L; ++i)
                    any |= g[i];
                if (any == 0)
                    break;
            }
        }
        // g is now 0 and f = ±1 (m is prime, or a shares no factor with it): d·a = f.
        normalize(d, f[L - 1]);
        fromSigned62(out, d, n64);
        secureWipe(d, sizeof d);
        secureWipe(e, sizeof e);
        secureWipe(f, sizeof f);
        secureWipe(g, sizeof g);
        secureWipe(&t, sizeof t);
    }

    // 62 divsteps on the low bits of f (odd) and g: while delta > 0 and g is odd,
    // (delta, f, g) -> (1 - delta, g, (g - f)/2); else (1 + delta, f, (g + (g odd)·f)/2).
    static int64_t divsteps(int64_t delta, uint64_t f, uint64_t g, Trans &t)
    {
        uint64_t u = 1, v = 0, q = 0, r = 1;
        for (int i = 0; i < kBatch; ++i) {
            const uint64_t pos = (uint64_t)((-delta) >> 63);  // all ones when delta > 0
            const uint64_t odd = 0 - (g & 1);
            const uint64_t swap = pos & odd;
            // g += ±f (and the matrix rows alike), minus f when swapping.
            const uint64_t x = (f ^ swap) - swap, y = (u ^ swap) - swap, z = (v ^ swap) - swap;
            g += x & odd;
            q += y & odd;
            r += z & odd;
            // On a swap f takes the old g: f + (g - f).
            f += g & swap;
            u += q & swap;
            v += r & swap;
            delta = (int64_t)(((uint64_t)delta ^ swap) - swap) + 1;
            g >>= 1;
            u <<= 1;
            v <<= 1;
        }
        t.u = (int64_t)u;
        t.v = (int64_t)v;
        t.q = (int64_t)q;
        t.r = (int64_t)r;
        return delta;
    }

    // The 62 divsteps of divsteps() in variable time: a run of even g is one shift (each even
    // step halves g, doubles f's row and adds 1 to delta); an odd g takes the step's sum, or
    // its swap when delta > 0, whose halving the next run begins with.
    static int64_t divstepsVar(int64_t delta, uint64_t f, uint64_t g, Trans &t)
    {
        uint64_t u = 1, v = 0, q = 0, r = 1;
        uint64_t eta = 0 - (uint64_t)delta;
        int left = kBatch;
        for (;;) {
            // g's bits below `left` are exact; the mask stops the run at the batch's end.
            const int zeros = __builtin_ctzll(g | (~0ull << left));
            g >>= zeros;
            u <<= zeros;
            v <<= zeros;
            eta -= (uint64_t)zeros;
            left -= zeros;
            if (left == 0)
                break;
            const uint64_t pos = (uint64_t)((int64_t)eta >> 63);  // all ones when delta > 0
            g += (f ^ pos) - pos;
            q += (u ^ pos) - pos;
            r += (v ^ pos) - pos;
            f += g & pos;
            u += q & pos;
            v += r & pos;
            eta = (eta ^ pos) - pos;
        }
        t.u = (int64_t)u;
        t.v = (int64_t)v;
        t.q = (int64_t)q;
        t.r = (int64_t)r;
        return (int64_t)(0 - eta);
    }

    // (f, g) = t·(f, g) / 2^62, exact.
    static void updateFg(int64_t *f, int64_t *g, const Trans &t)
    {
        i128 cf = (i128)t.u * f[0] + (i128)t.v * g[0];
        i128 cg = (i128)t.q * f[0] + (i128)t.r * g[0];
        cf >>= 62;
        cg >>= 62;
        for (int i = 1; i < L; ++i) {
            cf += (i128)t.u * f[i] + (i128)t.v * g[i];
            cg += (i128)t.q * f[i] + (i128)t.r * g[i];
            f[i - 1] = (int64_t)((uint64_t)cf & kMask62);
            g[i - 1] = (int64_t)((uint64_t)cg & kMask62);
            cf >>= 62;
            cg >>= 62;
        }
        f[L - 1] = (int64_t)cf;
        g[L - 1] = (int64_t)cg;
    }

    // (d, e) = (t·(d, e) + m·(md, me)) / 2^62 with md, me chosen so the division is exact; d and
    // e stay in (-2m, m): md and me start with the row's entries for a negative d or e.
    void updateDe(int64_t *d, int64_t *e, const Trans &t) const
    {
        const int64_t sd = d[L - 1] >> 63, se = e[L - 1] >> 63;
        int64_t md = (t.u & sd) + (t.v & se);
        int64_t me = (t.q & sd) + (t.r & se);
        i128 cd = (i128)t.u * d[0] + (i128)t.v * e[0];
        i128 ce = (i128)t.q * d[0] + (i128)t.r * e[0];
        md -= (int64_t)((mInv62 * (uint64_t)cd + (uint64_t)md) & kMask62);
        me -= (int64_t)((mInv62 * (uint64_t)ce + (uint64_t)me) & kMask62);
        cd += (i128)m[0] * md;
        ce += (i128)m[0] * me;
        cd >>= 62;
        ce >>= 62;
        for (int i = 1; i < L; ++i) {
            cd += (i128)t.u * d[i] + (i128)t.v * e[i] + (i128)m[i] * md;
            ce += (i128)t.q * d[i] + (i128)t.r * e[i] + (i128)m[i] * me;
            d[i - 1] = (int64_t)((uint64_t)cd & kMask62);
            e[i - 1] = (int64_t)((uint64_t)ce & kMask62);
            cd >>= 62;
            ce >>= 62;
        }
        d[L - 1] = (int64_t)cd;
        e[L - 1] = (int64_t)ce;
    }

    // r in (-2m, m) to r·sign(s) in [0, m): add m when negative, negate when s < 0, carry the
    // limbs back into range, add m once more when still negative.
    void normalize(int64_t *r, int64_t s) const
    {
        int64_t add = r[L - 1] >> 63;
        for (int i = 0; i < L; ++i)
            r[i] += m[i] & add;
        const int64_t neg = s >> 63;
        for (int i = 0; i < L; ++i)
            r[i] = (r[i] ^ neg) - neg;
        carry(r);
        add = r[L - 1] >> 63;
        for (int i = 0; i < L; ++i)
            r[i] += m[i] & add;
        carry(r);
    }

    static void carry(int64_t *r)
    {
        for (int i = 0; i + 1 < L; ++i) {
            r[i + 1] += r[i] >> 62;
            r[i] &= (int64_t)kMask62;
        }
    }

    int64_t m[L] = {};
    uint64_t mInv62 = 0;
    int batches = 0;
};

}  // namespace
}  // namespace ecfast
