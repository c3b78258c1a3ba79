// Fixed-size blocks for the nodes of one tree. Blocks are carved from aligned chunks the pool
// owns and reused once freed, so building and tearing down a large tree costs a few chunk
// allocations instead of a malloc and a free per node; the chunks go back when the pool dies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

class NodePool {
    struct Block;
    struct Chunk;
    struct Large;
    // Blocks ready to hand out: freed ones first, then the untouched rest of the newest chunk.
    struct Source {
        Block *free = nullptr;
        Block *tail = nullptr;  // last of free when known (null after a list moved in whole)
        unsigned char *next = nullptr;
        unsigned char *end = nullptr;
    };

public:
    enum : size_t {
        kChunkBytes = 64 * 1024,  // also the chunk alignment: a block finds its pool by masking
        kHeaderBytes = 64,
        kBlockAlign = 16,
        kMaxRunBlocks = 64,
    };

    // blockBytes is rounded up to align (a power of two, 8 to kBlockAlign); a size larger than a
    // chunk's room allocates nothing. context is what contextOf answers for the pool's blocks.
    explicit NodePool(size_t blockBytes, void *context = nullptr, size_t align = kBlockAlign);
    // Frees the chunks. Blocks still in use keep their chunks alive (leaked) rather than dangle.
    ~NodePool();
    NodePool(const NodePool &) = delete;
    NodePool &operator=(const NodePool &) = delete;

    // A block of blockBytes aligned to kBlockAlign; null when out of memory.
    void *allocate();
    // Gives back a block of any pool (null is ignored); thread-safe.
    static void release(void *block);

    // n adjacent blocks (n * blockBytes bytes, aligned as one block) for what needs a few blocks'
    // room in one piece; null when n is 0 or above kMaxRunBlocks, or out of memory. Each block
    // of a run goes back on its own: release, or releaseRun for all n.
    void *allocateRun(size_t n);
    static void releaseRun(void *run, size_t n);

    // Memory of any size owned by the pool (from the heap, listed), for what outgrows a block;
    // null when out of memory. Counted as live blocks.
    void *allocateLarge(size_t bytes);
    // Gives back memory from allocateLarge of any pool (null is ignored); thread-safe.
    static void releaseLarge(void *p);

    // Frees every block and every large allocation at once, for an owner that knows nothing
    // it handed out is used any more; the pool stays usable. False (nothing done) while a batch
    // of this pool is open on any thread.
    bool dropAll();

    size_t blockBytes() const { return m_blockBytes; }
    // The context of the pool a block from allocate came from.
    static void *contextOf(const void *block)
    {
        // A chunk starts with its pool's address (checked where the chunk is defined).
        const uintptr_t base = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kChunkBytes - 1);
        return (*reinterpret_cast<NodePool *const *>(base))->m_context;
    }

    // The process-wide supply the pools carve their chunks from, open to other allocators of
    // tree storage: kChunkBytes bytes aligned to kChunkBytes; null when out of memory. A chunk
    // given back may be handed out again to anyone.
    static void *takeChunk();
    static void giveChunk(void *chunk);
    // Blocks handed out and not yet released (batches count once they end).
    size_t liveBlocks();

    // While a Batch for a pool lives on a thread, that thread allocates and releases blocks of
    // that pool through a private list and takes the pool's lock only to refill it and at the end.
    // A Batch for the pool of the innermost one on this thread does nothing.
    class Batch {
    public:
        explicit Batch(NodePool *pool);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        friend class NodePool;
        NodePool *m_pool = nullptr;  // null when inert
        Batch *m_outer = nullptr;
        Source m_source;
        int64_t m_liveDelta = 0;
    };

private:
    void *take(Source &s);
    static void put(Source &s, void *block);
    // Fills an empty source from this pool's (the lock held); false when out of memory.
    bool refillLocked(Source &s);
    // Makes a new chunk the untouched rest of s, the old rest going to its free list (the lock
    // held); false when out of memory.
    bool newChunkLocked(Source &s);
    void *carve(Source &s, size_t n);
    // Gives a batch's blocks back to this pool's source (the lock held).
    void returnLocked(Source &s);
    static NodePool *owner(const void *block);

    // Frees the chunks and the large allocations (the lock held or the pool dying).
    void freeAllLocked();

    std::mutex m_lock;
    Source m_source;
    Chunk *m_chunks = nullptr;
    Large *m_large = nullptr;
    int m_batches = 0;
    size_t m_blockBytes;
    void *m_context;
    int64_t m_live = 0;
};
