// Named curves, the point codec, the point arithmetic on both paths against libcrypto, ECDSA and
// ECDH against libcrypto both ways on all thirteen curves, the secp256k1 core, signature
// encodings and their edge cases.
#include <gtest/gtest.h>

#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include "EccPaths.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "pk/DsaSigCodec.h"
#include "pk/EcSignatureKeys.h"
#include "pk/EcFast.h"
#include "pk/EccCurve.h"
#include "pk/EccKey.h"
#include "pk/EccPoint.h"
#include "pk/Ecdsa.h"
#include "pk/Secp256k1.h"
#include "support/TestSupport.h"

using Bytes = std::vector<unsigned char>;

namespace {

const struct {
    const char *name;
    int nid;
} kCurves[] = {
    {"secp256r1", NID_X9_62_prime256v1}, {"secp384r1", NID_secp384r1},          {"secp521r1", NID_secp521r1},
    {"secp256k1", NID_secp256k1},        {"secp192r1", NID_X9_62_prime192v1},   {"secp224r1", NID_secp224r1},
    {"brainpoolp256r1", NID_brainpoolP256r1}, {"brainpoolp160r1", NID_brainpoolP160r1},
    {"brainpoolp192r1", NID_brainpoolP192r1}, {"brainpoolp224r1", NID_brainpoolP224r1},
    {"brainpoolp320r1", NID_brainpoolP320r1}, {"brainpoolp384r1", NID_brainpoolP384r1},
    {"brainpoolp512r1", NID_brainpoolP512r1},
};


std::string logOf(_ovLogger &log) { return testsupport::logText(log); }

Bytes mpBytes(const mp_int &v, uint32_t size)
{
    Bytes b(size, 0);
    const uint32_t n = v.unsignedByteCount();
    if (n <= size)
        v.toUnsignedByteArray(b.data() + size - n);
    return b;
}

// A random generator that replays fixed bytes, then fails.
class ScriptedPrng : public _ovPrng {
public:
    explicit ScriptedPrng(Bytes b) : m_bytes(std::move(b)) {}
    bool genRandom(uint32_t count, DataBuffer &out, LogBase &) override
    {
        if (m_pos + count > m_bytes.size())
            return false;
        out.append(m_bytes.data() + m_pos, count);
        m_pos += count;
        return true;
    }

private:
    Bytes m_bytes;
    size_t m_pos = 0;
};

// ---- libcrypto as the peer ----

struct OsslKey {
    EC_KEY *key = nullptr;
    ~OsslKey() { EC_KEY_free(key); }
};

// The libcrypto key of our key's numbers (private when k is present).
bool toOssl(const _ovEccKey &k, int nid, OsslKey &out)
{
    out.key = EC_KEY_new_by_curve_name(nid);
    const uint32_t size = k.getCurve().byteSize;
    Bytes x = mpBytes(k.getPublicPoint().x, size), y = mpBytes(k.getPublicPoint().y, size);
    BIGNUM *bx = BN_bin2bn(x.data(), (int)size, nullptr), *by = BN_bin2bn(y.data(), (int)size, nullptr);
    bool ok = EC_KEY_set_public_key_affine_coordinates(out.key, bx, by) == 1;
    BN_free(bx);
    BN_free(by);
    if (ok && k.isPrivate()) {
        Bytes d = mpBytes(k.scalar(), size);
        BIGNUM *bd = BN_bin2bn(d.data(), (int)size, nullptr);
        ok = EC_KEY_set_private_key(out.key, bd) == 1;
        BN_free(bd);
    }
    return ok;
}

// Our key of a fresh libcrypto key.
bool fromOssl(int nid, const char *name, OsslKey &ossl, _ovEccKey &ours)
{
    ossl.key = EC_KEY_new_by_curve_name(nid);
    if (EC_KEY_generate_key(ossl.key) != 1)
        return false;
    const EC_GROUP *g = EC_KEY_get0_group(ossl.key);
    const int size = (EC_GROUP_get_degree(g) + 7) / 8;
    Bytes point(1 + 2 * size);
    if (EC_POINT_point2oct(g, EC_KEY_get0_public_key(ossl.key), POINT_CONVERSION_UNCOMPRESSED, point.data(),
                           point.size(), nullptr) != point.size())
        return false;
    LogNull log;
    return ours.loadSshPubKey(name, point.data(), (uint32_t)point.size(), log);
}

TEST(EccCurve, LookupsByNameOidAndAlias)
{
    const struct {
        const char *name;
        const char *expect;  // null: refused
    } cases[] = {
        {" P-256\r\n", "secp256r1"},
        {"1.2.840.10045.3.1.7", "secp256r1"},
        {"BP384R1", "brainpoolp384r1"},
        {"my-bp384r1-curve", "brainpoolp384r1"},
        {"brainpoolP512r1", "brainpoolp512r1"},
        {"1.3.36.3.3.2.8.1.1.1", "brainpoolp160r1"},
        {"prime192v1", "secp192r1"},
        {"nistp521", "secp521r1"},
        {"ecdsa-sha2-nistp192", nullptr},
        {"prime384v1", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        _ovEccCurve curve;
        _ovLogger log;
        EXPECT_EQ(loadCurveByName(curve, c.name, log), c.expect != nullptr);
        if (c.expect) {
            EXPECT_STREQ(curve.curveName.getString(), c.expect);
        } else {
            EXPECT_EQ(curve.byteSize, 0u);
            EXPECT_NE(logOf(log).find("Unsupported ECDSA curve."), std::string::npos);
            EXPECT_NE(logOf(log).find("Unsupported ECC curve.."), std::string::npos);
        }
    }
    _ovEccCurve curve;
    LogNull log;
    ASSERT_TRUE(loadCurveByName(curve, "secp521r1", log));
    EXPECT_EQ(curve.byteSize, 66u);
    EXPECT_FALSE(loadCurveByName(curve, "nope", log));
    EXPECT_EQ(curve.byteSize, 0u);
    // SSH identifiers: curves without their own have none.
    const struct {
        const char *name, *ssh;
    } ids[] = {{"secp256r1", "nistp256"}, {"secp224r1", "nistp224"}, {"secp256k1", "nistk256"},
               {"secp192r1", nullptr},    {"bp-256", nullptr}};
    for (const auto &i : ids) {
        ASSERT_TRUE(loadCurveByName(curve, i.name, log));
        if (i.ssh)
            EXPECT_STREQ(sshCurveName(curve), i.ssh);
        else
            EXPECT_EQ(sshCurveName(curve), nullptr);
    }
}

TEST(EccPoint, X963Codec)
{
    Bytes p65(65, 0x11);
    p65[0] = 4;
    Bytes padded = p65;
    padded.insert(padded.begin(), 0);
    Bytes bad66 = p65;
    bad66.push_back(0x22);
    Bytes compressed(33, 0x33);
    compressed[0] = 2;
    Bytes hybrid = p65;
    hybrid[0] = 7;
    const struct {
        const char *what;
        Bytes in;
        bool ok;
        const char *message;
    } cases[] = {
        {"uncompressed", p65, true, nullptr},
        {"after a pad byte", padded, true, nullptr},
        {"hybrid", hybrid, true, nullptr},
        {"even count not led by 0", bad66, false, "Invalid ANSI X9.63 ECC point."},
        {"compressed", compressed, false, "First byte of ECC point is invalid."},
        {"form byte only", Bytes{4}, false, "Invalid ANSI X9.63 ECC point."},
        {"empty", Bytes{}, false, "dbX963 is empty."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        _ovEccPoint pt;
        _ovLogger log;
        static const unsigned char dummy = 0;
        EXPECT_EQ(pt.loadEccPoint(c.in.empty() ? &dummy : c.in.data(), (uint32_t)c.in.size(), log), c.ok);
        if (c.ok) {
            EXPECT_EQ(pt.x.unsignedByteCount(), 32u);
            EXPECT_EQ(pt.z.compareDigit(1), mpEqual);
            DataBuffer out;
            ASSERT_TRUE(pt.exportEccPoint(32, out, log));
            Bytes expect = p65;
            EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getSize()), expect);
        } else {
            EXPECT_NE(logOf(log).find(c.message), std::string::npos) << logOf(log);
        }
    }
    // A short x is left-padded; a coordinate wider than the size is refused.
    _ovEccPoint pt;
    pt.x.setDigit(5);
    pt.y.setDigit(6);
    DataBuffer out;
    LogNull log;
    ASSERT_TRUE(pt.exportEccPoint(32, out, log));
    ASSERT_EQ(out.getSize(), 65u);
    EXPECT_EQ(out.getData()[32], 5);
    EXPECT_EQ(out.getData()[31], 0);
    EXPECT_FALSE(pt.exportEccPoint(0, out, log));
}

// Public points of random scalars, by each path, equal libcrypto's; so do k = 1 and n - 1.
TEST(EccArithmetic, PublicPointsMatchLibcryptoOnEveryCurveAndPath)
{
    for (const auto &c : kCurves) {
        for (const EcPath &path : ecPaths()) {
            SCOPED_TRACE(std::string(c.name) + " " + path.name);
            EcPathGuard guard(path);
            _ovEccCurve curve;
            LogNull log;
            ASSERT_TRUE(loadCurveByName(curve, c.name, log));
            mp_int n;
            n.loadRadixString(curve.orderHex.getString(), 16);
            std::vector<Bytes> scalars;
            mp_int nm1;
            n.subDigit(1, nm1);
            scalars.push_back(mpBytes(nm1, curve.byteSize));
            Bytes one(curve.byteSize, 0);
            one.back() = 1;
            scalars.push_back(one);
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                Bytes r = testsupport::randomBytes(curve.byteSize, seed * 7919 + curve.byteSize);
                mp_int v;
                v.loadUnsignedBytes(r.data(), (uint32_t)r.size());
                v.mod(n, v);
                scalars.push_back(mpBytes(v, curve.byteSize));
            }
            for (const Bytes &k : scalars) {
                // The generator takes its scalar from the random source: script it.
                _ovEccKey gen;
                ScriptedPrng rng(k);
                ASSERT_TRUE(generateNewKey_ecc(gen, c.name, rng, log)) << testsupport::toHex(k.data(), k.size());
                EXPECT_EQ(mpBytes(gen.scalar(), curve.byteSize), k);
                OsslKey ossl;
                ASSERT_TRUE(toOssl(gen, c.nid, ossl));
                EXPECT_EQ(EC_KEY_check_key(ossl.key), 1) << "public point differs from libcrypto's k·G";
            }
        }
    }
}

