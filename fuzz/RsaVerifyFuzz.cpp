// Fuzz target for RSA verification and decryption with outside signatures and ciphertexts: every
// check runs on a fixed 1024-bit key (64-bit engine or mp_int path by the first byte), and a
// random signature must never verify.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pk/RsaVerify.h"

namespace {

const char *const kKeyHex =
    "3082025b02010002818100dece608145f56b0a2d24f597f26c7c4270ccf873e3f97aea7b8e7363a09c85e5437aff6e57"
    "6f0a4df485c33835403ec1e719c2ea77eeb7dbeda5b20c2ed2fdedb2674b51a413cecab43882e7b4f50799ada49dbf8b"
    "bf4d5762f0cab41fcab9da2b36fbf18fc7f1b8f381e18a3ca98a301c6f979e059a033affac44448d30a2410203010001"
    "0281802024e8195e6d74bee81a6ff037025dbefc2526271a19d118e93079074391b1638d23be9c3db3006a94bf8395a5"
    "611a6cc1199f5c526737515c6cce4e21a74108f80ab2706f3c1a22c222460f66463e9f0ce6dcc1992b84e2ccc9ad9988"
    "c49af0a43a77e99ed40faea46df0955a9da6e6d366d8920f735f179bc95874ec5f246d024100f338723cdd6a2397f6ba"
    "bea41779c1c875f4e734b1cafe0fe8a11efdb7715b3a173b421a0910d208b0862c2da18622ae71d1c135d00c29748a06"
    "1d0b3a9a9b33024100ea835684d9d15a008fd05790794a8329a1e11bb625b5704697d678435a749d98b57c8557015974"
    "942086fc2f01593e648d4d7364e0d9910609521a997219acbb02400fc3e0e3c1165828497de14d9197facf9b95bc46d6"
    "1f6a486db3c3e67e3582cc4925362ba9dac5427aeeb77e5db1ec1d92931e0af6e952e692ebc2862fce45b1024029738d"
    "976de8d33fc62bcd4e7c21ef8d2c4fddd614543dc43c926c2f7b8da14d9cc6a5cafb3214a91a16c1fc8d007946ccb323"
    "f270cc04164d0f76242946e08102400de16f0b3de947d544a1bd1deae6d9c037fb66829f46c8bb5c133f84ed834afc26"
    "f61912523b433093a889450fe78aed96e9761c78e9ceaa0b1d86bd827f6baa";

rsa_key &fixedKey()
{
    static rsa_key *key = [] {
        auto *k = new rsa_key();
        DataBuffer der;
        der.appendEncoded(kKeyHex, "hex");
        LogNull log;
        if (!k->loadRsaDer(der, log)) fuzzFail("fixed key does not load");
        return k;
    }();
    return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 600) return 0;
    rsa_key &key = fixedKey();
    rsaForcePortableArithmetic((data[0] & 0x80) != 0);
    const int op = data[0] & 0x0F;
    const unsigned char *sig = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    // A fixed hash: a random signature recovering to its encoding is out of reach.
    unsigned char hash[64];
    hashBytes(data, 1, kHashSha256, hash);
    LogNull log;
    bool verified = false, retryable = false;
    DataBuffer out;
    switch (op) {
    case 0:
    case 1:
        verifyHash(sig, n, hash, 32, kHashSha256, op == 0 ? 1 : 3, kHashSha256, verified, key, 0, (data[0] & 0x40) != 0,
                   retryable, log);
        break;
    case 2:
        verifyHashSsh(sig, n, hash, 32, verified, key, log);
        break;
    case 3:
        verified = verifyRsaPss(sig, n, hash, 32, kHashSha256, kHashSha1, key, log);
        break;
    case 4:
        verifySslSig(sig, n, hash, 36, verified, key, log);
        break;
    case 5:
        unsignSslSig(sig, n, hash, 32, key, (data[0] & 0x40) ? 1 : 3, kHashSha256, out, log);
        break;
    case 6:
    case 7: {
        bool unused = false;
        rsaDecryptAndUnpad(sig, n, nullptr, 0, kHashSha256, kHashSha1, op == 6 ? 1 : 2, (data[0] & 0x40) != 0, key,
                           1, (data[0] & 0x20) != 0, unused, out, log);
        break;
    }
    default: {
        bool reversed = false;
        rsaExptmodTryReversed(sig, n, key, (data[0] >> 4) & 1, true, out, log, reversed);
        break;
    }
    }
    if (verified) fuzzFail("a random signature verified");
    return 0;
}
