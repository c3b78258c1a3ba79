// ECDSA and ECDH over _ovEccKey. Nonces and scalars stay in secure buffers and are wiped;
// verification and key agreement refuse a peer point that is not on the key's curve.
#include "pk/Ecdsa.h"

#include <cstring>

#include "crypto/random/PrngFortuna.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "pk/DsaSigCodec.h"
#include "pk/EcFast.h"
#include "pk/EccCurveNumbers.h"
#include "pk/EccKey.h"
#include "pk/Secp256k1.h"
#include "pk/mp_int.h"

namespace {

// Hashes are cut to the curve size, by whole bytes, below this curve size.
constexpr uint32_t kHashCutBelowSize = 64;
constexpr uint32_t kSecp256k1HashLen = 32;
// Raw r||s sizes and their halves.
constexpr uint32_t kRawSigSizes[] = {48, 64, 96, 128, 132};
constexpr uint32_t kMaxHexLoggedSig = 600;

struct SecureDb : DataBuffer {
    SecureDb() { m_secure = 1; }
};

// Fixed-size scratch for secret bytes (scalars, coordinates, drawn values), wiped on scope exit.
template <size_t kBytes>
struct WipedBytes {
    unsigned char b[kBytes];
    WipedBytes() { std::memset(b, 0, sizeof b); }
    ~WipedBytes() { secureWipe(b, sizeof b); }
};
using Scratch = WipedBytes<kEccMaxCoordinateBytes>;

uint32_t hashCount(uint32_t hashLen, uint32_t byteSize)
{
    return (hashLen > byteSize && byteSize < kHashCutBelowSize) ? byteSize : hashLen;
}

bool isK1(const _ovEccKey &key) { return key.getCurve().curveName.equals("secp256k1"); }

bool toFixed(const mp_int &v, uint32_t size, unsigned char *out)
{
    const uint32_t n = v.unsignedByteCount();
    if (n > size || v.isNegative())
        return false;
    std::memset(out, 0, size);
    v.toUnsignedByteArray(out + size - n);
    return true;
}

// The single-byte-length layout check: SEQUENCE { INTEGER, INTEGER } whose lengths add up.
bool looksLikeShortDer(const unsigned char *b, uint32_t n)
{
    if (n < 6 || b[0] != kDerSequence || n != (uint32_t)b[1] + 2 || b[2] != kDerInteger)
        return false;
    const uint32_t c = b[3];
    return (uint64_t)c + 6 <= n && b[c + 4] == kDerInteger && n == c + 6 + b[c + 5];
}

// ---- curve values for the mp_int and verification steps ----

using CurveNumbers = EccCurveNumbers;

// The numbers verification and key agreement use (the Part's messages when they do not parse).
const CurveNumbers *decodeCurve(const _ovEccCurve &c, CurveNumbers &scratch, LogBase &log)
{
    return eccCurveNumbers(c, scratch, log);
}

// y^2 = x^3 + a·x + b with x, y below p (a = -3 when the curve has no explicit a).
bool mpPointOnCurve(const _ovEccCurve &c, const CurveNumbers &cn, const _ovEccPoint &P)
{
    if (P.x.isNegative() || P.y.isNegative() || P.x.compare(cn.p) != mpLess || P.y.compare(cn.p) != mpLess)
        return false;
    mp_int b, lhs, rhs, t;
    if (!b.loadRadixString(c.bHex.getString(), 16))
        return false;
    if (P.y.mulMod(P.y, cn.p, lhs) != mpOk || P.x.mulMod(P.x, cn.p, t) != mpOk || t.mulMod(P.x, cn.p, rhs) != mpOk)
        return false;
    if (cn.hasA) {
        if (cn.a.mulMod(P.x, cn.p, t) != mpOk)
            return false;
    } else {
        if (P.x.mulDigit(3, t) != mpOk || t.mod(cn.p, t) != mpOk || cn.p.sub(t, t) != mpOk)
            return false;
    }
    if (rhs.add(t, rhs) != mpOk || rhs.add(b, rhs) != mpOk || rhs.mod(cn.p, rhs) != mpOk)
        return false;
    return lhs.compare(rhs) == mpEqual;
}

bool pointOnCurve(const _ovEccKey &key, const CurveNumbers &cn)
{
    const _ovEccCurve &c = key.getCurve();
    const _ovEccPoint &P = key.getPublicPoint();
    if (ecFastPathAvailable()) {
        Scratch x, y;
        return toFixed(P.x, c.byteSize, x.b) && toFixed(P.y, c.byteSize, y.b) && ecFastOnCurve(c.id(), x.b, y.b);
    }
    return mpPointOnCurve(c, cn, P);
}

// k as byteSize bytes; a stored k wider than the curve is reduced mod n first.
bool scalarBytes(const _ovEccKey &key, const mp_int &n, unsigned char *out)
{
    if (eccPrivateScalarBytes(key, out))
        return true;
    mp_int k;
    const bool ok = key.scalar().mod(n, k) == mpOk && toFixed(k, key.getCurve().byteSize, out);
    k.zero();
    return ok;
}

bool emitSig(const mp_int &r, const mp_int &s, uint32_t size, bool asn, DataBuffer &out, LogBase &log)
{
    if (asn) {
        if (!dsaSigToDer(r, s, out)) {
            log.logError("Failed to encode final ASN.1");
            return false;
        }
        if (log.m_verbose)
            log.logDataInt("eccAsnSigLen", (int32_t)out.getSize());
        return true;
    }
    Scratch rb, sb;
    return toFixed(r, size, rb.b) && toFixed(s, size, sb.b) && out.append(rb.b, size) && out.append(sb.b, size);
}

bool topBitSet(const mp_int &v)
{
    const int bits = v.bitCount();
    return bits > 0 && bits % 8 == 0;
}

// The fixed-limb verdict as the answer of a check; a sum at infinity is logged as such.
VerifyResult fastVerdict(EcVerdict v, LogBase &log)
{
    switch (v) {
    case EcVerdict::Valid: return VerifyResult::Valid;
    case EcVerdict::Invalid: return VerifyResult::Invalid;
    case EcVerdict::Infinity: log.logDataInt("EccVerifyError", 11); return VerifyResult::Invalid;
    case EcVerdict::OffCurve: log.logError("ECC public key is not a point of its curve."); return VerifyResult::Error;
    case EcVerdict::Unusable: return VerifyResult::Error;
    }
    return VerifyResult::Error;
}

// The same test on size big-endian bytes: the first non-zero byte has its top bit set.
bool topBitSet(const unsigned char *b, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        if (b[i])
            return (b[i] & 0x80) != 0;
    return false;
}

bool allZero(const unsigned char *b, uint32_t size)
{
    unsigned char acc = 0;
    for (uint32_t i = 0; i < size; ++i)
        acc |= b[i];
    return acc == 0;
}

// The signing rounds on the fixed-limb arithmetic: the nonce drawn as key generation draws
// it, r tested before s is computed (a discarded r costs no inversion). The discard rule and
// the round limit are those of the mp_int rounds. r and s are tested in the clear: a signature
// publishes them, and a discarded pair belongs to a nonce never used again. Each round takes,
// beside its nonce, one blinding value for the inversion behind r and one for the inversion of
// the nonce. Where n's top byte has its top bit set about three rounds in four are discarded,
// so one request to the generator draws the values of several rounds; all are wiped on return.
bool signFixed(const _ovEccCurve &c, const mp_int &n, const mp_int &eRed, const unsigned char *d, _ovPrng &rng,
               bool asn, DataBuffer &out, LogBase &log)
{
    const uint32_t size = c.byteSize;
    const EccCurveId id = c.id();
    Scratch eb, rb, sb;
    if (!toFixed(eRed, size, eb.b))
        return false;
    enum : uint32_t { kNonce, kBlindR, kBlindK, kPerRound };
    WipedBytes<kEccMaxDrawnScalars * kEccMaxCoordinateBytes> drawn;
    const uint32_t perRequest = n.bitCount() == (int)(8 * size) ? kEccMaxDrawnScalars / kPerRound : 1;
    uint32_t next = perRequest;  // the round within the current request
    const auto part = [&](uint32_t i) { return drawn.b + ((size_t)next * kPerRound + i) * size; };
    LogNull quiet;
    for (int round = 0; round < kEcdsaMaxNonceRounds; ++round) {
        if (++next >= perRequest) {
            next = 0;
            if (!eccDrawScalars(n, size, perRequest * kPerRound, rng, drawn.b, quiet)) {
                log.logData("curveName", c.curveName.getString());
                log.logError("Failed to generate point on curve.");
                return false;
            }
        }
        if (!ecFastSignR(id, part(kNonce), part(kBlindR), rb.b) || allZero(rb.b, size) || topBitSet(rb.b, size))
            continue;
        if (!ecFastSignScalar(id, part(kNonce), part(kBlindK), eb.b, rb.b, d, sb.b) || topBitSet(sb.b, size))
            continue;  // s = 0, or discarded
        if (!asn)
            return out.append(rb.b, size) && out.append(sb.b, size);
        mp_int r, s;
        return r.loadUnsignedBytes(rb.b, size) && s.loadUnsignedBytes(sb.b, size) &&
               emitSig(r, s, size, true, out, log);
    }
    log.logError("Too many ECDSA nonce rounds.");
    return false;
}

}  // namespace

