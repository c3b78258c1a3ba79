// orvane::StringBuffer storage: inline-to-heap growth steps, the growBy cap, shrinking,
// handing text over, wiping of secure text (watched through released blocks), and the
// locked variant under threads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FreedBlockWatch.h"
#include "foundation/DataBuffer.h"
#include "foundation/LockedStringBuffer.h"
#include "foundation/StringBuffer.h"

using orvane::StringBuffer;

namespace {

TEST(StringBufferStorage, GrowthSteps)
{
    StringBuffer sb;
    EXPECT_EQ(sb.heapSize(), 0u);
    EXPECT_EQ(sb.growBy(), 202u);
    // (length before the growing append, block size after it, growBy after it)
    struct Step {
        uint32_t atLength, capacity, growBy;
    };
    const Step expected[] = {{81, 285, 202}, {284, 488, 244}, {487, 733, 366}, {732, 1100, 550}};
    std::vector<Step> seen;
    uint32_t lastCap = 0;
    while (sb.length() < 1100) {
        uint32_t before = sb.length();
        ASSERT_TRUE(sb.appendChar('a'));
        if (sb.heapSize() != lastCap) {
            seen.push_back({before, sb.heapSize(), sb.growBy()});
            lastCap = sb.heapSize();
        }
    }
    ASSERT_GE(seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].atLength, expected[i].atLength);
        EXPECT_EQ(seen[i].capacity, expected[i].capacity);
        EXPECT_EQ(seen[i].growBy, expected[i].growBy);
    }
    EXPECT_EQ(sb.length(), 1100u);
    EXPECT_EQ(std::string(sb.getString()), std::string(1100, 'a'));
}

TEST(StringBufferStorage, GrowByIsCappedAndClearResetsIt)
{
    StringBuffer sb;
    std::string chunk(10000, 'x');
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(sb.append(chunk.c_str()));
    EXPECT_EQ(sb.growBy(), 500000u);
    EXPECT_LE(sb.heapSize(), sb.length() + 500001u + 10000u);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(sb.append(chunk.c_str()));
    EXPECT_EQ(sb.growBy(), 500000u);
    EXPECT_EQ(sb.length(), 6000000u);
    sb.clear();
    EXPECT_EQ(sb.growBy(), 202u);
    EXPECT_TRUE(sb.isInline());
    EXPECT_EQ(sb.length(), 0u);
    EXPECT_STREQ(sb.getString(), "");
}

TEST(StringBufferStorage, InlineBoundaryAndTextConstructor)
{
    std::string s81(81, 'b');
    StringBuffer sb(s81.c_str());
    EXPECT_TRUE(sb.isInline());
    EXPECT_EQ(sb.heapSize(), 0u);
    ASSERT_TRUE(sb.appendChar('c'));
    EXPECT_FALSE(sb.isInline());
    EXPECT_EQ(sb.heapSize(), 81u + 1 + 202 + 1);

    std::string s100(100, 'd');
    StringBuffer big(s100.c_str());
    EXPECT_EQ(big.heapSize(), 100u + 203);
    EXPECT_EQ(big.length(), 100u);
    EXPECT_EQ(big.growBy(), 202u);
}

TEST(StringBufferStorage, MinimizeMemory)
{
    struct Case {
        uint32_t growBy, textLen, capBefore, capAfter;
        bool inlineAfter;
    };
    const Case cases[] = {
        {199, 1000, 1200, 1200, false},  // 1200 <= 1000 + 256: kept
        {299, 1000, 1300, 1001, false},  // shrunk to exactly length + 1
        {500, 81, 586, 0, true},  // short text goes back inline
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capBefore);
        std::unique_ptr<StringBuffer, void (*)(StringBuffer *)> sb(StringBuffer::createWithSlack(c.growBy),
                                                                   StringBuffer::deleteSb);
        std::string text(c.textLen, 'm');
        if (c.textLen <= 81) {
            // Reach the heap first, then cut back to the short text.
            ASSERT_TRUE(sb->append((text + "tail").c_str()));
            sb->shorten(4);
        } else {
            ASSERT_TRUE(sb->append(text.c_str()));
        }
        EXPECT_EQ(sb->heapSize(), c.capBefore);
        sb->minimizeMemory();
        EXPECT_EQ(sb->heapSize(), c.capAfter);
        EXPECT_EQ(sb->isInline(), c.inlineAfter);
        EXPECT_EQ(std::string(sb->getString()), text);
    }
}

