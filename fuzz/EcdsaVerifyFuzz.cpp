// Fuzz target for signature splitting and ECDSA verification with hostile inputs: the input is
// a curve choice, a public point, a hash and a signature in either encoding. unpackDsaSig must
// agree with its own DER encoder on what it accepts, and verification must never call a forged
// input valid on the fixed-limb path (with the CPU's extensions or without) while the mp_int
// reference says otherwise.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DsaSigCodec.h"
#include "pk/EcFast.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/mp_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    LogNull log;
    // Splitting alone, on the whole input.
    mp_int r, s;
    if (unpackDsaSig(data, (uint32_t)size, data[0] & 1, r, s, log, data[1])) {
        DataBuffer der;
        mp_int r2, s2;
        if (!dsaSigToDer(r, s, der) || !unpackDsaSig(der.getData(), der.getSize(), false, r2, s2, log, 0) ||
            r2.compare(r) != mpEqual || s2.compare(s) != mpEqual)
            fuzzFail("DER form of a split signature does not split back");
    }
    static const char *curves[] = {"nistp256", "nistp384", "nistp521", "secp256k1", "bp-256", "p-224", "bp-160"};
    const char *curve = curves[data[0] % 7];
    const uint32_t plen = data[1], hlen = data[2];
    if (4 + (size_t)plen + hlen > size)
        return 0;
    const unsigned char *point = data + 4, *hash = point + plen, *sig = hash + hlen;
    const uint32_t slen = (uint32_t)(size - 4 - plen - hlen);
    _ovEccKey key;
    if (!key.loadSshPubKey(curve, point, plen, log))
        return 0;
    // The fixed limbs with the CPU's extensions or without, by the input's last bit.
    ecAllowCpuExtensions((data[size - 1] & 1) == 0);
    const VerifyResult fast = eccVerifyHash(key, sig, slen, data[3] & 1, hash, hlen, log, data[3] >> 1);
    ecAllowCpuExtensions(true);
    ecForcePortable(true);
    const VerifyResult ref = eccVerifyHash(key, sig, slen, data[3] & 1, hash, hlen, log, data[3] >> 1);
    ecForcePortable(false);
    if ((fast == VerifyResult::Valid) != (ref == VerifyResult::Valid))
        fuzzFail("fixed-limb and reference verification disagree");
    return 0;
}
