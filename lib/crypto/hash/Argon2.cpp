// Argon2d/i/id over one allocation of 1 KiB blocks, lane-major (block (l, c) at l * laneLen + c);
// the order of filling (pass, slice, lane, index) is the RFC's, so the result does not depend on
// the layout. Every block, the address blocks and the temporaries of G are wiped before release.
#include "crypto/hash/Argon2.h"

#include <cstring>
#include <new>

#include "crypto/cipher/KdfLimits.h"
#include "crypto/hash/Argon2Blocks.h"
#include "crypto/hash/Blake2b.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/platform/PageMemory.h"

namespace {

enum : uint32_t {
    kVersion = 0x13,
    kBlockWords = kArgon2BlockWords,
    kBlockBytes = 1024,
    kSyncPoints = 4,
    kAddressesPerBlock = 128,
    kPrehashBytes = 64,
};

struct alignas(64) Block {
    uint64_t w[kBlockWords];
};

void blockFromBytes(Block &b, const unsigned char *p)
{
    for (unsigned i = 0; i < kBlockWords; i++)
        b.w[i] = load64le(p + 8 * i);
}

void blockToBytes(const Block &b, unsigned char *p)
{
    for (unsigned i = 0; i < kBlockWords; i++)
        store64le(p + 8 * i, b.w[i]);
}

// Zeroed block memory, wiped and freed on every way out. Large areas come straight from the
// host in large pages, already zero: one fault per 2 MiB instead of one per 4 KiB page, and no
// zeroing pass of our own.
class BlockMemory {
public:
    ~BlockMemory()
    {
        if (!m_blocks)
            return;
        secureWipe(m_blocks, m_count * sizeof(Block));
        if (m_mapped)
            pageUnmap(m_blocks, m_mapped);
        else
            delete[] m_blocks;
    }
    bool allocate(size_t count)
    {
        const size_t bytes = count * sizeof(Block);
        if (bytes >= kLargePageBytes) {
            m_mapped = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
            m_blocks = static_cast<Block *>(pageMapLarge(m_mapped));
        } else {
            m_mapped = 0;
            m_blocks = new (std::nothrow) Block[count]();
        }
        m_count = m_blocks ? count : 0;
        return m_blocks != nullptr;
    }
    Block *blocks() const { return m_blocks; }

private:
    Block *m_blocks = nullptr;
    size_t m_count = 0;
    size_t m_mapped = 0;  // the mapping's size, 0 when the blocks came from new
};

// Temporaries of one derivation, wiped together.
struct Scratch {
    uint64_t work[2 * kBlockWords];
    Block zero, input, address;
    ~Scratch() { secureWipe(this, sizeof *this); }
};

struct Geometry {
    uint32_t lanes, segment, laneLen, passes, total;
    Argon2Type type;
    Argon2BlockFn g;
};

void fillSegment(Block *mem, const Geometry &g, uint32_t pass, uint32_t slice, uint32_t lane, Scratch &s)
{
    const bool independent =
        g.type == Argon2Type::I || (g.type == Argon2Type::Id && pass == 0 && slice < kSyncPoints / 2);
    uint32_t start = (pass == 0 && slice == 0) ? 2 : 0;
    Block *laneBase = mem + size_t(lane) * g.laneLen;

    if (independent) {
        std::memset(&s.zero, 0, sizeof s.zero);
        std::memset(&s.input, 0, sizeof s.input);
        s.input.w[0] = pass;
        s.input.w[1] = lane;
        s.input.w[2] = slice;
        s.input.w[3] = g.total;
        s.input.w[4] = g.passes;
        s.input.w[5] = static_cast<uint32_t>(g.type);
    }
    auto nextAddresses = [&] {
        s.input.w[6]++;
        std::memset(&s.address, 0, sizeof s.address);
        g.g(s.zero.w, s.input.w, s.address.w, false, s.work);
        g.g(s.zero.w, s.address.w, s.address.w, false, s.work);
    };
    if (independent && start != 0)
        nextAddresses();

    for (uint32_t i = start; i < g.segment; i++) {
        const uint32_t col = slice * g.segment + i;
        const uint32_t prevCol = col == 0 ? g.laneLen - 1 : col - 1;
        uint64_t pseudo;
        if (independent) {
            if (i % kAddressesPerBlock == 0)
                nextAddresses();
            pseudo = s.address.w[i % kAddressesPerBlock];
        } else {
            pseudo = laneBase[prevCol].w[0];
        }
        const uint32_t j1 = static_cast<uint32_t>(pseudo);
        const uint32_t j2 = static_cast<uint32_t>(pseudo >> 32);
        const uint32_t refLane = (pass == 0 && slice == 0) ? lane : j2 % g.lanes;
        const bool sameLane = refLane == lane;

        // Blocks the reference may point at: everything finished so far that is not being
        // written in this slice by another lane, minus the previous block when in another lane.
        uint32_t area;
        if (pass == 0)
            area = slice == 0 ? i - 1 : sameLane ? slice * g.segment + i - 1 : slice * g.segment - (i == 0 ? 1 : 0);
        else
            area = sameLane ? g.laneLen - g.segment + i - 1 : g.laneLen - g.segment - (i == 0 ? 1 : 0);
        uint64_t rel = j1;
        rel = (rel * rel) >> 32;
        rel = area - 1 - ((uint64_t(area) * rel) >> 32);
        const uint32_t startPos = (pass == 0 || slice == kSyncPoints - 1) ? 0 : (slice + 1) * g.segment;
        const uint32_t refCol = static_cast<uint32_t>((startPos + rel) % g.laneLen);

        g.g(laneBase[prevCol].w, mem[size_t(refLane) * g.laneLen + refCol].w, laneBase[col].w, pass != 0, s.work);
    }
}

}  // namespace

