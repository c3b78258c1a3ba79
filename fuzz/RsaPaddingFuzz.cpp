// Fuzz target for the RSA padding decoders on hostile blocks: PKCS#1 v1.5 block types 1 and 2,
// OAEP and PSS. What a decoder accepts must have the structure it claims; no block passes the
// PSS check for a fixed digest; what block type 1 encodes decodes back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaPadding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1100)
        return 0;
    const unsigned char *block = data + 1;
    const auto len = (uint32_t)(size - 1);
    // The modulus size follows the block (or is shorter by the selector's low bits).
    const int modBits = (int)(8 * len) - (data[0] >> 5);
    LogNull log;
    DataBuffer out;
    bool decoded = false, unused = false;
    static const unsigned char digest[64] = {7};
    static const int kHashes[4] = {kHashSha1, kHashSha256, kHashSha384, kHashSha512};
    const int hashId = kHashes[(data[0] >> 2) & 3];
    switch (data[0] & 3) {
    case 0:
        if (Pkcs1_5_decode(block, len, kPkcs15Encryption, modBits, out, decoded, unused, log)) {
            // 00 02 (the leading zero may be missing), then at least 8 non-zero bytes and a 00.
            const uint32_t k = (uint32_t)(modBits + 7) / 8;
            if (!decoded || out.getSize() + 11 > k)
                fuzzFail("block type 2 accepted without room for its padding");
        }
        break;
    case 1:
        if (Pkcs1_5_decode(block, len, kPkcs15Signature, modBits, out, decoded, unused, log)) {
            // 00 01 (the 00 may be missing), at least 7 FF bytes and a 00 before the content.
            const uint32_t effective = block[0] == 0 ? len : len + 1;
            if (!decoded || out.getSize() + 10 > effective)
                fuzzFail("block type 1 accepted without room for its padding");
        }
        break;
    case 2:
        if (oaep_decode(block, len, nullptr, 0, modBits, hashId, hashId, out, log)) {
            if (block[0] != 0 || out.getSize() + 2 * hashAlgorithmLength(hashId) + 2 > len)
                fuzzFail("OAEP accepted a block without its structure");
        }
        break;
    default: {
        const unsigned hLen = hashAlgorithmLength(hashId);
        if (pss_verify_one(digest, hLen, hashId, block, len, hashId, modBits, log) == PssStatus::Match)
            fuzzFail("a random block passed PSS");
        break;
    }
    }
    // Encode then decode: the message comes back.
    if (len >= 1 && modBits >= 8 * 12) {
        DataBuffer enc, dec;
        const uint32_t mLen = len % 32;
        if (Pkcs1_5_encode(block, mLen, kPkcs15Signature, modBits, enc, log)) {
            if (!Pkcs1_5_decode(enc.getData(), enc.getSize(), kPkcs15Signature, modBits, dec, decoded, unused, log) ||
                dec.getSize() != mLen || (mLen && std::memcmp(dec.getData(), block, mLen) != 0))
                fuzzFail("block type 1 does not decode to what it encoded");
        }
    }
    return 0;
}
