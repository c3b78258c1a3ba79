// AES with the AES-NI instructions. Independent blocks (ECB, CTR, CBC decryption) run eight
// at a time so the round instructions overlap; CBC encryption is serial by nature. Only
// reached when the CPU has the instructions (AesNi.h).
#include "crypto/cipher/AesNi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define AESNI_TARGET __attribute__((target("aes,sse4.1,ssse3")))

namespace {

struct Keys {
    __m128i k[15];
};

AESNI_TARGET inline void loadKeys(Keys &ks, const unsigned char *rk, int rounds)
{
    for (int i = 0; i <= rounds; i++)
        ks.k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rk + 16 * i));
}

AESNI_TARGET inline __m128i encryptOne(const Keys &ks, int rounds, __m128i b)
{
    b = _mm_xor_si128(b, ks.k[0]);
    for (int r = 1; r < rounds; r++)
        b = _mm_aesenc_si128(b, ks.k[r]);
    return _mm_aesenclast_si128(b, ks.k[rounds]);
}

AESNI_TARGET inline __m128i decryptOne(const Keys &ks, int rounds, __m128i b)
{
    b = _mm_xor_si128(b, ks.k[0]);
    for (int r = 1; r < rounds; r++)
        b = _mm_aesdec_si128(b, ks.k[r]);
    return _mm_aesdeclast_si128(b, ks.k[rounds]);
}

#define AESNI_EIGHT(op, lastop)                                                                                        \
    do {                                                                                                               \
        b0 = _mm_xor_si128(b0, ks.k[0]), b1 = _mm_xor_si128(b1, ks.k[0]);                                              \
        b2 = _mm_xor_si128(b2, ks.k[0]), b3 = _mm_xor_si128(b3, ks.k[0]);                                              \
        b4 = _mm_xor_si128(b4, ks.k[0]), b5 = _mm_xor_si128(b5, ks.k[0]);                                              \
        b6 = _mm_xor_si128(b6, ks.k[0]), b7 = _mm_xor_si128(b7, ks.k[0]);                                              \
        for (int r = 1; r < rounds; r++) {                                                                             \
            const __m128i k = ks.k[r];                                                                                 \
            b0 = op(b0, k), b1 = op(b1, k), b2 = op(b2, k), b3 = op(b3, k);                                            \
            b4 = op(b4, k), b5 = op(b5, k), b6 = op(b6, k), b7 = op(b7, k);                                            \
        }                                                                                                              \
        const __m128i kl = ks.k[rounds];                                                                               \
        b0 = lastop(b0, kl), b1 = lastop(b1, kl), b2 = lastop(b2, kl), b3 = lastop(b3, kl);                            \
        b4 = lastop(b4, kl), b5 = lastop(b5, kl), b6 = lastop(b6, kl), b7 = lastop(b7, kl);                            \
    } while (0)

AESNI_TARGET inline __m128i load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
AESNI_TARGET inline void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

AESNI_TARGET void cryptBlocks(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                              size_t n, bool decrypt)
{
    Keys ks;
    loadKeys(ks, rk, rounds);
    while (n >= 8) {
        __m128i b0 = load(in), b1 = load(in + 16), b2 = load(in + 32), b3 = load(in + 48);
        __m128i b4 = load(in + 64), b5 = load(in + 80), b6 = load(in + 96), b7 = load(in + 112);
        if (decrypt)
            AESNI_EIGHT(_mm_aesdec_si128, _mm_aesdeclast_si128);
        else
            AESNI_EIGHT(_mm_aesenc_si128, _mm_aesenclast_si128);
        store(out, b0), store(out + 16, b1), store(out + 32, b2), store(out + 48, b3);
        store(out + 64, b4), store(out + 80, b5), store(out + 96, b6), store(out + 112, b7);
        in += 128, out += 128, n -= 8;
    }
    for (; n; n--, in += 16, out += 16)
        store(out, decrypt ? decryptOne(ks, rounds, load(in)) : encryptOne(ks, rounds, load(in)));
}

// The counter as two big-endian halves; block i is (hi, lo) + i.
struct Counter {
    uint64_t hi, lo;
    bool inc32;

    AESNI_TARGET __m128i next()
    {
        const __m128i b = _mm_set_epi64x((long long)__builtin_bswap64(lo), (long long)__builtin_bswap64(hi));
        if (inc32) {
            lo = (lo & 0xFFFFFFFF00000000ull) | (uint32_t)(lo + 1);
        } else if (++lo == 0) {
            ++hi;
        }
        return b;
    }
};

// Key expansion. Each step folds the previous round key into itself word by word (w0, w0^w1,
// w0^w1^w2, ...) and adds the AESKEYGENASSIST word picked by the shuffle, which is SubWord
// (with RotWord and rcon where the schedule asks for them) of the key's last word.
AESNI_TARGET inline __m128i foldWords(__m128i k)
{
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 4));
}

template <int kRcon>
AESNI_TARGET inline __m128i expand128Step(__m128i k)
{
    return _mm_xor_si128(foldWords(k), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, kRcon), 0xff));
}

