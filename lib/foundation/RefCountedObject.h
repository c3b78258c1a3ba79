// Shared objects: an intrusive reference count (atomic, so holders on different threads may
// add and release references without a common lock), the use counter, the weak pointer and
// the owner that holds one reference.
#pragma once
#include <atomic>
#include <cstdint>
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"

constexpr uint32_t kRefCountedTag = 0xC64D29EA;

class RefCountedObject : public OrvaneCritSec {
public:
    RefCountedObject() : m_refCount(0), m_refTag(kRefCountedTag) {}
    ~RefCountedObject() override;

    void incRefCount();
    // Releases one reference; at 0 the object deletes itself and 0 is returned, after which
    // the caller must not touch it. A count already at 0 (or a broken tag) changes nothing.
    int decRefCount();
    int getRefCount() const;

    std::atomic<int> m_refCount;
    uint32_t m_refTag;
};

// A use counter guarded by its own lock.
class UseCountedObject : public OrvaneCritSec {
public:
    UseCountedObject() : m_useCount(0) {}
    ~UseCountedObject() override;

    void incUseCount();
    void decUseCount();  // never below 0
    int getUseCount();

    int m_useCount;
};

// Lock-protected pointer to an object that may go away before the holders of this pointer.
class _ovWeakPtr : public RefCountedObject {
public:
    // Count 1 (the caller's reference); null when memory is exhausted.
    static _ovWeakPtr *createNewObject(void *target);
    ~_ovWeakPtr() override;

    // Non-null: the lock is held until unlockPointer, so the target cannot be cleared meanwhile.
    // Null: the lock is not held.
    void *lockPointer();
    void unlockPointer();
    // Waits for any caller between lockPointer and unlockPointer.
    void setPointer(void *target);

    void *m_target;

private:
    explicit _ovWeakPtr(void *target) : m_target(target) {}
};

// Owns one reference to a shared object and gives it back on destruction.
class RefCountedObjectOwner : public NonRefCountedObj {
public:
    RefCountedObjectOwner() : m_held(nullptr) {}
    ~RefCountedObjectOwner() override;

    // Takes over one reference the caller already holds; null when memory is exhausted.
    static RefCountedObjectOwner *createNewObject(RefCountedObject *obj);

    RefCountedObject *m_held;
};

// One counted reference held by value: copies take a reference of their own and destruction
// gives it back, so a settings object that carries a shared object may be copied freely. An
// object whose validity tag does not match is treated as absent.
template <class T>
class CountedRef {
public:
    CountedRef() = default;
    ~CountedRef() { reset(); }
    CountedRef(const CountedRef &o) : m_obj(o.get()) { hold(); }
    CountedRef &operator=(const CountedRef &o)
    {
        set(o.get());
        return *this;
    }

    // Holds a reference of its own to obj (null releases); the caller keeps its reference.
    void set(T *obj)
    {
        if (obj == m_obj)
            return;
        T *old = m_obj;
        m_obj = obj;
        hold();
        if (old)
            old->decRefCount();
    }
    void reset() { set(nullptr); }
    T *get() const { return m_obj && m_obj->m_refTag == kRefCountedTag ? m_obj : nullptr; }

private:
    void hold()
    {
        if (m_obj)
            m_obj->incRefCount();
    }
    T *m_obj = nullptr;
};
