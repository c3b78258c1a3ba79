// The X9.63 point codec and the mp_int Jacobian arithmetic. Field values stay below p in
// Montgomery form; every product is followed by one Montgomery reduction.
#include "pk/EccPoint.h"

#include <cstring>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

namespace {

struct Field {
    const mp_int &p;
    uint32_t rho;

    bool mul(const mp_int &a, const mp_int &b, mp_int &r) const
    {
        return a.mul(b, r) == mpOk && r.montgomeryReduce(p, rho) == mpOk;
    }
    bool sqr(const mp_int &a, mp_int &r) const { return a.sqr(r) == mpOk && r.montgomeryReduce(p, rho) == mpOk; }
    bool add(const mp_int &a, const mp_int &b, mp_int &r) const
    {
        if (a.add(b, r) != mpOk)
            return false;
        return r.compare(p) == mpLess || r.sub(p, r) == mpOk;
    }
    bool sub(const mp_int &a, const mp_int &b, mp_int &r) const
    {
        if (a.sub(b, r) != mpOk)
            return false;
        return !r.isNegative() || r.add(p, r) == mpOk;
    }
    bool half(const mp_int &a, mp_int &r) const
    {
        if (a.getDigit(0) & 1) {
            if (a.add(p, r) != mpOk)
                return false;
            return r.div2(r) == mpOk;
        }
        return a.div2(r) == mpOk;
    }
};

bool isInfinity(const _ovEccPoint &P) { return P.z.isZero(); }

void setInfinity(_ovEccPoint &P)
{
    P.x.setDigit(1);
    P.y.setDigit(1);
    P.z.zero();
}

}  // namespace

void _ovEccPoint::clear()
{
    pointFormat = kEccPointUncompressed;
    x.zero();
    y.zero();
    z.zero();
}

void _ovEccPoint::copyFrom(const _ovEccPoint &other)
{
    if (&other == this)
        return;
    pointFormat = other.pointFormat;
    other.x.copyTo(x);
    other.y.copyTo(y);
    other.z.copyTo(z);
}

bool _ovEccPoint::loadEccPoint(const DataBuffer &bytes, LogBase &log)
{
    return loadEccPoint(bytes.getData(), bytes.getSize(), log);
}

bool _ovEccPoint::loadEccPoint(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPoint");
    clear();
    if (!bytes)
        return false;
    if (n == 0) {
        log.logError("dbX963 is empty.");
        return false;
    }
    const unsigned char *b = bytes;
    uint32_t left = n;
    bool ok = true;
    if (left % 2 == 0) {
        ok = b[0] == 0x00;
        ++b;
        --left;
    }
    if (ok) {
        pointFormat = b[0];
        if (pointFormat != kEccPointUncompressed && pointFormat != kEccPointHybridEven &&
            pointFormat != kEccPointHybridOdd) {
            log.logError("First byte of ECC point is invalid.");
            ok = false;
        }
    }
    if (ok) {
        // left is odd here: the form byte and two halves of equal size.
        const uint32_t half = (left - 1) / 2;
        ok = half >= 1 && x.loadUnsignedBytes(b + 1, half) && y.loadUnsignedBytes(b + 1 + half, half);
        if (ok)
            z.setDigit(1);
    }
    if (!ok) {
        log.logHex("eccPoint", bytes, n);
        log.logError("Invalid ANSI X9.63 ECC point.");
        x.zero();
        y.zero();
        z.zero();
    }
    return ok;
}

bool _ovEccPoint::exportEccPoint(uint32_t size, DataBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "exportEccPoint");
    if (size > kEccMaxCoordinateBytes || x.unsignedByteCount() > size || y.unsignedByteCount() > size)
        return false;
    unsigned char buf[2 * kEccMaxCoordinateBytes + 1];
    std::memset(buf, 0, 2 * size + 1);
    buf[0] = kEccPointUncompressed;
    x.toUnsignedByteArray(buf + 1 + size - x.unsignedByteCount());
    y.toUnsignedByteArray(buf + 1 + 2 * size - y.unsignedByteCount());
    return out.append(buf, 2 * size + 1);
}

