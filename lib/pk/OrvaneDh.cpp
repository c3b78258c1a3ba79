// Diffie-Hellman over the fixed MODP groups or a group the peer names. Both powers use the
// exponent x, so both run in constant time; the peer's value is range-checked before use.
#include "pk/OrvaneDh.h"

#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DhGroups.h"
#include "pk/mp_int.h"

namespace {

struct SecureBytes : DataBuffer {
    SecureBytes() { m_secure = 1; }
};

bool loadPrime(int group, OrvaneBignum &p)
{
    switch (group) {
    case kDhGroup14: return p.loadBytes(kDhGroup14Prime, sizeof kDhGroup14Prime);
    case kDhGroup16: return p.loadBytes(kDhGroup16Prime, sizeof kDhGroup16Prime);
    case kDhGroup18: return p.loadBytes(kDhGroup18Prime, sizeof kDhGroup18Prime);
    default: return p.loadBytes(kDhGroup2Prime, sizeof kDhGroup2Prime);
    }
}

// base^x mod p in constant time in x, x below 2^xBits (a public bound: the drawn length); the
// result stored in out (a zero result cannot be).
bool powInto(const OrvaneBignum &base, const OrvaneBignum &x, uint32_t xBits, const OrvaneBignum &p,
             OrvaneBignum &out)
{
    mp_int b, e, m, r;
    if (!base.toMpInt(b) || !x.toMpInt(e) || !p.toMpInt(m))
        return false;
    if (b.expModConstTimeBounded(e, (int)xBits, m, r) != mpOk)
        return false;
    return out.fromMpInt(r);
}

}  // namespace

OrvaneDh::~OrvaneDh() { releaseAll(); }

void OrvaneDh::releaseAll()
{
    for (OrvaneBignum *v : {&m_g, &m_p, &m_q, &m_qMask, &m_x, &m_E, &m_K})
        v->clear();
    m_xBits = 0;
}

bool OrvaneDh::deriveQ() { return m_p.shiftRightInto(m_q, 1) && m_qMask.setOnesMask(m_q); }

bool OrvaneDh::useOakleyGroup(int group)
{
    releaseAll();
    return m_g.setUint32(2) && loadPrime(group, m_p) && deriveQ();
}

bool OrvaneDh::setPG(const OrvaneBignum &p, const OrvaneBignum &g)
{
    return m_p.copyFrom(p) && m_g.copyFrom(g) && deriveQ();
}

bool OrvaneDh::setPGBytes(const DataBuffer &p, const DataBuffer &g)
{
    return m_p.loadBytes(p.getData(), p.getSize()) && m_g.loadBytes(g.getData(), g.getSize()) && deriveQ();
}

bool OrvaneDh::drawX(uint32_t bits, LogBase &log)
{
    const uint32_t m = m_qMask.bitLength();
    SecureBytes random;
    m_x.clear();
    m_xBits = m < bits ? m : bits + 1;
    if (m < bits) {
        // Below 2^bitLength(q): each byte of the mask ANDed with a random byte.
        SecureBytes mpi;
        if (!m_qMask.toMpi(mpi))
            return false;
        if (!appendRandomNonZeroBytes(mpi.getSize(), random, log)) {
            log.logError("Failed to get random bytes.");
            log.logDataUint32("numRandom", mpi.getSize());
            return false;
        }
        for (uint32_t i = 2; i < mpi.getSize(); ++i)
            mpi.getData()[i] &= random.getData()[i];
        if (!m_x.loadMpi(mpi.getData(), mpi.getSize())) {
            log.logError("Invalid bignum for x.");
            return false;
        }
        return true;
    }
    // bits + 1 bits with the top one set: bit i from bit (i mod 8) of random byte 8 (i / 8).
    if (!m_x.setPowerOfTwo(bits))
        return false;
    if (!appendRandomNonZeroBytes(bits, random, log)) {
        log.logError("Failed to get random bytes.");
        log.logDataUint32("numRandom", bits);
        m_x.clear();
        return false;
    }
    for (uint32_t i = 0; i < bits; ++i)
        m_x.setBitValue(i, (random.getData()[8 * (i / 8)] >> (i % 8)) & 1);
    return true;
}

bool OrvaneDh::create_E(uint32_t bits, LogBase &log)
{
    LogContextExitor ctx(log, "create_E", log.m_verbose);
    m_E.clear();
    if (bits < 1 || bits > kMaxExponentBits || m_p.isEmpty())
        return false;
    OrvaneBignum one;
    if (!one.setUint32(1))
        return false;
    for (uint32_t draws = 1;; ++draws) {
        if (!drawX(bits, log)) {
            m_x.clear();
            return false;
        }
        // After kTestedDraws the next draw is taken as it is (a request of q's own length never
        // passes the test, and the loop must end).
        if (draws > kTestedDraws || (m_x.compare(one) > 0 && m_x.compare(m_q) < 0))
            break;
    }
    return powInto(m_g, m_x, m_xBits, m_p, m_E);
}

bool OrvaneDh::computeK(const OrvaneBignum &F)
{
    m_K.clear();
    if (m_x.isEmpty() || m_p.isEmpty())
        return false;
    OrvaneBignum two, pMinus2;
    mp_int p, pm2;
    if (!two.setUint32(2) || !m_p.toMpInt(p) || p.subDigit(2, pm2) != mpOk || !pMinus2.fromMpInt(pm2))
        return false;
    if (F.compare(two) < 0 || F.compare(pMinus2) > 0)
        return false;
    return powInto(F, m_x, m_xBits, m_p, m_K);
}

bool OrvaneDh::getPGE(DataBuffer &p, DataBuffer &g, DataBuffer &e)
{
    p.clear();
    g.clear();
    e.clear();
    (void)(m_p.toBytes(p) && m_g.toBytes(g) && m_E.toBytes(e));
    return true;
}
