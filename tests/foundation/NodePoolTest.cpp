// The node pool: blocks are distinct, aligned and reused after release, with and without a
// batch; a block goes back to its own pool whatever batch is open; threads sharing a pool never
// get one block twice, and every block is accounted for when they are done.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "foundation/NodePool.h"

TEST(NodePool, BlocksAreDistinctAlignedAndReused)
{
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batch" : "locked");
        NodePool pool(40);
        ASSERT_EQ(pool.blockBytes(), 48u);
        std::vector<void *> blocks;
        {
            NodePool::Batch batch(batched ? &pool : nullptr);
            // More than one chunk holds, so the pool has to take a second chunk.
            const size_t n = 2 * NodePool::kChunkBytes / pool.blockBytes();
            std::set<uintptr_t> seen;
            for (size_t i = 0; i < n; ++i) {
                void *p = pool.allocate();
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % NodePool::kBlockAlign, 0u);
                std::memset(p, 0xA5, pool.blockBytes());  // the whole block is ours
                blocks.push_back(p);
                for (size_t k = 0; k < pool.blockBytes(); k += NodePool::kBlockAlign)
                    ASSERT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(p) + k).second) << "overlap at block " << i;
            }
            void *freed = blocks[blocks.size() / 2];
            NodePool::release(freed);
            EXPECT_EQ(pool.allocate(), freed);
        }
        EXPECT_EQ(pool.liveBlocks(), blocks.size());
        {
            NodePool::Batch batch(batched ? &pool : nullptr);
            for (void *p : blocks)
                NodePool::release(p);
        }
        EXPECT_EQ(pool.liveBlocks(), 0u);
        NodePool::release(nullptr);
        EXPECT_EQ(pool.liveBlocks(), 0u);
    }
}

TEST(NodePool, BlockGoesBackToItsOwnPool)
{
    NodePool a(64), b(64);
    void *fromA = a.allocate();
    void *fromB = b.allocate();
    ASSERT_TRUE(fromA && fromB);
    {
        NodePool::Batch batchB(&b);
        NodePool::Batch nested(&b);  // inert: the innermost batch already serves b
        NodePool::release(fromA);  // not b's: straight back to a
        EXPECT_EQ(a.liveBlocks(), 0u);
        EXPECT_EQ(a.allocate(), fromA);
        NodePool::release(fromB);
        EXPECT_EQ(b.liveBlocks(), 1u);  // counted when the batch ends
    }
    EXPECT_EQ(b.liveBlocks(), 0u);
    EXPECT_EQ(b.allocate(), fromB);
    NodePool::release(fromA);
    NodePool::release(fromB);
    EXPECT_EQ(a.liveBlocks() + b.liveBlocks(), 0u);
}