// Runs check(curve, n, ctx) for every curve on each fixed-limb path (libcrypto's n and context).
template <class Check>
void onEveryCurveAndFixedLimbPath(Check check)
{
    BN_CTX *ctx = BN_CTX_new();
    ASSERT_NE(ctx, nullptr);
    for (const auto &c : kCurves) {
        for (const EcPath &path : ecPaths()) {
            if (path.portable)
                continue;
            SCOPED_TRACE(std::string(c.name) + " " + path.name);
            EcPathGuard guard(path);
            _ovEccCurve curve;
            LogNull log;
            ASSERT_TRUE(loadCurveByName(curve, c.name, log));
            BIGNUM *n = nullptr;
            ASSERT_GT(BN_hex2bn(&n, curve.orderHex.getString()), 0);
            check(curve, n, ctx);
            BN_free(n);
        }
    }
    BN_CTX_free(ctx);
}

// Inverses mod n, which signing and verification take of the nonce and of s, against libcrypto
// on every curve and path: the edges of the range, powers of two, and random values; 0 and n
// have none.
TEST(EccArithmetic, ScalarInversesMatchLibcrypto)
{
    onEveryCurveAndFixedLimbPath([](const _ovEccCurve &curve, BIGNUM *n, BN_CTX *ctx) {
        const uint32_t size = curve.byteSize;
        std::vector<BIGNUM *> values;
        for (BN_ULONG w : {1, 2, 3}) {
            BIGNUM *v = BN_new(), *m = BN_dup(n);
            BN_set_word(v, w);
            BN_sub_word(m, w);
            values.push_back(v);  // 1, 2, 3
            values.push_back(m);  // n-1, n-2, n-3
        }
        BIGNUM *half = BN_dup(n);
        BN_rshift1(half, half);
        values.push_back(half);
        for (int bit : {63, 64, 127, 128, BN_num_bits(n) - 1}) {
            BIGNUM *v = BN_new();
            BN_set_bit(v, bit);
            values.push_back(v);
            BIGNUM *w = BN_new();
            BN_set_bit(w, bit);
            BN_sub_word(w, 1);
            values.push_back(w);
        }
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const Bytes r = testsupport::randomBytes(size, seed * 131 + size);
            BIGNUM *v = BN_bin2bn(r.data(), (int)size, nullptr);
            BN_mod(v, v, n, ctx);
            values.push_back(v);
        }
        for (BIGNUM *v : values) {
            Bytes a(size), got(size), want(size);
            BN_bn2binpad(v, a.data(), (int)size);
            SCOPED_TRACE(testsupport::toHex(a.data(), a.size()));
            BIGNUM *inv = BN_mod_inverse(nullptr, v, n, ctx);
            ASSERT_NE(inv, nullptr);
            BN_bn2binpad(inv, want.data(), (int)size);
            EXPECT_TRUE(ecFastInvModN(curve.id(), a.data(), got.data()));
            EXPECT_EQ(got, want);
            BN_free(inv);
            BN_free(v);
        }
        Bytes zero(size, 0), nb(size), out(size);
        BN_bn2binpad(n, nb.data(), (int)size);
        EXPECT_FALSE(ecFastInvModN(curve.id(), zero.data(), out.data()));
        EXPECT_FALSE(ecFastInvModN(curve.id(), nb.data(), out.data()));
    });
}