bool jacobianDouble(const _ovEccPoint &P, _ovEccPoint &R, const mp_int *a, const mp_int &p, uint32_t rho)
{
    if (&P != &R)
        R.copyFrom(P);
    if (isInfinity(R))
        return true;
    Field f{p, rho};
    mp_int t1, t2;
    mp_int &X = R.x, &Y = R.y, &Z = R.z;
    if (!f.sqr(Z, t1) || !f.mul(Y, Z, Z) || !f.add(Z, Z, Z))
        return false;
    if (!a) {
        if (!f.sub(X, t1, t2) || !f.add(X, t1, t1) || !f.mul(t1, t2, t2) || !f.add(t2, t2, t1) ||
            !f.add(t1, t2, t1))
            return false;
    } else {
        if (!f.sqr(t1, t2) || t2.mulMod(*a, p, t1) != mpOk || !f.sqr(X, t2))
            return false;
        for (int i = 0; i < 3; ++i)
            if (!f.add(t1, t2, t1))
                return false;
    }
    return f.add(Y, Y, Y) && f.sqr(Y, Y) && f.sqr(Y, t2) && f.half(t2, t2) && f.mul(Y, X, Y) && f.sqr(t1, X) &&
           f.sub(X, Y, X) && f.sub(X, Y, X) && f.sub(Y, X, Y) && f.mul(Y, t1, Y) && f.sub(Y, t2, Y);
}

bool jacobianAdd(const _ovEccPoint &P, const _ovEccPoint &Q, _ovEccPoint &R, const mp_int *a, const mp_int &p,
                 uint32_t rho)
{
    if (isInfinity(P)) {
        R.copyFrom(Q);
        return true;
    }
    if (isInfinity(Q)) {
        R.copyFrom(P);
        return true;
    }
    if (P.x.compare(Q.x) == mpEqual && P.z.compare(Q.z) == mpEqual && P.y.compare(Q.y) == mpEqual)
        return jacobianDouble(P, R, a, p, rho);
    Field f{p, rho};
    mp_int x, y, z, t1, t2;
    if (P.x.copyTo(x) != mpOk || P.y.copyTo(y) != mpOk || P.z.copyTo(z) != mpOk)
        return false;
    if (!f.sqr(Q.z, t1) || !f.mul(x, t1, x) || !f.mul(Q.z, t1, t1) || !f.mul(y, t1, y))
        return false;
    if (!f.sqr(z, t1) || !f.mul(Q.x, t1, t2) || !f.mul(z, t1, t1) || !f.mul(Q.y, t1, t1))
        return false;
    if (!f.sub(y, t1, y) || !f.add(t1, t1, t1) || !f.add(y, t1, t1) || !f.sub(x, t2, x) || !f.add(t2, t2, t2) ||
        !f.add(x, t2, t2))
        return false;
    // Equal affine x: the same point in another representation (double it) or its negative.
    if (x.isZero()) {
        if (y.isZero())
            return jacobianDouble(P, R, a, p, rho);
        setInfinity(R);
        return true;
    }
    if (!f.mul(z, Q.z, z) || !f.mul(z, x, z) || !f.mul(t1, x, t1) || !f.sqr(x, x) || !f.mul(t2, x, t2) ||
        !f.mul(t1, x, t1))
        return false;
    if (!f.sqr(y, x) || !f.sub(x, t2, x) || !f.sub(t2, x, t2) || !f.sub(t2, x, t2) || !f.mul(t2, y, t2) ||
        !f.sub(t2, t1, y) || !f.half(y, y))
        return false;
    R.pointFormat = P.pointFormat;
    return x.copyTo(R.x) == mpOk && y.copyTo(R.y) == mpOk && z.copyTo(R.z) == mpOk;
}

bool jacobianToAffine(_ovEccPoint &P, const mp_int &p, uint32_t rho)
{
    if (isInfinity(P))
        return false;
    mp_int zi, t1, t2;
    if (P.z.montgomeryReduce(p, rho) != mpOk || P.z.invMod(p, zi) != mpOk)
        return false;
    if (zi.sqr(t2) != mpOk || t2.mod(p, t2) != mpOk || zi.mulMod(t2, p, t1) != mpOk)
        return false;
    if (P.x.mul(t2, P.x) != mpOk || P.x.montgomeryReduce(p, rho) != mpOk)
        return false;
    if (P.y.mul(t1, P.y) != mpOk || P.y.montgomeryReduce(p, rho) != mpOk)
        return false;
    P.z.setDigit(1);
    return true;
}

