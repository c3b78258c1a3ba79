// mp_int arithmetic on fuzzer-chosen operands against libcrypto's BIGNUM (an oracle only):
// every product method, truncating division, mod, mulMod, gcd, lcm, inverses and
// exponentiation on every path and through the constant-time entries, plus the identities
// q·b + r = a and a·a^-1 = 1 (mod m).
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "foundation/StringBuffer.h"
#include "pk/MpFast.h"
#include "pk/mp_int.h"

namespace {

struct Bn {
    BIGNUM *v = BN_new();
    ~Bn() { BN_free(v); }
};

std::string hexOf(const mp_int &v)
{
    orvane::StringBuffer sb;
    if (v.toRadixString(sb, 16) != mpOk)
        fuzzFail("toRadixString");
    return sb.getString();
}

std::string hexOf(const BIGNUM *v)
{
    if (BN_is_zero(v))
        return "0";
    char *h = BN_bn2hex(v);
    std::string s = h;
    OPENSSL_free(h);
    // Upper-case digits without leading zeros, '-' kept.
    const bool neg = !s.empty() && s[0] == '-';
    size_t i = neg ? 1 : 0;
    while (i + 1 < s.size() && s[i] == '0')
        ++i;
    return (neg ? "-" : "") + s.substr(i);
}

void same(const mp_int &ours, const BIGNUM *peer, const char *what)
{
    if (hexOf(ours) != hexOf(peer))
        fuzzFail(what);
    if (ours.used > 0 && ours.digits[ours.used - 1] == 0)
        fuzzFail("not clamped");
    if (ours.used == 0 && ours.sign != mpPositive)
        fuzzFail("negative zero");
}

// Reads a length-prefixed operand: one length byte (times `scale` bytes), then a sign bit in
// the flags.
struct Reader {
    const uint8_t *p;
    size_t n;
    bool take(mp_int &ours, BIGNUM *peer, size_t scale, bool negative)
    {
        if (n == 0)
            return false;
        size_t len = (size_t)p[0] * scale;
        ++p;
        --n;
        if (len > n)
            len = n;
        if (!ours.loadUnsignedBytes(p, (uint32_t)len))
            fuzzFail("loadUnsignedBytes");
        BN_bin2bn(p, (int)len, peer);
        if (negative && !ours.isZero()) {
            ours.sign = mpNegative;
            BN_set_negative(peer, 1);
        }
        p += len;
        n -= len;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t op = data[0], flags = data[1];
    Reader in{data + 2, size - 2};
    mp_int a, b, m;
    Bn A, B, M, R, S, T;
    BN_CTX *ctx = BN_CTX_new();
    // Operand sizes up to 1.3 KB (past the Toom-3 switch) for products, smaller for powers.
    const size_t scale = (op % 8) < 2 ? 6 : 1;
    if (!in.take(a, A.v, scale, flags & 1) || !in.take(b, B.v, scale, flags & 2) || !in.take(m, M.v, 1, false)) {
        BN_CTX_free(ctx);
        return 0;
    }
    mp_int c, q, r;
    switch (op % 8) {
    case 0: {  // products by every method
        BN_mul(R.v, A.v, B.v, ctx);
        if (a.mul(b, c) != mpOk)
            fuzzFail("mul");
        same(c, R.v, "mul");
        BN_set_negative(R.v, 0);
        if (a.mulKaratsuba(b, c) != mpOk)
            fuzzFail("karatsuba");
        c.sign = mpPositive;
        same(c, R.v, "karatsuba");
        if (a.mulToom3(b, c) != mpOk)
            fuzzFail("toom3");
        c.sign = mpPositive;
        same(c, R.v, "toom3");
        if (a.mulSchoolbook(b, c, a.used + b.used + 1) != mpOk)
            fuzzFail("schoolbook");
        same(c, R.v, "schoolbook");
        break;
    }
    case 1: {  // squares
        BN_sqr(R.v, A.v, ctx);
        if (a.sqr(c) != mpOk)
            fuzzFail("sqr");
        same(c, R.v, "sqr");
        if (a.sqrKaratsuba(c) != mpOk)
            fuzzFail("sqrKaratsuba");
        same(c, R.v, "sqrKaratsuba");
        if (a.sqrToom3(c) != mpOk)
            fuzzFail("sqrToom3");
        same(c, R.v, "sqrToom3");
        if (a.sqrSchoolbook(c) != mpOk)
            fuzzFail("sqrSchoolbook");
        same(c, R.v, "sqrSchoolbook");
        break;
    }
    case 2: {  // truncating division and its identity
        const int rc = a.divide(b, &q, &r);
        if (b.isZero()) {
            if (rc != mpInvalidValue)
                fuzzFail("division by zero accepted");
            break;
        }
        if (rc != mpOk)
            fuzzFail("divide");
        BN_div(R.v, S.v, A.v, B.v, ctx);
        same(q, R.v, "quotient");
        same(r, S.v, "remainder");
        if (q.mul(b, c) != mpOk || c.add(r, c) != mpOk || c.compare(a) != mpEqual)
            fuzzFail("q*b + r != a");
        break;
    }
    case 3: {  // mod and mulMod for m > 0
        if (m.isZero())
            break;
        BN_nnmod(R.v, A.v, M.v, ctx);
        if (a.mod(m, c) != mpOk)
            fuzzFail("mod");
        same(c, R.v, "mod");
        BN_mod_mul(R.v, A.v, B.v, M.v, ctx);
        if (a.mulMod(b, m, c) != mpOk)
            fuzzFail("mulMod");
        same(c, R.v, "mulMod");
        break;
    }
    case 4: {  // gcd and lcm
        BN_gcd(R.v, A.v, B.v, ctx);
        if (a.gcd(b, c) != mpOk)
            fuzzFail("gcd");
        same(c, R.v, "gcd");
        const int rc = a.lcm(b, c);
        if (BN_is_zero(R.v)) {
            if (rc != mpInvalidValue)
                fuzzFail("lcm(0, 0)");
            break;
        }
        BN_mul(S.v, A.v, B.v, ctx);
        BN_set_negative(S.v, 0);
        BN_div(T.v, nullptr, S.v, R.v, ctx);
        if (rc != mpOk)
            fuzzFail("lcm");
        same(c, T.v, "lcm");
        break;
    }
    case 5: {  // inverses: both algorithms where both apply, checked by multiplication
        if (m.isZero())
            break;
        const int rc = a.invMod(m, c);
        BN_nnmod(S.v, A.v, M.v, ctx);
        Bn G;
        BN_gcd(G.v, S.v, M.v, ctx);
        if (BN_is_one(M.v)) {  // every residue is 0 modulo 1, its own inverse there
            if (rc != mpOk || !c.isZero())
                fuzzFail("inverse modulo 1 is not 0");
            break;
        }
        const bool exists = BN_is_one(G.v);
        if (!exists) {
            if (rc != mpInvalidValue)
                fuzzFail("inverse of a non-unit");
            break;
        }
        if (rc != mpOk)
            fuzzFail("invMod");
        if (c.compare(m) != mpLess || c.isNegative())
            fuzzFail("inverse out of range");
        if (a.mulMod(c, m, r) != mpOk || r.compareDigit(1) != mpEqual)
            fuzzFail("a * a^-1 != 1");
        if (m.digits[0] & 1) {
            if (a.invModGeneral(m, q) != mpOk || q.compare(c) != mpEqual)
                fuzzFail("inverse algorithms differ");
        }
        break;
    }
    default: {  // exponentiation on every path, exponent up to 255 bytes
        if (m.isZero())
            break;
        BN_set_negative(B.v, 0);
        b.sign = mpPositive;
        BN_mod_exp(R.v, A.v, B.v, M.v, ctx);
        if (BN_is_negative(R.v))
            BN_add(R.v, R.v, M.v);  // keep the residue in [0, m)
        for (bool portable : {true, false}) {
            mpForcePortable(portable);
            if (a.expMod(b, m, c) != mpOk)
                fuzzFail("expMod");
            same(c, R.v, portable ? "expMod portable" : "expMod fast");
        }
        mpForcePortable(false);
        if (m.digits[0] & 1) {
            for (bool scalar : {true, false}) {
                mpForceScalar64(scalar);
                if (a.expModConstTime(b, m, c) != mpOk)
                    fuzzFail("expModConstTime");
                same(c, R.v, "expModConstTime");
                // The paired entry against the single one: (b, m) beside (b + 1, m).
                mp_int b1, y1, y2, want2;
                if (b.addDigit(1, b1) != mpOk || a.expModConstTime(b1, m, want2) != mpOk)
                    fuzzFail("setup");
                if (a.expModConstTimePair(b, m, y1, b1, m, y2) != mpOk)
                    fuzzFail("expModConstTimePair");
                if (y1.compare(c) != mpEqual || y2.compare(want2) != mpEqual)
                    fuzzFail("pair differs");
            }
            mpForceScalar64(false);
        }
        if (m.compareDigit(1) != mpEqual) {  // Barrett leaves x^0 = 1 unreduced modulo 1
            if (a.expModBarrett(b, m, c, 0) != mpOk)
                fuzzFail("Barrett");
            same(c, R.v, "Barrett");
        }
        break;
    }
    }
    BN_CTX_free(ctx);
    return 0;
}
