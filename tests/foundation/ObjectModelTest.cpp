// Object model: validity tags, reference and use counts, the recursive lock with its
// process-wide switch, the weak pointer handshake, the scoped owners and the default sorter.
// The threaded cases are meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"
#include "foundation/OrvaneQSorter.h"
#include "foundation/PlainString.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

namespace {

std::atomic<int> g_destroyed{0};

struct Tracked : NonRefCountedObj {
    ~Tracked() override { ++g_destroyed; }
};

struct Shared : RefCountedObject {
    ~Shared() override { ++g_destroyed; }
};

// Raw storage for objects whose fields are inspected after their destructor ran.
template <class T>
struct Storage {
    alignas(T) unsigned char bytes[sizeof(T)];
    T *make() { return new (bytes) T(); }
    // Where a member lies, taken while the object lives; after its destructor the member is
    // read back as plain bytes, since the object itself may no longer be touched.
    size_t offsetOf(const void *member) const { return static_cast<const unsigned char *>(member) - bytes; }
    template <class V>
    V leftAt(size_t offset) const
    {
        // The compiler takes the storage of a destroyed object as indeterminate; reading through
        // a pointer it cannot follow keeps that inference (and its warning) out of the test.
        const unsigned char *p = bytes;
        asm volatile("" : "+r"(p));
        V v;
        std::memcpy(&v, p + offset, sizeof v);
        return v;
    }
};

void waitBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

TEST(ObjectModel, DeleteObjectChecksTheTag)
{
    g_destroyed = 0;
    OrvaneObject::deleteObject(nullptr);

    Tracked *t = new Tracked();
    EXPECT_EQ(t->m_validTag, kOrvaneObjectTag);
    t->m_validTag = 0x12345678;
    OrvaneObject::deleteObject(t);
    EXPECT_EQ(g_destroyed.load(), 0);
    t->m_validTag = kOrvaneObjectTag;
    OrvaneObject::deleteObject(t);
    EXPECT_EQ(g_destroyed.load(), 1);

    Storage<Tracked> s;
    Tracked *p = s.make();
    const size_t tag = s.offsetOf(&p->m_validTag);
    p->~Tracked();
    EXPECT_EQ(s.leftAt<uint32_t>(tag), 0u);
}

TEST(ObjectModel, DecRefCountTable)
{
    struct Case {
        int refs;
        int expectResult;
        bool expectDeleted;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {3, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refs);
        g_destroyed = 0;
        Shared *obj = new Shared();
        for (int i = 0; i < c.refs; ++i)
            obj->incRefCount();
        EXPECT_EQ(obj->getRefCount(), c.refs);
        EXPECT_EQ(obj->decRefCount(), c.expectResult);
        EXPECT_EQ(g_destroyed.load(), c.expectDeleted ? 1 : 0);
        if (!c.expectDeleted) {
            EXPECT_EQ(obj->getRefCount(), c.refs > 0 ? c.refs - 1 : 0);
            while (obj->getRefCount() > 1)
                obj->decRefCount();
            if (obj->getRefCount() == 0)
                obj->incRefCount();
            EXPECT_EQ(obj->decRefCount(), 0);
            EXPECT_EQ(g_destroyed.load(), 1);
        }
    }
}

TEST(ObjectModel, BrokenRefTagIsInert)
{
    Shared obj;
    obj.incRefCount();
    obj.m_refTag = 0;
    EXPECT_EQ(obj.getRefCount(), 0);
    obj.incRefCount();
    EXPECT_EQ(obj.decRefCount(), 0);
    EXPECT_EQ(obj.m_refCount.load(), 1);  // nothing changed through the broken tag
    obj.m_refTag = kRefCountedTag;  // destroyed with a count left: no self-deletion
}

TEST(ObjectModel, DestroyedWhileReferencedKeepsCountAndTag)
{
    Storage<RefCountedObject> held, free;
    RefCountedObject *a = held.make();
    a->incRefCount();
    const size_t tag = held.offsetOf(&a->m_refTag), count = held.offsetOf(&a->m_refCount);
    a->~RefCountedObject();
    EXPECT_EQ(held.leftAt<uint32_t>(tag), kRefCountedTag);
    EXPECT_EQ(held.leftAt<int>(count), 1);

    RefCountedObject *b = free.make();
    b->~RefCountedObject();
    EXPECT_EQ(free.leftAt<uint32_t>(tag), 0u);
}

TEST(ObjectModel, RefCountsFromManyThreads)
{
    g_destroyed = 0;
    Shared *obj = new Shared();
    obj->incRefCount();  // the creator's reference
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([obj] {
            for (int i = 0; i < 20000; ++i) {
                obj->incRefCount();
                obj->decRefCount();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(obj->getRefCount(), 1);
    EXPECT_EQ(g_destroyed.load(), 0);

    // Last references released on different threads: exactly one deletion.
    for (int i = 0; i < 7; ++i)
        obj->incRefCount();
    threads.clear();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([obj] { obj->decRefCount(); });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(ObjectModel, UseCountNeverGoesBelowZero)
{
    UseCountedObject u;
    u.decUseCount();
    EXPECT_EQ(u.getUseCount(), 0);
    u.incUseCount();
    u.incUseCount();
    u.decUseCount();
    EXPECT_EQ(u.getUseCount(), 1);
}

TEST(CritSec, RecursiveAndExclusive)
{
    OrvaneCritSec lock;
    ASSERT_TRUE(lock.enterCriticalSection());
    ASSERT_TRUE(lock.enterCriticalSection());  // same thread again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CritSecExitor cs(&lock);
        entered = true;
    });
    lock.leaveCriticalSection();
    waitBriefly();
    EXPECT_FALSE(entered.load()) << "entered while the first thread still held the lock once";
    lock.leaveCriticalSection();
    other.join();
    EXPECT_TRUE(entered.load());
}

// The lock knows its holder: a leave from a thread that does not hold it gives nothing back
// (unlocking another thread's mutex is undefined), and a leaver leaves only a lock its thread
// holds, taking it back at the end.
TEST(CritSec, OnlyTheHolderLeaves)
{
    OrvaneCritSec lock;
    {
        CritSecLeaver nothingHeld(lock);
        EXPECT_FALSE(lock.isHeldByThisThread());
    }
    EXPECT_FALSE(lock.isHeldByThisThread());
    std::thread([&] { CritSecExitor cs(&lock); }).join();  // would hang if the leaver had entered

    ASSERT_TRUE(lock.enterCriticalSection());
    ASSERT_TRUE(lock.enterCriticalSection());
    std::thread([&] {
        EXPECT_FALSE(lock.isHeldByThisThread());
        lock.leaveCriticalSection();
    }).join();
    lock.leaveCriticalSection();
    EXPECT_TRUE(lock.isHeldByThisThread()) << "a leave from another thread was counted";
    {
        CritSecLeaver left(lock);
        EXPECT_FALSE(lock.isHeldByThisThread());
        std::thread([&] { CritSecExitor cs(&lock); }).join();  // would hang if still held
    }
    EXPECT_TRUE(lock.isHeldByThisThread());
    lock.leaveCriticalSection();
    EXPECT_FALSE(lock.isHeldByThisThread());
}

TEST(CritSec, NullExitorAndDestroyedLock)
{
    {
        CritSecExitor none(nullptr);
    }

    Storage<OrvaneCritSec> s;
    s.make()->~OrvaneCritSec();
    EXPECT_EQ(reinterpret_cast<OrvaneCritSec *>(s.bytes)->m_lockTag, 0u);

    OrvaneCritSec lock;
    lock.m_lockTag = 0;  // what the destructor leaves behind
    EXPECT_FALSE(lock.enterCriticalSection());
    lock.leaveCriticalSection();  // no effect on a dead lock
    lock.m_lockTag = kCritSecTag;
}

TEST(CritSec, SingleThreadedSwitchMakesEnterReturnAtOnce)
{
    OrvaneCritSec lock;
    ASSERT_TRUE(lock.enterCriticalSection());
    g_singleThreaded = true;
    bool otherEntered = false;
    std::thread other([&] { otherEntered = lock.enterCriticalSection(); });
    other.join();  // would hang if the switch were ignored
    EXPECT_TRUE(otherEntered);

    // A lock built while the switch is on has no host section, also after the switch goes off.
    OrvaneCritSec *bare = OrvaneCritSec::createNew();
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->m_section.isInitialized());
    g_singleThreaded = false;
    EXPECT_TRUE(bare->enterCriticalSection());
    bare->leaveCriticalSection();
    delete bare;

    lock.leaveCriticalSection();
}

TEST(WeakPtr, ClearedPointerLeavesLockFree)
{
    int target = 7;
    _ovWeakPtr *wp = _ovWeakPtr::createNewObject(&target);
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(wp->getRefCount(), 1);
    wp->setPointer(nullptr);
    EXPECT_EQ(wp->lockPointer(), nullptr);
    // The lock must be free: another thread can take it without waiting.
    std::thread other([wp] { wp->setPointer(nullptr); });
    other.join();
    EXPECT_EQ(wp->decRefCount(), 0);
}

TEST(WeakPtr, SetPointerWaitsForUnlock)
{
    int target = 7;
    _ovWeakPtr *wp = _ovWeakPtr::createNewObject(&target);
    ASSERT_NE(wp, nullptr);
    ASSERT_EQ(wp->lockPointer(), &target);
    std::atomic<bool> cleared{false};
    std::thread owner([&] {
        wp->setPointer(nullptr);
        cleared = true;
    });
    waitBriefly();
    EXPECT_FALSE(cleared.load()) << "cleared while a holder was using the target";
    wp->unlockPointer();
    owner.join();
    EXPECT_TRUE(cleared.load());
    EXPECT_EQ(wp->lockPointer(), nullptr);
    wp->decRefCount();
}

// Workers call the target through the weak pointer while its owner clears the pointer and
// frees the target; every call either sees the live target or null.
TEST(WeakPtr, OwnerGoesAwayWhileWorkersCall)
{
    struct Target {
        std::atomic<int> calls{0};
        int payload = 42;
    };
    Target *target = new Target();
    _ovWeakPtr *wp = _ovWeakPtr::createNewObject(target);
    ASSERT_NE(wp, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> badPayloads{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        wp->incRefCount();  // each worker holds its own reference
        workers.emplace_back([&, wp] {
            while (!stop.load()) {
                Target *p = static_cast<Target *>(wp->lockPointer());
                if (p == nullptr)
                    break;
                if (p->payload != 42)
                    ++badPayloads;
                ++p->calls;
                wp->unlockPointer();
            }
            wp->decRefCount();
        });
    }
    while (target->calls.load() < 1000)
        std::this_thread::yield();
    wp->setPointer(nullptr);
    target->payload = 0;
    delete target;
    stop = true;
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(badPayloads.load(), 0);
    EXPECT_EQ(wp->getRefCount(), 1);
    wp->decRefCount();
}

TEST(ScopedOwners, ReleaseWhatTheyHold)
{
    g_destroyed = 0;
    {
        ObjectOwner owner;
        owner.m_held = new Tracked();
        ByteArrayOwner bytes(allocBytes(64));  // a leak would show under the sanitizer build
        ASSERT_NE(bytes.m_bytes, nullptr);
    }
    EXPECT_EQ(g_destroyed.load(), 1);

    Shared *obj = new Shared();
    obj->incRefCount();
    obj->incRefCount();
    RefCountedObjectOwner *o = RefCountedObjectOwner::createNewObject(obj);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(obj->getRefCount(), 2);  // no reference added
    OrvaneObject::deleteObject(o);
    EXPECT_EQ(obj->getRefCount(), 1);
    obj->decRefCount();
    EXPECT_EQ(g_destroyed.load(), 2);

    bool flag = false;
    {
        ResetToFalse r(&flag);
        EXPECT_TRUE(flag);
    }
    EXPECT_FALSE(flag);
}

TEST(Sorter, DefaultComparesStringBuffersByteWise)
{
    orvane::StringBuffer abc("abc"), abd("abd"), ab("ab"), high("a\xE9");
    OrvaneQSorter sorter;
    auto cmp = [&](int mode, orvane::StringBuffer *a, orvane::StringBuffer *b) {
        return sorter.qsortCompare(mode, &a, &b);
    };
    EXPECT_LT(cmp(1, &abc, &abd), 0);
    EXPECT_GT(cmp(2, &abc, &abd), 0);
    EXPECT_EQ(cmp(3, &abc, &abd), 0);
    EXPECT_LT(cmp(1, &ab, &abc), 0);  // a prefix sorts first
    EXPECT_LT(cmp(1, &abc, &high), 0);  // bytes compare unsigned
    EXPECT_EQ(cmp(1, &abc, &abc), 0);
    EXPECT_EQ(cmp(1, nullptr, &abc), 0);
    EXPECT_EQ(sorter.qsortCompare(1, nullptr, nullptr), 0);
}
