// mp_int: the signed multi-precision integer under all public-key arithmetic. 28-bit digits in
// 32-bit words, least significant first, always clamped; every operation allows its output to
// be the same object as an operand. Arithmetic in mp_int.cpp, text and byte forms in
// MpIntConvert.cpp.
#pragma once
#include <cstdint>

class DataBuffer;
namespace orvane { class StringBuffer; }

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