TEST(StringBufferStorage, TakeStringAndBlock)
{
    StringBuffer small("short");
    uint32_t len = 0, size = 0;
    char *p = small.takeBlock(&len, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "short");
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(small.length(), 0u);
    EXPECT_NE(p, small.getString());
    deleteBytes(p);

    std::string long100(100, 'L');
    StringBuffer big;
    ASSERT_TRUE(big.append(long100.c_str()));
    const char *heapText = big.getString();
    uint32_t cap = big.heapSize();
    p = big.takeBlock(&len, &size);
    EXPECT_EQ(p, heapText);  // the heap block itself
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(size, cap);
    EXPECT_TRUE(big.isInline());
    EXPECT_EQ(big.length(), 0u);
    EXPECT_EQ(big.growBy(), 202u);
    deleteBytes(p);

    p = big.takeString(nullptr);  // empty inline text still gives a block
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "");
    deleteBytes(p);
}

TEST(StringBufferStorage, SetStringFromOwnText)
{
    for (uint32_t len : {20u, 200u}) {
        SCOPED_TRACE(len);
        std::string text;
        for (uint32_t i = 0; i < len; ++i)
            text += static_cast<char>('a' + i % 26);
        StringBuffer sb(text.c_str());
        ASSERT_TRUE(sb.setString(sb.getString() + 7));
        EXPECT_EQ(std::string(sb.getString()), text.substr(7));
        EXPECT_EQ(sb.length(), len - 7);
    }
    StringBuffer sb("abc");
    EXPECT_TRUE(sb.setString(nullptr));
    EXPECT_EQ(sb.length(), 0u);
    EXPECT_TRUE(sb.setSb(sb));
    StringBuffer other("xyz");
    EXPECT_TRUE(sb.setSb(other));
    EXPECT_TRUE(sb.equals("xyz"));
}

// Appending a buffer's own text across growth: the source block is freed by the growth.
TEST(StringBufferStorage, AppendOwnTextWhileGrowing)
{
    StringBuffer sb;
    std::string expect(60, 'w');
    sb.append(expect.c_str());
    for (int i = 0; i < 6; ++i) {  // inline to heap, then several regrowths
        SCOPED_TRACE(i);
        ASSERT_TRUE(sb.append(sb.getString()));
        expect += expect;
        EXPECT_EQ(std::string(sb.getString()), expect);
    }
    ASSERT_TRUE(sb.appendN(sb.getString() + 10, 5000));
    expect += expect.substr(10, 5000);
    EXPECT_EQ(std::string(sb.getString()), expect);
}

TEST(StringBufferStorage, ShortenTruncateAccessors)
{
    StringBuffer sb("abcdef");
    sb.shorten(2);
    EXPECT_STREQ(sb.getString(), "abcd");
    EXPECT_EQ(sb.charAt(4), 0);  // removed bytes were zeroed
    EXPECT_EQ(sb.truncateTo(10), 4u);
    EXPECT_EQ(sb.truncateTo(1), 1u);
    EXPECT_STREQ(sb.getString(), "a");
    sb.shorten(5);
    EXPECT_EQ(sb.length(), 0u);
    EXPECT_EQ(sb.lastChar(), 0);
    sb.append("xy");
    EXPECT_EQ(sb.lastChar(), 'y');
    EXPECT_EQ(sb.pCharAt(2), sb.getString() + 2);
    EXPECT_EQ(sb.pCharAt(3), nullptr);
    EXPECT_EQ(sb.charAt(2), 0);
}

