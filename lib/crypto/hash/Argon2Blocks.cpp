// Portable G of Argon2 (RFC 9106 section 3.5) and the choice of the block function.
#include "crypto/hash/Argon2Blocks.h"

#include "crypto/hash/DigestCommon.h"

namespace {

inline uint64_t rotr(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

inline uint64_t blaMka(uint64_t x, uint64_t y)
{
    const uint64_t m = 0xFFFFFFFFull;
    return x + y + 2 * ((x & m) * (y & m));
}

inline void gb(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d)
{
    a = blaMka(a, b);
    d = rotr(d ^ a, 32);
    c = blaMka(c, d);
    b = rotr(b ^ c, 24);
    a = blaMka(a, b);
    d = rotr(d ^ a, 16);
    c = blaMka(c, d);
    b = rotr(b ^ c, 63);
}

// P on the 16 words v[i0], v[i1], ..., given by their indices.
inline void permute(uint64_t *v, const unsigned (&ix)[16])
{
    gb(v[ix[0]], v[ix[4]], v[ix[8]], v[ix[12]]);
    gb(v[ix[1]], v[ix[5]], v[ix[9]], v[ix[13]]);
    gb(v[ix[2]], v[ix[6]], v[ix[10]], v[ix[14]]);
    gb(v[ix[3]], v[ix[7]], v[ix[11]], v[ix[15]]);
    gb(v[ix[0]], v[ix[5]], v[ix[10]], v[ix[15]]);
    gb(v[ix[1]], v[ix[6]], v[ix[11]], v[ix[12]]);
    gb(v[ix[2]], v[ix[7]], v[ix[8]], v[ix[13]]);
    gb(v[ix[3]], v[ix[4]], v[ix[9]], v[ix[14]]);
}

struct Indices {
    unsigned rows[8][16];
    unsigned cols[8][16];
    constexpr Indices() : rows(), cols()
    {
        for (unsigned i = 0; i < 8; i++)
            for (unsigned j = 0; j < 16; j++) {
                rows[i][j] = 16 * i + j;
                // Column i: the word pairs 2i, 2i + 1 of each of the 8 rows.
                cols[i][j] = 2 * i + 16 * (j / 2) + (j & 1);
            }
    }
};
constexpr Indices kIndices;

}  // namespace

void argon2BlockPortable(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto, uint64_t *work)
{
    uint64_t *r = work, *q = work + kArgon2BlockWords;
    // prev and ref are read whole before next is written, so next may be either of them.
    for (unsigned i = 0; i < kArgon2BlockWords; i++)
        q[i] = r[i] = prev[i] ^ ref[i];
    for (unsigned i = 0; i < 8; i++)
        permute(q, kIndices.rows[i]);
    for (unsigned i = 0; i < 8; i++)
        permute(q, kIndices.cols[i]);
    if (xorInto)
        for (unsigned i = 0; i < kArgon2BlockWords; i++)
            next[i] ^= q[i] ^ r[i];
    else
        for (unsigned i = 0; i < kArgon2BlockWords; i++)
            next[i] = q[i] ^ r[i];
}

Argon2BlockFn argon2BlockFunction()
{
    if (digestPortableForced() || !cpuHasAvx2Bmi2())
        return argon2BlockPortable;
    return cpuHasAvx512Vl() ? argon2BlockAvx512 : argon2BlockAvx2;
}
