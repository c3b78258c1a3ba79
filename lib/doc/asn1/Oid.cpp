// OID arcs and the hash-algorithm OID texts.
#include "doc/asn1/Oid.h"

#include <cstdio>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

void Oid::setFromArray(const uint32_t *arcs, int n)
{
    if (!arcs || n < 1 || n > kMaxArcs)
        return;
    for (int i = 0; i < n; i++)
        m_arcs[i] = arcs[i];
    m_numArcs = n;
}

void Oid::toDottedString(orvane::StringBuffer &out) const
{
    for (int i = 0; i < m_numArcs; i++) {
        char num[16];
        std::snprintf(num, sizeof num, i ? ".%u" : "%u", (unsigned)m_arcs[i]);
        out.append(num);
    }
}

bool hashAlgToOid(int hashAlg, orvane::StringBuffer &out) { return hashAlgorithmOidText(hashAlg, out); }

// ---- OBJECT IDENTIFIER content ----

namespace {

// Decimal digits of one arc of text at most: enough for kOidMaxSubidBytes, and a bound on the
// quadratic conversion below before the byte count is known.
constexpr size_t kMaxArcDigits = 600;
constexpr uint32_t kDecimalLimb = 1000000000;  // 10^9: nine decimal digits a limb

// Unsigned numbers as little-endian limbs; base 10^9 on the way to text, 2^32 on the way to bytes.
using Limbs = std::vector<uint32_t>;

// v = v * factor + add, in limbs of the given base.
void mulAdd(Limbs &v, uint64_t factor, uint64_t add, uint64_t limbBase)
{
    uint64_t carry = add;
    for (uint32_t &l : v) {
        const uint64_t x = (uint64_t)l * factor + carry;
        l = (uint32_t)(x % limbBase);
        carry = x / limbBase;
    }
    if (carry)
        v.push_back((uint32_t)carry);
}

constexpr uint64_t kBinaryLimb = 0x100000000ull;

// One subidentifier's groups (high bit set on all but the last) as base-10^9 limbs.
Limbs subidDecimal(const unsigned char *p, size_t k)
{
    Limbs v(1, 0);
    for (size_t i = 0; i < k; ++i)
        mulAdd(v, 128, p[i] & 0x7F, kDecimalLimb);
    return v;
}

bool lessThan(const Limbs &v, uint32_t small)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i])
            return false;
    return v[0] < small;
}

// v - small for v >= small, both in base 10^9 (small below 10^9).
void subtract(Limbs &v, uint32_t small)
{
    uint64_t borrow = small;
    for (uint32_t &l : v) {
        if (l >= borrow) {
            l -= (uint32_t)borrow;
            return;
        }
        l = (uint32_t)(l + kDecimalLimb - borrow);
        borrow = 1;
    }
}

void appendDecimal(orvane::StringBuffer &out, const Limbs &v)
{
    size_t top = v.size();
    while (top > 1 && v[top - 1] == 0)
        --top;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", (unsigned)v[top - 1]);
    out.append(buf);
    for (size_t i = top - 1; i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%09u", (unsigned)v[i]);
        out.append(buf);
    }
}

// Appends v (base 2^32) in base 128, high groups first with the continuation bit; false when that
// takes more than kOidMaxSubidBytes.
bool appendSubid(DataBuffer &out, const Limbs &v)
{
    size_t bits = 0;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i]) {
            bits = 32 * i;
            for (uint32_t x = v[i]; x; x >>= 1)
                ++bits;
            break;
        }
    const size_t groups = bits ? (bits + 6) / 7 : 1;
    if (groups > kOidMaxSubidBytes)
        return false;
    for (size_t g = groups; g-- > 0;) {
        unsigned char byte = 0;
        for (size_t b = 7; b-- > 0;) {
            const size_t bit = 7 * g + b;
            if (bit / 32 < v.size() && (v[bit / 32] >> (bit % 32)) & 1)
                byte |= (unsigned char)(1u << b);
        }
        if (!out.appendByte(g ? (unsigned char)(byte | 0x80) : byte))
            return false;
    }
    return true;
}

// Reads the decimal digits at s into v (base 2^32); false when there are none or too many.
bool readArc(const char *&s, Limbs &v)
{
    v.assign(1, 0);
    size_t digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (++digits > kMaxArcDigits)
            return false;
        mulAdd(v, 10, (uint64_t)(*s - '0'), kBinaryLimb);
    }
    return digits != 0;
}

void skipBlanks(const char *&s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
}

}  // namespace

OidContentStatus checkOidContent(const unsigned char *p, size_t n)
{
    if (!p || n == 0)
        return OidContentStatus::Empty;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i == start && p[i] == 0x80)
            return OidContentStatus::NotMinimal;
        if (i + 1 - start > kOidMaxSubidBytes)
            return OidContentStatus::TooLong;
        if (!(p[i] & 0x80))
            start = i + 1;
    }
    return start == n ? OidContentStatus::Ok : OidContentStatus::Unterminated;
}

bool oidContentToText(const unsigned char *p, size_t n, bool relative, orvane::StringBuffer &out)
{
    if (checkOidContent(p, n) != OidContentStatus::Ok)
        return false;
    orvane::StringBuffer text;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] & 0x80)
            continue;
        Limbs v = subidDecimal(p + start, i + 1 - start);
        if (start)
            text.appendChar('.');
        if (start == 0 && !relative) {
            // The first subidentifier: 40 * first arc + second arc, the first arc at most 2.
            const uint32_t first = lessThan(v, 40) ? 0 : lessThan(v, 80) ? 1 : 2;
            subtract(v, 40 * first);
            text.appendUint(first);
            text.appendChar('.');
        }
        appendDecimal(text, v);
        start = i + 1;
    }
    return out.appendSb(text);
}

bool oidContentToArcs(const unsigned char *p, size_t n, bool relative, std::vector<uint32_t> &arcs)
{
    arcs.clear();
    if (checkOidContent(p, n) != OidContentStatus::Ok)
        return false;
    uint64_t v = 0;
    bool first = !relative;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 7) | (p[i] & 0x7F);
        // A first subidentifier holds up to 2^32 - 1 + 80.
        if (v > 0xFFFFFFFFull + 80) {
            arcs.clear();
            return false;
        }
        if (p[i] & 0x80)
            continue;
        if (first) {
            const uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
            arcs.push_back((uint32_t)a);
            v -= 40 * a;
            first = false;
        }
        if (v > 0xFFFFFFFFull) {
            arcs.clear();
            return false;
        }
        arcs.push_back((uint32_t)v);
        v = 0;
    }
    return true;
}

bool oidTextToContent(const char *text, bool relative, DataBuffer &out)
{
    if (!text)
        return false;
    const char *s = text;
    Limbs v;
    skipBlanks(s);
    if (!relative) {
        Limbs first;
        if (!readArc(s, first) || !lessThan(first, 3))
            return false;
        if (*s != '.')
            return false;
        ++s;
        if (!readArc(s, v) || (first[0] < 2 && !lessThan(v, 40)))
            return false;
        Limbs sum = v;
        mulAdd(sum, 1, 40ull * first[0], kBinaryLimb);
        if (!appendSubid(out, sum))
            return false;
    } else {
        if (!readArc(s, v) || !appendSubid(out, v))
            return false;
    }
    for (;;) {
        skipBlanks(s);
        if (*s == 0)
            return true;
        if (*s != '.')
            return false;
        ++s;
        if (!readArc(s, v) || !appendSubid(out, v))
            return false;
    }
}
