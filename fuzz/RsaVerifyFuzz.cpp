// Fuzz target for RSA verification and decryption with outside signatures and ciphertexts: every
// check runs on a fixed 1024- or 2048-bit key (default paths or the mp_int path by the first
// byte), and a random signature must never verify.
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

// A 2048-bit key: its CRT halves take the vector path where the CPU has it.
const char *const kKey2048Hex =
    "308204a20201000282010100b7ea09f6bd45f2b394a9ade39bd72210a11a22d09eec142b5f906a57812e02a91836db95"
    "4f2743e7afc5ac132cb33b96960c8584729960d42dfa90b3522c5d618034f003baa3355f6c539b8ee8336bae16fea189"
    "53b5c2bb04e319b26c0f4265389c88211bcdf17a8f21f8c7ee426b92ce8f448afa1cb1b6461cfd6dd63ad123af5e522b"
    "65fe4aae9fcb65e8bd646127997b6171682bdc3bce4ecf318dde596443aaa783c892cfabaef8a5aea5d944b621b29965"
    "f88696ed718a2f1855fa70cfd4e6a9a3fa777757202357679afabc7b2570db7f3271f252237ae7c5ba286bf6981475cc"
    "06bfd0f85444555365db7fbc3ad49778f5ab3d9adf042b9c49ea6f610203010001028201000ead40aa4e247cdfd3e74e"
    "97316293b75c03e7ef5a1f60e4ad35ab26dc8a3d701d1c939d70b9a373a3d5548c1b2f1a7c43f12fde87feb1797d49d7"
    "ae57ca6e914f57ea2782077044f33220e1e0a9e9d7f4c1d1465245d90a6fb367e393380c8663642a80e9e51f763661f1"
    "a692defe12b3253fc50f7ca6b9f312712f08bf9cdce782d99e4de683c0b1ddb5f7660f55d8162ca054b0d5f1c0651c07"
    "57adff51da89a4559fa12bb50f958094cbe1a43fc1c8485b0ab70481a2b0148096eb4d3f796cdfccd551ef3bea7f86d5"
    "10f3e48c552d89049fd12dc728a2ef8831f7e8be8d780f00998b42e53f7430ce17020b7ee959140e8644a3d12befc070"
    "0ce6412e8102818100e1de3da79fb5c89f704057b94bbec4168234a53e95a7e0e1e90fdc4d8cb55063c917dc4b32e4f6"
    "be840d48a7c5524eff3ca06433e273afe33c4a19aeaaca18fe00ec62afd3ee95eef4e45bb9552bb419b36d112a3cf21f"
    "33a596d3cc7c29396f19d3c0306fd5376a4c7ca264d654c07b71b62bf370ee3c391ef10e1c935e7d2902818100d07301"
    "2c2e35a185daf0c740f7568485e17f00452b78fd18c0838d62d029ba4cc3dafaccf5101fd69fb3be504736e8e36f9698"
    "e668bc9f9d5c59cc36dd98f4e935532e85c886d4fcb4a0c0c1e72ac03e80b092001796530cc4906b395c042ae2048b46"
    "45bda9793b55ca8633c45dae78af66afef7bd355c7e8c809c19528ef790281807eaa94a6f9810786aa7bdaf6564d2048"
    "8332a4ece91ea195ef8eee7c2b09cf907648c44903bcb5c777e4bf371f089eb6b2b83c1980c861fe2c645decbf68e105"
    "295d67a6b5529a90cc937801028ba4cfb8f8d4647c9347fe3dc1ccfb6331f73ca01e492ca0bad0fdf2f0fe5d50796d0c"
    "8d639d58439fc6f43daeefbc04c53ba90281801b978d892e98b4c7c622670da76fd15cf36b5f3ac8b55c334190684fb3"
    "2442dfd471110fbe44a32242c385269536a47f2e8f2db01a1f15b5bbbabb386bfeca347075914bee2e42d52c87b6dc33"
    "e049d03c32a330d5ee7511d497154a636ebdca6b359058bcf148f5dcb6512b5b0bd7836c1c589f87b182c25282e01fba"
    "c1cf6902818077aa82bf4ff03d4b3ef0cf702ce5e0916f5de5514d002eefdd984f8ada4bb5df84212a2751cfbfcae92c"
    "e48ef9bb22f44b998212b1f7d9df6e6bd2445fef8225ce6fddfe06df32c2c50316a7dddf5e6c8e0a3c0ddeb97521433f"
    "e51e48323633610f144be887d35392205f3ec505a884d5d2c0fdc440904625b7db8681640319";

rsa_key *loadFixed(const char *hex)
{
    auto *k = new rsa_key();
    DataBuffer der;
    der.appendEncoded(hex, "hex");
    LogNull log;
    if (!k->loadRsaDer(der, log))
        fuzzFail("fixed key does not load");
    return k;
}

rsa_key &fixedKey(bool large)
{
    static rsa_key *small = loadFixed(kKeyHex);
    static rsa_key *big = loadFixed(kKey2048Hex);
    return large ? *big : *small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 600)
        return 0;
    // Bit 0x10 of the first byte picks the 2048-bit key (ops 6 and 7 decrypt with it).
    rsa_key &key = fixedKey((data[0] & 0x10) != 0);
    rsaForcePortableArithmetic((data[0] & 0x80) != 0);
    const int op = data[0] & 0x0F;
    const unsigned char *sig = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    // A fixed hash: a random signature recovering to its encoding is out of reach.
    unsigned char hash[64];
    hashBytes(data, 1, kHashSha256, hash);
    LogNull log;
    bool retryable = false;
    VerifyResult r = VerifyResult::Invalid;
    DataBuffer out;
    switch (op) {
    case 0:
    case 1:
        r = verifyHash(sig, n, hash, 32, kHashSha256, op == 0 ? 1 : 3, kHashSha256, key, 0, (data[0] & 0x40) != 0,
                       retryable, log);
        break;
    case 2: r = verifyHashSsh(sig, n, hash, 32, key, log); break;
    case 3: r = verifyRsaPss(sig, n, hash, 32, kHashSha256, kHashSha1, key, log); break;
    case 4: r = verifySslSig(sig, n, hash, 36, key, log); break;
    case 5:
        if (unsignSslSig(sig, n, hash, 32, key, (data[0] & 0x40) ? 1 : 3, kHashSha256, out, log) &&
            !(data[0] & 0x40))
            r = VerifyResult::Valid;
        break;
    case 6:
    case 7: {
        bool unused = false;
        (void)rsaDecryptAndUnpad(sig, n, nullptr, 0, kHashSha256, kHashSha1, op == 6 ? 1 : 2, (data[0] & 0x40) != 0,
                                 key, 1, (data[0] & 0x20) != 0, unused, out, log);
        break;
    }
    default: {
        bool reversed = false;
        (void)rsaExptmodTryReversed(sig, n, key, (data[0] >> 5) & 1, true, out, log, reversed);
        break;
    }
    }
    if (r == VerifyResult::Valid)
        fuzzFail("a random signature verified");
    return 0;
}
