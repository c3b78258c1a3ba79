// Pads are built on the stack and wiped; only the keyed digest states are kept.
#include "crypto/hash/HmacContext.h"

#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "foundation/SecureWipe.h"

namespace {

constexpr unsigned kMaxBlock = 128;

}  // namespace

bool HmacContext::supports(int id) { return id != kHashSslShaMd5 && Digest::supports(id); }

bool HmacContext::init(int id, const void *key, size_t keyLen)
{
    if (!supports(id)) {
        m_inner = m_innerKeyed = m_outerKeyed = Digest();
        return false;
    }
    const unsigned block = hmacBlockSize(id);
    unsigned char pad[kMaxBlock] = {};
    if (key && keyLen > block) {
        Digest d(id);
        d.update(key, keyLen);
        d.finish(pad);
    } else if (key && keyLen) {
        std::memcpy(pad, key, keyLen);
    }
    for (unsigned i = 0; i < block; i++)
        pad[i] ^= 0x36;
    m_innerKeyed.init(id);
    m_innerKeyed.update(pad, block);
    for (unsigned i = 0; i < block; i++)
        pad[i] ^= 0x36 ^ 0x5c;
    m_outerKeyed.init(id);
    m_outerKeyed.update(pad, block);
    secureWipe(pad, sizeof pad);
    m_inner = m_innerKeyed;
    return true;
}

void HmacContext::finish(unsigned char *out)
{
    if (!valid() || !out)
        return;
    unsigned char inner[Digest::kMaxLength];
    m_inner.finish(inner);
    Digest outer(m_outerKeyed);
    outer.update(inner, m_inner.length());
    outer.finish(out);
    secureWipe(inner, sizeof inner);
    m_inner = m_innerKeyed;
}

bool hmacOneShot(int id, const void *key, size_t keyLen, const void *data, size_t n, unsigned char *out)
{
    HmacContext h;
    if (!out || !h.init(id, key, keyLen))
        return false;
    h.update(data, n);
    h.finish(out);
    return true;
}
