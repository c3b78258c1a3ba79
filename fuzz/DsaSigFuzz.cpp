// Fuzz target for the (r, s) signature readers and the DSA checks on hostile signatures: the DER
// reader accepts only what the writer gives back byte for byte, and no input verifies against a
// fixed key and digest.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DsaKey.h"
#include "pk/DsaSigCodec.h"

namespace {

// A 1024/160 public key made by openssl (SubjectPublicKeyInfo).
const char *const kSpkiHex =
    "308201b63082012b06072a8648ce3804013082011e02818100b497056933ab940dde30ee8a00dd42d95ce93d561d25416f4e"
    "79067a716bad3dad0408e60851c6cbbb9c8b0d961ae3a0d52e670f67717bba82b96c755f269f1d0b84396bcd68c1208d4853"
    "c848ce9dd5788e2f47bef74ed35f7a292008d68c2125dec01a7ea4b30ec9b19863a58ea6cfcfc312bc600ff03a901a51cadb"
    "485daf021500c1b20c587f18d6268d744d0bde20a74afee2919502818019889769be2281ac625e462d41aeed6dd7472533b6"
    "60860611c98e1090fa1f1199847320b4e23807cb708bd1865c57ca75346aad511ddd4c2884e6e886e32249e639e6f1577e30"
    "84bf6dabb99ec09f0539ea7d3e75529e962822576968ca0c97644707f3b0482ebf96f4d28dac2a3a9b70fd018120aeb0b983"
    "c2dd89dd3a87230381840002818060317b33d50783e5c171b8b7df33e040d06a90d473e221a52ea10c558ea41d35287413b0"
    "cf52840c78c0680e314ddfbf65993633b970db06183e81f4f3ad5681b45b77743a32e1a367a7dda6fa0b24b57eea5b7c7fe4"
    "a96acbdfcfe188ac3a0dcc1c8fd78beb4569ee400d44d1d30af2a93191f57ea80ee2139a3a354dc302c1";

const dsa_key &fixedKey()
{
    static dsa_key *key = [] {
        auto *k = new dsa_key();
        DataBuffer der;
        der.appendEncoded(kSpkiHex, "hex");
        LogNull log;
        uint32_t consumed = 0;
        Asn1 *top = Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log);
        if (!top || !k->loadDsaPkcs8Asn(*top, log))
            fuzzFail("the fixed key does not load");
        top->decRefCount();
        return k;
    }();
    return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::span<const unsigned char> in(data, size);
    mp_int r, s;
    if (dsaSigFromDer(in, r, s)) {
        DataBuffer back;
        if (!dsaSigToDer(r, s, back) || back.getSize() != size || std::memcmp(back.getData(), data, size) != 0)
            fuzzFail("accepted DER is not the one encoding of its (r, s)");
    }
    if (size >= 2 && dsaSigFromRaw(in, (uint32_t)(size / 2), r, s)) {
        DataBuffer back;
        if (size % 2 == 0 && (!dsaSigToRaw(r, s, (uint32_t)(size / 2), back) || back.getSize() != size ||
                              std::memcmp(back.getData(), data, size) != 0))
            fuzzFail("raw form does not write back to its bytes");
    }
    // Against the fixed key: a random signature over a fixed digest is out of reach.
    static const unsigned char digest[20] = {1, 2, 3};
    LogNull log;
    const VerifyResult a = dsaVerifyAsnSig(in, digest, fixedKey(), log);
    const VerifyResult b = dssVerifySig(fixedKey(), in, true, digest, log);
    if (a == VerifyResult::Valid || b == VerifyResult::Valid)
        fuzzFail("a random signature verified");
    return 0;
}