// The two inversions of signing may take a blinding value: r = x(k·G) mod n and
// s = k^-1·(e + r·d) mod n must come out the same with any blinding value, or with none, and
// with unusable ones (zero, not below the modulus), which fall back to the constant-time
// inversion; the values against libcrypto's arithmetic, on every curve and fixed-limb path.
TEST(EccArithmetic, BlindedSigningStepsGiveTheUnblindedValues)
{
    onEveryCurveAndFixedLimbPath([](const _ovEccCurve &curve, BIGNUM *n, BN_CTX *ctx) {
        const uint32_t size = curve.byteSize;
        const auto below = [&](uint32_t seed) {
            const Bytes r = testsupport::randomBytes(size, seed);
            BIGNUM *v = BN_bin2bn(r.data(), (int)size, nullptr);
            BN_mod(v, v, n, ctx);
            Bytes out(size);
            BN_bn2binpad(v, out.data(), (int)size);
            BN_free(v);
            return out;
        };
        Bytes nb(size), nm1(size);
        BN_bn2binpad(n, nb.data(), (int)size);
        BIGNUM *t = BN_dup(n);
        BN_sub_word(t, 1);
        BN_bn2binpad(t, nm1.data(), (int)size);
        BN_free(t);
        Bytes one(size, 0);
        one.back() = 1;
        const std::vector<Bytes> blinds = {one, nm1, below(41 + size), below(43 + size), Bytes(size, 0), nb,
                                           Bytes(size, 0xFF)};
        for (const Bytes &k : {below(7 + size), below(11 + size), nm1}) {
            Bytes x(size), y(size);
            ASSERT_TRUE(ecFastBaseMult(curve.id(), k.data(), x.data(), y.data()));
            BIGNUM *r = BN_bin2bn(x.data(), (int)size, nullptr);
            BN_mod(r, r, n, ctx);
            Bytes want(size);
            BN_bn2binpad(r, want.data(), (int)size);
            // s = k^-1·(e + r·d) mod n by libcrypto.
            const Bytes e = below(13 + size), d = below(17 + size);
            BIGNUM *bk = BN_bin2bn(k.data(), (int)size, nullptr), *be = BN_bin2bn(e.data(), (int)size, nullptr),
                   *bd = BN_bin2bn(d.data(), (int)size, nullptr), *bs = BN_new();
            BIGNUM *kinv = BN_mod_inverse(nullptr, bk, n, ctx);
            ASSERT_NE(kinv, nullptr);
            BN_mod_mul(bs, r, bd, n, ctx);
            BN_mod_add(bs, bs, be, n, ctx);
            BN_mod_mul(bs, bs, kinv, n, ctx);
            Bytes wantS(size);
            BN_bn2binpad(bs, wantS.data(), (int)size);
            for (size_t i = 0; i <= blinds.size(); ++i) {
                const unsigned char *blind = i < blinds.size() ? blinds[i].data() : nullptr;
                SCOPED_TRACE(blind ? testsupport::toHex(blind, size) : std::string("no blinding"));
                Bytes got(size), gotS(size);
                EXPECT_TRUE(ecFastSignR(curve.id(), k.data(), blind, got.data()));
                EXPECT_EQ(got, want);
                EXPECT_TRUE(ecFastSignScalar(curve.id(), k.data(), blind, e.data(), want.data(), d.data(), gotS.data()));
                EXPECT_EQ(gotS, wantS);
            }
            for (BIGNUM *v : {r, bk, be, bd, bs, kinv})
                BN_free(v);
        }
    });
}

// Several scalars from one request: each must be the first acceptable value of its own draws,
// so a refused one (zero, or not below n) is drawn again alone.
TEST(EccKey, ScalarsDrawnTogetherAreRedrawnAlone)
{
    LogNull log;
    _ovEccCurve curve;
    ASSERT_TRUE(loadCurveByName(curve, "secp256r1", log));
    mp_int n;
    ASSERT_TRUE(n.loadRadixString(curve.orderHex.getString(), 16));
    const Bytes a = testsupport::randomBytes(32, 1), c = testsupport::randomBytes(32, 3);
    const Bytes b = testsupport::randomBytes(32, 2);
    // One request of three: a, then all ones (not below n), then c; the refused one is drawn
    // again alone: first zero (refused), then b.
    Bytes script = a;
    script.insert(script.end(), 32, 0xFF);
    script.insert(script.end(), c.begin(), c.end());
    script.insert(script.end(), 32, 0x00);
    script.insert(script.end(), b.begin(), b.end());
    ScriptedPrng rng(script);
    Bytes out(96);
    ASSERT_TRUE(eccDrawScalars(n, 32, 3, rng, out.data(), log));
    Bytes want = a;
    want.insert(want.end(), b.begin(), b.end());
    want.insert(want.end(), c.begin(), c.end());
    // The scripted values are random 256-bit strings: below this n unless their top word is all
    // ones, which these seeds' are not.
    ASSERT_LT(a[0], 0xFF);
    ASSERT_LT(b[0], 0xFF);
    ASSERT_LT(c[0], 0xFF);
    EXPECT_EQ(out, want);
    // Counts beyond the limit, or none, are refused; a source that fails fails the draw.
    EXPECT_FALSE(eccDrawScalars(n, 32, 0, rng, out.data(), log));
    EXPECT_FALSE(eccDrawScalars(n, 32, kEccMaxDrawnScalars + 1, rng, out.data(), log));
    ScriptedPrng empty({});
    EXPECT_FALSE(eccDrawScalars(n, 32, 2, empty, out.data(), log));
}

