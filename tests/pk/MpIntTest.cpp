// mp_int arithmetic and conversions against python3 integers on random values from a fixed
// seed (one python3 process per table), with the layout rules checked after every result and
// every operation repeated with the output aliased to its operand.
#include "pk/mp_int.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

constexpr uint32_t kSeed = 0x5EED1010u;

std::string hexOf(const mp_int &v)
{
    orvane::StringBuffer sb;
    EXPECT_EQ(v.toRadixString(sb, 16), mpOk);
    return sb.getString();
}

// Clamped, no negative zero, and every word from used to alloc zero.
void expectWellFormed(const mp_int &v)
{
    ASSERT_NE(v.digits, nullptr);
    ASSERT_GE(v.alloc, v.used);
    ASSERT_EQ(v.alloc % 32, 0);
    if (v.used == 0)
        EXPECT_EQ(v.sign, mpPositive);
    else
        EXPECT_NE(v.digits[v.used - 1], 0u);
    for (int i = 0; i < v.used; ++i)
        ASSERT_EQ(v.digits[i] & ~kMpDigitMask, 0u) << "digit " << i;
    for (int i = v.used; i < v.alloc; ++i)
        ASSERT_EQ(v.digits[i], 0u) << "word " << i;
}

void load(mp_int &v, const std::string &hex) { ASSERT_TRUE(v.loadRadixString(hex.c_str(), 16)); }

std::string randomHex(std::mt19937 &rng)
{
    static const char *kHex = "0123456789ABCDEF";
    std::string s;
    switch (rng() % 6) {
    case 0: return "0";
    case 1: s = std::to_string(rng() % 5); break;  // tiny
    case 2: s = std::string(7 * (1 + rng() % 4), 'F'); break;  // all-ones digits
    default: {
        const size_t n = 1 + rng() % 160;
        for (size_t i = 0; i < n; ++i)
            s.push_back(kHex[rng() % 16]);
    }
    }
    return (rng() % 3 == 0 && s != "0" ? "-" : "") + s;
}

// One line of results per (a, b, d, k): each op computed by python, in the order of kOps.
const char *kOps[] = {"add",      "sub",     "cmp",       "cmpMag",    "cmpDigit", "addDigit", "subDigit",
                      "mulDigit", "divBy3q", "divBy3r",   "mul2",      "div2",     "mulPow2",  "divPow2q",
                      "divPow2r", "modPow2", "shlDigits", "shrDigits", "bitCount", "lowInt"};

const char *kArithmeticScript = R"PY(
import sys
def h(v): return ('-' if v < 0 else '') + '%X' % abs(v)
def sgn(v, m):  # magnitude m with v's sign
    return -m if v < 0 else m