bool unpackDsaSig(const unsigned char *sig, uint32_t n, bool split, mp_int &r, mp_int &s, LogBase &log, uint32_t rLen)
{
    LogContextExitor ctx(log, "unpackDsaSig");
    r.zero();
    s.zero();
    if (!sig)
        return false;
    const bool strictDer = n >= 6 && sig[0] == kDerSequence && dsaSigFromDer({sig, n}, r, s);
    const bool isAsn = strictDer || looksLikeShortDer(sig, n);
    if (log.m_verbose) {
        log.logDataInt("siglen", (int32_t)n);
        log.logDataBool("isAsnSig", isAsn);
        if (n <= kMaxHexLoggedSig)
            log.logHex("sig", sig, n);
    }
    if (isAsn) {
        if (!strictDer) {
            log.logError("Failed to ASN.1 decode DSA signature");
            r.zero();
            s.zero();
        }
        return strictDer;
    }
    uint32_t half = 0;
    if (split && rLen != 0 && rLen < n) {
        return r.loadUnsignedBytes(sig, rLen) && s.loadUnsignedBytes(sig + rLen, n - rLen);
    }
    for (uint32_t size : kRawSigSizes)
        if (n == size)
            half = size / 2;
    if (!half) {
        log.logError("Unexpected size for R,S signature.");
        log.logHex("sig", sig, n);
        return false;
    }
    return r.loadUnsignedBytes(sig, half) && s.loadUnsignedBytes(sig + half, half);
}

