// mp_int products, division, reductions, gcd, inverses and exponentiation against python3
// integers, at the sizes where the methods change and on every exponentiation path (64-bit
// Montgomery on and off). The seed is fresh per run and printed; MPINT_SEED replays one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "pk/MpFast.h"
#include "pk/RsaMontMulx.h"
#include "pk/mp_int.h"
#include "support/PythonPeer.h"

namespace {

uint32_t testSeed()
{
    static const uint32_t seed = [] {
        const char *env = std::getenv("MPINT_SEED");
        const uint32_t s = env ? (uint32_t)std::strtoul(env, nullptr, 0) : std::random_device{}();
        std::printf("mp_int arithmetic seed: MPINT_SEED=%u\n", s);
        return s;
    }();
    return seed;
}

std::string hexOf(const mp_int &v)
{
    orvane::StringBuffer sb;
    EXPECT_EQ(v.toRadixString(sb, 16), mpOk);
    return sb.getString();
}

void expectWellFormed(const mp_int &v)
{
    ASSERT_NE(v.digits, nullptr);
    ASSERT_GE(v.alloc, v.used);
    if (v.used == 0)
        EXPECT_EQ(v.sign, mpPositive);
    else
        EXPECT_NE(v.digits[v.used - 1], 0u);
    for (int i = 0; i < v.used; ++i)
        ASSERT_EQ(v.digits[i] & ~kMpDigitMask, 0u) << "digit " << i;
    for (int i = v.used; i < v.alloc; ++i)
        ASSERT_EQ(v.digits[i], 0u) << "word " << i;
}

mp_int fromHex(const std::string &hex)
{
    mp_int v;
    EXPECT_TRUE(v.loadRadixString(hex.c_str(), 16));
    return v;
}

// A random value of exactly `digitCount` 28-bit digits (top digit non-zero); shapes: random,
// all-ones digits, sparse.
std::string randomDigits(std::mt19937 &rng, int digitCount, bool negative = false)
{
    if (digitCount == 0)
        return "0";
    mp_int v(digitCount);
    for (int i = 0; i < digitCount; ++i) {
        switch (rng() % 8) {
        case 0: v.digits[i] = kMpDigitMask; break;
        case 1: v.digits[i] = 0; break;
        default: v.digits[i] = rng() & kMpDigitMask;
        }
    }
    if (v.digits[digitCount - 1] == 0)
        v.digits[digitCount - 1] = 1 + (rng() & 0xFFFFFF);
    v.used = digitCount;
    v.sign = negative ? mpNegative : mpPositive;
    return hexOf(v);
}

// python3 reads "op a b [c]" per line (hex) and prints the result, or NONE when python has
// no answer (no inverse).
const char *kScript = R"PY(
import sys, math
def h(v): return ('-' if v < 0 else '') + '%X' % abs(v)
def tdiv(a, b):
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0): q = -q
    return q, a - q * b
for line in sys.stdin:
    f = line.split()
    op = f[0]; v = [int(x, 16) for x in f[1:]]
    if op == 'mul': r = h(v[0] * v[1])
    elif op == 'sqr': r = h(v[0] * v[0])
    elif op == 'div':
        q, m = tdiv(v[0], v[1]); r = h(q) + ' ' + h(m)
    elif op == 'mod': r = h(v[0] % v[1])
    elif op == 'mulmod': r = h(v[0] * v[1] % v[2])
    elif op == 'pow':
        try: r = h(pow(v[0], v[1], v[2]))
        except ValueError: r = 'NONE'
    elif op == 'inv':
        try: r = h(pow(v[0], -1, v[1]))
        except ValueError: r = 'NONE'
    elif op == 'gcd': r = h(math.gcd(v[0], v[1]))
    elif op == 'lcm': r = h(math.lcm(v[0], v[1]))
    print(r)
)PY";

struct Query {
    std::string op;
    std::vector<std::string> args;
};

// Runs every query through python3 in one process; returns the answers in order.
std::vector<std::string> askPython(const std::vector<Query> &queries)
{
    std::string input;
    for (const auto &q : queries) {
        input += q.op;
        for (const auto &a : q.args)
            input += " " + a;
        input += "\n";
    }
    bool ok = false;
    auto lines = pypeer::runLines(kScript, input, &ok);
    EXPECT_TRUE(ok) << "python3 failed";
    EXPECT_EQ(lines.size(), queries.size());
    lines.resize(queries.size());
    return lines;
}

// Exponentiation paths: the 28-bit code, the 64-bit scalar Montgomery engine on its portable
// column kernels and on its MULX/ADX kernels (where the CPU has them), and the best the CPU
// offers (the IFMA vector kernels where present).
enum class ExpPath { Portable, Scalar64, Mulx, Best };
const ExpPath kAllPaths[] = {ExpPath::Portable, ExpPath::Scalar64, ExpPath::Mulx, ExpPath::Best};

const char *pathName(ExpPath p)
{
    return p == ExpPath::Portable   ? "portable"
           : p == ExpPath::Scalar64 ? "scalar64"
           : p == ExpPath::Mulx     ? "mulx"
                                    : "best";
}

class PathGuard {
public:
    explicit PathGuard(ExpPath p)
    {
        mpForcePortable(p == ExpPath::Portable);
        mpForceScalar64(p == ExpPath::Scalar64 || p == ExpPath::Mulx);
        montSetMulxForTests(p != ExpPath::Scalar64);
    }
    ~PathGuard()
    {
        mpForcePortable(false);
        mpForceScalar64(false);
        montSetMulxForTests(true);
    }
};