def cmp(x, y): return (x > y) - (x < y)
for line in sys.stdin:
    a, b, d, k, n = line.split()
    a = int(a, 16); b = int(b, 16); d = int(d, 16); k = int(k); n = int(n)
    A = abs(a)
    lowDigit = A if A < (1 << 28) else None
    cd = -1 if a < 0 else (1 if A >= (1 << 28) else cmp(A, d))
    out = [h(a + b), h(a - b), str(cmp(a, b)), str(cmp(A, abs(b))), str(cd),
           h(a + d), h(a - d), h(a * d), h(sgn(a, A // 3)), '%X' % (A % 3),
           h(2 * a), h(sgn(a, A >> 1)), h(sgn(a, A << k)), h(sgn(a, A >> k)),
           h(sgn(a, A & ((1 << k) - 1))), h(sgn(a, A & ((1 << k) - 1))),
           h(sgn(a, A << (28 * n))), h(sgn(a, A >> (28 * n))), str(A.bit_length()),
           str(A & 0xFFFFFFFF)]
    print(' '.join(out))
)PY";

TEST(MpInt, ArithmeticMatchesPythonIntegers)
{
    SCOPED_TRACE("seed 0x5EED1010");
    std::mt19937 rng(kSeed);
    struct Case {
        std::string a, b;
        uint32_t d;
        int k, n;
    };
    std::vector<Case> cases;
    std::string input;
    for (int i = 0; i < 600; ++i) {
        Case c{randomHex(rng), randomHex(rng), (uint32_t)(rng() % 4 == 0 ? rng() % 4 : rng() & kMpDigitMask),
               (int)(rng() % 200), (int)(rng() % 5)};
        if (i % 7 == 0)
            c.b = c.a;  // equal values: zero results must not be negative
        if (i % 11 == 0 && c.b[0] != '-')
            c.b = c.b == "0" ? "0" : "-" + c.b;
        cases.push_back(c);
        char tail[64];
        std::snprintf(tail, sizeof tail, " %X %d %d\n", c.d, c.k, c.n);
        input += c.a + " " + c.b + tail;
    }
    bool ok = false;
    const auto lines = pypeer::runLines(kArithmeticScript, input, &ok);
    ASSERT_TRUE(ok) << "python3 failed";
    ASSERT_EQ(lines.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE("a=" + c.a + " b=" + c.b + " d=" + std::to_string(c.d) + " k=" + std::to_string(c.k) +
                     " n=" + std::to_string(c.n));
        std::istringstream want(lines[i]);
        std::vector<std::string> w;
        for (std::string t; want >> t;)
            w.push_back(t);
        ASSERT_EQ(w.size(), std::size(kOps));

        mp_int a, b;
        load(a, c.a);
        load(b, c.b);
        const std::string aHex = hexOf(a);

        // Each op into a fresh output and into a copy of a (aliased output).
        auto check = [&](size_t op, auto &&fn) {
            SCOPED_TRACE(kOps[op]);
            mp_int out;
            ASSERT_EQ(fn(a, out), mpOk);
            expectWellFormed(out);
            EXPECT_EQ(hexOf(out), w[op]);
            mp_int self(a);
            ASSERT_EQ(fn(self, self), mpOk);
            expectWellFormed(self);
            EXPECT_EQ(hexOf(self), w[op]);
            EXPECT_EQ(hexOf(a), aHex) << "operand changed";
        };
        check(0, [&](mp_int &x, mp_int &o) { return x.add(b, o); });
        check(1, [&](mp_int &x, mp_int &o) { return x.sub(b, o); });
        EXPECT_EQ(std::to_string(a.compare(b)), w[2]);
        EXPECT_EQ(std::to_string(a.compareMagnitude(b)), w[3]);
        EXPECT_EQ(std::to_string(a.compareDigit(c.d)), w[4]);
        check(5, [&](mp_int &x, mp_int &o) { return x.addDigit(c.d, o); });
        check(6, [&](mp_int &x, mp_int &o) { return x.subDigit(c.d, o); });
        check(7, [&](mp_int &x, mp_int &o) { return x.mulDigit(c.d, o); });
        check(8, [&](mp_int &x, mp_int &o) { return x.divBy3(&o, nullptr); });
        uint32_t rem3 = 99;
        ASSERT_EQ(a.divBy3(nullptr, &rem3), mpOk);
        EXPECT_EQ(std::to_string(rem3), w[9]);
        check(10, [&](mp_int &x, mp_int &o) { return x.mul2(o); });
        check(11, [&](mp_int &x, mp_int &o) { return x.div2(o); });
        check(12, [&](mp_int &x, mp_int &o) { return x.mulPow2(c.k, o); });
        check(13, [&](mp_int &x, mp_int &o) { return x.divPow2(c.k, o, nullptr); });
        check(14, [&](mp_int &x, mp_int &o) {
            mp_int q;
            return x.divPow2(c.k, q, &o);
        });
        check(15, [&](mp_int &x, mp_int &o) { return x.modPow2(c.k, o); });
        check(16, [&](mp_int &x, mp_int &o) {
            int rc = x.copyTo(o);
            return rc == mpOk ? o.shiftLeftDigits(c.n) : rc;
        });
        check(17, [&](mp_int &x, mp_int &o) {
            int rc = x.copyTo(o);
            if (rc == mpOk)
                o.shiftRightDigits(c.n);
            return rc;
        });
        EXPECT_EQ(std::to_string(a.bitCount()), w[18]);
        EXPECT_EQ(std::to_string(a.getLowInt()), w[19]);
    }
}

// Radix text both ways in every radix, and the big-endian byte forms.
const char *kConvertScript = R"PY(
import sys
ALPHA = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"
def radix(v, r):
    if v == 0: return '0'
    s = ''; m = abs(v)
    while m: s = ALPHA[m % r] + s; m //= r
    return ('-' if v < 0 else '') + s
for line in sys.stdin:
    hexv, r, raw = line.split()
    v = int(hexv, 16); r = int(r)
    A = abs(v)
    minimal = A.to_bytes((A.bit_length() + 7) // 8, 'big').hex().upper() or '-'
    print(radix(v, r), minimal, '%X' % int.from_bytes(bytes.fromhex(raw), 'big'))
)PY";

TEST(MpInt, RadixTextAndBytesMatchPython)
{
    SCOPED_TRACE("seed 0x5EED1010");
    std::mt19937 rng(kSeed + 1);
    struct Case {
        std::string hex;
        int radix;
        std::string raw;  // hex of random bytes, leading zeros kept
    };
    std::vector<Case> cases;
    std::string input;
    for (int i = 0; i < 700; ++i) {
        Case c{randomHex(rng), 2 + (int)(rng() % 63), ""};
        const size_t n = 1 + rng() % 90;
        for (size_t k = 0; k < n; ++k) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02X", (k < 3 && rng() % 2) ? 0u : (unsigned)(rng() & 0xFF));
            c.raw += byte;
        }
        cases.push_back(c);
        input += c.hex + " " + std::to_string(c.radix) + " " + c.raw + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(kConvertScript, input, &ok);
    ASSERT_TRUE(ok) << "python3 failed";
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE("value " + c.hex + " radix " + std::to_string(c.radix) + " bytes " + c.raw);
        std::istringstream want(lines[i]);
        std::string text, minimal, fromRaw;
        want >> text >> minimal >> fromRaw;

        mp_int v;
        load(v, c.hex);
        orvane::StringBuffer out;
        out.append("~");  // appended to, never cleared
        ASSERT_EQ(v.toRadixString(out, c.radix), mpOk);
        EXPECT_EQ(std::string(out.getString()), "~" + text);

        mp_int back;
        ASSERT_TRUE(back.loadRadixString(text.c_str(), c.radix));
        expectWellFormed(back);
        EXPECT_EQ(back.compare(v), mpEqual);

        DataBuffer bytes;
        bytes.appendByte(0xEE);
        ASSERT_TRUE(v.toUnsignedBytes(bytes));
        std::string got = testsupport::toHex(bytes.getData() + 1, bytes.getSize() - 1);
        for (char &ch : got)
            ch = (char)std::toupper((unsigned char)ch);
        EXPECT_EQ(got.empty() ? "-" : got, minimal);
        EXPECT_EQ(bytes.byteAt(0), 0xEE);
        EXPECT_EQ(v.unsignedByteCount(), bytes.getSize() - 1);
        std::vector<unsigned char> array(v.unsignedByteCount() + 1, 0xEE);
        ASSERT_EQ(v.toUnsignedByteArray(array.data()), mpOk);
        EXPECT_EQ(std::vector<unsigned char>(array.begin(), array.end() - 1),
                  std::vector<unsigned char>(bytes.getData() + 1, bytes.getData() + bytes.getSize()));

        std::string raw;
        for (size_t k = 0; k < c.raw.size(); k += 2)
            raw.push_back((char)std::stoi(c.raw.substr(k, 2), nullptr, 16));
        mp_int fromBytes;
        ASSERT_TRUE(fromBytes.loadUnsignedBytes((const unsigned char *)raw.data(), (uint32_t)raw.size()));
        expectWellFormed(fromBytes);
        EXPECT_EQ(hexOf(fromBytes), fromRaw);
    }
}

