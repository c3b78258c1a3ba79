// Montgomery arithmetic in 64-bit limbs modulo an odd number: the RSA engine's fast path and the
// 64-bit path of the big-integer exponentiation.
// Powers with a secret exponent use a fixed window whose table reads touch every entry, and
// every reduction ends in a masked subtraction, so no branch or address follows a secret bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class mp_int;

// Limb array (least significant first) that is wiped when released or resized.
class MontLimbs {
public:
    MontLimbs() = default;
    explicit MontLimbs(size_t n) : m_v(n, 0) {}
    ~MontLimbs();
    MontLimbs(const MontLimbs &) = delete;
    MontLimbs &operator=(const MontLimbs &) = delete;

    // Wipes the old content; the new limbs are zero.
    void reset(size_t n);
    uint64_t *data() { return m_v.data(); }
    const uint64_t *data() const { return m_v.data(); }
    size_t size() const { return m_v.size(); }
    uint64_t &operator[](size_t i) { return m_v[i]; }
    uint64_t operator[](size_t i) const { return m_v[i]; }

private:
    std::vector<uint64_t> m_v;
};

// Test switch: off runs the generic loops for every size instead of the unrolled column forms and
// the straight-line MULX forms (both give the same results).
void montSetFixedSizePaths(bool enabled);

// Largest RSA modulus: 16384 bits. The engine takes larger moduli too, with its work space on the
// heap instead of the stack.
constexpr size_t kMontMaxLimbs = 256;

// Big-endian bytes into n limbs; false when the value does not fit.
bool montLimbsFromBytes(const unsigned char *bytes, size_t len, uint64_t *out, size_t n);
// Magnitude of an mp_int into n limbs (28-bit digits repacked); false when it does not fit.
bool montLimbsFromMpInt(const mp_int &v, uint64_t *out, size_t n);
// n limbs as exactly outLen big-endian bytes; false when the value needs more.
bool montLimbsToBytes(const uint64_t *limbs, size_t n, unsigned char *out, size_t outLen);
// Significant limbs (0 for zero).
size_t montLimbCount(const uint64_t *a, size_t n);

class RsaMontModulus {
public:
    // m: odd and above 1 (leading zero limbs are dropped).
    bool init(const uint64_t *m, size_t n);
    bool initFromMpInt(const mp_int &m);

    size_t limbs() const { return m_n; }
    const uint64_t *modulus() const { return m_mod.data(); }
    // R mod m: the Montgomery form of 1.
    const uint64_t *one() const { return m_one.data(); }

    // out = a*b/R mod m; a, b < m (one of them may be any value below R). out may alias.
    void mul(const uint64_t *a, const uint64_t *b, uint64_t *out) const;
    void sqr(const uint64_t *a, uint64_t *out) const;
    // Montgomery form (x R mod m) of an arbitrary value of xn limbs.
    void toMont(const uint64_t *x, size_t xn, uint64_t *out) const;
    // Plain value of a Montgomery-form number.
    void fromMont(const uint64_t *x, uint64_t *out) const;
    void addMod(const uint64_t *a, const uint64_t *b, uint64_t *out) const;
    void subMod(const uint64_t *a, const uint64_t *b, uint64_t *out) const;

    // out = base^exp mod m (plain values; base of any length). Time depends on exp: public only.
    void powPublic(const uint64_t *base, size_t baseLen, const uint64_t *exp, size_t expLen, uint64_t *out) const;
    // The same with a secret exponent: the sequence of operations and the memory touched
    // depend only on expLen, never on the exponent's bits.
    void powSecret(const uint64_t *base, size_t baseLen, const uint64_t *exp, size_t expLen, uint64_t *out) const;

    // out = a^-1 mod m for a in [1, m); false when no inverse exists. Time depends on a: for
    // random blinding values only.
    bool inverse(const uint64_t *a, uint64_t *out) const;

private:
    size_t m_n = 0;
    // Unrolled forms for common limb counts, else null.
    void (*m_fixedMul)(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *,
                       size_t) = nullptr;
    void (*m_fixedSqr)(uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *, size_t) = nullptr;
    // Straight-line MULX forms for their limb counts, else null.
    void (*m_mulxMul)(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t) = nullptr;
    void (*m_mulxSqr)(uint64_t *, const uint64_t *, const uint64_t *, uint64_t) = nullptr;
    uint64_t m_n0 = 0;  // -m^-1 mod 2^64
    MontLimbs m_mod;
    MontLimbs m_rr;  // R^2 mod m
    MontLimbs m_one;  // R mod m
};

// out[an + bn] = a * b (schoolbook; timing depends only on the lengths).
void montMulPlain(const uint64_t *a, size_t an, const uint64_t *b, size_t bn, uint64_t *out);
// a[an] += b[bn] (bn <= an); returns the carry out of the top limb.
uint64_t montAddPlain(uint64_t *a, size_t an, const uint64_t *b, size_t bn);
// -1, 0 or 1 comparing two n-limb values (variable time).
int montCompare(const uint64_t *a, const uint64_t *b, size_t n);