using Product = std::function<int(const mp_int &, const mp_int &, mp_int &)>;

// ---- Products ----

TEST(MpIntArith, ProductsAtMethodBoundariesMatchPython)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("MPINT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    // Digit counts around the Karatsuba (80) and Toom-3 (350) switches and the column limits
    // (n = a.used + b.used + 1 against 512).
    const std::pair<int, int> sizes[] = {{0, 5},     {1, 1},     {3, 40},    {79, 79},   {80, 80},   {81, 120},
                                         {79, 431},  {79, 433},  {80, 433},  {255, 255}, {256, 256}, {257, 300},
                                         {349, 349}, {350, 350}, {351, 700}, {360, 9},   {200, 100}};
    struct Case {
        std::string a, b;
    };
    std::vector<Case> cases;
    std::vector<Query> queries;
    for (const auto &s : sizes) {
        for (int rep = 0; rep < (s.first >= 300 ? 1 : 2); ++rep) {
            Case c{randomDigits(rng, s.first, rng() % 2), randomDigits(rng, s.second, rng() % 2)};
            if (rng() % 2)
                std::swap(c.a, c.b);
            cases.push_back(c);
            queries.push_back({"mul", {c.a, c.b}});
        }
    }
    const auto want = askPython(queries);

    const std::pair<const char *, Product> methods[] = {
        {"mul", [](const mp_int &a, const mp_int &b, mp_int &c) { return a.mul(b, c); }},
        {"karatsuba", [](const mp_int &a, const mp_int &b, mp_int &c) { return a.mulKaratsuba(b, c); }},
        {"toom3", [](const mp_int &a, const mp_int &b, mp_int &c) { return a.mulToom3(b, c); }},
        {"schoolbook",
         [](const mp_int &a, const mp_int &b, mp_int &c) { return a.mulSchoolbook(b, c, a.used + b.used + 1); }},
        {"comba", [](const mp_int &a, const mp_int &b, mp_int &c) { return a.mulComba(b, c, a.used + b.used + 1); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const mp_int a = fromHex(cases[i].a), b = fromHex(cases[i].b);
        SCOPED_TRACE(std::to_string(a.used) + " x " + std::to_string(b.used) + " digits");
        auto magnitude = [](const std::string &t) { return !t.empty() && t[0] == '-' ? t.substr(1) : t; };
        for (const auto &m : methods) {
            SCOPED_TRACE(m.first);
            mp_int c;
            ASSERT_EQ(m.second(a, b, c), mpOk);
            expectWellFormed(c);
            // The variants give |a|·|b| and leave the sign to mul.
            if (std::string(m.first) == "mul")
                EXPECT_EQ(hexOf(c), want[i]);
            else
                EXPECT_EQ(magnitude(hexOf(c)), magnitude(want[i]));
        }
        // Output aliased to each operand.
        mp_int a1(a), b1(b);
        ASSERT_EQ(a1.mul(b, a1), mpOk);
        EXPECT_EQ(hexOf(a1), want[i]);
        ASSERT_EQ(a.mul(b1, b1), mpOk);
        EXPECT_EQ(hexOf(b1), want[i]);
    }
}

TEST(MpIntArith, SquaresAtMethodBoundariesMatchPython)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("MPINT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed + 1);
    const int sizes[] = {0, 1, 2, 64, 119, 120, 121, 127, 128, 255, 256, 399, 400, 401};
    std::vector<std::string> values;
    std::vector<Query> queries;
    for (int n : sizes) {
        values.push_back(randomDigits(rng, n, rng() % 2));
        queries.push_back({"sqr", {values.back()}});
    }
    const auto want = askPython(queries);
    using Square = std::function<int(const mp_int &, mp_int &)>;
    const std::pair<const char *, Square> methods[] = {
        {"sqr", [](const mp_int &a, mp_int &b) { return a.sqr(b); }},
        {"comba", [](const mp_int &a, mp_int &b) { return a.sqrComba(b); }},
        {"schoolbook", [](const mp_int &a, mp_int &b) { return a.sqrSchoolbook(b); }},
        {"karatsuba", [](const mp_int &a, mp_int &b) { return a.sqrKaratsuba(b); }},
        {"toom3", [](const mp_int &a, mp_int &b) { return a.sqrToom3(b); }},
    };
    for (size_t i = 0; i < values.size(); ++i) {
        const mp_int a = fromHex(values[i]);
        SCOPED_TRACE(std::to_string(a.used) + " digits");
        for (const auto &m : methods) {
            SCOPED_TRACE(m.first);
            mp_int b;
            ASSERT_EQ(m.second(a, b), mpOk);
            expectWellFormed(b);
            EXPECT_EQ(hexOf(b), want[i]);
            // The variants leave the sign to sqr: compare the magnitude when squaring in place.
            mp_int self(a);
            ASSERT_EQ(m.second(self, self), mpOk);
            self.sign = mpPositive;
            EXPECT_EQ(hexOf(self), want[i]);
        }
    }
}

TEST(MpIntArith, DigitLimitedAndHighProducts)
{
    std::mt19937 rng(testSeed() + 2);
    for (const auto &s : {std::pair<int, int>{5, 7}, {40, 41}, {100, 150}, {260, 270}}) {
        const mp_int a = fromHex(randomDigits(rng, s.first)), b = fromHex(randomDigits(rng, s.second));
        mp_int full;
        ASSERT_EQ(a.mul(b, full), mpOk);
        for (int n : {0, 1, s.first, s.first + s.second - 1, s.first + s.second + 3}) {
            SCOPED_TRACE(std::to_string(s.first) + "x" + std::to_string(s.second) + " n=" + std::to_string(n));
            mp_int low, want;
            ASSERT_EQ(full.modPow2(kMpDigitBits * n, want), mpOk);
            ASSERT_EQ(a.mulComba(b, low, n), mpOk);
            EXPECT_EQ(low.compare(want), mpEqual);
            ASSERT_EQ(a.mulSchoolbook(b, low, n), mpOk);
            EXPECT_EQ(low.compare(want), mpEqual);
            // High part: the products at digit n and above, without the carry out of the columns
            // below, so it falls short of the exact top by less than min(a.used, b.used)·2^28.
            if (n <= s.first + 1 || n > s.first + s.second)
                continue;
            mp_int highColumns, highRows, exact(full), diff;
            exact.shiftRightDigits(n);
            ASSERT_EQ(a.mulHighComba(b, highColumns, n), mpOk);
            ASSERT_EQ(a.mulHighSchoolbook(b, highRows, n), mpOk);
            highColumns.shiftRightDigits(n);
            highRows.shiftRightDigits(n);
            EXPECT_EQ(highColumns.compare(highRows), mpEqual);
            ASSERT_EQ(exact.sub(highColumns, diff), mpOk);
            EXPECT_NE(diff.sign, mpNegative);
            EXPECT_LE(diff.bitCount(), kMpDigitBits + 10);
        }
    }
}

// ---- Division, remainders, gcd, lcm, inverses ----

TEST(MpIntArith, DivisionGcdAndInversesMatchPython)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("MPINT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed + 3);
    struct Case {
        std::string a, b;
    };
    std::vector<Case> cases;
    std::vector<Query> queries;
    for (int i = 0; i < 160; ++i) {
        const int bd = 1 + (int)(rng() % 80);
        const int ad = (int)(rng() % 4 == 0 ? rng() % (bd + 1) : bd + rng() % 90);
        Case c{randomDigits(rng, ad, rng() % 3 == 0), randomDigits(rng, bd, rng() % 3 == 0)};
        if (i % 10 == 0)
            c.a = c.b;
        if (i % 15 == 1)
            c.b = "1";
        cases.push_back(c);
        const std::string absB = c.b[0] == '-' ? c.b.substr(1) : c.b;
        queries.push_back({"div", {c.a, c.b}});
        queries.push_back({"mod", {c.a, absB}});
        queries.push_back({"gcd", {c.a, c.b}});
        queries.push_back({"lcm", {c.a, c.b}});
        queries.push_back({"inv", {c.a, absB}});
        queries.push_back({"mulmod", {c.a, c.b, absB}});
    }
    const auto want = askPython(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("a=" + cases[i].a + " b=" + cases[i].b);
        const mp_int a = fromHex(cases[i].a), b = fromHex(cases[i].b);
        mp_int absB(b);
        absB.sign = mpPositive;
        const std::string *w = &want[6 * i];

        mp_int q, r;
        ASSERT_EQ(a.divide(b, &q, &r), mpOk);
        expectWellFormed(q);
        expectWellFormed(r);
        EXPECT_EQ(hexOf(q) + " " + hexOf(r), w[0]);
        mp_int qa(a), rb(b);  // quotient into the dividend, remainder into the divisor
        ASSERT_EQ(qa.divide(rb, &qa, &rb), mpOk);
        EXPECT_EQ(hexOf(qa) + " " + hexOf(rb), w[0]);

        mp_int c;
        ASSERT_EQ(a.mod(absB, c), mpOk);
        expectWellFormed(c);
        EXPECT_EQ(hexOf(c), w[1]);
        ASSERT_EQ(a.gcd(b, c), mpOk);
        expectWellFormed(c);
        EXPECT_EQ(hexOf(c), w[2]);
        ASSERT_EQ(a.lcm(b, c), mpOk);
        expectWellFormed(c);
        EXPECT_EQ(hexOf(c), w[3]);

        // Modulo 1 every inverse is 0, as python answers.
        const bool pyNone = w[4] == "NONE";
        ASSERT_EQ(a.invMod(absB, c), pyNone ? mpInvalidValue : mpOk);
        if (!pyNone) {
            expectWellFormed(c);
            EXPECT_EQ(hexOf(c), w[4]);
        }
        if (absB.digits[0] & 1) {
            SCOPED_TRACE("both inverse algorithms on an odd modulus");
            ASSERT_EQ(a.invModOdd(absB, c), pyNone ? mpInvalidValue : mpOk);
            if (!pyNone) {
                EXPECT_EQ(hexOf(c), w[4]);
            }
            ASSERT_EQ(a.invModGeneral(absB, c), pyNone ? mpInvalidValue : mpOk);
            if (!pyNone) {
                EXPECT_EQ(hexOf(c), w[4]);
            }
        }
        ASSERT_EQ(a.mulMod(b, absB, c), mpOk);
        EXPECT_EQ(hexOf(c), w[5]);
    }
}

TEST(MpIntArith, EdgeCases)
{
    struct Op {
        const char *what;
        std::function<int(mp_int &)> run;
        int rc;
        const char *hex;
    };
    auto v = [](const char *dec) {
        mp_int x;
        EXPECT_TRUE(x.loadRadixString(dec, 10));
        return x;
    };
    auto bin = [&](const char *a, const char *b, int (mp_int::*f)(const mp_int &, mp_int &) const) {
        return [=](mp_int &out) { return (v(a).*f)(v(b), out); };
    };
    auto quotient = [&](const char *a, const char *b) {
        return [=](mp_int &out) { return v(a).divide(v(b), &out, nullptr); };
    };
    auto remainder = [&](const char *a, const char *b) {
        return [=](mp_int &out) { return v(a).divide(v(b), nullptr, &out); };
    };
    auto pw = [&](const char *g, const char *x, const char *p) {
        return [=](mp_int &out) { return v(g).expMod(v(x), v(p), out); };
    };
    const Op ops[] = {
        {"-3*5", bin("-3", "5", &mp_int::mul), mpOk, "-F"},
        {"-3*-5", bin("-3", "-5", &mp_int::mul), mpOk, "F"},
        {"-3*0", bin("-3", "0", &mp_int::mul), mpOk, "0"},
        {"0*0 by digit", [](mp_int &o) { return mp_int().mulDigit(0, o); }, mpOk, "0"},
        {"-7/2", quotient("-7", "2"), mpOk, "-3"},
        {"-7%2", remainder("-7", "2"), mpOk, "-1"},
        {"7/-2", quotient("7", "-2"), mpOk, "-3"},
        {"7%-2", remainder("7", "-2"), mpOk, "1"},
        {"3/7", quotient("3", "7"), mpOk, "0"},
        {"3%7", remainder("3", "7"), mpOk, "3"},
        {"-6/-6", quotient("-6", "-6"), mpOk, "1"},
        {"-6%-6", remainder("-6", "-6"), mpOk, "0"},
        {"1/0", quotient("1", "0"), mpInvalidValue, "0"},
        {"mod(-7,5)", bin("-7", "5", &mp_int::mod), mpOk, "3"},
        {"mod(10,5)", bin("10", "5", &mp_int::mod), mpOk, "0"},
        {"mod(7,-5)", bin("7", "-5", &mp_int::mod), mpOk, "-3"},
        {"mod(7,0)", bin("7", "0", &mp_int::mod), mpInvalidValue, "0"},
        {"gcd(0,-6)", bin("0", "-6", &mp_int::gcd), mpOk, "6"},
        {"gcd(-12,18)", bin("-12", "18", &mp_int::gcd), mpOk, "6"},
        {"gcd(0,0)", bin("0", "0", &mp_int::gcd), mpOk, "0"},
        {"gcd(2^60,2^40*3)", bin("1152921504606846976", "3298534883328", &mp_int::gcd), mpOk, "10000000000"},
        {"lcm(-4,6)", bin("-4", "6", &mp_int::lcm), mpOk, "C"},
        {"lcm(6,6)", bin("6", "6", &mp_int::lcm), mpOk, "6"},
        {"lcm(0,0)", bin("0", "0", &mp_int::lcm), mpInvalidValue, "0"},
        {"inv(3,7)", bin("3", "7", &mp_int::invMod), mpOk, "5"},
        {"inv(-3,7)", bin("-3", "7", &mp_int::invMod), mpOk, "2"},
        {"inv(10,7)", bin("10", "7", &mp_int::invMod), mpOk, "5"},
        {"inv(2,9)", bin("2", "9", &mp_int::invMod), mpOk, "5"},
        {"inv(3,8)", bin("3", "8", &mp_int::invMod), mpOk, "3"},
        {"inv(2,8)", bin("2", "8", &mp_int::invMod), mpInvalidValue, "0"},
        {"inv(7,7)", bin("7", "7", &mp_int::invMod), mpInvalidValue, "0"},
        {"inv(0,9)", bin("0", "9", &mp_int::invMod), mpInvalidValue, "0"},
        {"inv(1,0)", bin("1", "0", &mp_int::invMod), mpInvalidValue, "0"},
        {"inv(1,-7)", bin("1", "-7", &mp_int::invMod), mpInvalidValue, "0"},
        {"invOdd(3,8)", bin("3", "8", &mp_int::invModOdd), mpInvalidValue, "0"},
        // A negative value over an odd modulus: the cofactor ends past m and must be brought back.
        {"inv(-255,odd m)", bin("-255", "6259028470126707719591683817473", &mp_int::invMod), mpOk,
         "6D0D113292929136BD9D6EAEB"},
        {"pow(5,0,7)", pw("5", "0", "7"), mpOk, "1"},
        {"pow(5,0,1)", pw("5", "0", "1"), mpOk, "0"},
        {"pow(5,3,1)", pw("5", "3", "1"), mpOk, "0"},
        {"pow(0,0,9)", pw("0", "0", "9"), mpOk, "1"},
        {"pow(3,-1,7)", pw("3", "-1", "7"), mpOk, "5"},
        {"pow(3,-2,8)", pw("3", "-2", "8"), mpOk, "1"},
        {"pow(2,-1,8)", pw("2", "-1", "8"), mpInvalidValue, "0"},
        {"pow(2,3,-7)", pw("2", "3", "-7"), mpInvalidValue, "0"},
        {"pow(2,3,0)", pw("2", "3", "0"), mpInvalidValue, "0"},
        {"pow(2,-3,0)", pw("2", "-3", "0"), mpInvalidValue, "0"},
        {"pow(-2,3,7)", pw("-2", "3", "7"), mpOk, "6"},
        {"pow(2,100,2^64)", pw("2", "100", "18446744073709551616"), mpOk, "0"},
        // Ones from bit 28 up and a zero lowest digit: 2^p - p is 2^28, not one digit.
        {"pow(2^50+12345,3,0x7FFFFFF0000000)", pw("1125899906854969", "3", "36028796750528512"), mpOk, "465DD9A266369"},
    };
    for (ExpPath path : kAllPaths) {
        PathGuard guard(path);
        for (const auto &op : ops) {
            SCOPED_TRACE(std::string(op.what) + " " + pathName(path));
            mp_int out;
            out.setDigit(0x77);
            ASSERT_EQ(op.run(out), op.rc);
            if (op.rc == mpOk) {
                expectWellFormed(out);
                EXPECT_EQ(hexOf(out), op.hex);
            } else {
                EXPECT_EQ(hexOf(out), "77") << "output written on failure";
            }
        }
    }
    mp_int q, r;
    ASSERT_TRUE(q.loadRadixString("FFFFFFFFFFFFFF", 16));
    uint32_t rem = 9;
    ASSERT_EQ(q.divBy3(&r, &rem), mpOk);
    EXPECT_EQ(hexOf(r), "55555555555555");
    EXPECT_EQ(rem, 0u);
}

// ---- Reductions ----

TEST(MpIntArith, ReductionsAgreeWithMod)
{
    std::mt19937 rng(testSeed() + 4);
    auto check = [&](const mp_int &n, const char *kind, auto &&reduce) {
        SCOPED_TRACE(std::string(kind) + " n=" + hexOf(n));
        for (int i = 0; i < 12; ++i) {
            mp_int x = fromHex(randomDigits(rng, 1 + (int)(rng() % (2 * n.used))));
            mp_int sq;
            ASSERT_EQ(n.sqr(sq), mpOk);
            if (x.compare(sq) != mpLess) {
                ASSERT_EQ(x.mod(sq, x), mpOk);
            }
            if (i == 0) {
                ASSERT_EQ(n.copyTo(x), mpOk);
            }
            if (i == 1)
                x.zero();
            mp_int want, got(x);
            ASSERT_EQ(x.mod(n, want), mpOk);
            ASSERT_EQ(reduce(got), mpOk);
            expectWellFormed(got);
            EXPECT_EQ(got.compare(want), mpEqual) << "x=" << hexOf(x);
        }
    };
    for (int digitsN : {1, 2, 5, 74, 150}) {
        const mp_int m = fromHex(randomDigits(rng, digitsN));
        mp_int mu;
        ASSERT_EQ(mu.setPowerOfTwo(2 * kMpDigitBits * m.used), mpOk);
        ASSERT_EQ(mu.divide(m, &mu, nullptr), mpOk);
        check(m, "barrett", [&](mp_int &x) { return x.reduceBarrett(m, mu); });

        // Diminished radix: all digits above the lowest are ones.
        mp_int dr(m);
        for (int i = 1; i < dr.used; ++i)
            dr.digits[i] = kMpDigitMask;
        if (dr.used >= 2) {
            const uint32_t k = (1u << kMpDigitBits) - dr.digits[0];
            check(dr, "diminished", [&](mp_int &x) { return x.reduceDiminished(dr, k); });
        }
        // 2^p - d with a one-digit d: every bit from 28 up is one.
        mp_int two(dr);
        two.digits[two.used - 1] = kMpDigitMask >> (rng() % 20);
        two.digits[0] |= 1;  // d = 2^28 - n[0] must be one digit
        uint32_t d = 0;
        ASSERT_EQ(mp_int::reduce2kSetup(two, d), mpOk);
        if (two.used >= 2)
            check(two, "2k", [&](mp_int &x) { return x.reduce2k(two, d); });
        // 2^p - d with a multi-digit d: the top half of the digits ones, so d is short enough.
        mp_int large(m);
        for (int i = 0; i <= large.used / 2; ++i)
            large.digits[large.used - 1 - i] = kMpDigitMask;
        ASSERT_TRUE(large.suitsReduce2kLarge());
        mp_int dl, pw;
        ASSERT_EQ(pw.setPowerOfTwo(large.bitCount()), mpOk);
        ASSERT_EQ(pw.sub(large, dl), mpOk);
        check(large, "2k large", [&](mp_int &x) { return x.reduce2kLarge(large, dl); });
    }
    // Montgomery: x·R^-1 for column-sized and digit-by-digit moduli (256 digits and more).
    for (int digitsN : {1, 3, 74, 255, 256, 300}) {
        mp_int n = fromHex(randomDigits(rng, digitsN));
        n.digits[0] |= 1;
        uint32_t rho = 0;
        ASSERT_EQ(mp_int::montgomerySetup(n, rho), mpOk);
        mp_int R, rmod;
        ASSERT_EQ(R.setPowerOfTwo(kMpDigitBits * n.used), mpOk);
        ASSERT_EQ(rmod.montgomeryNormalization(n), mpOk);
        mp_int wantR;
        ASSERT_EQ(R.mod(n, wantR), mpOk);
        EXPECT_EQ(rmod.compare(wantR), mpEqual);
        SCOPED_TRACE("montgomery n digits " + std::to_string(digitsN));
        for (int i = 0; i < 4; ++i) {
            mp_int x = fromHex(randomDigits(rng, 1 + (int)(rng() % (2 * n.used)))), nn;
            ASSERT_EQ(n.sqr(nn), mpOk);
            ASSERT_EQ(x.mod(nn, x), mpOk);
            mp_int a(x), b(x), back, want;
            ASSERT_EQ(a.montgomeryReduce(n, rho), mpOk);
            ASSERT_EQ(b.montgomeryReduceComba(n, rho), mpOk);
            EXPECT_EQ(a.compare(b), mpEqual);
            EXPECT_EQ(a.compareMagnitude(n), mpLess);
            ASSERT_EQ(a.mulMod(R, n, back), mpOk);  // a·R = x (mod n)
            ASSERT_EQ(x.mod(n, want), mpOk);
            EXPECT_EQ(back.compare(want), mpEqual);
        }
    }
    mp_int even;
    even.setDigit(10);
    uint32_t rho = 0;
    EXPECT_EQ(mp_int::montgomerySetup(even, rho), mpInvalidValue);
}

// ---- Exponentiation ----

TEST(MpIntArith, ExponentiationMatchesPythonOnEveryPath)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("MPINT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed + 5);
    struct Case {
        std::string g, x, p, kind;
    };
    std::vector<Case> cases;
    auto expOfBits = [&](int bits) {
        if (bits == 0)
            return std::string("0");
        mp_int e;
        EXPECT_EQ(e.setPowerOfTwo(bits - 1), mpOk);
        mp_int r = fromHex(randomDigits(rng, (bits + 27) / 28));
        EXPECT_EQ(r.modPow2(bits - 1, r), mpOk);
        EXPECT_EQ(e.add(r, e), mpOk);
        return hexOf(e);
    };
    // Window boundaries on a small odd and a small even modulus.
    for (int bits : {0, 1, 7, 8, 36, 37, 140, 141, 450, 451, 1303, 1304, 3529, 3530}) {
        cases.push_back({randomDigits(rng, 3), expOfBits(bits), randomDigits(rng, 3) + "1", "odd window"});
        cases.push_back({randomDigits(rng, 2), expOfBits(bits), randomDigits(rng, 2) + "6", "even window"});
    }
    // Modulus shapes: odd of RSA sizes, even, diminished radix, 2^p - d, one digit, and the
    // negative exponent.
    for (int i = 0; i < 6; ++i) {
        const int pd = std::vector<int>{2, 9, 37, 74, 80, 120}[i];
        cases.push_back({randomDigits(rng, pd + 1, i % 2), randomDigits(rng, pd > 40 ? 3 : pd),
                         randomDigits(rng, pd) + "1", "odd"});
        cases.push_back({randomDigits(rng, pd), expOfBits(17), randomDigits(rng, pd) + "1", "odd e=17 bits"});
        cases.push_back({randomDigits(rng, pd), randomDigits(rng, 3), randomDigits(rng, pd) + "0", "even"});
        cases.push_back({randomDigits(rng, pd), randomDigits(rng, 2), "FFFFFFF" + std::string(7 * pd, 'F') + "0000123",
                         "diminished"});
        cases.push_back(
            {randomDigits(rng, pd), randomDigits(rng, 2), "7" + std::string(7 * pd, 'F') + "FFF0123", "2^p - d"});
        // Its d is nearly as long as p, so each fold is a full product: kept to smaller sizes.
        if (pd <= 37)
            cases.push_back({randomDigits(rng, pd), randomDigits(rng, 2), "FFFFFFF1234567" + std::string(7 * pd, 'F'),
                             "2^p - d large"});
        cases.push_back(
            {randomDigits(rng, pd), "-" + randomDigits(rng, 2), randomDigits(rng, pd) + "1", "negative x odd"});
        cases.push_back(
            {randomDigits(rng, pd), "-" + randomDigits(rng, 2), randomDigits(rng, pd) + "8", "negative x even"});
    }
    for (int i = 0; i < 10; ++i)
        cases.push_back({randomDigits(rng, 4, i % 2), randomDigits(rng, 2), randomDigits(rng, 1), "one digit"});
    // Above the largest RSA modulus the 64-bit engine keeps its work space on the heap.
    cases.push_back({randomDigits(rng, 4), expOfBits(17), randomDigits(rng, 590) + "1", "above RSA sizes"});

    std::vector<Query> queries;
    for (const auto &c : cases)
        queries.push_back({"pow", {c.g, c.x, c.p}});
    const auto want = askPython(queries);
    for (ExpPath path : kAllPaths) {
        PathGuard guard(path);
        const bool portable = path == ExpPath::Portable;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(c.kind + " " + pathName(path) + " g=" + c.g + " x=" + c.x + " p=" + c.p);
            const mp_int g = fromHex(c.g), x = fromHex(c.x), p = fromHex(c.p);
            mp_int y;
            const int rc = g.expMod(x, p, y);
            if (want[i] == "NONE") {
                EXPECT_EQ(rc, mpInvalidValue);
                continue;
            }
            ASSERT_EQ(rc, mpOk);
            expectWellFormed(y);
            EXPECT_EQ(hexOf(y), want[i]);
            if (!portable) {
                // The constant-time entry on this path's kernels.
                if (!(p.digits[0] & 1) || p.used > 80 || x.sign == mpNegative)
                    continue;
                mp_int z;
                ASSERT_EQ(g.expModConstTime(x, p, z), mpOk);
                EXPECT_EQ(hexOf(z), want[i]) << "constant time";
                continue;
            }
            // Aliasing and every reducer that suits the modulus, once (they take no fast path).
            mp_int alias(g);
            ASSERT_EQ(alias.expMod(x, p, alias), mpOk);
            EXPECT_EQ(hexOf(alias), want[i]);
            if (x.sign == mpNegative)
                continue;
            mp_int z;
            ASSERT_EQ(g.expModBarrett(x, p, z, 0), mpOk);
            EXPECT_EQ(hexOf(z), want[i]) << "Barrett";
            if (p.suitsReduce2kLarge()) {
                ASSERT_EQ(g.expModBarrett(x, p, z, 1), mpOk);
                EXPECT_EQ(hexOf(z), want[i]) << "2^p - d large";
            }
            if (p.digits[0] & 1) {
                ASSERT_EQ(g.expModMontgomery(x, p, z, 0), mpOk);
                EXPECT_EQ(hexOf(z), want[i]) << "Montgomery";
            } else {
                EXPECT_EQ(g.expModMontgomery(x, p, z, 0), mpInvalidValue);
                EXPECT_EQ(g.expModConstTime(x, p, z), mpInvalidValue);
            }
        }
    }
}

// Folding by d = 2^bits - n is taken only where d is at most half as long as n: a modulus like
// 8B FF..FF xx (half its digits all ones, d = 74 00..00 yy) took minutes at 4096 bits that way.
TEST(MpIntArith, TwoPowerReductionOnlyWhereItPays)
{
    struct Case {
        std::string p;
        ExpModMethod method;
    };
    std::vector<Case> cases;
    for (int bits : {1024, 2048, 4096}) {
        const std::string ones((size_t)(bits / 4 - 4), 'F');
        cases.push_back({"8B" + ones + "C5", ExpModMethod::Montgomery});
        cases.push_back({"8B" + ones + "C4", ExpModMethod::Barrett});
        // d = 2^64 + 0x3B: short, so folding pays.
        cases.push_back({ones + "FFFE" + std::string(14, '0') + "C5", ExpModMethod::TwoPowerLargeD});
    }
    cases.push_back({"ABCDEF1", ExpModMethod::TwoPowerLargeD});  // one digit, as before
    const std::string g = "1234567890ABCDEF1234567890ABCDEF", x = "10001", x2 = std::string(64, 'E');
    std::vector<Query> queries;
    for (const Case &c : cases) {
        queries.push_back({"pow", {g, x, c.p}});
        queries.push_back({"pow", {g, x2, c.p}});
    }
    const auto want = askPython(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].p);
        const mp_int p = fromHex(cases[i].p);
        EXPECT_EQ(mp_int::expModMethod(p), cases[i].method);
        mp_int y;
        ASSERT_EQ(fromHex(g).expMod(fromHex(x), p, y), mpOk);
        EXPECT_EQ(hexOf(y), want[2 * i]);
        ASSERT_EQ(fromHex(g).expMod(fromHex(x2), p, y), mpOk);
        EXPECT_EQ(hexOf(y), want[2 * i + 1]);
    }
}

