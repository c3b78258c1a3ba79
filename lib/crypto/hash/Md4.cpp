// MD4 (RFC 1320): three rounds of sixteen steps; whole input blocks are compressed in place.
#include "crypto/hash/Md4.h"

#include <cstring>

#include "crypto/hash/DigestCommon.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

using namespace digestutil;

namespace {
void md4Blocks(uint32_t st[4], const unsigned char *p, size_t nblocks)
{
    static constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int kShift1[4] = {3, 7, 11, 19};
    static constexpr int kShift2[4] = {3, 5, 9, 13};
    static constexpr int kShift3[4] = {3, 9, 11, 15};
    while (nblocks--) {
        uint32_t x[16];
        for (int i = 0; i < 16; i++)
            x[i] = load32le(p + 4 * i);
        uint32_t v[4] = {st[0], st[1], st[2], st[3]};
        // Step i updates word (4 - i % 4) % 4 from the other three, as a, d, c, b rotate.
#pragma GCC unroll 16
        for (int i = 0; i < 16; i++) {
            uint32_t &a = v[(4 - i % 4) % 4];
            uint32_t b = v[(5 - i % 4) % 4], c = v[(6 - i % 4) % 4], d = v[(7 - i % 4) % 4];
            a = rotl32(a + ((b & c) | (~b & d)) + x[i], kShift1[i % 4]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; i++) {
            uint32_t &a = v[(4 - i % 4) % 4];
            uint32_t b = v[(5 - i % 4) % 4], c = v[(6 - i % 4) % 4], d = v[(7 - i % 4) % 4];
            a = rotl32(a + ((b & c) | (b & d) | (c & d)) + x[kOrder2[i]] + 0x5a827999u, kShift2[i % 4]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; i++) {
            uint32_t &a = v[(4 - i % 4) % 4];
            uint32_t b = v[(5 - i % 4) % 4], c = v[(6 - i % 4) % 4], d = v[(7 - i % 4) % 4];
            a = rotl32(a + (b ^ c ^ d) + x[kOrder3[i]] + 0x6ed9eba1u, kShift3[i % 4]);
        }
        for (int i = 0; i < 4; i++)
            st[i] += v[i];
        p += 64;
    }
}
}  // namespace

_ovMd4::_ovMd4() : m_state{}, m_count{}, m_block{} { reset(); }

_ovMd4::~_ovMd4()
{
    secureWipe(m_state, sizeof m_state);
    secureWipe(m_block, sizeof m_block);
}

void _ovMd4::reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
}

void _ovMd4::update(const unsigned char *data, size_t n) { absorb64(m_state, md4Blocks, m_count, m_block, data, n); }

void _ovMd4::final(unsigned char *out16)
{
    closeLe64(m_state, md4Blocks, m_count, m_block);
    if (!out16)
        return;
    for (int i = 0; i < 4; i++)
        store32le(out16 + 4 * i, m_state[i]);
}

void _ovMd4::digestUtf16String(XString &s, DataBuffer &out)
{
    DataBuffer utf16;
    utf16.m_secure = 1;
    s.getUtf16Le(false, utf16);
    reset();
    update(utf16.getData(), utf16.getSize());
    unsigned char digest[16];
    final(digest);
    out.append(digest, 16);
    secureWipe(digest, sizeof digest);
    utf16.secureClearAndFree();
}
