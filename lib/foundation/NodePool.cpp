// The node pool: chunks with a header naming their pool, a locked free list shared by all
// threads, and the per-thread batch that takes the lock once per refill instead of per block.
#include "foundation/NodePool.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/LinkedBlocks.h"
#include "foundation/platform/PageMemory.h"

struct NodePool::Block {
    Block *next;
};

struct NodePool::Chunk {
    NodePool *pool;  // first: contextOf reads it there
    Chunk *next;
};

// Sits before each large allocation; its size keeps what follows aligned to kBlockAlign.
struct alignas(NodePool::kBlockAlign) NodePool::Large {
    NodePool *pool;
    Large *prev;
    Large *next;
};

namespace {
thread_local NodePool::Batch *t_batch = nullptr;

// The chunks of all pools, carved from large-page regions: a big tree faults in one large page
// per 32 chunks instead of 16 small pages per chunk. Chunks of dead pools wait in a free list for
// the next pool; past kMaxWarm of them, a freed chunk's pages go back to the host (the page of
// its link stays) so a program that once built a huge tree does not keep it resident. Regions
// are never unmapped: pools of any size come and go in the same address range.
struct ChunkSupply {
    enum : size_t { kMaxWarm = (size_t(256) << 20) / size_t(NodePool::kChunkBytes) };
    struct FreeChunk {
        FreeChunk *next;
    };
    static_assert(size_t(kLargePageBytes) % size_t(NodePool::kChunkBytes) == 0, "regions hold whole aligned chunks");

    std::mutex lock;
    FreeChunk *warm = nullptr;
    FreeChunk *cold = nullptr;  // decommitted behind their first page
    size_t warmCount = 0;
    unsigned char *regionNext = nullptr;
    unsigned char *regionEnd = nullptr;
};

ChunkSupply &chunkSupply()
{
    static ChunkSupply *supply = new ChunkSupply();  // never destroyed: pools may die during exit
    return *supply;
}

}  // namespace

void *NodePool::takeChunk()
{
    ChunkSupply &c = chunkSupply();
    std::lock_guard<std::mutex> guard(c.lock);
    if (ChunkSupply::FreeChunk *f = c.warm) {
        c.warm = f->next;
        --c.warmCount;
        return f;
    }
    if (ChunkSupply::FreeChunk *f = c.cold) {
        c.cold = f->next;
        return f;
    }
    if (c.regionNext == c.regionEnd) {
        auto *region = static_cast<unsigned char *>(pageMapLarge(kLargePageBytes));
        if (region == nullptr)
            return nullptr;
        c.regionNext = region;
        c.regionEnd = region + kLargePageBytes;
    }
    void *chunk = c.regionNext;
    c.regionNext += NodePool::kChunkBytes;
    return chunk;
}

void NodePool::giveChunk(void *chunk)
{
    ChunkSupply &c = chunkSupply();
    auto *f = static_cast<ChunkSupply::FreeChunk *>(chunk);
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.warmCount < ChunkSupply::kMaxWarm) {
        f->next = c.warm;
        c.warm = f;
        ++c.warmCount;
        return;
    }
    pageDecommit(f + 1, NodePool::kChunkBytes - sizeof(*f));
    f->next = c.cold;
    c.cold = f;
}

NodePool::NodePool(size_t blockBytes, void *context, size_t align)
    : m_blockBytes((blockBytes < sizeof(Block) ? sizeof(Block) : blockBytes + align - 1) & ~size_t(align - 1)),
      m_context(context)
{
    static_assert(sizeof(Chunk) <= kHeaderBytes && kHeaderBytes % kBlockAlign == 0,
                  "blocks after the header stay aligned");
    static_assert(offsetof(Chunk, pool) == 0, "contextOf finds the pool at a chunk's start");
}

NodePool::~NodePool()
{
    if (m_live != 0)
        return;  // a block still in use: its chunk must outlive it
    freeAllLocked();
}

void NodePool::freeAllLocked()
{
    while (m_chunks) {
        Chunk *next = m_chunks->next;
        giveChunk(m_chunks);
        m_chunks = next;
    }
    orvane::freeBlockList(m_large);
    m_source = Source();
    m_live = 0;
}

bool NodePool::dropAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_batches != 0)
        return false;
    freeAllLocked();
    return true;
}

void *NodePool::allocateLarge(size_t bytes)
{
    if (bytes > SIZE_MAX - sizeof(Large))
        return nullptr;
    auto *l = static_cast<Large *>(::operator new(sizeof(Large) + bytes, std::nothrow));
    if (l == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    l->pool = this;
    orvane::linkBlockFront(m_large, l);
    ++m_live;
    return l + 1;
}

void NodePool::releaseLarge(void *p)
{
    if (p == nullptr)
        return;
    Large *l = static_cast<Large *>(p) - 1;
    NodePool *pool = l->pool;
    {
        std::lock_guard<std::mutex> guard(pool->m_lock);
        orvane::unlinkBlock(pool->m_large, l);
        --pool->m_live;
    }
    ::operator delete(l);
}

NodePool *NodePool::owner(const void *block)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kChunkBytes - 1);
    return reinterpret_cast<Chunk *>(base)->pool;
}