// A public bound on the exponent's length (a DH exponent's drawn length) gives the same power on
// both engines; an exponent longer than its bound is refused.
TEST(MpIntArith, BoundedConstantTimeExponentiation)
{
    std::mt19937 rng(testSeed() + 9);
    for (int pd : {37, 74, 147}) {
        mp_int p = fromHex(randomDigits(rng, pd));
        p.digits[0] |= 1;
        const mp_int g = fromHex(randomDigits(rng, pd - 1));
        const mp_int x = fromHex(randomDigits(rng, 9));  // 252 bits at most
        for (ExpPath path : kAllPaths) {
            PathGuard guard(path);
            SCOPED_TRACE(std::to_string(pd) + " digits, " + pathName(path));
            mp_int want, got;
            ASSERT_EQ(g.expModConstTime(x, p, want), mpOk);
            for (int bound : {x.bitCount(), 256, 300}) {
                ASSERT_EQ(g.expModConstTimeBounded(x, bound, p, got), mpOk) << bound;
                EXPECT_EQ(hexOf(got), hexOf(want)) << bound;
            }
            EXPECT_EQ(g.expModConstTimeBounded(x, x.bitCount() - 1, p, got), mpInvalidValue);
        }
    }
}

// A private exponent of any length below, at or above the modulus's gives the right power
// through the fixed window (RSA-sized moduli); expMod agrees on both paths.
TEST(MpIntArith, ConstantTimeExponentiationMatchesPython)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("MPINT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed + 6);
    struct Case {
        std::string g, x, p;
    };
    std::vector<Case> cases;
    for (int pd : {1, 37, 74, 147}) {
        for (int xd : {0, 1, pd / 2, pd, pd + 3}) {
            if (pd > 74 && xd > 1)
                continue;  // one 4096-bit case: the window covers p's bits anyway
            mp_int p = fromHex(randomDigits(rng, pd));
            p.digits[0] |= 1;
            cases.push_back({randomDigits(rng, pd + 1), randomDigits(rng, xd), hexOf(p)});
        }
    }
    // Odd moduli of the key sizes that have their own unrolled 64-bit code, with a private-size
    // and a public exponent.
    for (int bits : {512, 1024, 1536, 2048, 3072, 4096}) {
        std::string p = "8";
        for (int k = 1; k < bits / 4; ++k)
            p.push_back("0123456789ABCDEF"[rng() % 16]);
        p.back() = "13579BDF"[rng() % 8];
        const std::string x = bits <= 2048 ? randomDigits(rng, (bits - 1) / 28) : "10001";
        cases.push_back({randomDigits(rng, bits / 28 + 3), x, p});
        cases.push_back({randomDigits(rng, bits / 28 - 1), "10001", p});
    }
    // Modulus 1: the engine needs m > 1, the answer is 0.
    cases.push_back({randomDigits(rng, 5), randomDigits(rng, 3), "1"});
    std::vector<Query> queries;
    for (const auto &c : cases)
        queries.push_back({"pow", {c.g, c.x, c.p}});
    const auto want = askPython(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("g=" + cases[i].g + " x=" + cases[i].x + " p=" + cases[i].p);
        const mp_int g = fromHex(cases[i].g), x = fromHex(cases[i].x), p = fromHex(cases[i].p);
        for (ExpPath path : kAllPaths) {
            PathGuard guard(path);
            SCOPED_TRACE(pathName(path));
            mp_int y(g);
            if (path != ExpPath::Portable) {  // the fixed window has no 28-bit form
                ASSERT_EQ(y.expModConstTime(x, p, y), mpOk);
                expectWellFormed(y);
                EXPECT_EQ(hexOf(y), want[i]);
            }
            ASSERT_EQ(g.expMod(x, p, y), mpOk);
            EXPECT_EQ(hexOf(y), want[i]);
        }
    }
    mp_int g, x, p, y;
    g.setDigit(3);
    x.setDigit(5);
    x.sign = mpNegative;
    p.setDigit(7);
    EXPECT_EQ(g.expModConstTime(x, p, y), mpInvalidValue);
}