// u1·G + u2·Q, the sum a verification computes, against libcrypto on every curve: random
// scalars and points, and the sums whose steps meet equal or opposite points (Q = ±G).
TEST(EccArithmetic, MulAddMatchesLibcryptoIncludingDegenerateSums)
{
    for (const auto &c : kCurves) {
        SCOPED_TRACE(c.name);
        _ovEccCurve curve;
        LogNull log;
        ASSERT_TRUE(loadCurveByName(curve, c.name, log));
        const uint32_t size = curve.byteSize;
        EC_GROUP *g = EC_GROUP_new_by_curve_name(c.nid);
        BN_CTX *ctx = BN_CTX_new();
        ASSERT_TRUE(g && ctx);
        const BIGNUM *order = EC_GROUP_get0_order(g);
        auto affine = [&](const EC_POINT *p, Bytes &x, Bytes &y) {
            BIGNUM *bx = BN_new(), *by = BN_new();
            x.assign(size, 0);
            y.assign(size, 0);
            const bool ok = EC_POINT_get_affine_coordinates(g, p, bx, by, ctx) == 1 &&
                            BN_bn2binpad(bx, x.data(), (int)size) == (int)size &&
                            BN_bn2binpad(by, y.data(), (int)size) == (int)size;
            BN_free(bx);
            BN_free(by);
            return ok;
        };
        auto bnBytes = [&](const BIGNUM *b) {
            Bytes out(size, 0);
            BN_bn2binpad(b, out.data(), (int)size);
            return out;
        };
        // Cases: {u1, u2, Q = q·G}, as BIGNUMs; q < 0 means -G.
        struct Case {
            BIGNUM *u1, *u2;
            long q;
        };
        std::vector<Case> cases;
        auto bnOf = [](long v) {
            BIGNUM *b = BN_new();
            BN_set_word(b, (BN_ULONG)v);
            return b;
        };
        BIGNUM *nm1 = BN_dup(order);
        BN_sub_word(nm1, 1);
        cases.push_back({bnOf(1), bnOf(1), 1});                      // G + G: a doubling inside the addition
        cases.push_back({bnOf(1), bnOf(1), -1});                     // G - G: infinity
        cases.push_back({BN_dup(nm1), bnOf(1), 1});                  // (n-1)·G + G: infinity
        cases.push_back({bnOf(5), bnOf(3), 1});                      // 8·G through equal partial sums
        cases.push_back({bnOf(0), BN_dup(nm1), 7});                  // no G part
        cases.push_back({BN_dup(nm1), bnOf(0), 7});                  // no Q part
        for (int i = 0; i < 4; ++i) {
            BIGNUM *a = BN_new(), *b = BN_new();
            BN_rand_range(a, order);
            BN_rand_range(b, order);
            cases.push_back({a, b, 1000 + i});
        }
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string("q=") + std::to_string(k.q));
            EC_POINT *q = EC_POINT_new(g), *want = EC_POINT_new(g);
            BIGNUM *qs = bnOf(k.q < 0 ? 1 : k.q);
            EC_POINT_mul(g, q, qs, nullptr, nullptr, ctx);
            if (k.q < 0)
                EC_POINT_invert(g, q, ctx);
            EC_POINT_mul(g, want, k.u1, q, k.u2, ctx);
            Bytes qx, qy, wx, wy;
            ASSERT_TRUE(affine(q, qx, qy));
            const bool wantFinite = !EC_POINT_is_at_infinity(g, want);
            if (wantFinite) {
                ASSERT_TRUE(affine(want, wx, wy));
            }
            const Bytes b1 = bnBytes(k.u1), b2 = bnBytes(k.u2);
            Bytes x(size), y(size);
            EXPECT_EQ(ecFastMulAdd(curve.id(), b1.data(), b2.data(), qx.data(), qy.data(), x.data(), y.data()),
                      wantFinite);
            if (wantFinite) {
                EXPECT_EQ(x, wx);
                EXPECT_EQ(y, wy);
            }
            BN_free(qs);
            EC_POINT_free(q);
            EC_POINT_free(want);
            BN_free(k.u1);
            BN_free(k.u2);
        }
        BN_free(nm1);
        BN_CTX_free(ctx);
        EC_GROUP_free(g);
    }
}

// Our signatures verify in libcrypto; libcrypto's verify here; both paths; DER and raw.
TEST(Ecdsa, InteroperatesWithLibcryptoOnEveryCurve)
{
    for (const auto &c : kCurves) {
        for (const EcPath &path : ecPaths()) {
            SCOPED_TRACE(std::string(c.name) + " " + path.name);
            EcPathGuard guard(path);
            LogNull log;
            _ovPrngR250 rng;
            _ovEccKey key;
            ASSERT_TRUE(generateNewKey_ecc(key, c.name, rng, log));
            OsslKey ossl;
            ASSERT_TRUE(toOssl(key, c.nid, ossl));
            const uint32_t size = key.getCurve().byteSize;
            const Bytes hash = testsupport::randomBytes(size >= 48 ? 48 : 32, size);
            for (bool asn : {true, false}) {
                DataBuffer sig;
                ASSERT_TRUE(eccSignHash(key, hash.data(), (uint32_t)hash.size(), rng, asn, sig, log));
                if (!asn) {
                    EXPECT_EQ(sig.getSize(), 2 * size);
                }
                ECDSA_SIG *es = nullptr;
                if (asn) {
                    const unsigned char *p = sig.getData();
                    es = d2i_ECDSA_SIG(nullptr, &p, sig.getSize());
                } else {
                    es = ECDSA_SIG_new();
                    ECDSA_SIG_set0(es, BN_bin2bn(sig.getData(), (int)size, nullptr),
                                   BN_bin2bn(sig.getData() + size, (int)size, nullptr));
                }
                ASSERT_NE(es, nullptr);
                EXPECT_EQ(ECDSA_do_verify(hash.data(), (int)hash.size(), es, ossl.key), 1);
                ECDSA_SIG_free(es);
                EXPECT_EQ(eccVerifyHash(key, sig.getData(), sig.getSize(), !asn, hash.data(), (uint32_t)hash.size(), log,
                                        asn ? 0 : size),
                          VerifyResult::Valid);
            }
            // libcrypto signs, we verify; a flipped hash bit is refused.
            OsslKey signer;
            _ovEccKey pub;
            ASSERT_TRUE(fromOssl(c.nid, c.name, signer, pub));
            unsigned char der[256];
            unsigned int derLen = sizeof der;
            ASSERT_EQ(ECDSA_sign(0, hash.data(), (int)hash.size(), der, &derLen, signer.key), 1);
            EXPECT_EQ(eccVerifyHash(pub, der, derLen, false, hash.data(), (uint32_t)hash.size(), log, 0), VerifyResult::Valid);
            Bytes wrong = hash;
            wrong[0] ^= 1;
            EXPECT_EQ(eccVerifyHash(pub, der, derLen, false, wrong.data(), (uint32_t)wrong.size(), log, 0),
                      VerifyResult::Invalid);
        }
    }
}