void *NodePool::take(Source &s)
{
    Block *b = s.free;
    if (b) {
        s.free = b->next;
        if (s.free == nullptr)
            s.tail = nullptr;
        return b;
    }
    if (s.next == s.end)
        return nullptr;
    void *fresh = s.next;
    s.next += m_blockBytes;
    return fresh;
}

void NodePool::put(Source &s, void *block)
{
    Block *b = static_cast<Block *>(block);
    if (s.free == nullptr)
        s.tail = b;
    b->next = s.free;
    s.free = b;
}

bool NodePool::refillLocked(Source &s)
{
    if (m_source.free || m_source.next != m_source.end) {
        s = m_source;
        m_source = Source();
        return true;
    }
    return newChunkLocked(s);
}

bool NodePool::newChunkLocked(Source &s)
{
    const size_t count = (kChunkBytes - kHeaderBytes) / m_blockBytes;
    if (count == 0)
        return false;
    void *mem = takeChunk();
    if (mem == nullptr)
        return false;
    for (; s.next != s.end; s.next += m_blockBytes)
        put(s, s.next);
    Chunk *c = static_cast<Chunk *>(mem);
    c->pool = this;
    c->next = m_chunks;
    m_chunks = c;
    s.next = static_cast<unsigned char *>(mem) + kHeaderBytes;
    s.end = s.next + count * m_blockBytes;
    return true;
}

void *NodePool::carve(Source &s, size_t n)
{
    if ((size_t)(s.end - s.next) < n * m_blockBytes)
        return nullptr;
    void *run = s.next;
    s.next += n * m_blockBytes;
    return run;
}

void *NodePool::allocateRun(size_t n)
{
    if (n == 0 || n > kMaxRunBlocks || n > (kChunkBytes - kHeaderBytes) / m_blockBytes)
        return nullptr;
    Batch *batch = t_batch;
    if (batch && batch->m_pool == this) {
        void *run = carve(batch->m_source, n);
        if (run == nullptr) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!newChunkLocked(batch->m_source))
                return nullptr;
            run = carve(batch->m_source, n);
        }
        batch->m_liveDelta += (int64_t)n;
        return run;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    void *run = carve(m_source, n);
    if (run == nullptr) {
        if (!newChunkLocked(m_source))
            return nullptr;
        run = carve(m_source, n);
    }
    m_live += (int64_t)n;
    return run;
}

void NodePool::releaseRun(void *run, size_t n)
{
    if (run == nullptr)
        return;
    const size_t bytes = owner(run)->m_blockBytes;
    for (size_t i = 0; i < n; ++i)
        release(static_cast<unsigned char *>(run) + i * bytes);
}

void NodePool::returnLocked(Source &s)
{
    if (s.free) {
        if (m_source.free) {
            Block *last = s.tail;
            if (last == nullptr) {  // a list that moved in whole: walk to its end
                last = s.free;
                while (last->next)
                    last = last->next;
            }
            last->next = m_source.free;
        } else {
            m_source.tail = s.tail;
        }
        m_source.free = s.free;
    }
    if (s.next != s.end) {
        if (m_source.next == m_source.end) {
            m_source.next = s.next;
            m_source.end = s.end;
        } else {
            for (; s.next != s.end; s.next += m_blockBytes)
                put(m_source, s.next);
        }
    }
    s = Source();
}

void *NodePool::allocate()
{
    Batch *batch = t_batch;
    if (batch && batch->m_pool == this) {
        void *b = take(batch->m_source);
        if (b == nullptr) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!refillLocked(batch->m_source))
                return nullptr;
            b = take(batch->m_source);
        }
        ++batch->m_liveDelta;
        return b;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    void *b = take(m_source);
    if (b == nullptr) {
        Source fresh;
        if (!refillLocked(fresh))
            return nullptr;
        m_source = fresh;
        b = take(m_source);
    }
    ++m_live;
    return b;
}

void NodePool::release(void *block)
{
    if (block == nullptr)
        return;
    NodePool *pool = owner(block);
    Batch *batch = t_batch;
    if (batch && batch->m_pool == pool) {
        put(batch->m_source, block);
        --batch->m_liveDelta;
        return;
    }
    std::lock_guard<std::mutex> guard(pool->m_lock);
    put(pool->m_source, block);
    --pool->m_live;
}

size_t NodePool::liveBlocks()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<size_t>(m_live);
}

NodePool::Batch::Batch(NodePool *pool)
{
    if (pool == nullptr || (t_batch && t_batch->m_pool == pool))
        return;
    m_pool = pool;
    m_outer = t_batch;
    t_batch = this;
    std::lock_guard<std::mutex> guard(pool->m_lock);
    ++pool->m_batches;
}

NodePool::Batch::~Batch()
{
    if (m_pool == nullptr)
        return;
    t_batch = m_outer;
    std::lock_guard<std::mutex> guard(m_pool->m_lock);
    --m_pool->m_batches;
    m_pool->m_live += m_liveDelta;
    m_pool->returnLocked(m_source);
}
