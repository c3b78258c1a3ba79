// Reference counting, use counting and the weak pointer.
#include "foundation/RefCountedObject.h"
#include <new>

RefCountedObject::~RefCountedObject()
{
    // An object destroyed while still referenced keeps its count and tag as they were.
    if (m_refTag == kRefCountedTag && m_refCount.load(std::memory_order_relaxed) == 0) {
        clearTag(m_refTag);
    }
}

void RefCountedObject::incRefCount()
{
    if (m_refTag != kRefCountedTag)
        return;
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

int RefCountedObject::decRefCount()
{
    if (m_refTag != kRefCountedTag)
        return 0;
    int count = m_refCount.load(std::memory_order_relaxed);
    do {
        if (count <= 0)
            return 0;
    } while (!m_refCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (count - 1 == 0) {
        // acq_rel above orders every earlier use by other holders before this deletion.
        delete this;
        return 0;
    }
    return count - 1;
}

int RefCountedObject::getRefCount() const
{
    if (m_refTag != kRefCountedTag)
        return 0;
    return m_refCount.load(std::memory_order_acquire);
}

UseCountedObject::~UseCountedObject() { m_useCount = 0; }

void UseCountedObject::incUseCount()
{
    CritSecExitor cs(this);
    ++m_useCount;
}

void UseCountedObject::decUseCount()
{
    CritSecExitor cs(this);
    if (m_useCount != 0)
        --m_useCount;
}

int UseCountedObject::getUseCount()
{
    CritSecExitor cs(this);
    return m_useCount;
}

_ovWeakPtr *_ovWeakPtr::createNewObject(void *target)
{
    _ovWeakPtr *p = new (std::nothrow) _ovWeakPtr(target);
    if (p)
        p->incRefCount();
    return p;
}

_ovWeakPtr::~_ovWeakPtr() { m_target = nullptr; }

void *_ovWeakPtr::lockPointer()
{
    enterCriticalSection();
    void *t = m_target;
    if (t == nullptr)
        leaveCriticalSection();
    return t;
}

void _ovWeakPtr::unlockPointer() { leaveCriticalSection(); }

void _ovWeakPtr::setPointer(void *target)
{
    CritSecExitor cs(this);
    m_target = target;
}

RefCountedObjectOwner::~RefCountedObjectOwner()
{
    if (m_held)
        m_held->decRefCount();
    m_held = nullptr;
}

RefCountedObjectOwner *RefCountedObjectOwner::createNewObject(RefCountedObject *obj)
{
    RefCountedObjectOwner *o = new (std::nothrow) RefCountedObjectOwner();
    if (o)
        o->m_held = obj;
    return o;
}
