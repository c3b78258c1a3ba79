// The library's only lock: a recursive critical section with a validity tag, its scoped
// holder, the optional-lock holder, and the process-wide switch that turns every lock off.
#pragma once
#include <atomic>
#include <cstdint>
#include "foundation/OrvaneObject.h"
#include "foundation/platform/RecursiveLock.h"

constexpr uint32_t kCritSecTag = 0xCBCB2903;
constexpr uint32_t kCritSecExitorTag = 0x7521A004;

// "SingleThreaded" option: while set, locks are not created, entered, left or destroyed.
// Atomic because any thread may read it while the option is being changed.
extern std::atomic<bool> g_singleThreaded;

class OrvaneCritSec {
public:
    OrvaneCritSec();
    virtual ~OrvaneCritSec();
    OrvaneCritSec(const OrvaneCritSec &) = delete;
    OrvaneCritSec &operator=(const OrvaneCritSec &) = delete;

    // Heap lock; null when memory is exhausted.
    static OrvaneCritSec *createNew();

    bool enterCriticalSection();
    // Gives back one entry; nothing happens on a thread that does not hold the lock.
    void leaveCriticalSection();
    bool isHeldByThisThread() const { return m_section.heldByThisThread(); }

    uint32_t m_lockTag;
    // Created only when the switch was off at construction. A lock built while the switch was
    // on stays section-less: entering it succeeds without waiting even after the switch is
    // turned off, since creating the section later could race with other users.
    PlatformRecursiveLock m_section;
};

// Takes the lock (when non-null) for its own lifetime.
class CritSecExitor {
public:
    explicit CritSecExitor(OrvaneCritSec *lock);
    virtual ~CritSecExitor();
    CritSecExitor(const CritSecExitor &) = delete;
    CritSecExitor &operator=(const CritSecExitor &) = delete;

    uint32_t m_exitorTag;
    OrvaneCritSec *m_lock;
};

// Leaves the lock for its own lifetime and enters it again at the end, when the calling thread
// holds it; a thread that does not hold it has nothing to leave. Socket waits run inside one,
// so a blocked read or write never keeps other threads out of the object.
class CritSecLeaver {
public:
    explicit CritSecLeaver(OrvaneCritSec &lock);
    ~CritSecLeaver();
    CritSecLeaver(const CritSecLeaver &) = delete;
    CritSecLeaver &operator=(const CritSecLeaver &) = delete;

private:
    OrvaneCritSec &m_lock;
    bool m_left;
};

// Holds a lock attached by an owner that wants locking; deletes it on destruction.
class OptThreadSafe {
public:
    OptThreadSafe() : m_lock(nullptr) {}
    virtual ~OptThreadSafe();
    OptThreadSafe(const OptThreadSafe &) = delete;
    OptThreadSafe &operator=(const OptThreadSafe &) = delete;

    OrvaneCritSec *m_lock;
};
