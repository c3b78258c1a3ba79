// DataBuffer: growth steps, borrowed and adopted memory, secure wiping on every release,
// edits, search (against std::search on random data), 16-bit units, hex and the file loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/SecureWipe.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "support/TestSupport.h"

namespace {

std::vector<unsigned char> bytesOf(const DataBuffer &db)
{
    return std::vector<unsigned char>(db.getData(), db.getData() + db.getSize());
}

std::vector<unsigned char> V(std::initializer_list<int> l)
{
    std::vector<unsigned char> v;
    for (int x : l)
        v.push_back((unsigned char)x);
    return v;
}

void fill(DataBuffer &db, const std::vector<unsigned char> &v)
{
    db.clear();
    ASSERT_TRUE(db.append(v.data(), (uint32_t)v.size()));
}

// A buffer whose size equals its capacity (full), as the growth examples start from.
void makeFull(DataBuffer &db, uint32_t size)
{
    db.clearAndFree();
    if (size == 0)
        return;
    ASSERT_TRUE(db.reallocExact(size));
    std::memset(db.getData(), 0x5A, size);
    db.setSize(size);
}

// Records every wipe so a test can see which blocks were zeroed before release.
struct WipeRecorder {
    struct Call {
        const void *p;
        size_t n;
    };
    static std::vector<Call> &calls()
    {
        static std::vector<Call> c;
        return c;
    }
    static void record(const void *p, size_t n) { calls().push_back({p, n}); }
    WipeRecorder()
    {
        calls().clear();
        setSecureWipeObserver(&record);
    }
    ~WipeRecorder() { setSecureWipeObserver(nullptr); }
    bool wiped(const void *p, size_t atLeast) const
    {
        for (const Call &c : calls())
            if (c.p == p && c.n >= atLeast)
                return true;
        return false;
    }
};

struct RecordingLog : LogBase {
    std::string text;
    bool logError(const char *t) override
    {
        text += std::string("E:") + t + "\n";
        return true;
    }
    bool logData(const char *n, const char *v) override
    {
        text += std::string(n) + "=" + v + "\n";
        return true;
    }
    bool enterContext(const char *n) override
    {
        text += std::string("[") + n + "\n";
        return true;
    }
    bool leaveContext() override
    {
        text += "]\n";
        return true;
    }
};

}  // namespace

TEST(DataBufferGrowth, AppendStepsFollowTheSize)
{
    struct Case {
        uint32_t startSize;
        uint32_t n;
        uint32_t expectCapacity;
    };
    const Case cases[] = {
        {0, 1, 20000},           {0, 20001, 20001},  // request beyond the step
        {150000, 10, 250000},    {50000, 1, 100000}, {1000000, 1, 2000000}, {9000000, 5000000, 17000000},
        {0, 12000000, 12000000},  // large request: extra room is the request itself
        {12000000, 1, 24000000},
    };
    std::vector<unsigned char> src(12000000, 0xA5);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.startSize << " + " << c.n);
        DataBuffer db;
        makeFull(db, c.startSize);
        ASSERT_TRUE(db.append(src.data(), c.n));
        EXPECT_EQ(db.getCapacity(), c.expectCapacity);
        EXPECT_EQ(db.getSize(), c.startSize + c.n);
        EXPECT_EQ(db.lastByte(), 0xA5);
    }
}

TEST(DataBufferGrowth, SmallStepsAndExactRequests)
{
    struct Case {
        const char *what;
        uint32_t startSize;
        uint32_t expectCapacity;
    };
    const Case byteCases[] = {{"empty", 0, 64}, {"64", 64, 320}, {"256", 256, 1280}, {"1024", 1024, 11024}};
    for (const Case &c : byteCases) {
        SCOPED_TRACE(c.what);
        DataBuffer db;
        makeFull(db, c.startSize);
        ASSERT_TRUE(db.appendByte(7));
        EXPECT_EQ(db.getCapacity(), c.expectCapacity);
        EXPECT_EQ(db.lastByte(), 7);
    }

    DataBuffer two;
    makeFull(two, 63);
    ASSERT_TRUE(two.reallocExact(64));  // one byte free: a two-byte append must still grow
    ASSERT_TRUE(two.appendTwoBytes('x', 'y'));
    EXPECT_EQ(two.getCapacity(), 63u + 64u);
    EXPECT_EQ(two.getSize(), 65u);

    DataBuffer rep;
    ASSERT_TRUE(rep.appendByteN('z', 5));
    EXPECT_EQ(rep.getCapacity(), 10005u);
    EXPECT_TRUE(rep.appendByteN('z', 0));

    DataBuffer wide;
    ASSERT_TRUE(wide.appendWideZ(nullptr));
    EXPECT_EQ(wide.getCapacity(), 10002u);
    EXPECT_EQ(bytesOf(wide), V({0, 0}));

    DataBuffer fixed;
    ASSERT_TRUE(fixed.appendUint32BE(0x01020304));
    EXPECT_EQ(fixed.getCapacity(), 20000u);

    DataBuffer ptr;
    unsigned char *p = ptr.getAppendPtr(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ptr.getCapacity(), 11u);
    std::memcpy(p, "0123456789", 10);
    ptr.addToSize(10);
    ptr.addToSize(5);  // would pass the capacity: ignored
    EXPECT_EQ(ptr.getSize(), 10u);

    DataBuffer shrink;
    makeFull(shrink, 10);
    ASSERT_TRUE(shrink.reallocExact(100));
    ASSERT_TRUE(shrink.minimizeMemoryUsage());
    EXPECT_EQ(shrink.getCapacity(), 14u);
    ASSERT_TRUE(shrink.minimizeMemoryUsage());
    EXPECT_EQ(shrink.getCapacity(), 14u);
    EXPECT_FALSE(shrink.reallocExact(0));
}

