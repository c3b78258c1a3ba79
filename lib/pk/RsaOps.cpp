// RSA operations. The private operation: blind the input with r^e (r random, fresh per call),
// two constant-time exponentiations modulo p and q, Garner's recombination, unblind with r^-1.
#include "pk/RsaOps.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "pk/RsaKey.h"
#include "pk/RsaMontIfma.h"
#include "pk/RsaMontgomery.h"
#include "pk/RsaPadding.h"

// The engine's read access to a key's numbers (a friend of rsa_key).
struct RsaKeyNumbers {
    explicit RsaKeyNumbers(const rsa_key &k)
        : e(k.e), n(k.n), p(k.p), q(k.q), dP(k.dP), dQ(k.dQ), qInv(k.qInv), cache(k.opCache)
    {
    }
    const mp_int &e, &n, &p, &q, &dP, &dQ, &qInv;
    std::atomic<RsaOpCache *> &cache;
};

namespace {

struct SecureDb : DataBuffer {
    SecureDb() { m_secure = 1; }
};

uint32_t modulusByteLen(const rsa_key &key) { return key.modulusBytes(); }

constexpr const char *kCrtCheckFailed = "RSA private operation failed its check with the public exponent";

std::atomic<bool> g_blinding{true};
std::atomic<bool> g_portable{false};

// Fresh random r in [1, n) with its inverse modulo n (portable path).
bool portableBlinding(const mp_int &n, mp_int &r, mp_int &rInv, LogBase &log)
{
    const uint32_t k = n.unsignedByteCount();
    SecureDb bytes;
    for (int attempt = 0; attempt < 16; attempt++) {
        bytes.secureClear();
        if (!appendRandomBytes(k, bytes))
            break;
        if (!r.loadUnsignedBytes(bytes.getData(), k) || r.mod(n, r) != mpOk)
            return false;
        if (r.isZero())
            continue;
        if (r.invMod(n, rInv) == mpOk)
            return true;
    }
    log.logError("Failed to generate random bytes.");
    return false;
}

// m = c^d mod n by the CRT on the mp_int operations: blinded, with the constant-time
// exponentiation modulo p and q.
bool privateCrtPortable(const rsa_key &key, const mp_int &c, mp_int &m, LogBase &log)
{
    const RsaKeyNumbers num(key);
    mp_int cb, r, rInv, re, m1, m2, h, t;
    const bool blind = g_blinding.load(std::memory_order_relaxed);
    if (blind) {
        if (!portableBlinding(num.n, r, rInv, log))
            return false;
        if (r.expMod(num.e, num.n, re) != mpOk || c.mulMod(re, num.n, cb) != mpOk) {
            log.logError("Modular exponentiation (1) failed");
            return false;
        }
    } else if (c.mod(num.n, cb) != mpOk) {
        return false;
    }
    if (cb.mod(num.p, t) != mpOk || t.expModConstTime(num.dP, num.p, m1) != mpOk) {
        log.logError("Modular exponentiation (1) failed");
        return false;
    }
    if (cb.mod(num.q, t) != mpOk || t.expModConstTime(num.dQ, num.q, m2) != mpOk) {
        log.logError("Modular exponentiation (2) failed");
        return false;
    }
    if (m1.sub(m2, h) != mpOk) {
        log.logError("Modular exponentiation (3) failed");
        return false;
    }
    if (h.mulMod(num.qInv, num.p, h) != mpOk) {
        log.logError("Modular exponentiation (4) failed");
        return false;
    }
    if (h.mul(num.q, h) != mpOk) {
        log.logError("Modular exponentiation (5) failed");
        return false;
    }
    if (h.add(m2, m) != mpOk) {
        log.logError("Modular exponentiation (6) failed");
        return false;
    }
    mp_int check;
    if (m.expMod(num.e, num.n, check) != mpOk || check.compare(cb) != mpEqual) {
        log.logError(kCrtCheckFailed);
        return false;
    }
    if (blind && m.mulMod(rInv, num.n, m) != mpOk) {
        log.logError("Modular exponentiation (6) failed");
        return false;
    }
    return true;
}

// The exponentiation on mp_int values, into exactly k bytes.
bool exptmodPortable(const unsigned char *in, uint32_t inLen, int which, const rsa_key &key, SecureDb &fixed,
                     LogBase &log)
{
    const RsaKeyNumbers num(key);
    mp_int c, m;
    if (!c.loadUnsignedBytes(in, inLen))
        return false;
    if (num.n.compare(c) == mpLess)
        return false;
    if (which == kRsaPublic) {
        if (c.expMod(num.e, num.n, m) != mpOk) {
            log.logError("Modular exponentiation (A) failed");
            return false;
        }
    } else if (!privateCrtPortable(key, c, m, log)) {
        return false;
    }
    const uint32_t k = modulusByteLen(key);
    if (m.unsignedByteCount() > k) {
        log.logError("Modular exponentiation output size is invalid");
        return false;
    }
    SecureDb bytes;
    if (!m.toUnsignedBytes(bytes))
        return false;
    fixed.secureClear();
    return fixed.appendByteN(0, k - bytes.getSize()) && fixed.appendBuffer(bytes);
}

bool limbsOf(const mp_int &v, MontLimbs &out, size_t n)
{
    out.reset(n);
    return montLimbsFromMpInt(v, out.data(), n);
}

// A fresh blinding pair in Montgomery form modulo n: a = r^e R and aInv = r^-1 R, r random in
// [1, n). In that form a squaring renews the pair and one product applies it to a plain value.
bool makeBlindingPair(const RsaMontModulus &mn, const MontLimbs &e, uint64_t *a, uint64_t *aInv, LogBase &log)
{
    const size_t L = mn.limbs();
    const uint64_t *m = mn.modulus();
    const int topBits = 64 - __builtin_clzll(m[L - 1]);
    MontLimbs r(L), plain(L);
    for (int attempt = 0; attempt < 16; attempt++) {
        if (!fillRandomBytes((uint32_t)(L * 8), r.data())) {
            log.logError("Failed to generate random bytes.");
            return false;
        }
        // Below the modulus's top bit, so r < n.
        r[L - 1] &= topBits >= 2 ? (~0ULL >> (65 - topBits)) : 0;
        if (montLimbCount(r.data(), L) == 0)
            continue;
        if (!mn.inverse(r.data(), plain.data()))
            continue;
        mn.toMont(plain.data(), L, aInv);
        mn.powPublic(r.data(), L, e.data(), e.size(), plain.data());
        mn.toMont(plain.data(), L, a);
        return true;
    }
    log.logError("Failed to generate random bytes.");
    return false;
}

}  // namespace

