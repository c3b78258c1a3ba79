// Dispatch to the MD5 and SHA cores; the pair id runs both on the same bytes.
#include "crypto/hash/Digest.h"

#include "crypto/hash/HashRegistry.h"

namespace {

// SHA core size in bits for an id; 0 when the id uses no SHA core.
int shaBits(int id)
{
    switch (id) {
    case kHashSha1:
    case kHashSslShaMd5: return 160;
    case kHashSha256: return 256;
    case kHashSha384: return 384;
    case kHashSha512: return 512;
    default: return 0;
    }
}

bool usesMd5(int id) { return id == kHashMd5 || id == kHashSslShaMd5; }

}  // namespace

bool Digest::supports(int id) { return shaBits(id) != 0 || usesMd5(id); }

bool Digest::init(int id)
{
    if (!supports(id)) {
        m_id = 0;
        return false;
    }
    m_id = id;
    if (usesMd5(id))
        m_md5.initialize();
    if (const int bits = shaBits(id)) {
        if (m_sha.sizeBits() != bits)
            m_sha = _ovSha2(bits);
        else
            m_sha.reset();
    }
    return true;
}

unsigned Digest::length() const
{
    switch (m_id) {
    case kHashMd5: return 16;
    case kHashSha1: return 20;
    case kHashSslShaMd5: return 36;
    case kHashSha256: return 32;
    case kHashSha384: return 48;
    case kHashSha512: return 64;
    default: return 0;
    }
}

void Digest::update(const void *data, size_t n)
{
    if (!m_id || !data || !n)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (usesMd5(m_id))
        m_md5.update(p, n);
    if (shaBits(m_id))
        m_sha.update(p, n);
}

void Digest::finish(unsigned char *out)
{
    if (!m_id || !out)
        return;
    if (m_id == kHashSslShaMd5) {
        m_md5.final(out);
        m_md5.initialize();
        m_sha.final(out + 16);
        return;
    }
    if (m_id == kHashMd5) {
        m_md5.final(out);
        m_md5.initialize();
        return;
    }
    m_sha.final(out);  // resets itself
}

void Digest::peek(unsigned char *out) const
{
    Digest copy(*this);
    copy.finish(out);
}
