// DataBufferView: consumption, the compaction thresholds, appendView, and a producer and a
// consumer thread sharing one view.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/DataBufferView.h"

TEST(DataBufferView, ConsumesAndCompactsOnlyPastTheThreshold)
{
    struct Case {
        uint32_t size, consume;
        bool moved;
    } cases[] = {{20001, 19900, false},
                 {20001, 19901, true},
                 {20000, 19999, false},
                 {200001, 199001, true},
                 {200001, 199000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " consume " + std::to_string(c.consume));
        DataBufferView view;
        std::string data(c.size, 'x');
        data[c.consume] = 'y';
        ASSERT_TRUE(view.append(data.data(), c.size));
        const unsigned char *base = view.getViewData();
        ASSERT_TRUE(view.addToViewIdx(c.consume));
        EXPECT_EQ(view.getViewSize(), c.size - c.consume);
        ASSERT_NE(view.getViewData(), nullptr);
        EXPECT_EQ(*view.getViewData(), 'y');
        EXPECT_EQ(view.getViewData() == base, c.moved);
    }
    DataBufferView view;
    EXPECT_EQ(view.getViewData(), nullptr);
    EXPECT_TRUE(view.append(nullptr, 4));
    ASSERT_TRUE(view.append("abcdef", 6));
    ASSERT_TRUE(view.addToViewIdx(2));
    DataBuffer copy;
    copy.appendStr(">");
    ASSERT_TRUE(copy.appendView(view));
    EXPECT_TRUE(copy.equalsBytes(">cdef", 5));
    ASSERT_TRUE(view.addToViewIdx(0xFFFFFFFFu));  // past the end: empty, no wrap
    EXPECT_EQ(view.getViewSize(), 0u);
    EXPECT_EQ(view.getViewData(), nullptr);
    EXPECT_TRUE(copy.appendView(view));
    EXPECT_EQ(copy.getSize(), 5u);
}

// appendView copies under the view's lock: a copy made after releasing it read bytes that a
// concurrent append had already moved (a crash under this test).
TEST(DataBufferView, ProducerAndConsumerThreadsKeepOrder)
{
    DataBufferView view;
    constexpr uint32_t kTotal = 300000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kTotal; i += 100) {
            unsigned char chunk[100];
            for (uint32_t j = 0; j < 100; j++)
                chunk[j] = (unsigned char)((i + j) % 251);
            view.append(chunk, 100);
        }
    });
    uint32_t consumed = 0;
    bool inOrder = true;
    while (consumed < kTotal) {
        DataBuffer got;
        got.appendView(view);  // the consumer is the only one that removes bytes
        for (uint32_t j = 0; j < got.getSize(); j++)
            inOrder &= got.getData()[j] == (unsigned char)((consumed + j) % 251);
        view.addToViewIdx(got.getSize());
        consumed += got.getSize();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(consumed, kTotal);
}