bool eccWrapSigAsn_forTls(const DataBuffer &raw, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "eccWrapSigAsn_forTls");
    mp_int r, s;
    if (!unpackDsaSig(raw.getData(), raw.getSize(), true, r, s, log, 0))
        return false;
    if (!dsaSigToDer(r, s, out)) {
        log.logError("Failed to encode final ASN.1");
        return false;
    }
    if (log.m_verbose)
        log.logDataInt("eccAsnSigLen", (int32_t)out.getSize());
    return true;
}

bool eccSignHash(const _ovEccKey &key, const unsigned char *hash, uint32_t hashLen, _ovPrng &rng, bool asn,
                 DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "eccSignHash");
    out.clear();
    if (log.m_verbose) {
        log.logDataBool("bAsn", asn);
        log.logDataInt("inlen", (int32_t)hashLen);
    }
    const _ovEccCurve &c = key.getCurve();
    const uint32_t L = hashCount(hashLen, c.byteSize);
    if (isK1(key))
        return eccSignHashK(key, hash, L, rng, asn, out, log);
    if (!key.isPrivate()) {
        log.logError("Must be a private key.");
        return false;
    }
    mp_int parsedN, e;
    const CurveNumbers *named = eccNamedCurveNumbers(c);
    if (!named && !parsedN.loadRadixString(c.orderHex.getString(), 16)) {
        log.logError("Failed to get p");
        return false;
    }
    const mp_int &n = named ? named->n : parsedN;
    if (!hash || L == 0 || !e.loadUnsignedBytes(hash, L)) {
        log.logError("Failed to get e");
        return false;
    }
    const uint32_t size = c.byteSize;
    mp_int eRed, r, s;
    if (e.mod(n, eRed) != mpOk) {
        log.logError("Failed to get e");
        return false;
    }
    Scratch d;
    if (!scalarBytes(key, n, d.b)) {
        log.logError("Must be a private key.");
        return false;
    }
    if (ecFastPathAvailable())
        return signFixed(c, n, eRed, d.b, rng, asn, out, log);
    for (int round = 0; round < kEcdsaMaxNonceRounds; ++round) {
        _ovEccKey eph;
        LogNull quiet;
        if (!generateNewKey_ecc(eph, c.curveName.getString(), rng, quiet)) {
            log.logData("curveName", c.curveName.getString());
            log.logError("Failed to generate point on curve.");
            return false;
        }
        if (eph.getPublicPoint().x.mod(n, r) != mpOk)
            return false;
        if (r.isZero() || topBitSet(r))
            continue;
        mp_int kinv, dr, t, dm;
        if (eph.scalar().invMod(n, kinv) != mpOk) {
            log.logError("ecc calc error 1");
            return false;
        }
        if (!dm.loadUnsignedBytes(d.b, size) || dm.mulMod(r, n, dr) != mpOk) {
            log.logError("ecc calc error 2");
            return false;
        }
        if (e.add(dr, t) != mpOk) {
            log.logError("ecc calc error 3");
            return false;
        }
        if (t.mod(n, t) != mpOk) {
            log.logError("ecc calc error 4");
            return false;
        }
        if (t.mulMod(kinv, n, s) != mpOk) {
            log.logError("ecc calc error 5");
            return false;
        }
        kinv.zero();
        dm.zero();
        dr.zero();
        t.zero();
        if (s.isZero() || topBitSet(s))
            continue;
        return emitSig(r, s, size, asn, out, log);
    }
    log.logError("Too many ECDSA nonce rounds.");
    return false;
}

