// Locked byte buffer with a read position: consuming, the compaction thresholds, appending
// behind the reader, and a producer thread appending while a consumer reads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBufferView.h"

namespace {

std::string unread(DataBufferView &v)
{
    const unsigned char *p = v.getViewData();
    return p ? std::string(reinterpret_cast<const char *>(p), v.getViewSize()) : std::string();
}

TEST(DataBufferViewTest, ConsumeAndAppend)
{
    DataBufferView v;
    EXPECT_EQ(v.getViewData(), nullptr);
    EXPECT_EQ(v.getViewSize(), 0u);
    EXPECT_TRUE(v.append(nullptr, 5));
    EXPECT_TRUE(v.append("abc", 0));
    ASSERT_TRUE(v.append("hello ", 6));
    DataBuffer db;
    db.append("world", 5);
    ASSERT_TRUE(v.appendBuffer(db));
    EXPECT_EQ(unread(v), "hello world");
    EXPECT_TRUE(v.addToViewIdx(6));
    EXPECT_EQ(unread(v), "world");
    ASSERT_TRUE(v.append("!", 1));
    EXPECT_EQ(unread(v), "world!");
    DataBuffer copy;
    copy.append("<", 1);
    EXPECT_TRUE(copy.appendView(v));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(copy.getData()), copy.getSize()), "<world!");
    EXPECT_TRUE(v.addToViewIdx(100));  // past the end empties the view
    EXPECT_EQ(v.getViewData(), nullptr);
    EXPECT_EQ(v.getViewSize(), 0u);
    DataBuffer none;
    EXPECT_TRUE(none.appendView(v));
    EXPECT_EQ(none.getSize(), 0u);
    v.append("x", 1);
    v.clear();
    EXPECT_EQ(v.getViewSize(), 0u);
}

// Unread bytes move to the front only once enough was consumed for the buffer's size. Whether
// they moved shows in where the view's data now starts relative to the earlier pointer.
TEST(DataBufferViewTest, CompactionThresholds)
{
    struct Case {
        uint32_t size, consume;
        bool moved;
    } cases[] = {
        {20001, 19901, true}, {20001, 19900, false}, {20000, 19999, false},
        {200001, 199001, true}, {200001, 199000, false}, {2000001, 1990001, true}, {2000001, 1990000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.consume));
        DataBufferView v;
        std::vector<unsigned char> bytes(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            bytes[i] = (unsigned char)(i * 7);
        ASSERT_TRUE(v.append(bytes.data(), c.size));
        const unsigned char *start = v.getViewData();
        ASSERT_TRUE(v.addToViewIdx(c.consume));
        const unsigned char *now = v.getViewData();
        ASSERT_EQ(v.getViewSize(), c.size - c.consume);
        EXPECT_EQ(now == start, c.moved);
        EXPECT_EQ(now[0], (unsigned char)(c.consume * 7));
        EXPECT_EQ(now[v.getViewSize() - 1], (unsigned char)((c.size - 1) * 7));
    }
}

TEST(DataBufferViewTest, ProducerAndConsumerThreads)
{
    DataBufferView v;
    constexpr uint32_t kTotal = 300000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        unsigned char block[97];
        for (uint32_t sent = 0; sent < kTotal;) {
            const uint32_t n = std::min<uint32_t>(sizeof block, kTotal - sent);
            for (uint32_t i = 0; i < n; ++i)
                block[i] = (unsigned char)((sent + i) % 251);
            v.append(block, n);
            sent += n;
        }
        done = true;
    });
    uint32_t got = 0;
    bool inOrder = true;
    while (got < kTotal) {
        DataBuffer chunk;
        chunk.appendView(v);
        for (uint32_t i = 0; i < chunk.getSize(); ++i)
            inOrder = inOrder && chunk.getData()[i] == (unsigned char)((got + i) % 251);
        v.addToViewIdx(chunk.getSize());
        got += chunk.getSize();
        if (chunk.getSize() == 0 && done && v.getViewSize() == 0)
            break;
    }
    producer.join();
    EXPECT_EQ(got, kTotal);
    EXPECT_TRUE(inOrder);
}

}  // namespace
