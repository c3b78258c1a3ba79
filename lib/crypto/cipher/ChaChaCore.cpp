// Portable ChaCha20: 10 double rounds (columns, then diagonals) on sixteen local words.
#include "crypto/cipher/ChaChaCore.h"

#include <atomic>

#include "crypto/hash/DigestCommon.h"
#include "foundation/SecureWipe.h"

using digestutil::rotl32;

namespace {
std::atomic<bool> g_chachaPortable{false};

#define CHACHA_QR(a, b, c, d)                                                                                          \
    a += b, d = rotl32(d ^ a, 16);                                                                                     \
    c += d, b = rotl32(b ^ c, 12);                                                                                     \
    a += b, d = rotl32(d ^ a, 8);                                                                                      \
    c += d, b = rotl32(b ^ c, 7)

void rounds(const uint32_t in[16], uint32_t x[16])
{
    for (int i = 0; i < 16; i++)
        x[i] = in[i];
    for (int i = 0; i < 10; i++) {
        CHACHA_QR(x[0], x[4], x[8], x[12]);
        CHACHA_QR(x[1], x[5], x[9], x[13]);
        CHACHA_QR(x[2], x[6], x[10], x[14]);
        CHACHA_QR(x[3], x[7], x[11], x[15]);
        CHACHA_QR(x[0], x[5], x[10], x[15]);
        CHACHA_QR(x[1], x[6], x[11], x[12]);
        CHACHA_QR(x[2], x[7], x[8], x[13]);
        CHACHA_QR(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; i++)
        x[i] += in[i];
}
#undef CHACHA_QR
}  // namespace

void chachaBlock(const uint32_t state[16], unsigned char out[64])
{
    uint32_t x[16];
    rounds(state, x);
    for (int i = 0; i < 16; i++)
        store32le(out + 4 * i, x[i]);
    secureWipe(x, sizeof x);
}

void chachaXorBlocksPortable(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    uint32_t x[16];
    for (; nblocks > 0; nblocks--, in += 64, out += 64) {
        rounds(state, x);
        for (int i = 0; i < 16; i++)
            store32le(out + 4 * i, load32le(in + 4 * i) ^ x[i]);
        chachaAdvanceCounter(state, 1);
    }
    secureWipe(x, sizeof x);
}

void chachaForcePortable(bool on) { g_chachaPortable.store(on, std::memory_order_relaxed); }

bool chachaPortableForced() { return g_chachaPortable.load(std::memory_order_relaxed); }

void chachaXorBlocks(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    if (cpuHasAvx2Bmi2() && !chachaPortableForced()) {
        if (cpuHasAvx512Vl())
            chachaXorBlocksAvx512(state, in, out, nblocks);
        else
            chachaXorBlocksAvx2(state, in, out, nblocks);
    } else {
        chachaXorBlocksPortable(state, in, out, nblocks);
    }
}
