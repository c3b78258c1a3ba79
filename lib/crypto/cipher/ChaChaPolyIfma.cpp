// chacha20-poly1305 in one pass on AVX-512 with IFMA: each 1 KiB piece of sixteen ChaCha20
// blocks and the four Poly1305 groups over a piece of cipher text run in the same loop, so the
// cipher's adds and rotates and the authenticator's multiplies overlap in the core. Sealing
// hashes the piece before the one just encrypted; opening hashes each piece before decrypting
// it (the input may be the output). Same bytes and tag as the separate paths.
#include "crypto/cipher/ChaChaCore.h"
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
#include "crypto/cipher/ChaCha16Avx512.inc"
#include "crypto/cipher/Poly1305IfmaBody.inc"

enum : size_t { kPiece = 1024, kGroupsPerPiece = 4, kGroupBytes = 256 };
}  // namespace

IFMA_TARGET void chachaPoly1305Ifma(uint32_t state[16], uint64_t h[3], const Poly1305Powers &p,
                                    const unsigned char *in, unsigned char *out, size_t pieces, bool encrypt)
{
    if (pieces == 0)
        return;
    IfmaLanes s;
    ifmaStart(s, h, p);
    const size_t last = pieces - 1;
    if (encrypt) {
        chacha16Blocks(state, in, out);
        for (size_t c = 1; c < pieces; c++) {
            chacha16Blocks(state, in + kPiece * c, out + kPiece * c);
            ifmaGroups(s, out + kPiece * (c - 1), kGroupsPerPiece);
        }
        ifmaGroups(s, out + kPiece * last, kGroupsPerPiece - 1);
        ifmaFinish(s, out + kPiece * last + kGroupBytes * (kGroupsPerPiece - 1), h);
    } else {
        for (size_t c = 0; c < last; c++) {
            ifmaGroups(s, in + kPiece * c, kGroupsPerPiece);
            chacha16Blocks(state, in + kPiece * c, out + kPiece * c);
        }
        ifmaGroups(s, in + kPiece * last, kGroupsPerPiece - 1);
        ifmaFinish(s, in + kPiece * last + kGroupBytes * (kGroupsPerPiece - 1), h);
        chacha16Blocks(state, in + kPiece * last, out + kPiece * last);
    }
}

#else
void chachaPoly1305Ifma(uint32_t *, uint64_t *, const Poly1305Powers &, const unsigned char *, unsigned char *, size_t,
                        bool)
{
}
#endif
