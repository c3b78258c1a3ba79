// Arena chunks: a few small heap blocks for small documents, then chunks of the node pools'
// supply (large pages kept warm between documents). Builds with the address sanitizer take every
// chunk from the heap so that a piece used after its arena went is reported.
#include "doc/xml/XmlArena.h"

#include <cstring>
#include <new>

#include "foundation/LinkedBlocks.h"
#include "foundation/NodePool.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_XML_HEAP_CHUNKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_XML_HEAP_CHUNKS 1
#endif
#endif

namespace {
#ifdef ORVANE_XML_HEAP_CHUNKS
constexpr bool kSupplyChunks = false;
#else
constexpr bool kSupplyChunks = true;
#endif

std::atomic<long> g_liveArenas{0};
}  // namespace

struct XmlArena::Chunk {
    Chunk *next;
    uint64_t fromSupply;  // also keeps what follows aligned to kAlign
};

struct alignas(16) XmlArena::Large {
    XmlArena *owner;
    Large *prev;
    Large *next;
};

XmlArena *XmlArena::createNew()
{
    XmlArena *a = new (std::nothrow) XmlArena();
    if (a)
        g_liveArenas.fetch_add(1, std::memory_order_relaxed);
    return a;
}

long XmlArena::liveArenas() { return g_liveArenas.load(std::memory_order_relaxed); }

void XmlArena::release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        g_liveArenas.fetch_sub(1, std::memory_order_relaxed);
    }
}

XmlArena::~XmlArena()
{
    while (m_chunks) {
        Chunk *next = m_chunks->next;
        if (m_chunks->fromSupply)
            NodePool::giveChunk(m_chunks);
        else
            ::operator delete(m_chunks);
        m_chunks = next;
    }
    orvane::freeBlockList(m_large);
}

bool XmlArena::addChunk(uint32_t atLeast)
{
    uint32_t bytes = m_nextChunkBytes;
    while (bytes - sizeof(Chunk) < atLeast)
        bytes *= 2;
    Chunk *c;
    if (kSupplyChunks && bytes >= NodePool::kChunkBytes) {
        bytes = NodePool::kChunkBytes;
        c = static_cast<Chunk *>(NodePool::takeChunk());
        if (!c)
            return false;
        c->fromSupply = 1;
    } else {
        c = static_cast<Chunk *>(::operator new(bytes, std::nothrow));
        if (!c)
            return false;
        c->fromSupply = 0;
    }
    c->next = m_chunks;
    m_chunks = c;
    // What was left of the previous chunk is given to the class lists rather than lost.
    // (less than one piece is left: addChunk runs only when a piece does not fit)
    if (m_end - m_next >= (ptrdiff_t)kAlign)
        pushFree(m_next, (uint32_t)(m_end - m_next));
    m_next = reinterpret_cast<char *>(c + 1);
    m_end = reinterpret_cast<char *>(c) + bytes;
    if (m_nextChunkBytes < NodePool::kChunkBytes)
        m_nextChunkBytes *= 4;
    return true;
}

void *XmlArena::allocateSlow(uint32_t n)
{
    if (n > kMaxPiece) {
        auto *l = static_cast<Large *>(::operator new(sizeof(Large) + size_t(n), std::nothrow));
        if (!l)
            return nullptr;
        std::lock_guard<std::mutex> guard(m_largeLock);
        l->owner = this;
        orvane::linkBlockFront(m_large, l);
        return l + 1;
    }
    if (!addChunk(n))
        return nullptr;
    void *p = m_next;
    m_next += n;
    return p;
}

void XmlArena::recycle(void *piece, uint32_t bytes)
{
    if (!piece)
        return;
    if (bytes > kMaxPiece) {
        Large *l = static_cast<Large *>(piece) - 1;
        XmlArena *owner = l->owner;
        {
            std::lock_guard<std::mutex> guard(owner->m_largeLock);
            orvane::unlinkBlock(owner->m_large, l);
        }
        ::operator delete(l);
        return;
    }
    // A piece asked for as n bytes holds n rounded up to kAlign.
    pushFree(piece, bytes <= kAlign ? kAlign : (bytes + kAlign - 1) & ~uint32_t(kAlign - 1));
}

void XmlArena::pushFree(void *piece, uint32_t bytes)
{
    uint32_t c = 31 - (uint32_t)__builtin_clz(bytes);  // rounded down: the list of c serves 2^c
    if (c > kMaxClass)
        c = kMaxClass;
    *static_cast<void **>(piece) = m_free[c];
    m_free[c] = piece;
}

XmlArenaRefs::~XmlArenaRefs()
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_items[i]->release();
    delete[] m_items;
}

bool XmlArenaRefs::adopt(XmlArena *arena)
{
    if (m_count == m_capacity) {
        const uint32_t cap = m_capacity ? m_capacity * 2 : 4;
        auto *items = new (std::nothrow) XmlArena *[cap];
        if (!items) {
            arena->release();
            return false;
        }
        if (m_count)
            std::memcpy(items, m_items, sizeof(XmlArena *) * m_count);
        delete[] m_items;
        m_items = items;
        m_capacity = cap;
    }
    m_items[m_count++] = arena;
    return true;
}

bool XmlArenaRefs::shareFrom(const XmlArenaRefs &other)
{
    for (uint32_t i = 0; i < other.m_count; ++i) {
        other.m_items[i]->retain();
        if (!adopt(other.m_items[i]))
            return false;
    }
    return true;
}
