// SHA-1 and SHA-2 digest objects (FIPS 180-4), their one-call forms and the SHA-256 tree
// hash. Whole input blocks are compressed straight from the caller's memory.
#include "crypto/hash/Sha2.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "crypto/hash/ShaBlocks.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovBufferSet.h"

using namespace digestutil;

namespace {
using Blocks32 = void (*)(uint32_t *, const unsigned char *, size_t);
}  // namespace

// ---- _ovSha1 ----

_ovSha1::_ovSha1() : m_messageBits(0), m_h{}, m_waiting(0), m_block{} {}

_ovSha1::~_ovSha1()
{
    // HMAC states are key material.
    secureWipe(m_h, sizeof m_h);
    secureWipe(m_block, sizeof m_block);
}

void _ovSha1::initialize()
{
    std::memcpy(m_h, kSha1Init, sizeof m_h);
    m_messageBits = 0;
    m_waiting = 0;
}

void _ovSha1::update(const unsigned char *data, size_t n)
{
    if (!data)
        return;
    if (m_waiting) {
        size_t take = std::min<size_t>(64 - m_waiting, n);
        std::memcpy(m_block + m_waiting, data, take);
        m_waiting += (uint32_t)take;
        data += take;
        n -= take;
        if (m_waiting < 64)
            return;
        sha1Blocks(m_h, m_block, 1);
        m_messageBits += 512;
        m_waiting = 0;
    }
    if (size_t blocks = n / 64) {
        sha1Blocks(m_h, data, blocks);
        m_messageBits += (uint64_t)blocks * 512;
        data += blocks * 64;
        n -= blocks * 64;
    }
    if (n) {
        std::memcpy(m_block, data, n);
        m_waiting = (uint32_t)n;
    }
}

void _ovSha1::final(unsigned char *out20)
{
    if (!out20)
        return;
    const uint64_t bits = m_messageBits + (uint64_t)m_waiting * 8;
    m_block[m_waiting++] = 0x80;
    if (m_waiting > 56) {
        std::memset(m_block + m_waiting, 0, 64 - m_waiting);
        sha1Blocks(m_h, m_block, 1);
        m_waiting = 0;
    }
    std::memset(m_block + m_waiting, 0, 56 - m_waiting);
    store64be(m_block + 56, bits);
    sha1Blocks(m_h, m_block, 1);
    m_messageBits = bits;
    m_waiting = 0;
    for (int i = 0; i < 5; i++)
        store32be(out20 + 4 * i, m_h[i]);
}

// ---- _ovSha2 ----

_ovSha2::_ovSha2(int sizeBits) : m_size(sizeBits), m_h32{}, m_length32{}, m_h64{}, m_length64{}, m_block{} { reset(); }

_ovSha2::~_ovSha2()
{
    secureWipe(m_h32, sizeof m_h32);
    secureWipe(m_h64, sizeof m_h64);
    secureWipe(m_block, sizeof m_block);
}

_ovSha2 *_ovSha2::createNew(int sizeBits) { return new (std::nothrow) _ovSha2(sizeBits); }

_ovSha2 *_ovSha2::createSha256() { return createNew(256); }

void _ovSha2::reset()
{
    m_length32[0] = m_length32[1] = 0;
    m_length64[0] = m_length64[1] = 0;
    switch (m_size) {
    case 160: std::memcpy(m_h32, kSha1Init, sizeof kSha1Init); break;
    case 224: std::memcpy(m_h32, kSha224Init, sizeof kSha224Init); break;
    case 256: std::memcpy(m_h32, kSha256Init, sizeof kSha256Init); break;
    case 384: std::memcpy(m_h64, kSha384Init, sizeof kSha384Init); break;
    case 512: std::memcpy(m_h64, kSha512Init, sizeof kSha512Init); break;
    default: break;
    }
}

void _ovSha2::update(const unsigned char *data, size_t n)
{
    if (!data || !n)
        return;
    if (m_size == 160 || m_size == 224 || m_size == 256) {
        absorb64(m_h32, m_size == 160 ? sha1Blocks : sha256Blocks, m_length32, m_block, data, n);
    } else if (m_size == 384 || m_size == 512) {
        size_t waiting = (m_length64[0] >> 3) & 127;
        m_length64[0] += (uint64_t)n << 3;
        if (waiting) {
            size_t take = std::min<size_t>(128 - waiting, n);
            std::memcpy(m_block + waiting, data, take);
            waiting += take;
            data += take;
            n -= take;
            if (waiting < 128)
                return;
            sha512Blocks(m_h64, m_block, 1);
        }
        if (size_t k = n / 128) {
            sha512Blocks(m_h64, data, k);
            data += k * 128;
            n -= k * 128;
        }
        if (n)
            std::memcpy(m_block, data, n);
    }
}

void _ovSha2::final(unsigned char *out)
{
    if (!out)
        return;
    if (m_size == 160 || m_size == 224 || m_size == 256) {
        size_t waiting = (m_length32[0] >> 3) & 63;
        const Blocks32 blocks = m_size == 160 ? sha1Blocks : sha256Blocks;
        m_block[waiting++] = 0x80;
        if (waiting > 56) {
            std::memset(m_block + waiting, 0, 64 - waiting);
            blocks(m_h32, m_block, 1);
            waiting = 0;
        }
        std::memset(m_block + waiting, 0, 56 - waiting);
        store32be(m_block + 56, m_length32[1]);
        store32be(m_block + 60, m_length32[0]);
        blocks(m_h32, m_block, 1);
        const int words = m_size == 160 ? 5 : m_size == 224 ? 7 : 8;
        for (int i = 0; i < words; i++)
            store32be(out + 4 * i, m_h32[i]);
    } else if (m_size == 384 || m_size == 512) {
        size_t waiting = (m_length64[0] >> 3) & 127;
        m_block[waiting++] = 0x80;
        if (waiting > 112) {
            std::memset(m_block + waiting, 0, 128 - waiting);
            sha512Blocks(m_h64, m_block, 1);
            waiting = 0;
        }
        std::memset(m_block + waiting, 0, 112 - waiting);
        store64be(m_block + 112, m_length64[1]);
        store64be(m_block + 120, m_length64[0]);
        sha512Blocks(m_h64, m_block, 1);
        const int words = m_size == 384 ? 6 : 8;
        for (int i = 0; i < words; i++)
            store64be(out + 8 * i, m_h64[i]);
    } else {
        return;
    }
    reset();
}