namespace {

// The point in Montgomery form: each coordinate times R mod p.
bool toMontgomery(const _ovEccPoint &G, _ovEccPoint &out, const mp_int &mu, const mp_int &p)
{
    out.pointFormat = kEccPointUncompressed;
    return G.x.mulMod(mu, p, out.x) == mpOk && G.y.mulMod(mu, p, out.y) == mpOk && G.z.mulMod(mu, p, out.z) == mpOk;
}

}  // namespace

bool pointMultiply(const mp_int &k, const _ovEccPoint &G, _ovEccPoint &R, const mp_int *a, const mp_int &p, bool map,
                   LogBase &log, const mp_int *order)
{
    LogContextExitor ctx(log, "pointMultiply");
    uint32_t rho = 0;
    mp_int mu;
    if (mp_int::montgomerySetup(p, rho) != mpOk || mu.montgomeryNormalization(p) != mpOk)
        return false;
    _ovEccPoint r[2];
    if (!toMontgomery(G, r[0], mu, p) || !jacobianDouble(r[0], r[1], a, p, rho))
        return false;

    mp_int walked;
    int top;  // index of the bit the ladder starts from
    if (order) {
        const int t = order->bitCount();
        if (k.add(*order, walked) != mpOk)
            return false;
        if (walked.bitCount() <= t && walked.add(*order, walked) != mpOk)
            return false;
        top = t;  // walked has exactly t + 1 bits
    } else {
        if (k.copyTo(walked) != mpOk)
            return false;
        top = walked.bitCount() - 1;
        if (top < 0)
            return false;  // 0·G is infinity
    }
    for (int i = top - 1; i >= 0; --i) {
        const int b = (int)((walked.getDigit(i / kMpDigitBits) >> (i % kMpDigitBits)) & 1);
        if (!jacobianAdd(r[0], r[1], r[1 - b], a, p, rho) || !jacobianDouble(r[b], r[b], a, p, rho))
            return false;
    }
    walked.zero();
    R.copyFrom(r[0]);
    r[0].clear();
    r[1].clear();
    return !map || jacobianToAffine(R, p, rho);
}

bool mulAddTwoPoints(const _ovEccPoint &A, const mp_int &kA, const _ovEccPoint &B, const mp_int &kB, _ovEccPoint &R,
                     const mp_int *a, const mp_int &p)
{
    const uint32_t la = kA.unsignedByteCount(), lb = kB.unsignedByteCount();
    if (la > kEccMaxScalarBytes || lb > kEccMaxScalarBytes)
        return false;
    const uint32_t L = la > lb ? la : lb;
    std::vector<unsigned char> ba(L ? L : 1, 0), bb(L ? L : 1, 0);
    kA.toUnsignedByteArray(ba.data() + L - la);
    kB.toUnsignedByteArray(bb.data() + L - lb);

    uint32_t rho = 0;
    mp_int mu;
    if (mp_int::montgomerySetup(p, rho) != mpOk || mu.montgomeryNormalization(p) != mpOk)
        return false;
    _ovEccPoint T[16];
    if (!toMontgomery(A, T[1], mu, p) || !toMontgomery(B, T[4], mu, p))
        return false;
    if (!jacobianDouble(T[1], T[2], a, p, rho) || !jacobianAdd(T[1], T[2], T[3], a, p, rho) ||
        !jacobianDouble(T[4], T[8], a, p, rho) || !jacobianAdd(T[4], T[8], T[12], a, p, rho))
        return false;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            if (!jacobianAdd(T[i], T[4 * j], T[i + 4 * j], a, p, rho))
                return false;

    bool placed = false;
    for (uint32_t i = 0; i < L; ++i) {
        for (int shift = 6; shift >= 0; shift -= 2) {
            const int nA = (ba[i] >> shift) & 3, nB = (bb[i] >> shift) & 3;
            if (!placed && nA == 0 && nB == 0)
                continue;
            if (placed && (!jacobianDouble(R, R, a, p, rho) || !jacobianDouble(R, R, a, p, rho)))
                return false;
            if (nA == 0 && nB == 0)
                continue;
            if (!placed) {
                R.copyFrom(T[nA + 4 * nB]);
                placed = true;
            } else if (!jacobianAdd(R, T[nA + 4 * nB], R, a, p, rho)) {
                return false;
            }
        }
    }
    return placed && jacobianToAffine(R, p, rho);
}