bool eccSignHashK(const _ovEccKey &key, const unsigned char *hash, uint32_t hashLen, _ovPrng &rng, bool asn,
                  DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "eccSignHashK");
    out.clear();
    if (!hash)
        return false;
    if (hashLen != kSecp256k1HashLen) {
        log.logError("secp256k1 must use SHA256");
        return false;
    }
    if (!key.isPrivate()) {
        log.logError("Must be a private key.");
        return false;
    }
    Word256 d;
    if (!mpIntToWord256(key.scalar(), d))
        return false;
    word256::cmovSub(d, secp256k1Order, word256::lessThan(d, secp256k1Order) ? 0u : 1u);
    Scratch db;
    word256ToBytes(d, db.b);
    mp_int n;
    n.loadRadixString(key.getCurve().orderHex.getString(), 16);
    Word256 r, s;
    bool signedOk = false;
    for (int round = 0; round < kSecp256k1MaxNonceRounds && !signedOk; ++round) {
        SecureDb nonce;
        if (!rng.genRandom(32, nonce, log) || nonce.getSize() != 32) {
            log.logError("Failed to generate random nonce.");
            secureWipe(&d, sizeof d);
            return false;
        }
        Word256 k;
        bytesToWord256(nonce.getData(), k);
        if (!ecFastPathAvailable()) {
            signedOk = secp256k1SignCore(d, hash, k, r, s);
        } else if (!(k.limb[0] | k.limb[1] | k.limb[2] | k.limb[3] | k.limb[4] | k.limb[5] | k.limb[6] | k.limb[7]) ||
                   !word256::lessThan(k, secp256k1Order)) {
            signedOk = false;
        } else {
            Scratch x, y, eb, rb, sb;
            mp_int rm, em;
            if (ecFastBaseMult(EccCurveId::Secp256k1, nonce.getData(), x.b, y.b) && rm.loadUnsignedBytes(x.b, 32) &&
                rm.mod(n, rm) == mpOk && !rm.isZero() && em.loadUnsignedBytes(hash, 32) && em.mod(n, em) == mpOk &&
                toFixed(rm, 32, rb.b) && toFixed(em, 32, eb.b) &&
                ecFastSignScalar(EccCurveId::Secp256k1, nonce.getData(), nullptr, eb.b, rb.b, db.b, sb.b)) {
                bytesToWord256(rb.b, r);
                bytesToWord256(sb.b, s);
                Word256 neg;
                Word256 nn = secp256k1Order;
                word256::cmovSub(nn, s, 1);  // n - s
                neg = nn;
                if (word256::lessThan(neg, s))
                    s = neg;  // low s; s is public once emitted
                signedOk = true;
            }
        }
        secureWipe(&k, sizeof k);
    }
    secureWipe(&d, sizeof d);
    if (!signedOk)
        return false;
    unsigned char rb[32], sb[32];
    word256ToBytes(r, rb);
    word256ToBytes(s, sb);
    if (!asn)
        return out.append(rb, 32) && out.append(sb, 32);
    mp_int rm, sm;
    rm.loadUnsignedBytes(rb, 32);
    sm.loadUnsignedBytes(sb, 32);
    return emitSig(rm, sm, 32, true, out, log);
}