// Appends whose new size would not fit in 32 bits fail before touching memory. A borrowed
// view with a huge declared size stands in for a 4 GiB buffer; it is never read.
TEST(DataBufferGrowth, PastThirtyTwoBitsFailsUnchanged)
{
    unsigned char small[16] = {1, 2};
    DataBuffer db;
    db.borrowData(small, 0xFFFFFFF0u);
    unsigned char extra[32] = {};
    EXPECT_FALSE(db.append(extra, 32));
    EXPECT_FALSE(db.prepend(extra, 32));
    EXPECT_FALSE(db.appendByteN(0, 32));
    EXPECT_EQ(db.getSize(), 0xFFFFFFF0u);
    EXPECT_EQ(db.getData(), small);
    db.forgetData();
}

TEST(DataBufferGrowth, AppendToItselfDoubles)
{
    for (uint32_t n : {1u, 5u, 20000u}) {
        SCOPED_TRACE(n);
        DataBuffer db;
        std::vector<unsigned char> v(n);
        for (uint32_t i = 0; i < n; ++i)
            v[i] = (unsigned char)(i * 7);
        makeFull(db, 0);
        ASSERT_TRUE(db.reallocExact(n));
        db.append(v.data(), n);  // full: the self-append must grow and copy from the old block
        ASSERT_TRUE(db.appendBuffer(db));
        std::vector<unsigned char> want = v;
        want.insert(want.end(), v.begin(), v.end());
        EXPECT_EQ(bytesOf(db), want);
    }
}