// Every growth passes two tests: the inline room test (capacity - length) and ensureRoom's
// live marker. A destroyed buffer may not be called, so both are read back from its storage
// as plain bytes at the places the live object showed them; the heap block must be gone, and
// wiped, since the buffer was secure.
TEST(StringBufferStorage, DestroyedBufferNeverGrows)
{
    alignas(StringBuffer) unsigned char storage[sizeof(StringBuffer)] = {};
    auto readBack = [&storage](size_t offset, size_t n, void *out) {
        // Through a pointer the compiler cannot follow: it takes dead storage as indeterminate.
        const unsigned char *p = storage;
        asm volatile("" : "+r"(p));
        std::memcpy(out, p + offset, n);
    };
    const std::string secret = "destroyed-buffer secret " + std::string(100, 'q');
    std::vector<size_t> markers;
    size_t capacityAt = sizeof storage;
    {
        FreedBlockWatch watch(secret);
        StringBuffer *sb = new (storage) StringBuffer();
        sb->setSecure(true);
        ASSERT_TRUE(sb->append(secret.c_str()));
        ASSERT_TRUE(sb->ensureRoom(5000));  // a capacity no other field holds
        const uint32_t capacity = sb->capacity();
        ASSERT_GT(capacity, 5000u);
        for (size_t i = sizeof(void *); i < sizeof storage; ++i) {  // past the vtable pointer
            if (storage[i] == 0xAA)
                markers.push_back(i);
            uint32_t v;
            std::memcpy(&v, storage + i, 4);
            if (i + 4 <= sizeof storage && v == capacity)
                capacityAt = i;
        }
        ASSERT_FALSE(markers.empty());
        ASSERT_LT(capacityAt, sizeof storage);
        const int releasedBefore = watch.released();
        sb->~StringBuffer();
        EXPECT_EQ(watch.released(), releasedBefore + 1);  // the heap block went back
        EXPECT_EQ(watch.hits(), 0);  // wiped first
    }
    uint32_t capacityLeft = 1;
    readBack(capacityAt, 4, &capacityLeft);
    EXPECT_EQ(capacityLeft, 0u);  // no room: every append reaches ensureRoom
    for (size_t at : markers) {
        unsigned char b = 0;
        readBack(at, 1, &b);
        EXPECT_NE(b, 0xAA) << "live marker left at offset " << at;  // ensureRoom refuses
    }
}

TEST(StringBufferStorage, FactoriesAndClone)
{
    std::unique_ptr<StringBuffer, void (*)(StringBuffer *)> a(StringBuffer::createFromBytes("ab\0\0", 4),
                                                              StringBuffer::deleteSb);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->length(), 2u);
    std::string text(150, 'c');
    std::unique_ptr<StringBuffer, void (*)(StringBuffer *)> b(StringBuffer::createFromCString(text.c_str()),
                                                              StringBuffer::deleteSb);
    ASSERT_TRUE(b);
    std::unique_ptr<StringBuffer, void (*)(StringBuffer *)> c(b->clone(), StringBuffer::deleteSb);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->heapSize(), 151u);  // exact copy
    EXPECT_EQ(c->growBy(), 202u);
    EXPECT_TRUE(c->equalsSb(*b));
    char *dup = c->dupCString();
    EXPECT_EQ(std::string(dup), text);
    deleteBytes(dup);
    StringBuffer::deleteSb(nullptr);
}

