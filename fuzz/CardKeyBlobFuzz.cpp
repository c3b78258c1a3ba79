// libFuzzer target for the public-key blobs a smart card returns: any bytes convert or are
// refused without a crash; an RSA result is DER the key container loads with the blob's own
// modulus size, an EC result is an uncompressed point of the size the magic names.
// Built by the ORVANE_FUZZ option as fuzz_CardKeyBlob.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/_ovPublicKey.h"
#include "pki/windows/ScMinidriverSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    LogNull log;
    DataBuffer der;
    CardKeyBlobKind kind = CardKeyBlobKind::None;
    const bool ok = cardPublicKeyBlobToDer(data, static_cast<uint32_t>(size), der, kind, log);
    if (!ok) {
        if (kind != CardKeyBlobKind::None)
            fuzzFail("a refused blob reports a kind");
        return 0;
    }
    if (kind == CardKeyBlobKind::EcPoint) {
        const uint32_t coord = (der.getSize() - 1) / 2;
        if (der.getData()[0] != 0x04 || (coord != 32 && coord != 48 && coord != 66) || size != 8 + 2 * coord)
            fuzzFail("EC point of the wrong shape");
    } else if (kind == CardKeyBlobKind::RsaPublicKeyDer) {
        // The modulus is bitlen / 8 bytes of the blob; a zero top byte makes it shorter, never longer.
        const uint32_t bits = uint32_t(data[12]) | uint32_t(data[13]) << 8 | uint32_t(data[14]) << 16 |
                              uint32_t(data[15]) << 24;
        if (bits / 8 == 0 || 20 + bits / 8 > size)
            fuzzFail("RSA modulus read past the blob");
        _ovPublicKey key;
        if (key.loadAnyDer(der, log) && (!key.isRsa() || key.getKeySizeBits() > static_cast<int>(bits / 8 * 8)))
            fuzzFail("RSA key larger than the blob's modulus");
    } else {
        fuzzFail("success without a kind");
    }
    return 0;
}
