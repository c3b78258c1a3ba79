// OrvaneDh: one finite-field Diffie-Hellman exchange: the group (p, g), the private exponent x
// from the secure random source, the public value E = g^x mod p and the shared secret
// K = F^x mod p. Single use, one thread; every number is wiped when released.
#pragma once
#include <cstdint>

#include "foundation/OrvaneObject.h"
#include "pk/OrvaneBignum.h"

class DataBuffer;
class LogBase;

class OrvaneDh : public NonRefCountedObj {
public:
    // The most bits create_E draws for x.
    enum : uint32_t { kMaxExponentBits = 60000 };
    // Draws tested against 1 < x < q before one is taken untested.
    enum : uint32_t { kTestedDraws = 1000 };

    OrvaneDh() = default;
    ~OrvaneDh() override;
    OrvaneDh(const OrvaneDh &) = delete;
    OrvaneDh &operator=(const OrvaneDh &) = delete;

    // Group 2, 14, 16 or 18 (any other number: group 2), generator 2. Releases everything first.
    bool useOakleyGroup(int group);
    // A group given by the peer: copies p and g, then derives q = (p - 1) / 2 and its mask.
    bool setPG(const OrvaneBignum &p, const OrvaneBignum &g);
    bool setPGBytes(const DataBuffer &p, const DataBuffer &g);

    // Draws x (bits in 1..kMaxExponentBits) and computes E = g^x mod p. False, with E empty, when
    // the random source fails ("Failed to get random bytes." and "numRandom") or bits is out of
    // range.
    bool create_E(uint32_t bits, LogBase &log);
    // K = F^x mod p; false, with K empty, for F outside 2..p-2 (1, 0 and p - 1 would give the
    // peer a known or two-valued secret) or when E was never made.
    bool computeK(const OrvaneBignum &F);
    // p, g and E as minimal big-endian bytes into the cleared buffers; true.
    bool getPGE(DataBuffer &p, DataBuffer &g, DataBuffer &e);

    const OrvaneBignum &prime() const { return m_p; }
    const OrvaneBignum &generator() const { return m_g; }
    const OrvaneBignum &publicValue() const { return m_E; }
    // The shared secret: the caller wipes what it copies.
    const OrvaneBignum &sharedSecret() const { return m_K; }

private:
    void releaseAll();
    bool deriveQ();
    bool drawX(uint32_t bits, LogBase &log);

    OrvaneBignum m_g, m_p, m_q, m_qMask, m_x, m_E, m_K;
    // The bound on x's length that its draw gives (public: it follows from the group and the
    // request), so the powers take time by it rather than by p.
    uint32_t m_xBits = 0;
};