// The paired entry for the two halves of an RSA private operation: same-size moduli (run
// interleaved on the vector unit), moduli of different sizes (one after the other), aliasing.
TEST(MpIntArith, ConstantTimePairMatchesPython)
{
    const uint32_t seed = testSeed();
    SCOPED_TRACE("MPINT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed + 7);
    auto oddOfBits = [&](int bits) {
        std::string p = "8";
        for (int k = 1; k < bits / 4; ++k)
            p.push_back("0123456789ABCDEF"[rng() % 16]);
        p.back() = "13579BDF"[rng() % 8];
        return p;
    };
    struct Case {
        std::string g, x1, p1, x2, p2;
    };
    std::vector<Case> cases;
    for (auto bits : {std::pair<int, int>{512, 512},
                      {1024, 1024},
                      {1024, 1000},
                      {1536, 1536},
                      {2048, 2048},
                      {1024, 2048},
                      {256, 256}}) {
        const std::string p1 = oddOfBits(bits.first), p2 = oddOfBits(bits.second);
        cases.push_back({randomDigits(rng, (bits.first + bits.second) / 28), randomDigits(rng, bits.first / 28 - 1), p1,
                         randomDigits(rng, bits.second / 28 - 2), p2});
    }
    cases.push_back({"0", "0", oddOfBits(1024), "1", oddOfBits(1024)});
    std::vector<Query> queries;
    for (const auto &c : cases) {
        queries.push_back({"pow", {c.g, c.x1, c.p1}});
        queries.push_back({"pow", {c.g, c.x2, c.p2}});
    }
    const auto want = askPython(queries);
    for (ExpPath path : {ExpPath::Scalar64, ExpPath::Mulx, ExpPath::Best}) {
        PathGuard guard(path);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(std::string(pathName(path)) + " p1=" + c.p1 + " p2=" + c.p2);
            const mp_int g = fromHex(c.g), x1 = fromHex(c.x1), p1 = fromHex(c.p1), x2 = fromHex(c.x2),
                         p2 = fromHex(c.p2);
            mp_int y1, y2(g);
            ASSERT_EQ(g.expModConstTimePair(x1, p1, y1, x2, p2, y2), mpOk);
            expectWellFormed(y1);
            expectWellFormed(y2);
            EXPECT_EQ(hexOf(y1), want[2 * i]);
            EXPECT_EQ(hexOf(y2), want[2 * i + 1]);
        }
        mp_int g, x, even, odd, y1, y2;
        g.setDigit(3);
        x.setDigit(5);
        even.setDigit(10);
        odd.setDigit(11);
        EXPECT_EQ(g.expModConstTimePair(x, odd, y1, x, even, y2), mpInvalidValue);
    }
}

// ---- Storage: a grown or released array is wiped ----

std::vector<std::pair<const void *, size_t>> g_wiped;
void recordWipe(const void *p, size_t n) { g_wiped.emplace_back(p, n); }

TEST(MpIntArith, GrowthWipesTheOldDigitArray)
{
    mp_int v;
    ASSERT_TRUE(v.loadRadixString("123456789ABCDEF0123456789", 16));
    const void *old = v.digits;
    const size_t oldBytes = (size_t)v.alloc * sizeof(uint32_t);
    g_wiped.clear();
    setSecureWipeObserver(recordWipe);
    const bool grown = v.grow(v.alloc + 1);
    setSecureWipeObserver(nullptr);
    ASSERT_TRUE(grown);
    EXPECT_NE(v.digits, old);
    bool sawOld = false;
    for (const auto &w : g_wiped)
        sawOld |= w.first == old && w.second == oldBytes;
    EXPECT_TRUE(sawOld) << "the released digit array was not wiped";
    EXPECT_EQ(hexOf(v), "123456789ABCDEF0123456789");
}

}  // namespace
