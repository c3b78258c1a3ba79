// ChaCha20 with a 64-bit counter and nonce, and the SSH packet AEAD over it.
#include "net/ssh/SshChaChaPoly.h"

#include <cstring>

#include "crypto/cipher/ChaChaCore.h"
#include "crypto/cipher/Poly1305.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/SecureWipe.h"

namespace {
// "expand 32-byte k"
constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
}  // namespace

void chachaKeySetup(SshChaChaState &s, const unsigned char key[32])
{
    for (int i = 0; i < 4; i++)
        s.words[i] = kSigma[i];
    for (int i = 0; i < 8; i++)
        s.words[4 + i] = load32le(key + 4 * i);
    s.words[12] = s.words[13] = s.words[14] = s.words[15] = 0;
    s.position = kSshChaChaBlock;
}

void chachaSetCounterNonce(SshChaChaState &s, uint64_t counter, uint32_t seq)
{
    s.words[12] = (uint32_t)counter;
    s.words[13] = (uint32_t)(counter >> 32);
    // The nonce is the big-endian 64-bit sequence number read as two little-endian words.
    unsigned char nonce[8] = {};
    store32be(nonce + 4, seq);
    s.words[14] = load32le(nonce);
    s.words[15] = load32le(nonce + 4);
    s.position = kSshChaChaBlock;
}

void chachaXor(SshChaChaState &s, unsigned char *bytes, size_t n)
{
    while (n && s.position < kSshChaChaBlock) {
        *bytes++ ^= s.keystream[s.position++];
        --n;
    }
    if (n >= kSshChaChaBlock) {
        const size_t whole = n / kSshChaChaBlock;
        chachaXorBlocks(s.words, bytes, bytes, whole);
        bytes += whole * kSshChaChaBlock;
        n -= whole * kSshChaChaBlock;
    }
    if (n) {
        chachaBlock(s.words, s.keystream);
        chachaAdvanceCounter(s.words, 1);
        s.position = 0;
        while (n--)
            *bytes++ ^= s.keystream[s.position++];
    }
}

SshChaChaPoly::~SshChaChaPoly() { wipe(); }

void SshChaChaPoly::wipe()
{
    secureWipe(&m_header, sizeof m_header);
    secureWipe(&m_main, sizeof m_main);
    m_header.position = m_main.position = kSshChaChaBlock;
}

void SshChaChaPoly::setKey(const unsigned char key[64])
{
    chachaKeySetup(m_main, key);
    chachaKeySetup(m_header, key + kSshChaChaHalfKey);
}

void SshChaChaPoly::startPacket(unsigned char *lengthBytes, size_t count, uint32_t seq)
{
    chachaSetCounterNonce(m_header, 0, seq);
    chachaSetCounterNonce(m_main, 1, seq);
    chachaXor(m_header, lengthBytes, count);
}

void SshChaChaPoly::tag(const unsigned char *a, size_t na, const unsigned char *b, size_t nb, uint32_t seq,
                        unsigned char out[16])
{
    // The one-time key is main-instance block 0 of this sequence number; the instance is left
    // at counter 1 so decryption after verification continues from the right block.
    SshChaChaState k = m_main;
    chachaSetCounterNonce(k, 0, seq);
    unsigned char block[kSshChaChaBlock];
    chachaBlock(k.words, block);
    _ovPoly1305 poly;
    poly.init(block);
    poly.update(a, na);
    if (nb)
        poly.update(b, nb);
    poly.final(out);
    secureWipe(block, sizeof block);
    secureWipe(&k, sizeof k);
}

void SshChaChaPoly::seal(unsigned char *packet, size_t length, uint32_t seq)
{
    tag(packet, length, nullptr, 0, seq, packet + length);
}

bool SshChaChaPoly::verify(const unsigned char encLength[4], const unsigned char *data, size_t length, uint32_t seq)
{
    unsigned char expected[kSshPolyTag];
    tag(encLength, 4, data, length, seq, expected);
    const bool ok = constantTimeEqual(expected, data + length, kSshPolyTag);
    secureWipe(expected, sizeof expected);
    return ok;
}