// 192-bit keys advance six words per step: lo holds words 0-3, hi words 4-5 in its low half
// (its upper half is don't-care and never stored). 24-byte chunks are written at out.
template <int kRcon>
AESNI_TARGET inline void expand192Step(__m128i &lo, __m128i &hi)
{
    lo = _mm_xor_si128(foldWords(lo), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(hi, kRcon), 0x55));
    hi = _mm_xor_si128(_mm_xor_si128(hi, _mm_slli_si128(hi, 4)), _mm_shuffle_epi32(lo, 0xff));
}

// 256-bit keys: even round keys take RotWord/SubWord/rcon of the odd key before them, odd
// round keys SubWord alone (rcon 0, word 2 of the assist) of the even key before them.
template <int kRcon>
AESNI_TARGET inline __m128i expand256Even(__m128i a, __m128i b)
{
    return _mm_xor_si128(foldWords(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, kRcon), 0xff));
}

AESNI_TARGET inline __m128i expand256Odd(__m128i b, __m128i a)
{
    return _mm_xor_si128(foldWords(b), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));
}

AESNI_TARGET inline void storeLow8(unsigned char *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }

AESNI_TARGET void expand128(const unsigned char *key, unsigned char *ek)
{
    __m128i k = load(key);
    store(ek, k);
    k = expand128Step<0x01>(k), store(ek + 16, k);
    k = expand128Step<0x02>(k), store(ek + 32, k);
    k = expand128Step<0x04>(k), store(ek + 48, k);
    k = expand128Step<0x08>(k), store(ek + 64, k);
    k = expand128Step<0x10>(k), store(ek + 80, k);
    k = expand128Step<0x20>(k), store(ek + 96, k);
    k = expand128Step<0x40>(k), store(ek + 112, k);
    k = expand128Step<0x80>(k), store(ek + 128, k);
    k = expand128Step<0x1b>(k), store(ek + 144, k);
    k = expand128Step<0x36>(k), store(ek + 160, k);
}

AESNI_TARGET void expand192(const unsigned char *key, unsigned char *ek)
{
    // 52 words: the key's 6, then eight steps of 6 of which the last keeps only 4.
    __m128i lo = load(key);
    __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(key + 16));
    store(ek, lo), storeLow8(ek + 16, hi);
    expand192Step<0x01>(lo, hi), store(ek + 24, lo), storeLow8(ek + 40, hi);
    expand192Step<0x02>(lo, hi), store(ek + 48, lo), storeLow8(ek + 64, hi);
    expand192Step<0x04>(lo, hi), store(ek + 72, lo), storeLow8(ek + 88, hi);
    expand192Step<0x08>(lo, hi), store(ek + 96, lo), storeLow8(ek + 112, hi);
    expand192Step<0x10>(lo, hi), store(ek + 120, lo), storeLow8(ek + 136, hi);
    expand192Step<0x20>(lo, hi), store(ek + 144, lo), storeLow8(ek + 160, hi);
    expand192Step<0x40>(lo, hi), store(ek + 168, lo), storeLow8(ek + 184, hi);
    expand192Step<0x80>(lo, hi), store(ek + 192, lo);
}

AESNI_TARGET void expand256(const unsigned char *key, unsigned char *ek)
{
    __m128i a = load(key), b = load(key + 16);
    store(ek, a), store(ek + 16, b);
    a = expand256Even<0x01>(a, b), store(ek + 32, a), b = expand256Odd(b, a), store(ek + 48, b);
    a = expand256Even<0x02>(a, b), store(ek + 64, a), b = expand256Odd(b, a), store(ek + 80, b);
    a = expand256Even<0x04>(a, b), store(ek + 96, a), b = expand256Odd(b, a), store(ek + 112, b);
    a = expand256Even<0x08>(a, b), store(ek + 128, a), b = expand256Odd(b, a), store(ek + 144, b);
    a = expand256Even<0x10>(a, b), store(ek + 160, a), b = expand256Odd(b, a), store(ek + 176, b);
    a = expand256Even<0x20>(a, b), store(ek + 192, a), b = expand256Odd(b, a), store(ek + 208, b);
    a = expand256Even<0x40>(a, b), store(ek + 224, a);
}

}  // namespace

AESNI_TARGET void aesNiEncryptBlocks(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                     size_t nblocks)
{
    cryptBlocks(rk, rounds, in, out, nblocks, false);
}

AESNI_TARGET void aesNiDecryptBlocks(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                     size_t nblocks)
{
    cryptBlocks(rk, rounds, in, out, nblocks, true);
}

AESNI_TARGET void aesNiCbcEncrypt(const unsigned char *rk, int rounds, unsigned char *chain, const unsigned char *in,
                                  unsigned char *out, size_t nblocks)
{
    Keys ks;
    loadKeys(ks, rk, rounds);
    __m128i c = load(chain);
    for (size_t i = 0; i < nblocks; i++) {
        c = encryptOne(ks, rounds, _mm_xor_si128(c, load(in + 16 * i)));
        store(out + 16 * i, c);
    }
    store(chain, c);
}