namespace {

// (r, s) against the key on any curve but secp256k1; L is the hash length already cut.
VerifyResult verifyRsGeneric(const _ovEccKey &key, const mp_int &r, const mp_int &s, const unsigned char *hash,
                             uint32_t L, LogBase &log)
{
    const _ovEccCurve &c = key.getCurve();
    CurveNumbers scratch;
    const CurveNumbers *numbers = c.byteSize == 0 ? nullptr : decodeCurve(c, scratch, log);
    if (!numbers)
        return VerifyResult::Error;
    const CurveNumbers &cn = *numbers;
    if (r.isZero() || s.isZero() || r.isNegative() || s.isNegative() || r.compare(cn.n) != mpLess ||
        s.compare(cn.n) != mpLess) {
        log.logDataInt("EccVerifyError", 1);
        return VerifyResult::Invalid;
    }
    if (!pointOnCurve(key, cn)) {
        log.logError("ECC public key is not a point of its curve.");
        return VerifyResult::Error;
    }
    mp_int e, w, u1, u2, v;
    if (!e.loadUnsignedBytes(hash, L)) {
        log.logDataInt("EccVerifyError", 2);
        return VerifyResult::Error;
    }
    const uint32_t size = c.byteSize;
    if (ecFastPathAvailable()) {
        Scratch eb, rb, sb, qx, qy;
        if (e.mod(cn.n, e) != mpOk || !toFixed(e, size, eb.b) || !toFixed(r, size, rb.b) || !toFixed(s, size, sb.b) ||
            !toFixed(key.getPublicPoint().x, size, qx.b) || !toFixed(key.getPublicPoint().y, size, qy.b))
            return VerifyResult::Error;
        return fastVerdict(ecFastVerify(c.id(), eb.b, rb.b, sb.b, qx.b, qy.b), log);
    }
    if (s.invMod(cn.n, w) != mpOk) {
        log.logDataInt("EccVerifyError", 3);
        return VerifyResult::Error;
    }
    if (e.mulMod(w, cn.n, u1) != mpOk) {
        log.logDataInt("EccVerifyError", 4);
        return VerifyResult::Error;
    }
    if (r.mulMod(w, cn.n, u2) != mpOk) {
        log.logDataInt("EccVerifyError", 5);
        return VerifyResult::Error;
    }
    {
        _ovEccPoint G, R;
        if (!G.x.loadRadixString(c.gxHex.getString(), 16)) {
            log.logDataInt("EccVerifyError", 6);
            return VerifyResult::Error;
        }
        if (!G.y.loadRadixString(c.gyHex.getString(), 16)) {
            log.logDataInt("EccVerifyError", 7);
            return VerifyResult::Error;
        }
        G.z.setDigit(1);
        _ovEccPoint Q;
        Q.copyFrom(key.getPublicPoint());
        Q.z.setDigit(1);
        if (!mulAddTwoPoints(G, u1, Q, u2, R, cn.hasA ? &cn.a : nullptr, cn.p)) {
            log.logDataInt("EccVerifyError", 11);
            return VerifyResult::Invalid;
        }
        if (R.x.mod(cn.n, v) != mpOk) {
            log.logDataInt("EccVerifyError", 12);
            return VerifyResult::Error;
        }
    }
    return v.compare(r) == mpEqual ? VerifyResult::Valid : VerifyResult::Invalid;
}

// (r, s) against a secp256k1 key; the hash is 32 bytes.
VerifyResult verifyRsK1(const _ovEccKey &key, const mp_int &rm, const mp_int &sm, const unsigned char *hash,
                        LogBase &log)
{
    Word256 r, s;
    Secp256k1Point P;
    if (rm.isNegative() || sm.isNegative() || !mpIntToWord256(rm, r) || !mpIntToWord256(sm, s))
        return VerifyResult::Invalid;
    if (!mpIntToWord256(key.getPublicPoint().x, P.x) || !mpIntToWord256(key.getPublicPoint().y, P.y))
        return VerifyResult::Error;
    // A coordinate at or above p is not a canonical point encoding: refused, not reduced.
    if (!word256::lessThan(P.x, secp256k1Prime) || !word256::lessThan(P.y, secp256k1Prime)) {
        log.logError("ECC public key is not a point of its curve.");
        return VerifyResult::Error;
    }
    P.z = secp256k1FieldOne;
    bool valid;
    if (!ecFastPathAvailable()) {
        if (!secp256k1IsOnCurve(P)) {
            log.logError("ECC public key is not a point of its curve.");
            return VerifyResult::Error;
        }
        valid = secp256k1VerifyCore(P, hash, r, s);
    } else {
        Scratch qx, qy;
        word256ToBytes(P.x, qx.b);
        word256ToBytes(P.y, qy.b);
        if (!ecFastOnCurve(EccCurveId::Secp256k1, qx.b, qy.b)) {
            log.logError("ECC public key is not a point of its curve.");
            return VerifyResult::Error;
        }
        mp_int n, e;
        Scratch eb, rb, sb;
        if (!n.loadRadixString(key.getCurve().orderHex.getString(), 16) || !e.loadUnsignedBytes(hash, 32) ||
            e.mod(n, e) != mpOk || !toFixed(e, 32, eb.b))
            return VerifyResult::Error;
        word256ToBytes(r, rb.b);
        word256ToBytes(s, sb.b);
        // r and s over 32 bytes were refused above; at or above n the core answers Invalid.
        const EcVerdict verdict = ecFastVerify(EccCurveId::Secp256k1, eb.b, rb.b, sb.b, qx.b, qy.b);
        if (verdict == EcVerdict::OffCurve || verdict == EcVerdict::Unusable)
            return VerifyResult::Error;
        valid = verdict == EcVerdict::Valid;
    }
    log.logDataBool("sigValid", valid);
    return valid ? VerifyResult::Valid : VerifyResult::Invalid;
}

}  // namespace

