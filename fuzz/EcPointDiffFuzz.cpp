// Differential fuzz target of the point arithmetic against libcrypto (linked here only as the
// oracle): k·G, k·(k2·G) and the verification sum k2·G + k·(k2·G) on all thirteen curves, by
// the fixed-limb path (P-256 on its MULX/ADX field or the portable one, by the input's last bit)
// and, for one input in eight, by the mp_int ladder, must equal libcrypto's affine coordinates.
#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "pk/EcFast.h"
#include "pk/EccCurve.h"
#include "pk/EccPoint.h"
#include "pk/mp_int.h"

namespace {

const int kNids[kEccCurveCount] = {NID_X9_62_prime256v1, NID_secp384r1,        NID_secp521r1,        NID_secp256k1,
                                   NID_X9_62_prime192v1, NID_secp224r1,        NID_brainpoolP256r1,  NID_brainpoolP160r1,
                                   NID_brainpoolP192r1,  NID_brainpoolP224r1,  NID_brainpoolP320r1,  NID_brainpoolP384r1,
                                   NID_brainpoolP512r1};

// libcrypto's g·G + k·P (g null: k·P alone; P null: k·G), as fixed-size x and y; false for
// infinity.
bool oracle(int nid, const unsigned char *k, size_t klen, const unsigned char *px, const unsigned char *py,
            size_t size, unsigned char *x, unsigned char *y, const unsigned char *g = nullptr)
{
    EC_GROUP *grp = EC_GROUP_new_by_curve_name(nid);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *bk = BN_bin2bn(k, (int)klen, nullptr), *bx = BN_new(), *by = BN_new();
    BIGNUM *bg = g ? BN_bin2bn(g, (int)size, nullptr) : nullptr;
    EC_POINT *r = EC_POINT_new(grp), *p = nullptr;
    bool ok = false;
    if (px) {
        p = EC_POINT_new(grp);
        BIGNUM *ix = BN_bin2bn(px, (int)size, nullptr), *iy = BN_bin2bn(py, (int)size, nullptr);
        EC_POINT_set_affine_coordinates(grp, p, ix, iy, ctx);
        BN_free(ix);
        BN_free(iy);
        ok = EC_POINT_mul(grp, r, bg, p, bk, ctx);
    } else {
        ok = EC_POINT_mul(grp, r, bk, nullptr, nullptr, ctx);
    }
    ok = ok && !EC_POINT_is_at_infinity(grp, r) && EC_POINT_get_affine_coordinates(grp, r, bx, by, ctx) &&
         BN_bn2binpad(bx, x, (int)size) == (int)size && BN_bn2binpad(by, y, (int)size) == (int)size;
    EC_POINT_free(r);
    EC_POINT_free(p);
    BN_free(bk);
    BN_free(bg);
    BN_free(bx);
    BN_free(by);
    BN_CTX_free(ctx);
    EC_GROUP_free(grp);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int idx = data[0] % kEccCurveCount;
    const EccCurveId id = static_cast<EccCurveId>(idx);
    const uint32_t bytes = eccCurveParams(id).byteSize;
    unsigned char k[132] = {0}, k2[132] = {0};
    const size_t avail = size - 1;
    const size_t l1 = avail < bytes ? avail : bytes;
    std::memcpy(k + bytes - l1, data + 1, l1);
    const size_t l2 = avail - l1 < bytes ? avail - l1 : bytes;
    std::memcpy(k2 + bytes - l2, data + 1 + l1, l2);
    if (l2 == 0)
        k2[bytes - 1] = 2;

    ecAllowCpuExtensions((data[size - 1] & 1) == 0);

    unsigned char ox[66], oy[66], fx[66], fy[66], px[66], py[66];
    const bool haveO = oracle(kNids[idx], k, bytes, nullptr, nullptr, bytes, ox, oy);
    const bool haveF = ecFastBaseMult(id, k, fx, fy);
    if (haveO != haveF || (haveO && (std::memcmp(ox, fx, bytes) || std::memcmp(oy, fy, bytes))))
        fuzzFail("k·G differs from libcrypto");

    if (!oracle(kNids[idx], k2, bytes, nullptr, nullptr, bytes, px, py))
        return 0;
    const bool haveO2 = oracle(kNids[idx], k, bytes, px, py, bytes, ox, oy);
    const bool haveF2 = ecFastPointMult(id, k, px, py, fx, fy);
    if (haveO2 != haveF2 || (haveO2 && (std::memcmp(ox, fx, bytes) || std::memcmp(oy, fy, bytes))))
        fuzzFail("k·P differs from libcrypto");

    // The mp_int ladder walks the full order length whatever k is: one input in eight takes it.
    if (haveO2 && (data[0] / kEccCurveCount) % 8 == 0) {
        const EccCurveParams &c = eccCurveParams(id);
        mp_int p, n, a, km;
        _ovEccPoint P, R;
        p.loadRadixString(c.primeHex, 16);
        n.loadRadixString(c.orderHex, 16);
        a.loadRadixString(c.aHex, 16);
        km.loadUnsignedBytes(k, bytes);
        P.x.loadUnsignedBytes(px, bytes);
        P.y.loadUnsignedBytes(py, bytes);
        P.z.setDigit(1);
        LogNull log;
        if (id != EccCurveId::Secp256k1) {
            if (!pointMultiply(km, P, R, c.explicitA ? &a : nullptr, p, true, log, &n))
                fuzzFail("mp_int ladder failed");
            mp_int ex, ey;
            ex.loadUnsignedBytes(ox, bytes);
            ey.loadUnsignedBytes(oy, bytes);
            if (R.x.compare(ex) != mpEqual || R.y.compare(ey) != mpEqual)
                fuzzFail("mp_int ladder differs from libcrypto");
        }
    }

    // The verification sum k2·G + k·P, on the variable-time path.
    unsigned char sx[66], sy[66], tx[66], ty[66];
    const bool haveO3 = oracle(kNids[idx], k, bytes, px, py, bytes, sx, sy, k2);
    const bool haveF3 = ecFastMulAdd(id, k2, k, px, py, tx, ty);
    if (haveO3 != haveF3 || (haveO3 && (std::memcmp(sx, tx, bytes) || std::memcmp(sy, ty, bytes))))
        fuzzFail("u1·G + u2·P differs from libcrypto");
    return 0;
}