// P-256 and P-521 on every path against libcrypto with keys, hashes and nonces from fixed seeds:
// our signatures verify there and a flipped bit fails on both sides, libcrypto's verify here,
// and key agreement matches, also for own scalars at the edges of the constant-time windows
// (small, about n/2, close to n).
TEST(Ecdsa, SeededRoundsAgreeWithLibcrypto)
{
    BN_CTX *ctx = BN_CTX_new();
    ASSERT_NE(ctx, nullptr);
    for (const auto &c : {kCurves[0], kCurves[2]}) {
        _ovEccCurve curve;
        LogNull log;
        ASSERT_TRUE(loadCurveByName(curve, c.name, log));
        const uint32_t size = curve.byteSize;
        mp_int n, half;
        ASSERT_TRUE(n.loadRadixString(curve.orderHex.getString(), 16));
        ASSERT_EQ(n.div2(half), mpOk);  // (n - 1) / 2
        // Own scalars for key agreement beside the seeded ones: n - j and (n ± 1)/2 + j.
        std::vector<Bytes> edges;
        for (long j : {1L, 2L, 16L, 17L, 31L, 32L, 33L}) {
            mp_int v;
            ASSERT_EQ(n.subDigit((uint32_t)j, v), mpOk);
            edges.push_back(mpBytes(v, size));
        }
        for (uint32_t j : {0u, 1u, 2u}) {
            mp_int v;
            ASSERT_EQ(half.addDigit(j, v), mpOk);
            edges.push_back(mpBytes(v, size));
        }
        for (uint32_t small : {1u, 2u, 63u, 64u, 65u, 1000u}) {
            Bytes b(size, 0);
            b[size - 1] = (unsigned char)(small & 0xFF);
            b[size - 2] = (unsigned char)(small >> 8);
            edges.push_back(b);
        }
        for (const EcPath &path : ecPaths()) {
            EcPathGuard guard(path);
            const uint32_t rounds = path.portable ? 4 : 24;
            for (uint32_t seed = 1; seed <= rounds + (uint32_t)edges.size(); ++seed) {
                SCOPED_TRACE(std::string(c.name) + " " + path.name + " seed " + std::to_string(seed));
                // The private key: a seeded scalar, or an edge one.
                Bytes d;
                if (seed <= rounds) {
                    mp_int v;
                    const Bytes r = testsupport::randomBytes(size, 7000 + seed * 31 + size);
                    ASSERT_TRUE(v.loadUnsignedBytes(r.data(), size));
                    ASSERT_EQ(v.mod(n, v), mpOk);
                    d = mpBytes(v, size);
                } else {
                    d = edges[seed - rounds - 1];
                }
                _ovEccKey ours;
                ScriptedPrng keyRng(d);
                ASSERT_TRUE(generateNewKey_ecc(ours, c.name, keyRng, log));
                OsslKey oursOssl;
                ASSERT_TRUE(toOssl(ours, c.nid, oursOssl));
                ASSERT_EQ(EC_KEY_check_key(oursOssl.key), 1);

                // Key agreement with a libcrypto key.
                OsslKey theirs;
                _ovEccKey theirsPub;
                ASSERT_TRUE(fromOssl(c.nid, c.name, theirs, theirsPub));
                DataBuffer secret;
                ASSERT_TRUE(sharedSecret(ours, theirsPub, secret, log));
                Bytes peerSecret(size);
                ASSERT_EQ(ECDH_compute_key(peerSecret.data(), size, EC_KEY_get0_public_key(oursOssl.key), theirs.key,
                                           nullptr),
                          (int)size);
                EXPECT_EQ(Bytes(secret.getData(), secret.getData() + size), peerSecret);
                if (!path.portable) {
                    // The whole point d·Q, y too (key agreement keeps only x, which d and n - d share).
                    const EC_GROUP *g = EC_KEY_get0_group(theirs.key);
                    EC_POINT *want = EC_POINT_new(g);
                    BIGNUM *bd = BN_bin2bn(d.data(), (int)size, nullptr), *wx = BN_new(), *wy = BN_new();
                    ASSERT_EQ(EC_POINT_mul(g, want, nullptr, EC_KEY_get0_public_key(theirs.key), bd, ctx), 1);
                    ASSERT_EQ(EC_POINT_get_affine_coordinates(g, want, wx, wy, ctx), 1);
                    Bytes qx = mpBytes(theirsPub.getPublicPoint().x, size), qy = mpBytes(theirsPub.getPublicPoint().y, size);
                    Bytes x(size), y(size), ex(size), ey(size);
                    BN_bn2binpad(wx, ex.data(), (int)size);
                    BN_bn2binpad(wy, ey.data(), (int)size);
                    EXPECT_TRUE(ecFastPointMult(curve.id(), d.data(), qx.data(), qy.data(), x.data(), y.data()));
                    EXPECT_EQ(x, ex);
                    EXPECT_EQ(y, ey);
                    BN_free(bd);
                    BN_free(wx);
                    BN_free(wy);
                    EC_POINT_free(want);
                }
                if (seed > rounds)
                    continue;  // edge scalars: key agreement and the points only

                // Our signature, nonces from the seed, checked by libcrypto; a flipped bit fails.
                const Bytes hash = testsupport::randomBytes(size >= 48 ? 64 : 32, 9000 + seed);
                ScriptedPrng nonces(testsupport::randomBytes(size * 64, 11000 + seed));
                DataBuffer sig;
                ASSERT_TRUE(eccSignHash(ours, hash.data(), (uint32_t)hash.size(), nonces, false, sig, log));
                ASSERT_EQ(sig.getSize(), 2 * size);
                const uint32_t L = size < 64 && hash.size() > size ? size : (uint32_t)hash.size();
                ECDSA_SIG *es = ECDSA_SIG_new();
                ECDSA_SIG_set0(es, BN_bin2bn(sig.getData(), (int)size, nullptr),
                               BN_bin2bn(sig.getData() + size, (int)size, nullptr));
                EXPECT_EQ(ECDSA_do_verify(hash.data(), (int)L, es, oursOssl.key), 1);
                ECDSA_SIG_free(es);
                Bytes bad(sig.getData(), sig.getData() + 2 * size);
                bad[size + seed % size] ^= (unsigned char)(1u << (seed % 8));
                es = ECDSA_SIG_new();
                ECDSA_SIG_set0(es, BN_bin2bn(bad.data(), (int)size, nullptr), BN_bin2bn(bad.data() + size, (int)size, nullptr));
                EXPECT_NE(ECDSA_do_verify(hash.data(), (int)L, es, oursOssl.key), 1);
                ECDSA_SIG_free(es);
                EXPECT_NE(eccVerifyHash(ours, bad.data(), 2 * size, false, hash.data(), (uint32_t)hash.size(), log, 0),
                          VerifyResult::Valid);

                // libcrypto's signature with our key, verified here.
                unsigned char der[160];
                unsigned int derLen = sizeof der;
                ASSERT_EQ(ECDSA_sign(0, hash.data(), (int)L, der, &derLen, oursOssl.key), 1);
                EXPECT_EQ(eccVerifyHash(ours, der, derLen, false, hash.data(), (uint32_t)hash.size(), log, 0),
                          VerifyResult::Valid);
            }
        }
    }
    BN_CTX_free(ctx);
}

TEST(Ecdh, AgreesWithLibcryptoBothWays)
{
    for (const auto &c : kCurves) {
        for (const EcPath &path : ecPaths()) {
            SCOPED_TRACE(std::string(c.name) + " " + path.name);
            EcPathGuard guard(path);
            LogNull log;
            _ovPrngR250 rng;
            _ovEccKey ours, theirsPub;
            ASSERT_TRUE(generateNewKey_ecc(ours, c.name, rng, log));
            OsslKey theirs;
            ASSERT_TRUE(fromOssl(c.nid, c.name, theirs, theirsPub));
            DataBuffer secret;
            ASSERT_TRUE(sharedSecret(ours, theirsPub, secret, log));
            EXPECT_EQ(secret.getSize(), ours.getCurve().byteSize);
            OsslKey oursOssl;
            ASSERT_TRUE(toOssl(ours, c.nid, oursOssl));
            Bytes peerSecret(ours.getCurve().byteSize);
            ASSERT_EQ(ECDH_compute_key(peerSecret.data(), peerSecret.size(), EC_KEY_get0_public_key(oursOssl.key),
                                       theirs.key, nullptr),
                      (int)peerSecret.size());
            EXPECT_EQ(Bytes(secret.getData(), secret.getData() + secret.getSize()), peerSecret);
        }
    }
}