bool argon2VarHash(uint32_t outLen, const unsigned char *a, size_t aLen, const unsigned char *b, size_t bLen,
                   unsigned char *out)
{
    if (outLen == 0)
        return false;
    unsigned char lenLe[4];
    store32le(lenLe, outLen);
    _ovBlake2b h;
    if (!h.initialize(outLen <= kPrehashBytes ? outLen : kPrehashBytes, nullptr, 0))
        return false;
    h.update(lenLe, 4);
    h.update(a, aLen);
    h.update(b, bLen);
    if (outLen <= kPrehashBytes) {
        h.final(out);
        return true;
    }
    unsigned char v[kPrehashBytes];
    h.final(v);
    std::memcpy(out, v, 32);
    uint32_t done = 32, left = outLen - 32;
    while (left > kPrehashBytes) {
        _ovBlake2b step;
        step.initialize(kPrehashBytes, nullptr, 0);
        step.update(v, sizeof v);
        step.final(v);
        std::memcpy(out + done, v, 32);
        done += 32;
        left -= 32;
    }
    _ovBlake2b last;
    last.initialize(left, nullptr, 0);
    last.update(v, sizeof v);
    last.final(out + done);
    secureWipe(v, sizeof v);
    return true;
}

bool argon2(Argon2Type type, uint32_t memoryKiB, uint32_t passes, uint32_t lanes, uint32_t tagLen,
            const unsigned char *password, size_t passwordLen, const unsigned char *salt, size_t saltLen,
            DataBuffer &out, LogBase &log)
{
    return argon2(type, memoryKiB, passes, lanes, tagLen, password, passwordLen, salt, saltLen, Argon2Extras(), out,
                  log);
}

