// mp_int: the signed multi-precision integer under all public-key arithmetic. 28-bit digits in
// 32-bit words, least significant first, always clamped; every operation allows its output to
// be the same object as an operand. Arithmetic in mp_int.cpp, text and byte forms in
// MpIntConvert.cpp.
#pragma once
#include <cstdint>

class DataBuffer;
namespace orvane {
class StringBuffer;
}

// Result codes of the arithmetic.
constexpr int mpOk = 0;
constexpr int mpOutOfMemory = -2;
constexpr int mpInvalidValue = -3;
// Comparison results.
constexpr int mpLess = -1;
constexpr int mpEqual = 0;
constexpr int mpGreater = 1;
// Signs.
constexpr int mpPositive = 0;
constexpr int mpNegative = 1;

constexpr int kMpDigitBits = 28;
constexpr uint32_t kMpDigitMask = 0x0FFFFFFFu;
constexpr int kMpDefaultDigits = 32;

// Size thresholds of the product and square methods (digits of the smaller operand / of the
// squared value); plain process-wide values that nothing in the library changes.
extern int mulKaratsubaThreshold;
extern int mulToom3Threshold;
extern int sqrKaratsubaThreshold;
extern int sqrToom3Threshold;

// Reducers of the modular exponentiation: the three modes of expModMontgomery, then the two of
// expModBarrett.
enum class ExpModMethod : int {
    Montgomery = 0,
    DiminishedRadix = 1,
    TwoPowerSmallD = 2,
    Barrett = 3,
    TwoPowerLargeD = 4,
};

// Index = digit value in radix text.
extern const char radixAlphabet[65];

class mp_int {
public:
    mp_int();
    explicit mp_int(int nDigits);
    mp_int(const mp_int &src);
    mp_int &operator=(const mp_int &) = delete;
    virtual ~mp_int();

    // ---- Storage ----
    // True when alloc >= n already or the larger array was obtained (the value is kept).
    bool grow(int n);
    // Wipes every allocated word; the value becomes zero.
    void zero();
    void setDigit(uint32_t d);
    int setUint32(uint32_t v);
    int setPowerOfTwo(int k);
    int copyTo(mp_int &dst) const;
    // Swaps all four fields; no digits are copied.
    void exchange(mp_int &other);
    void clamp();

    // ---- Reading ----
    uint32_t getDigit(int index) const;
    uint32_t getLowInt() const;
    int bitCount() const;
    bool isZero() const { return used == 0; }
    bool isNegative() const { return sign == mpNegative; }

    // ---- Comparison (-1, 0, 1) ----
    int compare(const mp_int &b) const;
    int compareMagnitude(const mp_int &b) const;
    int compareDigit(uint32_t d) const;

    // ---- Addition and subtraction ----
    int add(const mp_int &b, mp_int &c) const;
    int sub(const mp_int &b, mp_int &c) const;
    // c = |a| + |b| and c = |a| - |b| (|a| >= |b|); the caller sets c's sign beforehand.
    int addMagnitude(const mp_int &b, mp_int &c) const;
    int subMagnitude(const mp_int &b, mp_int &c) const;
    // A negative a has its sign cleared for the length of the call.
    int addDigit(uint32_t d, mp_int &c);
    int subDigit(uint32_t d, mp_int &c);

    // ---- Shifts ----
    int shiftLeftDigits(int n);
    void shiftRightDigits(int n);
    int mul2(mp_int &c) const;
    int div2(mp_int &c) const;
    int mulPow2(int k, mp_int &c) const;
    // c = floor(|a| / 2^k), r = |a| mod 2^k, both with a's sign; r may be null.
    int divPow2(int k, mp_int &c, mp_int *r) const;
    int modPow2(int k, mp_int &c) const;

    // ---- One-digit product and division by three ----
    int mulDigit(uint32_t d, mp_int &c) const;
    // q = |a| / 3 with a's sign, *remainder = |a| mod 3; both outputs may be null.
    int divBy3(mp_int *q, uint32_t *remainder) const;

    // ---- Products and squares (MpIntMul.cpp) ----
    // c = a·b and b = a², chosen by size among the methods below.
    int mul(const mp_int &b, mp_int &c) const;
    int sqr(mp_int &b) const;
    // The lowest n digits of |a|·|b|, by columns and by rows.
    int mulComba(const mp_int &b, mp_int &c, int n) const;
    int mulSchoolbook(const mp_int &b, mp_int &c, int n) const;
    // The digits from index n upward of |a|·|b|; the digits below n are left as they were.
    int mulHighComba(const mp_int &b, mp_int &c, int n) const;
    int mulHighSchoolbook(const mp_int &b, mp_int &c, int n) const;
    int sqrComba(mp_int &b) const;
    int sqrSchoolbook(mp_int &b) const;
    int mulKaratsuba(const mp_int &b, mp_int &c) const;
    int sqrKaratsuba(mp_int &b) const;
    int mulToom3(const mp_int &b, mp_int &c) const;
    int sqrToom3(mp_int &b) const;