// Invalid-curve and infinity inputs never become a key, so neither key agreement nor
// verification can run on one.
TEST(Ecdh, RefusesPointsOffTheCurve)
{
    for (const EcPath &path : ecPaths()) {
        EcPathGuard guard(path);
        for (const char *name : {"secp256r1", "secp256k1", "brainpoolp256r1"}) {
            SCOPED_TRACE(std::string(name) + " " + path.name);
            _ovPrngR250 rng;
            _ovEccKey own, peer;
            LogNull quiet;
            ASSERT_TRUE(generateNewKey_ecc(own, name, rng, quiet));
            DataBuffer point;
            ASSERT_TRUE(own.exportPublicPoint(point, quiet));
            ASSERT_TRUE(peer.loadSshPubKey(name, point.getData(), point.getSize(), quiet));
            point.getData()[point.getSize() - 1] ^= 1;  // y + 1: off the curve
            _ovLogger log;
            EXPECT_FALSE(peer.loadSshPubKey(name, point.getData(), point.getSize(), log));
            EXPECT_NE(logOf(log).find("ECC public key is not a point of its curve."), std::string::npos);
            // The refused load leaves no usable key behind.
            DataBuffer secret;
            EXPECT_FALSE(sharedSecret(own, peer, secret, quiet));
            EXPECT_EQ(secret.getSize(), 0u);
            // (0, 0) stands for no point at all.
            Bytes zero(point.getSize(), 0);
            zero[0] = 4;
            EXPECT_FALSE(peer.loadSshPubKey(name, zero.data(), (uint32_t)zero.size(), quiet));
            EXPECT_FALSE(sharedSecret(own, peer, secret, quiet));
        }
    }
    _ovEccKey a, b;
    LogNull quiet;
    _ovPrngR250 rng;
    ASSERT_TRUE(generateNewKey_ecc(a, "secp256r1", rng, quiet));
    ASSERT_TRUE(generateNewKey_ecc(b, "secp384r1", rng, quiet));
    DataBuffer secret;
    _ovLogger log;
    EXPECT_FALSE(sharedSecret(a, b, secret, log));
    EXPECT_NE(logOf(log).find("ECC curves are different"), std::string::npos);
}

TEST(Ecdsa, SignatureShapeAndHashCut)
{
    LogNull log;
    _ovPrngR250 rng;
    _ovEccKey p256, p384, k1;
    ASSERT_TRUE(generateNewKey_ecc(p256, "secp256r1", rng, log));
    ASSERT_TRUE(generateNewKey_ecc(p384, "secp384r1", rng, log));
    ASSERT_TRUE(generateNewKey_ecc(k1, "secp256k1", rng, log));
    const Bytes h64 = testsupport::randomBytes(64, 11);
    for (int i = 0; i < 20; ++i) {
        DataBuffer sig;
        ASSERT_TRUE(eccSignHash(p256, h64.data(), 64, rng, true, sig, log));
        // No INTEGER carries a 0x00 prefix: r and s have their top bit clear.
        const unsigned char *b = sig.getData();
        ASSERT_EQ(b[2], 0x02);
        EXPECT_NE(b[4], 0x00);
        EXPECT_NE(b[4 + b[3] + 2], 0x00);
        // A 64-byte hash is cut to its first 32 bytes on both sides.
        EXPECT_EQ(eccVerifyHash(p256, sig.getData(), sig.getSize(), false, h64.data(), 32, log, 0), VerifyResult::Valid);
    }
    // A 20-byte hash on secp384r1 is used whole.
    DataBuffer sig;
    ASSERT_TRUE(eccSignHash(p384, h64.data(), 20, rng, false, sig, log));
    EXPECT_EQ(sig.getSize(), 96u);
    EXPECT_EQ(eccVerifyHash(p384, sig.getData(), 96, false, h64.data(), 20, log, 0), VerifyResult::Valid);
    EXPECT_NE(eccVerifyHash(p384, sig.getData(), 96, false, h64.data(), 21, log, 0), VerifyResult::Valid);
    // secp256k1 wants 32 bytes: shorter is refused, longer is cut.
    _ovLogger klog;
    EXPECT_FALSE(eccSignHash(k1, h64.data(), 20, rng, false, sig, klog));
    EXPECT_NE(logOf(klog).find("secp256k1 must use SHA256"), std::string::npos);
    ASSERT_TRUE(eccSignHash(k1, h64.data(), 64, rng, false, sig, log));
    EXPECT_EQ(eccVerifyHash(k1, sig.getData(), 64, false, h64.data(), 32, log, 0), VerifyResult::Valid);
}

// A failing random source fails signing and generation (no endless loop, no weak nonce).
TEST(Ecdsa, FailingRandomSourceFails)
{
    LogNull log;
    _ovPrngR250 good;
    for (const char *name : {"secp256r1", "secp256k1"}) {
        SCOPED_TRACE(name);
        _ovEccKey key;
        ASSERT_TRUE(generateNewKey_ecc(key, name, good, log));
        ScriptedPrng empty({});
        DataBuffer sig;
        EXPECT_FALSE(eccSignHash(key, Bytes(32, 1).data(), 32, empty, true, sig, log));
        EXPECT_EQ(sig.getSize(), 0u);
        _ovEccKey fresh;
        _ovLogger glog;
        EXPECT_FALSE(generateNewKey_ecc(fresh, name, empty, glog));
        EXPECT_NE(logOf(glog).find("Failed to generate random private key."), std::string::npos);
        // A source stuck on values at or above n gives up after its round limit.
        ScriptedPrng stuck(Bytes(32 * 300, 0xFF));
        EXPECT_FALSE(generateNewKey_ecc(fresh, name, stuck, log));
    }
}

// Scalars drawn for secp521r1 and brainpoolP256r1 stay below n (no reduction bias).
TEST(EccKey, GeneratedScalarsAreBelowTheOrder)
{
    LogNull log;
    for (const char *name : {"secp521r1", "brainpoolp256r1"}) {
        _ovEccCurve curve;
        ASSERT_TRUE(loadCurveByName(curve, name, log));
        mp_int n;
        n.loadRadixString(curve.orderHex.getString(), 16);
        // First draw all ones (refused), the second a valid value.
        Bytes draws(curve.byteSize, 0xFF);
        Bytes second = testsupport::randomBytes(curve.byteSize, 5);
        second[0] = 0x01;
        draws.insert(draws.end(), second.begin(), second.end());
        ScriptedPrng rng(draws);
        _ovEccKey key;
        ASSERT_TRUE(generateNewKey_ecc(key, name, rng, log));
        EXPECT_EQ(key.scalar().compare(n), mpLess);
        mp_int expect;
        expect.loadUnsignedBytes(second.data(), (uint32_t)second.size());
        EXPECT_EQ(key.scalar().compare(expect), mpEqual);
        EXPECT_EQ(key.getCurveBits(), (int)curve.byteSize * 8);
    }
}