TEST(MpInt, StorageRules)
{
    struct {
        int digits, alloc;
    } sized[] = {{0, 64}, {31, 64}, {32, 96}, {33, 96}};
    for (const auto &s : sized) {
        SCOPED_TRACE(s.digits);
        mp_int v(s.digits);
        EXPECT_EQ(v.alloc, s.alloc);
        EXPECT_EQ(v.used, 0);
    }
    mp_int d;
    EXPECT_EQ(d.alloc, 32);
    ASSERT_TRUE(d.grow(33));
    EXPECT_EQ(d.alloc, 96);

    mp_int u;
    ASSERT_EQ(u.setUint32(0xFFFFFFFFu), mpOk);
    ASSERT_EQ(u.used, 2);
    EXPECT_EQ(u.digits[0], 0x0FFFFFFFu);
    EXPECT_EQ(u.digits[1], 0xFu);
    EXPECT_EQ(u.getLowInt(), 0xFFFFFFFFu);

    mp_int p;
    ASSERT_EQ(p.setPowerOfTwo(28), mpOk);
    EXPECT_EQ(p.bitCount(), 29);
    EXPECT_EQ(hexOf(p), "10000000");

    // Copies keep alloc; zero-setting wipes every allocated word.
    mp_int big;
    ASSERT_TRUE(big.loadRadixString(std::string(300, '7').c_str(), 16));
    mp_int copy(big);
    EXPECT_EQ(copy.alloc, big.alloc);
    EXPECT_EQ(copy.compare(big), mpEqual);
    copy.zero();
    expectWellFormed(copy);
    EXPECT_EQ(copy.used, 0);
}

