// AES key wrap and unwrap (RFC 3394) with the default initial value A6A6A6A6A6A6A6A6. The
// unwrap check of the initial value runs in constant time.
#include <cstring>

#include "crypto/cipher/_ovCryptAes2.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {
constexpr unsigned char kInitialValue[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

enum : uint32_t { kSemiblock = 8, kMinKeyData = 2 * kSemiblock };

// Only a whole AES key: the key set-up would zero-extend or cut any other length (an empty
// KEK is the all-zero key).
bool keyFromKek(_ovCryptAes2 &aes, const DataBuffer &kek, LogBase &log)
{
    const uint32_t n = kek.getSize();
    if (n != 16 && n != 24 && n != 32) {
        log.logError("The key-encryption key must be 16, 24 or 32 bytes.");
        log.logDataUint32("kekLen", n);
        return false;
    }
    aes.setKey(kek.getData(), n, (int32_t)n * 8);
    return true;
}

bool checkLength(uint32_t n, uint32_t least, const char *tooShort, LogBase &log)
{
    if (n % kSemiblock != 0) {
        log.logError("Key data must be a multiple of 8 bytes in length.");
        log.logDataUint32("keyDataLen", n);
        return false;
    }
    if (n < least) {
        log.logError(tooShort);
        log.logDataUint32("keyDataLen", n);
        return false;
    }
    return true;
}
}  // namespace

bool aesKeyWrap(const DataBuffer &kek, const DataBuffer &keyData, DataBuffer &out, LogBase &log)
{
    out.clear();
    _ovCryptAes2 aes;
    const uint32_t L = keyData.getSize();
    if (!keyFromKek(aes, kek, log) || !checkLength(L, kMinKeyData, "Key data must be at least 16 bytes in length.", log))
        return false;
    out.append(kInitialValue, 8);
    out.appendBuffer(keyData);
    if (out.getSize() != L + 8) {
        log.logError("Output is not the expected size.");
        log.logDataUint32("outNumBytes", out.getSize());
        return false;
    }
    const uint64_t n = L / 8;
    unsigned char *a = out.getData();
    unsigned char b[16];
    for (uint64_t j = 0; j <= 5; j++)
        for (uint64_t i = 1; i <= n; i++) {
            unsigned char *r = a + 8 * i;
            std::memcpy(b, a, 8);
            std::memcpy(b + 8, r, 8);
            aes.encryptOneBlock(b, b);
            store64be(a, load64be(b) ^ (n * j + i));
            std::memcpy(r, b + 8, 8);
        }
    secureWipe(b, sizeof b);
    return true;
}

bool aesKeyUnwrap(const DataBuffer &kek, const DataBuffer &wrapped, DataBuffer &out, LogBase &log)
{
    out.clear();
    _ovCryptAes2 aes;
    const uint32_t len = wrapped.getSize();
    if (!keyFromKek(aes, kek, log) || !checkLength(len, kMinKeyData + kSemiblock, "Wrapped key data must be at least 24 bytes in length.", log))
        return false;
    const uint64_t n = len / 8 - 1;
    unsigned char a[8];
    std::memcpy(a, wrapped.getData(), 8);
    out.append(wrapped.getData() + 8, len - 8);
    if (out.getSize() != n * 8) {
        log.logError("Output is not the expected size.");
        log.logDataUint32("outNumBytes", out.getSize());
        return false;
    }
    unsigned char *rs = out.getData();
    unsigned char b[16];
    for (uint64_t j = 6; j-- > 0;)
        for (uint64_t i = n; i >= 1; i--) {
            unsigned char *r = rs + 8 * (i - 1);
            store64be(b, load64be(a) ^ (n * j + i));
            std::memcpy(b + 8, r, 8);
            aes.decryptOneBlock(b, b);
            std::memcpy(a, b, 8);
            std::memcpy(r, b + 8, 8);
        }
    const bool ok = constantTimeEqual(a, kInitialValue, 8);
    secureWipe(b, sizeof b);
    if (!ok) {
        out.secureClear();
        log.logError("KEK is not the correct key.");
        return false;
    }
    return true;
}