TEST(Ecdsa, UnpackAndWrapSignatures)
{
    LogNull quiet;
    mp_int r, s;
    // Raw sizes split in halves; 56 bytes only with the split flag.
    Bytes raw96 = testsupport::randomBytes(96, 3);
    ASSERT_TRUE(unpackDsaSig(raw96.data(), 96, false, r, s, quiet, 0));
    EXPECT_EQ(mpBytes(r, 48), Bytes(raw96.begin(), raw96.begin() + 48));
    Bytes raw56 = testsupport::randomBytes(56, 4);
    raw56[0] = 0x01;
    _ovLogger log;
    EXPECT_FALSE(unpackDsaSig(raw56.data(), 56, false, r, s, log, 0));
    EXPECT_NE(logOf(log).find("Unexpected size for R,S signature."), std::string::npos);
    EXPECT_TRUE(unpackDsaSig(raw56.data(), 56, true, r, s, quiet, 28));
    // Wrapping: a top-bit r gets its 0x00.
    Bytes raw64(64, 0x11);
    raw64[0] = 0x80;
    DataBuffer in, der;
    in.append(raw64.data(), 64);
    ASSERT_TRUE(eccWrapSigAsn_forTls(in, der, quiet));
    ASSERT_GT(der.getSize(), 6u);
    EXPECT_EQ(der.getData()[3], 33);
    EXPECT_EQ(der.getData()[4], 0x00);
    // Strict DER only: each of these is refused.
    const char *bad[] = {
        "3006020100020101",        // r = 0 is fine as DER; listed below as a range failure instead
        "30070202000102010100",    // trailing byte inside the sequence (lengths do not add up)
        "300702020001020101",      // non-minimal INTEGER (leading 00 before a clear top bit)
        "3006020180020101",        // negative r
        "308106020101020101",      // long form where short is due
    };
    for (size_t i = 1; i < sizeof bad / sizeof *bad; ++i) {
        SCOPED_TRACE(bad[i]);
        Bytes b = testsupport::fromHex(bad[i]);
        EXPECT_FALSE(unpackDsaSig(b.data(), (uint32_t)b.size(), false, r, s, quiet, 0));
    }
    // A secp521r1 DER signature with a long-form length splits.
    mp_int big;
    Bytes mag(66, 0x01);
    big.loadUnsignedBytes(mag.data(), 66);
    DataBuffer longDer;
    ASSERT_TRUE(dsaSigToDer(big, big, longDer));
    EXPECT_EQ(longDer.getData()[1], 0x81);
    ASSERT_TRUE(unpackDsaSig(longDer.getData(), longDer.getSize(), false, r, s, quiet, 0));
    EXPECT_EQ(r.compare(big), mpEqual);
}

// r = 0, r = n, s = 0, s = n, s = n + 1 and the negated s: python builds none of these;
// they come from the key's own valid signature.
TEST(Ecdsa, OutOfRangeSignatureValuesAreRefused)
{
    for (const EcPath &path : ecPaths()) {
        for (const char *name : {"secp256r1", "secp384r1", "secp256k1", "brainpoolp256r1"}) {
            SCOPED_TRACE(std::string(name) + " " + path.name);
            EcPathGuard guard(path);
            LogNull quiet;
            _ovPrngR250 rng;
            _ovEccKey key;
            ASSERT_TRUE(generateNewKey_ecc(key, name, rng, quiet));
            const uint32_t size = key.getCurve().byteSize;
            const Bytes hash(32, 9);
            DataBuffer sig;
            ASSERT_TRUE(eccSignHash(key, hash.data(), 32, rng, false, sig, quiet));
            mp_int r, s, n, t;
            r.loadUnsignedBytes(sig.getData(), size);
            s.loadUnsignedBytes(sig.getData() + size, size);
            n.loadRadixString(key.getCurve().orderHex.getString(), 16);
            auto check = [&](const mp_int &rr, const mp_int &ss) {
                DataBuffer der;
                dsaSigToDer(rr, ss, der);
                return eccVerifyHash(key, der.getData(), der.getSize(), false, hash.data(), 32, quiet, 0);
            };
            mp_int zero;
            EXPECT_EQ(check(r, s), VerifyResult::Valid);
            EXPECT_NE(check(zero, s), VerifyResult::Valid);
            EXPECT_NE(check(r, zero), VerifyResult::Valid);
            EXPECT_NE(check(n, s), VerifyResult::Valid);
            EXPECT_NE(check(r, n), VerifyResult::Valid);
            r.add(n, t);
            EXPECT_NE(check(t, s), VerifyResult::Valid);  // r + n
            s.add(n, t);
            EXPECT_NE(check(r, t), VerifyResult::Valid);  // s + n
            n.sub(s, t);
            EXPECT_EQ(check(r, t), VerifyResult::Valid);  // n - s: ECDSA's own malleability, accepted
        }
    }
}