TEST(MpInt, TextEdgeCases)
{
    struct {
        const char *text;
        int radix;
        bool ok;
        const char *hex;
    } cases[] = {
        {"ff", 16, true, "FF"}, {"FF", 16, true, "FF"},    {"ff", 36, true, "0"},   {"zz", 62, true, "F03"},
        {"-0", 10, true, "0"},  {"-12x5", 10, true, "-C"}, {"", 10, true, "0"},     {"7", 1, false, "0"},
        {"7", 65, false, "0"},  {"+5", 10, true, "0"},     {"//", 64, true, "FFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
        mp_int v;
        v.setDigit(77);
        EXPECT_EQ(v.loadRadixString(c.text, c.radix), c.ok);
        expectWellFormed(v);
        EXPECT_EQ(hexOf(v), c.hex);
    }
    mp_int v;
    orvane::StringBuffer out;
    EXPECT_EQ(v.toRadixString(out, 65), mpInvalidValue);
    EXPECT_EQ(v.toRadixString(out, 1), mpInvalidValue);
    EXPECT_EQ(out.length(), 0u);
    ASSERT_TRUE(v.loadRadixString("-255", 10));
    ASSERT_EQ(v.toRadixString(out, 16), mpOk);
    EXPECT_STREQ(out.getString(), "-FF");

    // -256 writes its magnitude; zero writes no bytes.
    ASSERT_TRUE(v.loadRadixString("-256", 10));
    DataBuffer bytes;
    ASSERT_TRUE(v.toUnsignedBytes(bytes));
    EXPECT_EQ(testsupport::toHex(bytes.getData(), bytes.getSize()), "0100");
    v.zero();
    bytes.clear();
    ASSERT_TRUE(v.toUnsignedBytes(bytes));
    EXPECT_EQ(bytes.getSize(), 0u);
}

TEST(MpInt, Base64Forms)
{
    mp_int v;
    ASSERT_TRUE(v.loadBase64Url(" AQAB\r\n"));
    EXPECT_EQ(hexOf(v), "10001");
    ASSERT_TRUE(v.loadBase64Url("_w"));
    EXPECT_EQ(hexOf(v), "FF");
    EXPECT_FALSE(v.loadBase64Url(" \t"));
    EXPECT_FALSE(v.loadBase64(""));
    EXPECT_FALSE(v.loadBase64(nullptr));
    ASSERT_TRUE(v.loadBase64("AQ\r\nAB"));
    EXPECT_EQ(hexOf(v), "10001");

    struct {
        uint32_t value, n;
        bool drop, ok;
        const char *text;
    } padded[] = {
        {1, 4, false, true, "AAAAAQ=="},  // 00 00 00 01
        {1, 3, true, true, "AAE="},  // 00 00 01: odd, leading zero dropped -> 00 01
        {1, 3, false, true, "AAAB"},     {0x8001, 0, true, true, "gAE="}, {0, 4, false, false, ""},
    };
    for (const auto &p : padded) {
        SCOPED_TRACE(p.text);
        mp_int x;
        x.setUint32(p.value);
        orvane::StringBuffer out;
        EXPECT_EQ(x.toPaddedBytes(p.n, out, p.drop), p.ok);
        EXPECT_STREQ(out.getString(), p.text);
    }
}

}  // namespace