TEST(NodePool, ThreadsSharingAPoolNeverShareABlock)
{
    NodePool pool(32);
    constexpr int kThreads = 4, kRounds = 40, kPerRound = 500;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint64_t *> mine;
            for (int r = 0; r < kRounds; ++r) {
                // Odd threads work in batches, even ones block by block; both free half of what
                // they hold each round, so blocks move between the threads' lists and the pool.
                NodePool::Batch batch((t & 1) ? &pool : nullptr);
                for (int i = 0; i < kPerRound; ++i) {
                    auto *p = static_cast<uint64_t *>(pool.allocate());
                    if (p == nullptr) {
                        ++faults[t];
                        continue;
                    }
                    p[0] = p[3] = (uint64_t(t) << 32) | uint64_t(mine.size());
                    mine.push_back(p);
                }
                for (size_t i = 0; i < mine.size(); ++i)
                    if (mine[i][0] != ((uint64_t(t) << 32) | i) || mine[i][3] != mine[i][0])
                        ++faults[t];
                const size_t keep = mine.size() / 2;
                for (size_t i = keep; i < mine.size(); ++i)
                    NodePool::release(mine[i]);
                mine.resize(keep);
            }
            for (uint64_t *p : mine)
                NodePool::release(p);
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

// Large allocations count as live and go back singly; dropAll frees blocks and large ones at
// once and leaves the pool usable, but not while a batch of it is open.
TEST(NodePool, LargeAllocationsAndDropAll)
{
    NodePool pool(64);
    void *large = pool.allocateLarge(100000);
    ASSERT_NE(large, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(large) % NodePool::kBlockAlign, 0u);
    std::memset(large, 0x5A, 100000);
    void *other = pool.allocateLarge(24);
    ASSERT_NE(other, nullptr);
    std::vector<void *> blocks;
    for (int i = 0; i < 3000; ++i)  // over two chunks
        blocks.push_back(pool.allocate());
    EXPECT_EQ(pool.liveBlocks(), 3002u);
    NodePool::releaseLarge(other);
    NodePool::releaseLarge(nullptr);
    EXPECT_EQ(pool.liveBlocks(), 3001u);
    {
        NodePool::Batch batch(&pool);
        EXPECT_FALSE(pool.dropAll());
        EXPECT_EQ(pool.liveBlocks(), 3001u);
    }
    EXPECT_TRUE(pool.dropAll());  // the sanitizer build reports the large one if it stayed
    EXPECT_EQ(pool.liveBlocks(), 0u);
    void *again = pool.allocate();
    ASSERT_NE(again, nullptr);
    std::memset(again, 1, pool.blockBytes());
    NodePool::release(again);
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

// Runs of adjacent blocks: each lies inside one chunk of its pool, none overlaps another run or
// a single block (also when a run does not fit the rest of a chunk and a new one starts), and
// their blocks go back one by one or together and are handed out again.
TEST(NodePool, RunsAreAdjacentBlocksInOneChunk)
{
    int owner = 0;
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batch" : "locked");
        NodePool pool(20, &owner, 8);
        ASSERT_EQ(pool.blockBytes(), 24u);
        EXPECT_EQ(pool.allocateRun(0), nullptr);
        EXPECT_EQ(pool.allocateRun(NodePool::kMaxRunBlocks + 1), nullptr);
        struct Piece {
            unsigned char *p;
            size_t n;
        };
        std::vector<Piece> pieces;
        std::set<uintptr_t> seen;
        size_t live = 0;
        {
            NodePool::Batch batch(batched ? &pool : nullptr);
            // Over three chunks' worth, single blocks between runs of awkward sizes.
            const size_t sizes[] = {NodePool::kMaxRunBlocks, 7, 2, 1};
            for (size_t i = 0; live * pool.blockBytes() < 3 * NodePool::kChunkBytes; ++i) {
                const size_t n = sizes[i % 4];
                auto *p = static_cast<unsigned char *>(n == 1 ? pool.allocate() : pool.allocateRun(n));
                ASSERT_NE(p, nullptr);
                const size_t bytes = n * pool.blockBytes();
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) / NodePool::kChunkBytes,
                          (reinterpret_cast<uintptr_t>(p) + bytes - 1) / NodePool::kChunkBytes);
                EXPECT_EQ(NodePool::contextOf(p), &owner);
                std::memset(p, int(i), bytes);
                for (size_t k = 0; k < bytes; k += 8)
                    ASSERT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(p) + k).second) << "overlap at piece " << i;
                pieces.push_back({p, n});
                live += n;
            }
        }
        EXPECT_EQ(pool.liveBlocks(), live);
        std::set<void *> freed;
        {
            NodePool::Batch batch(batched ? &pool : nullptr);
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (i % 2) {
                    NodePool::releaseRun(pieces[i].p, pieces[i].n);
                } else {
                    for (size_t b = 0; b < pieces[i].n; ++b)
                        NodePool::release(pieces[i].p + b * pool.blockBytes());
                }
                for (size_t b = 0; b < pieces[i].n; ++b)
                    freed.insert(pieces[i].p + b * pool.blockBytes());
            }
        }
        EXPECT_EQ(pool.liveBlocks(), 0u);
        void *again = pool.allocate();
        EXPECT_EQ(freed.count(again), 1u);
        NodePool::release(again);
        NodePool::releaseRun(nullptr, 3);
        EXPECT_EQ(pool.liveBlocks(), 0u);
    }
}