// ---- one-call forms ----
// The platform hashing route of the original design does not exist on this host: the
// software digest below is the only path and gives the same bytes.

void sha1OfBytes(const unsigned char *data, size_t n, unsigned char *out20)
{
    if (!out20)
        return;
    _ovSha1 s;
    s.initialize();
    s.update(data, n);
    s.final(out20);
}

static bool sha2OfBytes(int size, const unsigned char *data, size_t n, unsigned char *out)
{
    if (!out)
        return false;
    _ovSha2 s(size);
    s.update(data, n);
    s.final(out);
    return true;
}

bool sha224OfBytes(const unsigned char *data, size_t n, unsigned char *out28)
{
    return sha2OfBytes(224, data, n, out28);
}

bool sha256OfBytes(const unsigned char *data, size_t n, unsigned char *out32)
{
    return sha2OfBytes(256, data, n, out32);
}

bool sha384OfBytes(const unsigned char *data, size_t n, unsigned char *out48)
{
    return sha2OfBytes(384, data, n, out48);
}

bool sha512OfBytes(const unsigned char *data, size_t n, unsigned char *out64)
{
    return sha2OfBytes(512, data, n, out64);
}

bool sha256OfDataBuffer(const DataBuffer &in, unsigned char *out32)
{
    return sha2OfBytes(256, in.getData(), in.getSize(), out32);
}

bool sha384OfDataBuffer(const DataBuffer &in, unsigned char *out48)
{
    return sha2OfBytes(384, in.getData(), in.getSize(), out48);
}

bool sha512OfDataBuffer(const DataBuffer &in, unsigned char *out64)
{
    return sha2OfBytes(512, in.getData(), in.getSize(), out64);
}

bool sha1OfDataBuffer(const DataBuffer &in, DataBuffer &out)
{
    unsigned char *dst = out.getAppendPtr(20);
    if (!dst)
        return false;
    sha1OfBytes(in.getData(), in.getSize(), dst);
    out.addToSize(20);
    return true;
}

void sha1OfBufferSet(const _ovBufferSet &set, unsigned char *out20, LogBase &)
{
    if (!out20)
        return;
    _ovSha1 s;
    s.initialize();
    for (uint32_t i = 0; i < set.m_count && i < _ovBufferSet::kMaxSlots; i++)
        s.update(set.m_data[i], set.m_lengths[i]);
    s.final(out20);
}

static bool sha2OfBufferSet(int size, const _ovBufferSet &set, unsigned char *out)
{
    if (!out)
        return false;
    _ovSha2 s(size);
    for (uint32_t i = 0; i < set.m_count && i < _ovBufferSet::kMaxSlots; i++)
        s.update(set.m_data[i], set.m_lengths[i]);
    s.final(out);
    return true;
}

bool sha256OfBufferSet(const _ovBufferSet &set, unsigned char *out32, LogBase &)
{
    return sha2OfBufferSet(256, set, out32);
}

bool sha384OfBufferSet(const _ovBufferSet &set, unsigned char *out48, LogBase &)
{
    return sha2OfBufferSet(384, set, out48);
}

bool sha512OfBufferSet(const _ovBufferSet &set, unsigned char *out64, LogBase &)
{
    return sha2OfBufferSet(512, set, out64);
}

// ---- SHA-256 tree hash ----

bool sha256TreeCombine(const unsigned char *list, size_t n, unsigned char *out32)
{
    if (!list || !out32 || n == 0 || n % 32 != 0)
        return false;
    size_t count = n / 32;
    if (count == 1) {
        std::memmove(out32, list, 32);
        return true;
    }
    std::vector<unsigned char> work;
    try {
        work.assign(list, list + n);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Level by level in place: entry i of the new level is written after entries 2i and
    // 2i+1 of the old level were read, and i <= 2i, so nothing unread is overwritten.
    while (count > 1) {
        size_t next = 0;
        for (size_t i = 0; i + 1 < count; i += 2)
            sha256OfBytes(&work[i * 32], 64, &work[(next++) * 32]);
        if (count & 1) {
            std::memmove(&work[next * 32], &work[(count - 1) * 32], 32);
            next++;
        }
        count = next;
    }
    std::memcpy(out32, work.data(), 32);
    return true;
}

bool sha256TreeHash(const unsigned char *data, size_t n, unsigned char *out32)
{
    if (!out32)
        return false;
    if (!data)
        n = 0;
    if (n <= kSha256TreeLeafSize)
        return sha256OfBytes(data, n, out32);
    const size_t leaves = (n + kSha256TreeLeafSize - 1) / kSha256TreeLeafSize;
    std::vector<unsigned char> list;
    try {
        list.resize(leaves * 32);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (size_t i = 0; i < leaves; i++) {
        size_t off = i * kSha256TreeLeafSize;
        sha256OfBytes(data + off, std::min(kSha256TreeLeafSize, n - off), &list[i * 32]);
    }
    return sha256TreeCombine(list.data(), list.size(), out32);
}