// The key interface: signatures made through it verify in libcrypto and through it, each form
// is read strictly, a digest of the wrong length is an error, not a verdict.
TEST(EcSignatureKeys, SignAndVerifyThroughTheInterface)
{
    const struct {
        const char *name;
        int nid;
    } curves[] = {{"secp256r1", NID_X9_62_prime256v1},
                  {"secp521r1", NID_secp521r1},
                  {"secp256k1", NID_secp256k1},
                  {"brainpoolp384r1", NID_brainpoolP384r1}};
    const Bytes msg = testsupport::randomBytes(100, 29);
    unsigned char digest[32];
    hashBytes(msg.data(), (uint32_t)msg.size(), kHashSha256, digest);
    for (const auto &c : curves) {
        for (const EcPath &path : ecPaths()) {
            SCOPED_TRACE(std::string(c.name) + " " + path.name);
            EcPathGuard guard(path);
            _ovLogger log;
            _ovPrngR250 rng;
            _ovEccKey key;
            ASSERT_TRUE(generateNewKey_ecc(key, c.name, rng, log));
            OsslKey ossl;
            ASSERT_TRUE(toOssl(key, c.nid, ossl));
            const auto signer = EcPrivateKey::create(key, log);
            ASSERT_TRUE(signer);
            const auto verifier = signer->publicKey();
            ASSERT_TRUE(verifier);
            EXPECT_EQ(verifier->algorithm(), PkAlgorithm::Ec);
            EXPECT_EQ(verifier->bits(), key.getCurveBits());
            const uint32_t size = key.getCurve().byteSize;
            for (SigFormat format : {SigFormat::Der, SigFormat::RawRS}) {
                SCOPED_TRACE(format == SigFormat::Der ? "der" : "raw");
                SigParams params;
                params.hashId = kHashSha256;
                params.format = format;
                DataBuffer sig;
                ASSERT_TRUE(signer->signMessage(params, msg, sig, log)) << logOf(log);
                const std::span<const unsigned char> sigSpan(sig.getData(), sig.getSize());
                ECDSA_SIG *es = nullptr;
                if (format == SigFormat::Der) {
                    const unsigned char *p = sig.getData();
                    es = d2i_ECDSA_SIG(nullptr, &p, sig.getSize());
                } else {
                    ASSERT_EQ(sig.getSize(), 2 * size);
                    es = ECDSA_SIG_new();
                    ECDSA_SIG_set0(es, BN_bin2bn(sig.getData(), (int)size, nullptr),
                                   BN_bin2bn(sig.getData() + size, (int)size, nullptr));
                }
                ASSERT_NE(es, nullptr);
                EXPECT_EQ(ECDSA_do_verify(digest, 32, es, ossl.key), 1);
                ECDSA_SIG_free(es);

                EXPECT_EQ(verifier->verifyMessage(params, msg, sigSpan, log), VerifyResult::Valid);
                EXPECT_EQ(verifier->verifyDigest(params, {digest, 32}, sigSpan, log), VerifyResult::Valid);
                Bytes other = msg;
                other[7] ^= 0x20;
                EXPECT_EQ(verifier->verifyMessage(params, other, sigSpan, log), VerifyResult::Invalid);
                SigParams otherForm = params;
                otherForm.format = format == SigFormat::Der ? SigFormat::RawRS : SigFormat::Der;
                EXPECT_EQ(verifier->verifyMessage(otherForm, msg, sigSpan, log), VerifyResult::Invalid);
                EXPECT_EQ(verifier->verifyDigest(params, {digest, 31}, sigSpan, log), VerifyResult::Error);
                EXPECT_EQ(verifier->verifyDigest(params, {}, sigSpan, log), VerifyResult::Error);
                DataBuffer none;
                EXPECT_FALSE(signer->signDigest(params, {digest, 20}, none, log));
                EXPECT_EQ(none.getSize(), 0u);
            }
        }
    }
    // A public key does not sign; a point off its curve makes no verifier.
    LogNull quiet;
    _ovPrngR250 rng;
    _ovEccKey key, pub;
    ASSERT_TRUE(generateNewKey_ecc(key, "secp256r1", rng, quiet));
    pub.copyPublicFrom(key);
    EXPECT_FALSE(pub.isPrivate());
    EXPECT_FALSE(EcPrivateKey::create(pub, quiet));
    ASSERT_TRUE(EcPublicKey::create(pub, quiet));
    DataBuffer point;
    ASSERT_TRUE(pub.exportPublicPoint(point, quiet));
    point.getData()[point.getSize() - 1] ^= 1;
    _ovEccKey off;
    EXPECT_FALSE(off.loadSshPubKey("secp256r1", point.getData(), point.getSize(), quiet));
    EXPECT_FALSE(EcPublicKey::create(off, quiet));
}

TEST(Secp256k1, CoreArithmetic)
{
    // Field: (p-1)^2 = 1 and 2^255 · 2 = 2^32 + 977.
    Word256 a = secp256k1Prime;
    a.limb[0] -= 1;
    Word256 b = a;
    secp256k1FieldMul(a, b);
    EXPECT_TRUE(std::memcmp(&a, &secp256k1One, sizeof a) == 0);
    Word256 h{}, two{};
    h.limb[7] = 0x80000000u;
    two.limb[0] = 2;
    secp256k1FieldMul(h, two);
    EXPECT_EQ(h.limb[0], 977u);
    EXPECT_EQ(h.limb[1], 1u);
    // invMod: 0 -> 0, 1 -> 1, x · x^-1 = 1.
    Word256 z{};
    word256::invMod(z, secp256k1Order);
    EXPECT_TRUE(std::memcmp(&z, &secp256k1FieldZero, sizeof z) == 0);
    for (uint32_t seed = 1; seed < 5; ++seed) {
        Bytes r = testsupport::randomBytes(32, seed);
        r[0] &= 0x7F;
        Word256 x, xi;
        bytesToWord256(r.data(), x);
        xi = x;
        word256::invMod(xi, secp256k1Order);
        word256::mulModN(x, xi);
        EXPECT_TRUE(std::memcmp(&x, &secp256k1One, sizeof x) == 0);
    }
    // n·G is infinity, (n-1)·G is -G.
    Secp256k1Point P = secp256k1Generator;
    secp256k1ScalarMult(P, secp256k1Order);
    EXPECT_TRUE(secp256k1IsInfinity(P));
    secp256k1ToAffine(P);
    EXPECT_TRUE(std::memcmp(&P, &secp256k1Infinity, sizeof P) == 0);
    Word256 nm1 = secp256k1Order;
    nm1.limb[0] -= 1;
    Secp256k1Point Q = secp256k1Generator;
    secp256k1ScalarMult(Q, nm1);
    secp256k1ToAffine(Q);
    EXPECT_TRUE(std::memcmp(&Q.x, &secp256k1Generator.x, sizeof Q.x) == 0);
    Word256 sum{};
    uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        carry += (uint64_t)Q.y.limb[i] + secp256k1Generator.y.limb[i];
        sum.limb[i] = (uint32_t)carry;
        carry >>= 32;
    }
    EXPECT_TRUE(std::memcmp(&sum, &secp256k1Prime, sizeof sum) == 0);  // y + (p - y) = p
}

TEST(Secp256k1, SignCoreIsLowSAndVerifyTakesHighS)
{
    Bytes d = testsupport::randomBytes(32, 21);
    d[0] &= 0x7F;
    Word256 dw;
    bytesToWord256(d.data(), dw);
    Secp256k1Point P = secp256k1Generator;
    secp256k1ScalarMult(P, dw);
    secp256k1ToAffine(P);
    const Bytes hash = testsupport::randomBytes(32, 22);
    Word256 halfN = secp256k1Order;
    word256::cmovShiftRight(halfN, 1);
    for (uint32_t seed = 30; seed < 36; ++seed) {
        Bytes k = testsupport::randomBytes(32, seed);
        k[0] &= 0x7F;
        Word256 kw, r, s;
        bytesToWord256(k.data(), kw);
        ASSERT_TRUE(secp256k1SignCore(dw, hash.data(), kw, r, s));
        EXPECT_FALSE(word256::lessThan(halfN, s));
        EXPECT_TRUE(secp256k1VerifyCore(P, hash.data(), r, s));
        Word256 high = secp256k1Order;
        word256::cmovSub(high, s, 1);
        EXPECT_TRUE(secp256k1VerifyCore(P, hash.data(), r, high));
    }
    Word256 zero{};
    Word256 r, s;
    EXPECT_FALSE(secp256k1SignCore(dw, hash.data(), zero, r, s));
    EXPECT_FALSE(secp256k1SignCore(dw, hash.data(), secp256k1Order, r, s));
    Secp256k1Point off = P;
    off.y.limb[0] ^= 1;
    EXPECT_FALSE(secp256k1VerifyCore(off, hash.data(), r, s));
}

}  // namespace
