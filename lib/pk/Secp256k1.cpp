// secp256k1 arithmetic on eight 32-bit limbs. Field products fold the high half with
// 2^256 ≡ 2^32 + 977 (mod p); scalar products are bit-serial modulo n; inversions are a binary
// extended Euclid of 512 fixed rounds. Masks replace every branch on values.
#include "pk/Secp256k1.h"

#include <cstring>

#include "foundation/SecureWipe.h"
#include "pk/mp_int.h"

namespace {

constexpr int kLimbs = 8;
constexpr uint32_t kFoldLow = 977;  // 2^256 mod p = 2^32 + 977

inline uint32_t maskOf(uint32_t flag) { return 0u - (flag & 1u); }

// r = a + b, returns the carry.
uint32_t addRaw(Word256 &r, const Word256 &a, const Word256 &b)
{
    uint64_t c = 0;
    for (int i = 0; i < kLimbs; ++i) {
        c += (uint64_t)a.limb[i] + b.limb[i];
        r.limb[i] = (uint32_t)c;
        c >>= 32;
    }
    return (uint32_t)c;
}

// r = a - b, returns the borrow.
uint32_t subRaw(Word256 &r, const Word256 &a, const Word256 &b)
{
    int64_t c = 0;
    for (int i = 0; i < kLimbs; ++i) {
        c += (int64_t)a.limb[i] - b.limb[i];
        r.limb[i] = (uint32_t)c;
        c >>= 32;
    }
    return (uint32_t)(c & 1);
}

bool isZeroW(const Word256 &a)
{
    uint32_t acc = 0;
    for (uint32_t l : a.limb)
        acc |= l;
    return acc == 0;
}

uint32_t isZeroFlag(const Word256 &a)
{
    uint32_t acc = 0;
    for (uint32_t l : a.limb)
        acc |= l;
    return ((acc | (0u - acc)) >> 31) ^ 1u;
}

uint32_t equalFlag(const Word256 &a, const Word256 &b)
{
    uint32_t acc = 0;
    for (int i = 0; i < kLimbs; ++i)
        acc |= a.limb[i] ^ b.limb[i];
    return ((acc | (0u - acc)) >> 31) ^ 1u;
}

uint32_t lessFlag(const Word256 &a, const Word256 &b)
{
    Word256 t;
    return subRaw(t, a, b);
}

void cmovW(Word256 &r, const Word256 &a, uint32_t flag)
{
    const uint32_t m = maskOf(flag);
    for (int i = 0; i < kLimbs; ++i)
        r.limb[i] ^= m & (r.limb[i] ^ a.limb[i]);
}

// Modular sum and difference for inputs below the modulus.
void addMod(Word256 &r, const Word256 &a, const Word256 &b, const Word256 &m)
{
    const uint32_t carry = addRaw(r, a, b);
    word256::cmovSub(r, m, carry | (lessFlag(r, m) ^ 1u));
}

void subMod(Word256 &r, const Word256 &a, const Word256 &b, const Word256 &m)
{
    const uint32_t borrow = subRaw(r, a, b);
    Word256 t;
    addRaw(t, r, m);
    cmovW(r, t, borrow);
}

void fadd(Word256 &r, const Word256 &a, const Word256 &b) { addMod(r, a, b, secp256k1Prime); }
void fsub(Word256 &r, const Word256 &a, const Word256 &b) { subMod(r, a, b, secp256k1Prime); }
void fmul(Word256 &r, const Word256 &a, const Word256 &b)
{
    r = a;
    secp256k1FieldMul(r, b);
}
void fsmall(Word256 &r, const Word256 &a, int times)  // r = times·a for a small public count
{
    Word256 acc = secp256k1FieldZero;
    for (int i = 0; i < times; ++i)
        fadd(acc, acc, a);
    r = acc;
}

}  // namespace