TEST(StringBufferStorage, TakeFromDb)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {std::string("abc\0\0\0", 6), "abc"},
        {"", ""},
        {std::string("\0", 1), ""},
        {std::string(300, 'z'), std::string(300, 'z')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        DataBuffer db;
        ASSERT_TRUE(db.append(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
        StringBuffer sb("old");
        EXPECT_TRUE(sb.takeFromDb(db));
        EXPECT_EQ(std::string(sb.getString(), sb.length()), c.text);
        EXPECT_EQ(sb.getString()[sb.length()], 0);
        EXPECT_EQ(db.getSize(), 0u);
        EXPECT_EQ(db.getData(), nullptr);
        EXPECT_TRUE(sb.appendChar('!'));  // the adopted block keeps working
    }
    // Borrowed memory is copied, never adopted.
    char ext[] = "borrowed";
    DataBuffer db;
    db.borrowData(ext, 8);
    StringBuffer sb;
    EXPECT_TRUE(sb.takeFromDb(db));
    EXPECT_STREQ(sb.getString(), "borrowed");
    EXPECT_NE(sb.getString(), ext);
}

TEST(StringBufferStorage, MoveFrom)
{
    std::string longText(120, 'h');
    for (const std::string &src : {std::string("inline"), longText}) {
        SCOPED_TRACE(src.size());
        StringBuffer from(src.c_str());
        StringBuffer to("previous text that goes away, long enough to sit in a heap block of its own ....");
        const char *block = from.getString();
        to.moveFrom(from);
        EXPECT_EQ(std::string(to.getString()), src);
        if (src.size() > 81) {
            EXPECT_EQ(to.getString(), block);
        }
        EXPECT_EQ(from.length(), 0u);
        EXPECT_TRUE(from.isInline());
        EXPECT_EQ(from.growBy(), 202u);
    }
}

// appendCharN above its limit appends nothing and must say so.
TEST(StringBufferStorage, AppendCharNLimit)
{
    StringBuffer sb("x");
    EXPECT_FALSE(sb.appendCharN('a', StringBuffer::kMaxCharRepeat + 1));
    EXPECT_STREQ(sb.getString(), "x");
    EXPECT_TRUE(sb.appendCharN('a', 0));
    EXPECT_TRUE(sb.appendCharN('a', StringBuffer::kMaxCharRepeat));
    EXPECT_EQ(sb.length(), StringBuffer::kMaxCharRepeat + 1);
    EXPECT_EQ(sb.countChar('a'), StringBuffer::kMaxCharRepeat);
}

// ---- Wiping: every block a secure buffer gives up is zeroed, whatever the way out ----

const char kSecret[] = "S3CRET-Pa55w0rd-";

std::string secretText(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += kSecret;
    return s.substr(0, n);
}

TEST(StringBufferWipe, ReleasedBlocksHoldNoSecret)
{
    struct Case {
        const char *name;
        std::function<void(StringBuffer &)> op;
    };
    const Case cases[] = {
        {"inline to heap, then regrowth",
         [](StringBuffer &sb) {
             sb.append(secretText(60).c_str());
             sb.append(secretText(100).c_str());  // leaves the inline storage
             sb.appendCharN('.', 5000);  // regrowth releases the first block
         }},
        {"shorter text set, then growth",
         [](StringBuffer &sb) {
             sb.append(secretText(200).c_str());
             sb.setString("x");  // old bytes stay behind the new end
             sb.appendCharN('.', 5000);
         }},
        {"minimize to inline",
         [](StringBuffer &sb) {
             sb.append(secretText(200).c_str());
             sb.shorten(150);
             sb.minimizeMemory();
         }},
        {"minimize to smaller block",
         [](StringBuffer &sb) {
             sb.append(secretText(2000).c_str());
             sb.setString(secretText(1000).c_str());
             sb.minimizeMemory();
         }},
        {"replaceAll",
         [](StringBuffer &sb) {
             sb.append(secretText(300).c_str());
             sb.replaceAll("S3", "s-three");
         }},
        {"toCRLF",
         [](StringBuffer &sb) {
             sb.append((secretText(300) + "\n").c_str());
             sb.toCRLF();
         }},
        {"moveFrom over secret",
         [](StringBuffer &sb) {
             sb.append(secretText(300).c_str());
             StringBuffer other("replacement text");
             sb.moveFrom(other);
         }},
        {"clear",
         [](StringBuffer &sb) {
             sb.append(secretText(300).c_str());
             sb.clear();
         }},
    };
    for (const Case &c : cases) {
        for (bool secure : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (secure ? " (secure)" : " (plain)"));
            int hits, released;
            {
                FreedBlockWatch watch(kSecret);
                {
                    StringBuffer sb;
                    sb.setSecure(secure);
                    c.op(sb);
                    hits = watch.hits();
                    released = watch.released();
                }
            }
            ASSERT_GT(released, 0);
            if (secure)
                EXPECT_EQ(hits, 0);
            else
                EXPECT_GT(hits, 0);  // the watch does see unwiped blocks
        }
    }
}

TEST(StringBufferWipe, DestructorAndSecureClear)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        FreedBlockWatch watch(kSecret);
        {
            StringBuffer sb;
            sb.append(secretText(500).c_str());
            if (way == 0)
                sb.setSecure(true);  // destructor wipes
            else
                sb.secureClear();  // wipes whatever the flag
        }
        EXPECT_GT(watch.released(), 0);
        EXPECT_EQ(watch.hits(), 0);
    }
}

TEST(LockedStringBuffer, ConcurrentAppends)
{
    LockedStringBuffer lsb;
    const int kThreads = 4, kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                lsb.append("ab;");
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(lsb.length(), static_cast<uint32_t>(kThreads * kPerThread * 3));
    EXPECT_TRUE(lsb.endsWith("ab;"));
    EXPECT_TRUE(lsb.endsWith(""));
    EXPECT_FALSE(lsb.endsWith(nullptr));
    StringBuffer copy;
    EXPECT_TRUE(lsb.copyTo(copy));
    EXPECT_EQ(copy.countChar(';'), static_cast<uint32_t>(kThreads * kPerThread));
    lsb.shorten(1);
    EXPECT_TRUE(lsb.endsWith("ab"));
    lsb.clear();
    EXPECT_EQ(lsb.length(), 0u);
}

}  // namespace