bool argon2(Argon2Type type, uint32_t memoryKiB, uint32_t passes, uint32_t lanes, uint32_t tagLen,
            const unsigned char *password, size_t passwordLen, const unsigned char *salt, size_t saltLen,
            const Argon2Extras &extras, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "argon2");
    out.secureClear();
    out.m_secure = 1;
    if (static_cast<uint32_t>(type) > static_cast<uint32_t>(Argon2Type::Id)) {
        log.logError("Unknown Argon2 type.");
        return false;
    }
    if (passes == 0 || passes > kdfLimits().maxArgon2Passes || lanes == 0 || lanes > kArgon2MaxLanes ||
        memoryKiB > kdfLimits().maxArgon2MemoryKiB || memoryKiB < 2 * kSyncPoints * lanes || tagLen < kArgon2MinTagBytes ||
        tagLen > kArgon2MaxTagBytes || saltLen < 8 || saltLen > kArgon2MaxInputBytes ||
        passwordLen > kArgon2MaxInputBytes || extras.secretLen > kArgon2MaxInputBytes ||
        extras.associatedLen > kArgon2MaxInputBytes) {
        log.logError("Argon2 parameters out of range.");
        log.logDataUint32("memoryKiB", memoryKiB);
        log.logDataUint32("passes", passes);
        log.logDataUint32("parallelism", lanes);
        log.logDataUint32("tagLen", tagLen);
        log.logDataUint32("saltLen", static_cast<uint32_t>(saltLen));
        return false;
    }

    Geometry g{};
    g.type = type;
    g.lanes = lanes;
    g.passes = passes;
    g.segment = memoryKiB / (kSyncPoints * lanes);
    g.laneLen = g.segment * kSyncPoints;
    g.total = g.laneLen * lanes;
    g.g = argon2BlockFunction();

    // H0 over the parameters, then the password and salt with their lengths.
    unsigned char h0[kPrehashBytes + 8];
    {
        _ovBlake2b h;
        h.initialize(kPrehashBytes, nullptr, 0);
        unsigned char le[4];
        const uint32_t head[] = {lanes, tagLen, memoryKiB, passes, kVersion, static_cast<uint32_t>(type)};
        for (uint32_t v : head) {
            store32le(le, v);
            h.update(le, 4);
        }
        store32le(le, static_cast<uint32_t>(passwordLen));
        h.update(le, 4);
        h.update(password, passwordLen);
        store32le(le, static_cast<uint32_t>(saltLen));
        h.update(le, 4);
        h.update(salt, saltLen);
        store32le(le, static_cast<uint32_t>(extras.secretLen));
        h.update(le, 4);
        h.update(extras.secret, extras.secretLen);
        store32le(le, static_cast<uint32_t>(extras.associatedLen));
        h.update(le, 4);
        h.update(extras.associated, extras.associatedLen);
        h.final(h0);
    }

    BlockMemory mem;
    if (!mem.allocate(g.total)) {
        secureWipe(h0, sizeof h0);
        log.logError("Failed to allocated blocks.");
        return false;
    }
    Block *const blocks = mem.blocks();

    unsigned char bytes[kBlockBytes];
    for (uint32_t l = 0; l < lanes; l++)
        for (uint32_t c = 0; c < 2; c++) {
            store32le(h0 + kPrehashBytes, c);
            store32le(h0 + kPrehashBytes + 4, l);
            argon2VarHash(kBlockBytes, h0, sizeof h0, nullptr, 0, bytes);
            blockFromBytes(blocks[size_t(l) * g.laneLen + c], bytes);
        }
    secureWipe(h0, sizeof h0);

    Scratch scratch;
    for (uint32_t r = 0; r < passes; r++)
        for (uint32_t s = 0; s < kSyncPoints; s++)
            for (uint32_t l = 0; l < lanes; l++)
                fillSegment(blocks, g, r, s, l, scratch);

    Block final = blocks[g.laneLen - 1];
    for (uint32_t l = 1; l < lanes; l++)
        for (unsigned i = 0; i < kBlockWords; i++)
            final.w[i] ^= blocks[size_t(l) * g.laneLen + g.laneLen - 1].w[i];
    blockToBytes(final, bytes);
    secureWipe(&final, sizeof final);

    unsigned char *tag = out.getAppendPtr(tagLen);
    bool ok = tag != nullptr;
    if (!ok)
        log.logError("Unable to allocate keys blob.");
    else {
        argon2VarHash(tagLen, bytes, sizeof bytes, nullptr, 0, tag);
        out.addToSize(tagLen);
    }
    secureWipe(bytes, sizeof bytes);
    return ok;
}