VerifyResult eccVerifyHash(const _ovEccKey &key, const unsigned char *sig, uint32_t sigLen, bool split,
                           const unsigned char *hash, uint32_t hashLen, LogBase &log, uint32_t rLen)
{
    LogContextExitor ctx(log, "eccVerifyHash");
    const uint32_t L = hashCount(hashLen, key.getCurve().byteSize);
    if (isK1(key))
        return eccVerifyHashK(key, sig, sigLen, split, hash, L, log, rLen);
    if (!sig || sigLen == 0 || !hash || L == 0) {
        log.logError("null inputs.");
        return VerifyResult::Error;
    }
    mp_int r, s;
    if (!unpackDsaSig(sig, sigLen, split, r, s, log, rLen)) {
        log.logError("Failed to unpack ASN.1 DSA/ECDSA signature.");
        return VerifyResult::Invalid;
    }
    return verifyRsGeneric(key, r, s, hash, L, log);
}

VerifyResult eccVerifyHashK(const _ovEccKey &key, const unsigned char *sig, uint32_t sigLen, bool split,
                            const unsigned char *hash, uint32_t hashLen, LogBase &log, uint32_t rLen)
{
    LogContextExitor ctx(log, "eccVerifyHashK");
    if (!sig || !hash || sigLen == 0 || hashLen == 0) {
        log.logError("null inputs.");
        return VerifyResult::Error;
    }
    if (hashLen != kSecp256k1HashLen) {
        log.logError("hash length must be 32");
        return VerifyResult::Error;
    }
    mp_int rm, sm;
    if (!unpackDsaSig(sig, sigLen, split, rm, sm, log, rLen)) {
        log.logError("Failed to unpack ASN.1 DSA/ECC signature.");
        return VerifyResult::Invalid;
    }
    return verifyRsK1(key, rm, sm, hash, log);
}

VerifyResult eccVerifyRS(const _ovEccKey &key, const mp_int &r, const mp_int &s, const unsigned char *hash,
                         uint32_t hashLen, LogBase &log)
{
    LogContextExitor ctx(log, "eccVerifyRS");
    const uint32_t L = hashCount(hashLen, key.getCurve().byteSize);
    if (!hash || L == 0) {
        log.logError("null inputs.");
        return VerifyResult::Error;
    }
    if (!isK1(key))
        return verifyRsGeneric(key, r, s, hash, L, log);
    if (L != kSecp256k1HashLen) {
        log.logError("hash length must be 32");
        return VerifyResult::Error;
    }
    return verifyRsK1(key, r, s, hash, log);
}