TEST(DataBufferMemory, BorrowedMemoryIsNeverFreedAndCopiedOnGrowth)
{
    unsigned char mem[4] = {'a', 'b', 'c', 'd'};
    DataBuffer db;
    db.borrowData(mem, 4);
    EXPECT_EQ(db.getData(), mem);
    EXPECT_EQ(db.heapSize(), 0u);
    EXPECT_TRUE(db.findBytes("cd", 2) == mem + 2);
    ASSERT_TRUE(db.appendByte('e'));
    EXPECT_NE(db.getData(), mem);
    EXPECT_EQ(db.m_borrowed, 0);
    EXPECT_EQ(bytesOf(db), V({'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(mem[3], 'd');

    DataBuffer view;
    view.borrowData(mem, 4);
    view.removeHead(1);  // steps the view; the caller's memory stays as it was
    EXPECT_EQ(bytesOf(view), V({'b', 'c', 'd'}));
    EXPECT_EQ(std::string((char *)mem, 4), "abcd");
    view.clear();
    EXPECT_EQ(view.getData(), nullptr);
    EXPECT_EQ(view.getCapacity(), 0u);
    view.borrowData(mem, 4);  // destroyed while borrowing: the sanitizer would flag a free
}

// Random mixes of appends, inserts, cuts and shrinks mirrored in a std::vector: content must
// agree after every step and the capacity must never fall below the size. Run under the
// sanitizer build this also checks every block boundary.
TEST(DataBufferMemory, RandomOperationsAgreeWithVector)
{
    const unsigned seed = 1234567;
    std::mt19937 rng(seed);
    for (int run = 0; run < 20; ++run) {
        DataBuffer db;
        db.m_secure = (uint8_t)(run & 1);
        std::vector<unsigned char> model;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " run " << run << " step " << step);
            std::vector<unsigned char> piece(rng() % (step % 50 == 0 ? 30000 : 300));
            for (auto &c : piece)
                c = (unsigned char)rng();
            switch (rng() % 9) {
            case 0:
            case 1:
                ASSERT_TRUE(db.append(piece.data(), (uint32_t)piece.size()));
                model.insert(model.end(), piece.begin(), piece.end());
                break;
            case 2:
                ASSERT_TRUE(db.appendByte(piece.empty() ? 1 : piece[0]));
                model.push_back(piece.empty() ? 1 : piece[0]);
                break;
            case 3:
                ASSERT_TRUE(db.appendByteN('n', (uint32_t)piece.size()));
                model.insert(model.end(), piece.size(), 'n');
                break;
            case 4:
                ASSERT_TRUE(db.prepend(piece.data(), (uint32_t)piece.size()));
                model.insert(model.begin(), piece.begin(), piece.end());
                break;
            case 5: {
                uint32_t start = model.empty() ? 0 : (uint32_t)(rng() % model.size());
                uint32_t n = (uint32_t)(rng() % 500);
                ASSERT_TRUE(db.removeChunk((int32_t)start, (int32_t)n));
                if (start < model.size())
                    model.erase(model.begin() + start,
                                model.begin() + std::min<size_t>(model.size(), (size_t)start + n));
                break;
            }
            case 6: {
                uint32_t n = (uint32_t)(rng() % 400);
                db.removeHead(n);
                model.erase(model.begin(), model.begin() + std::min<size_t>(model.size(), n));
                break;
            }
            case 7: ASSERT_TRUE(db.minimizeMemoryUsage()); break;
            case 8:
                ASSERT_TRUE(db.appendBuffer(db));
                model.insert(model.end(), model.begin(), model.end());
                if (model.size() > 200000) {
                    db.clear();
                    model.clear();
                }
                break;
            }
            ASSERT_GE(db.getCapacity(), db.getSize());
            ASSERT_EQ(bytesOf(db), model);
        }
    }
}

TEST(DataBufferMemory, AdoptionAndHandOver)
{
    DataBuffer a;
    unsigned char *block = allocBytes(8);
    std::memcpy(block, "12345678", 8);
    a.takeDataWithCapacity(block, 3, 8);
    EXPECT_EQ(a.getSize(), 3u);
    EXPECT_EQ(a.getCapacity(), 8u);

    DataBuffer b;
    b.appendStr("xyz");
    b.takeBuffer(a);
    EXPECT_EQ(std::string((char *)b.getData(), b.getSize()), "123");
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(a.getSize(), 0u);

    DataBuffer empty;
    b.takeBuffer(empty);  // an empty source clears and keeps its own block
    EXPECT_EQ(b.getSize(), 0u);

    DataBuffer c, d;
    c.appendStr("own");
    unsigned char *cBlock = c.getData();
    uint32_t cCapacity = c.getCapacity();
    d.appendStr("theirs");
    c.swapData(d);
    EXPECT_EQ(std::string((char *)c.getData(), c.getSize()), "theirs");
    EXPECT_EQ(d.getData(), cBlock);
    EXPECT_EQ(d.getCapacity(), cCapacity);
    EXPECT_EQ(d.getSize(), 0u);

    unsigned char *released = c.releaseData();
    EXPECT_EQ(c.getData(), nullptr);
    deleteBytes(released);

    orvane::StringBuffer sb;
    for (int i = 0; i < 30; ++i)
        sb.append("0123456789");  // 300 bytes: heap text
    DataBuffer e;
    e.takeStringBuffer(sb);
    EXPECT_EQ(e.getSize(), 300u);
    EXPECT_GE(e.getCapacity(), 301u);
    EXPECT_EQ(sb.length(), 0u);
    EXPECT_EQ(e.byteAt(299), '9');
    ASSERT_TRUE(e.appendSb(orvane::StringBuffer("!")));
    EXPECT_EQ(e.lastByte(), '!');
}

// A secure buffer zeroes each owned block it lets go of: on growth, on shrink, on adoption
// of another block and at destruction. A plain buffer never spends time wiping.
TEST(DataBufferMemory, SecureBufferWipesEveryReleasedBlock)
{
    WipeRecorder rec;
    DataBuffer db;
    db.m_secure = 1;
    ASSERT_TRUE(db.appendStr("secret key bytes"));
    const unsigned char *first = db.getData();
    uint32_t firstCapacity = db.getCapacity();
    std::vector<unsigned char> more(firstCapacity, 'k');
    ASSERT_TRUE(db.append(more.data(), (uint32_t)more.size()));  // forces a new block
    EXPECT_TRUE(rec.wiped(first, firstCapacity)) << "old block released unwiped on growth";

    const unsigned char *second = db.getData();
    uint32_t secondCapacity = db.getCapacity();
    db.shorten(10000);
    ASSERT_TRUE(db.minimizeMemoryUsage());
    ASSERT_NE(db.getData(), second);
    EXPECT_TRUE(rec.wiped(second, secondCapacity)) << "old block released unwiped on shrink";

    const unsigned char *third = db.getData();
    uint32_t thirdCapacity = db.getCapacity();
    db.takeData(allocBytes(4), 4);
    EXPECT_TRUE(rec.wiped(third, thirdCapacity)) << "old block released unwiped on adoption";

    db.shorten(2);
    const unsigned char *fourth = db.getData();
    {
        DataBuffer moved;
        moved.takeBuffer(db);
        moved.m_secure = 1;
    }
    EXPECT_TRUE(rec.wiped(fourth, 4)) << "whole block (stale tail too) wiped at destruction";

    size_t before = WipeRecorder::calls().size();
    {
        DataBuffer plain;
        plain.append(more.data(), (uint32_t)more.size());
        plain.append(more.data(), (uint32_t)more.size());
    }
    EXPECT_EQ(WipeRecorder::calls().size(), before);

    DataBuffer sc;
    sc.appendStr("abc");
    sc.secureClear();
    EXPECT_EQ(sc.getSize(), 0u);
    EXPECT_EQ(std::string((char *)sc.getData(), 3), std::string(3, '\0'));
}

TEST(DataBufferMemory, BrokenValidityRefusesWork)
{
    DataBuffer db;
    makeFull(db, 2);
    db.m_validity = 0;  // what the destructor leaves behind (with no room)
    EXPECT_FALSE(db.checkValidity());
    EXPECT_FALSE(db.append("x", 1));
    EXPECT_FALSE(db.appendByte('x'));
    EXPECT_FALSE(db.appendByteN('x', 3));
    EXPECT_EQ(db.getAppendPtr(4), nullptr);
    EXPECT_FALSE(db.prepend("x", 1));
    EXPECT_FALSE(db.ensureOneTrailingNul());
    EXPECT_EQ(db.getSize(), 2u);
    db.m_validity = kDataBufferValid;

    // What the destructor leaves, read back as bytes: the object itself may no longer be touched.
    alignas(DataBuffer) unsigned char raw[sizeof(DataBuffer)];
    DataBuffer *dead = new (raw) DataBuffer();
    const size_t validityAt = reinterpret_cast<unsigned char *>(&dead->m_validity) - raw;
    const size_t capacityAt = reinterpret_cast<unsigned char *>(&dead->m_capacity) - raw;
    dead->~DataBuffer();
    decltype(dead->m_validity) validity;
    decltype(dead->m_capacity) capacity;
    std::memcpy(&validity, raw + validityAt, sizeof validity);
    std::memcpy(&capacity, raw + capacityAt, sizeof capacity);
    EXPECT_EQ(validity, 0);
    EXPECT_EQ(capacity, 0u);
}

TEST(DataBufferEdits, Table)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> in;
        void (*op)(DataBuffer &);
        std::vector<unsigned char> out;
    };
    const Case cases[] = {
        {"removeChunk past end cuts", V({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         [](DataBuffer &d) { EXPECT_TRUE(d.removeChunk(5, 100)); }, V({0, 1, 2, 3, 4})},
        {"removeChunk start past end", V({0, 1, 2}), [](DataBuffer &d) { d.removeChunk(20, 1); }, V({0, 1, 2})},
        {"removeChunk middle", V({0, 1, 2, 3, 4}), [](DataBuffer &d) { EXPECT_TRUE(d.removeChunk(1, 2)); },
         V({0, 3, 4})},
        {"removeChunk negative", V({0, 1}), [](DataBuffer &d) { EXPECT_FALSE(d.removeChunk(-1, 1)); }, V({0, 1})},
        {"removeChunk zero count", V({0, 1}), [](DataBuffer &d) { d.removeChunk(0, 0); }, V({0, 1})},
        {"removeHead", V({1, 2, 3}), [](DataBuffer &d) { d.removeHead(2); }, V({3})},
        {"removeHead all", V({1, 2, 3}), [](DataBuffer &d) { d.removeHead(5); }, V({})},
        {"byteSwap32 tail 3", V({1, 2, 3, 4, 5, 6, 7}), [](DataBuffer &d) { d.byteSwap32(); },
         V({4, 3, 2, 1, 7, 6, 5})},
        {"byteSwap32 tail 2", V({1, 2, 3, 4, 5, 6}), [](DataBuffer &d) { d.byteSwap32(); }, V({4, 3, 2, 1, 6, 5})},
        {"byteSwap32 tail 1", V({1, 2, 3, 4, 5}), [](DataBuffer &d) { d.byteSwap32(); }, V({4, 3, 2, 1, 5})},
        {"byteSwap16 odd", V({1, 2, 3}), [](DataBuffer &d) { d.byteSwap16(); }, V({2, 1, 3})},
        {"reverse", V({1, 2, 3}), [](DataBuffer &d) { d.reverseBytes(); }, V({3, 2, 1})},
        {"trailing NULs collapse", V({'a', 'b', 0, 0, 0}), [](DataBuffer &d) { EXPECT_TRUE(d.ensureOneTrailingNul()); },
         V({'a', 'b', 0})},
        {"trailing NUL added", V({'a', 'b'}), [](DataBuffer &d) { EXPECT_TRUE(d.ensureOneTrailingNul()); },
         V({'a', 'b', 0})},
        {"trailing NUL on empty", V({}), [](DataBuffer &d) { EXPECT_TRUE(d.ensureOneTrailingNul()); }, V({0})},
        {"dropNonAscii", V({'a', 0, 0x80, 'b', 0xFF, 0x7F}), [](DataBuffer &d) { d.dropNonAscii(); },
         V({'a', 'b', 0x7F})},
        {"replaceChar", V({'a', 'b', 'a'}), [](DataBuffer &d) { d.replaceChar('a', 'z'); }, V({'z', 'b', 'z'})},
        {"prepend", V({'a', 'b'}), [](DataBuffer &d) { EXPECT_TRUE(d.prepend("xy", 2)); }, V({'x', 'y', 'a', 'b'})},
        {"prepend own bytes", V({'a', 'b'}),
         [](DataBuffer &d) {
             d.reallocExact(10);
             EXPECT_TRUE(d.prepend(d.getData() + 1, 1));
         },
         V({'b', 'a', 'b'})},
        {"nonNul", V({}), [](DataBuffer &d) { EXPECT_TRUE(d.appendNonNulBytes("a\0b\0", 4)); }, V({'a', 'b'})},
        {"range", V({}),
         [](DataBuffer &d) {
             DataBuffer o;
             o.appendStr("hello");
             EXPECT_TRUE(d.appendBufferRange(o, 3, 10));
             EXPECT_FALSE(d.appendBufferRange(o, 5, 1));
         },
         V({'l', 'o'})},
        {"byte orders", V({}),
         [](DataBuffer &d) {
             d.appendUint16BE(0x0102);
             d.appendUint16LE(0x0102);
             d.appendUint32BE(0x0A0B0C0D);
             d.appendUint32LE(0x0A0B0C0D);
         },
         V({1, 2, 2, 1, 0xA, 0xB, 0xC, 0xD, 0xD, 0xC, 0xB, 0xA})},
        {"wideZ", V({}), [](DataBuffer &d) { EXPECT_TRUE(d.appendWideZ(u"AB")); }, V({'A', 0, 'B', 0, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataBuffer db;
        fill(db, c.in);
        c.op(db);
        EXPECT_EQ(bytesOf(db), c.out);
    }
}

TEST(DataBufferEdits, ExclusiveOr)
{
    DataBuffer a, b, out;
    a.appendStr("\x01\x02\x03");
    b.appendStr("\x10\x20\x30\x40");
    out.appendStr("keep");
    EXPECT_FALSE(out.exclusiveOr(a, b));
    EXPECT_EQ(out.getSize(), 4u);
    b.shorten(1);
    ASSERT_TRUE(out.exclusiveOr(a, b));
    EXPECT_EQ(bytesOf(out), V({0x11, 0x22, 0x33}));
    ASSERT_TRUE(a.exclusiveOr(a, b));  // in place
    EXPECT_EQ(bytesOf(a), V({0x11, 0x22, 0x33}));
    DataBuffer e1, e2;
    ASSERT_TRUE(out.exclusiveOr(e1, e2));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(DataBufferEdits, DecimalByteList)
{
    struct Case {
        const char *text;
        bool ok;
        std::vector<unsigned char> out;
    };
    const Case cases[] = {
        {"1, 2,3\r\n255", true, V({1, 2, 3, 255})},
        {"7 256", false, V({7})},
        {"x5y,6", true, V({5, 6})},
        {"\t 0 , 010", true, V({0, 10})},
        {"+", true, V({})},
        {"", true, V({})},
        {nullptr, true, V({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        DataBuffer db;
        EXPECT_EQ(db.appendDecimalByteList(c.text), c.ok);
        EXPECT_EQ(bytesOf(db), c.out);
    }
}

TEST(DataBufferSearch, FindBytesAgreesWithStdSearch)
{
    const unsigned seed = 20260512;
    std::mt19937 rng(seed);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
        // A small alphabet makes partial matches and repeated first bytes common.
        int alphabet = 1 + (int)(rng() % 4);
        std::vector<unsigned char> hay(rng() % 200), needle(1 + rng() % 6);
        for (auto &c : hay)
            c = (unsigned char)('a' + rng() % alphabet);
        for (auto &c : needle)
            c = (unsigned char)('a' + rng() % alphabet);
        auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
        const unsigned char *want =
            (it == hay.end() || needle.size() > hay.size()) ? nullptr : hay.data() + (it - hay.begin());
        const unsigned char *got =
            DataBuffer::findBytesIn(hay.data(), (uint32_t)hay.size(), needle.data(), (uint32_t)needle.size());
        ASSERT_EQ(got, want);
    }
}

TEST(DataBufferSearch, ComparisonsAndLimits)
{
    DataBuffer db;
    db.appendStr("hello world");
    EXPECT_TRUE(db.equalsBytes("hello world", 11));
    EXPECT_FALSE(db.equalsBytes("hello worlD", 11));
    EXPECT_FALSE(db.equalsBytes(nullptr, 11));
    EXPECT_TRUE(db.beginsWith("hell", 4));
    EXPECT_FALSE(db.beginsWith("hello world!", 12));
    EXPECT_TRUE(db.endsWithStr("world"));
    EXPECT_TRUE(db.endsWithStr(""));
    EXPECT_FALSE(db.endsWithStr(nullptr));
    EXPECT_FALSE(db.endsWithStr("xhello world"));
    EXPECT_TRUE(db.containsChar('w'));
    EXPECT_FALSE(db.containsChar('z'));
    EXPECT_TRUE(db.containsSubstring("wor", 0));
    EXPECT_FALSE(db.containsSubstring("wor", 8));  // only the first 8 bytes
    EXPECT_TRUE(db.containsSubstring("wor", 9));
    EXPECT_FALSE(db.containsSubstring(nullptr, 0));
    EXPECT_EQ(db.findBytes("world", 5), db.getData() + 6);
    EXPECT_EQ(db.findBytes("hello world!", 12), nullptr);

    DataBuffer empty, empty2, unallocated;
    EXPECT_TRUE(empty.equals(empty2));
    EXPECT_TRUE(empty.equalsBytes(nullptr, 0));
    EXPECT_FALSE(unallocated.containsSubstring("a", 0));
    EXPECT_TRUE(unallocated.is7bit(0));
    db.appendByte(0x80);
    EXPECT_TRUE(db.is7bit(5));
    EXPECT_FALSE(db.is7bit(0));
    EXPECT_EQ(db.byteAt(1000), 0);
    EXPECT_EQ(db.getDataAt(db.getSize()), nullptr);
}

TEST(DataBufferSearch, CopyBytesAtAndParseUint16)
{
    DataBuffer db;
    for (int i = 0; i < 16; ++i)
        db.appendByte((unsigned char)i);
    unsigned char out[41] = {};
    ASSERT_TRUE(db.copyBytesAt(false, 6, 8, out));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8), V({13, 12, 11, 10, 9, 8, 7, 6}));
    ASSERT_TRUE(db.copyBytesAt(true, 6, 3, out));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 3), V({6, 7, 8}));
    EXPECT_FALSE(db.copyBytesAt(true, 0, 41, out));
    EXPECT_FALSE(db.copyBytesAt(true, 10, 7, out));
    EXPECT_FALSE(db.copyBytesAt(true, 16, 0, out));
    EXPECT_FALSE(db.copyBytesAt(true, 0, 1, nullptr));

    uint32_t pos = 14;
    uint16_t v = 0;
    ASSERT_TRUE(db.parseUint16(pos, true, v));
    EXPECT_EQ(v, 0x0F0E);
    EXPECT_EQ(pos, 16u);
    EXPECT_FALSE(db.parseUint16(pos, true, v));
    pos = 1;
    ASSERT_TRUE(db.parseUint16(pos, false, v));
    EXPECT_EQ(v, 0x0102);
}

TEST(DataBufferWide, UnitOperations)
{
    DataBuffer db;
    db.appendWideZ(u"a;b;c");
    db.appendByte('x');  // odd trailing byte
    EXPECT_FALSE(db.chopAtWideChar(0));
    EXPECT_FALSE(db.chopAtWideChar(u'z'));
    EXPECT_EQ(db.getSize(), 12u);  // rounded down to whole units
    db.replaceWideChar(u';', u',');
    db.replaceWideChar(u',', 0);  // a zero argument does nothing
    EXPECT_EQ(std::u16string((const char16_t *)db.getData(), 5), u"a,b,c");
    db.removeWideChar(u',');
    EXPECT_EQ(std::u16string((const char16_t *)db.getData(), 3), u"abc");
    EXPECT_EQ(db.getSize(), 8u);
    EXPECT_TRUE(db.chopAtWideChar(u'b'));
    EXPECT_EQ(db.getSize(), 4u);
    EXPECT_EQ(bytesOf(db), V({'a', 0, 0, 0}));
}

TEST(DataBufferWide, CaseMapping)
{
    DataBuffer db;
    db.appendWideZ(u"Ab\u00C9\u0416z");
    db.toLowerWide();
    EXPECT_EQ(std::u16string((const char16_t *)db.getData()), u"ab\u00E9\u0436z");
    db.toUpperWide();
    EXPECT_EQ(std::u16string((const char16_t *)db.getData()), u"AB\u00C9\u0416Z");
}

TEST(DataBufferWide, ReplaceAllIgnoringCase)
{
    struct Case {
        const char16_t *text, *find, *repl;
        uint32_t count;
        const char16_t *result;
    };
    const Case cases[] = {
        {u"Hello hello HELLO", u"hello", u"bye", 3, u"bye bye bye"},
        {u"\u00C9COLE \u00E9cole", u"\u00E9", u"e", 2, u"eCOLE ecole"},  // non-ASCII folding
        {u"\u0416\u0436", u"\u0436", u"zh", 2, u"zhzh"},
        {u"aXbxc", u"x", u"", 2, u"abc"},  // empty replacement deletes
        {u"aaa", u"aa", u"b", 1, u"ba"},  // resumes after a match
        {u"\U0001F600a\U0001F600", u"A", u"bb", 1, u"\U0001F600bb\U0001F600"},
        {u"abc", u"", u"x", 0, u"abc"},
        {u"abc", u"abcd", u"x", 0, u"abc"},
        {u"abc", u"z", u"x", 0, u"abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::u16string(c.text).size() << " units, find of "
                                        << std::u16string(c.find).size());
        DataBuffer db;
        db.appendWideZ(c.text);
        XString find, repl;
        find.appendWideStr(c.find);
        repl.appendWideStr(c.repl);
        EXPECT_EQ(db.replaceAllWideNoCase(find, repl), c.count);
        const std::u16string want = std::u16string(c.result) + u'\0';
        EXPECT_EQ(db.getSize(), 2 * want.size());
        EXPECT_EQ(std::u16string((const char16_t *)db.getData(), db.getSize() / 2), want);
    }

    // An odd trailing byte stays behind the terminator; the new block keeps the secure flag.
    DataBuffer db;
    db.m_secure = 1;
    db.appendWideZ(u"xAx");
    db.appendByte(0x7E);
    XString find("a"), repl("BC");
    EXPECT_EQ(db.replaceAllWideNoCase(find, repl), 1u);
    EXPECT_EQ(db.getSize(), 11u);
    EXPECT_EQ(std::u16string((const char16_t *)db.getData(), 5), std::u16string(u"xBCx\0", 5));
    EXPECT_EQ(db.lastByte(), 0x7E);
    EXPECT_EQ(db.m_secure, 1);

    // Borrowed memory at an odd address is searched all the same and replaced by an owned block.
    alignas(2) unsigned char raw[1 + 8] = {};
    std::memcpy(raw + 1, u"aBa", 8);
    DataBuffer borrowed;
    borrowed.borrowData(raw + 1, 8);
    XString b("b"), dash("-");
    EXPECT_EQ(borrowed.replaceAllWideNoCase(b, dash), 1u);
    EXPECT_EQ(borrowed.m_borrowed, 0);
    std::u16string got(4, u'?');
    std::memcpy(got.data(), borrowed.getData(), 8);
    EXPECT_EQ(got, std::u16string(u"a-a\0", 4));
}

TEST(DataBufferUnicode, DetectUnicodeForm)
{
    auto zerosAt = [](uint32_t size, uint32_t first, uint32_t count) {
        std::vector<unsigned char> v(size, 'a');
        for (uint32_t i = 0; i < count; ++i)
            v[first + 2 * i] = 0;
        return v;
    };
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        int form;
    };
    const Case cases[] = {
        {"utf-32le mark", V({0xFF, 0xFE, 0, 0}), 12000},
        {"utf-32be mark", V({0, 0, 0xFE, 0xFF}), 12001},
        {"utf-16le mark", V({0xFF, 0xFE, 0x41, 0}), 1200},
        {"utf-16le mark, 3 bytes", V({0xFF, 0xFE, 0}), 1200},
        {"utf-16be mark", V({0xFE, 0xFF}), 1201},
        {"utf-8 mark", V({0xEF, 0xBB, 0xBF, 'x'}), 65001},
        {"utf-16le text", V({'A', 0, 'B', 0}), 1200},
        {"utf-16be text", V({0, 'A', 0, 'B'}), 1201},
        {"plain ascii", V({'p', 'l', 'a', 'i', 'n'}), -1},
        {"one byte", V({0}), 1201},
        // t = size / 8 zero bytes are needed, unless more than 32 are seen.
        {"80 bytes, 9 odd zeros", zerosAt(80, 1, 9), -1},
        {"80 bytes, 10 odd zeros", zerosAt(80, 1, 10), 1200},
        {"80 bytes, 10 even zeros", zerosAt(80, 0, 10), 1201},
        {"1000 bytes, 32 odd zeros", zerosAt(1000, 1, 32), -1},
        {"1000 bytes, 33 odd zeros", zerosAt(1000, 1, 33), 1200},
        {"1000 bytes, 33 even zeros", zerosAt(1000, 0, 33), 1201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataBuffer db;
        fill(db, c.bytes);
        EXPECT_EQ(db.detectUnicodeForm(), c.form);
    }
    DataBuffer none;
    EXPECT_EQ(none.detectUnicodeForm(), -1);
    none.appendByte('A');
    none.clear();
    EXPECT_EQ(none.detectUnicodeForm(), -1);  // allocated but empty
    DataBuffer dead;
    fill(dead, V({0xFF, 0xFE}));
    dead.m_validity = 0;
    EXPECT_EQ(dead.detectUnicodeForm(), -1);
    dead.m_validity = kDataBufferValid;
}

TEST(DataBufferHex, UpperCaseWithAndWithoutColons)
{
    orvane::StringBuffer sb;
    DataBuffer::toHexStr("\x00\xAB\x7F", 3, true, sb);
    EXPECT_STREQ(sb.getString(), "00:AB:7F");

    // Longer than one 500-character piece: compare with a plain formatter.
    std::vector<unsigned char> data(700);
    std::string want;
    char tmp[4];
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = (unsigned char)(i * 31 + 7);
        std::snprintf(tmp, sizeof tmp, "%02X", data[i]);
        want += tmp;
        if (i + 1 < data.size())
            want += ':';
    }
    orvane::StringBuffer colons;
    DataBuffer::toHexStr(data.data(), (uint32_t)data.size(), true, colons);
    EXPECT_EQ(std::string(colons.getString()), want);

    DataBuffer db;
    db.append(data.data(), (uint32_t)data.size());
    orvane::StringBuffer plain;
    db.toHexString(plain);
    want.erase(std::remove(want.begin(), want.end(), ':'), want.end());
    EXPECT_EQ(std::string(plain.getString()), want);
}

class DataBufferFile : public testing::Test {
protected:
    testsupport::TempDir dir;
    std::string write(const char *name, const std::vector<unsigned char> &bytes)
    {
        std::filesystem::path p = dir.path() / name;
        testsupport::writeFileBytes(p, bytes.data(), bytes.size());
        return p.string();
    }
};

TEST_F(DataBufferFile, WholeFile)
{
    std::vector<unsigned char> content(5000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (unsigned char)(i ^ (i >> 8));
    std::string path = write("whole.bin", content);
    DataBuffer db;
    unsigned char mem[2] = {};
    db.borrowData(mem, 2);  // a loader drops borrowed memory without freeing it
    RecordingLog log;
    ASSERT_TRUE(db.loadFile(path.c_str(), &log));
    EXPECT_EQ(bytesOf(db), content);
    EXPECT_EQ(db.getCapacity(), 5000u + 32u);
    EXPECT_NE(log.text.find("[loadFileX"), std::string::npos);

    std::string empty = write("empty.bin", {});
    ASSERT_TRUE(db.loadFile(empty.c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 0u);

    RecordingLog missing;
    EXPECT_FALSE(db.loadFile((dir.path() / "absent").string().c_str(), &missing));
    EXPECT_NE(missing.text.find("E:Failed to open for read."), std::string::npos);
}

TEST_F(DataBufferFile, WholeFileByApiString)
{
    std::string path = write("caf\xC3\xA9.bin", V({1, 2, 3}));
    // The path held only as UTF-16 reaches the file system as UTF-8.
    XString utf8(path.c_str()), pathX;
    pathX.appendUtf16N(utf8.getUtf16(), utf8.getSizeUtf16() / 2);
    DataBuffer db;
    RecordingLog log;
    ASSERT_TRUE(db.loadFileX(pathX, log));
    EXPECT_EQ(bytesOf(db), V({1, 2, 3}));
    EXPECT_EQ(log.text, "[loadFileX\n]\n");

    XString missing((dir.path() / "absent\xC3\xA9").string().c_str());
    RecordingLog failed;
    EXPECT_FALSE(db.loadFileX(missing, failed));
    EXPECT_EQ(failed.text.rfind("[loadFileX\n", 0), 0u) << failed.text;
    EXPECT_NE(failed.text.find("E:Failed to open for read.\n]\n"), std::string::npos) << failed.text;
    EXPECT_EQ(db.getSize(), 0u);
}

TEST_F(DataBufferFile, Chunk)
{
    std::string path = write("chunk.bin", V({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    struct Case {
        int64_t offset;
        uint32_t n;
        bool ok;
        std::vector<unsigned char> out;
    };
    const Case cases[] = {
        {0, 3, true, V({0, 1, 2})}, {7, 100, true, V({7, 8, 9})},  // more than the rest: the rest
        {9, 1, true, V({9})},       {10, 1, false, V({})},  // offset equal to the size
        {-1, 1, false, V({})},      {2, 0, false, V({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.n);
        DataBuffer db;
        LogNull log;
        EXPECT_EQ(db.loadFileChunk(path.c_str(), c.offset, c.n, log), c.ok);
        if (c.ok) {
            EXPECT_EQ(bytesOf(db), c.out);
            EXPECT_EQ(db.getCapacity(), db.getSize());
        }
    }
}

TEST_F(DataBufferFile, WithHeader)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> file;
        uint32_t maxHeader;
        bool ok;
        const char *error;
        std::vector<unsigned char> header, body;
    };
    const Case cases[] = {
        {"header and body", V({7, 0, 0, 0, 'h', 'd', 'r', 'b', 'o', 'd', 'y'}), 100, true, nullptr, V({'h', 'd', 'r'}),
         V({'b', 'o', 'd', 'y'})},
        {"header only", V({6, 0, 0, 0, 'h', 'h'}), 100, true, nullptr, V({'h', 'h'}), V({})},
        {"length 4", V({4, 0, 0, 0, 'x'}), 100, false, "E:Invalid header size", V({}), V({})},
        {"above maximum", V({7, 0, 0, 0, 'h', 'd', 'r'}), 6, false, "E:Invalid header size", V({}), V({})},
        {"too small", V({1, 2, 3}), 100, false, "E:File is empty or too small", V({}), V({})},
        {"header cut short", V({9, 0, 0, 0, 'h'}), 100, false, "E:Failed to read the entire header", V({}), V({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("hdr.bin", c.file);
        DataBuffer body, header;
        header.appendStr("old");
        RecordingLog log;
        EXPECT_EQ(body.loadFileWithHeader(path.c_str(), header, c.maxHeader, &log), c.ok);
        if (c.error) {
            EXPECT_NE(log.text.find(c.error), std::string::npos) << log.text;
        }
        if (c.ok) {
            EXPECT_EQ(bytesOf(header), c.header);
            EXPECT_EQ(bytesOf(body), c.body);
            EXPECT_EQ(body.getCapacity(), body.getSize() + 4);
        }
    }
}
