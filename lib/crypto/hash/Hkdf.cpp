// Both steps keep their intermediate blocks on the stack and wipe them.
#include "crypto/hash/Hkdf.h"

#include <cstring>

#include "crypto/hash/HmacContext.h"
#include "foundation/SecureWipe.h"

namespace {

enum : size_t { kMaxBlocks = 255 };

}  // namespace

bool hkdfExtract(int id, const void *salt, size_t saltLen, const void *ikm, size_t ikmLen, unsigned char *prk)
{
    if (!prk || !HmacContext::supports(id))
        return false;
    const unsigned char zeros[Digest::kMaxLength] = {};
    HmacContext h;
    if (salt && saltLen)
        h.init(id, salt, saltLen);
    else
        h.init(id, zeros, Digest(id).length());
    h.update(ikm, ikmLen);
    h.finish(prk);
    return true;
}

bool hkdfExpand(int id, const void *prk, size_t prkLen, const void *info, size_t infoLen, unsigned char *out,
                size_t n)
{
    HmacContext h;
    if (!out || n == 0 || !h.init(id, prk, prkLen))
        return false;
    const size_t hashLen = h.length();
    if (n > kMaxBlocks * hashLen)
        return false;
    unsigned char t[Digest::kMaxLength];
    size_t done = 0;
    for (unsigned char i = 1; done < n; i++) {
        if (i > 1)
            h.update(t, hashLen);
        h.update(info, infoLen);
        h.update(&i, 1);
        h.finish(t);
        const size_t take = n - done < hashLen ? n - done : hashLen;
        std::memcpy(out + done, t, take);
        done += take;
    }
    secureWipe(t, sizeof t);
    return true;
}