bool eccPublicPointOnCurve(const _ovEccKey &key, LogBase &log)
{
    if (isK1(key)) {  // a = 0: the generic check below assumes a = -3 for curves without an explicit a
        Secp256k1Point P;
        if (!mpIntToWord256(key.getPublicPoint().x, P.x) || !mpIntToWord256(key.getPublicPoint().y, P.y) ||
            !word256::lessThan(P.x, secp256k1Prime) || !word256::lessThan(P.y, secp256k1Prime))
            return false;
        P.z = secp256k1FieldOne;
        return secp256k1IsOnCurve(P);
    }
    const _ovEccCurve &c = key.getCurve();
    CurveNumbers scratch;
    const CurveNumbers *cn = c.byteSize == 0 ? nullptr : decodeCurve(c, scratch, log);
    return cn && pointOnCurve(key, *cn);
}

bool sharedSecret(const _ovEccKey &own, const _ovEccKey &peer, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "sharedSecret");
    out.clear();
    if (!own.isPrivate()) {
        log.logError("Must be a private key.");
        return false;
    }
    const _ovEccCurve &c = own.getCurve();
    if (c.byteSize == 0 || !c.curveName.equalsSb(peer.getCurve().curveName)) {
        log.logError("ECC curves are different");
        log.logData("privKeyCurve", c.curveName.getString());
        log.logData("pubKeyCurve", peer.getCurve().curveName.getString());
        return false;
    }
    CurveNumbers scratch;
    const CurveNumbers *numbers = decodeCurve(c, scratch, log);
    if (!numbers) {
        log.logData("curvePrime", c.primeHex.getString());
        return false;
    }
    const CurveNumbers &cn = *numbers;
    const uint32_t size = c.byteSize;
    const _ovEccPoint &Q = peer.getPublicPoint();
    Scratch k, qx, qy, x, y;
    const bool coordsFit = toFixed(Q.x, size, qx.b) && toFixed(Q.y, size, qy.b);
    if (!scalarBytes(own, cn.n, k.b)) {
        log.logError("Must be a private key.");
        return false;
    }
    bool ok;
    if (ecFastPathAvailable()) {
        if (!coordsFit || !ecFastOnCurve(c.id(), qx.b, qy.b)) {
            log.logError("ECC peer point is not a point of the curve.");
            return false;
        }
        ok = ecFastPointMult(c.id(), k.b, qx.b, qy.b, x.b, y.b);
    } else if (isK1(own)) {
        Secp256k1Point P;
        Word256 kw;
        if (!coordsFit || !bytesToWord256(qx.b, P.x) || !bytesToWord256(qy.b, P.y) ||
            !word256::lessThan(P.x, secp256k1Prime) || !word256::lessThan(P.y, secp256k1Prime)) {
            log.logError("ECC peer point is not a point of the curve.");
            return false;
        }
        P.z = secp256k1FieldOne;
        if (!secp256k1IsOnCurve(P)) {
            log.logError("ECC peer point is not a point of the curve.");
            return false;
        }
        bytesToWord256(k.b, kw);
        secp256k1ScalarMult(P, kw);
        secureWipe(&kw, sizeof kw);
        ok = !secp256k1IsInfinity(P);
        secp256k1ToAffine(P);
        word256ToBytes(P.x, x.b);
    } else {
        _ovEccPoint Pm;
        Pm.copyFrom(Q);
        Pm.z.setDigit(1);
        if (!mpPointOnCurve(c, cn, Pm)) {
            log.logError("ECC peer point is not a point of the curve.");
            return false;
        }
        _ovEccPoint R;
        mp_int km;
        ok = km.loadUnsignedBytes(k.b, size) &&
             pointMultiply(km, Pm, R, cn.hasA ? &cn.a : nullptr, cn.p, true, log, &cn.n) && toFixed(R.x, size, x.b);
        km.zero();
    }
    if (!ok) {
        log.logError("Point multiply failed.");
        return false;
    }
    out.m_secure = 1;
    return out.append(x.b, size);
}