// Per-key state of the operations: the Montgomery contexts of n, p and q, kept while the key's
// numbers stay the same, and the blinding pair (Montgomery form), renewed from fresh randomness
// every 32 uses and squared in between (r^e and r^-1 become r^2e and r^-2).
class RsaOpCache {
public:
    std::mutex lock;
    std::shared_ptr<const RsaMontModulus> n, p, q;
    // The radix-2^52 forms of the contexts above, each made from the context it names.
    std::shared_ptr<const RsaIfmaForm> ifmaN, ifmaP, ifmaQ;
    MontLimbs blindA, blindAInv, blindE;
    std::shared_ptr<const RsaMontModulus> blindModulus;
    unsigned blindUses = 0;
};

void rsaReleaseOpCache(RsaOpCache *cache) { delete cache; }

namespace {

constexpr unsigned kBlindingRenewal = 32;

RsaOpCache &opCacheOf(const rsa_key &key)
{
    std::atomic<RsaOpCache *> &slot = RsaKeyNumbers(key).cache;
    RsaOpCache *c = slot.load(std::memory_order_acquire);
    if (c)
        return *c;
    auto *fresh = new RsaOpCache();
    if (slot.compare_exchange_strong(c, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *c;
}

// The context for v, from the cache when it was made for the same value.
std::shared_ptr<const RsaMontModulus> cachedModulus(RsaOpCache &cache, std::shared_ptr<const RsaMontModulus> &slot,
                                                    const mp_int &v)
{
    const size_t L = ((size_t)v.bitCount() + 63) / 64;
    if (L == 0 || L > kMontMaxLimbs || v.isNegative())
        return nullptr;
    MontLimbs limbs(L);
    if (!montLimbsFromMpInt(v, limbs.data(), L))
        return nullptr;
    std::lock_guard<std::mutex> g(cache.lock);
    if (slot && slot->limbs() == L && std::memcmp(slot->modulus(), limbs.data(), L * sizeof(uint64_t)) == 0)
        return slot;
    auto fresh = std::make_shared<RsaMontModulus>();
    if (!fresh->init(limbs.data(), L))
        return nullptr;
    slot = fresh;
    return slot;
}

// The radix-2^52 form of mn, from the cache when it was made from the same context.
std::shared_ptr<const RsaIfmaForm> cachedIfmaForm(RsaOpCache &cache, std::shared_ptr<const RsaIfmaForm> &slot,
                                                  const std::shared_ptr<const RsaMontModulus> &mn)
{
    std::lock_guard<std::mutex> g(cache.lock);
    if (!slot || &rsaIfmaFormModulus(*slot) != mn.get())
        slot = rsaIfmaForm(mn);
    return slot;
}

// The key's current blinding pair for modulus mn and exponent e, in Montgomery form (copied out
// under the lock).
bool takeBlindingPair(RsaOpCache &cache, const std::shared_ptr<const RsaMontModulus> &mn, const MontLimbs &e,
                      uint64_t *a, uint64_t *aInv, LogBase &log)
{
    const size_t L = mn->limbs();
    std::lock_guard<std::mutex> g(cache.lock);
    const bool same = cache.blindModulus == mn && cache.blindE.size() == e.size() &&
                      std::memcmp(cache.blindE.data(), e.data(), e.size() * sizeof(uint64_t)) == 0 &&
                      cache.blindA.size() == L;
    if (!same || cache.blindUses >= kBlindingRenewal) {
        cache.blindA.reset(L);
        cache.blindAInv.reset(L);
        cache.blindE.reset(e.size());
        std::memcpy(cache.blindE.data(), e.data(), e.size() * sizeof(uint64_t));
        cache.blindModulus.reset();
        if (!makeBlindingPair(*mn, e, cache.blindA.data(), cache.blindAInv.data(), log))
            return false;
        cache.blindModulus = mn;
        cache.blindUses = 0;
    } else {
        mn->sqr(cache.blindA.data(), cache.blindA.data());
        mn->sqr(cache.blindAInv.data(), cache.blindAInv.data());
    }
    cache.blindUses++;
    std::memcpy(a, cache.blindA.data(), L * sizeof(uint64_t));
    std::memcpy(aInv, cache.blindAInv.data(), L * sizeof(uint64_t));
    return true;
}

// m = c^d mod n by the CRT with the key's p, q, dP, dQ and qInv; c < n.
bool privateCrt(const rsa_key &key, const std::shared_ptr<const RsaMontModulus> &mnPtr, const uint64_t *c,
                uint64_t *m, LogBase &log)
{
    const RsaKeyNumbers num(key);
    RsaOpCache &cache = opCacheOf(key);
    const auto mpPtr = cachedModulus(cache, cache.p, num.p);
    const auto mqPtr = cachedModulus(cache, cache.q, num.q);
    if (!mpPtr || !mqPtr) {
        log.logError("Modular exponentiation (1) failed");
        return false;
    }
    const RsaMontModulus &mn = *mnPtr, &mp = *mpPtr, &mq = *mqPtr;
    const size_t L = mn.limbs(), Lp = mp.limbs(), Lq = mq.limbs();
    if (Lp + Lq > L + 1) {
        log.logError("Modular exponentiation (5) failed");
        return false;
    }
    MontLimbs e, dp, dq, qinv, qLimbs, blinded(L), rInv(L);
    const size_t eLimbs = ((size_t)num.e.bitCount() + 63) / 64;
    if (!limbsOf(num.dP, dp, Lp) || !limbsOf(num.dQ, dq, Lq) || eLimbs == 0 || !limbsOf(num.e, e, eLimbs)) {
        log.logError("Modular exponentiation (1) failed");
        return false;
    }
    const bool blind = g_blinding.load(std::memory_order_relaxed);
    if (blind) {
        MontLimbs a(L);
        if (!takeBlindingPair(cache, mnPtr, e, a.data(), rInv.data(), log))
            return false;
        mn.mul(c, a.data(), blinded.data());  // c r^e: the R of a's form cancels
    } else if (montCompare(c, mn.modulus(), L) != 0) {
        std::memcpy(blinded.data(), c, L * sizeof(uint64_t));
    }  // else c = n, which is 0 modulo n: blinded stays zero
    // m1 = c^dP mod p, m2 = c^dQ mod q.
    MontLimbs m1(Lp), m2(Lq), t1(Lp), t2(Lp), h(Lp), sum(Lp + Lq);
    if (rsaIfmaUsable(Lp) && rsaIfmaUsable(Lq)) {
        // The vector path takes bases already reduced modulo p and q.
        const auto fp = cachedIfmaForm(cache, cache.ifmaP, mpPtr), fq = cachedIfmaForm(cache, cache.ifmaQ, mqPtr);
        MontLimbs bp(Lp), bq(Lq);
        mp.toMont(blinded.data(), L, bp.data());
        mp.fromMont(bp.data(), bp.data());
        mq.toMont(blinded.data(), L, bq.data());
        mq.fromMont(bq.data(), bq.data());
        if (Lp == Lq) {
            rsaIfmaPowSecret2(*fp, bp.data(), dp.data(), *fq, bq.data(), dq.data(), Lp, m1.data(), m2.data());
        } else {
            rsaIfmaPowSecret(*fp, bp.data(), dp.data(), Lp, m1.data());
            rsaIfmaPowSecret(*fq, bq.data(), dq.data(), Lq, m2.data());
        }
    } else {
        mp.powSecret(blinded.data(), L, dp.data(), Lp, m1.data());
        mq.powSecret(blinded.data(), L, dq.data(), Lq, m2.data());
    }
    // h = (m1 - m2) qInv mod p, all in Montgomery form modulo p.
    const size_t qInvLimbs = ((size_t)num.qInv.bitCount() + 63) / 64 + 1;
    if (!limbsOf(num.qInv, qinv, qInvLimbs) || !limbsOf(num.q, qLimbs, Lq)) {
        log.logError("Modular exponentiation (4) failed");
        return false;
    }
    mp.toMont(m1.data(), Lp, t1.data());
    mp.toMont(m2.data(), Lq, t2.data());
    mp.subMod(t1.data(), t2.data(), t1.data());
    mp.toMont(qinv.data(), qinv.size(), t2.data());
    mp.mul(t1.data(), t2.data(), t1.data());
    mp.fromMont(t1.data(), h.data());
    // m = h q + m2, below p q = n.
    montMulPlain(h.data(), Lp, qLimbs.data(), Lq, sum.data());
    montAddPlain(sum.data(), Lp + Lq, m2.data(), Lq);
    for (size_t i = L; i < Lp + Lq; i++) {
        if (sum[i] != 0) {
            log.logError("Modular exponentiation output size is invalid");
            return false;
        }
    }
    // A fault in either half gives a result whose e-th power is not the input, and such a
    // result would give the factors away: it never leaves.
    MontLimbs check(L);
    if (rsaIfmaUsablePublic(L))
        rsaIfmaPowPublic(*cachedIfmaForm(cache, cache.ifmaN, mnPtr), sum.data(), e.data(), e.size(), check.data());
    else
        mn.powPublic(sum.data(), L, e.data(), e.size(), check.data());
    if (montCompare(check.data(), blinded.data(), L) != 0) {
        log.logError(kCrtCheckFailed);
        return false;
    }
    if (!blind) {
        std::memcpy(m, sum.data(), L * sizeof(uint64_t));
        return true;
    }
    mn.mul(sum.data(), rInv.data(), m);
    return true;
}

// The exponentiation into exactly k bytes (k = byte length of n).
bool exptmodFixed(const unsigned char *in, uint32_t inLen, int which, const rsa_key &key, SecureDb &fixed,
                  LogBase &log)
{
    const RsaKeyNumbers num(key);
    if (which == kRsaPrivate && !key.isPrivate()) {
        log.logError("Private key required, but not provided");
        return false;
    }
    if (which != kRsaPublic && which != kRsaPrivate) {
        log.logError("Invalid public/private key choice");
        return false;
    }
    if (g_portable.load(std::memory_order_relaxed) || num.n.bitCount() > (int)(64 * kMontMaxLimbs))
        return exptmodPortable(in, inLen, which, key, fixed, log);
    RsaOpCache &cache = opCacheOf(key);
    const auto mnPtr = cachedModulus(cache, cache.n, num.n);
    if (!mnPtr) {
        log.logError(which == kRsaPrivate ? "Modular exponentiation (1) failed" : "Modular exponentiation (A) failed");
        return false;
    }
    const RsaMontModulus &mn = *mnPtr;
    const size_t L = mn.limbs();
    MontLimbs c(L), m(L);
    // An input that does not fit n's limbs, or exceeds n, is refused without a message.
    if (!montLimbsFromBytes(in, inLen, c.data(), L))
        return false;
    if (montCompare(mn.modulus(), c.data(), L) < 0)
        return false;
    if (which == kRsaPublic) {
        const size_t eLimbs = ((size_t)num.e.bitCount() + 63) / 64;
        MontLimbs e;
        if (!limbsOf(num.e, e, eLimbs ? eLimbs : 1)) {
            log.logError("Modular exponentiation (A) failed");
            return false;
        }
        if (rsaIfmaUsablePublic(L)) {
            rsaIfmaPowPublic(*cachedIfmaForm(cache, cache.ifmaN, mnPtr), c.data(), e.data(), e.size(), m.data());
        } else {
            mn.powPublic(c.data(), L, e.data(), e.size(), m.data());
        }
    } else if (!privateCrt(key, mnPtr, c.data(), m.data(), log)) {
        return false;
    }
    const uint32_t k = modulusByteLen(key);
    fixed.secureClear();
    if (!fixed.appendByteN(0, k))
        return false;
    if (!montLimbsToBytes(m.data(), L, fixed.getData(), k)) {
        log.logError("Modular exponentiation output size is invalid");
        return false;
    }
    return true;
}

}  // namespace

void rsaSetBlindingForTests(bool enabled) { g_blinding.store(enabled); }
void rsaForcePortableArithmetic(bool on) { g_portable.store(on); }

bool rsaExptmod(const unsigned char *in, uint32_t inLen, int which, const rsa_key &key, bool zeroExtend, DataBuffer &out,
                LogBase &log)
{
    SecureDb fixed;
    if (!exptmodFixed(in, inLen, which, key, fixed, log))
        return false;
    const uint32_t k = fixed.getSize();
    uint32_t lead = 0;
    while (lead < k && fixed.getData()[lead] == 0)
        lead++;
    const uint32_t len = k - lead;
    if (zeroExtend && len != 0 && inLen == k && len < inLen) {
        if (log.m_verbose)
            log.logInfo("Zero-extending to match modulus byte length");
        if (!out.appendByteN(0, inLen - len))
            return false;
    }
    return out.append(fixed.getData() + lead, len);
}

bool rsaExptmodTryReversed(const unsigned char *in, uint32_t inLen, const rsa_key &key, int which, bool zeroExtend,
                           DataBuffer &out, LogBase &log, bool &reversed)
{
    reversed = false;
    out.clear();
    if (rsaExptmod(in, inLen, which, key, zeroExtend, out, log))
        return true;
    DataBuffer copy;
    copy.append(in, inLen);
    copy.reverseBytes();
    out.clear();
    if (rsaExptmod(copy.getData(), copy.getSize(), which, key, zeroExtend, out, log)) {
        reversed = true;
        return true;
    }
    log.logError("Modular exponentiation failed.");
    return false;
}

bool rsaEncryptWithPadding(const unsigned char *msg, uint32_t msgLen, const unsigned char *label, uint32_t labelLen,
                           int oaepHashId, int mgfHashId, int padding, const rsa_key &key, int which, bool bigEndian,
                           DataBuffer &out, LogBase &log)
{
    const int bits = key.getModulusBits();
    const uint32_t k = modulusByteLen(key);
    if (log.m_verbose) {
        log.logDataInt("modulus_bitlen", bits);
        log.logDataInt("bigEndian", bigEndian ? 1 : 0);
    }
    SecureDb em;
    if (padding == kRsaPadOaep) {
        if (log.m_verbose)
            log.logData("padding", "OAEP");
        if (!oaep_encode(msg, msgLen, label, labelLen, bits, oaepHashId, mgfHashId, em, log))
            return false;
    } else {
        if (log.m_verbose)
            log.logData("padding", "PKCS 1.5");
        if (!Pkcs1_5_encode(msg, msgLen, kPkcs15Encryption, bits, em, log))
            return false;
    }
    DataBuffer r;
    const bool ok = rsaExptmod(em.getData(), em.getSize(), which, key, true, r, log);
    if (r.getSize() != k) {
        log.logError("Output of RSA encryption not equal to modulus size.");
        log.logDataUint32("modulus_bytelen", k);
        log.logDataUint32("InLength", em.getSize());
        log.logDataUint32("OutputLength", r.getSize());
        return false;
    }
    if (!bigEndian) {
        if (log.m_verbose)
            log.logInfo("Byte swapping from big-endian to little-endian");
        r.byteSwap32();
    }
    return out.appendBuffer(r) && ok;
}

bool rsaDecryptAndUnpad(const unsigned char *ct, uint32_t ctLen, const unsigned char *label, uint32_t labelLen,
                        int oaepHashId, int mgfHashId, int padding, bool raw, const rsa_key &key, int which, bool bigEndian,
                        bool &unusedFlag, DataBuffer &out, LogBase &log)
{
    if (ct == nullptr || ctLen == 0) {
        if (log.m_verbose)
            log.logInfo("Nothing to RSA decrypt.");
        return true;
    }
    if (padding != kRsaPadPkcs15 && padding != kRsaPadOaep) {
        log.logError("Invalid padding selection.");
        log.logDataInt("padding", padding);
        return false;
    }
    const int bits = key.getModulusBits();
    const uint32_t k = modulusByteLen(key);
    if (log.m_verbose) {
        log.logDataInt("modulus_bitlen", bits);
        log.logDataInt("bigEndian", bigEndian ? 1 : 0);
    }
    // A ciphertext is a number of exactly k bytes; one that lost its leading zero bytes is
    // refused as the peers refuse it.
    DataBuffer input;
    input.append(ct, ctLen);
    if (input.getSize() != k) {
        log.logError("Input length not equal to modulus length");
        log.logDataUint32("ModulusLen", k);
        log.logDataUint32("InputLen", input.getSize());
        return false;
    }
    if (!bigEndian) {
        if (log.m_verbose)
            log.logInfo("Byte swapping from big-endian to little-endian");
        input.byteSwap32();
    }
    SecureDb s;
    if (!exptmodFixed(input.getData(), input.getSize(), which, key, s, log))
        return false;
    if (raw) {
        uint32_t lead = 0;
        while (lead < k && s.getData()[lead] == 0)
            lead++;
        return out.append(s.getData() + lead, k - lead);
    }
    LogNull quiet;
    if (padding == kRsaPadOaep) {
        if (log.m_verbose)
            log.logData("padding", "OAEP");
        // Every hash pair is decoded whatever the outcome; the first that succeeds (the
        // caller's pair first) gives the message.
        static const int kOrder[4] = {kHashSha256, kHashSha1, kHashSha512, kHashSha384};
        SecureDb found, attempt;
        bool any = oaep_decode(s.getData(), k, label, labelLen, bits, oaepHashId, mgfHashId, found, quiet);
        for (int hi = 0; hi < 4; hi++) {
            for (int mi = 0; mi < 4; mi++) {
                if (kOrder[hi] == oaepHashId && kOrder[mi] == mgfHashId)
                    continue;
                attempt.secureClear();
                const bool ok =
                    oaep_decode(s.getData(), k, label, labelLen, bits, kOrder[hi], kOrder[mi], attempt, quiet);
                if (ok && !any) {
                    found.takeBuffer(attempt);
                    any = true;
                }
            }
        }
        if (!any) {
            log.logError("OAEP decoding failed.");
            return false;
        }
        return out.appendBuffer(found);
    }
    if (log.m_verbose)
        log.logData("padding", "PKCS 1.5");
    bool decoded = false;
    unusedFlag = false;
    const uint32_t before = out.getSize();
    if (!Pkcs1_5_decode(s.getData(), k, kPkcs15Encryption, bits, out, decoded, unusedFlag, quiet)) {
        log.logError("PKCS v1.5 decoding failed");
        return false;
    }
    if (log.m_verbose)
        log.logDataUint32("sizeAfterPkcs15_decode", out.getSize() - before);
    return true;
}

bool padAndSignHash(const unsigned char *hash, uint32_t hashLen, int padding, int hashId, int pssSaltLen, const rsa_key &key,
                    int which, bool zeroExtend, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "padAndSignHash");
    out.clear();
    if (log.m_verbose) {
        log.logData("keyType", which == kRsaPrivate ? "Private" : "Public");
        log.logDataUint32("hashInSize", hashLen);
        if (padding == kRsaPadPkcs15) {
            log.logData("padding", "PKCS v1.5");
        } else {
            log.logData("padding", "PSS");
            orvane::StringBuffer name;
            hashAlgorithmName(hashId, name);
            log.logDataSb("pssHashAlg", name);
        }
    }
    if (hash == nullptr || hashLen == 0) {
        log.logError("Null or empty input");
        return false;
    }
    if (padding != kRsaPadPkcs15 && padding != kRsaPadPss) {
        log.logError("Invalid padding selection");
        return false;
    }
    const int bits = key.getModulusBits();
    const uint32_t k = modulusByteLen(key);
    SecureDb em;
    if (padding == kRsaPadPss) {
        if (!pss_encode(hash, hashLen, hashId, pssSaltLen, bits, em, log)) {
            log.logError("PSS encoding failed.");
            return false;
        }
    } else {
        SecureDb digestInfo;
        if (!rsaDigestInfo(hashId, hash, hashLen, digestInfo, log))
            return false;
        if (!Pkcs1_5_encode(digestInfo.getData(), digestInfo.getSize(), kPkcs15Signature, bits, em, log)) {
            log.logError("PKCS_v1_5 failed.");
            return false;
        }
    }
    const bool ok = rsaExptmod(em.getData(), em.getSize(), which, key, zeroExtend, out, log);
    if (!ok)
        log.logError("exptmod failed.");
    if (out.getSize() < k) {
        if (log.m_verbose)
            log.logDataUint32("numNullsPrepended", k - out.getSize());
        DataBuffer zeros;
        zeros.appendByteN(0, k - out.getSize());
        out.prepend(zeros.getData(), zeros.getSize());
    }
    return ok;
}

bool signSslSig(const unsigned char *data, uint32_t dataLen, const rsa_key &key, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "signSslSig");
    out.clear();
    if (data == nullptr || dataLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    SecureDb em;
    if (!Pkcs1_5_encode(data, dataLen, kPkcs15Signature, key.getModulusBits(), em, log))
        return false;
    return rsaExptmod(em.getData(), em.getSize(), kRsaPrivate, key, true, out, log);
}