AESNI_TARGET void aesNiCbcDecrypt(const unsigned char *rk, int rounds, unsigned char *chain, const unsigned char *in,
                                  unsigned char *out, size_t nblocks)
{
    Keys ks;
    loadKeys(ks, rk, rounds);
    __m128i prev = load(chain);
    while (nblocks >= 8) {
        const __m128i c0 = load(in), c1 = load(in + 16), c2 = load(in + 32), c3 = load(in + 48);
        const __m128i c4 = load(in + 64), c5 = load(in + 80), c6 = load(in + 96), c7 = load(in + 112);
        __m128i b0 = c0, b1 = c1, b2 = c2, b3 = c3, b4 = c4, b5 = c5, b6 = c6, b7 = c7;
        AESNI_EIGHT(_mm_aesdec_si128, _mm_aesdeclast_si128);
        store(out, _mm_xor_si128(b0, prev)), store(out + 16, _mm_xor_si128(b1, c0));
        store(out + 32, _mm_xor_si128(b2, c1)), store(out + 48, _mm_xor_si128(b3, c2));
        store(out + 64, _mm_xor_si128(b4, c3)), store(out + 80, _mm_xor_si128(b5, c4));
        store(out + 96, _mm_xor_si128(b6, c5)), store(out + 112, _mm_xor_si128(b7, c6));
        prev = c7;
        in += 128, out += 128, nblocks -= 8;
    }
    for (; nblocks; nblocks--, in += 16, out += 16) {
        const __m128i c = load(in);
        store(out, _mm_xor_si128(decryptOne(ks, rounds, c), prev));
        prev = c;
    }
    store(chain, prev);
}

AESNI_TARGET void aesNiCtr(const unsigned char *rk, int rounds, unsigned char *counter, const unsigned char *in,
                           unsigned char *out, size_t nblocks, bool inc32)
{
    Keys ks;
    loadKeys(ks, rk, rounds);
    Counter ctr;
    ctr.inc32 = inc32;
    uint64_t hiBe, loBe;
    __builtin_memcpy(&hiBe, counter, 8);
    __builtin_memcpy(&loBe, counter + 8, 8);
    ctr.hi = __builtin_bswap64(hiBe);
    ctr.lo = __builtin_bswap64(loBe);
    while (nblocks >= 8) {
        __m128i b0 = ctr.next(), b1 = ctr.next(), b2 = ctr.next(), b3 = ctr.next();
        __m128i b4 = ctr.next(), b5 = ctr.next(), b6 = ctr.next(), b7 = ctr.next();
        AESNI_EIGHT(_mm_aesenc_si128, _mm_aesenclast_si128);
        store(out, _mm_xor_si128(b0, load(in))), store(out + 16, _mm_xor_si128(b1, load(in + 16)));
        store(out + 32, _mm_xor_si128(b2, load(in + 32))), store(out + 48, _mm_xor_si128(b3, load(in + 48)));
        store(out + 64, _mm_xor_si128(b4, load(in + 64))), store(out + 80, _mm_xor_si128(b5, load(in + 80)));
        store(out + 96, _mm_xor_si128(b6, load(in + 96))), store(out + 112, _mm_xor_si128(b7, load(in + 112)));
        in += 128, out += 128, nblocks -= 8;
    }
    for (; nblocks; nblocks--, in += 16, out += 16)
        store(out, _mm_xor_si128(encryptOne(ks, rounds, ctr.next()), load(in)));
    hiBe = __builtin_bswap64(ctr.hi), loBe = __builtin_bswap64(ctr.lo);
    __builtin_memcpy(counter, &hiBe, 8);
    __builtin_memcpy(counter + 8, &loBe, 8);
}

AESNI_TARGET int aesNiExpandKey(const unsigned char *key, int keyBits, unsigned char *ek, unsigned char *dk)
{
    const int rounds = keyBits == 128 ? 10 : keyBits == 192 ? 12 : 14;
    if (rounds == 10)
        expand128(key, ek);
    else if (rounds == 12)
        expand192(key, ek);
    else
        expand256(key, ek);
    // Equivalent inverse cipher: round keys reversed, InvMixColumns on all but the outer two.
    store(dk, load(ek + 16 * rounds));
    for (int r = 1; r < rounds; r++)
        store(dk + 16 * r, _mm_aesimc_si128(load(ek + 16 * (rounds - r))));
    store(dk + 16 * rounds, load(ek));
    return rounds;
}

#else
// Hosts without the instructions never select this core.
void aesNiEncryptBlocks(const unsigned char *, int, const unsigned char *, unsigned char *, size_t) {}
void aesNiDecryptBlocks(const unsigned char *, int, const unsigned char *, unsigned char *, size_t) {}
void aesNiCbcEncrypt(const unsigned char *, int, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void aesNiCbcDecrypt(const unsigned char *, int, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void aesNiCtr(const unsigned char *, int, unsigned char *, const unsigned char *, unsigned char *, size_t, bool) {}
int aesNiExpandKey(const unsigned char *, int, unsigned char *, unsigned char *) { return 0; }
#endif