bool bytesToWord256(const unsigned char *be32, Word256 &out)
{
    if (!be32)
        return false;
    for (int i = 0; i < kLimbs; ++i) {
        const unsigned char *p = be32 + 28 - 4 * i;
        out.limb[i] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
    return true;
}

void word256ToBytes(const Word256 &v, unsigned char *be32)
{
    for (int i = 0; i < kLimbs; ++i) {
        unsigned char *p = be32 + 28 - 4 * i;
        p[0] = (unsigned char)(v.limb[i] >> 24);
        p[1] = (unsigned char)(v.limb[i] >> 16);
        p[2] = (unsigned char)(v.limb[i] >> 8);
        p[3] = (unsigned char)v.limb[i];
    }
}

bool mpIntToWord256(const mp_int &v, Word256 &out)
{
    const uint32_t n = v.unsignedByteCount();
    if (n > 32)
        return false;
    unsigned char buf[32] = {0};
    v.toUnsignedByteArray(buf + 32 - n);
    bytesToWord256(buf, out);
    secureWipe(buf, sizeof buf);
    return true;
}

bool hexToWord256(const char *hex, Word256 &out)
{
    if (!hex || std::strlen(hex) != 64)
        return false;
    for (int i = 0; i < 64; ++i) {
        const char c = hex[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    secp256k1FromHex(out, hex);
    return true;
}

namespace word256 {

bool lessThan(const Word256 &a, const Word256 &b) { return lessFlag(a, b) != 0; }

uint32_t cmovSub(Word256 &x, const Word256 &modulus, uint32_t flag)
{
    Word256 t;
    const uint32_t borrow = subRaw(t, x, modulus);
    cmovW(x, t, flag);
    return borrow;
}

void cswap(Word256 &a, Word256 &b, uint32_t flag)
{
    const uint32_t m = maskOf(flag);
    for (int i = 0; i < kLimbs; ++i) {
        const uint32_t t = m & (a.limb[i] ^ b.limb[i]);
        a.limb[i] ^= t;
        b.limb[i] ^= t;
    }
}

void cmovShiftRight(Word256 &x, uint32_t flag)
{
    Word256 t;
    for (int i = 0; i < kLimbs; ++i)
        t.limb[i] = (x.limb[i] >> 1) | (i + 1 < kLimbs ? x.limb[i + 1] << 31 : 0);
    cmovW(x, t, flag);
}

void mulModN(Word256 &x, const Word256 &y)
{
    const Word256 &n = secp256k1Order;
    Word256 acc = secp256k1FieldZero;
    for (int i = 255; i >= 0; --i) {
        const uint32_t out = acc.limb[7] >> 31;
        for (int j = kLimbs - 1; j > 0; --j)
            acc.limb[j] = acc.limb[j] << 1 | acc.limb[j - 1] >> 31;
        acc.limb[0] <<= 1;
        cmovSub(acc, n, out | (lessFlag(acc, n) ^ 1u));
        const uint32_t bit = (y.limb[i / 32] >> (i % 32)) & 1u;
        Word256 t;
        const uint32_t carry = addRaw(t, acc, x);
        cmovW(acc, t, bit);
        cmovSub(acc, n, (carry & bit) | (lessFlag(acc, n) ^ 1u));
    }
    x = acc;
    secureWipe(&acc, sizeof acc);
}

void invMod(Word256 &x, const Word256 &m)
{
    Word256 a = x, b = m, u = secp256k1One, v = secp256k1FieldZero, h;
    addRaw(h, m, secp256k1One);  // m odd and below 2^256 - 1: no carry
    cmovShiftRight(h, 1);
    for (int round = 0; round < 512; ++round) {
        const uint32_t even = (a.limb[0] & 1u) ^ 1u;
        cmovShiftRight(a, even);
        const uint32_t uOdd = u.limb[0] & 1u;
        cmovShiftRight(u, even);
        Word256 t;
        addRaw(t, u, h);
        cmovW(u, t, even & uOdd);
        const uint32_t odd = a.limb[0] & 1u;
        const uint32_t swap = odd & lessFlag(a, b);
        cswap(a, b, swap);
        cswap(u, v, swap);
        Word256 d;
        subRaw(d, a, b);
        cmovW(a, d, odd);
        subMod(d, u, v, m);
        cmovW(u, d, odd);
    }
    x = v;
    secureWipe(&a, sizeof a);
    secureWipe(&b, sizeof b);
    secureWipe(&u, sizeof u);
    secureWipe(&v, sizeof v);
}

}  // namespace word256

void secp256k1FieldMul(Word256 &x, const Word256 &y)
{
    // T = x·y in 16 limbs.
    uint32_t t[16] = {0};
    for (int i = 0; i < kLimbs; ++i) {
        uint64_t c = 0;
        for (int j = 0; j < kLimbs; ++j) {
            c += (uint64_t)x.limb[i] * y.limb[j] + t[i + j];
            t[i + j] = (uint32_t)c;
            c >>= 32;
        }
        t[i + kLimbs] = (uint32_t)c;
    }
    // Fold the high half H: T ≡ L + H·977 + H·2^32 (at most 9 limbs plus a carry).
    uint32_t r[10] = {0};
    uint64_t c = 0;
    for (int i = 0; i < 10; ++i) {
        c += i < kLimbs ? t[i] : 0;
        if (i < kLimbs)
            c += (uint64_t)t[kLimbs + i] * kFoldLow;
        if (i >= 1 && i - 1 < kLimbs)
            c += t[kLimbs + i - 1];
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    // Fold again: the part above 2^256 is below 2^43.
    const uint64_t hi = (uint64_t)r[8] | (uint64_t)r[9] << 32;
    c = 0;
    Word256 out;
    const uint64_t hiLow = (uint32_t)hi, hiHigh = hi >> 32;
    for (int i = 0; i < kLimbs; ++i) {
        c += r[i];
        if (i == 0)
            c += hiLow * kFoldLow;
        if (i == 1)
            c += hiHigh * kFoldLow + hiLow;
        if (i == 2)
            c += hiHigh;
        out.limb[i] = (uint32_t)c;
        c >>= 32;
    }
    // The carry out is 0 or 1 and then the value is tiny: adding 2^32 + 977 once is exact.
    const uint32_t carry = (uint32_t)c;
    Word256 fold = secp256k1FieldZero;
    fold.limb[0] = kFoldLow;
    fold.limb[1] = 1;
    Word256 t2;
    addRaw(t2, out, fold);
    cmovW(out, t2, carry);
    word256::cmovSub(out, secp256k1Prime, lessFlag(out, secp256k1Prime) ^ 1u);
    x = out;
    secureWipe(t, sizeof t);
    secureWipe(r, sizeof r);
}

void secp256k1FieldDouble(Word256 &x)
{
    const uint32_t out = x.limb[7] >> 31;
    for (int j = kLimbs - 1; j > 0; --j)
        x.limb[j] = x.limb[j] << 1 | x.limb[j - 1] >> 31;
    x.limb[0] <<= 1;
    word256::cmovSub(x, secp256k1Prime, out | (lessFlag(x, secp256k1Prime) ^ 1u));
}

bool secp256k1IsInfinity(const Secp256k1Point &p)
{
    return isZeroW(p.x) && isZeroW(p.z) && !isZeroW(p.y);
}

static uint32_t infinityFlag(const Secp256k1Point &p)
{
    return isZeroFlag(p.x) & isZeroFlag(p.z) & (isZeroFlag(p.y) ^ 1u);
}

bool secp256k1IsOnCurve(const Secp256k1Point &p)
{
    Word256 lhs, rhs;
    fmul(lhs, p.y, p.y);
    fmul(rhs, p.x, p.x);
    fmul(rhs, rhs, p.x);
    fadd(rhs, rhs, secp256k1B);  // a = 0
    return equalFlag(lhs, rhs) && !secp256k1IsInfinity(p);
}

void secp256k1PointCmov(Secp256k1Point &p, const Secp256k1Point &q, uint32_t flag)
{
    cmovW(p.x, q.x, flag);
    cmovW(p.y, q.y, flag);
    cmovW(p.z, q.z, flag);
}

void secp256k1PointDouble(Secp256k1Point &p)
{
    const uint32_t special = infinityFlag(p) | isZeroFlag(p.y);
    Word256 s, w, B, h, t, t2, yy;
    fmul(s, p.y, p.z);
    fmul(w, p.x, p.x);
    fsmall(w, w, 3);
    fmul(B, p.x, p.y);
    fmul(B, B, s);
    fmul(h, w, w);
    fsmall(t, B, 8);
    fsub(h, h, t);
    Secp256k1Point r;
    fmul(r.x, h, s);
    secp256k1FieldDouble(r.x);  // 2hs
    fsmall(t, B, 4);
    fsub(t, t, h);
    fmul(r.y, w, t);
    fmul(yy, p.y, p.y);
    fmul(t2, s, s);
    fmul(t2, t2, yy);
    fsmall(t2, t2, 8);
    fsub(r.y, r.y, t2);
    fmul(t, s, s);
    fmul(t, t, s);
    fsmall(r.z, t, 8);
    secp256k1PointCmov(r, secp256k1Infinity, special);
    p = r;
}

void secp256k1PointAdd(Secp256k1Point &p, const Secp256k1Point &q)
{
    const uint32_t infP = infinityFlag(p), infQ = infinityFlag(q);
    Secp256k1Point a = p;
    secp256k1PointCmov(a, q, infP);
    Word256 U1, U2, S1, S2, u, v, W, A, t, vv, vvv;
    fmul(U1, a.x, q.z);
    fmul(U2, q.x, a.z);
    fmul(S1, a.y, q.z);
    fmul(S2, q.y, a.z);
    Secp256k1Point D = a;
    secp256k1PointDouble(D);
    fsub(u, S2, S1);
    fsub(v, U2, U1);
    fmul(W, a.z, q.z);
    fmul(vv, v, v);
    fmul(vvv, vv, v);
    fmul(A, u, u);
    fmul(A, A, W);
    fadd(t, U1, U2);
    fmul(t, t, vv);
    fsub(A, A, t);
    Secp256k1Point sum;
    fmul(sum.x, v, A);
    fmul(t, vv, U1);
    fsub(t, t, A);
    fmul(sum.y, u, t);
    fmul(t, vvv, S1);
    fsub(sum.y, sum.y, t);
    fmul(sum.z, vvv, W);
    const uint32_t bothFinite = (infP | infQ) ^ 1u;
    const uint32_t sameX = equalFlag(U1, U2), sameY = equalFlag(S1, S2);
    Secp256k1Point r = sum;
    secp256k1PointCmov(r, D, bothFinite & sameX & sameY);
    secp256k1PointCmov(r, secp256k1Infinity, bothFinite & sameX & (sameY ^ 1u));
    secp256k1PointCmov(r, q, infP);
    secp256k1PointCmov(r, p, infQ);
    p = r;
}

void secp256k1ScalarMult(Secp256k1Point &p, const Word256 &k)
{
    Secp256k1Point table[16];
    table[0] = secp256k1Infinity;
    table[1] = p;
    table[2] = p;
    secp256k1PointDouble(table[2]);
    for (int i = 3; i < 16; ++i) {
        table[i] = table[i - 1];
        secp256k1PointAdd(table[i], p);
    }
    Secp256k1Point r = secp256k1Infinity, e;
    for (int nib = 63; nib >= 0; --nib) {
        const uint32_t v = (k.limb[nib / 8] >> (4 * (nib % 8))) & 0xF;
        e = secp256k1Infinity;
        for (uint32_t i = 0; i < 16; ++i)
            secp256k1PointCmov(e, table[i], ((v ^ i) - 1u) >> 31);
        secp256k1PointAdd(r, e);
        if (nib != 0)
            for (int d = 0; d < 4; ++d)
                secp256k1PointDouble(r);
    }
    p = r;
    secureWipe(table, sizeof table);
    secureWipe(&e, sizeof e);
}

void secp256k1ToAffine(Secp256k1Point &p)
{
    Word256 zi = p.z;
    word256::invMod(zi, secp256k1Prime);
    const uint32_t zZero = isZeroFlag(p.z);
    Secp256k1Point finite;
    fmul(finite.x, p.x, zi);
    fmul(finite.y, p.y, zi);
    finite.z = secp256k1FieldOne;
    Secp256k1Point atInfinity = p;
    cmovW(atInfinity.x, secp256k1FieldOne, isZeroFlag(p.x) ^ 1u);
    cmovW(atInfinity.y, secp256k1FieldOne, isZeroFlag(p.y) ^ 1u);
    secp256k1PointCmov(finite, atInfinity, zZero);
    p = finite;
}

bool secp256k1SignCore(const Word256 &d, const unsigned char *hash32, const Word256 &k, Word256 &r, Word256 &s)
{
    const Word256 &n = secp256k1Order;
    if (isZeroW(k) || !word256::lessThan(k, n))
        return false;
    Secp256k1Point R = secp256k1Generator;
    secp256k1ScalarMult(R, k);
    secp256k1ToAffine(R);
    r = R.x;
    word256::cmovSub(r, n, lessFlag(r, n) ^ 1u);
    if (isZeroW(r))
        return false;
    Word256 e;
    bytesToWord256(hash32, e);
    word256::cmovSub(e, n, lessFlag(e, n) ^ 1u);  // e < 2^256 < 2n
    Word256 dr = d;  // a stored scalar is not reduced; d < 2^256 < 2n
    word256::cmovSub(dr, n, lessFlag(dr, n) ^ 1u);
    s = r;
    word256::mulModN(s, dr);
    secureWipe(&dr, sizeof dr);
    Word256 t;
    const uint32_t carry = addRaw(t, s, e);
    s = t;
    word256::cmovSub(s, n, carry | (lessFlag(s, n) ^ 1u));
    Word256 kinv = k;
    word256::invMod(kinv, n);
    word256::mulModN(s, kinv);
    secureWipe(&kinv, sizeof kinv);
    if (isZeroW(s))
        return false;
    Word256 neg;
    subRaw(neg, n, s);
    cmovW(s, neg, lessFlag(neg, s));
    return true;
}

bool secp256k1VerifyCore(const Secp256k1Point &p, const unsigned char *hash32, const Word256 &r, const Word256 &s)
{
    const Word256 &n = secp256k1Order;
    if (isZeroW(r) || isZeroW(s) || !word256::lessThan(r, n) || !word256::lessThan(s, n))
        return false;
    if (secp256k1IsInfinity(p) || !equalFlag(p.z, secp256k1FieldOne) || !secp256k1IsOnCurve(p))
        return false;
    Secp256k1Point check = p;
    secp256k1ScalarMult(check, n);
    if (!secp256k1IsInfinity(check))
        return false;
    Word256 w = s, e, u1, u2;
    word256::invMod(w, n);
    bytesToWord256(hash32, e);
    word256::cmovSub(e, n, lessFlag(e, n) ^ 1u);
    u1 = w;
    word256::mulModN(u1, e);
    u2 = w;
    word256::mulModN(u2, r);
    Secp256k1Point a = secp256k1Generator, b = p;
    secp256k1ScalarMult(a, u1);
    secp256k1ScalarMult(b, u2);
    secp256k1PointAdd(a, b);
    if (secp256k1IsInfinity(a))
        return false;
    secp256k1ToAffine(a);
    Word256 x = a.x;
    word256::cmovSub(x, n, lessFlag(x, n) ^ 1u);
    return equalFlag(x, r) != 0;
}