    // ---- Division and reduction (MpIntDiv.cpp) ----
    // q = a / b truncated toward zero, r = a - q·b (a's sign); both optional.
    int divide(const mp_int &b, mp_int *q, mp_int *r) const;
    // The remainder of divide plus m when its sign differs from m's: [0, m) for m > 0.
    int mod(const mp_int &m, mp_int &c) const;
    int mulMod(const mp_int &b, const mp_int &m, mp_int &d) const;
    // rho = -1/n[0] mod 2^28; n must be odd.
    static int montgomerySetup(const mp_int &n, uint32_t &rho);
    // a = 2^(28·n.used) mod n.
    int montgomeryNormalization(const mp_int &n);
    // x = x·R^-1 mod n for x < n·R; the column form serves moduli below 256 digits.
    int montgomeryReduce(const mp_int &n, uint32_t rho);
    int montgomeryReduceComba(const mp_int &n, uint32_t rho);
    // x = x mod n for n whose digits above the lowest are all ones; k = 2^28 - n[0].
    int reduceDiminished(const mp_int &n, uint32_t k);
    // d = the lowest digit of 2^bitCount(n) - n.
    static int reduce2kSetup(const mp_int &n, uint32_t &d);
    // True for one-digit moduli, and for moduli with at least half their digits all ones whose
    // d = 2^bitCount - n has at most half their bits (where folding by d pays).
    bool suitsReduce2kLarge() const;
    // a = a mod n for n = 2^p - d (one-digit d, multi-digit d).
    int reduce2k(const mp_int &n, uint32_t d);
    int reduce2kLarge(const mp_int &n, const mp_int &d);
    // x = x mod m for 0 <= x < m², mu = floor(2^(56·m.used) / m).
    int reduceBarrett(const mp_int &m, const mp_int &mu);

    // ---- Gcd, lcm, inverses (MpIntGcd.cpp) ----
    int gcd(const mp_int &b, mp_int &c) const;
    int lcm(const mp_int &b, mp_int &c) const;
    // c = a^-1 mod m in [0, m); mpInvalidValue when m <= 0 or no inverse exists.
    int invMod(const mp_int &m, mp_int &c) const;
    int invModOdd(const mp_int &m, mp_int &c) const;
    int invModGeneral(const mp_int &m, mp_int &c) const;

    // ---- Exponentiation (MpIntExp.cpp) ----
    // y = g^x mod p (g is this). Not constant-time: for public exponents.
    int expMod(const mp_int &x, const mp_int &p, mp_int &y) const;
    // The reducer expMod takes for modulus p (p > 0).
    static ExpModMethod expModMethod(const mp_int &p);
    // mode 0 Montgomery, 1 diminished radix, 2 2^p - d with a one-digit d.
    int expModMontgomery(const mp_int &x, const mp_int &p, mp_int &y, int mode) const;
    // mode 0 Barrett, 1 2^p - d with a multi-digit d.
    int expModBarrett(const mp_int &x, const mp_int &p, mp_int &y, int mode) const;
    // y = g^x mod p for odd p and x >= 0 in constant time in x (fixed window, table read by a
    // full scan, no branch on exponent bits): for private keys.
    int expModConstTime(const mp_int &x, const mp_int &p, mp_int &y) const;
    // The same for an x below 2^xBits, xBits public (a Diffie-Hellman exponent's drawn length):
    // the time follows xBits; mpInvalidValue when x is longer.
    int expModConstTimeBounded(const mp_int &x, int xBits, const mp_int &p, mp_int &y) const;
    // y1 = g^x1 mod p1 and y2 = g^x2 mod p2 as expModConstTime; faster than two calls on CPUs
    // where the two run interleaved (RSA private operations: dP mod p and dQ mod q).
    int expModConstTimePair(const mp_int &x1, const mp_int &p1, mp_int &y1, const mp_int &x2, const mp_int &p2,
                            mp_int &y2) const;

    // ---- Text and byte forms ----
    // Radix 2..64; a character that is not a digit of the radix ends the number.
    bool loadRadixString(const char *text, int radix);
    int toRadixString(orvane::StringBuffer &out, int radix) const;
    // Big-endian, unsigned; the value becomes non-negative.
    bool loadUnsignedBytes(const unsigned char *bytes, uint32_t n);
    // Appends the magnitude, big-endian and minimal (zero appends nothing).
    bool toUnsignedBytes(DataBuffer &out) const;
    // Writes unsignedByteCount() bytes.
    int toUnsignedByteArray(unsigned char *out) const;
    uint32_t unsignedByteCount() const;
    // Base64 of the magnitude zero-extended on the left to n bytes.
    bool toPaddedBytes(uint32_t n, orvane::StringBuffer &out, bool dropLeadingZero) const;
    bool loadBase64(const char *text);
    bool loadBase64Url(const char *text);

    uint32_t *digits;
    int used;
    int alloc;
    int sign;
};

void reverseByteRange(unsigned char *bytes, uint32_t n);
