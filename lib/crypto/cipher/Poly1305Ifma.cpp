// Poly1305 eight blocks at a time on the AVX-512 IFMA unit (Poly1305IfmaBody.inc), with two
// accumulators of eight lanes side by side. Chosen at run time by _ovPoly1305::update.
#include "crypto/cipher/Poly1305Vec.h"

#include "foundation/SecureWipe.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC's AVX-512 headers pass an undefined vector as the unused merge source of some
// intrinsics, which -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {
#include "crypto/cipher/Poly1305IfmaBody.inc"
}  // namespace

IFMA_TARGET void poly1305BlocksIfma(uint64_t h[3], const Poly1305Powers &p, const unsigned char *m, size_t nblocks)
{
    const size_t groups = nblocks / 16;
    if (groups == 0)
        return;
    IfmaLanes s;
    ifmaStart(s, h, p);
    ifmaGroups(s, m, groups - 1);
    ifmaFinish(s, m + 256 * (groups - 1), h);
}

#else
void poly1305BlocksIfma(uint64_t *, const Poly1305Powers &, const unsigned char *, size_t) {}
#endif
